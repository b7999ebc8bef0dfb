// The names of the queue contract: the programs, job options, PPD options and attributes that
// the filters and the backend read and that watermark-queue writes. What their values mean is
// decided in watermark_lines.h.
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
inline constexpr char kQueueTextSettingsPath[] = "/etc/cups/watermark/text.plist";
inline constexpr char kQueuePictureSettingsPath[] = "/etc/cups/watermark/pictures.plist";

// *WatermarkRequired: "True" makes the queue's default watermarks mandatory: a job's options may
// add the other kind, but neither remove nor replace a default.
inline constexpr char kRequiredAttribute[] = "WatermarkRequired";

// *WatermarkPdfDrawing: how the PDF step draws: "Multiply" (gray multiplied into the page, for
// steps that keep PDF) or "Stencil" (opaque halftoned shapes, for a next step that turns PDF into
// PostScript). Multiply when the PPD says nothing.
inline constexpr char kPdfDrawingAttribute[] = "WatermarkPdfDrawing";
inline constexpr char kPdfDrawingMultiply[] = "Multiply";
inline constexpr char kPdfDrawingStencil[] = "Stencil";

// The PPD attribute that makes cupsd start a queue's backend once for each document of a job; a
// required queue has it True.
inline constexpr char kSingleFileAttribute[] = "cupsSingleFile";

}  // namespace wm
