// The video stream of written files as ffmpeg reads them back: frame
// positions, pixels of raw files, picture quality and key frames of the
// codecs, scaling to the file's size.
#include <gtest/gtest.h>

#include <cstring>

#include "avi_file.h"
#include "avi_tools.h"
#include "le_bytes.h"
#include "testing/temp_folder.h"

// libx264 keeps the strings of its parsed preset until a clean-up call that
// libavcodec 5.1 does not make.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx264.so\n"; }

namespace pellum_tests {
namespace {

// Writes pictures straight through CAviFile and compares what the finished file gives back with
// what went in. A typical test creates a file for one handler, turns generated top-down BGR
// pictures into bitmaps and writes them with times in milliseconds, which become positions 40 ms
// apart. It calls finish and destroys the object before the file is probed or decoded. Raw 24-bit
// pictures of the file's own size must return exactly, while coded and scaled ones only have to
// come close.
platform::AVICOMPRESSOPTIONS OptionsFor(const char (&handler)[5], uint32_t quality = 0) {
  platform::AVICOMPRESSOPTIONS options;
  options.fccType = pellum::FourCc("vids");
  options.fccHandler = pellum::FourCc(handler);
  options.dwQuality = quality;
  return options;
}

// Takes a pointer because the handler comes from a test parameter, where the array length
// OptionsFor requires is lost. It reads exactly four characters, the first one lowest: MJPG gives
// 0x47504A4D.
uint32_t FourCcOf(const char* code) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(code[i])) << (8 * i);
  return value;
}

TEST(FramePositions, TimesLandOnPositionsAndGapsKeepTheirPlace) {
  testing_support::TempFolder folder;
  const std::string path = folder / "positions.avi";
  auto avi = CAviFile::Create(path, 64, 48, nullptr, OptionsFor("DIB "));
  ASSERT_NE(nullptr, avi);
  const Dib dib = ToDib(MakePicture(64, 48, 1), 64, 48, false);
  // A position is the time divided by 40 ms, or one past the last if that is later. So 200 ms
  // gives 5 and 1000 ms gives 25, while the second 40 ms gives 3 because 2 is taken, and 80 ms
  // after 25 gives 26.
  struct Step {
    uint32_t timeMs;
    uint32_t position;
  };
  // Equal or earlier times move one past the last; the first frame is never at 0.
  const Step steps[] = {{0, 1}, {40, 2}, {40, 3}, {200, 5}, {1000, 25}, {80, 26}};
  for (const Step& step : steps) {
    ASSERT_EQ(0, avi->writePicture(dib.bytes.data(), static_cast<int64_t>(dib.bytes.size()), &dib.header, step.timeMs));
    EXPECT_EQ(step.position, avi->lastPosition()) << step.timeMs;
  }
  ASSERT_EQ(0, avi->finish());
  avi.reset();
  EXPECT_EQ("", ReadingErrors(path));
  // Pictures keep their positions: the stream has 27 positions, six of them with a picture.
  std::vector<std::string> pictures;
  for (const std::string& line : Probe(path, "v:0", "packet=pts,size")) {
    // A line reads position, comma, size. Positions without a picture come as packets of size 0,
    // and dropping them leaves the real ones.
    if (line.substr(line.find(',') + 1) != "0") pictures.push_back(line.substr(0, line.find(',')));
  }
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "5", "25", "26"}), pictures);
  // Positions count from 0, so a last position of 26 makes 27 frames.
  EXPECT_EQ((std::vector<std::string>{"27"}), Probe(path, "v:0", "stream=nb_frames"));
}

struct RawCase {
  int32_t width;
  bool topDown;
};

class RawPictures : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawPictures, DecodeToTheCallersPixelsAndLeaveTheBufferAlone) {
  const RawCase c = GetParam();
  const int32_t height = 576;
  testing_support::TempFolder folder;
  const std::string path = folder / "raw.avi";
  auto avi = CAviFile::Create(path, c.width, height, nullptr, OptionsFor("DIB "));
  ASSERT_NE(nullptr, avi);
  std::vector<uint8_t> expected;
  for (int seed = 0; seed < 3; ++seed) {
    const std::vector<uint8_t> picture = MakePicture(c.width, height, seed);
    const Dib dib = ToDib(picture, c.width, height, c.topDown);
    // Kept to show that the rows are not turned round within the caller's buffer.
    const std::vector<uint8_t> before = dib.bytes;
    ASSERT_EQ(0, avi->writePicture(dib.bytes.data(), static_cast<int64_t>(dib.bytes.size()), &dib.header,
                                   static_cast<uint32_t>(seed * 40)));
    EXPECT_EQ(before, dib.bytes);
    expected.insert(expected.end(), picture.begin(), picture.end());
  }
  ASSERT_EQ(0, avi->finish());
  avi.reset();
  EXPECT_EQ("", ReadingErrors(path));
  // Raw pictures lose nothing, so all three come back byte for byte, top row first, whichever
  // order the caller used.
  EXPECT_TRUE(DecodeBgr(path) == expected);
}

// A row of 704 pixels is 2112 bytes and needs no padding; one of 293 is 879 bytes, padded to 880.
INSTANTIATE_TEST_SUITE_P(WidthsAndRowOrders, RawPictures,
                         ::testing::Values(RawCase{704, false}, RawCase{704, true}, RawCase{293, false},
                                           RawCase{293, true}));

// Packed rows (no padding) are taken when the byte count holds exactly those.
TEST(RawPictures, PackedRowsOfAnOddWidth) {
  testing_support::TempFolder folder;
  const std::string path = folder / "packed.avi";
  auto avi = CAviFile::Create(path, 293, 31, nullptr, OptionsFor("DIB "));
  ASSERT_NE(nullptr, avi);
  const std::vector<uint8_t> picture = MakePicture(293, 31, 4);
  platform::BITMAPINFOHEADER header;
  header.biWidth = 293;
  // A negative height says that the top row is first in memory, which is how MakePicture lays it
  // out.
  header.biHeight = -31;
  header.biBitCount = 24;
  // The byte count decides the layout: 31 packed rows of 879 bytes are 27249, while padded rows
  // would need 27280.
  ASSERT_EQ(0, avi->writePicture(picture.data(), static_cast<int64_t>(picture.size()), &header, 0));
  // 27248 bytes hold neither layout.
  EXPECT_EQ(-1, avi->writePicture(picture.data(), static_cast<int64_t>(picture.size()) - 1, &header, 40));
  ASSERT_EQ(0, avi->finish());
  avi.reset();
  EXPECT_TRUE(DecodeBgr(path) == picture);
}

struct CodecCase {
  const char* handler;
  const char* codecName;
  bool everyFrameKey;
};

class CodecPictures : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecPictures, DecodeCloseToTheSourceWithKeyFlagsOfRealKeyFrames) {
  const CodecCase c = GetParam();
  const int32_t width = 352;
  const int32_t height = 288;
  const int frames = 30;
  testing_support::TempFolder folder;
  const std::string path = folder / "coded.avi";
  platform::AVICOMPRESSOPTIONS options;
  options.fccHandler = FourCcOf(c.handler);
  options.dwQuality = 9000;
  auto avi = CAviFile::Create(path, width, height, nullptr, options);
  ASSERT_NE(nullptr, avi);
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < frames; ++i) {
    // Four pictures in turn, so that neighbouring frames differ and codecs that build on earlier
    // frames have changes to code.
    pictures.push_back(MakePicture(width, height, i % 4));
    const Dib dib = ToDib(pictures.back(), width, height, false);
    ASSERT_EQ(0, avi->writePicture(dib.bytes.data(), static_cast<int64_t>(dib.bytes.size()), &dib.header,
                                   static_cast<uint32_t>(i * 40)));
  }
  ASSERT_EQ(0, avi->finish());
  avi.reset();
  EXPECT_EQ("", ReadingErrors(path));
  EXPECT_EQ((std::vector<std::string>{c.codecName}), Probe(path, "v:0", "stream=codec_name"));

  const std::vector<uint8_t> decoded = DecodeBgr(path);
  const size_t pictureBytes = static_cast<size_t>(width) * height * 3;
  ASSERT_EQ(pictureBytes * frames, decoded.size());
  for (int i = 0; i < frames; ++i) {
    // Lossy codecs do not return exact pixels, so each frame needs a signal-to-noise ratio above
    // 30 dB against its own source.
    EXPECT_GT(Psnr(pictures[i].data(), decoded.data() + i * pictureBytes, pictureBytes), 30.0) << i;
  }
  int keys = 0;
  int coded = 0;
  for (const std::string& line : Probe(path, "v:0", "packet=size,flags")) {
    // The first picture sits at position 1, which leaves position 0 an empty packet; it must count
    // neither as a picture nor as a key frame.
    if (line.substr(0, line.find(',')) == "0") continue;
    ++coded;
    keys += line.find('K') != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(frames, coded);
  // One key frame a second by default.
  EXPECT_EQ(c.everyFrameKey ? frames : 2, keys);
}

INSTANTIATE_TEST_SUITE_P(Compressors, CodecPictures,
                         ::testing::Values(CodecCase{"MJPG", "mjpeg", true}, CodecCase{"FMP4", "mpeg4", false},
                                           CodecCase{"xvid", "mpeg4", false}, CodecCase{"H264", "h264", false},
                                           CodecCase{"X264", "h264", false}));

TEST(CodecPictures, UnknownHandlersAndSizesTheCodecRefusesCreateNothing) {
  testing_support::TempFolder folder;
  EXPECT_EQ(nullptr, CAviFile::Create(folder / "a.avi", 64, 48, nullptr, OptionsFor("ABCD")));
  // Each bad side is tried as width and as height beside a good one, so that both checks are seen
  // to work.
  for (int32_t side : {0, -4, 8193}) {
    EXPECT_EQ(nullptr, CAviFile::Create(folder / "c.avi", side, 48, nullptr, OptionsFor("DIB "))) << side;
    EXPECT_EQ(nullptr, CAviFile::Create(folder / "c.avi", 64, side, nullptr, OptionsFor("DIB "))) << side;
  }
}

// Flat quarters, so that any sane scaler keeps their colours inside.
std::vector<uint8_t> Quarters(int32_t width, int32_t height) {
  static const uint8_t colours[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}};
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The lower half adds 2 and the right half 1, so in 704 by 576 the pixel at x 400, y 100
      // takes colour 1.
      const int quarter = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
      std::memcpy(&picture[(static_cast<size_t>(y) * width + x) * 3], colours[quarter], 3);
    }
  }
  return picture;
}

TEST(ScaledPictures, APictureOfAnotherSizeIsScaledToTheFile) {
  testing_support::TempFolder folder;
  const std::string path = folder / "scaled.avi";
  auto avi = CAviFile::Create(path, 360, 272, nullptr, OptionsFor("DIB "));
  ASSERT_NE(nullptr, avi);
  // The same picture goes in once in each row order. Both have time 0, so the second lands one
  // position after the first and the file holds two frames.
  for (bool topDown : {false, true}) {
    const Dib dib = ToDib(Quarters(704, 576), 704, 576, topDown);
    ASSERT_EQ(0, avi->writePicture(dib.bytes.data(), static_cast<int64_t>(dib.bytes.size()), &dib.header, 0));
  }
  ASSERT_EQ(0, avi->finish());
  avi.reset();
  EXPECT_EQ("", ReadingErrors(path));
  const std::vector<uint8_t> expected = Quarters(360, 272);
  const std::vector<uint8_t> decoded = DecodeBgr(path);
  ASSERT_EQ(expected.size() * 2, decoded.size());
  for (int frame = 0; frame < 2; ++frame) {
    // The points keep at least 30 pixels from the borders between the quarters, at x 180 and y
    // 136, where scaling blends the colours.
    for (int32_t y : {10, 100, 170, 260}) {
      for (int32_t x : {10, 150, 210, 350}) {
        const size_t at = (static_cast<size_t>(y) * 360 + x) * 3;
        for (int i = 0; i < 3; ++i) {
          EXPECT_NEAR(expected[at + i], decoded[frame * expected.size() + at + i], 2) << x << "," << y;
        }
      }
    }
  }
}

TEST(ScaledPictures, GreyPicturesWithTheirPaletteBecomeColour) {
  testing_support::TempFolder folder;
  const std::string path = folder / "grey.avi";
  auto avi = CAviFile::Create(path, 64, 48, nullptr, OptionsFor("DIB "));
  ASSERT_NE(nullptr, avi);
  // The palette has to follow the header directly in memory, because writePicture is given the
  // header's address and nothing else that leads to the colours.
  struct {
    platform::BITMAPINFOHEADER header;
    platform::RGBQUAD palette[256];
  } info{};
  info.header.biWidth = 64;
  info.header.biHeight = 48;
  info.header.biBitCount = 8;
  // Blue and green rise with the index while red falls, so swapped channels would show.
  for (int i = 0; i < 256; ++i) info.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 0};
  std::vector<uint8_t> pixels(64 * 48);
  // Each row holds one value, its number times 5; the highest, 235, still fits a byte. Rows of 64
  // bytes need no padding.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i / 64) * 5);  // bottom-up rows
  ASSERT_EQ(0, avi->writePicture(pixels.data(), static_cast<int64_t>(pixels.size()), &info.header, 0));
  ASSERT_EQ(0, avi->finish());
  avi.reset();
  const std::vector<uint8_t> decoded = DecodeBgr(path);
  ASSERT_EQ(64u * 48 * 3, decoded.size());
  // The top row of the picture is its last row in memory.
  const uint8_t top = static_cast<uint8_t>(47 * 5);
  // Index 235 maps to blue 235, green 235 and red 20, the order in which DecodeBgr returns the
  // channels.
  EXPECT_NEAR(top, decoded[0], 1);
  EXPECT_NEAR(top, decoded[1], 1);
  EXPECT_NEAR(255 - top, decoded[2], 1);
}

TEST(BadPictures, AreRefusedAndWriteNothing) {
  testing_support::TempFolder folder;
  auto avi = CAviFile::Create(folder / "bad.avi", 64, 48, nullptr, OptionsFor("DIB "));
  ASSERT_NE(nullptr, avi);
  const Dib good = ToDib(MakePicture(64, 48, 0), 64, 48, false);
  const auto bytes = static_cast<int64_t>(good.bytes.size());
  struct BadCase {
    const char* what;
    void (*change)(platform::BITMAPINFOHEADER&);
  };
  // Each entry spoils one field of a good header. 49 rows need 9408 bytes where 9216 are given; a
  // width of 2^30 at 24 bits makes a row size that wraps to 0 in 32 bits; the lowest height has no
  // positive counterpart in 32 bits.
  const BadCase cases[] = {
      {"size", [](platform::BITMAPINFOHEADER& h) { h.biSize = 12; }},
      {"planes", [](platform::BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
      {"bits", [](platform::BITMAPINFOHEADER& h) { h.biBitCount = 16; }},
      {"compression", [](platform::BITMAPINFOHEADER& h) { h.biCompression = 1; }},
      {"width 0", [](platform::BITMAPINFOHEADER& h) { h.biWidth = 0; }},
      {"negative width", [](platform::BITMAPINFOHEADER& h) { h.biWidth = -64; }},
      {"height 0", [](platform::BITMAPINFOHEADER& h) { h.biHeight = 0; }},
      {"rows past the bytes", [](platform::BITMAPINFOHEADER& h) { h.biHeight = 49; }},
      {"huge width", [](platform::BITMAPINFOHEADER& h) { h.biWidth = 1 << 30; }},
      {"lowest height", [](platform::BITMAPINFOHEADER& h) { h.biHeight = INT32_MIN; }},
  };
  for (const BadCase& c : cases) {
    platform::BITMAPINFOHEADER header = good.header;
    c.change(header);
    EXPECT_EQ(-1, avi->writePicture(good.bytes.data(), bytes, &header, 0)) << c.what;
  }
  EXPECT_EQ(-1, avi->writePicture(nullptr, bytes, &good.header, 0));
  EXPECT_EQ(-1, avi->writePicture(good.bytes.data(), bytes, nullptr, 0));
  EXPECT_EQ(-1, avi->writePicture(good.bytes.data(), 0, &good.header, 0));
  // After 13 refusals no chunk is stored and the position has not moved, so a refused picture
  // takes no place in the stream.
  EXPECT_EQ(0u, avi->container().videoChunks());
  EXPECT_EQ(0u, avi->lastPosition());
  // A jump of ninety minutes is a gap like any other.
  EXPECT_EQ(0, avi->writePicture(good.bytes.data(), bytes, &good.header, 90u * 60u * 1000u));
  // 5,400,000 ms divided by 40 is 135000.
  EXPECT_EQ(135000u, avi->lastPosition());
}

}  // namespace
}  // namespace pellum_tests
