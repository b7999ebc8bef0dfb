/*
 * Maps each error code to a fixed English phrase. Failure::words() falls back on these phrases
 * when a failure carries no detail of its own, so they have to make sense standing alone.
 */
#include "errors/error.h"

namespace wm {

// The switch has no default label, so a compiler that warns about unhandled enumerators points
// here when a code is added. The results are string literals: they stay valid for the whole run
// and are not to be freed.
const char* errorName(Error error) {
  switch (error) {
    case Error::fileMissing:
      return "no file";
    case Error::fileIsLink:
      return "a symbolic link (never followed here)";
    case Error::fileNotRegular:
      return "not a regular file";
    case Error::fileUnreadable:
      return "cannot read the file";
    case Error::fileTooLarge:
      return "file too large";
    case Error::fileChanged:
      return "the file changed while it was read";
    case Error::fileNotWritten:
      return "could not be written whole";
    case Error::plistEmpty:
      return "file is empty";
    case Error::plistMalformed:
      return "not a property list";
    case Error::plistCustomEntity:
      return "declares or uses entities of its own";
    case Error::plistNestedTooDeep:
      return "nested too deeply";
    case Error::plistTooManyItems:
      return "too many items";
    case Error::plistCyclicReference:
      return "an object contains itself";
    case Error::plistZeroCharacter:
      return "a zero byte, which XML does not allow";
    case Error::plistInvalidUtf8:
      return "invalid UTF-8";
    case Error::plistInvalidUtf16:
      return "invalid UTF-16";
    case Error::plistRootNotDictionary:
      return "root is not a dictionary";
    case Error::keyNotUtf8:
      return "the key is not valid UTF-8";
    // SettingsLookup::why starts out as noEntry, so a picture pass of a mode other than 2, which
    // never reads the settings, carries this code too.
    case Error::noEntry:
      return "no entry for the key";
    case Error::entryTooShort:
      return "the entry has fewer than 4 usable elements";
    case Error::handoffIncomplete:
      return "hand-off file lacks a key";
    case Error::rasterBadHeader:
      return "the raster header does not describe a page";
    case Error::rasterWrongLength:
      return "the raster's length does not match its header";
    case Error::pictureUnknownFormat:
      return "not a picture format that is read here";
    case Error::pictureBadHeader:
      return "the picture's header cannot be read";
    // The limit is spelled out as text, here and in the page size phrase below, so a changed limit
    // has to be changed in the words as well.
    case Error::pictureBadSize:
      return "a side of the picture is 0 or more than 32767 pixels";
    // decodeWholePicture and checkPictureDecodes also use this code when rows are missing, but
    // with a detail, which words() then gives instead of this phrase.
    case Error::pictureBadData:
      return "the picture's pixel data is damaged or cut short";
    // While a page is being prepared, this code leaves the page white and does not end the pass;
    // of the decoding failures, preparePassPage hands on only outOfMemory.
    case Error::pictureUnsupported:
      return "this kind of picture encoding is not decoded";
    case Error::pictureTooLarge:
      return "the picture is too large to decode";
    case Error::profileMalformed:
      return "the embedded colour profile's container is broken";
    case Error::profileCannotOpen:
      return "the colour profile cannot be read";
    case Error::profileCannotTransform:
      return "the colour profile cannot convert to gray";
    case Error::profileMismatch:
      return "the colour profile is for other colours";
    case Error::noFont:
      return "no installed font could be opened";
    case Error::fontCannotOpen:
      return "the font file cannot be opened";
    case Error::fontNotScalable:
      return "the font has bitmaps only";
    case Error::fontBadSize:
      return "the font refuses the size";
    case Error::glyphNotOutline:
      return "the glyph has no outline";
    case Error::glyphBad:
      return "the glyph's data is unusable";
    case Error::pathTooLarge:
      return "the outline is too large";
    case Error::pathMalformed:
      return "the outline is malformed";
    case Error::pathFailed:
      return "the outline could not be filled";
    case Error::textEmpty:
      return "the text is empty";
    case Error::sizeNotDrawable:
      return "the device size is not positive or does not fit";
    // Not a failed run for a text pass: exitStatusFor turns this code into kExitDone.
    case Error::pageNotPositive:
      return "the page is not positive";
    // The number is 2^31 - 1. At one byte per pixel, a page of 46340 by 46340 has 2147395600 bytes
    // and fits, while 46341 by 46341 has 2147488281 and does not.
    case Error::pageTooLarge:
      return "the page is larger than 2147483647 bytes";
    case Error::sinkRefused:
      return "the rows were not taken";
    case Error::drawsNothing:
      return "the watermark puts no ink on the page";
    // Also the code of a default Failure, which every successful Status holds inside. Check ok()
    // before naming an error, or a success reads as this.
    case Error::outOfMemory:
      return "out of memory";
    case Error::rasterDamaged:
      return "the raster stream is damaged or cut short";
    case Error::ppdMalformed:
      return "the printer description (PPD) cannot be parsed";
    case Error::badArguments:
      return "wrong arguments";
    case Error::pdfDamaged:
      return "the PDF cannot be read: not a PDF, damaged or cut short";
    case Error::queueNotFound:
      return "there is no such print queue";
    case Error::queueNotPermitted:
      return "the print server does not let this user do that";
    case Error::queueWithoutPpd:
      return "the queue has no PPD of its own";
    case Error::serverUnreachable:
      return "the print server cannot be reached";
    case Error::serverRefused:
      return "the print server refused the request";
    case Error::ppdCannotEdit:
      return "the PPD cannot be edited safely";
    case Error::ppdNoWatermarkStep:
      return "no document can pass a watermark step on this queue";
    case Error::watermarkNotEnabled:
      return "the queue has no watermark";
    case Error::choiceMissing:
      return "no choice of the queue holds that key";
    case Error::settingsPathUnfit:
      return "a PPD cannot hold that settings path";
    case Error::deviceUnfit:
      return "jobs cannot be checked before they reach this queue's device";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer. It keeps the
  // result from being null, which words() needs to build its string.
  return "unknown error";
}

}  // namespace wm
