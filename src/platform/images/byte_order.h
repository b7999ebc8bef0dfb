// Little- and big-endian integers from a byte span, for the readers' own header parsing. Every
// read is checked against the span; a read that does not fit gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/images/picture_file.h"

namespace wm::bytes {

// True when [offset, offset + count) lies inside `data` (64-bit arithmetic, no wrap).
inline bool fits(std::span<const std::uint8_t> data, std::uint64_t offset, std::uint64_t count) {
  // Testing the offset first keeps the subtraction from going below zero, while summing offset +
  // count could wrap for huge values. With 10 bytes, offset 8 and count 2 fit, count 3 does not,
  // and offset 10 with count 0 still fits.
  return offset <= data.size() && count <= data.size() - offset;
}

inline std::optional<std::uint16_t> u16le(std::span<const std::uint8_t> d, std::uint64_t at) {
  if (!fits(d, at, 2)) return std::nullopt;
  // The bytes widen to int before the shift, so nothing is lost: 34 12 in hex gives 0x1234.
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

inline std::optional<std::uint32_t> u32le(std::span<const std::uint8_t> d, std::uint64_t at) {
  if (!fits(d, at, 4)) return std::nullopt;
  // Each byte is cast before its shift because it would otherwise promote to signed int, where
  // 0x80 or more moved up 24 bits does not fit.
  return static_cast<std::uint32_t>(d[at]) | (static_cast<std::uint32_t>(d[at + 1]) << 8) |
         (static_cast<std::uint32_t>(d[at + 2]) << 16) |
         (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

inline std::optional<std::uint16_t> u16be(std::span<const std::uint8_t> d, std::uint64_t at) {
  if (!fits(d, at, 2)) return std::nullopt;
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}

inline std::optional<std::uint32_t> u32be(std::span<const std::uint8_t> d, std::uint64_t at) {
  if (!fits(d, at, 4)) return std::nullopt;
  return (static_cast<std::uint32_t>(d[at]) << 24) | (static_cast<std::uint32_t>(d[at + 1]) << 16) |
         (static_cast<std::uint32_t>(d[at + 2]) << 8) | static_cast<std::uint32_t>(d[at + 3]);
}

inline std::optional<std::uint64_t> u64le(std::span<const std::uint8_t> d, std::uint64_t at) {
  const auto low = u32le(d, at);
  // at + 4 can wrap only when at is within 4 of the 64-bit limit, and then the low read has
  // already failed, so a wrapped high read never reaches the result.
  const auto high = u32le(d, at + 4);
  if (!low || !high) return std::nullopt;
  return (static_cast<std::uint64_t>(*high) << 32) | *low;
}

inline std::optional<std::uint64_t> u64be(std::span<const std::uint8_t> d, std::uint64_t at) {
  // The halves trade places compared with u64le: the first four bytes are the high word.
  const auto high = u32be(d, at);
  const auto low = u32be(d, at + 4);
  if (!low || !high) return std::nullopt;
  return (static_cast<std::uint64_t>(*high) << 32) | *low;
}

// True when the bytes at `offset` are exactly `magic`.
inline bool matches(std::span<const std::uint8_t> data, std::uint64_t offset,
                    std::string_view magic) {
  if (!fits(data, offset, magic.size())) return false;
  for (std::size_t i = 0; i < magic.size(); ++i) {
    // char may be signed, so without the cast a magic byte such as 0x89 could compare as -119
    // against 137 and never match.
    if (data[offset + i] != static_cast<std::uint8_t>(magic[i])) return false;
  }
  return true;
}

// The same read from a picture file (a short read gives nothing).
template <std::size_t N, class T, T (*Parse)(const std::uint8_t*)>
std::optional<T> readFrom(const PictureFile& f, std::uint64_t at) {
  // N must be the number of bytes Parse reads; the template does not tie the two together. The
  // buffer starts uninitialised, so Parse runs only after the read has succeeded.
  std::uint8_t b[N];
  if (!f.read(at, b, N)) return std::nullopt;
  return Parse(b);
}
// This and the other pointer parsers check no bounds: the caller must supply as many bytes as the
// result is wide.
inline std::uint16_t le16(const std::uint8_t* b) {
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::uint16_t be16(const std::uint8_t* b) {
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
inline std::uint32_t le32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
inline std::uint32_t be32(const std::uint8_t* b) {
  return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
         (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}
inline std::uint64_t le64(const std::uint8_t* b) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return (std::uint64_t{le32(b + 4)} << 32) | le32(b);
}
inline std::uint64_t be64(const std::uint8_t* b) {
  return (std::uint64_t{be32(b)} << 32) | be32(b + 4);
}

inline std::optional<std::uint16_t> u16le(const PictureFile& f, std::uint64_t at) {
  return readFrom<2, std::uint16_t, le16>(f, at);
}
inline std::optional<std::uint16_t> u16be(const PictureFile& f, std::uint64_t at) {
  return readFrom<2, std::uint16_t, be16>(f, at);
}
inline std::optional<std::uint32_t> u32le(const PictureFile& f, std::uint64_t at) {
  return readFrom<4, std::uint32_t, le32>(f, at);
}
inline std::optional<std::uint32_t> u32be(const PictureFile& f, std::uint64_t at) {
  return readFrom<4, std::uint32_t, be32>(f, at);
}
inline std::optional<std::uint64_t> u64le(const PictureFile& f, std::uint64_t at) {
  return readFrom<8, std::uint64_t, le64>(f, at);
}
inline std::optional<std::uint64_t> u64be(const PictureFile& f, std::uint64_t at) {
  return readFrom<8, std::uint64_t, be64>(f, at);
}
inline bool fits(const PictureFile& f, std::uint64_t offset, std::uint64_t count) {
  return offset <= f.size() && count <= f.size() - offset;
}
inline bool matches(const PictureFile& f, std::uint64_t offset, std::string_view magic) {
  std::uint8_t b[16];
  // The length is tested before the read so that the magic cannot overrun the 16-byte buffer; a
  // longer one gives false even if the file holds it.
  if (magic.size() > sizeof b || !f.read(offset, b, magic.size())) return false;
  return matches(std::span<const std::uint8_t>(b, magic.size()), 0, magic);
}

}  // namespace wm::bytes
