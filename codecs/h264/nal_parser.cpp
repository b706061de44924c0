/*
 * Reads single NAL units in Annex B form and decides whether two slices belong to the same
 * picture. ParseNalUnit checks the start code and header byte, then passes the payload to the
 * parser for its type. Slice headers can be read in full only with the parameter sets they refer
 * to, which the caller supplies in the tables. The parsers read fields strictly in bitstream
 * order, so values nobody needs are still read to keep the position right. A failed read sticks in
 * the reader, which lets a parser check once after many reads.
 */
#include "nal_parser.h"

#include "fennick/h264_profiles.h"

namespace fennick {
namespace {

// MSB-first reader over the payload of a NAL unit that drops the
// emulation-prevention byte of every 00 00 03. Reading past the end marks
// the reader failed and yields zeros.
class RbspReader {
 public:
  explicit RbspReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool failed() const { return failed_; }
  void fail() { failed_ = true; }

  // count must be at most 32; earlier bits would be shifted out.
  uint32_t bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | bit();
    return value;
  }
  bool flag() { return bit() != 0; }

  // Exp-Golomb code: n zeros, a one, then n more bits, giving 2^n - 1 plus those bits. 00101 has
  // two zeros and the rest 01, so it reads 3 + 1 = 4.
  uint32_t ue() {
    int zeros = 0;
    while (bit() == 0) {
      // At the end of the data bit() keeps yielding zeros, so the failure test ends the loop. The
      // cap of 31 zeros keeps the result within 32 bits, at most 2^32 - 2.
      if (failed_ || ++zeros > 31) {
        failed_ = true;
        return 0;
      }
    }
    if (zeros == 0) return 0;
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + bits(zeros));
  }
  // Codes 1, 2, 3, 4 map to 1, -1, 2, -2. The 64-bit step keeps code + 1 from wrapping.
  int32_t se() {
    const uint32_t code = ue();
    const int64_t magnitude = (int64_t{code} + 1) / 2;
    return static_cast<int32_t>((code & 1) ? magnitude : -magnitude);
  }

 private:
  uint32_t bit() {
    if (bitInByte_ == 0) {
      if (!loadByte()) {
        failed_ = true;
        return 0;
      }
    }
    --bitInByte_;
    return (current_ >> bitInByte_) & 1;
  }

  bool loadByte() {
    while (position_ < bytes_.size()) {
      const uint8_t byte = bytes_[position_++];
      // The bytes 00 00 03 01 are read as 00 00 01. The zero count starts afresh after the dropped
      // byte, so a following 03 is ordinary data.
      if (zeros_ >= 2 && byte == 3) {
        zeros_ = 0;
        continue;
      }
      zeros_ = byte == 0 ? zeros_ + 1 : 0;
      current_ = byte;
      bitInByte_ = 8;
      return true;
    }
    return false;
  }

  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  int zeros_ = 0;
  uint8_t current_ = 0;
  int bitInByte_ = 0;
  bool failed_ = false;
};

void SkipScalingList(RbspReader& r, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && !r.failed(); ++j) {
    // Once next is 0 the list carries no more deltas, and the remaining rounds read nothing. A
    // first delta of -8 gives (8 - 8 + 256) % 256 = 0 and ends the reading at once.
    if (next != 0) next = (last + r.se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

// sps is reset first, so after a failure it holds partial values and must not be used.
bool ParseSps(RbspReader& r, SequenceParameters& sps) {
  sps = SequenceParameters{};
  sps.profileIdc = r.bits(8);
  r.bits(8);  // constraint_set0..5 flags and two reserved bits, whatever their values
  r.bits(8);  // level_idc
  sps.id = r.ue();
  if (sps.id > 31) return false;
  if (ProfileHasChromaInfo(sps.profileIdc)) {
    sps.chromaFormatIdc = r.ue();
    if (sps.chromaFormatIdc > 3) return false;
    if (sps.chromaFormatIdc == 3) sps.separateColourPlanes = r.flag();
    if (r.ue() > 6 || r.ue() > 6) return false;  // bit depths
    r.flag();  // qpprime_y_zero_transform_bypass_flag
    if (r.flag()) {
      // 4:4:4 streams carry 12 lists, the others 8. The first six are 4x4 lists of 16 entries, the
      // rest 8x8 lists of 64.
      const int lists = sps.chromaFormatIdc != 3 ? 8 : 12;
      for (int i = 0; i < lists; ++i) {
        if (r.flag()) SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  const uint32_t log2MaxFrameNumMinus4 = r.ue();
  if (log2MaxFrameNumMinus4 > 12) return false;
  // Kept as the real bit count, 4 to 16, which ParseSlice uses to read frame_num.
  sps.log2MaxFrameNum = log2MaxFrameNumMinus4 + 4;
  sps.picOrderCntType = r.ue();
  if (sps.picOrderCntType == 0) {
    const uint32_t lsbMinus4 = r.ue();
    if (lsbMinus4 > 12) return false;
    sps.log2MaxPicOrderCntLsb = lsbMinus4 + 4;
  } else if (sps.picOrderCntType == 1) {
    sps.deltaPicOrderAlwaysZero = r.flag();
    r.se();
    r.se();
    const uint32_t cycle = r.ue();
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle; ++i) r.se();
  } else if (sps.picOrderCntType != 2) {
    return false;
  }
  r.ue();    // max_num_ref_frames
  r.flag();  // gaps_in_frame_num_value_allowed_flag
  const uint32_t widthMbs = r.ue() + 1;
  const uint32_t heightMapUnits = r.ue() + 1;
  sps.frameMbsOnly = r.flag();
  if (!sps.frameMbsOnly) r.flag();
  r.flag();  // direct_8x8_inference_flag
  uint32_t crop[4] = {0, 0, 0, 0};
  if (r.flag()) {
    for (uint32_t& value : crop) value = r.ue();
  }
  // Catches a read past the end in any field above, and bounds the size before the arithmetic
  // below.
  if (r.failed() || widthMbs > 1024 || heightMapUnits > 1024) return false;
  const uint32_t chroma = sps.separateColourPlanes ? 0 : sps.chromaFormatIdc;
  // Crop offsets count chroma sample units, and in streams that allow fields the vertical ones
  // count double. For 4:2:0 frames with 68 map units and a bottom crop of 4, the height is 16 * 68
  // - 2 * 4 = 1080.
  const uint32_t cropX = (chroma == 1 || chroma == 2) ? 2 : 1;
  const uint32_t cropY = (chroma == 1 ? 2 : 1) * (sps.frameMbsOnly ? 1 : 2);
  const int64_t width = int64_t{16} * widthMbs - int64_t{cropX} * (crop[0] + crop[1]);
  const int64_t height = int64_t{16} * heightMapUnits * (sps.frameMbsOnly ? 1 : 2) - int64_t{cropY} * (crop[2] + crop[3]);
  // Cropping may not eat up the whole picture; the signed 64-bit values make that visible as zero
  // or less.
  if (width <= 0 || height <= 0) return false;
  sps.width = static_cast<uint32_t>(width);
  sps.height = static_cast<uint32_t>(height);
  return true;
}

// Only the ids and picOrderPresent are kept. The other fields are read to validate the set, up to
// the last one that is not optional.
bool ParsePps(RbspReader& r, PictureParameters& pps) {
  pps = PictureParameters{};
  pps.id = r.ue();
  pps.spsId = r.ue();
  if (pps.id > 255 || pps.spsId > 31) return false;
  r.flag();  // entropy_coding_mode_flag
  pps.picOrderPresent = r.flag();
  const uint32_t groups = r.ue() + 1;
  if (groups > 8) return false;
  if (groups > 1) {
    const uint32_t mapType = r.ue();
    if (mapType == 0) {
      for (uint32_t g = 0; g < groups; ++g) r.ue();
    } else if (mapType == 2) {
      for (uint32_t g = 0; g + 1 < groups; ++g) {
        r.ue();
        r.ue();
      }
    } else if (mapType >= 3 && mapType <= 5) {
      r.flag();
      r.ue();
    } else if (mapType == 6) {
      const uint32_t units = r.ue() + 1;
      if (units > (1u << 17)) return false;
      // Smallest width that can number all the groups: 3 groups need 2 bits, 8 need 3.
      int bitsPerId = 0;
      while ((1u << bitsPerId) < groups) ++bitsPerId;
      // Stops at the first failed read, so a large unit count in a short payload does not spin.
      for (uint32_t i = 0; i < units && !r.failed(); ++i) r.bits(bitsPerId);
    } else if (mapType > 6) {
      return false;
    }
  }
  if (r.ue() > 31 || r.ue() > 31) return false;  // reference counts
  r.flag();
  r.bits(2);
  r.se();
  r.se();
  r.se();
  r.flag();
  r.flag();
  r.flag();
  return !r.failed();
}

bool ParseSlice(RbspReader& r, int type, const ParameterSetTables& tables, SliceFields& slice) {
  slice = SliceFields{};
  slice.idr = type == 5;
  slice.firstMb = r.ue();
  if (r.ue() > 9) return false;  // slice_type
  slice.ppsId = r.ue();
  if (r.failed() || slice.ppsId > 255) return false;
  const auto& pps = tables.pps[slice.ppsId];
  // Without the parameter sets the widths of the next fields are unknown. The slice is accepted
  // with complete left false, and SamePicture then goes by firstMb alone.
  if (!pps || !tables.sps[pps->spsId]) return true;  // kept, but not comparable field by field
  const SequenceParameters& sps = *tables.sps[pps->spsId];
  if (sps.separateColourPlanes) r.bits(2);
  slice.frameNum = r.bits(static_cast<int>(sps.log2MaxFrameNum));
  if (!sps.frameMbsOnly) {
    slice.fieldPic = r.flag();
    if (slice.fieldPic) slice.bottomField = r.flag();
  }
  if (slice.idr) slice.idrPicId = r.ue();
  slice.picOrderCntType = sps.picOrderCntType;
  if (sps.picOrderCntType == 0) {
    slice.picOrderCntLsb = r.bits(static_cast<int>(sps.log2MaxPicOrderCntLsb));
    // The bottom delta exists only when the picture parameter set announces it and the slice is
    // not a single field; reading it otherwise would shift every later field.
    if (pps->picOrderPresent && !slice.fieldPic) slice.deltaPicOrderCntBottom = r.se();
  } else if (sps.picOrderCntType == 1 && !sps.deltaPicOrderAlwaysZero) {
    slice.deltaPicOrderCnt[0] = r.se();
    if (pps->picOrderPresent && !slice.fieldPic) slice.deltaPicOrderCnt[1] = r.se();
  }
  slice.complete = !r.failed();
  return slice.complete;
}

}  // namespace

bool ParseNalUnit(std::span<const uint8_t> unit, const ParameterSetTables& tables, NalUnit& result) {
  size_t start = 0;
  if (unit.size() >= 3 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1) {
    start = 3;
  } else if (unit.size() >= 4 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1) {
    start = 4;
  } else {
    return false;
  }
  if (start >= unit.size()) return false;
  const uint8_t header = unit[start];
  if (header & 0x80) return false;
  // Header 0x67 gives nalRefIdc 3 and type 7, a sequence parameter set.
  result.nalRefIdc = (header >> 5) & 3;
  result.type = header & 0x1F;
  RbspReader reader(unit.subspan(start + 1));
  switch (result.type) {
    case 1:
    case 5:
      if (!ParseSlice(reader, result.type, tables, result.slice)) return false;
      // Set after the parse because ParseSlice resets the whole record.
      result.slice.nalRefIdc = result.nalRefIdc;
      return true;
    case 7:
      return ParseSps(reader, result.sps) && !reader.failed();
    case 8:
      return ParsePps(reader, result.pps);
    default:
      // Other unit types pass with only nalRefIdc and type filled in.
      return true;
  }
}

bool SamePicture(const SliceFields& next, const SliceFields& previous) {
  // With fields missing, macroblock 0 is the only sign of a new picture: a slice that starts there
  // begins one, any other continues the last.
  if (!next.complete || !previous.complete) return next.firstMb != 0;
  if (next.ppsId != previous.ppsId || next.idr != previous.idr) return false;
  if (next.frameNum != previous.frameNum || next.fieldPic != previous.fieldPic) return false;
  if (next.bottomField != previous.bottomField) return false;
  // Differing values matter only when one of them is 0: 3 and 2 can share a picture, 3 and 0
  // cannot.
  if (next.nalRefIdc != previous.nalRefIdc && (next.nalRefIdc == 0 || previous.nalRefIdc == 0)) return false;
  if (next.picOrderCntType == previous.picOrderCntType) {
    if (next.picOrderCntType == 0 && (next.picOrderCntLsb != previous.picOrderCntLsb ||
                                      next.deltaPicOrderCntBottom != previous.deltaPicOrderCntBottom)) {
      return false;
    }
    if (next.picOrderCntType == 1 && (next.deltaPicOrderCnt[0] != previous.deltaPicOrderCnt[0] ||
                                      next.deltaPicOrderCnt[1] != previous.deltaPicOrderCnt[1])) {
      return false;
    }
  }
  // Two IDR pictures in a row can agree in all the fields above; idrPicId tells them apart.
  if (next.idr && previous.idr && next.idrPicId != previous.idrPicId) return false;
  return true;
}

}  // namespace fennick
