// Which watermark a job asks for: its options, the queue's choices and defaults, and a required
// default.
#include "print/watermark_request.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/status_printing.h"

namespace wm {
namespace {

// On a queue that requires its watermark, no option removes or replaces a default that is not
// None; the other kind may be added. (The marked choices are what the job's own -o
// WatermarkText=... made of the defaults.)
TEST(WatermarkRequest, ARequiredDefaultIsKeptWhateverTheJobSays) {
  struct Case {
    const char* options;
    std::optional<PpdChoice> markedText;
    const char* defaultText;     // nullptr: None
    const char* defaultPicture;  // nullptr: None
    const char* text;            // nullptr: no text
    const char* picture;         // nullptr: no picture
    bool keptText;
  } cases[] = {
      {"", PpdChoice{"T1", "CONFIDENTIAL"}, "CONFIDENTIAL", nullptr, "CONFIDENTIAL", nullptr,
       false},
      {"", PpdChoice{"None", "None"}, "CONFIDENTIAL", nullptr, "CONFIDENTIAL", nullptr, true},
      {"watermark-text=", {}, "CONFIDENTIAL", nullptr, "CONFIDENTIAL", nullptr, true},
      {"watermark-text=DRAFT", {}, "CONFIDENTIAL", nullptr, "CONFIDENTIAL", nullptr, true},
      {"", PpdChoice{"T2", "DRAFT"}, "CONFIDENTIAL", nullptr, "CONFIDENTIAL", nullptr, true},
      {"watermark-picture=/logo.png",
       {},
       "CONFIDENTIAL",
       nullptr,
       "CONFIDENTIAL",
       "/logo.png",
       false},
      {"watermark-text=CONFIDENTIAL", {}, "CONFIDENTIAL", nullptr, "CONFIDENTIAL", nullptr, false},
      // The forms mixed: the job's choice of text is not taken, its picture is added.
      {"watermark-picture=/logo.png WatermarkText=T2", PpdChoice{"T2", "DRAFT"}, "CONFIDENTIAL",
       nullptr, "CONFIDENTIAL", "/logo.png", true},
      // A required picture: the job may add text, never remove the picture.
      {"watermark-text=DRAFT watermark-picture=",
       {},
       nullptr,
       "/logo.png",
       "DRAFT",
       "/logo.png",
       false},
      // Nothing required of either kind: the job decides.
      {"watermark-text=", {}, nullptr, nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    QueueWatermarks queue;
    queue.required = true;
    queue.text = c.markedText;
    if (c.defaultText) queue.defaultText = PpdChoice{"T1", c.defaultText};
    if (c.defaultPicture) queue.defaultPicture = PpdChoice{"P1", c.defaultPicture};
    queue.picture = queue.defaultPicture;
    const WatermarkRequest job = decideWatermarkRequest(parseJobOptions(c.options), queue);
    SCOPED_TRACE(c.options);
    if (c.text) {
      ASSERT_TRUE(job.text);
      EXPECT_EQ(job.text->key, c.text);
    } else {
      EXPECT_FALSE(job.text);
    }
    if (c.picture) {
      ASSERT_TRUE(job.picture);
      EXPECT_EQ(job.picture->key, c.picture);
    } else {
      EXPECT_FALSE(job.picture);
    }
    EXPECT_EQ(job.keptRequiredText, c.keptText);
  }
}

TEST(WatermarkRequest, JobOptionsOrTheQueuesChoices) {
  QueueWatermarks queue;
  queue.text = PpdChoice{"T1", "CONFIDENTIAL"};
  queue.picture = PpdChoice{"None", "None"};
  queue.textSettings = "/srv/text.plist";

  const auto decide = [&](const std::string& options) {
    return decideWatermarkRequest(parseJobOptions(options), queue);
  };
  WatermarkRequest job = decide("");
  ASSERT_TRUE(job.text);
  EXPECT_EQ(job.text->key, "CONFIDENTIAL");
  EXPECT_FALSE(job.picture);
  EXPECT_EQ(job.textSettings, "/srv/text.plist");
  EXPECT_EQ(job.pictureSettings, kQueuePictureSettingsPath);

  job = decide("watermark-text='TOP SECRET' copies=2");
  ASSERT_TRUE(job.text);
  EXPECT_EQ(job.text->key, "TOP SECRET");
  EXPECT_FALSE(job.picture);

  job = decide("watermark-text= watermark-picture=/srv/logo.png");
  EXPECT_FALSE(job.text);
  EXPECT_TRUE(job.picture);
  EXPECT_FALSE(decide("watermark-text=").any());

  queue.text = PpdChoice{"None", "None"};
  EXPECT_FALSE(decide("").any());
  queue.text.reset();
  EXPECT_FALSE(decide("").any());
  EXPECT_EQ(decide("").textSettings, "/srv/text.plist");

  // A choice's text as long as libcups keeps them may have been cut short.
  queue.text = PpdChoice{"T9", std::string(kPpdChoiceTextBytes, 'x')};
  EXPECT_TRUE(decide("").text->keyMayBeCut);
}

// Each kind takes its key from whichever form of option names it, else from the queue's default;
// the job option of a kind wins over the PPD option's choice of the same kind. The marked choices
// are what -o WatermarkText=... and -o WatermarkPicture=... made of the defaults.
TEST(WatermarkRequest, EachKindFromWhicheverFormNamesIt) {
  const PpdChoice none{"None", "None"};
  const PpdChoice confidential{"T1", "CONFIDENTIAL"};
  const PpdChoice draft{"T2", "DRAFT"};
  const PpdChoice logo{"P1", "/srv/logo.png"};
  struct Case {
    const char* options;
    PpdChoice defaultText, markedText, defaultPicture, markedPicture;
    const char* text;     // nullptr: no text
    const char* picture;  // nullptr: no picture
  } cases[] = {
      {"", confidential, confidential, none, none, "CONFIDENTIAL", nullptr},
      // A job option of one kind leaves the other kind's default alone.
      {"watermark-picture=/srv/other.png", confidential, confidential, none, none, "CONFIDENTIAL",
       "/srv/other.png"},
      {"watermark-text=SECRET", none, none, logo, logo, "SECRET", "/srv/logo.png"},
      // The two forms together: each kind from its own.
      {"watermark-picture=/srv/other.png WatermarkText=T2", none, draft, none, none, "DRAFT",
       "/srv/other.png"},
      {"watermark-text=SECRET WatermarkPicture=P1", none, none, none, logo, "SECRET",
       "/srv/logo.png"},
      {"watermark-picture=/srv/other.png WatermarkText=None", confidential, none, none, none,
       nullptr, "/srv/other.png"},
      // Both forms of one kind: the job option wins, an empty one included.
      {"watermark-text=SECRET WatermarkText=T2", none, draft, none, none, "SECRET", nullptr},
      {"watermark-text= WatermarkText=T2", confidential, draft, logo, logo, nullptr,
       "/srv/logo.png"},
      {"watermark-picture= WatermarkText=T2", none, draft, logo, logo, "DRAFT", nullptr},
  };
  for (const Case& c : cases) {
    QueueWatermarks queue;
    queue.defaultText = c.defaultText;
    queue.text = c.markedText;
    queue.defaultPicture = c.defaultPicture;
    queue.picture = c.markedPicture;
    const WatermarkRequest job = decideWatermarkRequest(parseJobOptions(c.options), queue);
    SCOPED_TRACE(c.options);
    EXPECT_EQ(job.text ? std::optional(job.text->key) : std::nullopt,
              c.text ? std::optional<std::string>(c.text) : std::nullopt);
    EXPECT_EQ(job.picture ? std::optional(job.picture->key) : std::nullopt,
              c.picture ? std::optional<std::string>(c.picture) : std::nullopt);
    EXPECT_FALSE(job.keptRequiredText);
    EXPECT_FALSE(job.keptRequiredPicture);
  }
}

TEST(WatermarkRequest, OptionsParseAsCupsParsesThem) {
  const std::vector<JobOption> options =
      parseJobOptions("watermark-text=\"A B\" Duplex=DuplexNoTumble noCollate");
  EXPECT_EQ(findJobOption(options, "watermark-text"), std::optional<std::string>("A B"));
  EXPECT_EQ(findJobOption(options, "WATERMARK-TEXT"), std::optional<std::string>("A B"));
  EXPECT_EQ(findJobOption(options, "collate"), std::optional<std::string>("false"));
  EXPECT_FALSE(findJobOption(options, "watermark-picture"));
}

}  // namespace
}  // namespace wm
