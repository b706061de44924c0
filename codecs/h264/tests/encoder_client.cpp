/*
 * Makes repeatable test pictures, takes them through an encoder and reads the resulting packets. A
 * put may give a token; the token fetches a picture, is encoded, and carries an output header
 * whose packets are copied before it goes back. Returning the token may give the next one, which
 * keeps the loop running. The bit reader and the NAL helpers then let tests check slice types and
 * profile without a decoder.
 */
#include "encoder_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace fennick_tests {

// The same arguments give the same bytes, since the noise seed depends only on index. Tests can
// therefore rebuild an original for comparison instead of keeping it.
Bytes MakePackedPicture(uint32_t width, uint32_t height, uint32_t index, int noise) {
  Bytes picture(size_t{width} * height * 2);
  uint32_t seed = 12345u + index * 7919u;
  for (uint32_t y = 0; y < height; ++y) {
    // Whole pairs only: an odd width's last pixel has no pair to share its chroma.
    for (uint32_t x = 0; x + 1 < width; x += 2) {
      uint8_t* p = &picture[(size_t{y} * width + x) * 2];
      const uint32_t mx = x + index * 3;
      const uint32_t my = y + index;
      int luma[2];
      for (int k = 0; k < 2; ++k) {
        seed = seed * 1103515245u + 12345u;
        // The remainder covers 2 * noise + 1 values, so the grain is centred on zero: noise 4
        // gives 0 to 8, minus 4, which is -4 to 4.
        const int grain = noise ? static_cast<int>((seed >> 16) % (2 * noise + 1)) - noise : 0;
        // A ramp of 0 to 159 plus a checkerboard of 32-pixel squares keeps the base within 40 to
        // 239. Only grain can take it out of byte range, hence the clamp.
        const int base = 40 + static_cast<int>((mx + k + my) % 160) + ((((mx + k) / 32) + (my / 32)) % 2) * 40;
        luma[k] = std::clamp(base + grain, 0, 255);
      }
      p[0] = static_cast<uint8_t>(64 + (mx / 4) % 128);
      p[1] = static_cast<uint8_t>(luma[0]);
      p[2] = static_cast<uint8_t>(64 + (my / 4) % 128);
      p[3] = static_cast<uint8_t>(luma[1]);
    }
  }
  return picture;
}

CODEC_HEADER PictureHeader(const Bytes& bytes, uint32_t width, uint32_t height, uint32_t stamp) {
  CODEC_HEADER header{};
  header.width = width;
  header.height = height;
  header.layout = 1;
  // The header field is not const, but it only points at the caller's bytes, which must outlive
  // the header.
  header.data = const_cast<uint8_t*>(bytes.data());
  header.stampLow = stamp;
  return header;
}

Bytes LumaOf(const Bytes& packed) {
  Bytes luma(packed.size() / 2);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = packed[i * 2 + 1];
  return luma;
}

std::vector<EncodedPacket> EncoderClient::encode(const Bytes& bytes, uint32_t width, uint32_t height, uint32_t stamp,
                                                 bool packed) {
  std::vector<EncodedPacket> packets;
  CODEC_HEADER picture = PictureHeader(bytes, width, height, stamp);
  picture.layout = packed ? 1 : 0;
  CODEC_HEADER* token = nullptr;
  EXPECT_EQ(0, encoder_->fPutPicture(&picture, &token));
  // A token that finds no picture has no data and is just returned.
  while (token) {
    EXPECT_EQ(0, encoder_->fGetPicture(token));
    if (token->data) {
      EXPECT_EQ(0, encoder_->fEncoder(token));
      if (CODEC_HEADER* output = token->linkedHeader) {
        for (EVENT* node = output->packets; node; node = node->next) {
          auto* bytes = reinterpret_cast<IDataBuffer*>(node->slots[5]);
          EncodedPacket packet;
          const uint8_t* data = bytes->fGetData();
          EXPECT_GE(bytes->fGetSize(), sizeof(FILLER_END_MARKER));
          // The end marker is cut off, and the bytes are copied because the node goes back with
          // its output header.
          packet.bytes.assign(data, data + bytes->fGetSize() - sizeof(FILLER_END_MARKER));
          EXPECT_TRUE(std::equal(std::begin(FILLER_END_MARKER), std::end(FILLER_END_MARKER),
                                 data + packet.bytes.size()));
          // Slot 0 holds flags: bit 2 marks a key frame, and bit 4 is expected on each packet.
          packet.key = (node->slots[0] & 2) != 0;
          EXPECT_NE(0u, node->slots[0] & 4);
          packet.width = static_cast<uint32_t>(node->slots[1]);
          packet.height = static_cast<uint32_t>(node->slots[2]);
          packet.stamp = static_cast<uint32_t>(node->slots[3]);
          packets.push_back(std::move(packet));
        }
        EXPECT_EQ(0, encoder_->fReturnHeader(output, nullptr));
        // The output has been given back, so the token must not go back still pointing at it.
        token->linkedHeader = nullptr;
      }
    }
    CODEC_HEADER* next = nullptr;
    EXPECT_EQ(0, encoder_->fReturnHeader(token, &next));
    token = next;
  }
  return packets;
}

namespace {

class BitReader {
 public:
  explicit BitReader(const Bytes& bytes, size_t first) : bytes_(bytes), bit_(first * 8) {}
  uint32_t bit() {
    if (bit_ / 8 >= bytes_.size()) return 0;
    const uint32_t value = (bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1;
    ++bit_;
    return value;
  }
  // Reads an Exp-Golomb number: the leading zeros tell how many bits follow the first one. For
  // 00101 there are 2 zeros, the rest is 01, and the result is 4 - 1 + 1 = 4.
  uint32_t ue() {
    int zeros = 0;
    while (bit() == 0 && zeros < 32) ++zeros;
    uint32_t value = 0;
    for (int i = 0; i < zeros; ++i) value = (value << 1) | bit();
    return (1u << zeros) - 1 + value;
  }

 private:
  const Bytes& bytes_;
  size_t bit_;
};

// A 1 in the third byte means a three-byte start code, so the header is at 3; otherwise the code
// is taken to have four bytes.
size_t NalHeaderIndex(const Bytes& nal) { return nal.size() > 3 && nal[2] == 1 ? 3 : 4; }

}  // namespace

std::vector<int> SliceTypes(const Bytes& packet) {
  std::vector<int> types;
  for (const Bytes& nal : SplitNalUnits(packet)) {
    const int type = NalType(nal);
    if (type != 1 && type != 5) continue;
    BitReader reader(nal, NalHeaderIndex(nal) + 1);
    reader.ue();  // first_mb_in_slice
    types.push_back(static_cast<int>(reader.ue() % 5));
  }
  return types;
}

int ProfileIdc(const Bytes& packet) {
  for (const Bytes& nal : SplitNalUnits(packet)) {
    if (NalType(nal) == 7) return nal[NalHeaderIndex(nal) + 1];
  }
  return -1;
}

double Psnr(const Bytes& a, size_t aFirst, const Bytes& b, size_t bFirst, size_t step, size_t count) {
  double error = 0;
  for (size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[aFirst + i * step]) - static_cast<double>(b[bFirst + i * step]);
    error += d * d;
  }
  // Equal samples would divide by zero, so they get a fixed high score.
  if (error == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(count) / error);
}

}  // namespace fennick_tests
