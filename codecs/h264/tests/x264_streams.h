// Test streams made with libavcodec's libx264 (and mpeg4) encoders, and the
// reference decode they are compared with: libavcodec's own decoder,
// converted to packed 4:2:2 (Y0 U Y1 V) here, each chroma row serving the
// two luma rows it covers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fennick_tests {

using Bytes = std::vector<uint8_t>;

struct StreamSpec {
  int width;
  int height;
  int frames;
  std::string profile;  // "baseline" or "main"
  int gop;
  int parameterSetId = 0;  // of the SPS and of the PPS
};

// One Annex B access unit per frame, in decoding order; key frames carry
// their SPS and PPS.
std::vector<Bytes> EncodeStream(const StreamSpec& spec);

// An MPEG-4 part 2 stream of the same scene, one packet per frame, no B frames.
std::vector<Bytes> EncodeMpeg4Stream(int width, int height, int frames, int gop);

enum class Codec { H264, Mpeg4 };

// Every picture the decoder gives for the units, flushed at the end.
std::vector<Bytes> ReferenceDecode(const std::vector<Bytes>& units, Codec codec = Codec::H264);

// nal_ref_idc of a NAL unit.
int NalReferenceIdc(const Bytes& nal);

// NAL units of an access unit, each with its start code.
std::vector<Bytes> SplitNalUnits(const Bytes& unit);
int NalType(const Bytes& nal);
Bytes Join(const std::vector<Bytes>& parts);

}  // namespace fennick_tests
