// PPDs for the tests of the print system, one of each kind of queue: a raster driver, a
// driverless printer that takes PDF (as `lpadmin -m everywhere` writes them) or raster alone, a
// PostScript printer, and drivers that take PDF and PostScript (as Ghostscript's pxlmono) or
// PostScript alone. Each describes an A4 page at 300 dpi in 8-bit gray. Also the forms of PPD
// text that libcups reads and an editor must keep: other line endings, values over several lines.
#pragma once

#include <string>

namespace wm::test {

inline std::string ppdHeader(const std::string& model) {
  return "*PPD-Adobe: \"4.3\"\n"
         "*FormatVersion: \"4.3\"\n"
         "*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n"
         "*PCFileName: \"WMTEST.PPD\"\n"
         "*Manufacturer: \"Test\"\n"
         "*Product: \"(" +
         model +
         ")\"\n"
         "*ModelName: \"" +
         model +
         "\"\n"
         "*ShortNickName: \"" +
         model +
         "\"\n"
         "*NickName: \"" +
         model +
         "\"\n"
         "*PSVersion: \"(3010.000) 0\"\n"
         "*LanguageLevel: \"3\"\n"
         "*ColorDevice: False\n"
         "*DefaultColorSpace: Gray\n"
         "*FileSystem: False\n"
         "*Throughput: \"1\"\n"
         "*LandscapeOrientation: Plus90\n"
         "*TTRasterizer: Type42\n"
         "*cupsVersion: 2.4\n"
         "*cupsLanguages: \"en\"\n";
}

inline std::string ppdPageOptions() {
  return "*OpenUI *PageSize/Media Size: PickOne\n"
         "*OrderDependency: 10 AnySetup *PageSize\n"
         "*DefaultPageSize: A4\n"
         "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
         "*CloseUI: *PageSize\n"
         "*OpenUI *PageRegion/Media Size: PickOne\n"
         "*OrderDependency: 10 AnySetup *PageRegion\n"
         "*DefaultPageRegion: A4\n"
         "*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
         "*CloseUI: *PageRegion\n"
         "*DefaultImageableArea: A4\n"
         "*ImageableArea A4/A4: \"0 0 595 842\"\n"
         "*DefaultPaperDimension: A4\n"
         "*PaperDimension A4/A4: \"595 842\"\n"
         "*OpenUI *ColorModel/Color Mode: PickOne\n"
         "*OrderDependency: 10 AnySetup *ColorModel\n"
         "*DefaultColorModel: Gray\n"
         "*ColorModel Gray/Grayscale: \"<</cupsColorSpace 18/cupsBitsPerColor 8/cupsColorOrder 0"
         "/cupsCompression 0>>setpagedevice\"\n"
         "*CloseUI: *ColorModel\n"
         "*OpenUI *Resolution/Resolution: PickOne\n"
         "*OrderDependency: 10 DocumentSetup *Resolution\n"
         "*DefaultResolution: 300dpi\n"
         "*Resolution 300dpi/300 DPI: \"<</HWResolution[300 300]>>setpagedevice\"\n"
         "*CloseUI: *Resolution\n";
}

// A printer whose driver program `driver` takes CUPS raster.
inline std::string rasterDriverPpd(const std::string& driver = "rastertotest") {
  return ppdHeader("Test Raster Driver") +
         "*cupsFilter2: \"application/vnd.cups-raster application/vnd.cups-printer-specific 0 " +
         driver + "\"\n" + ppdPageOptions() + "*% End of the test PPD\n";
}

// A printer that takes PDF itself (and JPEG, PWG and Apple raster), as `lpadmin -m everywhere`
// writes it for a printer that takes PDF.
inline std::string driverlessPpd() {
  return ppdHeader("Test Driverless") +
         "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 10 -\"\n"
         "*cupsFilter2: \"image/jpeg image/jpeg 0 -\"\n"
         "*cupsFilter2: \"image/pwg-raster image/pwg-raster 0 -\"\n"
         "*cupsFilter2: \"image/urf image/urf 100 -\"\n"
         "*cupsFilter2: \"application/vnd.cups-command application/postscript 50 commandtops\"\n" +
         ppdPageOptions() + "*% End of the test PPD\n";
}

// A printer that takes raster itself and no PDF: PWG raster, Apple raster and JPEG.
inline std::string driverlessRasterPpd() {
  return ppdHeader("Test Driverless Raster") +
         "*cupsFilter2: \"image/jpeg image/jpeg 0 -\"\n"
         "*cupsFilter2: \"image/pwg-raster image/pwg-raster 0 -\"\n"
         "*cupsFilter2: \"image/urf image/urf 100 -\"\n"
         "*cupsFilter2: \"application/vnd.cups-command application/postscript 50 commandtops\"\n" +
         ppdPageOptions() + "*% End of the test PPD\n";
}

// A PostScript printer: no filter line, so cupsd sends it PostScript.
inline std::string postscriptPpd() {
  return ppdHeader("Test PostScript") + ppdPageOptions() + "*% End of the test PPD\n";
}

// A driver that takes PDF, and PostScript at a higher cost, as Ghostscript's pxlmono PPD has it.
inline std::string pdfDriverPpd(const std::string& driver = "gstopxl") {
  return ppdHeader("Test PDF Driver") + "*cupsFilter: \"application/vnd.cups-postscript 100 " +
         driver + "\"\n*cupsFilter: \"application/vnd.cups-pdf 0 " + driver + "\"\n" +
         ppdPageOptions() + "*% End of the test PPD\n";
}

// A driver that takes PostScript alone.
inline std::string postscriptDriverPpd() {
  return ppdHeader("Test PostScript Driver") +
         "*cupsFilter: \"application/vnd.cups-postscript 0 hpps\"\n" + ppdPageOptions() +
         "*% End of the test PPD\n";
}

// `text` `count` times over.
inline std::string repeated(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// `ppd` with every line feed replaced by `ending` ("\r\n" or "\r").
inline std::string withLineEndings(const std::string& ppd, const std::string& ending) {
  std::string out;
  for (char c : ppd) out += c == '\n' ? ending : std::string(1, c);
  return out;
}

// A driverless PPD whose pass-through lines run over two lines each (the value's line feed is
// white space to cupsd), with a page size whose PostScript code does too.
inline std::string multiLineDriverlessPpd() {
  return ppdHeader("Test Driverless") +
         "*cupsFilter2: \"application/vnd.cups-pdf application/pdf\n10 -\"\n"
         "*cupsFilter2: \"image/pwg-raster image/pwg-raster\n0 -\"\n"
         "*cupsFilter2: \"application/vnd.cups-command application/postscript 50 commandtops\"\n" +
         ppdPageOptions() +
         "*OpenUI *InputSlot/Media Source: PickOne\n"
         "*OrderDependency: 10 AnySetup *InputSlot\n"
         "*DefaultInputSlot: Auto\n"
         "*InputSlot Auto/Automatic: \"\n<</ManualFeed false>>\nsetpagedevice\"\n"
         "*End\n"
         "*CloseUI: *InputSlot\n"
         "*% End of the test PPD\n";
}

}  // namespace wm::test
