/*
 * Turns a path into an opened picture or a description of one, by opening the file and then
 * reading its header. openPicture hands file and header on for decoding without looking at the
 * profile. describePicture keeps neither, and reports the first step that fails as its status. It
 * checks an embedded profile last, so a bad profile still leaves format and size filled in.
 */
#include "picture/picture_import.h"

#include <new>

#include "picture/picture_decoding.h"
#include "platform/color/profile_check.h"
#include "platform/images/picture_reader.h"

namespace wm {

namespace {

// Whether a profile describing `space` can belong to pixels stored as `model`. Decoders drop a
// profile of the wrong colour space as invalid; so does this import.
bool profileFits(ColorModel model, ProfileSpace space) {
  switch (model) {
    case ColorModel::gray:
      return space == ProfileSpace::gray;
    case ColorModel::rgb:
      return space == ProfileSpace::rgb;
    case ColorModel::cmyk:
      return space == ProfileSpace::cmyk;
    // This model names no single colour space, so no profile can be ruled out here.
    case ColorModel::other:
      return true;
  }
  return false;
}

const char* modelName(ColorModel model) {
  switch (model) {
    case ColorModel::gray:
      return "gray";
    case ColorModel::rgb:
      return "RGB";
    case ColorModel::cmyk:
      return "CMYK";
    case ColorModel::other:
      return "other";
  }
  return "?";
}

}  // namespace

Result<OpenedPicture> openPicture(const std::string& path) {
  Result<PictureFile> file = openPictureFile(path);
  if (!file) return file.failure();
  Result<PictureHeader> header = readPictureHeader(*file);
  if (!header) return header.failure();
  return OpenedPicture{std::move(file.value()), std::move(header.value())};
}

PictureDescription describePicture(const std::string& path) {
  PictureDescription description;
  Result<PictureFile> file = openPictureFile(path);
  if (!file) {
    description.status = file.failure();
    return description;
  }
  // Set before the header is read, so that a picture with a bad header still reports its format.
  description.format = pictureFormatName(sniffPictureFormat(*file));
  const Result<PictureHeader> described = readPictureHeader(*file);
  if (!described) {
    description.status = described.failure();
    return description;
  }
  const PictureHeader& header = *described;
  description.info.width = static_cast<std::uint32_t>(header.width);
  description.info.height = static_cast<std::uint32_t>(header.height);
  // Clears the initial fileMissing; from here on only the profile can turn the status into a
  // failure.
  description.status = {};
  if (!header.profileEmbedded) return description;

  description.hasProfile = true;
  if (!header.profileContainer.ok()) {
    description.status = header.profileContainer;
    return description;
  }
  const ProfileCheck check = checkColorProfile(header.profileBytes);
  // Copied before the status is looked at; the colour space is compared only once the check has
  // passed.
  description.profileDescription = check.description;
  if (!check.status.ok()) {
    description.status = check.status;
  } else if (!profileFits(header.colorModel, check.space)) {
    description.status =
        Failure(Error::profileMismatch,
                std::string("the embedded profile is for ") + profileSpaceName(check.space) +
                    " colours but the picture's are " + modelName(header.colorModel));
  }
  return description;
}

}  // namespace wm
