// The H.264 parameter sets of a file, for a decoder made anew (the old one
// let go with the pictures it held): before its first frame it is given the
// sets in force there, of each id the last one at or before that frame in
// the file. So a chain that starts after a jump back is not given sets the
// stream sends only later (a camera whose settings changed mid-file), and a
// key frame that relies on sets sent earlier (a camera that sends them once
// at its start, or its PPS once and its SPS with every key frame) decodes.
//
// The sets are looked for from the chain's first frame back over the file's
// key frames until the sets its slices name are found. What was learned is
// remembered within a bounded memory, so that later chains read less; the
// memory is only a cache (a frame whose sets do not fit is read again when
// needed), so no unit of the stream can push out the sets a chain needs.
// Units that do not parse are passed over, as the decoder passes them over.
// Thread-safety: one object per frame list, used under its DecodeLock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace brisca {

// The most bytes of parameter sets remembered, and given to a decoder (with
// their start codes): the sets its first frame names first, then others.
constexpr size_t kMaxParameterSetBytes = 65536;

// The frames of a file as the keeper reads them.
class H264FrameSource {
 public:
  virtual ~H264FrameSource() = default;
  // The nearest key frame before index; -1 when there is none.
  virtual int32_t KeyFrameBefore(int32_t index) = 0;
  // The first `limit` bytes of frame index's data (all of it when limit is
  // 0 or the frame is shorter); false when it cannot be read.
  virtual bool Read(int32_t index, size_t limit, std::vector<uint8_t>& data) = 0;
};

// One parameter set: a NAL unit of type 7 or 8 that parses.
struct H264ParameterSet {
  int type = 0;        // 7 sequence, 8 picture
  uint32_t id = 0;
  uint32_t spsId = 0;  // picture sets: the sequence set's id
  std::vector<uint8_t> unit;  // from the NAL header on, no start code
};

// What a frame's Annex B data carries before its first slice, and the
// picture set its first slice names.
struct H264FrameSets {
  std::vector<H264ParameterSet> sets;
  std::optional<uint32_t> slicePps;
  // False when the data ends before a slice begins (read in part).
  bool reachedSlice = false;
};
H264FrameSets ReadFrameSets(std::span<const uint8_t> frame);

class H264ParameterSets {
 public:
  // The sets in force at frame index, whose data is frame, looked up in file
  // where memory does not tell them: each behind a 4-byte start code,
  // sequence sets first, each kind by id; empty when none is known.
  std::vector<uint8_t> InForceAt(int32_t index, std::span<const uint8_t> frame, H264FrameSource& file);

 private:
  // The sets of frame index, from file; nullopt when it cannot be read.
  std::optional<H264FrameSets> Look(int32_t index, H264FrameSource& file);
  // Remembers a frame's sets when they fit; whether they did.
  bool Remember(int32_t index, const std::vector<H264ParameterSet>& sets);
  bool Looked(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < looked_.size() && looked_[static_cast<size_t>(index)];
  }

  // Frames whose sets are all remembered (carried_ holds those with any).
  std::vector<bool> looked_;
  std::map<int32_t, std::vector<H264ParameterSet>> carried_;
  size_t bytes_ = 0;
};

}  // namespace brisca
