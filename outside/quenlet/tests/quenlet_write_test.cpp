// ijlWrite: the stills path (packed 4:2:2 at quality 50 into a w x h
// buffer), grey and BGR input, read back through ijlRead, and an output
// buffer that is too small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "jpeg_fixtures.h"
#include "quenlet/quenlet_api.h"

using namespace quenlet_test;

namespace {

// A packed 4:2:2 picture with smooth luma and chroma.
std::vector<uint8_t> MakePacked(int width, int height) {
  std::vector<uint8_t> packed(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &packed[(static_cast<size_t>(y) * width + x) * 2];
      // Luma climbs from 30 at the left edge to just under 220 at the right; at width 96 the last
      // column gets 218.
      p[0] = static_cast<uint8_t>(30 + 190.0 * x / width);
      // Cb changes only down the picture and Cr only across it, so swapped chroma would show in
      // the comparison. The gentle slopes keep the loss at quality 50 small.
      p[1] = static_cast<uint8_t>(x % 2 == 0 ? 60 + 120.0 * y / height : 200 - 100.0 * x / width);
    }
  }
  return packed;
}

// The block points into both vectors and records the output's size now, so they must outlive it
// and output must not be resized before the write. Tests change single fields afterwards.
JPEG_CORE_PROPERTIES WriteBlock(const std::vector<uint8_t>& picture, std::vector<uint8_t>& output, int width, int height) {
  JPEG_CORE_PROPERTIES block{};
  // EXPECT rather than ASSERT, since gtest's fatal assertions work only in functions returning
  // void.
  EXPECT_EQ(ijlInit(&block), QUENLET_OK);
  block.DIBBytes = const_cast<uint8_t*>(picture.data());
  block.DIBWidth = block.JPGWidth = width;
  block.DIBHeight = block.JPGHeight = height;
  // Packed 4:2:2 input is described with 3 channels here although it takes two bytes a pixel; the
  // reads of the same layout ask for 2.
  block.DIBChannels = block.JPGChannels = 3;
  block.DIBColor = block.JPGColor = QUENLET_COLOR_YCBCR;
  block.DIBSubsampling = block.JPGSubsampling = QUENLET_SUBSAMPLING_422;
  block.JPGBytes = output.data();
  // Holds the room available before ijlWrite and the length of the JPEG after a successful one.
  block.JPGSizeBytes = static_cast<uint32_t>(output.size());
  block.jquality = 50;
  return block;
}

TEST(WriteThenRead, PackedPictureComesBackClose) {
  for (auto [width, height] : {std::pair{96, 64}, std::pair{37, 23}, std::pair{704, 288}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const std::vector<uint8_t> packed = MakePacked(width, height);
    // One byte per pixel is half the size of the packed input. At 37 x 23 that leaves 851 bytes
    // for the headers and the coded data together.
    std::vector<uint8_t> output(static_cast<size_t>(width) * height);
    JPEG_CORE_PROPERTIES write = WriteBlock(packed, output, width, height);
    ASSERT_EQ(ijlWrite(&write, QUENLET_WRITE_WHOLE), QUENLET_OK);
    ASSERT_GT(write.JPGSizeBytes, 0u);
    ASSERT_LE(write.JPGSizeBytes, output.size());
    // Cuts off the unused room, so that the read gets the JPEG and nothing after it.
    output.resize(write.JPGSizeBytes);

    std::vector<uint8_t> back(packed.size());
    JPEG_CORE_PROPERTIES read = ReadBlock(output, back.data(), width, height, 2, QUENLET_COLOR_YCBCR);
    ASSERT_EQ(ijlRead(&read, QUENLET_READ_WHOLE), QUENLET_OK);
    EXPECT_EQ(read.JPGSubsampling, QUENLET_SUBSAMPLING_422);
    EXPECT_EQ(read.jquality, 50u);
    double total = 0;
    int worst = 0;
    for (size_t i = 0; i < packed.size(); ++i) {
      // Both bytes are promoted to int before the subtraction, so a negative difference is kept.
      const int difference = std::abs(packed[i] - back[i]);
      total += difference;
      worst = std::max(worst, difference);
    }
    // The mean catches a small shift of the whole picture that the limit of 16 for a single byte
    // would let through.
    EXPECT_LT(total / packed.size(), 2.0);
    EXPECT_LE(worst, 16);
  }
}

TEST(WriteThenRead, GreyAndBgrInput) {
  const int width = 45, height = 30;
  const std::vector<uint8_t> bgr = MakeBgrPattern(width, height);
  std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
  // Takes the green byte of each pixel as its grey value.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = bgr[3 * i + 1];

  struct Case {
    const char* name;
    const std::vector<uint8_t>* picture;
    uint32_t channels;
    int32_t color;
    bool greyJpeg;
  } cases[] = {{"grey", &grey, 1, QUENLET_COLOR_GREY, true}, {"bgr", &bgr, 3, QUENLET_COLOR_BGR, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> output(width * height * 3);
    // WriteBlock describes packed input for a colour JPEG. The lines below replace the input's
    // description, and the JPEG's own only in the grey case, so BGR input is still written as
    // YCbCr 4:2:2.
    JPEG_CORE_PROPERTIES write = WriteBlock(*c.picture, output, width, height);
    write.DIBChannels = c.channels;
    write.DIBColor = c.color;
    write.DIBSubsampling = QUENLET_SUBSAMPLING_NONE;
    write.jquality = 95;
    if (c.greyJpeg) {
      write.JPGChannels = 1;
      write.JPGColor = QUENLET_COLOR_GREY;
    }
    ASSERT_EQ(ijlWrite(&write, QUENLET_WRITE_WHOLE), QUENLET_OK);
    output.resize(write.JPGSizeBytes);
    std::vector<uint8_t> back(c.picture->size());
    JPEG_CORE_PROPERTIES read = ReadBlock(output, back.data(), width, height, c.channels, c.color);
    ASSERT_EQ(ijlRead(&read, QUENLET_READ_WHOLE), QUENLET_OK);
    EXPECT_EQ(read.JPGColor, c.greyJpeg ? QUENLET_COLOR_GREY : QUENLET_COLOR_YCBCR);
    EXPECT_EQ(read.jquality, 95u);
    double total = 0;
    for (size_t i = 0; i < back.size(); ++i) total += std::abs((*c.picture)[i] - back[i]);
    // Only the mean is limited: halving the chroma can move single BGR bytes much further, even at
    // quality 95.
    EXPECT_LT(total / back.size(), 4.0);
  }
}

TEST(WriteOutput, TooSmallFailsAndStaysInside) {
  const std::vector<uint8_t> packed = MakePacked(64, 64);
  constexpr size_t kRoom = 300;
  // The 32 bytes beyond kRoom are the guard.
  std::vector<uint8_t> output(kRoom + 32, 0x5A);
  JPEG_CORE_PROPERTIES block = WriteBlock(packed, output, 64, 64);
  // WriteBlock has put in the full 332 bytes, so the room is lowered to 300 to keep the guard out
  // of it.
  block.JPGSizeBytes = kRoom;
  EXPECT_EQ(ijlWrite(&block, QUENLET_WRITE_WHOLE), QUENLET_OUTPUT_TOO_SMALL);
  // A failed write must leave the caller's size as it was. What the first 300 bytes hold is not
  // checked.
  EXPECT_EQ(block.JPGSizeBytes, kRoom);
  EXPECT_TRUE(std::all_of(output.begin() + kRoom, output.end(), [](uint8_t b) { return b == 0x5A; }));
}

// As with the read arguments, each case spoils one thing in a block that describes a valid 16 x 16
// write, and a refusal must leave the output untouched.
TEST(WriteArguments, Refused) {
  const std::vector<uint8_t> packed = MakePacked(16, 16);
  struct Case {
    const char* name;
    void (*change)(JPEG_CORE_PROPERTIES&);
    int32_t result;
  } cases[] = {
      {"no picture", [](JPEG_CORE_PROPERTIES& b) { b.DIBBytes = nullptr; }, QUENLET_BAD_ARGUMENT},
      {"no output", [](JPEG_CORE_PROPERTIES& b) { b.JPGBytes = nullptr; }, QUENLET_BAD_ARGUMENT},
      {"empty output", [](JPEG_CORE_PROPERTIES& b) { b.JPGSizeBytes = 0; }, QUENLET_BAD_ARGUMENT},
      {"quality 0", [](JPEG_CORE_PROPERTIES& b) { b.jquality = 0; }, QUENLET_BAD_ARGUMENT},
      {"quality 101", [](JPEG_CORE_PROPERTIES& b) { b.jquality = 101; }, QUENLET_BAD_ARGUMENT},
      {"sizes differ", [](JPEG_CORE_PROPERTIES& b) { b.JPGWidth = 8; }, QUENLET_SIZE_MISMATCH},
      {"file name", [](JPEG_CORE_PROPERTIES& b) { b.JPGFile = "a.jpg"; }, QUENLET_UNSUPPORTED},
      {"colour JPEG from grey", [](JPEG_CORE_PROPERTIES& b) {
         // All three fields change together so that the input is valid grey in itself, and only
         // its mismatch with the colour JPEG is left to refuse.
         b.DIBChannels = 1;
         b.DIBColor = QUENLET_COLOR_GREY;
         b.DIBSubsampling = QUENLET_SUBSAMPLING_NONE;
       }, QUENLET_BAD_LAYOUT},
      {"4:2:0 packed input", [](JPEG_CORE_PROPERTIES& b) { b.DIBSubsampling = QUENLET_SUBSAMPLING_420; },
       QUENLET_BAD_LAYOUT},
      {"other JPEG subsampling", [](JPEG_CORE_PROPERTIES& b) { b.JPGSubsampling = QUENLET_SUBSAMPLING_OTHER; },
       QUENLET_BAD_LAYOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> output(256, 0x5A);
    JPEG_CORE_PROPERTIES block = WriteBlock(packed, output, 16, 16);
    c.change(block);
    EXPECT_EQ(ijlWrite(&block, QUENLET_WRITE_WHOLE), c.result);
    EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](uint8_t b) { return b == 0x5A; }));
  }
  std::vector<uint8_t> output(256);
  JPEG_CORE_PROPERTIES block = WriteBlock(packed, output, 16, 16);
  // The block is valid; only the io type, which belongs to reading, is wrong.
  EXPECT_EQ(ijlWrite(&block, QUENLET_READ_WHOLE), QUENLET_UNSUPPORTED);
  EXPECT_EQ(ijlWrite(nullptr, QUENLET_WRITE_WHOLE), QUENLET_BAD_ARGUMENT);
}

}  // namespace
