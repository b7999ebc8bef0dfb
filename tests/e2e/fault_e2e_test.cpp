// Faults and hostile input end to end: links planted at every fixed path, a full disk, many passes
// at once, and hostile pictures, settings files and arguments. Each ends with a defined status and
// whole files, quickly and in bounded memory.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "picture_import/fixtures.h"
#include "support/pass_runner.h"
#include "support/picture_bytes.h"

namespace wm::test {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr long kRssLimitKb = 400 * 1024;  // the sanitizer's own shadow memory comes on top
#else
constexpr long kRssLimitKb = 64 * 1024;
#endif

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string asString(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

const std::string kWatch = std::string(WM_BUILD_DIR) + "/tests/raster-watch";

// --- Links and other files planted at the fixed paths --------------------------------------

TEST(Faults, LinkAtTheHandoffPathIsNeitherFollowedNorWrittenThrough) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.write("logo.bmp", solidBmp(20, 10, 0));
  const std::string settings =
      input.write("pictures.plist", settingsXml({{picture, {"50", "2", "0", "0"}}}));
  const std::string victim = input.write("victim", "scaleVal=300 offsetfrom=4 hOffset=0 vOffset=0");
  PassRunOptions options;
  options.prepareTmp = [&victim](const fs::path& tmp) {
    fs::create_symlink(victim, tmp / "watermarkvalue");
  };
  // The reader: a link is no hand-off file (centred, 100 %), and the link itself is removed.
  const PassRun reader = runWatermark({picture, "1000", "800", settings, "4"}, options);
  ASSERT_TRUE(reader.ran);
  EXPECT_EQ(reader.status, 0);
  EXPECT_FALSE(reader.exists("watermarkvalue"));
  const Raster centred = parseRaster(reader.bytes("watermark_r"));
  ASSERT_TRUE(centred.valid);
  EXPECT_EQ(centred.at(275, 380), 0);    // centre of the page
  EXPECT_EQ(centred.at(275, 260), 255);  // outside a 20-pixel picture at 100 %
  // The writer: the link is replaced by the file; the link's target keeps its content.
  const PassRun writer = runWatermark({picture, "1000", "800", settings, "2"}, options);
  ASSERT_TRUE(writer.ran);
  EXPECT_EQ(writer.status, 0);
  EXPECT_FALSE(writer.isLink("watermarkvalue"));
  EXPECT_EQ(writer.bytes("watermarkvalue").size(), 128u);
  EXPECT_EQ(readText(victim), "scaleVal=300 offsetfrom=4 hOffset=0 vOffset=0");
}

TEST(Faults, FoldersAndPipesAtTheFixedPaths) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.write("logo.bmp", solidBmp(20, 10, 0));
  PassRunOptions options;
  options.prepareTmp = [](const fs::path& tmp) {
    fs::create_directory(tmp / "watermark_r");
    ASSERT_EQ(mkfifo((tmp / "watermarkvalue").c_str(), 0600), 0);
  };
  // A pipe at the hand-off path is not waited on; a folder at the raster path cannot be replaced.
  const PassRun run = runWatermark({picture, "1000", "800", "/nonexistent.plist", "4"}, options);
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(fs::is_directory(run.tmp / "watermark_r"));
  EXPECT_EQ(run.names(), std::vector<std::string>{"watermark_r"});  // the pipe was removed
}

TEST(Faults, FullDiskInAPicturePassKeepsTheEarlierFile) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.write("logo.bmp", solidBmp(200, 100, 0));
  const std::string settings =
      input.write("pictures.plist", settingsXml({{picture, {"100", "10", "0", "0"}}}));
  PassRunOptions options;
  options.tmpfsSize = "2m";
  options.prepareTmp = [](const fs::path& tmp) { writeFile(tmp / "watermark", "earlier"); };
  const PassRun run = runWatermark({picture, "5200", "7266", settings, "2"}, options);
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.bytes("watermark"), std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  for (const std::string& name : run.names()) {
    EXPECT_TRUE(name == "watermark" || name == "watermarkvalue") << name;
  }
}

// --- Many passes at once -------------------------------------------------------------------

// Runs `starts` (shell lines that start passes in the background, each adding its process to
// $pids, after a raster-watch started as $watch), waits for all of them, then stops the watcher.
// The run's status is 0 when every pass and the watcher succeeded.
PassRun runWatched(const std::string& starts) {
  PassRunOptions options;
  options.script = starts +
                   "status=0\nfor pid in $pids; do wait \"$pid\" || status=1; done\n"
                   "touch /tmp/.stop\nwait \"$watch\" || status=1\nrm -f /tmp/.stop\n"
                   "echo $status > \"$OUT/status\"\n";
  return runWatermark({}, options);
}

TEST(Faults, TwentyTextPassesAtOnceLeaveOnlyWholeFiles) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string settings = input.write(
      "text.plist",
      settingsXml({{"SAMPLE", {"DejaVu Sans", "30", "100", "30", "0", "0", "", "", ""}}}));
  std::ostringstream script;
  script << "\"" << kWatch << "\" /tmp/.stop /tmp/watermark > \"$OUT/watch\" &\nwatch=$!\n";
  for (int i = 0; i < 20; ++i) {
    script << "\"$WM\" SAMPLE " << 200 + 97 * i << " " << 150 + 61 * i << " '" << settings
           << "' 1 &\npids=\"$pids $!\"\n";
  }
  const PassRun run = runWatched(script.str());
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.status, 0) << readText((run.work / "watch").string());
  EXPECT_EQ(run.names(), std::vector<std::string>{"watermark"});
  const Raster last = parseRaster(run.bytes("watermark"));
  EXPECT_TRUE(last.valid);
  EXPECT_LT(*std::min_element(last.pixels.begin(), last.pixels.end()), 128);  // text was drawn
}

TEST(Faults, SecondPassesSeeTheFreshPlacementOrTheDefaultNeverATornOne) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.write("logo.bmp", solidBmp(40, 20, 0));
  const std::string settings =
      input.write("pictures.plist", settingsXml({{picture, {"300", "2", "3", "-4"}}}));
  const std::string args = quoted(picture) + " 1000 800 " + quoted(settings);
  // References: what the fresh placement and the default placement draw.
  std::ostringstream script;
  script << "\"$WM\" " << args << " 2 && cp /tmp/watermark \"$OUT/fresh\"\n"
         << "rm -f /tmp/watermarkvalue\n"
         << "\"$WM\" " << args << " 4 && cp /tmp/watermark_r \"$OUT/default\"\n"
         << "rm -f /tmp/watermark_r\n"
         << "\"" << kWatch << "\" /tmp/.stop /tmp/watermark_r \"$OUT/fresh\" \"$OUT/default\" "
         << "> \"$OUT/watch\" &\nwatch=$!\n";
  for (int i = 0; i < 6; ++i) {
    script << "\"$WM\" " << args << " 4 &\npids=\"$pids $!\"\n\"$WM\" " << args
           << " 2 &\npids=\"$pids $!\"\n";
  }
  const PassRun run = runWatched(script.str());
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.status, 0) << readText((run.work / "watch").string());
  const std::string fresh = readText((run.work / "fresh").string());
  const std::string def = readText((run.work / "default").string());
  ASSERT_EQ(fresh.size(), 12u + 760 * 550);
  ASSERT_NE(fresh, def);
  const std::string last = asString(run.bytes("watermark_r"));
  EXPECT_TRUE(last == fresh || last == def);
}

// --- Hostile pictures -----------------------------------------------------------------------

TEST(Faults, HostilePicturesEndQuicklyInBoundedMemory) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  PngFile png;
  png.width = 64;
  png.height = 64;
  png.colorType = 0;
  png.rows.assign(64, Bytes(64, 0));
  const Bytes goodPng = encodePng(png);

  // A 65535 x 65535 screen holding a 1 x 1 frame.
  const std::string hugeScreen = std::string("GIF89a\xff\xff\xff\xff\x80\x00\x00", 13) +
                                 std::string("\x00\x00\x00\xff\xff\xff", 6) +
                                 std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10) +
                                 std::string("\x02\x02\x4c\x01\x00\x3b", 6);
  // A 16 x 16 screen whose one frame claims 65535 x 65535 pixels, with a few bytes of data.
  const std::string hugeFrame = std::string("GIF89a\x10\x00\x10\x00\x80\x00\x00", 13) +
                                std::string("\x00\x00\x00\xff\xff\xff", 6) +
                                std::string("\x2c\x00\x00\x00\x00\xff\xff\xff\xff\x00", 10) +
                                std::string("\x02\x02\x4c\x01\x00\x3b", 6);

  JpegFile jpeg;
  jpeg.width = 64;
  jpeg.height = 64;
  jpeg.samples.assign(64 * 64 * 3, 0);
  const Bytes goodJpeg = encodeJpeg(jpeg);

  TiffFile tiff;
  tiff.width = 64;
  tiff.height = 64;
  tiff.samples.assign(64 * 64 * 3, 0);
  const std::string tiffPath = input.file("good.tif");
  ASSERT_TRUE(writeTiff(tiffPath, tiff));
  const std::string goodTiff = readText(tiffPath);

  // A BMP whose pixel offset points 2 GiB past its end.
  std::string offsetOutside = solidBmp(4, 4, 0);
  offsetOutside.replace(10, 4, std::string("\xf0\xff\xff\x7f", 4));

  struct Case {
    std::string name;
    std::string bytes;
    std::vector<int> statuses;  // acceptable statuses: 1, or 0 with a white page
  } cases[] = {
      {"huge.png", asString(pngWithSize(goodPng, 225000, 225000)), {1}},
      {"truncated.png", asString(truncated(goodPng, goodPng.size() - 30)), {0, 1}},
      {"huge-screen.gif", hugeScreen, {1}},
      {"huge-frame.gif", hugeFrame, {0, 1}},
      {"truncated.jpg", asString(truncated(goodJpeg, goodJpeg.size() / 2)), {0, 1}},
      {"huge.jpg", asString(jpegWithSize(goodJpeg, 65000, 65000)), {1}},
      {"truncated.tif", goodTiff.substr(0, goodTiff.size() / 2), {0, 1}},
      {"bmp-offset-outside.bmp", offsetOutside, {0, 1}},
      {"random.webp", "RIFF\x10\x00\x00\x00WEBPVP8 \x04\x00\x00\x00\xff\xff\xff\xff", {0, 1}},
  };
  for (const Case& c : cases) {
    const std::string path = input.write(c.name, c.bytes);
    const PassRun run = runWatermark({path, "1000", "800", "/nonexistent.plist", "2"});
    ASSERT_TRUE(run.ran);
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), run.status), c.statuses.end())
        << c.name << " ended with " << run.status;
    if (run.status == 0) {
      EXPECT_EQ(parseRaster(run.bytes("watermark")).pixels,
                std::vector<std::uint8_t>(760 * 550, 255))
          << c.name;
    } else {
      EXPECT_TRUE(run.names().empty()) << c.name;
    }
    if (run.maxRssKb >= 0) {
      EXPECT_LT(run.maxRssKb, kRssLimitKb) << c.name;
    }
  }
}

// --- Hostile settings files -----------------------------------------------------------------

TEST(Faults, HostileSettingsFilesGiveAWhitePage) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  std::string nested = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>T</key>";
  for (int i = 0; i < 100000; ++i) nested += "<array>";
  std::string entities =
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"TTTTTTTTTT\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<plist version=\"1.0\"><dict><key>T</key><array><string>&c;</string></array></dict></plist>";
  std::string badUtf8 = settingsXml({{"T", {"DejaVu Sans", "40", "100", "0", "0", "0"}}});
  badUtf8.replace(badUtf8.find("DejaVu"), 1, "\xC3\x28");
  // A binary list whose root dictionary holds itself.
  std::string cyclic = std::string("bplist00") + "\xD1\x00\x00" + "\x08" + std::string(6, '\0') +
                       "\x01\x01" + std::string(7, '\0') + "\x01" + std::string(7, '\0') + "\x00" +
                       std::string(7, '\0') + "\x0B";
  struct Case {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"nested.plist", nested},
      {"entities.plist", entities},
      {"bad-utf8.plist", badUtf8},
      {"cyclic.plist", cyclic},
      {"huge.plist", std::string(20 * 1024 * 1024, ' ')},
      {"wrong-types.plist",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>T</key><dict><key>a</key>"
       "<date>2020-01-01T00:00:00Z</date></dict></dict></plist>"},
  };
  for (const Case& c : cases) {
    const std::string path = input.write(c.name, c.bytes);
    const PassRun run = runWatermark({"T", "300", "200", path, "1"});
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.status, 0) << c.name;
    const Raster raster = parseRaster(run.bytes("watermark"));
    ASSERT_TRUE(raster.valid) << c.name;
    if (c.name == "wrong-types.plist") {
      // The entry exists but has no usable fields: every field takes its default (72 pt, dark
      // gray at 45 degrees), which does draw.
      EXPECT_LT(*std::min_element(raster.pixels.begin(), raster.pixels.end()), 255) << c.name;
    } else {
      EXPECT_EQ(raster.pixels, std::vector<std::uint8_t>(300 * 200, 255)) << c.name;
    }
    if (run.maxRssKb >= 0) {
      EXPECT_LT(run.maxRssKb, kRssLimitKb * 4) << c.name;
    }
  }
}

// --- Hostile arguments ----------------------------------------------------------------------

TEST(Faults, HugeAndNegativePageSizes) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.write("logo.bmp", solidBmp(20, 10, 0));
  struct Case {
    std::vector<std::string> args;
    int status;
    bool file;
  } cases[] = {
      {{"T", "2147483647", "2147483647", "/nonexistent.plist", "1"}, 2, false},
      {{"T", "99999999999", "-99999999999", "/nonexistent.plist", "1"}, 0, false},
      {{"T", "-2147483648", "-2147483648", "/nonexistent.plist", "1"}, 0, false},
      {{picture, "2147483647", "2147483647", "/nonexistent.plist", "2"}, 2, false},
      {{picture, "-2147483648", "-2147483648", "/nonexistent.plist", "2"}, 0, true},
  };
  for (const Case& c : cases) {
    const PassRun run = runWatermark(c.args);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.status, c.status) << c.args[1];
    EXPECT_EQ(run.exists(c.args.back() == "1" ? "watermark" : "watermark"), c.file) << c.args[1];
  }
}

TEST(Faults, HugeScalesAndOffsetsDrawBoundedPages) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.write("logo.bmp", solidBmp(20, 10, 0));
  const std::vector<std::vector<std::string>> entries = {
      {"2147483647", "0", "2147483647", "-2147483648"},
      {"-2147483648", "10", "0", "0"},
      {"2147483647", "10", "0", "0"},
      {"-1", "5", "-3579140", "3579140"},
  };
  for (const auto& entry : entries) {
    const std::string settings = input.write("p.plist", settingsXml({{picture, entry}}));
    const PassRun run = runWatermark({picture, "1000", "800", settings, "2"});
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.status, 0) << entry[0];
    EXPECT_TRUE(parseRaster(run.bytes("watermark")).valid) << entry[0];
    if (run.maxRssKb >= 0) {
      EXPECT_LT(run.maxRssKb, kRssLimitKb) << entry[0];
    }
  }
}

TEST(Faults, OnePercentTileOfOnePixelOnAThreePage) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.write("dot.bmp", solidBmp(1, 1, 100));
  const std::string settings =
      input.write("p.plist", settingsXml({{picture, {"1", "10", "0", "0"}}}));
  const PassRun run = runWatermark({picture, "7256", "10171", settings, "2"});
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.status, 0);
  const Raster raster = parseRaster(run.bytes("watermark"));
  ASSERT_TRUE(raster.valid);
  EXPECT_EQ(raster.width, 7016);
  EXPECT_EQ(raster.height, 9921);
  EXPECT_EQ(raster.pixels, std::vector<std::uint8_t>(7016u * 9921u, 100));
  if (run.maxRssKb >= 0) {
    EXPECT_LT(run.maxRssKb, kRssLimitKb);
  }
}

// Tiling at scales whose unsigned 32-bit products wrap: the arithmetic makes tiles of a few
// hundredths of a pixel (or a pixel wide and millions high), at exact steps. Abutting tiles of a
// black picture cover the page: it is black and even, drawn in bounded time and memory. Tiles of
// a picture half black, half white, 1.04 pixels wide: mid gray, with no wave.
TEST(Faults, TilingAtScalesWhoseProductsWrapCoversThePageEvenly) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string small = input.write("small.bmp", solidBmp(20, 10, 0));
  const std::string wide = input.write("wide.bmp", solidBmp(200, 100, 0));
  std::vector<std::uint8_t> halves;
  for (int i = 0; i < 200 * 100; ++i) halves.push_back(i % 200 < 100 ? 0 : 255);
  const std::string twoTone = input.write("halves.bmp", grayBmp(200, 100, halves));
  struct Case {
    std::string picture;
    std::string scale;
    std::string width;
    std::string height;
    std::uint8_t gray = 0;
  } cases[] = {
      {small, "429496730", "300", "300"},   // tiles 0.08 x 0.04
      {small, "429496730", "1000", "800"},  // the same on a page that once ran out of memory
      {wide, "42949673", "1000", "800"},    // 0.08 x 0.04 again, from a 200 x 100 picture
      {wide, "21474837", "1000", "800"},    // 1.04 x 21474837: two rows, the second wrapped
      {twoTone, "21474837", "1000", "800", 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale + " " + c.width + " x " + c.height);
    const std::string settings =
        input.write("tiles.plist", settingsXml({{c.picture, {c.scale, "10", "0", "0"}}}));
    const PassRun run = runWatermark({c.picture, c.width, c.height, settings, "2"});
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.status, 0);
    const Raster raster = parseRaster(run.bytes("watermark"));
    ASSERT_TRUE(raster.valid);
    const auto pixels =
        static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height);
    EXPECT_EQ(raster.pixels, std::vector<std::uint8_t>(pixels, c.gray));
    if (run.maxRssKb >= 0) {
      EXPECT_LT(run.maxRssKb, kRssLimitKb);
    }
  }
}

// Writes a gray PNG of width x height, every pixel `gray`, row by row (never whole in memory).
bool writeSolidPng(const std::string& path, std::uint32_t width, std::uint32_t height,
                   std::uint8_t gray) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::vector<png_byte> row(width, gray);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

// A picture of more than 2^28 pixels (16385 x 16385) is drawn like any other, in memory that
// follows what is drawn (a 164 x 164 square at 1 %), not the picture.
TEST(Faults, PicturesLargerThanTwoToTheTwentyEightPixelsAreDrawnInBoundedMemory) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string picture = input.file("big.png");
  ASSERT_TRUE(writeSolidPng(picture, 16385, 16385, 0));
  const std::string settings =
      input.write("p.plist", settingsXml({{picture, {"1", "0", "0", "0"}}}));
  const PassRun run = runWatermark({picture, "1000", "800", settings, "2"});
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.status, 0);
  const Raster raster = parseRaster(run.bytes("watermark"));
  ASSERT_TRUE(raster.valid);
  // 163.85 x 163.85 centred on 760 x 550: columns 298.075 to 461.925, rows 193.075 to 356.925.
  long black = 0;
  long notWhiteOutside = 0;
  for (int r = 0; r < raster.height; ++r) {
    for (int c = 0; c < raster.width; ++c) {
      const bool inside = r >= 193 && r <= 356 && c >= 298 && c <= 461;
      if (raster.at(r, c) == 0) ++black;
      if (!inside && raster.at(r, c) != 255) ++notWhiteOutside;
    }
  }
  EXPECT_EQ(black, 162L * 162L);  // rows 194..355, columns 299..460 wholly covered
  EXPECT_EQ(notWhiteOutside, 0);
  if (run.maxRssKb >= 0) {
    EXPECT_LT(run.maxRssKb, kRssLimitKb);
  }
}

TEST(Faults, LongAndInvalidTexts) {
  REQUIRE_PRIVATE_TMP();
  InputDir input;
  const std::string longText(100000, 'W');
  const std::string invalid = "CONFIDENTIAL\xFF";
  const std::string settings = input.write(
      // Angle 0: on a line millions of pixels long, the origin's 3.14 for pi would move a turned
      // line's middle far off the page.
      "t.plist",
      settingsXml({{longText, {"DejaVu Sans", "400", "100", "0", "0", "0", "", "", ""}},
                   {"CONFIDENTIAL", {"DejaVu Sans", "40", "100", "0", "0", "0", "", "", ""}}}));
  const PassRun drawn = runWatermark({longText, "2000", "1000", settings, "1"});
  ASSERT_TRUE(drawn.ran);
  EXPECT_EQ(drawn.status, 0);
  const Raster page = parseRaster(drawn.bytes("watermark"));
  ASSERT_TRUE(page.valid);
  EXPECT_LT(*std::min_element(page.pixels.begin(), page.pixels.end()), 128);
  if (drawn.maxRssKb >= 0) {
    EXPECT_LT(drawn.maxRssKb, kRssLimitKb * 4);
  }

  const PassRun notUtf8 = runWatermark({invalid, "300", "200", settings, "1"});
  ASSERT_TRUE(notUtf8.ran);
  EXPECT_EQ(notUtf8.status, 0);
  EXPECT_EQ(parseRaster(notUtf8.bytes("watermark")).pixels, std::vector<std::uint8_t>(60000, 255));
}

}  // namespace
}  // namespace wm::test
