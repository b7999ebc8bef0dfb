#include "platform/pdf/pdf_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <stdexcept>
#include <utility>

#include "platform/pdf/pdf_path_content.h"

namespace wm {

namespace {

// What the file is called in qpdf's words.
constexpr char kDescription[] = "the PDF";

// zlib's fastest level: twice as fast as its default on a watermark's image, which is mostly
// white; the image comes out larger (60 rather than 35 KB for a line of text across A4), once per
// page size.
constexpr int kImageCompressionLevel = 1;
// zlib's default for content: text, which compresses well.
constexpr int kContentCompressionLevel = 6;

// Writes to a file descriptor through a buffer, every write checked. A write that fails is kept
// (failure()) and everything after it dropped: the pipeline never throws, since qpdf finishes
// its pipelines from destructors, where an exception would end the program.
class FdPipeline final : public Pipeline {
 public:
  explicit FdPipeline(int fd) : Pipeline("the output", nullptr), fd_(fd) { buffer_.reserve(kSize); }
  void write(unsigned char const* data, size_t len) override {
    while (len > 0) {
      const std::size_t take = std::min(len, kSize - buffer_.size());
      buffer_.insert(buffer_.end(), data, data + take);
      data += take;
      len -= take;
      if (buffer_.size() == kSize) flush();
    }
  }
  void finish() override { flush(); }
  std::uint64_t written() const { return written_; }
  // errno of the write that failed; 0 while none has.
  int failure() const { return failure_; }

 private:
  static constexpr std::size_t kSize = 256 * 1024;
  void flush() {
    if (failure_ != 0) {
      buffer_.clear();
      return;
    }
    const unsigned char* p = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        failure_ = n < 0 ? errno : EIO;
        buffer_.clear();
        return;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    }
    buffer_.clear();
  }
  int fd_;
  std::vector<unsigned char> buffer_;
  std::uint64_t written_ = 0;
  int failure_ = 0;
};

// Takes bytes and keeps nothing: a stream decoded into it shows whether it decodes.
class NullPipeline final : public Pipeline {
 public:
  NullPipeline() : Pipeline("the page's content, checked", nullptr) {}
  void write(unsigned char const*, size_t) override {}
  void finish() override {}
};

// Hands bytes on to the next pipeline but never finishes it: each stream piped through it
// finishes its own pipeline, and several streams go into one.
class OpenEnded final : public Pipeline {
 public:
  explicit OpenEnded(Pipeline* into) : Pipeline("one of several streams", into) {}
  void write(unsigned char const* data, size_t len) override { getNext()->write(data, len); }
  void finish() override {}
};

// The decoding that a page's content streams go through when several are joined into one.
constexpr qpdf_stream_decode_level_e kContentDecoding = qpdf_dl_specialized;

// Joins a page's content streams into one stream, as a PDF reader joins them (with white space
// between), compressed again: a form has one stream. Decoded and compressed as the document is
// written, never held whole.
class JoinedContents final : public QPDFObjectHandle::StreamDataProvider {
 public:
  explicit JoinedContents(std::vector<QPDFObjectHandle> streams)
      : StreamDataProvider(true), streams_(std::move(streams)) {}
  bool provideStreamData(QPDFObjGen const&, Pipeline* pipeline, bool, bool) override {
    Pl_Flate::setCompressionLevel(kContentCompressionLevel);
    Pl_Flate flate("joined page content", pipeline, Pl_Flate::a_deflate);
    OpenEnded each(&flate);
    for (QPDFObjectHandle& stream : streams_) {
      if (!stream.pipeStreamData(&each, nullptr, 0, kContentDecoding, true, false)) {
        throw std::runtime_error("a content stream of a page cannot be decoded");
      }
      each.write(reinterpret_cast<unsigned char const*>("\n"), 1);
    }
    flate.finish();
    return true;
  }

 private:
  std::vector<QPDFObjectHandle> streams_;
};

// The failure for whatever a qpdf call threw; call only inside a catch block.
Failure currentFailure(Error otherwise) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return Failure(Error::outOfMemory);
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) {
      return Failure(Error::pdfDamaged,
                     "the PDF is encrypted and cannot be opened without a password");
    }
    return Failure(Error::pdfDamaged, e.what());
  } catch (const QPDFSystemError& e) {
    return Failure(otherwise, e.what());
  } catch (const std::exception& e) {
    return Failure(Error::pdfDamaged, e.what());
  } catch (...) {
    return Failure(Error::pdfDamaged, "an unknown error");
  }
}

std::optional<PdfRect> rectOf(QPDFObjectHandle box) {
  if (!box.isArray() || box.getArrayNItems() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = box.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    v[i] = item.getNumericValue();
  }
  return PdfRect{v[0], v[1], v[2], v[3]};
}

std::optional<double> numberOf(QPDFObjectHandle value) {
  if (!value.isNumber()) return std::nullopt;
  return value.getNumericValue();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Image data

struct PdfImageData::State {
  PdfImageKind kind = PdfImageKind::gray8;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t rows = 0;
  std::string compressed;
  std::unique_ptr<Pl_String> sink;
  std::unique_ptr<Pl_Flate> flate;
};

PdfImageData::PdfImageData() = default;
PdfImageData::~PdfImageData() = default;
PdfImageData::PdfImageData(PdfImageData&&) noexcept = default;
PdfImageData& PdfImageData::operator=(PdfImageData&&) noexcept = default;

Result<PdfImageData> PdfImageData::start(PdfImageKind kind, std::int32_t width,
                                         std::int32_t height) {
  if (width <= 0 || height <= 0) return Error::pageNotPositive;
  if (static_cast<std::int64_t>(width) * height > kMaxPdfImageSamples) {
    return Error::pageTooLarge;
  }
  try {
    PdfImageData data;
    data.state_ = std::make_unique<State>();
    State& s = *data.state_;
    s.kind = kind;
    s.width = width;
    s.height = height;
    s.sink = std::make_unique<Pl_String>("image data", nullptr, s.compressed);
    Pl_Flate::setCompressionLevel(kImageCompressionLevel);
    s.flate = std::make_unique<Pl_Flate>("image compression", s.sink.get(), Pl_Flate::a_deflate,
                                         64 * 1024);
    return data;
  } catch (...) {
    return currentFailure(Error::outOfMemory);
  }
}

std::size_t PdfImageData::rowBytes() const {
  if (!state_) return 0;
  const auto width = static_cast<std::size_t>(state_->width);
  return state_->kind == PdfImageKind::gray8 ? width : (width + 7) / 8;
}

std::size_t PdfImageData::compressedBytes() const { return state_ ? state_->compressed.size() : 0; }

Status PdfImageData::addRow(const std::uint8_t* row) {
  if (!state_ || state_->rows >= state_->height) return Error::badArguments;
  try {
    state_->flate->write(row, rowBytes());
    if (++state_->rows == state_->height) state_->flate->finish();
    return {};
  } catch (...) {
    return currentFailure(Error::outOfMemory);
  }
}

// ---------------------------------------------------------------------------------------------
// Document

struct PdfDocument::State {
  QPDF qpdf;
  std::vector<QPDFObjectHandle> pages;
  struct Image {
    QPDFObjectHandle stream;
    std::int32_t width = 0;
    std::int32_t height = 0;
    PdfImageKind kind = PdfImageKind::gray8;
    // A stencil is shown as the one glyph of a Type 3 font of its own, which a conversion to
    // PostScript writes once for the document, where it would write the image into every page.
    QPDFObjectHandle font;
  };
  std::vector<Image> images;
  // Shapes are the glyphs of Type 3 fonts of 256 glyphs each (a converter to PostScript keeps a
  // font once for the document, where it would write a form's paths into every page).
  // A font's size is a power of two that its glyphs reach no further than from their origin:
  // poppler's pdftops fills pattern-filled text only within twice the font size of where each
  // glyph is shown, so the size must be as large as the glyphs, and not much larger, or the
  // printer tiles the pattern over a needlessly wide clip. Glyph space is the drawing's grid
  // (the font matrix undoes the size).
  struct Font {
    QPDFObjectHandle dict;
    PathBox box;
    std::string differences;
    double size = 1;
    std::size_t glyphs = 0;
  };
  struct Glyph {
    std::size_t font = 0;
    std::size_t code = 0;
  };
  std::vector<Font> fonts;
  std::vector<Glyph> shapes;  // each shape's font and code
  std::vector<QPDFObjectHandle> drawings;
  std::map<std::string, QPDFObjectHandle> halftones;  // patterns by their tile and dot size
  std::optional<QPDFObjectHandle> multiply;  // the shared ExtGState, once a drawing needs it
  std::map<std::string, QPDFObjectHandle> sharedStreams;  // content streams by their bytes
  // Each page's own content as a form, by what it is made of: pages that share their content
  // and resources share the form.
  std::map<std::string, QPDFObjectHandle> pageForms;
  bool annotationsFlattened = false;

  // qpdf's warnings say what it would have to repair: the first one fails.
  Status checkWarnings() {
    if (!qpdf.anyWarnings()) return {};
    std::vector<QPDFExc> found = qpdf.getWarnings();
    return Failure(Error::pdfDamaged, std::string("the PDF is damaged: ") + found.front().what());
  }

  // The halftone pattern of `fill`, made once: its 8 x 8 dots as a 1-bit image mask painted
  // black, repeated at exactly 8 dots, so that a device whose pixels are the dots paints each
  // dot as one pixel.
  QPDFObjectHandle halftone(const PdfShapeFill& fill) {
    std::string bits(fill.tile.begin(), fill.tile.end());
    const std::string key = bits + " " + pdfNumber(fill.dot);
    if (auto found = halftones.find(key); found != halftones.end()) return found->second;
    QPDFObjectHandle mask = QPDFObjectHandle::newStream(&qpdf, bits);
    mask.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    mask.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    mask.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(8));
    mask.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(8));
    mask.getDict().replaceKey("/ImageMask", QPDFObjectHandle::newBool(true));
    mask.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
    mask.getDict().replaceKey("/Decode", QPDFObjectHandle::parse("[1 0]"));
    mask.getDict().replaceKey("/Interpolate", QPDFObjectHandle::newBool(false));
    QPDFObjectHandle pattern = QPDFObjectHandle::newStream(&qpdf, "0 g /M Do\n");
    const std::string side = pdfNumber(8 * fill.dot);
    QPDFObjectHandle masks = QPDFObjectHandle::newDictionary();
    masks.replaceKey("/M", mask);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", masks);
    pattern.getDict().replaceKey("/Resources", resources);
    for (const auto& [k, v] :
         {std::pair{"/Type", "/Pattern"}, std::pair{"/PatternType", "1"},
          std::pair{"/PaintType", "1"}, std::pair{"/TilingType", "1"},
          std::pair{"/BBox", "[0 0 1 1]"}, std::pair{"/XStep", "1"}, std::pair{"/YStep", "1"}}) {
      pattern.getDict().replaceKey(k, QPDFObjectHandle::parse(v));
    }
    pattern.getDict().replaceKey("/Matrix",
                                 QPDFObjectHandle::parse("[" + side + " 0 0 " + side + " 0 0]"));
    halftones.emplace(key, pattern);
    return pattern;
  }

  // The stream with exactly these bytes, made once and shared by every page that needs it.
  QPDFObjectHandle sharedStream(const std::string& bytes) {
    auto found = sharedStreams.find(bytes);
    if (found != sharedStreams.end()) return found->second;
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf, bytes);
    sharedStreams.emplace(bytes, stream);
    return stream;
  }
};

PdfDocument::PdfDocument() = default;
PdfDocument::~PdfDocument() = default;
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;

Result<PdfDocument> PdfDocument::open(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Failure(Error::fileUnreadable, std::strerror(errno));
  FILE* file = ::fdopen(copy, "rb");
  if (file == nullptr) {
    const int error = errno;
    ::close(copy);
    return Failure(Error::fileUnreadable, std::strerror(error));
  }
  PdfDocument document;
  try {
    document.state_ = std::make_unique<State>();
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    return Error::outOfMemory;
  }
  State& s = *document.state_;
  try {
    // qpdf says nothing itself: its warnings are collected, and nothing may reach standard
    // output, which carries the job.
    std::shared_ptr<QPDFLogger> logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    s.qpdf.setLogger(logger);
    s.qpdf.setSuppressWarnings(true);
    s.qpdf.setAttemptRecovery(false);
  } catch (...) {
    std::fclose(file);
    return currentFailure(Error::fileUnreadable);
  }
  try {
    s.qpdf.processFile(kDescription, file, true);
  } catch (...) {
    return currentFailure(Error::fileUnreadable);
  }
  try {
    if (s.qpdf.isEncrypted() && !s.qpdf.allowPrintLowRes() && !s.qpdf.allowPrintHighRes()) {
      return Failure(Error::pdfDamaged,
                     "the PDF is encrypted with permissions that forbid printing");
    }
    s.pages = s.qpdf.getAllPages();
    if (Status checked = s.checkWarnings(); !checked) return checked.failure();
  } catch (...) {
    return currentFailure(Error::fileUnreadable);
  }
  return document;
}

std::size_t PdfDocument::pageCount() const { return state_ ? state_->pages.size() : 0; }

Result<PdfPageAttributes> PdfDocument::pageAttributes(std::size_t index) {
  if (!state_ || index >= state_->pages.size()) return Error::badArguments;
  try {
    QPDFPageObjectHelper page(state_->pages[index]);
    PdfPageAttributes attributes;
    attributes.mediaBox = rectOf(page.getAttribute("/MediaBox", false));
    attributes.cropBox = rectOf(page.getAttribute("/CropBox", false));
    attributes.rotate = numberOf(page.getAttribute("/Rotate", false));
    attributes.userUnit = numberOf(state_->pages[index].getKey("/UserUnit"));
    if (Status checked = state_->checkWarnings(); !checked) return checked.failure();
    return attributes;
  } catch (...) {
    return currentFailure(Error::fileUnreadable);
  }
}

namespace {

// A stream of `bytes`, compressed when that makes it smaller.
QPDFObjectHandle compactStream(QPDF& qpdf, const std::string& bytes) {
  if (bytes.size() < 512) return QPDFObjectHandle::newStream(&qpdf, bytes);
  std::string compressed;
  Pl_String sink("compressed", nullptr, compressed);
  Pl_Flate::setCompressionLevel(kContentCompressionLevel);
  Pl_Flate flate("compression", &sink, Pl_Flate::a_deflate);
  flate.writeString(bytes);
  flate.finish();
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf);
  stream.replaceStreamData(compressed, QPDFObjectHandle::newName("/FlateDecode"),
                           QPDFObjectHandle::newNull());
  return stream;
}

// A form of `content` over `bbox` with these resources (none when null).
QPDFObjectHandle newForm(QPDF& qpdf, const std::string& content, const std::string& bbox,
                         QPDFObjectHandle resources) {
  QPDFObjectHandle form = compactStream(qpdf, content);
  QPDFObjectHandle dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", QPDFObjectHandle::parse(bbox));
  if (!resources.isNull()) dict.replaceKey("/Resources", resources);
  return form;
}

std::string matrixOperands(const PdfMatrix& m) {
  return pdfNumber(m.a) + " " + pdfNumber(m.b) + " " + pdfNumber(m.c) + " " + pdfNumber(m.d) + " " +
         pdfNumber(m.e) + " " + pdfNumber(m.f);
}

}  // namespace

Result<PdfImageId> PdfDocument::addImage(PdfImageData data) {
  if (!state_ || !data.state_ || data.state_->rows != data.state_->height) {
    return Error::badArguments;
  }
  try {
    PdfImageData::State& image = *data.state_;
    auto bytes = std::make_shared<std::string>(std::move(image.compressed));
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&state_->qpdf);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
    if (image.kind == PdfImageKind::gray8) {
      dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      // White samples are not painted at all (a colour key): multiplying by white changes
      // nothing, and some rasterisers' blending rounds white times white to 254.
      dict.replaceKey("/Mask", QPDFObjectHandle::parse("[255 255]"));
    } else {
      dict.replaceKey("/ImageMask", QPDFObjectHandle::newBool(true));
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
      dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0]"));  // a 1 bit paints
    }
    dict.replaceKey("/Interpolate", QPDFObjectHandle::newBool(false));
    stream.replaceStreamData(
        [bytes](Pipeline* p) {
          p->writeString(*bytes);
          p->finish();
        },
        QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    QPDFObjectHandle font;
    if (image.kind == PdfImageKind::stencil1) {
      // Glyph space: the image's unit square; its glyph paints the image mask in the fill of
      // the text showing it (d1).
      font = QPDFObjectHandle::parse(
          "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] "
          "/FirstChar 0 /LastChar 0 /Widths [0] /Encoding << /Type /Encoding /Differences [0 "
          "/m] >> /CharProcs << >> /Resources << /XObject << >> >> >>");
      font.getKey("/Resources").getKey("/XObject").replaceKey("/M", stream);
      font.getKey("/CharProcs")
          .replaceKey("/m", QPDFObjectHandle::newStream(&state_->qpdf, "0 0 0 0 1 1 d1\n/M Do\n"));
      font = state_->qpdf.makeIndirectObject(font);
    }
    state_->images.push_back({stream, image.width, image.height, image.kind, font});
    return PdfImageId{state_->images.size() - 1};
  } catch (...) {
    return currentFailure(Error::outOfMemory);
  }
}

Result<PdfShapeId> PdfDocument::addShape(const VectorPath& path) {
  if (!state_ || path.contourEnds.empty()) return Error::badArguments;
  State& s = *state_;
  try {
    PathBox box = pathBox(path);
    if (box.empty) return Error::badArguments;
    box.minX = std::floor(box.minX) - 1;
    box.minY = std::floor(box.minY) - 1;
    box.maxX = std::ceil(box.maxX) + 1;
    box.maxY = std::ceil(box.maxY) + 1;
    // The farthest the glyph reaches from its origin.
    const double reach =
        std::max({std::hypot(box.minX, box.minY), std::hypot(box.minX, box.maxY),
                  std::hypot(box.maxX, box.minY), std::hypot(box.maxX, box.maxY), 1.0});
    if (!std::isfinite(reach)) return Error::badArguments;
    const bool fits = !s.fonts.empty() && s.fonts.back().glyphs < 256 &&
                      reach <= s.fonts.back().size && reach * 8 >= s.fonts.back().size;
    if (!fits) {
      double size = 1;
      while (size < 2 * reach) size *= 2;
      QPDFObjectHandle font = QPDFObjectHandle::parse(
          "<< /Type /Font /Subtype /Type3 /FirstChar 0 /LastChar 255 /CharProcs << >> "
          "/Resources << >> >>");
      const std::string scale = pdfNumber(1 / size, 12);
      font.replaceKey("/FontMatrix",
                      QPDFObjectHandle::parse("[" + scale + " 0 0 " + scale + " 0 0]"));
      QPDFObjectHandle widths = QPDFObjectHandle::newArray();
      for (int i = 0; i < 256; ++i) widths.appendItem(QPDFObjectHandle::newInteger(0));
      font.replaceKey("/Widths", widths);
      s.fonts.push_back({s.qpdf.makeIndirectObject(font), box, std::string(), size, 0});
    }
    State::Font& font = s.fonts.back();
    const std::size_t code = font.glyphs++;
    const std::string name = "/g" + std::to_string(code);
    const std::string bbox = pdfNumber(box.minX) + " " + pdfNumber(box.minY) + " " +
                             pdfNumber(box.maxX) + " " + pdfNumber(box.maxY);
    font.dict.getKey("/CharProcs")
        .replaceKey(name, compactStream(
                              s.qpdf, "0 0 " + bbox + " d1\n" + pdfPathOperators(path, 2) + "f\n"));
    font.box.minX = std::min(font.box.minX, box.minX);
    font.box.minY = std::min(font.box.minY, box.minY);
    font.box.maxX = std::max(font.box.maxX, box.maxX);
    font.box.maxY = std::max(font.box.maxY, box.maxY);
    font.dict.replaceKey("/FontBBox", QPDFObjectHandle::parse("[" + pdfNumber(font.box.minX) + " " +
                                                              pdfNumber(font.box.minY) + " " +
                                                              pdfNumber(font.box.maxX) + " " +
                                                              pdfNumber(font.box.maxY) + "]"));
    font.differences += " " + name;
    font.dict.replaceKey("/Encoding", QPDFObjectHandle::parse("<< /Type /Encoding /Differences [0" +
                                                              font.differences + "] >>"));
    s.shapes.push_back({s.fonts.size() - 1, code});
    return PdfShapeId{s.shapes.size() - 1};
  } catch (...) {
    return currentFailure(Error::outOfMemory);
  }
}

Result<PdfDrawingId> PdfDocument::addDrawing(std::int32_t width, std::int32_t height,
                                             const PdfDrawingParts& parts) {
  if (!state_ || width <= 0 || height <= 0 || (parts.images.empty() && parts.shapes.empty())) {
    return Error::badArguments;
  }
  State& s = *state_;
  for (const PdfPlacedImage& placed : parts.images) {
    if (placed.image.index >= s.images.size()) return Error::badArguments;
  }
  for (const PdfPlacedShape& placed : parts.shapes) {
    if (placed.shape.index >= s.shapes.size()) return Error::badArguments;
  }
  try {
    const std::string bbox = "[0 0 " + std::to_string(width) + " " + std::to_string(height) + "]";
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    std::string content;
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    for (std::size_t i = 0; i < parts.images.size(); ++i) {
      const PdfPlacedImage& placed = parts.images[i];
      const State::Image& image = s.images[placed.image.index];
      const std::string at = pdfNumber(image.width * placed.scale) + " 0 0 " +
                             pdfNumber(image.height * placed.scale) + " " + pdfNumber(placed.left) +
                             " " + pdfNumber(placed.bottom);
      if (image.kind == PdfImageKind::stencil1) {
        const std::string name = "/S" + std::to_string(i);
        fonts.replaceKey(name, image.font);
        content += "q 0 g BT " + name + " 1 Tf " + at + " Tm <00> Tj ET Q\n";
        continue;
      }
      const std::string name = "/I" + std::to_string(i);
      xobjects.replaceKey(name, image.stream);
      content += "q " + at + " cm " + name + " Do Q\n";
    }
    if (!parts.shapes.empty()) {
      content += "q ";
      if (parts.fill.kind == PdfShapeFill::Kind::gray) {
        content += pdfNumber(parts.fill.gray / 255.0) + " g\n";
      } else {
        QPDFObjectHandle patterns = QPDFObjectHandle::newDictionary();
        patterns.replaceKey("/H", s.halftone(parts.fill));
        resources.replaceKey("/Pattern", patterns);
        content += "/Pattern cs /H scn\n";
      }
      // Each shape a glyph shown once where it is placed, by its font's code.
      content += "BT\n";
      std::size_t current = s.fonts.size();
      for (const PdfPlacedShape& placed : parts.shapes) {
        const auto [font, code] = s.shapes[placed.shape.index];
        const std::string name = "/F" + std::to_string(font);
        if (font != current) {
          if (!fonts.hasKey(name)) fonts.replaceKey(name, s.fonts[font].dict);
          content += name + " " + pdfNumber(s.fonts[font].size) + " Tf\n";
          current = font;
        }
        static const char digits[] = "0123456789abcdef";
        content +=
            matrixOperands(placed.at) + " Tm <" + digits[code >> 4] + digits[code & 15] + "> Tj\n";
      }
      content += "ET\nQ\n";
    }
    resources.replaceKey("/XObject", xobjects);
    if (fonts.getKeys().size() > 0) resources.replaceKey("/Font", fonts);
    QPDFObjectHandle drawing = newForm(s.qpdf, content, bbox, resources);
    if (parts.fill.kind == PdfShapeFill::Kind::gray) {
      // One isolated group: composed first (shapes over images, overlapping shapes painted once),
      // then blended with the page as a whole.
      drawing.getDict().replaceKey("/Group",
                                   QPDFObjectHandle::parse("<< /S /Transparency /I true >>"));
    }
    s.drawings.push_back(drawing);
    return PdfDrawingId{s.drawings.size() - 1};
  } catch (...) {
    return currentFailure(Error::outOfMemory);
  }
}

namespace {

// The names a page's new resources give what it draws: its own content, the drawing, the blend.
constexpr char kPageFormName[] = "/WmPage";
constexpr char kDrawingResourceName[] = "/WmDrawing";
constexpr char kMultiplyResourceName[] = "/WmMultiply";

// The keys a content stream's dictionary keeps in the form made of it: how its data is encoded.
bool encodingKey(const std::string& key) {
  return key == "/Length" || key == "/Filter" || key == "/DecodeParms";
}

// A key for the form of a page's content: the objects it is made of.
std::string objectKey(QPDFObjectHandle object) {
  if (!object.isIndirect()) return "direct";
  return std::to_string(object.getObjectID()) + " " + std::to_string(object.getGeneration());
}

// Prints every page's printable annotations into its content (their appearances, as viewers
// print them), and removes every annotation then left: a renderer draws annotations after the
// page's content, so one could cover what is drawn on the page, and some renderers make up the
// look of an annotation that has none.
void flattenPrintedAnnotations(QPDF& qpdf, std::vector<QPDFObjectHandle>& pages) {
  QPDFAcroFormDocumentHelper forms(qpdf);
  forms.generateAppearancesIfNeeded();
  QPDFPageDocumentHelper(qpdf).flattenAnnotations(an_print);
  for (QPDFObjectHandle& page : pages) {
    if (page.hasKey("/Annots")) page.removeKey("/Annots");
  }
  // What the flattening warns of (a field without an appearance, an annotation of an unknown
  // kind) only leaves that annotation out: it is not damage to the pages.
  (void)qpdf.getWarnings();
}

// The page's own content as a form of its own, drawn in the page's place: whatever it holds (an
// unfinished string, array or dictionary, inline image data that ends early, more restores than
// saves, a clip) ends with the form, so nothing drawn after it can be swallowed or clipped by it.
// Nothing when the page has no content. A content stream is used as it is stored, never decoded;
// several are joined (decoded once here to check them, then as the document is written).
Result<std::optional<QPDFObjectHandle>> pageContentForm(
    QPDF& qpdf, QPDFObjectHandle page, std::map<std::string, QPDFObjectHandle>& made) {
  QPDFPageObjectHelper helper(page);
  QPDFObjectHandle contents = page.getKey("/Contents");
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    for (int i = 0; i < contents.getArrayNItems(); ++i) {
      QPDFObjectHandle item = contents.getArrayItem(i);
      if (item.isStream()) {
        streams.push_back(item);
      } else if (!item.isNull()) {
        return Failure(Error::pdfDamaged, "a page's content holds an object that is no stream");
      }
    }
  } else if (!contents.isNull()) {
    return Failure(Error::pdfDamaged, "a page's content is neither a stream nor an array");
  }
  if (streams.empty()) return std::optional<QPDFObjectHandle>();

  QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
  QPDFObjectHandle mediaBox = helper.getAttribute("/MediaBox", false);
  std::string key = objectKey(resources) + " " + objectKey(mediaBox);
  for (QPDFObjectHandle& stream : streams) key += " " + objectKey(stream);
  if (!resources.isIndirect() || !mediaBox.isIndirect()) key += " page " + objectKey(page);
  if (auto found = made.find(key); found != made.end()) return std::optional(found->second);

  QPDFObjectHandle form;
  if (streams.size() == 1) {
    form = streams.front().copyStream();
    QPDFObjectHandle dict = form.getDict();
    for (const std::string& k : dict.getKeys()) {
      if (!encodingKey(k)) dict.removeKey(k);
    }
  } else {
    for (QPDFObjectHandle& stream : streams) {
      bool filtered = false;
      NullPipeline checked;
      if (!stream.pipeStreamData(&checked, &filtered, 0, kContentDecoding, true, false)) {
        return Failure(Error::pdfDamaged, "a content stream of a page cannot be decoded");
      }
    }
    form = QPDFObjectHandle::newStream(&qpdf);
    form.replaceStreamData(std::make_shared<JoinedContents>(std::move(streams)),
                           QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  }
  QPDFObjectHandle dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  // The form shows what the page shows: everything within its media box.
  dict.replaceKey("/BBox", mediaBox.isArray()
                               ? mediaBox
                               : QPDFObjectHandle::parse("[-100000 -100000 100000 100000]"));
  dict.replaceKey("/Resources",
                  resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary());
  made.emplace(std::move(key), form);
  return std::optional(form);
}

}  // namespace

Status PdfDocument::appendDrawing(std::size_t index, PdfDrawingId drawing, const PdfMatrix& matrix,
                                  bool multiply) {
  if (!state_ || index >= state_->pages.size() || drawing.index >= state_->drawings.size()) {
    return Error::badArguments;
  }
  State& s = *state_;
  try {
    if (!s.annotationsFlattened) {
      if (Status checked = s.checkWarnings(); !checked) return checked;
      flattenPrintedAnnotations(s.qpdf, s.pages);
      s.annotationsFlattened = true;
    }
    QPDFObjectHandle page = s.pages[index];
    Result<std::optional<QPDFObjectHandle>> own = pageContentForm(s.qpdf, page, s.pageForms);
    if (!own) return own.failure();
    if (Status checked = s.checkWarnings(); !checked) return checked;

    // The page's resources are its drawing's alone: its own are the form's.
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    std::string content;
    if (*own) {
      xobjects.replaceKey(kPageFormName, **own);
      content += std::string("q ") + kPageFormName + " Do Q\n";
    }
    xobjects.replaceKey(kDrawingResourceName, s.drawings[drawing.index]);
    resources.replaceKey("/XObject", xobjects);
    content += "q ";
    if (multiply) {
      if (!s.multiply) {
        s.multiply = s.qpdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /ExtGState /BM /Multiply >>"));
      }
      QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
      states.replaceKey(kMultiplyResourceName, *s.multiply);
      resources.replaceKey("/ExtGState", states);
      content += std::string(kMultiplyResourceName) + " gs ";
    }
    content += pdfNumber(matrix.a) + " " + pdfNumber(matrix.b) + " " + pdfNumber(matrix.c) + " " +
               pdfNumber(matrix.d) + " " + pdfNumber(matrix.e) + " " + pdfNumber(matrix.f) +
               " cm " + kDrawingResourceName + " Do Q\n";
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", s.sharedStream(content));
    return {};
  } catch (...) {
    return currentFailure(Error::fileUnreadable);
  }
}

Result<PdfWriteSummary> PdfDocument::write(int fd) {
  if (!state_) return Error::badArguments;
  State& s = *state_;
  try {
    FdPipeline out(fd);
    QPDFWriter writer(s.qpdf);
    writer.setOutputPipeline(&out);
    // Streams go out as they came (already compressed or not); only the drawings are new.
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    if (s.multiply) writer.setMinimumPDFVersion("1.4");
    writer.write();
    if (out.failure() != 0) return Failure(Error::fileNotWritten, std::strerror(out.failure()));
    if (Status checked = s.checkWarnings(); !checked) return checked.failure();
    PdfWriteSummary summary;
    summary.bytes = out.written();
    return summary;
  } catch (...) {
    return currentFailure(Error::fileNotWritten);
  }
}

}  // namespace wm
