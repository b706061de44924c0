#include "media/h264_parameter_sets.h"

#include <optional>

namespace brisca {
namespace {

constexpr int kSequenceSet = 7;
constexpr int kPictureSet = 8;
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

// Reads the bits of a NAL unit's payload, leaving out the bytes that only
// keep start codes out of it (00 00 03).
class PayloadBits {
 public:
  explicit PayloadBits(std::span<const uint8_t> payload) : payload_(payload) {}

  std::optional<uint32_t> Bit() {
    if (bit_ == 0) {
      if (at_ >= payload_.size()) return std::nullopt;
      if (zeros_ >= 2 && payload_[at_] == 3) {
        zeros_ = 0;
        if (++at_ >= payload_.size()) return std::nullopt;
      }
      zeros_ = payload_[at_] == 0 ? zeros_ + 1 : 0;
    }
    const uint32_t value = (payload_[at_] >> (7 - bit_)) & 1;
    if (++bit_ == 8) {
      bit_ = 0;
      ++at_;
    }
    return value;
  }

  // An unsigned Exp-Golomb number; nullopt past the end or beyond 32 bits.
  std::optional<uint32_t> Golomb() {
    int zeros = 0;
    for (;;) {
      const auto bit = Bit();
      if (!bit) return std::nullopt;
      if (*bit == 1) break;
      if (++zeros > 31) return std::nullopt;
    }
    uint64_t value = 1;
    for (int i = 0; i < zeros; ++i) {
      const auto bit = Bit();
      if (!bit) return std::nullopt;
      value = value << 1 | *bit;
    }
    return static_cast<uint32_t>(value - 1);
  }

  bool Skip(int bits) {
    for (int i = 0; i < bits; ++i) {
      if (!Bit()) return false;
    }
    return true;
  }

 private:
  std::span<const uint8_t> payload_;
  size_t at_ = 0;
  int bit_ = 0;
  int zeros_ = 0;
};

// Where the start code at or after from ends; size when none.
size_t AfterStartCode(std::span<const uint8_t> data, size_t from) {
  for (size_t i = from; i + 3 <= data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i + 3;
  }
  return data.size();
}

}  // namespace

void H264ParameterSets::Keep(std::span<const uint8_t> frame) {
  size_t start = AfterStartCode(frame, 0);
  while (start < frame.size()) {
    const size_t next = AfterStartCode(frame, start);
    size_t end = next == frame.size() ? frame.size() : next - 3;
    // Zeros before a start code belong to it.
    while (end > start && frame[end - 1] == 0) --end;
    const std::span<const uint8_t> unit = frame.subspan(start, end - start);
    start = next;
    if (unit.empty()) continue;
    const int type = unit[0] & 0x1F;
    if (type >= 1 && type <= 5) return;
    PayloadBits bits(unit.subspan(1));
    if (type == kSequenceSet) {
      // profile_idc, the constraint flags and level_idc come before the id.
      const auto id = bits.Skip(24) ? bits.Golomb() : std::nullopt;
      if (id && *id < sequence_.size()) Put(sequence_[*id], unit);
    } else if (type == kPictureSet) {
      const auto id = bits.Golomb();
      if (id && *id < picture_.size()) Put(picture_[*id], unit);
    }
  }
}

void H264ParameterSets::Put(std::vector<uint8_t>& slot, std::span<const uint8_t> unit) {
  const size_t had = slot.empty() ? 0 : slot.size() + sizeof kStartCode;
  const size_t needs = unit.size() + sizeof kStartCode;
  if (bytes_ - had + needs > kMaxParameterSetBytes) return;
  slot.assign(unit.begin(), unit.end());
  bytes_ = bytes_ - had + needs;
}

std::vector<uint8_t> H264ParameterSets::Bytes() const {
  std::vector<uint8_t> bytes;
  bytes.reserve(bytes_);
  const auto append = [&bytes](const auto& sets) {
    for (const std::vector<uint8_t>& unit : sets) {
      if (unit.empty()) continue;
      bytes.insert(bytes.end(), std::begin(kStartCode), std::end(kStartCode));
      bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
  };
  append(sequence_);
  append(picture_);
  return bytes;
}

}  // namespace brisca
