#include "picture/picture_import.h"

namespace wm {

PictureImport importPicture(const std::string&) { return {}; }

}  // namespace wm
