#include "canvas/picture_drawing.h"

namespace wm {

void drawPictureInRect(GrayCanvas&, std::shared_ptr<const GrayPicture>, const PictureRect&) {}

void drawPicturePattern(GrayCanvas&, std::shared_ptr<const GrayPicture>, const PictureRect&,
                        const PictureRect&) {}

}  // namespace wm
