// The queue both filters' tests print on: in a temporary folder, a text settings file with the
// test's entries, a 64 x 32 gray logo with its picture settings (scale 150, anchor 3, offsets 5
// and -2) and a PPD that names both settings files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/print_support.h"
#include "support/picture_bytes.h"
#include "support/temp_dir.h"

namespace wm::test {

class FilterQueueTest : public ::testing::Test {
 protected:
  explicit FilterQueueTest(const std::vector<SettingsEntryText>& textEntries) {
    textSettings_ = dir_.file("text.plist");
    writeBytes(textSettings_, settingsXml(textEntries));
    picture_ = dir_.file("logo.bmp");
    std::vector<std::uint8_t> gray(64 * 32);
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>(i * 7);
    writeBytes(picture_, grayBmp(64, 32, gray));
    pictureSettings_ = dir_.file("pictures.plist");
    writePictureSettings({});
    ppd_ = writePpd({});
  }

  // Rewrites the picture settings: the logo's entry, then `more`.
  void writePictureSettings(std::vector<SettingsEntryText> more) {
    more.insert(more.begin(), {picture_, {"150", "3", "5", "-2"}});
    writeBytes(pictureSettings_, settingsXml(more));
  }

  // A PPD naming the settings files, then the `extra` lines, written under `name`.
  std::string writePpd(const std::vector<std::string>& extra, const std::string& name = "q.ppd") {
    std::vector<std::string> lines = {
        "*WatermarkTextSettings: \"" + textSettings_ + "\"",
        "*WatermarkPictureSettings: \"" + pictureSettings_ + "\"",
    };
    lines.insert(lines.end(), extra.begin(), extra.end());
    const std::string path = dir_.file(name);
    writeBytes(path, ppdText(lines));
    return path;
  }

  // The options of a job that asks for the text SAMPLE and the logo, and what it should draw.
  std::string bothOptions() const {
    return "watermark-text=SAMPLE watermark-picture='" + picture_ + "'";
  }
  ExpectedWatermark both() const { return {"SAMPLE", textSettings_, picture_, pictureSettings_}; }

  TempDir dir_;
  std::string textSettings_;
  std::string picture_;
  std::string pictureSettings_;
  std::string ppd_;
};

}  // namespace wm::test
