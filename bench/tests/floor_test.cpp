#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "measure.h"
#include "temp_folder.h"

namespace bench {
namespace {

using test::TempFolder;

int runFloor(const std::vector<std::string>& args, const TempFolder& folder) {
  ToolRun run;
  std::vector<std::string> argv = {WM_BENCH_FLOOR};
  argv.insert(argv.end(), args.begin(), args.end());
  run.commands.push_back({argv});
  return measureRun(run, folder.file("floor.log")).status;
}

class FloorWrites : public testing::TestWithParam<const char*> {};

// Both floors write exactly the renderer's white page: header, then width x height bytes 255.
// 700 x 400 is larger than one 256 KiB block, so the streaming floor ends on a partial block.
TEST_P(FloorWrites, HeaderThenWhiteRows) {
  TempFolder folder;
  ASSERT_EQ(runFloor({GetParam(), "700", "400", folder.file("page.raw")}, folder), 0);
  const auto bytes = test::readBytes(folder.file("page.raw"));
  ASSERT_EQ(bytes.size(), 12u + 700u * 400u);
  const std::vector<unsigned char> header = {0xBC, 0x02, 0, 0, 0x90, 0x01, 0, 0, 0xBC, 0x02, 0, 0};
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 12), header);
  EXPECT_TRUE(
      std::all_of(bytes.begin() + 12, bytes.end(), [](unsigned char b) { return b == 255; }));
}

// The file is replaced by a rename, like the renderer's: a link planted at the path is replaced,
// not written through, and no temporary file is left behind.
TEST_P(FloorWrites, ReplacesWhatIsAtThePath) {
  TempFolder folder;
  test::writeBytes(folder.file("victim"), {1, 2, 3});
  ASSERT_EQ(::symlink(folder.file("victim").c_str(), folder.file("page.raw").c_str()), 0);
  ASSERT_EQ(runFloor({GetParam(), "3", "2", folder.file("page.raw")}, folder), 0);
  EXPECT_EQ(test::readBytes(folder.file("victim")), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(test::readBytes(folder.file("page.raw")).size(), 18u);
  EXPECT_FALSE(std::filesystem::is_symlink(folder.file("page.raw")));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
    ++files;
  EXPECT_EQ(files, 3u);  // victim, page.raw, floor.log
}

INSTANTIATE_TEST_SUITE_P(BothFloors, FloorWrites, testing::Values("buffer", "stream"));

TEST(Floor, RefusesBadArguments) {
  TempFolder folder;
  const std::vector<std::vector<std::string>> cases = {
      {"fill", "3", "2", folder.file("a")},            // unknown way
      {"stream", "0", "2", folder.file("a")},          // side not positive
      {"stream", "3x", "2", folder.file("a")},         // not a number
      {"buffer", "50000", "50000", folder.file("a")},  // above 2^31 - 1 bytes
      {"stream", "3", "2"},                            // no output
  };
  for (const auto& args : cases) {
    EXPECT_EQ(runFloor(args, folder), 2) << args[0] << " " << args[1];
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("a")));
}

}  // namespace
}  // namespace bench
