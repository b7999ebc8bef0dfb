#include "platform/png_writer/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "platform/files/atomic_file.h"

namespace wm {

namespace {

struct PngOutput {
  AtomicFile* file;
};

void writeToFile(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  if (!out->file->write(data, size)) png_error(png, "write failed");
}

void flushNothing(png_structp) {}

// Owns the setjmp of libpng: no object with a destructor lives across it.
bool encode(AtomicFile* file, std::int32_t width, std::int32_t height, const GrayRowSource* rows,
            std::uint8_t* rowBuffer) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  PngOutput output{file};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &output, writeToFile, flushNothing);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, 23622, 23622, PNG_RESOLUTION_METER);  // 600 dpi
  png_write_info(png, info);
  for (std::int32_t r = 0; r < height; ++r) {
    if (!(*rows)(r, rowBuffer)) png_error(png, "row source failed");
    png_write_row(png, rowBuffer);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writeGrayPng(const std::string& path, std::int32_t width, std::int32_t height,
                  const GrayRowSource& rows, std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "a PNG needs a width and height of at least 1 pixel";
    return false;
  }
  AtomicFile file;
  if (!file.open(path)) {
    error = "cannot create a file beside " + path;
    return false;
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  if (!encode(&file, width, height, &rows, row.data())) {
    error = "cannot encode or write the PNG";
    return false;
  }
  if (!file.commit()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace wm
