/*
 * Parses a written PDF from memory and checks that one page consists of nothing but its optional
 * old content, wrapped as a form, followed by the drawing. The content stream is matched first,
 * and what it mentions then decides exactly which resources the page must have. The result is
 * empty when all holds, otherwise the first reason found.
 */
#include "checks/pdf_drawn_last.h"

#include <exception>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <regex>
#include <set>

namespace wm::check {

std::optional<std::string> whyDrawingNotLast(const std::string& bytes, std::size_t index) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // QPDF reads from this buffer without copying it, so bytes must stay alive as long as pdf.
    pdf.processMemoryFile("written", bytes.data(), bytes.size());
    const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    if (index >= pages.size()) return "no such page";
    QPDFObjectHandle page = pages[index];
    if (page.hasKey("/Annots")) return "the page has annotations";
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (!contents.isStream()) return "the page's content is not one stream";
    // Decoding undoes compression, so the pattern below sees plain operators.
    std::shared_ptr<Buffer> data = contents.getStreamData(qpdf_dl_generalized);
    const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    // regex_match must cover the whole text, so nothing can follow the drawing. "q 1 0 0 1 10 20
    // cm /WmDrawing Do Q" with its newline passes, with or without the /WmPage line before it.
    static const std::regex shape(
        "(q /WmPage Do Q\n)?q (/WmMultiply gs )?(-?[0-9.]+ ){6}cm /WmDrawing Do Q\n");
    if (!std::regex_match(text, shape)) return "the page's content is " + text;
    QPDFObjectHandle resources = page.getKey("/Resources");
    if (!resources.isDictionary()) return "the page has no resources of its own";
    std::set<std::string> expected = {"/XObject"};
    if (text.find("/WmMultiply") != std::string::npos) expected.insert("/ExtGState");
    // Key sets are compared for equality, so a leftover font or a missing entry fails alike.
    if (resources.getKeys() != expected) return "the page's resources hold more";
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    std::set<std::string> names = {"/WmDrawing"};
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    if (text.rfind("q /WmPage", 0) == 0) names.insert("/WmPage");
    if (!xobjects.isDictionary() || xobjects.getKeys() != names) {
      return "the page's XObjects are not the page's own form and the drawing";
    }
    for (const std::string& name : names) {
      QPDFObjectHandle form = xobjects.getKey(name);
      if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
        return name + " is not a form";
      }
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    // A file that qpdf cannot parse or decode becomes a reason like the others, so the caller need
    // not catch these exceptions.
    return std::string("the written PDF cannot be read: ") + e.what();
  }
}

}  // namespace wm::check
