// Hand-made binary property lists for tests: objects are appended as raw bytes and referenced by
// index, so that a test can build what no writer would (cycles, shared objects, bad sizes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wm::test {

class BinaryPlistBuilder {
 public:
  explicit BinaryPlistBuilder(unsigned refWidth = 4) : refWidth_(refWidth) {}

  // Each returns the new object's index.
  std::uint64_t ascii(const std::string& text) { return add(marker(0x5, text.size()) + text); }
  std::uint64_t utf16(const std::vector<std::uint16_t>& units) {
    std::string bytes = marker(0x6, units.size());
    for (const std::uint16_t unit : units) bytes += bigEndian(unit, 2);
    return add(bytes);
  }
  std::uint64_t integer(std::int64_t value) {
    return add(std::string(1, '\x13') + bigEndian(static_cast<std::uint64_t>(value), 8));
  }
  // The 16-byte form: a signed 128-bit integer, `high` then `low`, each big-endian.
  std::uint64_t integer128(std::uint64_t high, std::uint64_t low) {
    return add(std::string(1, '\x14') + bigEndian(high, 8) + bigEndian(low, 8));
  }
  std::uint64_t boolean(bool value) { return add(std::string(1, value ? '\x09' : '\x08')); }
  std::uint64_t array(const std::vector<std::uint64_t>& refs) {
    std::string bytes = marker(0xA, refs.size());
    for (const std::uint64_t ref : refs) bytes += bigEndian(ref, refWidth_);
    return add(bytes);
  }
  std::uint64_t dict(const std::vector<std::uint64_t>& keys,
                     const std::vector<std::uint64_t>& values) {
    std::string bytes = marker(0xD, keys.size());
    for (const std::uint64_t ref : keys) bytes += bigEndian(ref, refWidth_);
    for (const std::uint64_t ref : values) bytes += bigEndian(ref, refWidth_);
    return add(bytes);
  }
  // Any bytes as one object (markers that lie about their size, unknown types).
  std::uint64_t raw(const std::string& bytes) { return add(bytes); }
  // The index the next object will get, for references made before the object exists.
  std::uint64_t nextIndex() const { return objects_.size(); }

  std::string build(std::uint64_t root) const {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects_) {
      offsets.push_back(out.size());
      out += object;
    }
    const std::uint64_t table = out.size();
    for (const std::uint64_t offset : offsets) out += bigEndian(offset, 8);
    out += std::string(6, '\0');
    out += static_cast<char>(8);
    out += static_cast<char>(refWidth_);
    out += bigEndian(objects_.size(), 8) + bigEndian(root, 8) + bigEndian(table, 8);
    return out;
  }

  static std::string bigEndian(std::uint64_t value, unsigned width) {
    std::string bytes(width, '\0');
    for (unsigned i = 0; i < width; ++i) {
      bytes[width - 1 - i] = static_cast<char>(value & 0xFFu);
      value >>= 8;
    }
    return bytes;
  }

 private:
  static std::string marker(unsigned type, std::size_t count) {
    if (count < 15) return std::string(1, static_cast<char>((type << 4) | count));
    return std::string(1, static_cast<char>((type << 4) | 0xFu)) + '\x13' + bigEndian(count, 8);
  }
  std::uint64_t add(const std::string& bytes) {
    objects_.push_back(bytes);
    return objects_.size() - 1;
  }

  unsigned refWidth_;
  std::vector<std::string> objects_;
};

}  // namespace wm::test
