// The one closed set of error codes that every module reports with, and the one function that
// names each code. Modules hand these codes on unchanged; only the driver turns them into exit
// statuses, and only the companion tools turn them into longer sentences.
#pragma once

#include <cstdint>

namespace wm {

enum class Error : std::uint8_t {
  // Files others may plant or replace.
  fileMissing,     // nothing at the path (or a path that names no file: empty, or holding a NUL)
  fileIsLink,      // a symbolic link where links are not followed
  fileNotRegular,  // a folder, pipe, device or socket: never read
  fileUnreadable,  // exists, but could not be opened or read (a system error)
  fileTooLarge,    // larger than the reader's limit
  fileChanged,     // shrank or grew while it was read
  fileNotWritten,  // could not be written whole and put in place

  // Property lists.
  plistEmpty,            // zero bytes (after a byte-order mark)
  plistMalformed,        // malformed, truncated or not a property list at all
  plistCustomEntity,     // XML that declares or uses entities other than the predefined ones
  plistNestedTooDeep,    // arrays and dictionaries nested deeper than the limit
  plistTooManyItems,     // more values, keys, text or entity work than the limits allow
  plistCyclicReference,  // binary form: an object that contains itself
  plistZeroCharacter,    // XML form: a zero byte (XML has no U+0000)
  plistInvalidUtf8,      // a key or string that is not valid UTF-8
  plistInvalidUtf16,     // binary form: a key or string that is not valid UTF-16
  plistRootNotDictionary,

  // Settings entries and the hand-off file.
  keyNotUtf8,         // the key (a text or a picture path) is not valid UTF-8
  noEntry,            // the settings file has no entry for the key
  entryTooShort,      // a picture entry with fewer than 4 usable fields
  handoffIncomplete,  // a hand-off file that lacks one of its four keys

  // Raster files read back (by the companion tools).
  rasterBadHeader,    // a negative side, or bytes per row other than the width
  rasterWrongLength,  // longer or shorter than its header says

  // Pictures and their colour profiles.
  pictureUnknownFormat,    // not one of the formats read here
  pictureBadHeader,        // the format is known but its header cannot be read
  pictureBadSize,          // a side of 0 or more than 32767 pixels
  pictureBadData,          // truncated or corrupt pixel data
  pictureUnsupported,      // described, but this kind of encoding is not decoded here
  pictureTooLarge,         // over a decoder's own memory limit
  profileMalformed,        // an embedded profile whose container is broken
  profileCannotOpen,       // not a profile that can be read
  profileCannotTransform,  // reads, but no conversion to device gray can be made from it
  profileMismatch,         // describes other colours than the picture's

  // Fonts, glyphs and outlines.
  noFont,           // no installed face could be found or opened
  fontCannotOpen,   // the font file is missing, unreadable or not a font
  fontNotScalable,  // a bitmap-only face
  fontBadSize,      // the face refuses the size
  glyphNotOutline,  // a bitmap or other glyph without an outline
  glyphBad,         // the font's data for the glyph is unusable
  pathTooLarge,     // more points or contours than one fill takes, or reaching too far
  pathMalformed,    // a contour a rasteriser cannot follow
  pathFailed,       // the rasteriser refused (memory)

  // The page and what is drawn on it.
  textEmpty,        // an entry exists but the text has no characters
  sizeNotDrawable,  // device size not positive, or its 16.16 value does not fit
  pageNotPositive,  // a side of zero or less
  pageTooLarge,     // more than 2^31 - 1 bytes
  sinkRefused,      // the receiver of the rows stopped taking them
  drawsNothing,     // a watermark that was asked for puts no ink on the page
  outOfMemory,

  // Print jobs.
  badArguments,   // a program called with arguments it does not take
  rasterDamaged,  // a print job's raster stream is not one, or is damaged or cut short
  ppdMalformed,   // the queue's printer description (PPD) cannot be parsed
  pdfDamaged,     // a print job's PDF cannot be read: not a PDF, damaged, or cut short

  // Print queues and their server (watermark-queue).
  queueNotFound,        // the print server has no queue of that name
  queueNotPermitted,    // the print server does not let this user do that
  queueWithoutPpd,      // a class, a raw or a temporary queue: no PPD of its own
  serverUnreachable,    // the print server cannot be reached
  serverRefused,        // the print server refused the request for another reason
  ppdCannotEdit,        // a PPD that cannot be edited safely (the detail says why)
  ppdNoWatermarkStep,   // no document could pass a watermark step on this PPD's way to the printer
  watermarkNotEnabled,  // the queue's PPD has no watermark
  choiceMissing,        // no choice of the queue's watermark option holds the key
  settingsPathUnfit,    // a settings path that a PPD cannot hold
  deviceUnfit,  // a queue device that jobs cannot be checked before (cupsd writes it itself)
};

// Plain words for `error`, e.g. "no such file", "not a regular file". Never null.
const char* errorName(Error error);

}  // namespace wm
