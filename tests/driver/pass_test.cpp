// The pass in-process: each outcome's exit status and files, the hand-off between picture
// passes, and the rendering library's rows against the raster file the pass writes. The raster
// and hand-off files live in a private temporary folder; the wait only counts.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "canvas/raster_file.h"
#include "driver/exit_status.h"
#include "driver/passes.h"
#include "render/watermark_renderer.h"
#include "support/memory_cap.h"
#include "support/picture_bytes.h"
#include "support/status_printing.h"
#include "support/temp_dir.h"

namespace wm {

// Defined in wm, not in the unnamed namespace below, so that argument-dependent lookup finds it
// when EXPECT_EQ compares two placements inside googletest's own templates.
bool operator==(const ImagePlacement& a, const ImagePlacement& b) {
  return a.scaleVal == b.scaleVal && a.offsetfrom == b.offsetfrom && a.hOffset == b.hOffset &&
         a.vOffset == b.vOffset;
}

namespace {

using test::readBytes;
using test::writeBytes;

std::vector<std::uint8_t> headerBytes(std::int32_t w, std::int32_t h) {
  const auto header = rasterHeader(w, h);
  return {header.begin(), header.end()};
}

// Builds the string from the whole range, so zero bytes are kept; the padding of the hand-off file
// depends on this.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Redirects the raster and hand-off paths into a private folder and replaces the wait by a
// counter. googletest builds a new fixture for every test, so files, seams and the counter start
// afresh each time. Tests may change seams_ between runs to provoke failures.
class PassTest : public ::testing::Test {
 protected:
  PassTest() {
    seams_.plan.handoffPath = dir_.file("watermarkvalue");
    // Counting instead of sleeping keeps the tests quick and lets them check whether a pass
    // waited. The lambda holds this, so it must not outlive the fixture.
    seams_.waitForHandoff = [this] { ++waits_; };
    seams_.rasterPath = dir_.file("watermark");
    textSettings_ = dir_.file("Info.plist");
    writeBytes(
        textSettings_,
        test::settingsXml(
            {{"SAMPLE", {"DejaVu Sans", "10", "100", "0", "0", "0", "FALSE", "FALSE", "FALSE"}}}));
    picture_ = dir_.file("logo.bmp");
    writeBytes(picture_, test::solidBmp(200, 100, 0));
    pictureSettings_ = dir_.file("BmpInfo.plist");
    // Picture entries are keyed by the picture's full path. The one for short.bmp has three values
    // instead of four, and a later test uses it as an entry that yields no placement.
    writeBytes(pictureSettings_, test::settingsXml({{picture_, {"50", "2", "10", "-5"}},
                                                    {dir_.file("short.bmp"), {"50", "2", "10"}}}));
  }

  // Runs one pass in this process as the program would, with the last argument as the mode. args
  // is held by value, so the pointers in argv stay valid until the pass returns.
  int run(std::vector<std::string> args) {
    std::vector<const char*> argv{"watermark"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return runWatermarkPass(parseArguments(static_cast<int>(argv.size()), argv.data()), seams_);
  }
  // Uses lstat so that a link counts as present by itself, even when its target is gone; stat
  // would look through it and could hide a link that was not removed.
  bool exists(const std::string& path) const {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
  }
  // Reads the seam at each call, so it follows a test that changes rasterPath; handoff() does the
  // same for its path.
  std::string raster() const { return seams_.rasterPath; }
  std::string handoff() const { return seams_.plan.handoffPath; }

  // Declared first so that the folder exists before the other members use it and is removed after
  // they are gone.
  test::TempDir dir_;
  PassSeams seams_;
  int waits_ = 0;
  std::string textSettings_;
  std::string picture_;
  std::string pictureSettings_;
};

// Each way a pass ends: its status, and whether (and what) it writes.
TEST_F(PassTest, ExitStatusTable) {
  writeBytes(dir_.file("text.bmp"), "not a picture at all");
  std::string damaged = test::solidBmp(200, 100, 0);
  // Half the file keeps the headers, so the picture is still recognised; only its pixel data is
  // short. That is why this case ends as done with a white page, unlike the file that is no
  // picture at all.
  damaged.resize(damaged.size() / 2);
  writeBytes(dir_.file("damaged.bmp"), damaged);
  // Limits used below: 46341 * 46341 = 2147488281, just over 2^31 - 1, and the 50000 x 50000
  // picture page is 49760 * 49750 = 2475560000 after the margins. An empty text page writes no
  // file, while a picture page of width 240 - 240 = 0 still writes its 12-byte header. When the
  // picture is missing and the page is too large, the picture's status wins.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::int64_t fileBytes;  // -1: no file written
    bool inked;
  } cases[] = {
      {"text with its entry",
       {"SAMPLE", "400", "200", textSettings_, "1"},
       kExitDone,
       12 + 400 * 200,
       true},
      {"text without an entry",
       {"sample", "400", "200", textSettings_, "1"},
       kExitDone,
       12 + 400 * 200,
       false},
      {"text without settings",
       {"SAMPLE", "400", "200", dir_.file("none"), "1"},
       kExitDone,
       12 + 400 * 200,
       false},
      {"text page not positive", {"SAMPLE", "0", "200", textSettings_, "1"}, kExitDone, -1, false},
      {"text page over 2^31 - 1 bytes",
       {"SAMPLE", "46341", "46341", textSettings_, "1"},
       kExitNotWritten,
       -1,
       false},
      {"picture drawn",
       {picture_, "1000", "800", pictureSettings_, "2"},
       kExitDone,
       12 + 760 * 550,
       true},
      {"picture missing",
       {dir_.file("none.bmp"), "1000", "800", pictureSettings_, "2"},
       kExitPictureFailed,
       -1,
       false},
      {"not a picture",
       {dir_.file("text.bmp"), "1000", "800", pictureSettings_, "2"},
       kExitPictureFailed,
       -1,
       false},
      {"picture pixels damaged",
       {dir_.file("damaged.bmp"), "1000", "800", pictureSettings_, "2"},
       kExitDone,
       12 + 760 * 550,
       false},
      {"picture page of width 0",
       {picture_, "240", "800", pictureSettings_, "2"},
       kExitDone,
       12,
       false},
      {"picture page over 2^31 - 1 bytes",
       {picture_, "50000", "50000", pictureSettings_, "2"},
       kExitNotWritten,
       -1,
       false},
      {"picture missing and page too large",
       {dir_.file("none.bmp"), "50000", "50000", pictureSettings_, "2"},
       kExitPictureFailed,
       -1,
       false},
  };
  for (const Case& c : cases) {
    // Without this, the file of the previous case would still be there and a pass that writes
    // nothing would seem to have written it.
    std::filesystem::remove(raster());
    EXPECT_EQ(run(c.args), c.status) << c.name;
    const std::vector<std::uint8_t> bytes = readBytes(raster());
    EXPECT_EQ(exists(raster()) ? static_cast<std::int64_t>(bytes.size()) : -1, c.fileBytes)
        << c.name;
    // Skips the 12 header bytes, whose small values would otherwise count as ink. The size test
    // comes first because begin() + 12 is not valid on a shorter vector.
    const bool inked = bytes.size() > 12 &&
                       std::any_of(bytes.begin() + 12, bytes.end(), [](auto v) { return v < 128; });
    EXPECT_EQ(inked, c.inked) << c.name;
  }
}

// Provokes two different failures: a folder that does not exist, where no file can be created, and
// a directory at the path, which a file cannot replace. Both must give the same status.
TEST_F(PassTest, AFailedWriteKeepsTheEarlierRasterFile) {
  writeBytes(raster(), "earlier");
  seams_.rasterPath = dir_.file("missing-folder/watermark");
  EXPECT_EQ(run({"SAMPLE", "400", "200", textSettings_, "1"}), kExitNotWritten);
  std::filesystem::create_directory(dir_.file("folder"));
  seams_.rasterPath = dir_.file("folder");
  EXPECT_EQ(run({"SAMPLE", "400", "200", textSettings_, "1"}), kExitNotWritten);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("folder")));
  EXPECT_EQ(text(readBytes(dir_.file("watermark"))), "earlier");
}

TEST_F(PassTest, ModeTwoHandsItsPlacementToTheNextPictureMode) {
  EXPECT_EQ(run({picture_, "1000", "800", pictureSettings_, "2"}), kExitDone);
  EXPECT_EQ(waits_, 0);
  // The four fields take 46 characters and 82 zero bytes follow, so the file is 128 bytes long
  // however short the numbers are.
  EXPECT_EQ(text(readBytes(handoff())),
            "scaleVal=50 offsetfrom=2 hOffset=10 vOffset=-5" + std::string(82, '\0'));
  // Kept now because rasterPath is the same for every mode in this fixture, so the next pass
  // replaces the file.
  const std::vector<std::uint8_t> first = readBytes(raster());

  // The reader needs no settings file; it waits, reads, deletes, and draws the same page.
  EXPECT_EQ(run({picture_, "1000", "800", "4"}), kExitDone);
  EXPECT_EQ(waits_, 1);
  EXPECT_FALSE(exists(handoff()));
  EXPECT_EQ(readBytes(raster()), first);
}

TEST_F(PassTest, EveryPictureModeButTwoReadsAndDeletesTheHandoffFile) {
  for (const char* mode : {"0", "4", "6", "-1", "-2", "x"}) {
    // The fields are out of their usual order and differ from the settings entry, which says 50,
    // 2, 10, -5. Getting 70, 9, 1, 3 therefore shows that they are matched by name and that the
    // hand-off file wins over the entry.
    writeBytes(handoff(), "vOffset=3 scaleVal=70 hOffset=1 offsetfrom=9");
    // The temporary argv vector lives until the end of this full expression, which covers both the
    // parsing and the planning. Its six entries must match the count passed.
    const PassPlan plan =
        planPass(parseArguments(6, std::vector<const char*>{"watermark", picture_.c_str(), "1000",
                                                            "800", pictureSettings_.c_str(), mode}
                                       .data()),
                 seams_.plan);
    ASSERT_TRUE(plan.handoff) << mode;
    EXPECT_EQ(plan.handoff->decision.placement, (ImagePlacement{70, 9, 1, 3})) << mode;
    EXPECT_EQ(run({picture_, "1000", "800", pictureSettings_, mode}), kExitDone) << mode;
    EXPECT_FALSE(exists(handoff())) << mode;
  }
  // One wait for each of the six modes: planPass receives only seams_.plan, which does not hold
  // the counting hook, so the direct calls above add nothing.
  EXPECT_EQ(waits_, 6);
}

TEST_F(PassTest, ModeTwoWithoutAnEntryLeavesAnEarlierHandoffFileAlone) {
  const std::string earlier = "scaleVal=1 offsetfrom=2 hOffset=3 vOffset=4";
  writeBytes(handoff(), earlier);
  // The first key has an entry with too few values and the second has none; either way there is no
  // placement to hand on.
  for (const std::string& key : {dir_.file("short.bmp"), dir_.file("other.bmp")}) {
    // A real picture is needed at each key, or the pass would end with kExitPictureFailed before
    // showing anything about the hand-off.
    writeBytes(key, test::solidBmp(20, 10, 0));
    EXPECT_EQ(run({key, "1000", "800", pictureSettings_, "2"}), kExitDone) << key;
    EXPECT_EQ(text(readBytes(handoff())), earlier) << key;
  }
  EXPECT_EQ(run({picture_, "1000", "800", dir_.file("absent.plist"), "2"}), kExitDone);
  EXPECT_EQ(text(readBytes(handoff())), earlier);
}

TEST_F(PassTest, HandoffReaderNeverFollowsALinkAndRemovesIt) {
  const std::string target = dir_.file("target");
  // These are valid fields, so following the link would produce a placement of 7, 7, 7, 7 and not
  // the default 100, 1, 0, 0 expected below.
  const std::string content = "scaleVal=7 offsetfrom=7 hOffset=7 vOffset=7";
  writeBytes(target, content);
  ASSERT_EQ(::symlink(target.c_str(), handoff().c_str()), 0);
  const PassPlan plan = planPass(
      parseArguments(3, std::vector<const char*>{"watermark", picture_.c_str(), "4"}.data()),
      seams_.plan);
  // Planning reports the link as the reason for the refused read and falls back to the default
  // placement, so the pass itself still succeeds.
  EXPECT_EQ(plan.handoff->read->status, Status(Error::fileIsLink));
  EXPECT_EQ(plan.handoff->decision.placement, (ImagePlacement{100, 1, 0, 0}));
  EXPECT_EQ(run({picture_, "1000", "800", "4"}), kExitDone);
  EXPECT_FALSE(exists(handoff()));
  EXPECT_EQ(text(readBytes(target)), content);
}

TEST_F(PassTest, HandoffWriterReplacesALinkAndLeavesItsTarget) {
  const std::string target = dir_.file("target");
  writeBytes(target, "precious");
  ASSERT_EQ(::symlink(target.c_str(), handoff().c_str()), 0);
  EXPECT_EQ(run({picture_, "1000", "800", pictureSettings_, "2"}), kExitDone);
  // Checks both sides of the replacement: the path now holds a regular full-length file, and the
  // former target keeps its text.
  EXPECT_FALSE(std::filesystem::is_symlink(handoff()));
  EXPECT_EQ(readBytes(handoff()).size(), kHandoffBytes);
  EXPECT_EQ(text(readBytes(target)), "precious");
}

TEST_F(PassTest, PipeAtTheHandoffPathDoesNotStallTheReader) {
  // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
  // plain blocking open would hang the test.
  ASSERT_EQ(::mkfifo(handoff().c_str(), 0600), 0);
  EXPECT_EQ(run({picture_, "1000", "800", "4"}), kExitDone);
  EXPECT_FALSE(exists(handoff()));
}

TEST_F(PassTest, UnwritableHandoffFileKeepsThePassAsItIs) {
  EXPECT_EQ(run({picture_, "1000", "800", pictureSettings_, "2"}), kExitDone);
  const std::vector<std::uint8_t> drawn = readBytes(raster());
  // The folder is missing, so the placement cannot be handed on. The exit status and the drawn
  // page must be the same as in the first run, because the hand-off only matters to a later pass.
  seams_.plan.handoffPath = dir_.file("no-such-folder/watermarkvalue");
  EXPECT_EQ(run({picture_, "1000", "800", pictureSettings_, "2"}), kExitDone);
  EXPECT_EQ(readBytes(raster()), drawn);
}

// The text pass's settings, as planned: the entry, or why there is none.
TEST_F(PassTest, PlanSaysWhyATextHasNoEntry) {
  const auto plan = [this](const char* key, const std::string& settings) {
    return planPass(parseArguments(
        6, std::vector<const char*>{"watermark", key, "400", "200", settings.c_str(), "1"}.data()));
  };
  const PassPlan found = plan("SAMPLE", textSettings_);
  ASSERT_TRUE(found.text);
  EXPECT_TRUE(found.text->draws());
  // Keys are matched exactly, including case. The near miss is reported in similarKeys but is not
  // used.
  const PassPlan other = plan("Sample", textSettings_);
  EXPECT_FALSE(other.text);
  EXPECT_EQ(other.settings.similarKeys, std::vector<std::string>{"SAMPLE"});
  const PassPlan spaced = plan("SAMPLE ", textSettings_);
  EXPECT_FALSE(spaced.text);
  // C3 opens a two-byte UTF-8 sequence and nothing follows it, so the key is invalid and gets its
  // own error instead of counting as not found.
  const PassPlan broken = plan("SAMP\xC3", textSettings_);
  EXPECT_EQ(broken.settings.why.error(), Error::keyNotUtf8);
  EXPECT_FALSE(broken.text);
  const PassPlan absent = plan("SAMPLE", dir_.file("none.plist"));
  EXPECT_EQ(absent.settings.file.status, Status(Error::fileMissing));
  EXPECT_EQ(absent.settings.file.status.failure().words(), "no file at " + dir_.file("none.plist"));
  EXPECT_FALSE(absent.text);
  // A text pass without an entry still writes its page, which stays white, so the plan must not
  // treat missing settings as a reason to skip the file.
  EXPECT_TRUE(absent.writesRaster());
}

// A program that renders through the library into its own sink gets exactly the raster file's
// rows.
TEST_F(PassTest, RenderedRowsAreTheRasterFilesBytes) {
  writeBytes(dir_.file("tiled.plist"), test::settingsXml({{picture_, {"37", "10", "0", "0"}}}));
  // Only modes 1 and 2 are used, as other picture modes take their placement from a hand-off file
  // that run() deletes, which would leave the second planning with a different one.
  const std::vector<std::vector<std::string>> passes = {
      {"SAMPLE", "700", "500", textSettings_, "1"},
      {picture_, "1000", "800", pictureSettings_, "2"},
      {picture_, "1000", "800", dir_.file("tiled.plist"), "2"},
  };
  for (const std::vector<std::string>& args : passes) {
    ASSERT_EQ(run(args), kExitDone) << args[0];
    std::vector<const char*> argv{"watermark"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    const PassPlan plan = planPass(parseArguments(static_cast<int>(argv.size()), argv.data()));
    // The sink receives pixel rows only, so the header is put in front here to match the file's
    // layout.
    std::vector<std::uint8_t> rows = headerBytes(plan.width, plan.height);
    // Appending the blocks as they come matches the file only if they arrive in order from top to
    // bottom, without gaps or repeats.
    ASSERT_TRUE(runPass(plan, [&rows](const RowBlock& block) -> Status {
                  rows.insert(rows.end(), block.pixels, block.pixels + block.bytes());
                  return {};
                }).ok());
    EXPECT_TRUE(rows == readBytes(raster())) << args[0];
  }
}

// Memory that runs out ends the pass with status 2 and leaves the earlier file: run in a child
// whose address space is capped, on a picture that decodes to far more than the cap.
TEST_F(PassTest, RunningOutOfMemoryIsStatusTwo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
  // 12000 x 12000 gray pixels: 144 MB decoded, from a small run-length file.
  writeBytes(picture_, test::rleBmp(12000, 12000, 0));
  // Gives the failing pass something to lose, so that the last check can tell an untouched file
  // from a missing or partly written one.
  writeBytes(raster(), "earlier");
  // Room for a little more than the process maps, far less than the picture.
  EXPECT_EQ(test::exitStatusWithMemoryCap(
                48u << 20,
                [&] {
                  // 12240 - 240 and 12250 - 250 give a page of 12000 x 12000, as large as the
                  // picture. The cap leaves 48 MiB of room, about a third of the 144 million bytes
                  // of decoded pixels.
                  return run({picture_, "12240", "12250", pictureSettings_, "2"});
                }),
            kExitNotWritten);
  // The child shares the file system but not its memory with this process, so the outcome is
  // checked through the exit status and the file.
  EXPECT_EQ(text(readBytes(raster())), "earlier");
}

}  // namespace
}  // namespace wm
