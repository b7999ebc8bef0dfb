#include "platform/png_writer/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/png_writer/png_output.h"

namespace wm {

namespace {

// What the libpng callbacks reach, owned by the caller of encode(): the failure that stopped
// the encoding lives here, never in encode()'s frame.
struct EncodeContext {
  const GrayRowSource* rows = nullptr;
  const PngByteSink* sink = nullptr;
  Status failure;                // the first failure of the rows or the sink
  char libpngMessage[128] = {};  // libpng's own reason when it gave up
};

void onError(png_structp png, png_const_charp message) {
  auto* context = static_cast<EncodeContext*>(png_get_error_ptr(png));
  std::strncpy(context->libpngMessage, message, sizeof context->libpngMessage - 1);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Calls the sink outside encode()'s frame; keeps its failure in the context.
bool pushBytes(EncodeContext* context, const std::uint8_t* data, std::size_t size) {
  Status status = (*context->sink)(data, size);
  if (status.ok()) return true;
  context->failure = std::move(status);
  return false;
}

bool pullRow(EncodeContext* context, std::int32_t index, std::uint8_t* row) {
  Status status = (*context->rows)(index, row);
  if (status.ok()) return true;
  context->failure = std::move(status);
  return false;
}

void writeBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* context = static_cast<EncodeContext*>(png_get_io_ptr(png));
  if (!pushBytes(context, data, size)) png_error(png, "output failed");
}

void flushNothing(png_structp) {}

// Owns the setjmp of libpng: no object with a destructor lives across it. False when libpng, the
// rows or the sink gave up (the context says which).
bool encode(EncodeContext* context, std::int32_t width, std::int32_t height,
            std::uint8_t* rowBuffer) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, context, onError, onWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // The format allows sides up to 2^31 - 1; libpng's own default stops at a million.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_write_fn(png, context, writeBytes, flushNothing);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, 23622, 23622, PNG_RESOLUTION_METER);  // 600 dpi
  png_write_info(png, info);
  for (std::int32_t r = 0; r < height; ++r) {
    if (!pullRow(context, r, rowBuffer)) png_error(png, "row source failed");
    png_write_row(png, rowBuffer);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Status encodeGrayPng(std::int32_t width, std::int32_t height, const GrayRowSource& rows,
                     const PngByteSink& sink) {
  if (width <= 0 || height <= 0) {
    return Failure(Error::fileNotWritten, "a PNG needs a width and height of at least 1 pixel");
  }
  EncodeContext context;
  context.rows = &rows;
  context.sink = &sink;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  if (encode(&context, width, height, row.data())) return {};
  if (!context.failure.ok()) return context.failure;
  return Failure(Error::fileNotWritten,
                 std::string("the PNG could not be encoded: ") +
                     (context.libpngMessage[0] != '\0' ? context.libpngMessage : "out of memory"));
}

Status writeGrayPng(const std::string& path, std::int32_t width, std::int32_t height,
                    const GrayRowSource& rows) {
  Result<PngOutput> output = openPngOutput(path);
  if (!output) return output.failure();
  const Status encoded = encodeGrayPng(
      width, height, rows,
      [&output](const std::uint8_t* data, std::size_t size) { return output->write(data, size); });
  if (!encoded.ok()) return encoded;  // a new file is abandoned: nothing is left at the path
  return output->finish();
}

}  // namespace wm
