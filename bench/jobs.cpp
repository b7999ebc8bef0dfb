/*
 * Turns a job, a page and a tool into the commands, environment and output path of one run, and
 * holds the tables of jobs and pages. toolRun() is the way in: it picks the builder for the tool,
 * then adds the raster's path and size. The builders only describe commands and start nothing. Two
 * steps must come first: the result of measureVipsText() has to be in setup.text, and
 * makeGeneratedPicture() has to have made the picture of a job that needs one. Intermediate files
 * have fixed names in the work folder, so two benchmarks cannot share it at once.
 */
#include "jobs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace bench {

namespace {

std::string str(std::int64_t value) { return std::to_string(value); }

// A factor as short decimal text (3, 0.5).
std::string decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
std::int32_t roundToInt(double value) { return static_cast<std::int32_t>(std::lround(value)); }

std::string work(const Setup& setup, const std::string& name) { return setup.work + "/" + name; }

// libvips saves by the suffix of the output name; this link to /dev/stdout (made by the harness)
// lets the last command write the raw rows into the pipe that follows the header.
std::string vipsStdout(const Setup& setup) { return work(setup, "stdout.raw"); }

// Asks vipsheader for one field of a file in the work folder. Text that does not begin with a
// number reads as 0.
std::int32_t readHeaderField(const Setup& setup, const std::string& file, const char* field) {
  const std::string text = captureOutput({"vipsheader", "-f", field, work(setup, file)});
  return static_cast<std::int32_t>(std::atoi(text.c_str()));
}

// The program is a parameter so that the renderer and its baseline get exactly the same arguments
// and differ only in the build.
ToolRun rendererRun(const Setup& setup, const Job& job, const Page& page,
                    const std::string& program) {
  ToolRun run;
  if (job.kind == JobKind::text) {
    run.commands.push_back(
        {{program, job.key, str(page.width), str(page.height), kTextSettings, "1"}});
  } else {
    // A picture pass takes its page as width - 240 by height - 250.
    const std::string key = job.generatedSide > 0 ? picturePath(setup, job) : job.key;
    // Adding the margins here makes the raster come out at the page's own size: A4 is passed as
    // 5200 by 7266 and gives 4960 by 7016, the size the other tools write.
    run.commands.push_back({{program, key, str(page.width + 240), str(page.height + 250),
                             pictureSettingsPath(setup, job), "2"}});
  }
  return run;
}

ToolRun floorRun(const Setup& setup, const Page& page, Tool tool) {
  ToolRun run;
  run.commands.push_back({{setup.floor, tool == Tool::floorBuffer ? "buffer" : "stream",
                           str(page.width), str(page.height), outputPath(setup, tool)}});
  return run;
}

// Gray 1 - sqrt(25 / 100) = 0.5: the mask's 255 becomes 127.5, its 0 stays white.
ToolRun vipsText(const Setup& setup, const Page& page) {
  const TextGeometry& g = setup.text;
  const double theta = kTextAngleDegrees * std::numbers::pi / 180.0;
  // The rotated image is centred on the centre of the ink box; the baseline midpoint lies half an
  // ink height below that centre before turning. Put the baseline midpoint on the page centre.
  const double half = 0.5 * g.inkHeight;
  // With an ink height of 40 and an angle of 45 degrees, half is 20 and the shift 14.14. A rotated
  // width of 1000 on A4 then gives 2480 - 500 - 14.14, rounded to 1966.
  const std::int32_t x =
      roundToInt(0.5 * page.width - 0.5 * g.rotatedWidth - half * std::sin(theta));
  const std::int32_t y =
      roundToInt(0.5 * page.height - 0.5 * g.rotatedHeight - half * std::cos(theta));
  // Each command reads the file the one before it wrote, and only the last writes to the raster.
  // The linear step must follow the turn: the corners that turning adds are 0, and it makes them
  // white together with the rest of the background. The "--" keeps vips from reading the negative
  // numbers as options.
  ToolRun run;
  run.commands = {
      {{"vips", "text", work(setup, "vips-text.v"), "CONFIDENTIAL", "--font",
        std::string(kVipsFont) + " " + str(kTextPixels), "--dpi", "72"}},
      {{"vips", "rotate", work(setup, "vips-text.v"), work(setup, "vips-rotated.v"), "--",
        str(roundToInt(-kTextAngleDegrees))}},
      {{"vips", "linear", work(setup, "vips-rotated.v"), work(setup, "vips-gray.v"), "--uchar",
        "--", "-0.5", "255"}},
      {{"vips", "embed", work(setup, "vips-gray.v"), vipsStdout(setup), str(x), str(y),
        str(page.width), str(page.height), "--extend", "background", "--background", "255"},
       Stdout::rasterPipe},
  };
  return run;
}

ToolRun vipsPicture(const Setup& setup, const Job& job, const Page& page) {
  ToolRun run;
  std::string source = picturePath(setup, job);
  // Colours are converted first and transparency is then laid on white, so 255 is a gray value
  // here. source moves along to the newest file, and the steps below work on whatever it names. A
  // picture marked grayOpaque needs neither step.
  if (!job.grayOpaque) {
    run.commands.push_back({{"vips", "colourspace", source, work(setup, "vips-gray.v"), "b-w"}});
    run.commands.push_back({{"vips", "flatten", work(setup, "vips-gray.v"),
                             work(setup, "vips-flat.v"), "--background", "255"}});
    source = work(setup, "vips-flat.v");
  }
  if (job.tiled && job.grayOpaque) {
    // libvips cannot make a tile smaller than a pixel; a 1 x 1 picture tiled at 1 % covers the
    // page with its colour, which is what repeating the pixel itself gives. Repeating a single
    // pixel over a page takes libvips seconds, so it first makes a 256 x 256 block of it.
    run.commands.push_back(
        {{"vips", "replicate", source, work(setup, "vips-block.v"), "256", "256"}});
    source = work(setup, "vips-block.v");
  }
  // The tile is drawn at its own size: job.scale is not used on this branch. That fits the jobs
  // tiled at 100 %, and the 1 x 1 picture through the block made above.
  if (job.tiled) {
    // A tile grid line lies at x = 20 mm, the first row hangs from the top edge.
    run.commands.push_back(
        {{"vips", "embed", source, vipsStdout(setup), str(roundToInt(kTileGridX)), "0",
          str(page.width), str(page.height), "--extend", "repeat"},
         Stdout::rasterPipe});
  } else {
    // resize takes a factor and not a percentage: 300 becomes 3 and 5 becomes 0.05. Dividing by
    // 100.0 keeps the fraction.
    run.commands.push_back({{"vips", "resize", source, work(setup, "vips-scaled.v"),
                             decimal(job.scale / 100.0), "--kernel", "linear"}});
    run.commands.push_back(
        {{"vips", "gravity", work(setup, "vips-scaled.v"), vipsStdout(setup), "centre",
          str(page.width), str(page.height), "--extend", "background", "--background", "255"},
         Stdout::rasterPipe});
  }
  return run;
}

// Builds a single convert command whose arguments run in order: make or load the page, draw on it,
// then write it out. The order matters, since a setting such as -size or -background acts only on
// what follows it.
ToolRun magickRun(const Setup& setup, const Job& job, const Page& page) {
  const std::string size = str(page.width) + "x" + str(page.height);
  std::vector<std::string> argv = {"convert-im6.q16"};
  if (job.kind == JobKind::text) {
    // Without -gravity, -annotate puts the left end of the baseline at +X+Y and turns the line
    // about it (clockwise for positive angles, y being down).
    const double theta = kTextAngleDegrees * std::numbers::pi / 180.0;
    const double halfWidth = 0.5 * setup.text.inkWidth;
    // Steps back from the page centre by half the ink width along the slanted line. With an ink
    // width of 400 at 45 degrees the step is 141.42 each way, so A4 gives x = 2339 and y = 3649. y
    // grows because the left end lies lower on the page.
    const std::int32_t x = roundToInt(0.5 * page.width - halfWidth * std::cos(theta));
    const std::int32_t y = roundToInt(0.5 * page.height + halfWidth * std::sin(theta));
    // A turn of 45 degrees against the clock is written as 315 with it, the same turn vips gets as
    // -45.
    const std::string angle = str(roundToInt(360.0 - kTextAngleDegrees));
    argv.insert(argv.end(), {"-size", size, "xc:white", "-font", kMagickFont, "-pointsize",
                             str(kTextPixels), "-density", "72", "-fill", "gray(50%)", "-annotate",
                             angle + "x" + angle + "+" + str(x) + "+" + str(y), "CONFIDENTIAL"});
  } else if (job.tiled && job.grayOpaque) {
    argv.insert(argv.end(), {"-size", size, "tile:" + job.picture});
  } else if (job.tiled) {
    // Rolling the tile puts the grid line at x = 20 mm when the pattern starts at the page's
    // corner. Filling the page with the tile as a pattern is several times faster than tile:
    // for tiles this small.
    std::string roll = "+";
    roll += str(roundToInt(kTileGridX));
    roll += "+0";
    argv.insert(argv.end(), {"(", job.picture, "-background", "white", "-flatten"});
    // The finished tile is stored in memory under the name mpr:tile. The +delete that follows
    // drops it from the image list, so the white page is the only image left to draw on and write.
    argv.insert(argv.end(), {"-colorspace", "gray", "-roll", roll, "-write", "mpr:tile"});
    argv.insert(argv.end(), {"+delete", ")", "-size", size, "xc:white"});
    argv.insert(argv.end(), {"-tile", "mpr:tile", "-draw", "color 0,0 reset"});
  } else {
    // The brackets limit the gray conversion and the resize to the picture; without them the page
    // would be enlarged as well.
    argv.insert(argv.end(), {"-size", size, "xc:white", "(", job.picture, "-colorspace", "gray",
                             "-filter", "triangle", "-resize", str(job.scale) + "%", ")",
                             "-gravity", "center", "-composite"});
  }
  // Writes bare rows of one byte per pixel with no header, which is why they can follow the header
  // already in the raster file.
  argv.insert(argv.end(), {"-depth", "8", "gray:-"});
  ToolRun run;
  run.commands.push_back({argv, Stdout::raster});
  run.environment = {"MAGICK_CONFIGURE_PATH=" + setup.magickPolicyDir,
                     "MAGICK_TEMPORARY_PATH=" + setup.work};
  return run;
}

}  // namespace

// A4 must stay first: the command lines in the results file are taken from the front of this list.
const std::vector<Page>& allPages() {
  static const std::vector<Page> pages = {{"A4", 4960, 7016}, {"A3", 7016, 9921}};
  return pages;
}

// The names are what --jobs accepts, and they also go into file names. The centred and tiled jobs
// share their logos but not their keys: the tiled ones begin with "./", so the renderer is given a
// different string for the same picture.
const std::vector<Job>& allJobs() {
  static const std::vector<Job> jobs = {
      {"text", "CONFIDENTIAL, DejaVu Sans Bold 48, darkness 25, 45 deg", JobKind::text, "",
       "CONFIDENTIAL", 0, false, false},
      {"centre-200", "logo 200x100 centred at 300 %", JobKind::picture, "examples/logo-small.png",
       "examples/logo-small.png", 300, false, false},
      {"centre-600", "logo 600x300 centred at 300 %", JobKind::picture, "examples/logo.png",
       "examples/logo.png", 300, false, false},
      {"tile-200", "logo 200x100 tiled at 100 %", JobKind::picture, "examples/logo-small.png",
       "./examples/logo-small.png", 100, true, false},
      {"tile-600", "logo 600x300 tiled at 100 %", JobKind::picture, "examples/logo.png",
       "./examples/logo.png", 100, true, false},
      {"tile-1x1", "1x1 picture tiled at 1 %", JobKind::picture, "bench/pictures/dot-1x1.png",
       "bench/pictures/dot-1x1.png", 1, true, true},
      {"big-16384", "RGB PNG 16384x16384 (made at bench time) centred at 5 %", JobKind::picture, "",
       "", 5, false, false, 16384, false},
  };
  return jobs;
}

// The one place that decides where a job's picture lies. The maker, the renderer and vips all ask
// here, so they agree on the file.
std::string picturePath(const Setup& setup, const Job& job) {
  if (job.generatedSide <= 0) return job.picture;
  return work(setup, job.name + ".png");
}

std::string pictureSettingsPath(const Setup& setup, const Job& job) {
  if (job.generatedSide <= 0) return kPictureSettings;
  return work(setup, job.name + ".plist");
}

// Makes the picture and then a settings file for it, and returns true at once for a job that needs
// neither. measureRun() serves only to start the maker and log it; its time is dropped, and the
// --timeout value is not passed on.
bool makeGeneratedPicture(const Setup& setup, const Job& job, const std::string& maker) {
  if (job.generatedSide <= 0) return true;
  const std::string side = str(job.generatedSide);
  const ToolRun make{{{{maker, side, side, picturePath(setup, job)}}}, {}, {}, 0, 0};
  if (measureRun(make, work(setup, job.name + "-make.log")).status != 0) return false;
  std::FILE* out = std::fopen(pictureSettingsPath(setup, job).c_str(), "w");
  if (out == nullptr) return false;
  // The key must be the very path that rendererRun() passes as the picture. The first value is the
  // scale and the second 10 for a tiled job or 0 for a centred one, so big-16384 gets 5 and 0.
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "\t<key>%s</key>\n\t<array><string>%d</string><string>%d</string>"
               "<string>0</string><string>0</string></array>\n</dict>\n</plist>\n",
               picturePath(setup, job).c_str(), job.scale, job.tiled ? 10 : 0);
  // Closing writes out what is still buffered, so a full disk may show up only here.
  return std::fclose(out) == 0;
}

// The position in kToolOrder is also the index into the statuses, checks, problems and samples of
// a cell.
std::size_t toolIndex(Tool tool) {
  for (std::size_t i = 0; i < kToolOrder.size(); ++i) {
    if (kToolOrder[i] == tool) return i;
  }
  return 0;
}

const char* toolName(Tool tool) {
  switch (tool) {
    case Tool::floorStream:
      return "floor: stream";
    case Tool::baseline:
      return "watermark (before)";
    case Tool::watermark:
      return "watermark";
    case Tool::vips:
      return "vips";
    case Tool::floorBuffer:
      return "floor: buffer";
    case Tool::convert:
      return "convert";
  }
  return "?";
}

// Runs the first two commands of vipsText() for real and reads the sizes of their results. Text,
// font, size, dpi and angle must stay the same in both places, or the text is placed by the sizes
// of a different image.
TextGeometry measureVipsText(const Setup& setup) {
  const std::string text = work(setup, "vips-text.v");
  const std::string rotated = work(setup, "vips-rotated.v");
  captureOutput({"vips", "text", text, "CONFIDENTIAL", "--font",
                 std::string(kVipsFont) + " " + str(kTextPixels), "--dpi", "72"});
  captureOutput({"vips", "rotate", text, rotated, "--", str(roundToInt(-kTextAngleDegrees))});
  TextGeometry g;
  g.inkWidth = readHeaderField(setup, "vips-text.v", "width");
  g.inkHeight = readHeaderField(setup, "vips-text.v", "height");
  g.rotatedWidth = readHeaderField(setup, "vips-rotated.v", "width");
  g.rotatedHeight = readHeaderField(setup, "vips-rotated.v", "height");
  return g;
}

// The renderer and the baseline share one path, so whichever ran last owns the file. The others
// have a file each in the work folder; vips.raw is the raster itself, not the stdout.raw link that
// vips is told to write to.
std::string outputPath(const Setup& setup, Tool tool) {
  switch (tool) {
    case Tool::baseline:
    case Tool::watermark:
      return kRendererOutput;
    case Tool::floorStream:
      return work(setup, "floor-stream.raw");
    case Tool::floorBuffer:
      return work(setup, "floor-buffer.raw");
    case Tool::vips:
      return work(setup, "vips.raw");
    case Tool::convert:
      return work(setup, "convert.raw");
  }
  return {};
}

ToolRun toolRun(const Setup& setup, const Job& job, const Page& page, Tool tool) {
  ToolRun run;
  switch (tool) {
    case Tool::baseline:
      run = rendererRun(setup, job, page, setup.baseline);
      break;
    case Tool::watermark:
      run = rendererRun(setup, job, page, setup.program);
      break;
    case Tool::floorStream:
    case Tool::floorBuffer:
      run = floorRun(setup, page, tool);
      break;
    case Tool::vips:
      run = job.kind == JobKind::text ? vipsText(setup, page) : vipsPicture(setup, job, page);
      break;
    case Tool::convert:
      run = magickRun(setup, job, page);
      break;
  }
  // Set after the switch because each builder returns a fresh run that replaces the whole
  // variable; values set earlier would be lost.
  run.rasterPath = outputPath(setup, tool);
  run.width = page.width;
  run.height = page.height;
  return run;
}

}  // namespace bench
