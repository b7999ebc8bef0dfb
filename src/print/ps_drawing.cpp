#include "print/ps_drawing.h"

#include <algorithm>
#include <cmath>

#include "platform/pdf/pdf_path_content.h"

namespace wm {

namespace {

// The longest string a PostScript interpreter must accept is 65535 bytes: data goes in pieces.
constexpr std::size_t kPieceBytes = 32768;

std::string hexOf(const std::array<std::uint8_t, 8>& tile) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : tile) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

}  // namespace

std::string psProlog() {
  // Everything the drawings define lives in WmDict, in global VM: the job's own save and restore
  // (most pages are a save ... restore showpage) cannot take it away before the page is shown.
  return "%% The watermark: drawn over each page's content when the page is shown.\n"
         "currentglobal true setglobal\n"
         "userdict /WmDict 200 dict put\n"
         "WmDict begin\n"
         "/m /moveto load def /l /lineto load def /c /curveto load def /h /closepath load def\n"
         "/WmOldEndPage currentpagedevice /EndPage get def\n"
         // tile (a string of 8 rows of 8 dots) side (points) -> pattern of the tile repeated
         // every side from the page's origin, made in the default coordinates.
         "/WmHalftone {\n"
         "  /WmSide exch def /WmTile exch def\n"
         "  << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1\n"
         "     /WmBits WmTile\n"
         "     /PaintProc { begin 0 setgray 8 8 true [8 0 0 -8 0 8] WmBits imagemask end } >>\n"
         "  [WmSide 0 0 WmSide 0 0] makepattern\n"
         "} bind def\n"
         // Data of a stencil given as pieces: a procedure a filter reads them through.
         "/WmPieces { /WmData exch def /WmNext 0 def\n"
         "  { WmNext WmData length lt { WmData WmNext get /WmNext WmNext 1 add def } { () } ifelse "
         "}\n"
         "} bind def\n"
         "end\n"
         "setglobal\n"
         "<< /EndPage { 1 index 1 index 2 ne {\n"
         "    //WmDict /WmPage known { gsave initgraphics //WmDict begin WmPage end grestore } if\n"
         "  } if pop //WmDict /WmOldEndPage get exec } bind >> setpagedevice\n";
}

std::string psShapeDefinition(std::size_t id, const VectorPath& path) {
  return "currentglobal true setglobal WmDict begin /WmG" + std::to_string(id) + " {\n" +
         pdfPathOperators(path, 2) + "} bind def end setglobal\n";
}

std::string psDrawingDefinition(const std::string& name, const PsStencil* stencil,
                                const std::vector<PsPlacedShape>& shapes,
                                const std::array<std::uint8_t, 8>& tile, std::int32_t dpi) {
  std::string out = "currentglobal true setglobal WmDict begin\n";
  std::string draw;
  if (stencil != nullptr) {
    // The stencil's data, run-length encoded, in pieces of base-85 strings.
    const WatermarkImageBounds& b = stencil->bounds;
    const std::string encoded = runLengthEncoded(stencil->rows.data(), stencil->rows.size());
    out += "/" + name + "-data [\n";
    for (std::size_t at = 0; at < encoded.size(); at += kPieceBytes) {
      out += "<~" + ascii85(encoded.substr(at, kPieceBytes)) + "~>\n";
    }
    out += "] def\n";
    const std::int32_t w = b.right - b.left, h = b.bottom - b.top;
    const double point = 72.0 / b.dpi;
    draw += "gsave " + pdfNumber(b.left * point) + " " +
            pdfNumber((b.deviceHeight - b.bottom) * point) + " translate " + pdfNumber(w * point) +
            " " + pdfNumber(h * point) + " scale 0 setgray " + std::to_string(w) + " " +
            std::to_string(h) + " true [" + std::to_string(w) + " 0 0 -" + std::to_string(h) +
            " 0 " + std::to_string(h) + "] " + name +
            "-data WmPieces /RunLengthDecode filter imagemask grestore\n";
  }
  if (!shapes.empty()) {
    draw += "gsave <" + hexOf(tile) + "> " + pdfNumber(576.0 / std::max(dpi, 1)) +
            " WmHalftone setpattern 0.12 0.12 scale\n";
    for (const PsPlacedShape& placed : shapes) {
      draw += "gsave [" + pdfNumber(placed.c, 6) + " " + pdfNumber(placed.s, 6) + " " +
              pdfNumber(-placed.s, 6) + " " + pdfNumber(placed.c, 6) + " " +
              pdfNumber(placed.x, 2) + " " + pdfNumber(placed.y, 2) + "] concat WmG" +
              std::to_string(placed.shape) + " fill grestore\n";
    }
    draw += "grestore\n";
  }
  out += "/" + name + " {\n" + draw + "} bind def\nend setglobal\n";
  return out;
}

std::string psUseDrawing(const std::string& name) {
  return "currentglobal true setglobal WmDict /WmPage WmDict /" + name + " get put setglobal\n";
}

std::string runLengthEncoded(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  std::size_t i = 0;
  while (i < size) {
    // A run of at least 2 equal bytes (up to 128), or else literal bytes up to the next run.
    std::size_t run = 1;
    while (i + run < size && run < 128 && bytes[i + run] == bytes[i]) ++run;
    if (run >= 2) {
      out += static_cast<char>(257 - run);
      out += static_cast<char>(bytes[i]);
      i += run;
      continue;
    }
    std::size_t literal = 1;
    while (i + literal < size && literal < 128 &&
           !(i + literal + 1 < size && bytes[i + literal] == bytes[i + literal + 1])) {
      ++literal;
    }
    out += static_cast<char>(literal - 1);
    out.append(reinterpret_cast<const char*>(bytes + i), literal);
    i += literal;
  }
  out += static_cast<char>(128);
  return out;
}

std::string ascii85(const std::string& bytes) {
  std::string out;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::size_t n = std::min<std::size_t>(4, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      v = v << 8 | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
    }
    if (v == 0 && n == 4) {
      out += 'z';
      ++column;
    } else {
      char group[5];
      for (int k = 4; k >= 0; --k) {
        group[k] = static_cast<char>('!' + v % 85);
        v /= 85;
      }
      out.append(group, n + 1);
      column += n + 1;
    }
    if (column >= 72) {
      out += '\n';
      column = 0;
    }
  }
  return out;
}

}  // namespace wm
