// A print queue held in memory for the filter targets: a PPD naming a text settings file (keys
// SAMPLE and OUTLINE, SAMPLE the queue's default) and a picture settings file whose entry draws a
// small BMP tiled (its path is known only at run time: queue().picture.path()).
#pragma once

#include <cstdint>
#include <string>

#include "memory_file.h"

namespace wm::fuzz {

namespace detail {
inline constexpr char kEntry[] = "<array><string>DejaVu Sans</string><string>6</string>";

// An 8 x 4 BMP of 24-bit pixels, rows bottom first, in a gradient.
inline std::string smallBmp() {
  std::string b = "BM";
  const auto u32 = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto u16 = [&b](std::uint16_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
  };
  u32(54 + 8 * 4 * 3), u32(0), u32(54);
  u32(40), u32(8), u32(4), u16(1), u16(24), u32(0), u32(8 * 4 * 3), u32(2835), u32(2835), u32(0),
      u32(0);
  for (int i = 0; i < 8 * 4; ++i) b.append(3, static_cast<char>(i * 8));
  return b;
}

inline std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body +
         "</dict></plist>";
}

}  // namespace detail

struct Queue {
  wm::fuzz::MemoryFile text;
  wm::fuzz::MemoryFile picture;
  wm::fuzz::MemoryFile pictures;
  wm::fuzz::MemoryFile ppd;
  Queue() {
    const auto put = [](wm::fuzz::MemoryFile& file, const std::string& bytes) {
      file.assign(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    };
    put(text,
        detail::plist(std::string("<key>SAMPLE</key>") + detail::kEntry +
                      "<string>60</string><string>30</string></array><key>OUTLINE</key>" +
                      detail::kEntry +
                      "<string>80</string><string>0</string><string>0</string><string>0</string>"
                      "<string>FALSE</string><string>FALSE</string><string>TRUE</string></array>"));
    put(picture, detail::smallBmp());
    put(pictures,
        detail::plist("<key>" + picture.path() +
                      "</key><array><string>100</string><string>10</string><string>0</string>"
                      "<string>0</string></array><key>/small</key><array><string>50</string>"
                      "<string>2</string><string>1</string><string>-1</string></array>"));
    put(ppd,
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*LanguageEncoding: ISOLatin1\n"
        "*WatermarkTextSettings: \"" +
            text.path() +
            "\"\n"
            "*WatermarkPictureSettings: \"" +
            pictures.path() +
            "\"\n"
            "*OpenUI *WatermarkText/Watermark text: PickOne\n"
            "*DefaultWatermarkText: T1\n*WatermarkText None/None: \"\"\n"
            "*WatermarkText T1/SAMPLE: \"\"\n*CloseUI: *WatermarkText\n"
            "*cupsBackSide: \"Rotated\"\n");
  }
};

inline Queue& queue() {
  static Queue q;
  return q;
}

}  // namespace wm::fuzz
