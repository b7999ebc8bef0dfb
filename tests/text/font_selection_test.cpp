/*
 * Checks which font file a requested name, bold flag and italic flag lead to, and whether each
 * emphasis comes from a real face or has to be synthesised. The first two tests run table rows
 * through selectFont and compare only the file's last path component, so the folder does not
 * matter but the named fonts must be installed. The last test gives fallbackChoice hand-made faces
 * and needs no font files.
 */
#include "text/font_selection.h"

#include <gtest/gtest.h>

#include <string>

namespace wm {
namespace {

// A path without a slash comes back whole: rfind then gives npos, and npos + 1 wraps to 0.
std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(SelectFont, ByFullNameOrSubstitute) {
  struct Case {
    const char* name;
    bool substitute;
    const char* file;
  } cases[] = {
      {"DejaVu Sans", false, "DejaVuSans.ttf"},
      {"DejaVu Sans Bold", false, "DejaVuSans-Bold.ttf"},
      {"dejavu sans bold", false, "DejaVuSans-Bold.ttf"},  // compared as the configuration does
      {"Liberation Serif Italic", false, "LiberationSerif-Italic.ttf"},
      {"Droid Sans Fallback", false, "DroidSansFallbackFull.ttf"},
      {"Arial", true, "LiberationSans-Regular.ttf"},  // the configuration's metric alias
      {"", true, "DejaVuSans.ttf"},                   // the default sans-serif face
  };
  for (const Case& c : cases) {
    const FontSelection s = selectFont(c.name, false, false);
    // Stops the test at the first row without a face, because the checks below read the chosen
    // drawing.
    ASSERT_TRUE(s.found) << c.name;
    EXPECT_EQ(s.substitute, c.substitute) << c.name;
    EXPECT_EQ(fileName(s.drawing.face.file), c.file) << c.name;
    // Emphasis records what the caller asked for, not how the face looks: "DejaVu Sans Bold" with
    // both flags false still gives notAsked.
    EXPECT_EQ(s.drawing.bold, Emphasis::notAsked);
    EXPECT_EQ(s.drawing.italic, Emphasis::notAsked);
  }
  // An unknown name still yields a face, marked as a substitute. Its file is not compared, since
  // it depends on the machine's configuration.
  const FontSelection unknown = selectFont("Nothing Like This Font 123", false, false);
  ASSERT_TRUE(unknown.found);
  EXPECT_TRUE(unknown.substitute);
}

TEST(SelectFont, RealBoldAndItalicFacesOrSynthesised) {
  struct Case {
    const char* name;
    bool bold;
    bool italic;
    const char* file;
    Emphasis boldBy;
    Emphasis italicBy;
  } cases[] = {
      {"DejaVu Sans", true, false, "DejaVuSans-Bold.ttf", Emphasis::realFace, Emphasis::notAsked},
      {"DejaVu Sans", false, true, "DejaVuSans-Oblique.ttf", Emphasis::notAsked,
       Emphasis::realFace},
      {"DejaVu Sans", true, true, "DejaVuSans-BoldOblique.ttf", Emphasis::realFace,
       Emphasis::realFace},
      {"DejaVu Sans Condensed", true, false, "DejaVuSansCondensed-Bold.ttf", Emphasis::realFace,
       Emphasis::notAsked},  // the width is kept
      {"Liberation Serif", true, true, "LiberationSerif-BoldItalic.ttf", Emphasis::realFace,
       Emphasis::realFace},
      {"DejaVu Sans Bold", true, false, "DejaVuSans-Bold.ttf", Emphasis::realFace,
       Emphasis::notAsked},  // already bold
      {"DejaVu Sans Bold", false, true, "DejaVuSans-BoldOblique.ttf", Emphasis::notAsked,
       Emphasis::realFace},  // keeps its weight
      {"Droid Sans Fallback", true, false, "DroidSansFallbackFull.ttf", Emphasis::synthesised,
       Emphasis::notAsked},
      {"Droid Sans Fallback", true, true, "DroidSansFallbackFull.ttf", Emphasis::synthesised,
       Emphasis::synthesised},
      {"DejaVu Sans Mono", false, true, "DejaVuSansMono-Oblique.ttf", Emphasis::notAsked,
       Emphasis::realFace},
  };
  for (const Case& c : cases) {
    const FontSelection s = selectFont(c.name, c.bold, c.italic);
    ASSERT_TRUE(s.found) << c.name;
    // Synthesising is not substituting: "Droid Sans Fallback" asked for in bold keeps its own file
    // and only boldBy changes.
    EXPECT_FALSE(s.substitute) << c.name;
    EXPECT_EQ(fileName(s.drawing.face.file), c.file) << c.name << " " << c.bold << c.italic;
    EXPECT_EQ(s.drawing.bold, c.boldBy) << c.name << " " << c.bold << c.italic;
    EXPECT_EQ(s.drawing.italic, c.italicBy) << c.name << " " << c.bold << c.italic;
  }
}

TEST(SelectFont, FallbackFacesSynthesiseWhatTheyLack) {
  // No file is set here: the choice has to follow from weight and slant alone.
  FontFaceRef regular;
  regular.weight = 80;
  regular.slant = 0;
  const FaceChoice plain = fallbackChoice(regular, true, true);
  EXPECT_EQ(plain.bold, Emphasis::synthesised);
  EXPECT_EQ(plain.italic, Emphasis::synthesised);
  FontFaceRef boldItalic;
  boldItalic.weight = 200;
  boldItalic.slant = 100;
  const FaceChoice real = fallbackChoice(boldItalic, true, true);
  EXPECT_EQ(real.bold, Emphasis::realFace);
  EXPECT_EQ(real.italic, Emphasis::realFace);
  // The same bold italic face as above, now with nothing asked for, reports notAsked for both
  // although its weight and slant are unchanged.
  const FaceChoice unasked = fallbackChoice(boldItalic, false, false);
  EXPECT_EQ(unasked.bold, Emphasis::notAsked);
  EXPECT_EQ(unasked.italic, Emphasis::notAsked);
}

}  // namespace
}  // namespace wm
