// The sound stream: a stream that starts after the video, silence that
// keeps it in step with its time, and the formats it refuses.
#include <gtest/gtest.h>

#include "avi_file.h"
#include "avi_tools.h"
#include "testing/temp_folder.h"

namespace pellum_tests {
namespace {

// Checks that sound is placed by its time, counted in sample blocks rather than bytes. The time of
// a block, turned into a count at the stream's rate, is held against what is already written; a
// lag of more than an eighth of a second is filled with silence first, and a smaller one is left
// alone. A sound stream opens with the format given at creation or with the first block written
// later. Results are read back as indexed chunk sizes and decoded bytes.
struct LateCase {
  const char* what;
  uint16_t bits;
  uint16_t channels;
  uint32_t secondTimeMs;       // of the second block; the first (1 s of sound) is at 0
  uint64_t silenceSamples;     // written before the second block
};

class SoundInStep : public ::testing::TestWithParam<LateCase> {};

TEST_P(SoundInStep, SilenceFillsWhatTheTimeIsAhead) {
  const LateCase c = GetParam();
  const platform::WAVEFORMATEX format = Pcm(8000, c.bits, c.channels);
  testing_support::TempFolder folder;
  const std::string path = folder / "sound.avi";
  platform::AVICOMPRESSOPTIONS options;
  auto avi = CAviFile::Create(path, 32, 32, &format, options);
  ASSERT_NE(nullptr, avi);
  const Dib dib = ToDib(MakePicture(32, 32, 0), 32, 32, false);
  ASSERT_EQ(0, avi->writePicture(dib.bytes.data(), static_cast<int64_t>(dib.bytes.size()), &dib.header, 0));

  // One second of sound. The fill byte 0x11 differs from both silence values, 0x80 and 0x00, so
  // sound cannot pass for silence below.
  const std::vector<uint8_t> block(8000u * format.nBlockAlign, 0x11);
  ASSERT_EQ(0, avi->writeSound(block.data(), static_cast<int64_t>(block.size()), &format, 0));
  // At 8000 blocks a second, 1125 ms is block 9000, 1000 ahead of the 8000 written: exactly an
  // eighth of a second, so nothing is added. 1126 ms is block 9008, and all 1008 missing blocks
  // are filled.
  ASSERT_EQ(0, avi->writeSound(block.data(), static_cast<int64_t>(block.size()), &format, c.secondTimeMs));
  EXPECT_EQ(16000 + c.silenceSamples, avi->soundSamples());
  ASSERT_EQ(0, avi->finish());
  avi.reset();
  EXPECT_EQ("", ReadingErrors(path));

  // The silence is one chunk of its own between the two blocks.
  std::vector<uint32_t> expected{static_cast<uint32_t>(block.size())};
  // No silence must mean no chunk at all, not an empty one. For 16-bit mono at 1126 ms the sizes
  // are 16000, 2016 and 16000 bytes.
  if (c.silenceSamples != 0) expected.push_back(static_cast<uint32_t>(c.silenceSamples * format.nBlockAlign));
  expected.push_back(static_cast<uint32_t>(block.size()));
  EXPECT_EQ(expected, IndexedChunkSizes(path, "01wb"));

  const std::string raw = c.bits == 8 ? "u8" : "s16le";
  const std::vector<uint8_t> samples = DecodeSound(path, raw);
  ASSERT_EQ((16000 + c.silenceSamples) * format.nBlockAlign, samples.size());
  // 8-bit PCM is unsigned and rests at 0x80; 16-bit PCM is signed and rests at 0.
  const uint8_t silent = c.bits == 8 ? 0x80 : 0x00;
  for (size_t i = block.size(); i < block.size() + c.silenceSamples * format.nBlockAlign; ++i) {
    ASSERT_EQ(silent, samples[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    FormatsAndTimes, SoundInStep,
    ::testing::Values(LateCase{"a second behind", 16, 1, 2000, 8000},
                      LateCase{"exactly an eighth behind", 16, 1, 1125, 0},
                      LateCase{"just past an eighth", 16, 1, 1126, 1008},
                      LateCase{"8-bit silence is its middle value", 8, 1, 2000, 8000},
                      LateCase{"stereo counts blocks, not bytes", 16, 2, 2000, 8000}),
    [](const auto& info) {
      std::string name = info.param.what;
      // GoogleTest accepts only letters, digits and underscores in these names, so blanks, commas
      // and hyphens are replaced.
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(SoundInStep, AStreamThatStartsAfterTheVideo) {
  testing_support::TempFolder folder;
  const std::string path = folder / "late.avi";
  platform::AVICOMPRESSOPTIONS options;
  auto avi = CAviFile::Create(path, 32, 32, nullptr, options);
  ASSERT_NE(nullptr, avi);
  const Dib dib = ToDib(MakePicture(32, 32, 0), 32, 32, false);
  // 75 pictures, up to 2960 ms, go in before any sound, and no format was given at creation.
  for (uint32_t t = 0; t < 3000; t += 40) {
    ASSERT_EQ(0, avi->writePicture(dib.bytes.data(), static_cast<int64_t>(dib.bytes.size()), &dib.header, t));
  }
  const platform::WAVEFORMATEX format = Pcm(8000, 16, 1);
  const std::vector<uint8_t> block(1600, 0x22);
  ASSERT_EQ(0, avi->writeSound(block.data(), static_cast<int64_t>(block.size()), &format, 2000));
  // The stream starts empty, so 2000 ms calls for 16000 blocks of silence; the 1600 bytes of sound
  // add 800 blocks of 2 bytes.
  EXPECT_EQ(16000u + 800u, avi->soundSamples());
  ASSERT_EQ(0, avi->finish());
  avi.reset();
  EXPECT_EQ("", ReadingErrors(path));
  EXPECT_EQ((std::vector<std::string>{"pcm_s16le,8000,1"}), Probe(path, "a:0", "stream=codec_name,sample_rate,channels"));
  EXPECT_EQ(16800u * 2, DecodeSound(path, "s16le").size());
}

TEST(SoundInStep, FormatsThatCannotBeCountedAreRefused) {
  testing_support::TempFolder folder;
  platform::AVICOMPRESSOPTIONS options;
  const platform::WAVEFORMATEX good = Pcm(8000, 16, 1);
  struct BadCase {
    const char* what;
    void (*change)(platform::WAVEFORMATEX&);
  };
  // For 4 bits and rate 0 the dependent fields are changed as well, so that the refusal rests on
  // the bits or the rate and not on a mismatch.
  const BadCase cases[] = {
      {"4 bits", [](platform::WAVEFORMATEX& f) { f.wBitsPerSample = 4; f.nBlockAlign = 1; f.nAvgBytesPerSec = 8000; }},
      {"0 bits", [](platform::WAVEFORMATEX& f) { f.wBitsPerSample = 0; }},
      {"12 bits", [](platform::WAVEFORMATEX& f) { f.wBitsPerSample = 12; }},
      {"no channels", [](platform::WAVEFORMATEX& f) { f.nChannels = 0; }},
      {"block align", [](platform::WAVEFORMATEX& f) { f.nBlockAlign = 3; }},
      {"byte rate", [](platform::WAVEFORMATEX& f) { f.nAvgBytesPerSec = 1; }},
      {"rate 0", [](platform::WAVEFORMATEX& f) { f.nSamplesPerSec = 0; f.nAvgBytesPerSec = 0; }},
      {"not PCM", [](platform::WAVEFORMATEX& f) { f.wFormatTag = 0x11; }},
  };
  for (const BadCase& c : cases) {
    platform::WAVEFORMATEX format = good;
    c.change(format);
    EXPECT_EQ(nullptr, CAviFile::Create(folder / "bad.avi", 32, 32, &format, options)) << c.what;
    // The second way a stream can open: the format arrives with the first sound, in a file created
    // without any.
    auto avi = CAviFile::Create(folder / "later.avi", 32, 32, nullptr, options);
    ASSERT_NE(nullptr, avi);
    const std::vector<uint8_t> block(64, 0);
    EXPECT_EQ(-1, avi->writeSound(block.data(), 64, &format, 0)) << c.what;
  }

  auto avi = CAviFile::Create(folder / "mismatch.avi", 32, 32, &good, options);
  ASSERT_NE(nullptr, avi);
  const std::vector<uint8_t> block(64, 0);
  const platform::WAVEFORMATEX other = Pcm(16000, 16, 1);
  EXPECT_EQ(-1, avi->writeSound(block.data(), 64, &other, 0));
  EXPECT_EQ(-1, avi->writeSound(block.data(), 63, &good, 0));  // not whole blocks
  EXPECT_EQ(-1, avi->writeSound(nullptr, 64, &good, 0));
  EXPECT_EQ(-1, avi->writeSound(block.data(), 64, nullptr, 0));
  EXPECT_EQ(0u, avi->soundSamples());
  // Times far past the rate's 32-bit range are counted in 64 bits; silence
  // that would take the stream past 2^32 blocks is refused.
  EXPECT_EQ(-1, avi->writeSound(block.data(), 64, &good, 4000000000u));
  // The refusal leaves the stream usable: 600 seconds give 4,800,000 blocks of silence, and the 64
  // bytes add 32 more.
  EXPECT_EQ(0, avi->writeSound(block.data(), 64, &good, 600000u));
  EXPECT_EQ(600u * 8000u + 32u, avi->soundSamples());
}

}  // namespace
}  // namespace pellum_tests
