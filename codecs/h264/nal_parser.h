// Reads the header fields of H.264 NAL units that the splitter needs: the
// NAL header, the slice header up to the picture order count, and the
// sequence and picture parameter sets. Emulation-prevention bytes are
// removed before reading; slices are read against the parameter sets their
// own ids name. Pure functions over the caller's tables; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace fennick {

struct SequenceParameters {
  uint32_t id = 0;
  uint32_t profileIdc = 0;
  uint32_t chromaFormatIdc = 1;
  bool separateColourPlanes = false;
  uint32_t log2MaxFrameNum = 4;
  uint32_t picOrderCntType = 0;
  uint32_t log2MaxPicOrderCntLsb = 4;
  bool deltaPicOrderAlwaysZero = false;
  bool frameMbsOnly = true;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct PictureParameters {
  uint32_t id = 0;
  uint32_t spsId = 0;
  bool picOrderPresent = false;
};

// The fields the same-picture test compares.
struct SliceFields {
  bool complete = false;  // false when the named parameter sets were not known
  uint32_t firstMb = 0;
  uint32_t ppsId = 0;
  uint32_t frameNum = 0;
  bool fieldPic = false;
  bool bottomField = false;
  bool idr = false;
  uint32_t idrPicId = 0;
  uint32_t picOrderCntType = 0;
  uint32_t picOrderCntLsb = 0;
  int32_t deltaPicOrderCntBottom = 0;
  int32_t deltaPicOrderCnt[2] = {0, 0};
  uint32_t nalRefIdc = 0;
};

struct ParameterSetTables {
  std::array<std::optional<SequenceParameters>, 32> sps;
  std::array<std::optional<PictureParameters>, 256> pps;
};

struct NalUnit {
  int type = 0;
  uint32_t nalRefIdc = 0;
  SliceFields slice;        // types 1 and 5
  SequenceParameters sps;   // type 7
  PictureParameters pps;    // type 8
};

// unit starts with its start code (3 or 4 bytes). Returns false when it does
// not parse; the slice fields of types 2 to 4 are left as they were.
bool ParseNalUnit(std::span<const uint8_t> unit, const ParameterSetTables& tables, NalUnit& result);

// True when two slices belong to the same picture.
bool SamePicture(const SliceFields& next, const SliceFields& previous);

}  // namespace fennick
