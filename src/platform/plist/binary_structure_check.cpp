#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plist/structure_check.h"

namespace wm::plist_detail {

namespace {

constexpr std::uint64_t kHeaderBytes = 8;    // "bplist00"
constexpr std::uint64_t kTrailerBytes = 32;  // sizes, object count, root, offset-table offset

// Object markers: the high nibble is the type, the low nibble a size or 0xF for "size follows".
constexpr unsigned kTypeInteger = 0x1;
constexpr unsigned kTypeAsciiString = 0x5;
constexpr unsigned kTypeUtf16String = 0x6;
constexpr unsigned kTypeData = 0x4;
constexpr unsigned kTypeArray = 0xA;
constexpr unsigned kTypeSet = 0xC;
constexpr unsigned kTypeDict = 0xD;

std::uint64_t readBigEndian(std::string_view bytes, std::uint64_t at, unsigned width) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

std::string bigEndianBytes(std::uint64_t value) {
  std::string bytes(8, '\0');
  for (std::size_t i = 0; i < 8; ++i) bytes[7 - i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
  return bytes;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// What parsing one object (and, through its references, everything under it) costs the parser.
struct Cost {
  std::uint64_t items = 0;
  std::uint64_t keys = 0;
  std::uint64_t textBytes = 0;
  std::uint32_t height = 0;  // containers on the longest path down, this one included
};

// One object as located through the offset table.
struct ObjectView {
  std::uint64_t offset = 0;  // of the marker
  unsigned type = 0;
  unsigned sizeNibble = 0;       // the marker's low four bits
  std::uint64_t count = 0;       // elements, entries, bytes or UTF-16 units
  std::uint64_t payload = 0;     // offset of the content after the marker and size
  std::uint64_t references = 0;  // references that follow at payload
};

class BinaryChecker {
 public:
  BinaryChecker(std::string_view bytes, const PlistLimits& limits, CheckFindings* findings)
      : b_(bytes), limits_(limits), findings_(findings) {}

  Status run() {
    const std::uint64_t size = b_.size();
    if (size < kHeaderBytes + kTrailerBytes) return Error::plistMalformed;
    if (b_.substr(0, 8) != "bplist00") return Error::plistMalformed;
    const std::uint64_t trailer = size - kTrailerBytes;
    offsetWidth_ = static_cast<unsigned char>(b_[trailer + 6]);
    refWidth_ = static_cast<unsigned char>(b_[trailer + 7]);
    objectCount_ = readBigEndian(b_, trailer + 8, 8);
    const std::uint64_t root = readBigEndian(b_, trailer + 16, 8);
    tableOffset_ = readBigEndian(b_, trailer + 24, 8);
    if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8) {
      return Error::plistMalformed;
    }
    if (objectCount_ == 0 || root >= objectCount_) return Error::plistMalformed;
    if (tableOffset_ < kHeaderBytes || tableOffset_ >= trailer) {
      return Error::plistMalformed;
    }
    // objectCount_ <= trailer / 1 here, so the product cannot overflow.
    if (objectCount_ > (trailer - tableOffset_) / offsetWidth_) {
      return Error::plistMalformed;
    }
    // Every object is at least one item, so a table with more objects than the item limit is
    // refused before the bookkeeping below is allocated.
    if (objectCount_ > limits_.maxItems) return Error::plistTooManyItems;
    const Status status = walk(root);
    if (!status.ok()) return status;
    return finish(root);
  }

 private:
  enum class Mark : std::uint8_t { unseen, onPath, done };

  struct Frame {
    std::uint64_t object = 0;
    ObjectView view;
    std::uint64_t next = 0;  // next reference to follow
    Cost cost;
  };

  // Locates object `index` and checks that its marker, size and content lie before the offset
  // table, as the parser requires.
  Status view(std::uint64_t index, ObjectView& out) const {
    const std::uint64_t at = readBigEndian(b_, tableOffset_ + index * offsetWidth_, offsetWidth_);
    if (at < kHeaderBytes || at >= tableOffset_) return Error::plistMalformed;
    const auto marker = static_cast<unsigned char>(b_[at]);
    out = ObjectView{};
    out.offset = at;
    out.type = marker >> 4;
    out.sizeNibble = marker & 0x0Fu;
    const bool sized = out.type == kTypeData || out.type == kTypeAsciiString ||
                       out.type == kTypeUtf16String || out.type == kTypeArray ||
                       out.type == kTypeSet || out.type == kTypeDict;
    if (!sized) return {};  // scalars: the parser checks their few bytes itself
    out.count = marker & 0x0Fu;
    out.payload = at + 1;
    if (out.count == 0x0F) {
      // The size follows as an integer object of 1, 2, 4 or 8 bytes.
      if (out.payload >= tableOffset_) return Error::plistMalformed;
      const auto sizeMarker = static_cast<unsigned char>(b_[out.payload]);
      if ((sizeMarker >> 4) != 0x1 || (sizeMarker & 0x0Fu) > 3) {
        return Error::plistMalformed;
      }
      const unsigned width = 1u << (sizeMarker & 0x0Fu);
      if (tableOffset_ - out.payload - 1 < width) return Error::plistMalformed;
      out.count = readBigEndian(b_, out.payload + 1, width);
      out.payload += 1 + width;
    }
    const std::uint64_t room = tableOffset_ - out.payload;  // payload <= tableOffset_ here
    switch (out.type) {
      case kTypeData:
      case kTypeAsciiString:
        if (out.count > room) return Error::plistMalformed;
        break;
      case kTypeUtf16String:
        if (out.count > room / 2) return Error::plistMalformed;
        break;
      case kTypeArray:
      case kTypeSet:
        if (out.count > room / refWidth_) return Error::plistMalformed;
        out.references = out.count;
        break;
      default:  // dictionary: keys, then values
        if (out.count > room / refWidth_ / 2) return Error::plistMalformed;
        out.references = out.count * 2;
        break;
    }
    return {};
  }

  // Text checks and the object's own share of the cost.
  Status ownCost(const ObjectView& object, Cost& cost) const {
    cost.items = 1;
    switch (object.type) {
      case kTypeAsciiString: {
        cost.textBytes = object.count;
        break;
      }
      case kTypeUtf16String: {
        bool expectLow = false;
        for (std::uint64_t i = 0; i < object.count; ++i) {
          const auto unit =
              static_cast<std::uint16_t>(readBigEndian(b_, object.payload + 2 * i, 2));
          const bool high = unit >= 0xD800 && unit <= 0xDBFF;
          const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
          if (expectLow != low) return Error::plistInvalidUtf16;
          expectLow = high;
        }
        if (expectLow) return Error::plistInvalidUtf16;
        cost.textBytes = object.count * 3;  // UTF-8 needs at most 3 bytes per unit
        break;
      }
      case kTypeData:
        cost.textBytes = object.count;
        break;
      case kTypeArray:
      case kTypeSet:
        cost.height = 1;
        break;
      case kTypeDict:
        cost.height = 1;
        cost.keys = object.count;
        break;
      default:
        break;
    }
    return {};
  }

  Status exceeded(const Cost& cost) const {
    if (cost.height > limits_.maxDepth) return Error::plistNestedTooDeep;
    if (cost.items > limits_.maxItems || cost.keys > limits_.maxKeys ||
        cost.textBytes > limits_.maxTextBytes) {
      return Error::plistTooManyItems;
    }
    return {};
  }

  // Depth-first over the references with an explicit stack. An object met again while on the
  // current path is a cycle; one met again after it was finished adds its remembered cost, so
  // shared objects are counted once per reference (as the parser copies them) in linear time.
  Status walk(std::uint64_t root) {
    marks_.assign(objectCount_, Mark::unseen);
    costs_.assign(objectCount_, Cost{});
    std::vector<Frame> path;
    Status status = enter(root, path);
    if (!status.ok()) return status;
    while (!path.empty()) {
      Frame& top = path.back();
      if (top.next < top.view.references) {
        const std::uint64_t ref =
            readBigEndian(b_, top.view.payload + top.next * refWidth_, refWidth_);
        ++top.next;
        if (ref >= objectCount_) return Error::plistMalformed;
        if (marks_[ref] == Mark::onPath) return Error::plistCyclicReference;
        if (marks_[ref] == Mark::done) {
          status = addChild(top.cost, costs_[ref]);
          if (!status.ok()) return status;
          continue;
        }
        // A new level: the stack never grows past maxDepth + 1 frames, since each level is a
        // container and exceeding the depth ends the walk.
        status = enter(ref, path);
        if (!status.ok()) return status;
        continue;
      }
      const Frame finished = top;
      path.pop_back();
      marks_[finished.object] = Mark::done;
      costs_[finished.object] = finished.cost;
      if (!path.empty()) {
        status = addChild(path.back().cost, finished.cost);
        if (!status.ok()) return status;
      }
    }
    return {};
  }

  Status enter(std::uint64_t index, std::vector<Frame>& path) {
    Frame frame;
    frame.object = index;
    Status status = view(index, frame.view);
    if (!status.ok()) return status;
    status = ownCost(frame.view, frame.cost);
    if (!status.ok()) return status;
    status = exceeded(frame.cost);
    if (!status.ok()) return status;
    if (frame.view.type == kTypeInteger && frame.view.sizeNibble == 4) wideInteger(frame.view);
    if (frame.view.references > 0 && path.size() + 1 > limits_.maxDepth) {
      return Error::plistNestedTooDeep;
    }
    marks_[index] = Mark::onPath;
    path.push_back(frame);
    return {};
  }

  // The 16-byte form is a signed 128-bit integer, of which the parser keeps the lower half. One
  // beyond the 64-bit range has its 16 bytes rewritten to the nearest 64-bit limit. An integer
  // that runs into the offset table is left to the parser, which refuses it.
  void wideInteger(const ObjectView& object) {
    const std::uint64_t payload = object.offset + 1;
    if (tableOffset_ - payload < 16) return;
    const std::uint64_t high = readBigEndian(b_, payload, 8);
    const std::uint64_t low = readBigEndian(b_, payload + 8, 8);
    const bool lowNegative = (low >> 63) != 0;
    const bool fits = (high == 0 && !lowNegative) || (high == UINT64_MAX && lowNegative);
    if (fits) return;
    // The limit of the integer's sign, as a 128-bit integer: INT64_MIN or INT64_MAX.
    const bool negative = (high >> 63) != 0;
    const std::string limit = bigEndianBytes(negative ? UINT64_MAX : 0) +
                              bigEndianBytes(negative ? 1ull << 63 : (1ull << 63) - 1);
    findings_->edits.push_back({static_cast<std::size_t>(payload), 16, limit});
  }

  // After the walk: edits in order (two that overlap belong to objects sharing bytes, which no
  // writer makes: refused), and the root dictionary's entries whose key holds U+0000.
  Status finish(std::uint64_t root) {
    std::vector<InputEdit>& edits = findings_->edits;
    std::sort(edits.begin(), edits.end(),
              [](const InputEdit& a, const InputEdit& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < edits.size(); ++i) {
      if (edits[i].offset < edits[i - 1].offset + edits[i - 1].length) {
        return Error::plistMalformed;
      }
    }
    ObjectView dict;
    Status status = view(root, dict);
    if (!status.ok()) return status;
    if (dict.type != kTypeDict) return {};
    findings_->rootEntryCount = dict.count;
    for (std::uint64_t i = 0; i < dict.count; ++i) {
      ObjectView key;
      status = view(readBigEndian(b_, dict.payload + i * refWidth_, refWidth_), key);
      if (!status.ok()) return status;
      if (holdsZero(key)) findings_->rootEntriesLeftOut.push_back(i);
    }
    return {};
  }

  bool holdsZero(const ObjectView& object) const {
    if (object.type == kTypeAsciiString) {
      return b_.substr(object.payload, object.count).find('\0') != std::string_view::npos;
    }
    if (object.type == kTypeUtf16String) {
      for (std::uint64_t i = 0; i < object.count; ++i) {
        if (readBigEndian(b_, object.payload + 2 * i, 2) == 0) return true;
      }
    }
    return false;
  }

  Status addChild(Cost& parent, const Cost& child) const {
    parent.items = saturatingAdd(parent.items, child.items);
    parent.keys = saturatingAdd(parent.keys, child.keys);
    parent.textBytes = saturatingAdd(parent.textBytes, child.textBytes);
    if (child.height + 1 > parent.height) parent.height = child.height + 1;
    return exceeded(parent);
  }

  std::string_view b_;
  const PlistLimits& limits_;
  CheckFindings* findings_;
  unsigned offsetWidth_ = 0;
  unsigned refWidth_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t tableOffset_ = 0;
  std::vector<Mark> marks_;
  std::vector<Cost> costs_;
};

}  // namespace

Status checkBinaryStructure(std::string_view bytes, const PlistLimits& limits,
                            CheckFindings* findings) {
  return BinaryChecker(bytes, limits, findings).run();
}

}  // namespace wm::plist_detail
