// JPEG through libjpeg-turbo, read from the file through a buffer: gray, YCbCr, RGB, CMYK and YCCK
// (Adobe's inverted CMYK turned around), baseline, progressive and arithmetic. Rows are handed out
// as they are decoded, at full size or reduced by 2, 4 or 8 by libjpeg's scaled inverse
// transform. Baseline files hold a few rows of blocks; progressive ones hold their coefficients
// whole (within kMaxDecoderBytes). The ICC profile is reassembled from its APP2 markers. libjpeg
// reports errors by longjmp, so each use of it sits in one C-style function that owns the setjmp.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

// clang-format off
#include <cstdio>  // jpeglib.h uses FILE without including its header
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "platform/images/format_readers.h"

namespace wm {

namespace {

// More scans than any encoder writes; hostile progressive files use thousands to burn time.
constexpr int kMaxScans = 1000;
constexpr unsigned kIccMarker = JPEG_APP0 + 2;
constexpr std::size_t kIccOverhead = 14;  // "ICC_PROFILE\0", sequence number, count

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so that the library's pointer is also ours
  std::jmp_buf jump;
  bool warningsFatal;  // while decoding pixels, damaged data shows up only as warnings
  bool fatalWarning;
  bool tooManyScans;
};

ErrorManager* managerOf(j_common_ptr common) {
  return reinterpret_cast<ErrorManager*>(common->err);
}

[[noreturn]] void stopOnError(j_common_ptr common) { std::longjmp(managerOf(common)->jump, 1); }

// Warnings that do not mean lost pixels: unknown header versions, and junk between markers.
bool harmlessWarning(int code) {
  return code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR || code == JWRN_EXTRANEOUS_DATA ||
         code == JWRN_BOGUS_ICC;
}

void onMessage(j_common_ptr common, int level) {
  if (level >= 0) return;  // trace messages
  ErrorManager* manager = managerOf(common);
  ++manager->pub.num_warnings;
  if (manager->warningsFatal && !harmlessWarning(manager->pub.msg_code)) {
    manager->fatalWarning = true;
    std::longjmp(manager->jump, 1);
  }
}

void printNothing(j_common_ptr) {}

void onProgress(j_common_ptr common) {
  if (common->is_decompressor == 0) return;
  if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > kMaxScans) {
    managerOf(common)->tooManyScans = true;
    std::longjmp(managerOf(common)->jump, 1);
  }
}

// Reads the file through a Cursor. At the end of the data it supplies an end-of-image marker
// without a warning, and notes that it did: a file that lacks only its final marker is whole,
// while data cut short still shows as a warning from the entropy decoder when it needs the
// missing bits.
struct FileSource {
  jpeg_source_mgr pub;  // first, so that the library's pointer is also ours
  Cursor* cursor;
  bool ranDry;
};

constexpr JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void startNothing(j_decompress_ptr) {}

boolean fillFromFile(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<FileSource*>(cinfo->src);
  const std::span<const std::uint8_t> piece = source->cursor->next(65536);
  if (piece.empty()) {
    source->ranDry = true;
    source->pub.next_input_byte = kEndOfImage;
    source->pub.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  source->pub.next_input_byte = piece.data();
  source->pub.bytes_in_buffer = piece.size();
  return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* source = reinterpret_cast<FileSource*>(cinfo->src);
  const auto n = static_cast<unsigned long>(count);
  if (n <= source->pub.bytes_in_buffer) {
    source->pub.next_input_byte += n;
    source->pub.bytes_in_buffer -= n;
    return;
  }
  source->cursor->skip(n - source->pub.bytes_in_buffer);
  source->pub.bytes_in_buffer = 0;
  source->pub.next_input_byte = nullptr;
}

void useFile(jpeg_decompress_struct* cinfo, FileSource* source, Cursor* cursor) {
  std::memset(source, 0, sizeof *source);
  source->pub.init_source = startNothing;
  source->pub.fill_input_buffer = fillFromFile;
  source->pub.skip_input_data = skipInput;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = startNothing;
  source->pub.next_input_byte = nullptr;
  source->pub.bytes_in_buffer = 0;
  source->cursor = cursor;
  cinfo->src = &source->pub;
}

void prepare(jpeg_decompress_struct* cinfo, ErrorManager* manager, bool warningsFatal) {
  std::memset(cinfo, 0, sizeof *cinfo);
  std::memset(manager, 0, sizeof *manager);
  cinfo->err = jpeg_std_error(&manager->pub);
  manager->pub.error_exit = stopOnError;
  manager->pub.emit_message = onMessage;
  manager->pub.output_message = printNothing;
  manager->warningsFatal = warningsFatal;
}

bool isIccMarker(const jpeg_marker_struct* marker) {
  return marker->marker == kIccMarker && marker->data_length >= kIccOverhead &&
         std::memcmp(marker->data, "ICC_PROFILE\0", 12) == 0;
}

// libjpeg's state for one use. It lives in the caller's frame, not in the function that owns the
// setjmp, so that what libjpeg changed before a longjmp is still there to read and release.
struct JpegState {
  jpeg_decompress_struct cinfo;
  ErrorManager manager;
  FileSource source;
  jpeg_progress_mgr progress;
};

struct JpegInfoJob {
  Cursor* cursor;
  bool read = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
  bool iccMarkers = false;          // at least one ICC marker was seen
  std::uint8_t* profile = nullptr;  // malloc'd by libjpeg when the markers assemble
  unsigned profileSize = 0;
};

// Owns libjpeg's setjmp: no object with a destructor lives in this function.
void readJpegInfo(JpegInfoJob* job, JpegState* state) {
  jpeg_decompress_struct& cinfo = state->cinfo;
  ErrorManager& manager = state->manager;
  FileSource& source = state->source;
  prepare(&cinfo, &manager, false);
  if (setjmp(manager.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = static_cast<long>(kMaxDecoderBytes);
    useFile(&cinfo, &source, job->cursor);
    jpeg_save_markers(&cinfo, static_cast<int>(kIccMarker), 0xFFFF);
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
      job->width = cinfo.image_width;
      job->height = cinfo.image_height;
      job->colorSpace = cinfo.jpeg_color_space;
      for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        if (isIccMarker(m)) job->iccMarkers = true;
      }
      if (job->iccMarkers) {
        JOCTET* profile = nullptr;
        unsigned size = 0;
        if (jpeg_read_icc_profile(&cinfo, &profile, &size) != 0) {
          job->profile = profile;
          job->profileSize = size;
        }
      }
      job->read = true;
    }
  }
  jpeg_destroy_decompress(&cinfo);
}

struct JpegDecodeJob {
  Cursor* cursor;
  const PictureRowSink* sink;
  std::uint32_t width;
  std::uint32_t height;
  unsigned divisor;  // 1, 2, 4 or 8
  Error status = Error::pictureBadData;
  bool ok = false;
  const char* problem = "the JPEG pixel data is damaged or cut short";
  bool stopped = false;
  bool refused = false;
};

// Decodes into the sink. Owns libjpeg's setjmp: no object with a destructor lives in this
// function; the row buffer belongs to libjpeg's pool and goes with jpeg_destroy_decompress.
void decodeJpegRows(JpegDecodeJob* job, JpegState* state) {
  jpeg_decompress_struct& cinfo = state->cinfo;
  ErrorManager& manager = state->manager;
  FileSource& source = state->source;
  jpeg_progress_mgr& progress = state->progress;
  prepare(&cinfo, &manager, true);
  std::memset(&progress, 0, sizeof progress);
  progress.progress_monitor = onProgress;

  if (setjmp(manager.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = static_cast<long>(kMaxDecoderBytes);
    cinfo.progress = &progress;
    useFile(&cinfo, &source, job->cursor);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) ERREXIT(&cinfo, JERR_NO_IMAGE);

    PixelLayout layout = PixelLayout::rgb;
    switch (cinfo.jpeg_color_space) {
      case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        layout = PixelLayout::gray;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        layout = PixelLayout::cmyk;
        break;
      case JCS_YCbCr:
      case JCS_RGB:
        cinfo.out_color_space = JCS_RGB;
        break;
      default:
        job->refused = true;
        job->status = Error::pictureUnsupported;
        job->problem = "the JPEG's colour components are of an unknown kind";
        ERREXIT(&cinfo, JERR_CONVERSION_NOTIMPL);
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = job->divisor;
    jpeg_start_decompress(&cinfo);
    const int samples = layoutSamples(layout);
    if (cinfo.output_width != (job->width + job->divisor - 1) / job->divisor ||
        cinfo.output_height != (job->height + job->divisor - 1) / job->divisor ||
        cinfo.output_components != samples) {
      job->refused = true;
      job->problem = "libjpeg's view of the JPEG differs from its header";
      ERREXIT(&cinfo, JERR_IMAGE_TOO_BIG);
    }
    const auto rowBytes =
        static_cast<JDIMENSION>(cinfo.output_width) * static_cast<JDIMENSION>(samples);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                rowBytes, 1);
    // Adobe's CMYK files store ink inverted (0 full ink).
    const bool inverted = layout == PixelLayout::cmyk && cinfo.saw_Adobe_marker != 0;
    if (!job->sink->start(layout, static_cast<std::int32_t>(cinfo.output_width),
                          static_cast<std::int32_t>(cinfo.output_height))) {
      job->stopped = true;
      ERREXIT(&cinfo, JERR_NOTIMPL);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
      const JDIMENSION y = cinfo.output_scanline;
      if (jpeg_read_scanlines(&cinfo, row, 1) != 1) ERREXIT(&cinfo, JERR_INPUT_EMPTY);
      if (inverted) {
        for (JDIMENSION i = 0; i < rowBytes; ++i) row[0][i] = static_cast<JSAMPLE>(255 - row[0][i]);
      }
      if (!job->sink->row(static_cast<std::int32_t>(y), row[0])) {
        job->stopped = true;
        ERREXIT(&cinfo, JERR_NOTIMPL);
      }
    }
    // A file of several scans that ends early may have lost whole scans without any warning:
    // what is left would be a coarser picture, not this one.
    if (source.ranDry && jpeg_has_multiple_scans(&cinfo)) {
      job->refused = true;
      job->problem = "the JPEG ends before its last scan";
      ERREXIT(&cinfo, JERR_INPUT_EOF);
    }
    job->ok = true;
  } else if (job->stopped) {
    job->status = Error::sinkRefused;
    job->problem = "the picture was refused";
  } else if (manager.tooManyScans) {
    job->status = Error::pictureBadData;
    job->problem = "the JPEG has more scans than any real picture";
  } else if (!job->refused && !manager.fatalWarning &&
             (manager.pub.msg_code == JERR_OUT_OF_MEMORY ||
              manager.pub.msg_code == JERR_NO_BACKING_STORE)) {
    job->status = Error::pictureTooLarge;
    job->problem = "the JPEG needs more memory than the decoding limit";
  }
  // The one cleanup path; the pixels read past the header are not finished on purpose.
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace

Result<PictureHeader> describeJpeg(const PictureFile& file) {
  Cursor cursor(file, 0, 16384);
  JpegInfoJob job{&cursor};
  JpegState state;
  readJpegInfo(&job, &state);
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> profile(job.profile, &std::free);
  if (!job.read)
    return describeFailure(Error::pictureBadHeader, "libjpeg cannot read the JPEG header");
  Result<PictureHeader> result = describedSize(PictureFormat::jpeg, job.width, job.height);
  if (!result.ok()) return result;
  switch (job.colorSpace) {
    case JCS_GRAYSCALE:
      result->colorModel = ColorModel::gray;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      result->colorModel = ColorModel::rgb;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      result->colorModel = ColorModel::cmyk;
      break;
    default:
      result->colorModel = ColorModel::other;
  }
  if (job.iccMarkers) {
    if (job.profileSize > 0) {
      attachProfile(*result, std::vector<std::uint8_t>(job.profile, job.profile + job.profileSize));
    } else {
      attachBrokenProfile(
          *result,
          "the JPEG's ICC markers do not assemble (missing, repeated or inconsistent parts)");
    }
  }
  return result;
}

Status decodeJpeg(const PictureFile& file, const PictureHeader& header, const PictureRowSink& sink,
                  int divisor) {
  Cursor cursor(file);
  JpegDecodeJob job{&cursor, &sink, static_cast<std::uint32_t>(header.width),
                    static_cast<std::uint32_t>(header.height), static_cast<unsigned>(divisor)};
  JpegState state;
  decodeJpegRows(&job, &state);
  if (job.ok) return {};
  return decodeFailure(job.status, job.problem);
}

}  // namespace wm
