// What a print queue's PPD and a print job say to the watermark filter: the names that the
// filter reads and that watermark-queue writes, in one place so that the two always agree.
#pragma once

namespace wm {

// The filter's program name, as CUPS runs it from its filter folder.
inline constexpr char kFilterProgram[] = "rastertowatermark";

// Job options: each names an entry of a settings file by its key.
inline constexpr char kTextOption[] = "watermark-text";
inline constexpr char kPictureOption[] = "watermark-picture";

// The queue's defaults: PickOne options whose choices carry a settings key as their text; the
// choice None is no watermark.
inline constexpr char kTextPpdOption[] = "WatermarkText";
inline constexpr char kPicturePpdOption[] = "WatermarkPicture";
inline constexpr char kNoWatermarkChoice[] = "None";

// PPD attributes that name the settings files (the administrator's; a job never names a file),
// and the files used when the PPD names none.
inline constexpr char kTextSettingsAttribute[] = "WatermarkTextSettings";
inline constexpr char kPictureSettingsAttribute[] = "WatermarkPictureSettings";
inline constexpr char kDefaultPrintTextSettings[] = "/etc/cups/watermark/text.plist";
inline constexpr char kDefaultPrintPictureSettings[] = "/etc/cups/watermark/pictures.plist";

}  // namespace wm
