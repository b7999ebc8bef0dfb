#include "queue/cups_server.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace wm {
namespace {

namespace fs = std::filesystem;

TEST(CupsServer, TheFilterUserIsReadNeverGuessed) {
  test::TempDir dir;
  // No cups-files.conf: cupsd's own defaults.
  Result<RunIdentity> none = filterIdentity(dir.path().string());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->user, "lp");
  EXPECT_EQ(none->group, "lp");
  test::writeBytes(dir.file("cups-files.conf"),
                   "# a comment\n  User printing\nGroup lpadmin sys\nSystemGroup root\n");
  Result<RunIdentity> named = filterIdentity(dir.path().string());
  ASSERT_TRUE(named);
  EXPECT_EQ(named->user, "printing");
  EXPECT_EQ(named->group, "lpadmin");
  // There, but not a file that can be read: unknown, with the path in the words.
  fs::remove(dir.file("cups-files.conf"));
  fs::create_directory(dir.file("cups-files.conf"));
  Result<RunIdentity> unreadable = filterIdentity(dir.path().string());
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.failure().words().find(dir.file("cups-files.conf")), std::string::npos);
}

TEST(CupsServer, WhichProgramsCupsdRunsAsRootAndWhichItRefuses) {
  struct Case {
    uid_t owner;
    mode_t mode;
    bool asRoot;
    bool refused;
  } cases[] = {
      {0, 0755, false, false}, {0, 0700, true, false}, {0, 0744, true, false},
      {0, 0711, true, false},  {0, 0775, false, true}, {0, 0757, false, true},
      {1, 0755, false, true},  {1, 0700, true, true},
  };
  for (const Case& c : cases) {
    struct stat st {};
    st.st_uid = c.owner;
    st.st_mode = S_IFREG | c.mode;
    EXPECT_EQ(cupsdRunsAsRoot(st), c.asRoot) << std::oct << c.mode;
    EXPECT_EQ(notRootsAlone(st).has_value(), c.refused) << std::oct << c.mode << " " << c.owner;
  }
}

}  // namespace
}  // namespace wm
