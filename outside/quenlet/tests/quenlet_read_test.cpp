// ijlRead as the playback library calls it: header parameters, whole
// pictures in every layout against libjpeg-turbo's own decode, damaged and
// foreign data, and never a byte written after the caller's picture.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_fixtures.h"
#include "quenlet/quenlet_api.h"

using namespace quenlet_test;

namespace {

// An overrun shows only if it changes one of the 64 bytes directly behind the picture.
constexpr size_t kCanary = 64;
// Fills the picture as well as the guard, so a test can also tell whether the picture itself was
// written.
constexpr uint8_t kCanaryByte = 0xA5;

// A picture buffer of exactly `size` bytes followed by a canary.
struct GuardedPicture {
  // In the initialisers `size` means the parameter, so bytes gets size + 64 elements whatever the
  // order of the members.
  explicit GuardedPicture(size_t size) : size(size), bytes(size + kCanary, kCanaryByte) {}
  // Looks only at the bytes from size on; bytes must therefore keep the length the constructor
  // gave it.
  bool CanaryIntact() const {
    for (size_t i = size; i < bytes.size(); ++i) {
      if (bytes[i] != kCanaryByte) return false;
    }
    return true;
  }
  size_t size;
  std::vector<uint8_t> bytes;
};

// The result becomes part of a gtest test name, which may hold only letters, digits and
// underscores. A sampling added to the suite needs its own case here, as "?" is not allowed in
// such a name.
const char* SamplingName(int sampling) {
  switch (sampling) {
    case TJSAMP_422: return "422";
    case TJSAMP_420: return "420";
    case TJSAMP_444: return "444";
    case TJSAMP_GRAY: return "grey";
    case TJSAMP_440: return "440";
    default: return "?";
  }
}

// The packed 4:2:2 picture the planes must give: halved chroma taken as
// coded, full chroma as the rounded mean of each pair, grey with chroma 128.
std::vector<uint8_t> ExpectedPacked(const Planes& planes, int width, int height, int sampling) {
  // 4:4:0 halves the chroma rows but not the columns, so across a row it is handled like 4:4:4.
  const bool fullWidth = sampling == TJSAMP_444 || sampling == TJSAMP_440;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &out[(static_cast<size_t>(y) * width + x) * 2];
      // Rows step by the plane's own width, which need not equal the picture's.
      p[0] = planes.plane[0][static_cast<size_t>(y) * planes.width[0] + x];
      if (planes.count == 1) {
        p[1] = 128;
        continue;
      }
      // Even columns carry Cb (plane 1) and odd columns Cr (plane 2), both belonging to the pair
      // that starts at the even column: x = 5 gives Cr of the pair at 4.
      const int chroma = (x % 2 == 0) ? 1 : 2;
      const int pair = x / 2 * 2;
      auto sample = [&](int c, int sx) {
        // Rows are halved for 4:2:0 and 4:4:0 by repeating, not blending: picture rows 4 and 5
        // both read chroma row 2.
        const int cy = sampling == TJSAMP_420 || sampling == TJSAMP_440 ? y / 2 : y;
        // With halved columns the pair at 6 reads chroma column 3; with full width sx is the
        // column itself.
        const int cx = fullWidth ? sx : sx / 2;
        return static_cast<int>(planes.plane[c][static_cast<size_t>(cy) * planes.width[c] + cx]);
      };
      // The last pixel of an odd row has no right neighbour to average with. At width 33, x = 32
      // gives pair + 1 = 33, so sample 32 is taken as it stands. Elsewhere 100 and 101 give (201 +
      // 1) / 2 = 101.
      if (fullWidth && pair + 1 < width) {
        p[1] = static_cast<uint8_t>((sample(chroma, pair) + sample(chroma, pair + 1) + 1) / 2);
      } else {
        p[1] = static_cast<uint8_t>(sample(chroma, pair));
      }
    }
  }
  return out;
}

struct ReadCase {
  int sampling;
  int width;
  int height;
};

class WholePicture : public ::testing::TestWithParam<ReadCase> {};

// One JPEG is read four times: header only, then as BGR or grey, as luma alone and as packed
// 4:2:2. Each whole read uses a fresh block and a fresh guarded buffer of the exact size, so no
// result can lean on an earlier read.
TEST_P(WholePicture, EveryLayoutMatchesTheReferenceAndStaysInItsBuffer) {
  const ReadCase c = GetParam();
  const std::vector<uint8_t> jpeg = MakeJpeg(c.width, c.height, c.sampling, 85);
  const bool grey = c.sampling == TJSAMP_GRAY;
  const size_t pixels = static_cast<size_t>(c.width) * c.height;

  JPEG_CORE_PROPERTIES header{};
  ASSERT_EQ(ijlInit(&header), QUENLET_OK);
  // JPGBytes is a pointer to non-const because ijlWrite uses the same field for its output; the
  // cast lets a const JPEG go in.
  header.JPGBytes = const_cast<uint8_t*>(jpeg.data());
  header.JPGSizeBytes = static_cast<uint32_t>(jpeg.size());
  // The test gives no picture buffer here: reading parameters must work from the JPEG bytes alone.
  ASSERT_EQ(ijlRead(&header, QUENLET_READ_PARAMS), QUENLET_OK);
  EXPECT_EQ(header.JPGWidth, static_cast<uint32_t>(c.width));
  EXPECT_EQ(header.JPGHeight, static_cast<uint32_t>(c.height));
  EXPECT_EQ(header.JPGChannels, grey ? 1u : 3u);
  EXPECT_EQ(header.JPGColor, grey ? QUENLET_COLOR_GREY : QUENLET_COLOR_YCBCR);
  // 4:4:4 and grey both count as no subsampling, while 4:4:0 has no code of its own and is
  // reported as other.
  const int32_t expectedSubsampling = c.sampling == TJSAMP_422   ? QUENLET_SUBSAMPLING_422
                                      : c.sampling == TJSAMP_420 ? QUENLET_SUBSAMPLING_420
                                      : c.sampling == TJSAMP_440 ? QUENLET_SUBSAMPLING_OTHER
                                                                 : QUENLET_SUBSAMPLING_NONE;
  EXPECT_EQ(header.JPGSubsampling, expectedSubsampling);
  // JPEG data holds quantisation tables, not the quality setting, so 85 has to be worked out by
  // the reader.
  EXPECT_EQ(header.jquality, 85u);
  EXPECT_EQ(ijlFree(&header), QUENLET_OK);

  // 24-bit (grey pictures come as grey, as callers ask for them).
  {
    const uint32_t channels = grey ? 1 : 3;
    GuardedPicture picture(pixels * channels);
    JPEG_CORE_PROPERTIES block = ReadBlock(jpeg, picture.bytes.data(), c.width, c.height, channels,
                                           grey ? QUENLET_COLOR_GREY : QUENLET_COLOR_BGR);
    ASSERT_EQ(ijlRead(&block, QUENLET_READ_WHOLE), QUENLET_OK);
    EXPECT_TRUE(picture.CanaryIntact());
    const std::vector<uint8_t> reference = ReferencePixels(jpeg, grey ? TJPF_GRAY : TJPF_BGR);
    // The length comes from the reference, because picture.bytes also holds the canary and the two
    // vectors could not be compared whole.
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), picture.bytes.begin()));
  }
  // Grey output from any picture: the luma.
  {
    GuardedPicture picture(pixels);
    // A colour JPEG must give its luma here without any colour conversion; for a grey one this
    // repeats the read above.
    JPEG_CORE_PROPERTIES block = ReadBlock(jpeg, picture.bytes.data(), c.width, c.height, 1, QUENLET_COLOR_GREY);
    ASSERT_EQ(ijlRead(&block, QUENLET_READ_WHOLE), QUENLET_OK);
    EXPECT_TRUE(picture.CanaryIntact());
    const std::vector<uint8_t> reference = ReferencePixels(jpeg, TJPF_GRAY);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), picture.bytes.begin()));
  }
  // Native: packed 4:2:2 for colour pictures, also for grey ones if asked.
  {
    // Two bytes a pixel whatever the JPEG's own sampling, so 4:4:4 chroma is averaged in pairs and
    // 4:2:0 chroma rows serve twice.
    GuardedPicture picture(pixels * 2);
    JPEG_CORE_PROPERTIES block = ReadBlock(jpeg, picture.bytes.data(), c.width, c.height, 2, QUENLET_COLOR_YCBCR);
    block.DIBSubsampling = QUENLET_SUBSAMPLING_422;
    ASSERT_EQ(ijlRead(&block, QUENLET_READ_WHOLE), QUENLET_OK);
    EXPECT_TRUE(picture.CanaryIntact());
    const Planes planes = ReferencePlanes(jpeg);
    const std::vector<uint8_t> expected = ExpectedPacked(planes, c.width, c.height, c.sampling);
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const int difference = std::abs(expected[i] - picture.bytes[i]);
      // Luma is exact; unusual samplings come through libjpeg's smoothing upsampler.
      if (i % 2 == 0) {
        ASSERT_EQ(difference, 0) << "luma at byte " << i;
      }
      worst = std::max(worst, difference);
    }
    // After the luma check only chroma can make worst non-zero. It must be exact too, except in
    // 4:4:0, where smoothing may move a sample by up to 12 from the repeated rows that
    // ExpectedPacked uses.
    EXPECT_LE(worst, c.sampling == TJSAMP_440 ? 12 : 0);
  }
}

// The 64x48 pictures fill whole coded blocks, and the other sizes end in partial ones. Odd widths
// also reach the unpaired last pixel, and 1x1 consists of nothing else.
INSTANTIATE_TEST_SUITE_P(Samplings, WholePicture,
                         ::testing::Values(ReadCase{TJSAMP_422, 64, 48}, ReadCase{TJSAMP_422, 37, 23},
                                           ReadCase{TJSAMP_422, 1, 1}, ReadCase{TJSAMP_420, 64, 48},
                                           ReadCase{TJSAMP_420, 35, 21}, ReadCase{TJSAMP_444, 64, 48},
                                           ReadCase{TJSAMP_444, 33, 19}, ReadCase{TJSAMP_GRAY, 64, 48},
                                           ReadCase{TJSAMP_GRAY, 31, 17}, ReadCase{TJSAMP_440, 40, 30},
                                           ReadCase{TJSAMP_440, 27, 13}),
                         [](const auto& info) {
                           // Gives names such as 422_64x48. Sampling and size together keep them
                           // unique, which gtest demands within a suite.
                           return std::string(SamplingName(info.param.sampling)) + "_" +
                                  std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// The estimate must hit the exact number, not come near it. Grey is tried as well because such a
// JPEG has no chroma components for the estimate to draw on.
TEST(QualityEstimate, NamesTheQualityTheEncoderUsed) {
  for (int quality : {1, 5, 10, 25, 50, 60, 75, 85, 90, 95, 97, 100}) {
    for (int sampling : {TJSAMP_422, TJSAMP_GRAY}) {
      const std::vector<uint8_t> jpeg = MakeJpeg(32, 16, sampling, quality);
      JPEG_CORE_PROPERTIES block{};
      ijlInit(&block);
      block.JPGBytes = const_cast<uint8_t*>(jpeg.data());
      block.JPGSizeBytes = static_cast<uint32_t>(jpeg.size());
      ASSERT_EQ(ijlRead(&block, QUENLET_READ_PARAMS), QUENLET_OK);
      EXPECT_EQ(block.jquality, static_cast<uint32_t>(quality)) << SamplingName(sampling);
    }
  }
}

// Damaged and foreign data: the result, and what the picture buffer holds.
TEST(DamagedData, ResultsAndBuffers) {
  const std::vector<uint8_t> whole = MakeJpeg(64, 48, TJSAMP_422, 80);
  const std::vector<uint8_t> reference = ReferencePixels(whole, TJPF_BGR);
  // The two bytes FF D8 open a JPEG, so this data must be reported as damaged and not as foreign,
  // although no further marker follows.
  std::vector<uint8_t> soiThenZeros(200, 0);
  soiThenZeros[0] = 0xFF;
  soiThenZeros[1] = 0xD8;
  // What a wavelet frame starts with: colour flag, quality, width, height.
  const std::vector<uint8_t> wavelet = {1, 0, 0, 0, 3, 0, 0, 0, 64, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9};
  // The results tell three stages apart: corrupt data when part of the picture could still be
  // decoded, damaged when the JPEG opening is there but no picture comes of it, and not a JPEG
  // when the opening itself is missing. A single FF is too short to count as that opening.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int32_t result;
    bool topRowsKept;  // the rows before the damage equal the whole decode
  } cases[] = {
      {"cut after two thirds", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() * 2 / 3),
       QUENLET_CORRUPT_DATA, true},
      {"cut before the scan", std::vector<uint8_t>(whole.begin(), whole.begin() + 40), QUENLET_DAMAGED, false},
      {"start-of-image then nothing", soiThenZeros, QUENLET_DAMAGED, false},
      {"wavelet frame", wavelet, QUENLET_NOT_JPEG, false},
      {"one byte", std::vector<uint8_t>{0xFF}, QUENLET_NOT_JPEG, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedPicture picture(64 * 48 * 3);
    JPEG_CORE_PROPERTIES block = ReadBlock(c.data, picture.bytes.data(), 64, 48, 3, QUENLET_COLOR_BGR);
    EXPECT_EQ(ijlRead(&block, QUENLET_READ_WHOLE), c.result);
    EXPECT_TRUE(picture.CanaryIntact());
    if (c.topRowsKept) {
      // Compares 64 x 8 x 3 = 1536 bytes, the top eight rows, which are one row of coded blocks in
      // 4:2:2. What the later rows hold after the cut is left open.
      EXPECT_TRUE(std::equal(reference.begin(), reference.begin() + 64 * 8 * 3, picture.bytes.begin()));
    }
    // For the damaged results the picture's contents are not checked, only that nothing went past
    // its end.
    if (c.result == QUENLET_NOT_JPEG) {
      EXPECT_EQ(picture.bytes[0], kCanaryByte) << "nothing written for foreign data";
    }
  }
}

// Each case starts from a block that fits the 16 x 8 JPEG and makes at most one change, so the
// refusal can be put down to that change or to the io type.
TEST(ReadArguments, RefusedWithoutTouchingThePicture) {
  const std::vector<uint8_t> jpeg = MakeJpeg(16, 8, TJSAMP_422, 75);
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; one that captures
    // would not convert.
    void (*change)(JPEG_CORE_PROPERTIES&);
    int32_t ioType;
    int32_t result;
  } cases[] = {
      {"params with file name", [](JPEG_CORE_PROPERTIES& b) { b.JPGFile = "x.jpg"; }, QUENLET_READ_PARAMS,
       QUENLET_UNSUPPORTED},
      {"file io type", [](JPEG_CORE_PROPERTIES&) {}, 2, QUENLET_UNSUPPORTED},
      {"no data", [](JPEG_CORE_PROPERTIES& b) { b.JPGBytes = nullptr; }, QUENLET_READ_WHOLE, QUENLET_BAD_ARGUMENT},
      {"zero length", [](JPEG_CORE_PROPERTIES& b) { b.JPGSizeBytes = 0; }, QUENLET_READ_WHOLE, QUENLET_BAD_ARGUMENT},
      {"no picture", [](JPEG_CORE_PROPERTIES& b) { b.DIBBytes = nullptr; }, QUENLET_READ_WHOLE, QUENLET_BAD_ARGUMENT},
      {"zero width", [](JPEG_CORE_PROPERTIES& b) { b.DIBWidth = 0; }, QUENLET_READ_WHOLE, QUENLET_BAD_ARGUMENT},
      {"wider than the JPEG", [](JPEG_CORE_PROPERTIES& b) { b.DIBWidth = 17; }, QUENLET_READ_WHOLE,
       QUENLET_SIZE_MISMATCH},
      {"taller than the JPEG", [](JPEG_CORE_PROPERTIES& b) { b.DIBHeight = 9; }, QUENLET_READ_WHOLE,
       QUENLET_SIZE_MISMATCH},
      {"four channels", [](JPEG_CORE_PROPERTIES& b) { b.DIBChannels = 4; }, QUENLET_READ_WHOLE, QUENLET_BAD_LAYOUT},
      {"two channels of BGR", [](JPEG_CORE_PROPERTIES& b) { b.DIBChannels = 2; }, QUENLET_READ_WHOLE,
       QUENLET_BAD_LAYOUT},
      {"unknown subsampling", [](JPEG_CORE_PROPERTIES& b) { b.DIBSubsampling = 7; }, QUENLET_READ_WHOLE,
       QUENLET_BAD_LAYOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer has 384 + 64 = 448 bytes. The requests for 17 x 8 (408 bytes) and 16 x 9 (432
    // bytes) would still land inside it, so a wrongly accepted size shows up as changed bytes.
    std::vector<uint8_t> picture(16 * 8 * 3 + kCanary, kCanaryByte);
    JPEG_CORE_PROPERTIES block = ReadBlock(jpeg, picture.data(), 16, 8, 3, QUENLET_COLOR_BGR);
    c.change(block);
    EXPECT_EQ(ijlRead(&block, c.ioType), c.result);
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint8_t b) { return b == kCanaryByte; }));
  }
  EXPECT_EQ(ijlRead(nullptr, QUENLET_READ_WHOLE), QUENLET_BAD_ARGUMENT);
  EXPECT_EQ(ijlInit(nullptr), QUENLET_BAD_ARGUMENT);
  EXPECT_EQ(ijlFree(nullptr), QUENLET_BAD_ARGUMENT);
}

TEST(ReadPadding, RowsStartAfterThePadAndThePadIsNotWritten) {
  const std::vector<uint8_t> jpeg = MakeJpeg(21, 7, TJSAMP_420, 90);
  const std::vector<uint8_t> reference = ReferencePixels(jpeg, TJPF_BGR);
  // 21 pixels take 63 bytes, and with 5 of padding the rows start 68 bytes apart.
  const uint32_t stride = 21 * 3 + 5;
  // The buffer ends with the pad of the last row, so that pad is checked like the others.
  std::vector<uint8_t> picture(stride * 7, kCanaryByte);
  JPEG_CORE_PROPERTIES block = ReadBlock(jpeg, picture.data(), 21, 7, 3, QUENLET_COLOR_BGR);
  block.DIBPadBytes = 5;
  ASSERT_EQ(ijlRead(&block, QUENLET_READ_WHOLE), QUENLET_OK);
  for (int y = 0; y < 7; ++y) {
    // The reference rows lie back to back: row 2 starts at byte 126 there and at byte 136 in the
    // padded picture.
    EXPECT_TRUE(std::equal(reference.begin() + y * 63, reference.begin() + (y + 1) * 63, picture.begin() + y * stride));
    EXPECT_TRUE(std::all_of(picture.begin() + y * stride + 63, picture.begin() + (y + 1) * stride,
                            [](uint8_t b) { return b == kCanaryByte; }));
  }
}

}  // namespace
