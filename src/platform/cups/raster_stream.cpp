/*
 * Moves print job pages between a file descriptor and libcups, which does the raster coding while
 * callbacks here do the system calls. Reading goes from open, which takes the first four bytes to
 * tell the kind of stream, to nextPage and then readLine until the page has no lines left; writing
 * goes from open through beginPage and writeLine to close. Each direction keeps its data in a heap
 * State shared by the methods and the callback, which leaves the errno of a failed call there, so
 * that a method whose libcups call fails can tell a system error from bad data. A page header
 * travels as libcups' raw struct plus fields decoded from it, and only the raw struct is written.
 */
#include "platform/cups/raster_stream.h"

#include <cups/raster.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

namespace wm {

// The native array is copied to and from this struct by the struct's size, so a libcups with
// another size has to stop the build rather than overrun the array or leave part of it unset.
static_assert(sizeof(cups_page_header2_t) == kCupsPageHeaderBytes);
// The enumerations cross into libcups by plain casts, so their numbers must agree; these checks
// sample the values at the ends and around the gaps.
static_assert(static_cast<std::uint32_t>(RasterColorSpace::w) == CUPS_CSPACE_W);
static_assert(static_cast<std::uint32_t>(RasterColorSpace::k) == CUPS_CSPACE_K);
static_assert(static_cast<std::uint32_t>(RasterColorSpace::kcmycm) == CUPS_CSPACE_KCMYcm);
static_assert(static_cast<std::uint32_t>(RasterColorSpace::cielab) == CUPS_CSPACE_CIELab);
static_assert(static_cast<std::uint32_t>(RasterColorSpace::rgbw) == CUPS_CSPACE_RGBW);
static_assert(static_cast<std::uint32_t>(RasterColorSpace::adobergb) == CUPS_CSPACE_ADOBERGB);
static_assert(static_cast<std::uint32_t>(RasterColorSpace::icc1) == CUPS_CSPACE_ICC1);
static_assert(static_cast<std::uint32_t>(RasterColorSpace::device1) == CUPS_CSPACE_DEVICE1);
static_assert(static_cast<std::uint32_t>(RasterColorOrder::planar) == CUPS_ORDER_PLANAR);

namespace {

// A line longer than this is refused rather than allocated (a 2400 dpi A3 line of 16-bit CMYK
// takes about 0.6 MiB).
constexpr std::uint32_t kMaxLineBytes = 64u << 20;

// The sync words as they appear in the stream's first four bytes.
constexpr std::uint32_t bytesAsWord(const char (&text)[5]) {
  // Built by shifts, the word does not depend on the host's byte order: "RaS2" gives 0x52615332
  // everywhere. The step through unsigned char keeps a negative char from spreading its sign over
  // the higher bytes.
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// The value none means that no word matched. open refuses such a stream, so afterwards only an
// empty stream still carries it.
enum class SyncKind { none, v1, v2, v3, apple };

struct Sync {
  SyncKind kind = SyncKind::none;
  bool networkOrder = false;  // the word's bytes read as written: "RaS2" rather than "2SaR"
};

// Packs the bytes in the same order as bytesAsWord and looks the word up in both spellings. The
// bytes '2','S','a','R' match the fourth entry and give v2 with networkOrder false.
Sync syncOf(const std::uint8_t bytes[4]) {
  const std::uint32_t word = (static_cast<std::uint32_t>(bytes[0]) << 24) |
                             (static_cast<std::uint32_t>(bytes[1]) << 16) |
                             (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
  struct Known {
    std::uint32_t word;
    SyncKind kind;
    bool networkOrder;
  };
  static constexpr Known known[] = {
      {bytesAsWord("RaSt"), SyncKind::v1, true},    {bytesAsWord("tSaR"), SyncKind::v1, false},
      {bytesAsWord("RaS2"), SyncKind::v2, true},    {bytesAsWord("2SaR"), SyncKind::v2, false},
      {bytesAsWord("RaS3"), SyncKind::v3, true},    {bytesAsWord("3SaR"), SyncKind::v3, false},
      {bytesAsWord("UNIR"), SyncKind::apple, true}, {bytesAsWord("RINU"), SyncKind::apple, false},
  };
  for (const Known& k : known) {
    if (k.word == word) return {k.kind, k.networkOrder};
  }
  return {};
}

// Both helpers take the error number as an argument because errno itself may have changed by the
// time the failure is reported.
Failure readFailure(int error) { return Failure(Error::fileUnreadable, std::strerror(error)); }
Failure writeFailure(int error) { return Failure(Error::fileNotWritten, std::strerror(error)); }

// libcups' last error text without trailing blanks and newlines. It may come back empty, and the
// callers then put their own words in its place.
std::string libcupsWords() {
  const char* words = cupsRasterErrorString();
  std::string text = words != nullptr ? words : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// flavour added later; the last return serves values outside the enumeration.
const char* rasterFlavourName(RasterFlavour flavour) {
  switch (flavour) {
    case RasterFlavour::cups:
      return "CUPS raster";
    case RasterFlavour::cupsCompressed:
      return "compressed CUPS raster";
    case RasterFlavour::pwg:
      return "PWG raster";
    case RasterFlavour::apple:
      return "Apple raster";
  }
  return "raster";
}

const char* rasterMimeType(RasterFlavour flavour) {
  switch (flavour) {
    case RasterFlavour::cups:
    case RasterFlavour::cupsCompressed:
      return "application/vnd.cups-raster";
    case RasterFlavour::pwg:
      return "image/pwg-raster";
    case RasterFlavour::apple:
      return "image/urf";
  }
  return "application/vnd.cups-raster";
}

std::uint64_t RasterPageHeader::lines() const {
  // Only planar order sends each colour as a separate line: a planar page of 100 lines and 4
  // colours has 400. The product is taken in 64 bits because two 32-bit header values can exceed
  // 32 bits.
  const std::uint64_t planes =
      colorOrder == static_cast<std::uint32_t>(RasterColorOrder::planar) ? numColors : 1;
  return static_cast<std::uint64_t>(height) * planes;
}

namespace {

// libcups declares the colour space, colour order and boolean fields as C enumerations, but a
// stream may hold any 32-bit value there (999 as a colour space): such a value is no value of
// the enumeration, and reading or writing it through the enumeration's type is undefined. These
// fields are read and written as the plain integers they are stored as.
template <std::size_t Offset>
std::uint32_t enumField(const cups_page_header2_t& h) {
  std::uint32_t value = 0;
  // The offset is a template argument so that this bound is checked while compiling.
  static_assert(Offset + sizeof value <= sizeof h);
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&h) + Offset, sizeof value);
  return value;
}
template <std::size_t Offset>
void setEnumField(cups_page_header2_t& h, std::uint32_t value) {
  static_assert(Offset + sizeof value <= sizeof h);
  std::memcpy(reinterpret_cast<unsigned char*>(&h) + Offset, &value, sizeof value);
}
// offsetof names the field without reading it, which is what keeps the enumeration type out of the
// access.
#define WM_ENUM_FIELD(name) offsetof(cups_page_header2_t, name)
// The helpers copy exactly four bytes, so a field of another size would be cut short or run into
// its neighbour.
static_assert(sizeof(cups_cspace_t) == 4 && sizeof(cups_order_t) == 4 && sizeof(cups_bool_t) == 4);

RasterPageHeader headerFrom(const cups_page_header2_t& h) {
  RasterPageHeader header;
  header.width = h.cupsWidth;
  header.height = h.cupsHeight;
  header.bytesPerLine = h.cupsBytesPerLine;
  header.bitsPerColor = h.cupsBitsPerColor;
  header.bitsPerPixel = h.cupsBitsPerPixel;
  header.numColors = h.cupsNumColors;
  header.colorSpace = enumField<WM_ENUM_FIELD(cupsColorSpace)>(h);
  header.colorOrder = enumField<WM_ENUM_FIELD(cupsColorOrder)>(h);
  header.xdpi = h.HWResolution[0];
  header.ydpi = h.HWResolution[1];
  // Any nonzero value counts as true, since the stream may hold more than 0 and 1 here.
  header.duplex = enumField<WM_ENUM_FIELD(Duplex)>(h) != 0;
  header.tumble = enumField<WM_ENUM_FIELD(Tumble)>(h) != 0;
  header.numCopies = h.NumCopies;
  // The decoded fields are a view for callers. beginPage writes this copy alone, so changing width
  // or another field of a RasterPageHeader does not change what is written.
  std::memcpy(header.native.data(), &h, sizeof h);
  return header;
}

// The number of colours of a colour space, as the raster format defines it; 0 when it does not.
std::uint32_t colorsOf(RasterColorSpace space, std::uint32_t bitsPerColor) {
  const auto n = static_cast<std::uint32_t>(space);
  switch (space) {
    case RasterColorSpace::w:
    case RasterColorSpace::k:
    case RasterColorSpace::white:
    case RasterColorSpace::gold:
    case RasterColorSpace::silver:
    case RasterColorSpace::sw:
      return 1;
    case RasterColorSpace::rgb:
    case RasterColorSpace::cmy:
    case RasterColorSpace::ymc:
    case RasterColorSpace::ciexyz:
    case RasterColorSpace::cielab:
    case RasterColorSpace::srgb:
    case RasterColorSpace::adobergb:
      return 3;
    case RasterColorSpace::rgba:
    case RasterColorSpace::rgbw:
    case RasterColorSpace::cmyk:
    case RasterColorSpace::ymck:
    case RasterColorSpace::kcmy:
    case RasterColorSpace::gmck:
    case RasterColorSpace::gmcs:
      return 4;
    case RasterColorSpace::kcmycm:
      // This space has six colours only at one bit per colour; at greater depths it is carried as
      // four.
      return bitsPerColor == 1 ? 6 : 4;
    default:
      break;
  }
  if (n >= 32 && n <= 46) return 3;  // ICC-based spaces are carried as three colours
  // The device spaces count upwards from one colour: device1 is 48 and gives 1, and 62 gives 15.
  if (n >= 48 && n <= 62) return n - 47;
  return 0;
}

}  // namespace

Result<RasterPageHeader> makeRasterPageHeader(const RasterPageFields& fields, bool pwg) {
  const std::uint32_t colors = colorsOf(fields.colorSpace, fields.bitsPerColor);
  if (colors == 0) return Failure(Error::rasterDamaged, "no such colour space");
  cups_page_header2_t h;
  // Clearing the whole struct also clears its padding, so equal fields give equal native bytes.
  std::memset(&h, 0, sizeof h);
  // The last byte stays zero from the memset and ends the string. nextPage looks for this same
  // media class to recognise a PWG page.
  if (pwg) std::strncpy(h.MediaClass, "PwgRaster", sizeof h.MediaClass - 1);
  h.cupsWidth = fields.width;
  h.cupsHeight = fields.height;
  h.cupsBitsPerColor = fields.bitsPerColor;
  setEnumField<WM_ENUM_FIELD(cupsColorSpace)>(h, static_cast<std::uint32_t>(fields.colorSpace));
  setEnumField<WM_ENUM_FIELD(cupsColorOrder)>(h, static_cast<std::uint32_t>(fields.colorOrder));
  h.cupsNumColors = colors;
  const bool chunked = fields.colorOrder == RasterColorOrder::chunked;
  h.cupsBitsPerPixel = chunked ? fields.bitsPerColor * colors : fields.bitsPerColor;
  // The width in bits is rounded up to whole bytes: 1001 pixels of 1 bit take (1001 + 7) / 8 =
  // 126. For 1000 pixels of 8-bit RGB, chunked order has 24 bits a pixel and 3000 bytes a line;
  // banded order has 1000 bytes a colour, tripled below to 3000; planar order stays at 1000, as
  // each colour has its own line.
  std::uint64_t bytes = (static_cast<std::uint64_t>(fields.width) * h.cupsBitsPerPixel + 7) / 8;
  if (fields.colorOrder == RasterColorOrder::banded) bytes *= colors;
  if (fields.bytesPerLine != 0) bytes = fields.bytesPerLine;
  // Checked after the caller's own value has been taken, so both sizes are held to the limit, and
  // before the narrowing cast, which could otherwise drop high bits.
  if (bytes > kMaxLineBytes) return Failure(Error::rasterDamaged, "lines too long");
  h.cupsBytesPerLine = static_cast<unsigned>(bytes);
  h.HWResolution[0] = fields.xdpi;
  h.HWResolution[1] = fields.ydpi;
  setEnumField<WM_ENUM_FIELD(Duplex)>(h, fields.duplex ? 1u : 0u);
  setEnumField<WM_ENUM_FIELD(Tumble)>(h, fields.tumble ? 1u : 0u);
  h.NumCopies = fields.numCopies;
  h.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = fields.totalPageCount;
  if (pwg) {  // as libcups' own PWG headers: the image box is the whole page
    h.cupsInteger[CUPS_RASTER_PWG_ImageBoxRight] = fields.width;
    h.cupsInteger[CUPS_RASTER_PWG_ImageBoxBottom] = fields.height;
  }
  // Page size in points, so that readers that derive it see a consistent page.
  if (fields.xdpi != 0 && fields.ydpi != 0) {
    // Whole points, rounded down: 4960 pixels at 600 dpi are 595.2 points and give 595. The
    // multiplication is done in 64 bits because a large width times 72 does not fit in 32.
    h.PageSize[0] =
        static_cast<unsigned>(static_cast<std::uint64_t>(fields.width) * 72 / fields.xdpi);
    h.PageSize[1] =
        static_cast<unsigned>(static_cast<std::uint64_t>(fields.height) * 72 / fields.ydpi);
    h.cupsPageSize[0] = static_cast<float>(h.PageSize[0]);
    h.cupsPageSize[1] = static_cast<float>(h.PageSize[1]);
  }
  // Decoding the finished struct, rather than copying the arguments, keeps the fields and the
  // native bytes in agreement.
  return headerFrom(h);
}

// ---------------------------------------------------------------------------------------------
// Reading

struct RasterReader::State {
  // Borrowed: the destructor closes the libcups stream but not the descriptor.
  int fd = -1;
  // The first word, taken by open to identify the stream and given back to libcups by read.
  // pushedEnd is how many bytes are held and pushedAt how many have been given back.
  std::uint8_t pushed[4] = {};
  std::size_t pushedEnd = 0;
  std::size_t pushedAt = 0;
  int readError = 0;
  bool empty = false;
  Sync sync;
  // Set by the first page only, so later pages cannot change what flavour reports.
  bool sawPage = false;
  bool pwgPage = false;
  cups_raster_t* raster = nullptr;
  // The stream's first bytes: an Apple raster's file header holds the job's page count, which
  // libcups reads past without keeping.
  std::uint8_t head[12] = {};
  std::size_t headBytes = 0;

  // What the reading of a page header asked of the stream: how a clean end is told from a header
  // cut short (see nextPage).
  bool watching = false;
  bool calledWhileWatching = false;
  std::size_t firstRequest = 0;
  ssize_t firstAnswer = 0;

  std::uint32_t lineBytes = 0;
  // Lines of the current page still to be read: set by nextPage, counted down by readLine. Zero
  // means that the reader stands between pages.
  std::uint64_t linesLeft = 0;

  ~State() {
    if (raster != nullptr) cupsRasterClose(raster);
  }

  ssize_t read(unsigned char* buffer, std::size_t bytes) {
    ssize_t answer = 0;
    if (pushedAt < pushedEnd) {
      // While bytes of the first word remain, only those are returned, even if more were asked
      // for; the descriptor is read on a later call.
      const std::size_t n = std::min(bytes, pushedEnd - pushedAt);
      std::memcpy(buffer, pushed + pushedAt, n);
      pushedAt += n;
      answer = static_cast<ssize_t>(n);
    } else {
      for (;;) {
        answer = ::read(fd, buffer, bytes);
        if (answer >= 0 || errno != EINTR) break;
      }
      // Kept for the method that called libcups, which only learns from it that something failed.
      // It is never cleared.
      if (answer < 0) readError = errno;
    }
    // open reads the first word without coming through here, so the word is recorded once, when it
    // is handed to libcups, and head matches the start of the stream.
    for (ssize_t i = 0; i < answer && headBytes < sizeof head; ++i) head[headBytes++] = buffer[i];
    // Only the first call during a header read is noted. Later calls may be asking for the rest of
    // a header that has already begun, and an end there is not a clean one.
    if (watching && !calledWhileWatching) {
      calledWhileWatching = true;
      firstRequest = bytes;
      firstAnswer = answer;
    }
    return answer;
  }

  static ssize_t callback(void* context, unsigned char* buffer, std::size_t bytes) {
    return static_cast<State*>(context)->read(buffer, bytes);
  }

  // How many bytes libcups reads for one page header of this stream.
  std::size_t headerBytes() const {
    // Has to equal the size of libcups' first request for a header, because nextPage compares the
    // two to recognise the end of the stream.
    switch (sync.kind) {
      case SyncKind::v1:
        return sizeof(cups_page_header_t);
      case SyncKind::apple:
        return 32;
      default:
        return sizeof(cups_page_header2_t);
    }
  }
};

// These are defined here because destroying the unique_ptr needs the complete State, which the
// header only declares.
RasterReader::RasterReader() = default;
RasterReader::~RasterReader() = default;
RasterReader::RasterReader(RasterReader&&) noexcept = default;
RasterReader& RasterReader::operator=(RasterReader&&) noexcept = default;

Result<RasterReader> RasterReader::open(int fd) {
  RasterReader reader;
  reader.state_ = std::make_unique<State>();
  State& s = *reader.state_;
  s.fd = fd;
  // The first four bytes say which stream this is; they are handed to libcups afterwards.
  while (s.pushedEnd < 4) {
    // A pipe may deliver fewer than four bytes at a time, so the loop goes on until the word is
    // full or the stream ends.
    const ssize_t got = ::read(fd, s.pushed + s.pushedEnd, 4 - s.pushedEnd);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return readFailure(errno);
    if (got == 0) break;
    s.pushedEnd += static_cast<std::size_t>(got);
  }
  if (s.pushedEnd == 0) {
    s.empty = true;
    return reader;
  }
  if (s.pushedEnd < 4)
    return Failure(Error::rasterDamaged, "the stream ends inside its first word");
  s.sync = syncOf(s.pushed);
  if (s.sync.kind == SyncKind::none) {
    return Failure(Error::rasterDamaged, "the stream does not start as a raster stream");
  }
  // libcups keeps this pointer for as long as the stream is open. It points to the heap State, not
  // to the reader, so moving the reader leaves it valid.
  s.raster = cupsRasterOpenIO(&State::callback, &s, CUPS_RASTER_READ);
  if (s.raster == nullptr) {
    // A recorded system error is reported first; otherwise a failing device would be taken for a
    // damaged stream.
    if (s.readError != 0) return readFailure(s.readError);
    return Failure(Error::rasterDamaged, "the stream's file header is cut short");
  }
  return reader;
}

bool RasterReader::empty() const { return state_->empty; }

RasterFlavour RasterReader::flavour() const {
  const State& s = *state_;
  switch (s.sync.kind) {
    case SyncKind::apple:
      return RasterFlavour::apple;
    case SyncKind::v2:
      // The version-2 word is shared by two flavours, so the first page's media class decides once
      // it is known. Until then "RaS2" is taken as PWG and "2SaR" as compressed CUPS raster.
      if (s.sawPage) return s.pwgPage ? RasterFlavour::pwg : RasterFlavour::cupsCompressed;
      return s.sync.networkOrder ? RasterFlavour::pwg : RasterFlavour::cupsCompressed;
    default:
      return RasterFlavour::cups;
  }
}

Result<std::optional<RasterPageHeader>> RasterReader::nextPage() {
  State& s = *state_;
  if (s.empty) return std::optional<RasterPageHeader>();
  // Pixel data follows the header directly, so going on early would read the remaining lines as a
  // header.
  if (s.linesLeft != 0) {
    return Failure(Error::rasterDamaged, "the previous page was not read to its end");
  }
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof h);
  // Watching covers this one call, so the reads made for pixels never count as the first request
  // for a header.
  s.watching = true;
  s.calledWhileWatching = false;
  const unsigned read = cupsRasterReadHeader2(s.raster, &h);
  s.watching = false;
  if (read == 0) {
    if (s.readError != 0) return readFailure(s.readError);
    // libcups reads a header either straight from the stream, asking for the whole header at
    // once, or first from what it has buffered. The stream ended cleanly when nothing of a next
    // header was there: the first request was for a whole header and the stream had nothing.
    if (s.calledWhileWatching && s.firstRequest == s.headerBytes() && s.firstAnswer == 0) {
      return std::optional<RasterPageHeader>();
    }
    const std::string why = libcupsWords();
    return Failure(Error::rasterDamaged,
                   why.empty() ? "a page header is cut short or not valid" : why);
  }
  // Bytes 8 to 11 hold the count with the highest byte first: 0, 0, 1, 2 means 258 pages. It is
  // filled in only when libcups left the count at zero and all twelve bytes were seen, and before
  // headerFrom, so that the native copy carries it too.
  if (s.sync.kind == SyncKind::apple && h.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] == 0 &&
      s.headBytes == sizeof s.head) {
    h.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] =
        (static_cast<unsigned>(s.head[8]) << 24) | (static_cast<unsigned>(s.head[9]) << 16) |
        (static_cast<unsigned>(s.head[10]) << 8) | s.head[11];
  }
  RasterPageHeader header = headerFrom(h);
  // The caller's line buffer has to hold bytesPerLine bytes, a number that comes from the stream,
  // so it is bounded before the header is returned.
  if (header.bytesPerLine > kMaxLineBytes) {
    return Failure(Error::rasterDamaged, "a page's lines are too long");
  }
  if (!s.sawPage) {
    s.sawPage = true;
    s.pwgPage = std::strncmp(h.MediaClass, "PwgRaster", sizeof h.MediaClass) == 0;
  }
  s.lineBytes = header.bytesPerLine;
  s.linesLeft = header.lines();
  return std::optional<RasterPageHeader>(std::move(header));
}

Status RasterReader::readLine(std::uint8_t* line) {
  State& s = *state_;
  if (s.linesLeft == 0) return Failure(Error::rasterDamaged, "read past the page's last line");
  // A line that fails is not counted as read, so linesLeft stays above zero and nextPage refuses
  // to go on after a broken page.
  if (cupsRasterReadPixels(s.raster, line, s.lineBytes) != s.lineBytes) {
    if (s.readError != 0) return readFailure(s.readError);
    return Failure(Error::rasterDamaged, "the stream ends inside a page");
  }
  --s.linesLeft;
  return {};
}

// ---------------------------------------------------------------------------------------------
// Writing

struct RasterWriter::State {
  int fd = -1;
  int writeError = 0;
  RasterFlavour flavour = RasterFlavour::cups;
  cups_raster_t* raster = nullptr;
  std::uint32_t lineBytes = 0;

  ~State() {
    if (raster != nullptr) cupsRasterClose(raster);
  }

  ssize_t write(const unsigned char* buffer, std::size_t bytes) {
    // The first error is final: no further bytes are sent after a gap, and the original errno is
    // the one reported.
    if (writeError != 0) return -1;
    std::size_t done = 0;
    while (done < bytes) {
      const ssize_t put = ::write(fd, buffer + done, bytes - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        // A write that returns 0 sets no errno, so EIO stands in for it.
        writeError = put < 0 ? errno : EIO;
        return -1;
      }
      done += static_cast<std::size_t>(put);
    }
    return static_cast<ssize_t>(bytes);
  }

  static ssize_t callback(void* context, unsigned char* buffer, std::size_t bytes) {
    return static_cast<State*>(context)->write(buffer, bytes);
  }
};

RasterWriter::RasterWriter() = default;
RasterWriter::~RasterWriter() = default;
RasterWriter::RasterWriter(RasterWriter&&) noexcept = default;
RasterWriter& RasterWriter::operator=(RasterWriter&&) noexcept = default;

Result<RasterWriter> RasterWriter::open(int fd, RasterFlavour flavour) {
  RasterWriter writer;
  writer.state_ = std::make_unique<State>();
  State& s = *writer.state_;
  s.fd = fd;
  s.flavour = flavour;
  cups_mode_t mode = CUPS_RASTER_WRITE;
  switch (flavour) {
    case RasterFlavour::cups:
      mode = CUPS_RASTER_WRITE;
      break;
    case RasterFlavour::cupsCompressed:
      mode = CUPS_RASTER_WRITE_COMPRESSED;
      break;
    case RasterFlavour::pwg:
      mode = CUPS_RASTER_WRITE_PWG;
      break;
    case RasterFlavour::apple:
      mode = CUPS_RASTER_WRITE_APPLE;
      break;
  }
  // As in the reader, the callback's context is the heap State, which stays in place when the
  // writer is moved.
  s.raster = cupsRasterOpenIO(&State::callback, &s, mode);
  if (s.raster == nullptr) return writeFailure(s.writeError != 0 ? s.writeError : EIO);
  return writer;
}

namespace {

// libcups writes a PWG page's image box from the floating-point imaging box, which a PWG header
// read back leaves zero; the box is set so that the written integers are the ones read.
void keepPwgImageBox(cups_page_header2_t& h) {
  // The four integers are taken as consecutive from ImageBoxLeft, with horizontal and vertical
  // edges alternating, so the resolutions alternate too.
  const unsigned resolution[4] = {h.HWResolution[0], h.HWResolution[1], h.HWResolution[0],
                                  h.HWResolution[1]};
  for (int i = 0; i < 4; ++i) {
    const unsigned want = h.cupsInteger[CUPS_RASTER_PWG_ImageBoxLeft + i];
    const unsigned dpi = resolution[i];
    // Without a resolution there is nothing to convert by, and the division below would be by
    // zero; the box keeps the value it was read with.
    if (dpi == 0) continue;
    auto written = [dpi](float box) {
      return static_cast<unsigned>(static_cast<double>(box) * dpi / 72.0);
    };
    // For 1 pixel at 600 dpi the box is 0.12 points, but the nearest float is about 0.119999997,
    // which converts back to 0.99999998 and is cut to 0. One step up gives about 0.120000005,
    // which reads back as 1. Eight steps bound the search in either direction.
    float box = static_cast<float>(static_cast<double>(want) * 72.0 / dpi);
    // The nearest float may land just below the integer; step up until it reads back.
    for (int step = 0; step < 8 && written(box) < want; ++step) {
      box = std::nextafter(box, 3.0e38f);
    }
    for (int step = 0; step < 8 && written(box) > want; ++step) {
      box = std::nextafter(box, 0.0f);
    }
    h.cupsImagingBBox[i] = box;
  }
}

}  // namespace

Status RasterWriter::beginPage(const RasterPageHeader& header) {
  State& s = *state_;
  cups_page_header2_t h;
  std::memcpy(&h, header.native.data(), sizeof h);
  // Works on the local copy, so the caller's header keeps its own bytes.
  if (s.flavour == RasterFlavour::pwg) keepPwgImageBox(h);
  if (cupsRasterWriteHeader2(s.raster, &h) == 0) {
    if (s.writeError != 0) return writeFailure(s.writeError);
    const std::string why = libcupsWords();
    return Failure(Error::rasterDamaged,
                   why.empty() ? "libcups refused the page header for this raster" : why);
  }
  // Taken from the native bytes, not from header.bytesPerLine; each buffer given to writeLine must
  // hold this many bytes.
  s.lineBytes = h.cupsBytesPerLine;
  return {};
}

// The writer keeps no count of lines, so the caller must follow each beginPage with exactly
// header.lines() calls.
Status RasterWriter::writeLine(const std::uint8_t* line) {
  State& s = *state_;
  // libcups takes a non-const pointer but only reads the line.
  if (cupsRasterWritePixels(s.raster, const_cast<unsigned char*>(line), s.lineBytes) !=
      s.lineBytes) {
    return writeFailure(s.writeError != 0 ? s.writeError : EIO);
  }
  return {};
}

Status RasterWriter::close() {
  State& s = *state_;
  if (s.raster != nullptr) {
    cupsRasterClose(s.raster);
    // Clearing the pointer keeps the destructor, or a second close, from closing the stream again.
    s.raster = nullptr;
  }
  // Looked at after the libcups stream is closed, so an error from any earlier write is reported
  // here even if the caller ignored it then.
  if (s.writeError != 0) return writeFailure(s.writeError);
  return {};
}

}  // namespace wm
