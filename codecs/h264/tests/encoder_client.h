// Drives an encoder object the way a client does: put a picture, take it
// into the token, encode, take the packets and give every header back.
// Also makes the test pictures (packed U Y0 V Y1) and reads the packets.
#pragma once

#include <cstdint>
#include <vector>

#include "fennick/fennick_api.h"
#include "x264_streams.h"

namespace fennick_tests {

struct EncodedPacket {
  Bytes bytes;  // without the end marker
  bool key = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stamp = 0;
};

// A moving scene with texture; noise adds detail the encoder must pay for.
Bytes MakePackedPicture(uint32_t width, uint32_t height, uint32_t index, int noise);

// The luma of a packed picture.
Bytes LumaOf(const Bytes& packed);

// A packed picture header over bytes the caller keeps.
CODEC_HEADER PictureHeader(const Bytes& bytes, uint32_t width, uint32_t height, uint32_t stamp);

class EncoderClient {
 public:
  explicit EncoderClient(IObjectH264Encoder* encoder) : encoder_(encoder) {}
  // Puts the picture (packed, or luma only) and encodes whatever the token
  // lets through.
  std::vector<EncodedPacket> encode(const Bytes& picture, uint32_t width, uint32_t height, uint32_t stamp,
                                    bool packed = true);

 private:
  IObjectH264Encoder* encoder_;
};

// Slice types of every slice in the packet (0 P, 1 B, 2 I, ... modulo 5).
std::vector<int> SliceTypes(const Bytes& packet);
// profile_idc of the first SPS in the packet, or -1.
int ProfileIdc(const Bytes& packet);
// PSNR of one component of two packed pictures; offsets pick the samples.
double Psnr(const Bytes& a, size_t aFirst, const Bytes& b, size_t bFirst, size_t step, size_t count);

}  // namespace fennick_tests
