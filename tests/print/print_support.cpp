/*
 * Builds raster pages, saves them as streams, runs the filter program on them and parses what
 * comes back, with a separate in-process rendering to compare against. A page from makePage or
 * blankPage goes through writeRaster to a path, that path becomes FilterCall::input, and runFilter
 * returns the child's output bytes, which readRaster can turn back into pages. The input has to be
 * written before runFilter, because the child opens it. Failures show up as empty results, a
 * default exit status or a Status, so callers check those before comparing content.
 */
#include "print/print_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "support/lines_starting_with.h"
#include "support/temp_dir.h"

// POSIX leaves it to the program to declare this variable; runFilter copies the child's
// environment from it.
extern char** environ;

namespace wm::test {

namespace {

// Decides which sample value means blank paper: spaces listed here are white at full value, and
// every other one falls to the default and is treated as ink, blank at zero.
bool additiveSpace(RasterColorSpace space) {
  switch (space) {
    case RasterColorSpace::w:
    case RasterColorSpace::sw:
    case RasterColorSpace::rgb:
    case RasterColorSpace::srgb:
    case RasterColorSpace::adobergb:
    case RasterColorSpace::rgbw:
    case RasterColorSpace::rgba:
      return true;
    default:
      return false;
  }
}

}  // namespace

// If no header can be made from the fields, the result is a page with a default header and no
// lines.
RasterPage makePage(const RasterPageFields& fields, bool pwg,
                    const std::function<void(std::vector<std::uint8_t>&, std::uint64_t)>& fill) {
  RasterPage page;
  Result<RasterPageHeader> header = makeRasterPageHeader(fields, pwg);
  if (!header) return page;
  page.header = *header;
  const std::uint64_t lines = page.header.lines();
  page.lines.assign(lines, std::vector<std::uint8_t>(page.header.bytesPerLine, 0));
  for (std::uint64_t l = 0; l < lines; ++l) {
    std::vector<std::uint8_t>& line = page.lines[l];
    // The callback gets a zeroed line of bytesPerLine bytes and must keep that size, since
    // writeRaster later passes on only the data pointer.
    if (fill) {
      fill(line, l);
      continue;
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Depends on both column and row, so shifted or swapped lines are noticeable. For i = 10 and
      // l = 3 the sum is 370 + 33 + 30 % 7 = 405, stored as 149.
      line[i] = static_cast<std::uint8_t>((i * 37 + l * 11 + (i * l) % 7) & 0xff);
    }
  }
  return page;
}

RasterPage blankPage(const RasterPageFields& fields, bool pwg) {
  const std::uint8_t value = additiveSpace(fields.colorSpace) ? 0xff : 0x00;
  return makePage(fields, pwg, [value](std::vector<std::uint8_t>& line, std::uint64_t) {
    std::fill(line.begin(), line.end(), value);
  });
}

void writeRaster(const std::string& path, RasterFlavour flavour,
                 const std::vector<RasterPage>& pages) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  {
    // The writer lives in its own block, so it is gone before the descriptor it writes to is
    // closed.
    Result<RasterWriter> writer = RasterWriter::open(fd, flavour);
    if (writer) {
      for (const RasterPage& page : pages) {
        if (!writer->beginPage(page.header).ok()) break;
        for (const auto& line : page.lines) {
          if (!writer->writeLine(line.data()).ok()) break;
        }
      }
      (void)writer->close();
    }
  }
  ::close(fd);
}

Raster readRaster(const std::vector<std::uint8_t>& bytes) {
  Raster raster;
  // Through a temporary file, so that any size can be read without a writer thread.
  TempDir dir;
  const std::string path = dir.file("raster");
  writeBytes(path, std::string(bytes.begin(), bytes.end()));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  {
    Result<RasterReader> reader = RasterReader::open(fd);
    if (!reader) {
      raster.status = reader.failure();
      ::close(fd);
      return raster;
    }
    // Each pass ends in one of three ways: a failure stored in status, an empty optional for the
    // clean end of the stream, which leaves status at its default, or a header whose lines are
    // then read.
    for (;;) {
      Result<std::optional<RasterPageHeader>> next = reader->nextPage();
      raster.flavour = reader->flavour();
      if (!next) {
        raster.status = next.failure();
        break;
      }
      if (!next->has_value()) break;
      RasterPage page;
      page.header = **next;
      bool whole = true;
      for (std::uint64_t l = 0; l < page.header.lines(); ++l) {
        std::vector<std::uint8_t> line(page.header.bytesPerLine);
        if (Status read = reader->readLine(line.data()); !read) {
          raster.status = read;
          whole = false;
          break;
        }
        page.lines.push_back(std::move(line));
      }
      // A page cut short is dropped, while the complete pages before it stay in the result beside
      // the failure status.
      if (!whole) break;
      raster.pages.push_back(std::move(page));
    }
  }
  ::close(fd);
  return raster;
}

std::vector<std::string> FilterRun::lines(const std::string& prefix) const {
  return linesStartingWith(err, prefix);
}

// Job, user, title, copies and printer keep the defaults of FilterCall; a test that needs others
// sets them on the returned value.
FilterCall filterCall(std::string options, std::optional<std::string> ppd,
                      std::optional<std::string> finalContentType, std::string input,
                      bool inputAsFileArgument) {
  FilterCall call;
  call.options = std::move(options);
  call.ppd = std::move(ppd);
  call.finalContentType = std::move(finalContentType);
  call.input = std::move(input);
  call.inputAsFileArgument = inputAsFileArgument;
  return call;
}

FilterRun runFilter(const std::string& folder, const FilterCall& call) {
  const std::string program = std::string(WM_BUILD_DIR) + "/rastertowatermark";
  const std::string outPath = folder + "/filter.out";
  const std::string errPath = folder + "/filter.err";
  // As CUPS calls a filter: the queue's name as argv[0], then the job's five arguments.
  std::vector<std::string> args = {call.job, call.user, call.title, call.copies, call.options};
  if (call.inputAsFileArgument) args.push_back(call.input);
  std::vector<std::string> env;
  // Inherited values of these three variables are removed first, so an empty optional in the call
  // really means the variable is unset in the child.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (entry.rfind("PPD=", 0) == 0 || entry.rfind("FINAL_CONTENT_TYPE=", 0) == 0 ||
        entry.rfind("PRINTER=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  if (call.ppd) env.push_back("PPD=" + *call.ppd);
  if (call.finalContentType) env.push_back("FINAL_CONTENT_TYPE=" + *call.finalContentType);
  if (call.printer) env.push_back("PRINTER=" + *call.printer);

  FilterRun run;
  const pid_t child = ::fork();
  if (child < 0) return run;
  if (child == 0) {
    // With the raster passed as an argument, standard input is /dev/null, so the child cannot read
    // from the test's own input.
    const int in = call.inputAsFileArgument ? ::open("/dev/null", O_RDONLY)
                                            : ::open(call.input.c_str(), O_RDONLY);
    // Output goes to files rather than pipes, so the parent can simply wait: a child with much to
    // write never blocks on a full pipe.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit status 127 marks a child that never became the filter, here or after a failed execve.
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // execve wants null-terminated arrays of mutable char pointers. These point into queue, args
    // and env, so those strings must not change or move before the call.
    std::vector<char*> argv;
    std::string queue = "office";
    argv.push_back(queue.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  // A child killed by a signal leaves status at -1.
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = readBytes(outPath);
  const std::vector<std::uint8_t> err = readBytes(errPath);
  run.err.assign(err.begin(), err.end());
  return run;
}

std::string ppdText(const std::vector<std::string>& lines) {
  std::string text =
      "*PPD-Adobe: \"4.3\"\n"
      "*FormatVersion: \"4.3\"\n"
      "*FileVersion: \"1.0\"\n"
      "*LanguageVersion: English\n"
      "*LanguageEncoding: ISOLatin1\n"
      "*PCFileName: \"WMTEST.PPD\"\n"
      "*Manufacturer: \"Test\"\n"
      "*Product: \"(Test)\"\n"
      "*ModelName: \"Watermark Test\"\n"
      "*ShortNickName: \"Watermark Test\"\n"
      "*NickName: \"Watermark Test\"\n";
  // Extra lines come after the fixed header and are given without a newline, which is added here.
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::uint8_t> renderExpected(const ExpectedWatermark& watermark, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t xdpi,
                                         std::uint32_t ydpi) {
  const auto at600 = [](std::uint32_t side, std::uint32_t dpi) {
    // Adding dpi / 2 before dividing rounds to nearest: 1000 pixels at 203 dpi give 600101 / 203 =
    // 2956, where plain division would give 2955. The product is 64-bit so that a large side does
    // not overflow, and dpi must not be zero.
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(side) * 600 + dpi / 2) / dpi);
  };
  const std::int32_t w600 = at600(width, xdpi);
  const std::int32_t h600 = at600(height, ydpi);
  // Maps the 600 dpi plan to device pixels; 300 dpi gives 0.5. The floating-point divisor keeps
  // the fraction.
  const DeviceScale scale{xdpi / 600.0, ydpi / 600.0};
  std::optional<TextPlan> text;
  if (watermark.textKey) {
    const SettingsFile file = loadSettingsFile(watermark.textSettings);
    // A key with no entry in the settings leaves text empty, so the page is prepared without a
    // text watermark.
    if (const SettingsEntry* entry = findEntry(file, *watermark.textKey)) {
      text = planTextWatermark(static_cast<float>(w600), static_cast<float>(h600),
                               *watermark.textKey, *entry);
    }
  }
  std::optional<PictureWatermarkPlan> picture;
  if (watermark.pictureKey) {
    const SettingsFile file = loadSettingsFile(watermark.pictureSettings);
    const PlacementDecision decision = decideFromSettings(file, *watermark.pictureKey);
    picture = planPictureWatermark(w600, h600, *watermark.pictureKey, decision.placement);
  }
  std::vector<std::uint8_t> pixels;
  Result<PreparedPage> page =
      preparePage(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), scale,
                  picture ? &*picture : nullptr, text ? &*text : nullptr);
  if (!page) return pixels;
  // Starts all white, so whatever the rendered blocks do not cover stays 255. An empty vector
  // means the page could not be prepared.
  pixels.assign(static_cast<std::size_t>(width) * height, 255);
  (void)renderPreparedRows(
      *page, 0, static_cast<std::int32_t>(height), [&](const RowBlock& block) -> Status {
        for (std::int32_t i = 0; i < block.rowCount; ++i) {
          // Block rows are packed at colCount bytes, page rows at width. With width 100, firstRow
          // 20 and firstCol 30, row i = 2 lands at offset 22 * 100 + 30 = 2230.
          std::memcpy(
              pixels.data() + static_cast<std::size_t>(block.firstRow + i) * width +
                  static_cast<std::size_t>(block.firstCol),
              block.pixels + static_cast<std::size_t>(i) * static_cast<std::size_t>(block.colCount),
              static_cast<std::size_t>(block.colCount));
        }
        return {};
      });
  return pixels;
}

}  // namespace wm::test
