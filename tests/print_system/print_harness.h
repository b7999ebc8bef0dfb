// What the print system tests need around the real CUPS: programs run without a shell, a
// root-owned staging folder that the filter user (lp) can enter, a private cupsd on a Unix
// socket, a small PDF, CUPS/PWG/Apple raster pages decoded, and where the watermark's ink is.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wm::test {

// Skips the test with `why`, or fails it when running under CI (CI=true), where everything a
// test needs must be there.
#define WM_NEED(condition, why)                                          \
  do {                                                                   \
    if (!(condition)) {                                                  \
      if (::wm::test::underCi()) FAIL() << "needed under CI: " << (why); \
      GTEST_SKIP() << (why);                                             \
    }                                                                    \
  } while (0)

bool underCi();

// IPP job states a test waits for.
inline constexpr int kJobStopped = 6;    // stopped, as by a filter that failed
inline constexpr int kJobCompleted = 9;  // completed

// Text settings with the one key CONFIDENTIAL: DejaVu Sans Bold 48 pt, gray 25 %, at 45 degrees.
inline constexpr char kConfidentialSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CONFIDENTIAL</key>
	<array>
		<string>DejaVu Sans Bold</string><string>48</string><string>25</string><string>45</string>
	</array>
</dict>
</plist>
)";

// A file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

struct ProgramRun {
  int status = -1;  // exit status; -1 when it did not start, was killed, or timed out
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] found on PATH) with `env` added to this process's environment, standard
// input from /dev/null, and kills it after `timeout`.
ProgramRun runProgram(const std::vector<std::string>& argv,
                      const std::vector<std::string>& env = {},
                      std::chrono::seconds timeout = std::chrono::seconds(120));

// Why this machine cannot run the print system tests (not root, or a CUPS program missing), or
// nothing.
std::optional<std::string> missingForPrintTests();

// The filters the tests put into CUPS: build/rastertowatermark and build/pdftowatermark.
std::string filterUnderTest();
std::string pdfFilterUnderTest();

// A folder under /tmp, owned by root, that every user may enter and only root may change: CUPS
// runs filters as lp and skips any filter whose file or folder others could change, wherever the
// checkout lies. Holds a ServerBin (the stock filters and backends, our two filters, the watermark
// backend as root's alone, and a "capture" backend, see PrivateCupsd::captureUri), the settings
// files and the private cupsds' folders. Removed with everything in it.
class Staging {
 public:
  Staging();
  ~Staging();
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  bool ok() const { return !root_.empty(); }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path serverBin() const { return root_ / "serverbin"; }
  std::string textSettings() const { return (root_ / "settings" / "text.plist").string(); }
  std::string pictureSettings() const { return (root_ / "settings" / "pictures.plist").string(); }
  // Writes a root-owned file readable by every user.
  std::string put(const std::string& relative, const std::string& bytes) const;

 private:
  std::filesystem::path root_;
};

// A cupsd of the test's own: configuration, spool, logs and state under the staging folder (in
// its subfolder `folder`, so that a test may run two), listening on a Unix socket only, filters
// from the staging ServerBin run as lp, file devices allowed. Stopped by its process id. It
// writes a change into printers.conf after `saveSeconds` (cupsd's DirtyCleanInterval; 30 by
// default in a real server's cupsd.conf).
class PrivateCupsd {
 public:
  explicit PrivateCupsd(const Staging& staging, const std::string& folder = "cupsd",
                        int saveSeconds = 0);
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // Starts it and waits (with a time limit) until it answers; `why` says what went wrong.
  bool start(std::string* why);
  void stop();

  // The environment that points the CUPS programs at this server.
  std::vector<std::string> clientEnv() const;
  std::string socket() const { return (dir_ / "cups.sock").string(); }
  std::string outputFile(const std::string& queue) const {
    return (dir_ / "out" / (queue + ".out")).string();
  }
  std::string ppdFile(const std::string& queue) const {
    return (dir_ / "etc" / "ppd" / (queue + ".ppd")).string();
  }
  std::string errorLog() const;
  std::string serverRoot() const { return (dir_ / "etc").string(); }
  // An ipp:// URI for this server's queue `queue`, over its socket.
  std::string ippUri(const std::string& queue) const;

  // A device URI for the "capture" backend: each job of the queue is written by a backend (run
  // as lp) to capturedFile(queue, job), and the device URI the backend was given beside it
  // (capturedDeviceUri). `userInfo` ("alice:pw") goes into the URI's authority when given.
  std::string captureUri(const std::string& queue, const std::string& userInfo = "") const;
  std::string capturedFile(const std::string& queue, int job) const;
  std::string capturedDeviceUri(const std::string& queue, int job) const;

  // Runs a CUPS client program against this server.
  ProgramRun client(const std::vector<std::string>& argv) const;

  // Adds queue `name` with `ppd` and a file device (or `device`), accepting jobs; failed jobs are
  // aborted.
  bool addQueue(const std::string& name, const std::string& ppd, std::string* why,
                const std::string& device = "");

  // Submits `file` with `lp`; the job id, or nothing (`why` says why).
  std::optional<int> print(const std::string& queue, const std::string& file,
                           const std::vector<std::string>& options, std::string* why);

  // Submits `files` with `lp` run as `user` (its uid and group; the socket is open to every
  // user); the job id, or nothing (`why` says why).
  std::optional<int> printAs(const std::string& user, const std::string& queue,
                             const std::vector<std::string>& files,
                             const std::vector<std::string>& options, std::string* why);

  // Waits (with a time limit) until the job has ended or stopped; its IPP job-state (9 completed,
  // 8 aborted, 7 canceled, 6 stopped by a failed filter), or 0 when it did not end in time.
  int waitForJob(int id, std::chrono::seconds timeout = std::chrono::seconds(180));

 private:
  std::filesystem::path dir_;
  std::filesystem::path serverBin_;
  pid_t pid_ = -1;
};

// An A4 PDF of `pages` pages: white, each with a black square from 1 to 3 inches in from the
// bottom-left corner.
std::string squarePdf(int pages = 1);

// A raster page decoded to 8-bit lightness (0 black, 255 white).
struct GrayPage {
  unsigned width = 0;
  unsigned height = 0;
  unsigned xdpi = 0;
  unsigned ydpi = 0;
  unsigned colorSpace = 0;
  unsigned bitsPerColor = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(unsigned x, unsigned y) const { return pixels[std::size_t{y} * width + x]; }
};

// Decodes every page of CUPS, PWG or Apple raster bytes; 8-bit gray (sGray, W or K) only.
// Nothing when the bytes are not such raster; `why` says why.
std::optional<std::vector<GrayPage>> decodeRaster(const std::string& bytes, std::string* why);

// Every page of what a queue sent its printer, as 8-bit gray at 300 dpi: raster decoded, PDF
// rendered by pdftoppm, PostScript by Ghostscript (at 600 dpi, each 2 x 2 pixels averaged, so
// that a 600-dpi stencil shows its gray). Nothing when the bytes are none of these or do not
// render; `why` says why.
std::optional<std::vector<GrayPage>> renderPrinted(const std::string& bytes, std::string* why);

// `page` at half its resolution, each 2 x 2 pixels averaged (a last odd row or column dropped).
GrayPage halved(const GrayPage& page);

// A rectangle of pixels, edges included.
struct Box {
  long left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left; }
  long width() const { return right - left + 1; }
  long height() const { return bottom - top + 1; }
};

// The pixels darker than `threshold` outside `exclude`: their bounding box and count.
struct Ink {
  Box box;
  long count = 0;
  int darkest = 255;
};
Ink inkOf(const GrayPage& page, int threshold, const Box& exclude = {});

// The blocks of 8 x 8 pixels that lie wholly inside the renderer's ink on `expected` (and outside
// `content`): how many, how many of them `page` inks (its mean there darker than 250), and the
// mean gray of both over them.
struct WatermarkBlocks {
  long count = 0;
  long inked = 0;
  double expectedMean = 0;
  double printedMean = 0;
};
WatermarkBlocks watermarkBlocks(const GrayPage& page, const GrayPage& expected,
                                const std::vector<Box>& content);

// Expects `page` to show the watermark of `expected` (the renderer's page at the same resolution)
// once: ink where the renderer's is (and nowhere else but within `content`, the document's own
// ink), its mean gray within a few levels of the renderer's (one multiply, not two).
void expectWatermarkOf(const GrayPage& page, const GrayPage& expected,
                       const std::vector<Box>& content);

// Where the renderer itself draws `text` from `settings` on a page of `width` x `height` pixels
// at 600 dpi: the text pass's page, rendered in-process. Nothing when the pass draws no text.
std::optional<Ink> rendererInk(const std::string& text, const std::string& settings, long width,
                               long height, int threshold);
// That page itself (600 dpi), or nothing when the pass draws no text.
std::optional<GrayPage> rendererPage(const std::string& text, const std::string& settings,
                                     long width, long height);

}  // namespace wm::test
