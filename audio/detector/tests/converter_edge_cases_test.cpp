// Result codes at the edges of every method, and the output sizes they leave.
#include <gtest/gtest.h>

#include <functional>

#include "converter_fixture.h"

namespace tellam_tests {
namespace {

// A valid 16-bit block of two code bytes (four samples).
Bytes GoodBlock16() { return Block(1, 16, 2, 0, 0, {0x00, 0x13}); }

int32_t DecodeRaw(IImaAdpcmConvert& c, const Bytes& block, int32_t capacity) {
  Bytes pcm(capacity > 0 ? capacity : 1);
  return c.fDecodeRaw(block.data(), static_cast<int32_t>(block.size()), pcm.data(), capacity);
}

int32_t EncodeInto(IImaAdpcmConvert& c, uint32_t pcmBytes, uint32_t blockCapacity) {
  VectorBuffer pcm(Bytes(pcmBytes, 0x11));
  VectorBuffer block(blockCapacity);
  return c.fEncode(&pcm, &block);
}

struct EdgeCase {
  const char* name;
  int32_t initBits;  // 0: not initialised
  std::function<int32_t(IImaAdpcmConvert&)> call;
  int32_t expected;
};

const EdgeCase kCases[] = {
    {"init_12_bits", 0, [](IImaAdpcmConvert& c) { return c.fInitialize(12, 0); }, -2},
    {"init_twice", 16, [](IImaAdpcmConvert& c) { return c.fInitialize(16, 0); }, -1},
    {"init_after_deinit", 16, [](IImaAdpcmConvert& c) { c.fDeinitialize(); return c.fInitialize(8, 0); }, 0},
    {"encode_7_bytes", 16, [](IImaAdpcmConvert& c) { return EncodeInto(c, 7, 17); }, 0},
    {"encode_1_byte_room_16", 16, [](IImaAdpcmConvert& c) { return EncodeInto(c, 1, 16); }, -2},
    {"encode_3_bytes_room_16", 16, [](IImaAdpcmConvert& c) { return EncodeInto(c, 3, 16); }, -2},
    {"encode_2_bytes_room_15", 16, [](IImaAdpcmConvert& c) { return EncodeInto(c, 2, 15); }, -4},
    {"encode_block_one_short", 16, [](IImaAdpcmConvert& c) { return EncodeInto(c, 8, 17); }, -4},
    {"encode_8bit_block_one_short", 8, [](IImaAdpcmConvert& c) { return EncodeInto(c, 8, 19); }, -4},
    {"encode_before_init", 0, [](IImaAdpcmConvert& c) { return EncodeInto(c, 8, 64); }, -1},
    {"encode_after_deinit", 16, [](IImaAdpcmConvert& c) { c.fDeinitialize(); return EncodeInto(c, 8, 64); }, -1},
    {"encode_null_pcm", 16, [](IImaAdpcmConvert& c) { VectorBuffer b(64); return c.fEncode(nullptr, &b); }, -2},
    {"encode_null_block", 16, [](IImaAdpcmConvert& c) { VectorBuffer b(Bytes(8)); return c.fEncode(&b, nullptr); }, -2},
    {"decode_good", 16, [](IImaAdpcmConvert& c) { return DecodeRaw(c, GoodBlock16(), 8); }, 0},
    {"decode_16_byte_block", 16, [](IImaAdpcmConvert& c) { return DecodeRaw(c, Block(1, 16, 0, 0, 0, {}), 64); }, -4},
    {"decode_negative_length", 16,
     [](IImaAdpcmConvert& c) { Bytes b = GoodBlock16(); Bytes p(8); return c.fDecodeRaw(b.data(), -5, p.data(), 8); }, -4},
    {"decode_version_2", 16, [](IImaAdpcmConvert& c) { return DecodeRaw(c, Block(2, 16, 2, 0, 0, {0, 0}), 8); }, -2},
    {"decode_bits_12", 16, [](IImaAdpcmConvert& c) { return DecodeRaw(c, Block(1, 12, 2, 0, 0, {0, 0}), 8); }, -2},
    {"decode_bits_read_from_low_byte", 16,
     [](IImaAdpcmConvert& c) { return DecodeRaw(c, Block(1, 0x7710, 2, 0, 0, {0, 0}), 8); }, 0},
    {"decode_step_index_89", 16, [](IImaAdpcmConvert& c) { return DecodeRaw(c, Block(1, 16, 2, 0, 89, {0, 0}), 8); }, -2},
    {"decode_capacity_one_short", 16, [](IImaAdpcmConvert& c) { return DecodeRaw(c, GoodBlock16(), 7); }, -2},
    {"decode_negative_capacity", 16, [](IImaAdpcmConvert& c) { return DecodeRaw(c, GoodBlock16(), -1); }, -2},
    {"decode_8bit_capacity_one_short", 8, [](IImaAdpcmConvert& c) { return DecodeRaw(c, Block(1, 8, 2, 0, 0, {0, 0}), 3); }, -2},
    {"decode_count_beyond_block", 16, [](IImaAdpcmConvert& c) { return DecodeRaw(c, Block(1, 16, 3, 0, 0, {0, 0}), 64); }, -2},
    {"decode_count_short_of_block", 16, [](IImaAdpcmConvert& c) { return DecodeRaw(c, Block(1, 16, 1, 0, 0, {0, 0}), 64); }, -2},
    {"decode_before_init", 0, [](IImaAdpcmConvert& c) { return DecodeRaw(c, GoodBlock16(), 8); }, -1},
    {"decode_null_block", 16, [](IImaAdpcmConvert& c) { Bytes p(8); return c.fDecodeRaw(nullptr, 18, p.data(), 8); }, -2},
    {"decode_null_pcm", 16, [](IImaAdpcmConvert& c) { Bytes b = GoodBlock16(); return c.fDecodeRaw(b.data(), 18, nullptr, 8); }, -2},
    {"decode_buffer_null", 16, [](IImaAdpcmConvert& c) { VectorBuffer p(8); return c.fDecode(nullptr, &p); }, -2},
    {"decode_data_null_pcm", 16, [](IImaAdpcmConvert& c) { Bytes b = GoodBlock16(); return c.fDecodeData(b.data(), 18, nullptr); }, -2},
    // The block buffer holds 4 bytes: the header must not be read at all.
    {"decode_buffer_shorter_than_header", 16,
     [](IImaAdpcmConvert& c) { VectorBuffer b(Bytes{1, 0, 0, 0}); VectorBuffer p(64); return c.fDecode(&b, &p); }, -4},
    {"decode_data_shorter_than_header", 16,
     [](IImaAdpcmConvert& c) { Bytes b{1, 0, 0, 0}; VectorBuffer p(64); return c.fDecodeData(b.data(), 4, &p); }, -4},
    {"decode_buffer_bits_12", 16,
     [](IImaAdpcmConvert& c) { VectorBuffer b(Block(1, 12, 2, 0, 0, {0, 0})); VectorBuffer p(64); return c.fDecode(&b, &p); }, -2},
    {"deinit_when_not_initialised", 0, [](IImaAdpcmConvert& c) { return c.fDeinitialize(); }, 0},
};

TEST(ConverterEdgeCases, ResultCodes) {
  for (const EdgeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Converter converter = MakeConverter(c.initBits);
    EXPECT_EQ(c.expected, c.call(*converter));
  }
}

TEST(ConverterEdgeCases, SevenBytesMakeOneCodeByte) {
  Converter converter = MakeConverter(16);
  const Bytes block = Encode(*converter, Bytes{0x10, 0x00, 0x30, 0x00, 0x55, 0x66, 0x77});
  ASSERT_EQ(17u, block.size());
  ADPCM_BLOCK_HEADER header;
  std::memcpy(&header, block.data(), sizeof header);
  EXPECT_EQ(1u, header.version);
  EXPECT_EQ(16u, header.bitsPerSample);
  EXPECT_EQ(1u, header.sizes) << "one code byte, no raw samples";
  EXPECT_EQ(0x10, header.predictor) << "the first sample";
}

TEST(ConverterEdgeCases, FailedCallsLeaveEmptyOutput) {
  Converter converter = MakeConverter(16);
  VectorBuffer pcm(Bytes(3, 0));
  VectorBuffer block(Bytes(40, 0xEE));
  EXPECT_EQ(-2, converter->fEncode(&pcm, &block));
  EXPECT_EQ(0u, block.fGetSize());

  VectorBuffer bad(Block(1, 16, 2, 0, 0, {0, 0}));
  VectorBuffer out(Bytes(7, 0));  // one byte short
  EXPECT_EQ(-2, converter->fDecode(&bad, &out));
  EXPECT_EQ(0u, out.fGetSize());
}

TEST(ConverterEdgeCases, DecodeSetsTheDecodedSize) {
  Converter converter = MakeConverter(8);  // the header's bits rule the output
  VectorBuffer block(GoodBlock16());
  VectorBuffer pcm(100);
  ASSERT_EQ(0, converter->fDecode(&block, &pcm));
  EXPECT_EQ(Pcm16({0, 0, 4, 5}), pcm.bytes());
  const Bytes raw = GoodBlock16();
  VectorBuffer again(8);
  ASSERT_EQ(0, converter->fDecodeData(raw.data(), static_cast<int32_t>(raw.size()), &again));
  EXPECT_EQ(8u, again.fGetSize());
}

// A raw trailing sample is decoded only when it lies inside the block,
// behind the code bytes; announced past the block's end it is refused.
TEST(ConverterEdgeCases, RawTrailingSamples) {
  Converter converter = MakeConverter(16);
  const uint32_t oneRaw = 1u << 24;
  const Bytes inside = Block(1, 16, oneRaw | 2, 0, 0, {0x00, 0x13, 0x34, 0x12});
  VectorBuffer in(inside);
  VectorBuffer pcm(10);
  ASSERT_EQ(0, converter->fDecode(&in, &pcm));
  EXPECT_EQ(Pcm16({0, 0, 4, 5, 0x1234}), pcm.bytes());

  const Bytes eight = Block(1, 8, oneRaw | 2, -1, 0, {0x00, 0x77, 0x42});
  Bytes bytes(5);
  ASSERT_EQ(0, converter->fDecodeRaw(eight.data(), static_cast<int32_t>(eight.size()), bytes.data(), 5));
  EXPECT_EQ((Bytes{128, 128, 127, 127, 0x42}), bytes);

  // The count says 2 code bytes and a raw sample, the block ends after the codes.
  const Bytes outside = Block(1, 16, oneRaw | 2, 0, 0, {0x00, 0x13});
  VectorBuffer cut(outside);
  VectorBuffer stale(Bytes(10, 0xAB));
  EXPECT_EQ(-2, converter->fDecode(&cut, &stale));
  EXPECT_EQ(0u, stale.fGetSize());
}

}  // namespace
}  // namespace tellam_tests
