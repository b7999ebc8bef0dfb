// What a print queue's PPD and a print job say to the watermark filter: the names that the
// filter reads and that watermark-queue writes, in one place so that the two always agree.
#pragma once

namespace wm {

// The filters' program names, as CUPS runs them from its filter folder: the raster step, the PDF
// step, and the PostScript step (PostScript printers whose watermark is not required).
inline constexpr char kFilterProgram[] = "rastertowatermark";
inline constexpr char kPdfFilterProgram[] = "pdftowatermark";
inline constexpr char kPsFilterProgram[] = "pstowatermark";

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

// *WatermarkRequired: "True" makes the queue's default watermarks mandatory: a job's options may
// add the other kind, but neither remove nor replace a default.
inline constexpr char kRequiredAttribute[] = "WatermarkRequired";

// *WatermarkPdfDrawing: how the PDF step draws: "Multiply" (an 8-bit gray image multiplied into
// the page, for steps that keep PDF) or "Stencil" (an ordered-dithered 1-bit image mask, for a
// next step that turns PDF into PostScript). Multiply when the PPD says nothing.
inline constexpr char kPdfDrawingAttribute[] = "WatermarkPdfDrawing";
inline constexpr char kPdfDrawingMultiply[] = "Multiply";
inline constexpr char kPdfDrawingStencil[] = "Stencil";

}  // namespace wm
