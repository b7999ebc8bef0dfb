// The starter settings that the package installs into /etc/cups/watermark (config/): both read as
// settings files, and each text entry drawn with the very font it names, one the package's
// dependencies install (no substitute).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/arguments.h"
#include "driver/pass_plan.h"
#include "settings/settings_file.h"

namespace wm::test {
namespace {

const std::string kConfig = std::string(WM_SOURCE_DIR) + "/config/";

TEST(StarterSettings, TextEntriesDrawWithTheFontsTheyName) {
  const std::string path = kConfig + "text.plist";
  const SettingsFile file = loadSettingsFile(path);
  ASSERT_TRUE(file.present()) << "not read as a settings file";
  EXPECT_EQ(file.form, "XML");
  ASSERT_GE(file.entries.size(), 4u);
  for (const auto& [key, entry] : file.entries) {
    SCOPED_TRACE(key);
    EXPECT_EQ(entry.size(), 9u) << "every field written out";
    const std::vector<const char*> argv = {"watermark", key.c_str(),  "4960",
                                           "7016",      path.c_str(), "1"};
    const PassPlan plan = planPass(parseArguments(static_cast<int>(argv.size()), argv.data()));
    ASSERT_TRUE(plan.text.has_value());
    EXPECT_TRUE(plan.text->draws());
    EXPECT_TRUE(plan.text->font.found);
    EXPECT_FALSE(plan.text->font.substitute)
        << "no installed face is named " << plan.text->font.requestedName;
  }
}

TEST(StarterSettings, PictureSettingsStartEmpty) {
  const SettingsFile file = loadSettingsFile(kConfig + "pictures.plist");
  ASSERT_TRUE(file.present()) << "not read as a settings file";
  EXPECT_TRUE(file.entries.empty());
}

}  // namespace
}  // namespace wm::test
