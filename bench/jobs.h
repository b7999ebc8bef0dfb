// What the harness measures: the passes (jobs) at each page size, and for each the command lines
// of every tool that produces the same page: the renderer, the two floors, libvips and
// ImageMagick.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "measure.h"

namespace bench {

struct Page {
  std::string name;
  std::int32_t width;  // canvas size in device pixels at 600 dpi
  std::int32_t height;
};

// A4 and A3 at 600 dpi.
const std::vector<Page>& allPages();

enum class JobKind { text, picture };

struct Job {
  std::string name;   // short name for --jobs and the tables
  std::string title;  // what is drawn
  JobKind kind;
  std::string picture;  // picture file the other tools read (picture jobs)
  std::string key;      // argument 1 of the renderer: the text, or the picture path as keyed
  std::int32_t scale;   // percent (picture jobs)
  bool tiled;           // picture jobs: tiled (else centred)
  bool grayOpaque;      // picture jobs: already gray without alpha, so the other tools need no
                        // conversion step
  // Picture jobs on a picture made at bench time (wm-bench-picture) in the work folder: its side
  // (0: `picture` is a file of the repository). The renderer then reads a settings file written
  // beside it, keyed by that path.
  std::int32_t generatedSide = 0;
  bool magick = true;  // false: ImageMagick is not run (its pixel cache would not fit)
};

const std::vector<Job>& allJobs();

// The tools in the order they run within a round: the renderer runs right after the streaming
// floor and right before vips, so that both of its ratios come from runs back to back.
// `baseline` is another build of the renderer (--baseline), for before/after comparisons; it runs
// first, since it writes the same fixed raster file that the renderer's own run then replaces.
enum class Tool { baseline, floorStream, watermark, vips, floorBuffer, convert };
inline constexpr std::array<Tool, 6> kToolOrder = {Tool::baseline,    Tool::floorStream,
                                                   Tool::watermark,   Tool::vips,
                                                   Tool::floorBuffer, Tool::convert};
inline constexpr std::size_t kToolCount = kToolOrder.size();
std::size_t toolIndex(Tool tool);
const char* toolName(Tool tool);

// The text as libvips renders it, measured once before timing (it fixes where the vips and
// ImageMagick pipelines put it). Zero when vips could not be asked.
struct TextGeometry {
  std::int32_t inkWidth = 0;  // `vips text` image: ink box of the line, baseline at its bottom
  std::int32_t inkHeight = 0;
  std::int32_t rotatedWidth = 0;  // the same after `vips rotate`
  std::int32_t rotatedHeight = 0;
};

struct Setup {
  std::string program;          // the renderer
  std::string baseline;         // another build of the renderer; empty: none
  std::string floor;            // wm-bench-floor
  std::string work;             // private folder for outputs and intermediates
  std::string magickPolicyDir;  // folder holding the ImageMagick policy.xml
  TextGeometry text;
};

inline constexpr const char* kTextSettings = "bench/settings/text.plist";
inline constexpr const char* kPictureSettings = "bench/settings/pictures.plist";
inline constexpr const char* kRendererOutput = "/tmp/watermark";
inline constexpr const char* kVipsFont = "DejaVu Sans Bold";
inline constexpr const char* kMagickFont = "DejaVu-Sans-Bold";
// 48 pt at the renderer's 99/12 device pixels per point.
inline constexpr std::int32_t kTextPixels = 48 * 99 / 12;
inline constexpr double kTextAngleDegrees = 45.0;
// 20 mm at 600 dpi: where the renderer's tile grid has a vertical line.
inline constexpr double kTileGridX = 20.0 * 600.0 / 25.4;

// Where a job's picture is: the repository's file, or the one made in setup.work.
std::string picturePath(const Setup& setup, const Job& job);
// The settings file the renderer reads for a job.
std::string pictureSettingsPath(const Setup& setup, const Job& job);
// Makes the picture of a generated job and its settings file in setup.work with `maker`
// (wm-bench-picture). False when either cannot be written.
bool makeGeneratedPicture(const Setup& setup, const Job& job, const std::string& maker);

// Runs `vips text` and `vips rotate` once in setup.work and reads the sizes back.
TextGeometry measureVipsText(const Setup& setup);

// Where `tool` writes its page for this run.
std::string outputPath(const Setup& setup, Tool tool);

// The commands of one run of `tool` for `job` on `page`.
ToolRun toolRun(const Setup& setup, const Job& job, const Page& page, Tool tool);

}  // namespace bench
