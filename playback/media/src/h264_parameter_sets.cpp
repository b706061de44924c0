#include "media/h264_parameter_sets.h"

#include <algorithm>
#include <deque>
#include <iterator>

#include "fennick/h264_profiles.h"

namespace brisca {
namespace {

constexpr int kSequenceSet = 7;
constexpr int kPictureSet = 8;
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr uint32_t kSequenceSets = 32;
constexpr uint32_t kPictureSets = 256;
// A frame's sets and its first slice header lie in its first bytes: a key
// frame is read in full only when they reach beyond.
constexpr size_t kHeadBytes = 4096;
// Frames beyond are looked at each time (the marks would cost more).
constexpr size_t kMaxMarkedFrames = size_t{1} << 22;

// Reads the bits of a NAL unit's payload, leaving out the bytes that only
// keep start codes out of it (00 00 03). Every read fails past the end.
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

  std::optional<uint32_t> Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const auto bit = Bit();
      if (!bit) return std::nullopt;
      value = value << 1 | *bit;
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

  // An unsigned Exp-Golomb number no larger than most.
  std::optional<uint32_t> Golomb(uint32_t most) {
    const auto value = Golomb();
    return value && *value <= most ? value : std::nullopt;
  }

  // A signed Exp-Golomb number, as its magnitude's code.
  bool SkipSigned() { return Golomb().has_value(); }

 private:
  std::span<const uint8_t> payload_;
  size_t at_ = 0;
  int bit_ = 0;
  int zeros_ = 0;
};

bool SkipScalingList(PayloadBits& bits, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const auto code = bits.Golomb();
      if (!code) return false;
      const int64_t delta = *code % 2 == 1 ? (int64_t{*code} + 1) / 2 : -(int64_t{*code} / 2);
      if (delta < -128 || delta > 127) return false;
      next = static_cast<int>((last + delta + 256) % 256);
    }
    last = next == 0 ? last : next;
  }
  return true;
}

// The id of a sequence set whose fields up to the frame cropping read.
std::optional<uint32_t> SequenceSetId(std::span<const uint8_t> payload) {
  PayloadBits bits(payload);
  const auto profile = bits.Bits(8);
  // The constraint flags and level_idc.
  if (!profile || !bits.Bits(16)) return std::nullopt;
  const auto id = bits.Golomb(kSequenceSets - 1);
  if (!id) return std::nullopt;
  if (fennick::ProfileHasChromaInfo(*profile)) {
    const auto chroma = bits.Golomb(3);
    if (!chroma || (*chroma == 3 && !bits.Bit())) return std::nullopt;
    // Bit depths, the bypass flag and whether scaling matrices follow.
    if (!bits.Golomb(6) || !bits.Golomb(6) || !bits.Bit()) return std::nullopt;
    const auto matrices = bits.Bit();
    if (!matrices) return std::nullopt;
    for (int i = 0; *matrices == 1 && i < (*chroma != 3 ? 8 : 12); ++i) {
      const auto present = bits.Bit();
      if (!present || (*present == 1 && !SkipScalingList(bits, i < 6 ? 16 : 64))) return std::nullopt;
    }
  }
  if (!bits.Golomb(12)) return std::nullopt;  // log2_max_frame_num_minus4
  const auto order = bits.Golomb(2);
  if (!order) return std::nullopt;
  if (*order == 0 && !bits.Golomb(12)) return std::nullopt;
  if (*order == 1) {
    if (!bits.Bit() || !bits.SkipSigned() || !bits.SkipSigned()) return std::nullopt;
    const auto cycle = bits.Golomb(255);
    if (!cycle) return std::nullopt;
    for (uint32_t i = 0; i < *cycle; ++i) {
      if (!bits.SkipSigned()) return std::nullopt;
    }
  }
  // Reference frames, the gaps flag, the sizes in macroblocks.
  if (!bits.Golomb() || !bits.Bit() || !bits.Golomb() || !bits.Golomb()) return std::nullopt;
  const auto framesOnly = bits.Bit();
  if (!framesOnly || (*framesOnly == 0 && !bits.Bit())) return std::nullopt;
  if (!bits.Bit()) return std::nullopt;  // direct_8x8_inference_flag
  const auto cropped = bits.Bit();
  if (!cropped) return std::nullopt;
  for (int i = 0; *cropped == 1 && i < 4; ++i) {
    if (!bits.Golomb()) return std::nullopt;
  }
  return id;
}

// Of a picture set whose fields up to the optional ones at its end read: its
// id and its sequence set's.
std::optional<std::pair<uint32_t, uint32_t>> PictureSetIds(std::span<const uint8_t> payload) {
  PayloadBits bits(payload);
  const auto id = bits.Golomb(kPictureSets - 1);
  const auto spsId = id ? bits.Golomb(kSequenceSets - 1) : std::nullopt;
  // The entropy coder and the field order flag.
  if (!spsId || !bits.Bits(2)) return std::nullopt;
  const auto groups = bits.Golomb(7);
  if (!groups) return std::nullopt;
  if (*groups > 0) {
    const auto map = bits.Golomb(6);
    if (!map) return std::nullopt;
    if (*map == 0) {
      for (uint32_t i = 0; i <= *groups; ++i) {
        if (!bits.Golomb()) return std::nullopt;
      }
    } else if (*map == 2) {
      for (uint32_t i = 0; i < *groups; ++i) {
        if (!bits.Golomb() || !bits.Golomb()) return std::nullopt;
      }
    } else if (*map >= 3 && *map <= 5) {
      if (!bits.Bit() || !bits.Golomb()) return std::nullopt;
    } else if (*map == 6) {
      const auto units = bits.Golomb();
      int width = 0;
      while ((1u << width) < *groups + 1) ++width;
      if (!units) return std::nullopt;
      for (uint64_t i = 0; i <= *units; ++i) {
        if (!bits.Bits(width)) return std::nullopt;
      }
    }
  }
  // Reference counts, weighted prediction, the three QP offsets and the
  // three control flags.
  if (!bits.Golomb(31) || !bits.Golomb(31) || !bits.Bits(3)) return std::nullopt;
  if (!bits.SkipSigned() || !bits.SkipSigned() || !bits.SkipSigned() || !bits.Bits(3)) return std::nullopt;
  return std::pair{*id, *spsId};
}

// The picture set a slice names, after first_mb_in_slice and slice_type.
std::optional<uint32_t> SlicePictureSet(std::span<const uint8_t> payload) {
  PayloadBits bits(payload);
  if (!bits.Golomb() || !bits.Golomb()) return std::nullopt;
  return bits.Golomb(kPictureSets - 1);
}

// Where the start code at or after from ends; size when none.
size_t AfterStartCode(std::span<const uint8_t> data, size_t from) {
  for (size_t i = from; i + 3 <= data.size(); ++i) {
    if (data[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i + 3;
  }
  return data.size();
}

size_t Bytes(const std::vector<H264ParameterSet>& sets) {
  size_t bytes = 0;
  for (const H264ParameterSet& set : sets) bytes += set.unit.size() + sizeof kStartCode;
  return bytes;
}

}  // namespace

H264FrameSets ReadFrameSets(std::span<const uint8_t> frame) {
  H264FrameSets found;
  size_t start = AfterStartCode(frame, 0);
  while (start < frame.size()) {
    const int type = frame[start] & 0x1F;
    if (type >= 1 && type <= 5) {
      // Only its header is read: a slice runs to the frame's end.
      found.slicePps = SlicePictureSet(frame.subspan(start + 1));
      found.reachedSlice = true;
      return found;
    }
    const size_t next = AfterStartCode(frame, start);
    size_t end = next == frame.size() ? frame.size() : next - 3;
    // Zeros before a start code belong to it.
    while (end > start && frame[end - 1] == 0) --end;
    const std::span<const uint8_t> unit = frame.subspan(start, end - start);
    start = next;
    H264ParameterSet set;
    if (type == kSequenceSet) {
      const auto id = SequenceSetId(unit.subspan(1));
      if (!id) continue;
      set.id = *id;
    } else if (type == kPictureSet) {
      const auto ids = PictureSetIds(unit.subspan(1));
      if (!ids) continue;
      set.id = ids->first;
      set.spsId = ids->second;
    } else {
      continue;
    }
    set.type = type;
    set.unit.assign(unit.begin(), unit.end());
    found.sets.push_back(std::move(set));
  }
  return found;
}

std::optional<H264FrameSets> H264ParameterSets::Look(int32_t index, H264FrameSource& file) {
  std::vector<uint8_t> data;
  if (!file.Read(index, kHeadBytes, data)) return std::nullopt;
  H264FrameSets sets = ReadFrameSets(data);
  if (!sets.reachedSlice && data.size() >= kHeadBytes) {
    if (!file.Read(index, 0, data)) return std::nullopt;
    sets = ReadFrameSets(data);
  }
  return sets;
}

bool H264ParameterSets::Remember(int32_t index, const std::vector<H264ParameterSet>& sets) {
  if (index < 0 || static_cast<size_t>(index) >= kMaxMarkedFrames) return false;
  const size_t bytes = Bytes(sets);
  if (bytes > kMaxParameterSetBytes - bytes_) return false;
  if (!sets.empty() && !carried_.try_emplace(index, sets).second) return true;
  bytes_ += bytes;
  if (looked_.size() <= static_cast<size_t>(index)) looked_.resize(static_cast<size_t>(index) + 1);
  looked_[static_cast<size_t>(index)] = true;
  return true;
}

std::vector<uint8_t> H264ParameterSets::InForceAt(int32_t index, std::span<const uint8_t> frame,
                                                  H264FrameSource& file) {
  // Walking back from the frame, the first set found of each id is the one
  // in force. Sets read but not remembered live until the walk ends.
  std::deque<std::vector<H264ParameterSet>> read;
  const H264ParameterSet* found[2][kPictureSets] = {};
  const auto take = [&found](const std::vector<H264ParameterSet>& sets) {
    // Within a frame the later set of an id counts.
    for (auto set = sets.rbegin(); set != sets.rend(); ++set) {
      const H264ParameterSet*& slot = found[set->type == kPictureSet ? 1 : 0][set->id];
      if (slot == nullptr) slot = &*set;
    }
  };
  // Remembered frames from below `below` down to above `above`, newest first.
  const auto takeRemembered = [&](int32_t below, int32_t above) {
    for (auto at = std::make_reverse_iterator(carried_.lower_bound(below)); at != carried_.rend() && at->first > above;
         ++at) {
      take(at->second);
    }
  };
  const auto lookAt = [&](int32_t at, H264FrameSets sets) {
    if (!Looked(at)) {
      read.push_back(std::move(sets.sets));
      take(read.back());
      Remember(at, read.back());
    } else if (const auto known = carried_.find(at); known != carried_.end()) {
      take(known->second);
    }
  };

  H264FrameSets own = ReadFrameSets(frame);
  const std::optional<uint32_t> named = own.slicePps;
  lookAt(index, std::move(own));
  const auto settled = [&] {
    const H264ParameterSet* pps = found[1][*named];
    return pps != nullptr && found[0][pps->spsId] != nullptr;
  };
  int32_t at = index;
  // Key frames are looked at until the sets the frame's slices name are
  // found; what lies before only as far as memory tells.
  while (named && !settled()) {
    const int32_t key = file.KeyFrameBefore(at);
    takeRemembered(at, key);
    if (key < 0) break;
    at = key;
    if (Looked(at)) {
      lookAt(at, {});
    } else if (auto sets = Look(at, file)) {
      lookAt(at, std::move(*sets));
    }
  }
  takeRemembered(at, -1);

  // The named sets first, then the others, as far as their room goes (the
  // decoder's input holds a frame behind them).
  const H264ParameterSet* namedPps = named ? found[1][*named] : nullptr;
  const H264ParameterSet* namedSps = namedPps ? found[0][namedPps->spsId] : nullptr;
  std::vector<const H264ParameterSet*> given;
  size_t room = kMaxParameterSetBytes;
  const auto give = [&](const H264ParameterSet* set) {
    const size_t size = set->unit.size() + sizeof kStartCode;
    if (size > room || std::find(given.begin(), given.end(), set) != given.end()) return;
    given.push_back(set);
    room -= size;
  };
  if (namedSps != nullptr) give(namedSps);
  if (namedPps != nullptr) give(namedPps);
  for (const auto& kind : found) {
    for (const H264ParameterSet* set : kind) {
      if (set != nullptr) give(set);
    }
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(kMaxParameterSetBytes - room);
  for (const auto& kind : found) {
    for (const H264ParameterSet* set : kind) {
      if (set == nullptr || std::find(given.begin(), given.end(), set) == given.end()) continue;
      bytes.insert(bytes.end(), std::begin(kStartCode), std::end(kStartCode));
      bytes.insert(bytes.end(), set->unit.begin(), set->unit.end());
    }
  }
  return bytes;
}

}  // namespace brisca
