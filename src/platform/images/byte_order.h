// Little- and big-endian integers from a byte span, for the readers' own header parsing. Every
// read is checked against the span; a read that does not fit gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace wm::bytes {

// True when [offset, offset + count) lies inside `data` (64-bit arithmetic, no wrap).
inline bool fits(std::span<const std::uint8_t> data, std::uint64_t offset, std::uint64_t count) {
  return offset <= data.size() && count <= data.size() - offset;
}

inline std::optional<std::uint16_t> u16le(std::span<const std::uint8_t> d, std::uint64_t at) {
  if (!fits(d, at, 2)) return std::nullopt;
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

inline std::optional<std::uint32_t> u32le(std::span<const std::uint8_t> d, std::uint64_t at) {
  if (!fits(d, at, 4)) return std::nullopt;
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
  const auto high = u32le(d, at + 4);
  if (!low || !high) return std::nullopt;
  return (static_cast<std::uint64_t>(*high) << 32) | *low;
}

inline std::optional<std::uint64_t> u64be(std::span<const std::uint8_t> d, std::uint64_t at) {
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
    if (data[offset + i] != static_cast<std::uint8_t>(magic[i])) return false;
  }
  return true;
}

}  // namespace wm::bytes
