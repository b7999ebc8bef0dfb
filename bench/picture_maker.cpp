// wm-bench-picture: writes a large test picture for the benchmark's big-picture job, the same
// bytes on every run: an RGB PNG of WIDTH x HEIGHT (a smooth colour field under a grid of lines and
// a little noise, so that it compresses about as a scanned page does).
//   wm-bench-picture WIDTH HEIGHT OUT.png
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The same noise everywhere: a small xorshift generator.
std::uint32_t nextNoise(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

bool writePng(std::uint32_t width, std::uint32_t height, const char* path) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(std::size_t{width} * 3);
  std::uint32_t state = 2463534242u;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool line = (x % 512) < 24 || (y % 512) < 24;
      const std::uint32_t noise = nextNoise(state) & 15;
      png_byte* p = row.data() + std::size_t{x} * 3;
      p[0] = static_cast<png_byte>(line ? 20 + noise : 120 + (x * 100 / width) + noise);
      p[1] = static_cast<png_byte>(line ? 20 + noise : 100 + (y * 120 / height) + noise);
      p[2] = static_cast<png_byte>(line ? 60 + noise : 200 - ((x + y) * 60 / (width + height)));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: wm-bench-picture WIDTH HEIGHT OUT.png\n");
    return 2;
  }
  const long width = std::strtol(argv[1], nullptr, 10);
  const long height = std::strtol(argv[2], nullptr, 10);
  if (width < 1 || height < 1 || width > 32767 || height > 32767) {
    std::fprintf(stderr, "wm-bench-picture: sides must be 1 to 32767\n");
    return 2;
  }
  if (!writePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), argv[3])) {
    std::fprintf(stderr, "wm-bench-picture: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
