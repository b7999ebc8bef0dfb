/*
 * Builds small picture files and settings text in memory as byte strings, without touching the
 * disk. The BMP builders write their header fields through putLe, the PNG one through putBe and
 * crc32, because the two formats use opposite byte orders. solidBmp goes through grayBmp, and
 * settingsXml escapes its text with xmlEscape.
 */
#include "support/picture_bytes.h"

namespace wm::test {

namespace {

void putLe(std::string& out, std::uint32_t value, int bytes) {
  // Lowest byte first: 0x1234 in two bytes becomes 34 12.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putBe(std::string& out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Each input character is looked at once, so the `&` of an inserted entity is not escaped
    // again: `a<b&c` becomes `a&lt;b&amp;c`.
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string rleBmp(std::int32_t width, std::int32_t height, std::uint8_t gray) {
  std::string pixels;
  for (std::int32_t r = 0; r < height; ++r) {
    // A run's length is one byte, so a row is split: width 600 gives runs of 255, 255 and 90.
    for (std::int32_t left = width; left > 0; left -= 255) {
      pixels.push_back(static_cast<char>(left > 255 ? 255 : left));
      pixels.push_back(0);  // palette index 0
    }
    // The explicit length is needed because the bytes are NULs, which would end a C string at
    // once.
    pixels.append("\0\0", 2);  // end of row
  }
  pixels.append("\0\1", 2);  // end of picture
  const auto pixelBytes = static_cast<std::uint32_t>(pixels.size());
  std::string out = "BM";
  putLe(out, 14 + 40 + 4 + pixelBytes, 4);
  putLe(out, 0, 4);
  // Pixels start after the file header, the info header and the one palette entry, at byte 58.
  putLe(out, 14 + 40 + 4, 4);
  putLe(out, 40, 4);
  putLe(out, static_cast<std::uint32_t>(width), 4);
  putLe(out, static_cast<std::uint32_t>(height), 4);
  putLe(out, 1, 2);
  putLe(out, 8, 2);
  putLe(out, 1, 4);  // RLE8
  putLe(out, pixelBytes, 4);
  putLe(out, 23622, 4);
  putLe(out, 23622, 4);
  putLe(out, 1, 4);  // one palette entry
  putLe(out, 0, 4);
  for (int i = 0; i < 3; ++i) out.push_back(static_cast<char>(gray));
  out.push_back(0);
  return out + pixels;
}

std::string grayBmp(std::int32_t width, std::int32_t height,
                    const std::vector<std::uint8_t>& gray) {
  // BMP rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes 16.
  const auto rowBytes = static_cast<std::uint32_t>((width * 3 + 3) / 4 * 4);
  const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
  std::string out = "BM";
  putLe(out, 14 + 40 + pixelBytes, 4);
  putLe(out, 0, 4);
  putLe(out, 14 + 40, 4);
  putLe(out, 40, 4);
  putLe(out, static_cast<std::uint32_t>(width), 4);
  putLe(out, static_cast<std::uint32_t>(height), 4);
  putLe(out, 1, 2);
  putLe(out, 24, 2);
  putLe(out, 0, 4);
  putLe(out, pixelBytes, 4);
  putLe(out, 23622, 4);
  putLe(out, 23622, 4);
  putLe(out, 0, 4);
  putLe(out, 0, 4);
  // A positive height means the rows are stored bottom up, so the last row of `gray`, which runs
  // from the top, goes first.
  for (std::int32_t r = height - 1; r >= 0; --r) {
    std::string row;
    for (std::int32_t c = 0; c < width; ++c) {
      const char g = static_cast<char>(gray[static_cast<std::size_t>(r * width + c)]);
      row += std::string(3, g);
    }
    row.resize(rowBytes, '\0');
    out += row;
  }
  return out;
}

std::string solidBmp(std::int32_t width, std::int32_t height, std::uint8_t gray) {
  return grayBmp(width, height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), gray));
}

std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr = "IHDR";
  putBe(ihdr, width);
  putBe(ihdr, height);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  // The length counts only the data: two 4-byte sizes and five more bytes make 13. The checksum
  // also covers the `IHDR` type but not the length, and the result stops there, at 33 bytes.
  putBe(out, 13);
  out += ihdr;
  putBe(out, crc32(ihdr));
  return out;
}

std::string settingsXml(const std::vector<SettingsEntryText>& entries) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  // Entries keep their order and repeated keys are written again; an entry without values gives an
  // empty array.
  for (const auto& e : entries) {
    out += "  <key>" + xmlEscape(e.key) + "</key>\n  <array>\n";
    for (const auto& v : e.values) out += "    <string>" + xmlEscape(v) + "</string>\n";
    out += "  </array>\n";
  }
  return out + "</dict>\n</plist>\n";
}

}  // namespace wm::test
