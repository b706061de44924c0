// The newest sequence and picture parameter sets of each id that an H.264
// stream carried, kept across the stream's decoders: a decoder made anew
// (the old one let go with the pictures it held) is given them before its
// first frame, so a key frame that relies on sets sent earlier in the
// stream, as a camera that sends them once at its start does, decodes.
// Thread-safety: one object per frame list, used under its DecodeLock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brisca {

// The most bytes of parameter sets kept (with their start codes); a set
// with a new id beyond it is not kept.
constexpr size_t kMaxParameterSetBytes = 65536;

class H264ParameterSets {
 public:
  // Keeps the parameter sets among the Annex B NAL units of a frame that
  // come before its first slice; a set of a kept id replaces it. Units that
  // do not parse are passed over.
  void Keep(std::span<const uint8_t> frame);
  // Every set kept, sequence sets first, each behind a 4-byte start code;
  // empty when none.
  std::vector<uint8_t> Bytes() const;
  bool Empty() const { return bytes_ == 0; }

 private:
  void Put(std::vector<uint8_t>& slot, std::span<const uint8_t> unit);

  std::array<std::vector<uint8_t>, 32> sequence_;  // NAL units by id
  std::array<std::vector<uint8_t>, 256> picture_;
  size_t bytes_ = 0;
};

}  // namespace brisca
