// GIF through giflib, read from memory: the first frame only, placed on the logical screen (the
// picture's size); what the frame does not cover, and its transparent index, are transparent.
// Records are read one by one up to the first frame: nothing reads the frames after it.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/images/format_readers.h"

namespace wm {

namespace {

struct MemoryInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

int readMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  if (count <= 0) return 0;
  const std::size_t take = std::min(static_cast<std::size_t>(count), in->size - in->at);
  std::memcpy(out, in->data + in->at, take);
  in->at += take;
  return static_cast<int>(take);
}

struct GifCloser {
  void operator()(GifFileType* gif) const noexcept {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

GifHandle openGif(MemoryInput* input) {
  int error = 0;
  return GifHandle(DGifOpen(input, readMemory, &error));
}

DecodeResult damaged(const char* problem) { return decodeFailure(DecodeStatus::badData, problem); }

// Row order of an interlaced frame: every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1.
std::vector<int> interlacedOrder(int height) {
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(height));
  constexpr int kStart[] = {0, 4, 2, 1};
  constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int r = kStart[pass]; r < height; r += kStep[pass]) order.push_back(r);
  }
  return order;
}

}  // namespace

DescribeResult describeGif(std::span<const std::uint8_t> d) {
  MemoryInput input{d.data(), d.size(), 0};
  const GifHandle gif = openGif(&input);
  if (!gif) {
    return describeFailure(ImageFormat::gif, DescribeStatus::badHeader,
                           "giflib cannot read the GIF's screen descriptor");
  }
  DescribeResult result = describedSize(ImageFormat::gif, gif->SWidth, gif->SHeight);
  result.header.colorModel = ColorModel::rgb;
  return result;
}

DecodeResult decodeGif(std::span<const std::uint8_t> d, const ImageHeader& header,
                       const ImageRowSink& sink) {
  MemoryInput input{d.data(), d.size(), 0};
  const GifHandle gif = openGif(&input);
  if (!gif || gif->SWidth != header.width || gif->SHeight != header.height) {
    return damaged("the GIF's screen descriptor cannot be read");
  }
  int transparentIndex = NO_TRANSPARENT_COLOR;
  for (bool frame = false; !frame;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
      return damaged("the GIF is damaged or cut short");
    switch (type) {
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
          return damaged("a GIF extension is damaged or cut short");
        }
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
          GraphicsControlBlock control;
          if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
            transparentIndex = control.TransparentColor;
          }
        }
        while (block != nullptr) {
          if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
            return damaged("a GIF extension is damaged or cut short");
          }
        }
        break;
      }
      case IMAGE_DESC_RECORD_TYPE:
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
          return damaged("the GIF's first frame is damaged");
        frame = true;
        break;
      case TERMINATE_RECORD_TYPE:
        return damaged("the GIF holds no frame");
      default:
        return damaged("the GIF is damaged");
    }
  }

  const GifImageDesc& desc = gif->Image;
  const ColorMapObject* colors = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (colors == nullptr || colors->Colors == nullptr)
    return damaged("the GIF's frame has no colour table");
  const auto width = static_cast<std::size_t>(header.width);
  const auto height = static_cast<std::size_t>(header.height);
  std::vector<std::uint8_t> screen;  // RGBA, transparent where the frame puts nothing
  std::vector<GifByteType> line;
  std::vector<int> order;
  try {
    screen.assign(width * height * 4, 0);
    line.resize(static_cast<std::size_t>(std::max(desc.Width, 0)));
    order = desc.Interlace ? interlacedOrder(desc.Height) : std::vector<int>();
  } catch (const std::bad_alloc&) {
    return decodeFailure(DecodeStatus::outOfMemory, "not enough memory for the GIF");
  }
  if (desc.Width > 0) {
    for (int i = 0; i < desc.Height; ++i) {
      if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
        return damaged("the GIF's first frame is damaged or cut short");
      }
      // The frame is clipped to the logical screen.
      const long long y = static_cast<long long>(desc.Top) +
                          (desc.Interlace ? order[static_cast<std::size_t>(i)] : i);
      if (y < 0 || y >= header.height) continue;
      for (int x = 0; x < desc.Width; ++x) {
        const long long sx = static_cast<long long>(desc.Left) + x;
        if (sx < 0 || sx >= header.width) break;
        const int index = line[static_cast<std::size_t>(x)];
        if (index == transparentIndex) continue;
        std::uint8_t* p = screen.data() +
                          (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(sx)) * 4;
        if (index < colors->ColorCount) {  // an index past the table is black
          p[0] = colors->Colors[index].Red;
          p[1] = colors->Colors[index].Green;
          p[2] = colors->Colors[index].Blue;
        }
        p[3] = 255;
      }
    }
  }

  bool transparent = false;
  for (std::size_t i = 3; i < screen.size(); i += 4) {
    if (screen[i] == 0) {
      transparent = true;
      break;
    }
  }
  const PixelLayout layout = transparent ? PixelLayout::rgba : PixelLayout::rgb;
  std::vector<std::uint8_t> row;
  try {
    row.resize(width * 3);
  } catch (const std::bad_alloc&) {
    return decodeFailure(DecodeStatus::outOfMemory, "not enough memory for one row");
  }
  if (!sink.start(layout)) return decodeFailure(DecodeStatus::stopped, "the picture was refused");
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* in = screen.data() + y * width * 4;
    if (!transparent) {
      for (std::size_t x = 0; x < width; ++x) std::memcpy(row.data() + x * 3, in + x * 4, 3);
      in = row.data();
    }
    if (!sink.row(static_cast<std::int32_t>(y), in)) {
      return decodeFailure(DecodeStatus::stopped, "the picture was refused");
    }
  }
  return {DecodeStatus::ok, {}};
}

}  // namespace wm
