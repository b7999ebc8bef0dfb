// watermark-preview run as a program (build/watermark-preview) in a private folder: its PNG is
// decoded with libpng and held against the raster pixel by pixel; rasters that do not match
// their header are refused, and the PNG goes where a file, a link, a pipe, a device or "-"
// sends it. Also the raster header reader it shares with the rest of the project.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "canvas/raster_header.h"
#include "support/temp_dir.h"

extern char** environ;

namespace wm {
namespace {

namespace fs = std::filesystem;

const std::string kPreview = std::string(WM_BUILD_DIR) + "/watermark-preview";

struct Finished {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs watermark-preview with `args`; standard input is `input` when `feed`, else /dev/null.
Finished runPreview(const std::vector<std::string>& args, const std::string& input = {},
                    bool feed = false) {
  Finished finished;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    return finished;
  }
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, feed ? in[0] : devNull, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> all = {kPreview};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kPreview.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::close(devNull);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return finished;
  }
  // Standard input is fed from a thread, so that a full output pipe never stalls the feeding.
  std::thread feeder([fd = in[1], &input, feed] {
    std::size_t done = 0;
    while (feed && done < input.size()) {
      const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&finished.out, &finished.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  feeder.join();
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) finished.status = WEXITSTATUS(status);
  return finished;
}

// A raster file: the header for width x height, then the pixels (or other bytes when a test
// breaks it).
std::string rasterBytes(std::int32_t width, std::int32_t height,
                        const std::vector<std::uint8_t>& pixels) {
  const auto header = rasterHeader(width, height);
  return std::string(header.begin(), header.end()) + std::string(pixels.begin(), pixels.end());
}

// Pixels no two neighbours of which are alike, the same on every run.
std::vector<std::uint8_t> scrambled(std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height));
  std::uint32_t state = 12345;
  for (std::uint8_t& p : pixels) {
    state = state * 1103515245u + 12345u;
    p = static_cast<std::uint8_t>(state >> 16);
  }
  return pixels;
}

struct Gray {
  bool ok = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes an 8-bit gray PNG without alpha, as it is stored; anything else is not ok.
Gray decodePng(const std::string& bytes) {
  Gray gray;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return gray;
  if ((image.format & (PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA)) != 0) {
    png_image_free(&image);
    return gray;
  }
  image.format = PNG_FORMAT_GRAY;
  gray.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, gray.pixels.data(), 0, nullptr)) return gray;
  gray.ok = true;
  gray.width = static_cast<std::int32_t>(image.width);
  gray.height = static_cast<std::int32_t>(image.height);
  return gray;
}

std::string readFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test::readBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// The slow, obvious reduction: the exact mean of each factor x factor block (cut at the edges).
std::vector<double> blockMeans(std::int32_t width, std::int32_t height,
                               const std::vector<std::uint8_t>& pixels, std::int32_t factor) {
  const std::int32_t outWidth = (width + factor - 1) / factor;
  const std::int32_t outHeight = (height + factor - 1) / factor;
  std::vector<double> means;
  for (std::int32_t oy = 0; oy < outHeight; ++oy) {
    for (std::int32_t ox = 0; ox < outWidth; ++ox) {
      double sum = 0;
      int count = 0;
      for (std::int32_t y = oy * factor; y < std::min(height, (oy + 1) * factor); ++y) {
        for (std::int32_t x = ox * factor; x < std::min(width, (ox + 1) * factor); ++x) {
          sum += pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(x)];
          ++count;
        }
      }
      means.push_back(sum / count);
    }
  }
  return means;
}

class WatermarkPreviewTest : public ::testing::Test {
 protected:
  // A raster of width x height scrambled pixels, written to "raster" in the private folder.
  std::string writeRaster(std::int32_t width, std::int32_t height) {
    pixels_ = scrambled(width, height);
    bytes_ = rasterBytes(width, height, pixels_);
    test::writeBytes(dir_.file("raster"), bytes_);
    return dir_.file("raster");
  }
  void expectPixels(const std::string& png, std::int32_t width, std::int32_t height) {
    const Gray gray = decodePng(png);
    ASSERT_TRUE(gray.ok);
    EXPECT_EQ(gray.width, width);
    EXPECT_EQ(gray.height, height);
    EXPECT_EQ(gray.pixels, pixels_);
  }

  test::TempDir dir_;
  std::vector<std::uint8_t> pixels_;
  std::string bytes_;
};

TEST_F(WatermarkPreviewTest, PixelsAreTheRastersWithoutFit) {
  const std::pair<std::int32_t, std::int32_t> sizes[] = {{1, 1}, {7, 5}, {3, 11}, {1001, 3}};
  for (const auto& [width, height] : sizes) {
    const std::string raster = writeRaster(width, height);
    const Finished run = runPreview({raster, dir_.file("out.png")});
    ASSERT_EQ(run.status, 0) << width << " x " << height << ": " << run.err;
    EXPECT_EQ(run.out, dir_.file("out.png") + ": " + std::to_string(width) + " x " +
                           std::to_string(height) + " preview of " + raster + " (" +
                           std::to_string(width) + " x " + std::to_string(height) + ")\n");
    expectPixels(readFile(dir_.file("out.png")), width, height);
  }
}

// Each output pixel is its block's mean rounded to the nearest: within 0.5 of the exact mean.
TEST_F(WatermarkPreviewTest, FitAveragesEachBlock) {
  struct Case {
    std::int32_t width, height, fit, factor;
  };
  const Case cases[] = {
      {37, 23, 10, 4}, {23, 37, 5, 8}, {8, 8, 8, 1}, {1000, 1, 7, 143}, {5, 5, 1, 5}};
  for (const Case& c : cases) {
    const std::string raster = writeRaster(c.width, c.height);
    const Finished run = runPreview({raster, dir_.file("fit.png"), "--fit", std::to_string(c.fit)});
    ASSERT_EQ(run.status, 0) << run.err;
    const Gray gray = decodePng(readFile(dir_.file("fit.png")));
    ASSERT_TRUE(gray.ok);
    EXPECT_EQ(gray.width, (c.width + c.factor - 1) / c.factor) << c.width << "x" << c.height;
    EXPECT_EQ(gray.height, (c.height + c.factor - 1) / c.factor) << c.width << "x" << c.height;
    EXPECT_LE(std::max(gray.width, gray.height), c.fit);
    const std::vector<double> means = blockMeans(c.width, c.height, pixels_, c.factor);
    ASSERT_EQ(gray.pixels.size(), means.size());
    for (std::size_t i = 0; i < means.size(); ++i) {
      EXPECT_LE(std::abs(gray.pixels[i] - means[i]), 0.5)
          << "pixel " << i << " of " << c.width << "x" << c.height << " --fit " << c.fit;
    }
  }
}

// A raster that does not match its header is refused from a file and from a pipe alike: status
// 1, a message that says why, and no PNG left behind (an earlier one stays as it was).
TEST_F(WatermarkPreviewTest, RasterNotMatchingItsHeaderIsRefused) {
  const auto header = rasterHeader(4, 3);
  const std::string good = rasterBytes(4, 3, scrambled(4, 3));
  std::string stride = good;
  stride[8] = 5;  // bytes per row 5, width 4
  struct Case {
    const char* name;
    std::string bytes;
    std::string words;  // in the message
  };
  const Case cases[] = {
      {"one byte short", good.substr(0, good.size() - 1),
       "shorter than its header says: width 4 and height 3 make 24 bytes"},
      {"one byte long", good + "x",
       "longer than its header says: width 4 and height 3 make 24 bytes"},
      {"bytes per row differ", stride, "bytes per row 5 differ from the width 4"},
      {"negative width", rasterBytes(-4, 3, {}), "a negative side"},
      {"shorter than the header", std::string(header.begin(), header.begin() + 5),
       "shorter than the 12-byte header"},
      {"empty", "", "shorter than the 12-byte header"},
      {"header alone", rasterBytes(0, 3, {}), "header alone"},
  };
  const std::string earlier = "an earlier picture";
  for (const Case& c : cases) {
    test::writeBytes(dir_.file("raster"), c.bytes);
    test::writeBytes(dir_.file("kept.png"), earlier);
    const Finished fromFile = runPreview({dir_.file("raster"), dir_.file("new.png")});
    EXPECT_EQ(fromFile.status, 1) << c.name;
    EXPECT_NE(fromFile.err.find(c.words), std::string::npos) << c.name << ": " << fromFile.err;
    const Finished fromPipe = runPreview({"-", dir_.file("kept.png")}, c.bytes, true);
    EXPECT_EQ(fromPipe.status, 1) << c.name;
    EXPECT_NE(fromPipe.err.find(c.words), std::string::npos) << c.name << ": " << fromPipe.err;
    EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"kept.png", "raster"})) << c.name;
    EXPECT_EQ(readFile(dir_.file("kept.png")), earlier) << c.name;
  }
}

TEST_F(WatermarkPreviewTest, RasterFromAPipe) {
  writeRaster(9, 4);
  for (const char* in : {"-", "/dev/stdin"}) {
    const Finished run = runPreview({in, dir_.file("piped.png")}, bytes_, true);
    ASSERT_EQ(run.status, 0) << in << ": " << run.err;
    expectPixels(readFile(dir_.file("piped.png")), 9, 4);
  }
  // Larger than a pipe holds at once, and reduced on the way.
  const std::string raster = writeRaster(640, 300);
  const Finished run = runPreview({"-", dir_.file("big.png"), "--fit", "64"}, bytes_, true);
  ASSERT_EQ(run.status, 0) << run.err;
  const Gray reduced = decodePng(readFile(dir_.file("big.png")));
  ASSERT_TRUE(reduced.ok);
  EXPECT_EQ(reduced.width, 64);
  EXPECT_EQ(reduced.height, 30);
  const Finished fromFile = runPreview({raster, dir_.file("same.png"), "--fit", "64"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(decodePng(readFile(dir_.file("same.png"))).pixels, reduced.pixels);
}

TEST_F(WatermarkPreviewTest, DashIsStandardOutput) {
  const std::string raster = writeRaster(6, 2);
  const Finished run = runPreview({raster, "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  expectPixels(run.out, 6, 2);
  EXPECT_NE(run.err.find("preview of"), std::string::npos);  // the summary keeps out of the PNG
  // A link to the pipe, as /dev/stdout is, is written into like "-". (A private link: a tool that
  // replaced links, run as root, would otherwise replace the machine's /dev/stdout.)
  const std::string link = dir_.file("stdout");
  ASSERT_EQ(::symlink("/proc/self/fd/1", link.c_str()), 0);
  const Finished linked = runPreview({raster, link});
  ASSERT_EQ(linked.status, 0) << linked.err;
  expectPixels(linked.out, 6, 2);
  EXPECT_TRUE(fs::is_symlink(link));
  // Nothing else was made in the folder.
  EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"raster", "stdout"}));
}

// A pipe at OUT is written into and stays a pipe.
TEST_F(WatermarkPreviewTest, FifoIsWrittenInto) {
  const std::string raster = writeRaster(5, 7);
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t n = 0;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    if (fd >= 0) ::close(fd);
  });
  // The test holds a writer's end of its own while the tool runs, so the reader never waits
  // for a writer that does not come: it sees the end when the last writer has gone.
  const int keeper = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_GE(keeper, 0);
  const Finished run = runPreview({raster, fifo});
  if (keeper >= 0) ::close(keeper);
  reader.join();
  ASSERT_EQ(run.status, 0) << run.err;
  expectPixels(received, 5, 7);
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"fifo", "raster"}));
}

// A device that is always full, for writing into. Run as root, a tool that replaced what it
// writes to would replace the device node itself: the test makes a private node for that when
// it may (root, and a folder that allows devices), and only otherwise uses /dev/full.
std::string fullDevice(const test::TempDir& dir) {
  const std::string node = dir.file("full");
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    const int fd = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return node;
    }
    ::unlink(node.c_str());
  }
  return "/dev/full";
}

// A full device is a write error: status 1 and the system's words; the device stays a device.
TEST_F(WatermarkPreviewTest, FullDeviceIsAWriteError) {
  const std::string raster = writeRaster(5, 7);
  const std::string device = fullDevice(dir_);
  const std::string link = dir_.file("full-link");
  ASSERT_EQ(::symlink(device.c_str(), link.c_str()), 0);
  for (const std::string& out : {device, link}) {
    const Finished run = runPreview({raster, out});
    EXPECT_EQ(run.status, 1) << out;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << out;
  }
  struct stat info {};
  ASSERT_EQ(::lstat(device.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A link is followed: the file it names gets the picture, and the link stays a link. A link to
// nothing is refused, and nothing is made.
TEST_F(WatermarkPreviewTest, LinkIsFollowedAndKept) {
  const std::string raster = writeRaster(4, 4);
  const std::string target = dir_.file("target.png");
  const std::string link = dir_.file("link.png");
  test::writeBytes(target, "old");
  ASSERT_EQ(::symlink("target.png", link.c_str()), 0);
  const Finished run = runPreview({raster, link});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "target.png");
  expectPixels(readFile(target), 4, 4);

  const std::string dangling = dir_.file("dangling.png");
  ASSERT_EQ(::symlink("nowhere.png", dangling.c_str()), 0);
  const Finished refused = runPreview({raster, dangling});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("a link to nothing"), std::string::npos) << refused.err;
  EXPECT_EQ(names(dir_.path()),
            (std::vector<std::string>{"dangling.png", "link.png", "raster", "target.png"}));
}

// A regular file at OUT is replaced whole (a new file renamed into place); a folder is refused.
TEST_F(WatermarkPreviewTest, RegularFileIsReplacedWhole) {
  const std::string raster = writeRaster(3, 3);
  const std::string out = dir_.file("out.png");
  test::writeBytes(out, std::string(100000, 'x'));
  struct stat before {};
  ASSERT_EQ(::stat(out.c_str(), &before), 0);
  const Finished run = runPreview({raster, out});
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat after {};
  ASSERT_EQ(::stat(out.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  expectPixels(readFile(out), 3, 3);

  const Finished folder = runPreview({raster, dir_.path().string()});
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
}

TEST_F(WatermarkPreviewTest, WrongArgumentsAreStatusTwo) {
  const std::string raster = writeRaster(2, 2);
  const std::vector<std::string> cases[] = {{},
                                            {raster},
                                            {raster, "a.png", "b.png"},
                                            {raster, "a.png", "--fit"},
                                            {raster, "a.png", "--fit", "0"},
                                            {raster, "a.png", "--fit", "12x"},
                                            {raster, "a.png", "--zoom"}};
  for (const std::vector<std::string>& args : cases) {
    const Finished run = runPreview(args);
    EXPECT_EQ(run.status, 2) << args.size();
    EXPECT_NE(run.err, "");
  }
  EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"raster"}));
}

// The one reader of the raster header.
TEST(RasterHeader, DecodesWhatIsEncoded) {
  const std::pair<std::int32_t, std::int32_t> sizes[] = {
      {0, 0}, {1, 1}, {4960, 7016}, {INT32_MAX, 1}, {-1, 5}, {INT32_MIN, INT32_MAX}};
  for (const auto& [width, height] : sizes) {
    const auto bytes = rasterHeader(width, height);
    const RasterHeader header = decodeRasterHeader(bytes.data());
    EXPECT_EQ(header.width, width);
    EXPECT_EQ(header.height, height);
    EXPECT_EQ(header.bytesPerRow, width);
  }
  const std::uint8_t a4[12] = {0x60, 0x13, 0, 0, 0x68, 0x1B, 0, 0, 0x60, 0x13, 0, 0};
  const RasterHeader header = decodeRasterHeader(a4);
  EXPECT_EQ(header.width, 4960);
  EXPECT_EQ(header.height, 7016);
  EXPECT_EQ(header.bytesPerRow, 4960);
}

TEST(RasterHeader, ChecksSidesStrideAndLength) {
  struct Case {
    RasterHeader header;
    std::uint64_t total;
    std::optional<std::uint64_t> pixels;  // nothing: rasterBadHeader
    Error lengthError;                    // for `total`; outOfMemory stands for "ok"
  };
  const Case cases[] = {
      {{4, 3, 4}, 24, 12, Error::outOfMemory},
      {{4, 3, 4}, 23, 12, Error::rasterWrongLength},
      {{4, 3, 4}, 25, 12, Error::rasterWrongLength},
      {{0, 3, 0}, 12, 0, Error::outOfMemory},
      {{INT32_MAX, 2, INT32_MAX}, 12 + 2ull * INT32_MAX, 2ull * INT32_MAX, Error::outOfMemory},
      {{4, 3, 5}, 27, std::nullopt, Error::rasterBadHeader},
      {{-4, 3, -4}, 12, std::nullopt, Error::rasterBadHeader},
      {{4, -3, 4}, 12, std::nullopt, Error::rasterBadHeader},
  };
  for (const Case& c : cases) {
    const Result<std::uint64_t> pixels = rasterPixelBytes(c.header);
    ASSERT_EQ(pixels.ok(), c.pixels.has_value()) << c.header.width << " " << c.header.height;
    if (pixels.ok()) {
      EXPECT_EQ(*pixels, *c.pixels);
    } else {
      EXPECT_EQ(pixels.error(), Error::rasterBadHeader);
    }
    const Status length = checkRasterLength(c.header, c.total);
    if (c.lengthError == Error::outOfMemory) {
      EXPECT_TRUE(length.ok()) << length.failure().words();
    } else {
      EXPECT_EQ(length.error(), c.lengthError) << c.header.width << " " << c.total;
    }
  }
}

}  // namespace
}  // namespace wm
