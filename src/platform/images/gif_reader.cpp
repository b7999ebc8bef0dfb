// GIF through giflib, read from the file through a buffer: the first frame only, placed on the
// logical screen (the picture's size); what the frame does not cover, and its transparent index,
// are transparent. Records are read one by one up to the first frame: nothing reads the frames
// after it. A frame's rows are handed out as they are decoded; an interlaced frame, whose rows come
// in four passes, is held whole (one byte a pixel, within kMaxDecoderBytes).
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/images/format_readers.h"

namespace wm {

namespace {

int readFile(GifFileType* gif, GifByteType* out, int count) {
  auto* in = static_cast<Cursor*>(gif->UserData);
  if (count <= 0) return 0;
  return static_cast<int>(in->take(out, static_cast<std::size_t>(count)));
}

struct GifCloser {
  void operator()(GifFileType* gif) const noexcept {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

GifHandle openGif(Cursor* input) {
  int error = 0;
  return GifHandle(DGifOpen(input, readFile, &error));
}

Failure damaged(const char* problem) { return decodeFailure(Error::pictureBadData, problem); }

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

Result<PictureHeader> describeGif(const PictureFile& file) {
  Cursor input(file, 0, 4096);
  const GifHandle gif = openGif(&input);
  if (!gif) {
    return describeFailure(Error::pictureBadHeader,
                           "giflib cannot read the GIF's screen descriptor");
  }
  Result<PictureHeader> result = describedSize(PictureFormat::gif, gif->SWidth, gif->SHeight);
  if (result.ok()) result->colorModel = ColorModel::rgb;
  return result;
}

Status decodeGif(const PictureFile& file, const PictureHeader& header, const PictureRowSink& sink) {
  Cursor input(file);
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
  const auto height = static_cast<std::int64_t>(header.height);
  // The part of the screen the frame covers.
  const std::int64_t left = desc.Left;
  const std::int64_t top = desc.Top;
  const std::int64_t frameWidth = std::max(desc.Width, 0);
  const std::int64_t frameHeight = std::max(desc.Height, 0);
  const std::int64_t visibleWidth = std::clamp<std::int64_t>(header.width - left, 0, frameWidth);
  const std::int64_t visibleHeight = std::clamp<std::int64_t>(height - top, 0, frameHeight);
  const bool coversScreen =
      left == 0 && top == 0 && visibleWidth == header.width && visibleHeight == height;
  const bool transparent = !coversScreen || (transparentIndex >= 0 && transparentIndex < 256);
  const PixelLayout layout = transparent ? PixelLayout::rgba : PixelLayout::rgb;
  const std::size_t step = transparent ? 4 : 3;

  std::vector<GifByteType> line;
  std::vector<std::uint8_t> row;
  std::vector<std::vector<GifByteType>> held;  // interlaced frames: the visible rows by row
  line.resize(static_cast<std::size_t>(frameWidth));
  row.resize(width * step);
  if (desc.Interlace) {
    if (static_cast<std::uint64_t>(visibleWidth) * static_cast<std::uint64_t>(visibleHeight) >
        kMaxDecoderBytes) {
      return decodeFailure(Error::pictureTooLarge,
                           "the interlaced GIF frame is larger than the decoding limit");
    }
    held.resize(static_cast<std::size_t>(visibleHeight));
  }

  // One screen row: transparent where the frame puts nothing, else the frame's colours.
  const auto paint = [&](const GifByteType* indexes) {
    std::fill(row.begin(), row.end(), 0);
    if (indexes == nullptr) return;
    for (std::int64_t x = 0; x < visibleWidth; ++x) {
      const int index = indexes[x];
      if (index == transparentIndex) continue;
      std::uint8_t* p = row.data() + static_cast<std::size_t>(left + x) * step;
      if (index < colors->ColorCount) {  // an index past the table is black
        p[0] = colors->Colors[index].Red;
        p[1] = colors->Colors[index].Green;
        p[2] = colors->Colors[index].Blue;
      }
      if (transparent) p[3] = 255;
    }
    if (!transparent) return;
  };
  if (!sink.start(layout, static_cast<std::int32_t>(header.width),
                  static_cast<std::int32_t>(header.height))) {
    return refusedBySink();
  }
  std::int64_t next = 0;  // the next screen row to hand out
  const auto emitUpTo = [&](std::int64_t end, const GifByteType* indexes) {
    for (; next < end; ++next) {
      const std::int64_t r = next - top;
      const GifByteType* source = nullptr;
      if (r >= 0 && r < visibleHeight) {
        source = desc.Interlace ? held[static_cast<std::size_t>(r)].data() : indexes;
        if (desc.Interlace && held[static_cast<std::size_t>(r)].empty()) source = nullptr;
      }
      paint(source);
      if (!sink.row(static_cast<std::int32_t>(next), row.data())) return false;
    }
    return true;
  };
  if (frameWidth > 0) {
    const std::vector<int> order =
        desc.Interlace ? interlacedOrder(desc.Height) : std::vector<int>();
    for (int i = 0; i < desc.Height; ++i) {
      if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
        return damaged("the GIF's first frame is damaged or cut short");
      }
      const std::int64_t r = desc.Interlace ? order[static_cast<std::size_t>(i)] : i;
      if (r >= visibleHeight) continue;
      if (desc.Interlace) {
        held[static_cast<std::size_t>(r)].assign(line.begin(), line.begin() + visibleWidth);
      } else if (!emitUpTo(top + r + 1, line.data())) {
        return refusedBySink();
      }
    }
  }
  if (!emitUpTo(height, nullptr)) return refusedBySink();
  return {};
}

}  // namespace wm
