// The file layout: OpenDML extensions once a RIFF is full, and writes that
// fail (a full disk) answered as failures, never as success.
#include <gtest/gtest.h>

#include "avi_file.h"
#include "avi_tools.h"
#include "testing/filling_file.h"
#include "testing/temp_folder.h"

namespace pellum_tests {
namespace {

std::unique_ptr<platform::File> NewFile(const std::string& path) {
  platform::OpenOptions open;
  open.access = platform::Access::ReadWrite;
  open.disposition = platform::Disposition::CreateAlways;
  return platform::OpenFile(path, open);
}

// A raw 64 x 48 file with 8 kHz 16-bit sound whose RIFFs hold riffBytes of chunks.
std::unique_ptr<CAviFile> SmallRiffFile(const std::string& path, uint64_t riffBytes) {
  const platform::WAVEFORMATEX sound = Pcm(8000, 16, 1);
  return CAviFile::Create(NewFile(path), 64, 48, &sound, platform::AVICOMPRESSOPTIONS{}, riffBytes);
}

TEST(OpenDml, FullRiffsContinueInExtensionsThatReadBack) {
  testing_support::TempFolder folder;
  const std::string path = folder / "extended.avi";
  const platform::WAVEFORMATEX sound = Pcm(8000, 16, 1);
  // 64 x 48 raw pictures are 9 KiB: a 100 KiB RIFF holds about ten.
  auto avi = SmallRiffFile(path, 100 * 1024);
  ASSERT_NE(nullptr, avi);
  const std::vector<uint8_t> second(16000, 0x10);
  const int frames = 120;
  std::vector<uint8_t> expected;
  for (int i = 0; i < frames; ++i) {
    const std::vector<uint8_t> picture = MakePicture(64, 48, i % 7);
    const Dib dib = ToDib(picture, 64, 48, false);
    // Every tenth position stays empty.
    const uint32_t time = static_cast<uint32_t>((i + i / 9) * 40);
    ASSERT_EQ(0, avi->writePicture(dib.bytes.data(), static_cast<int64_t>(dib.bytes.size()), &dib.header, time));
    if (i % 25 == 0) {
      ASSERT_EQ(0, avi->writeSound(second.data(), 16000, &sound, time));
    }
    expected.insert(expected.end(), picture.begin(), picture.end());
  }
  ASSERT_EQ(0, avi->finish());
  EXPECT_GT(avi->container().riffCount(), 10u);
  const uint32_t positions = avi->lastPosition() + 1;
  // Silence before the blocks at 2200 ms (1600 samples) and 4440 ms (1920).
  EXPECT_EQ(5u * 8000 + 1600 + 1920, avi->soundSamples());
  avi.reset();

  EXPECT_EQ("", ReadingErrors(path));
  EXPECT_EQ((std::vector<std::string>{std::to_string(positions)}), Probe(path, "v:0", "stream=nb_frames"));
  EXPECT_TRUE(DecodeBgr(path) == expected);
  EXPECT_EQ((5u * 8000 + 1600 + 1920) * 2, DecodeSound(path, "s16le").size());
  // The extensions are there, each with its own list of chunks.
  const std::string header = RunCommand("grep -c AVIX '" + path + "'");
  EXPECT_NE("0\n", header);
}

// A gap becomes empty video chunks and silence over as many RIFFs as it
// takes; what would pass the last RIFF the header indexes is refused, and
// the file is finished whole with what it holds.
TEST(OpenDml, GapsFillUpToTheLastRiffAndBeyondAreRefused) {
  testing_support::TempFolder folder;
  const std::string path = folder / "gaps.avi";
  const platform::WAVEFORMATEX sound = Pcm(8000, 16, 1);
  // 128 RIFFs of 64 KiB: about a million empty positions, or 8 MiB of silence.
  auto avi = SmallRiffFile(path, 64 * 1024);
  ASSERT_NE(nullptr, avi);
  const Dib dib = ToDib(MakePicture(64, 48, 2), 64, 48, false);
  const auto bytes = static_cast<int64_t>(dib.bytes.size());
  const std::vector<uint8_t> block(1600, 0x22);
  constexpr uint32_t kNinetyMinutes = 90u * 60u * 1000u;
  ASSERT_EQ(0, avi->writePicture(dib.bytes.data(), bytes, &dib.header, 0));
  ASSERT_EQ(0, avi->writeSound(block.data(), 1600, &sound, 0));
  ASSERT_EQ(0, avi->writePicture(dib.bytes.data(), bytes, &dib.header, kNinetyMinutes));
  EXPECT_EQ(135000u, avi->lastPosition());
  // Ninety minutes of silence are 86 MB.
  EXPECT_EQ(-1, avi->writeSound(block.data(), 1600, &sound, kNinetyMinutes));
  EXPECT_EQ(-1, avi->writePicture(dib.bytes.data(), bytes, &dib.header, 12u * 3600u * 1000u));
  EXPECT_EQ(0, avi->writeSound(block.data(), 1600, &sound, 60u * 1000u));
  ASSERT_EQ(0, avi->finish());
  EXPECT_GT(avi->container().riffCount(), 10u);
  EXPECT_EQ(60u * 8000u + 800u, avi->soundSamples());
  avi.reset();

  EXPECT_EQ("", ReadingErrors(path));
  EXPECT_EQ((std::vector<std::string>{"135001"}), Probe(path, "v:0", "stream=nb_frames"));
  EXPECT_EQ(size_t{60 * 8000 + 800} * 2, DecodeSound(path, "s16le").size());
}

using FillingDisk = testing_support::FillingFile;

TEST(FullDisk, EveryWriteAfterTheDiskFillsFailsAndSoDoesTheClose) {
  testing_support::TempFolder folder;
  platform::AVICOMPRESSOPTIONS options;
  const platform::WAVEFORMATEX sound = Pcm(8000, 16, 1);
  const Dib dib = ToDib(MakePicture(64, 48, 0), 64, 48, false);
  const std::vector<uint8_t> block(1600, 0);
  EXPECT_EQ(nullptr, CAviFile::Create(std::make_unique<FillingDisk>(NewFile(folder / "none.avi"), 100), 64, 48,
                                      nullptr, options));

  auto avi = CAviFile::Create(std::make_unique<FillingDisk>(NewFile(folder / "full.avi"), 40000), 64, 48, &sound,
                              options);
  ASSERT_NE(nullptr, avi);
  int written = 0;
  while (avi->writePicture(dib.bytes.data(), static_cast<int64_t>(dib.bytes.size()), &dib.header, 0) == 0) ++written;
  EXPECT_EQ(3, written);
  EXPECT_EQ(-1, avi->writeSound(block.data(), 1600, &sound, 0));
  EXPECT_EQ(-1, avi->writePicture(dib.bytes.data(), static_cast<int64_t>(dib.bytes.size()), &dib.header, 0));
  EXPECT_EQ(-1, avi->finish());

  // Room for the pictures but not for the indexes at the end.
  auto late = CAviFile::Create(std::make_unique<FillingDisk>(NewFile(folder / "late.avi"), 8204 + 8 + 2 * (8 + 9216) + 20),
                               64, 48, nullptr, options);
  ASSERT_NE(nullptr, late);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, late->writePicture(dib.bytes.data(), static_cast<int64_t>(dib.bytes.size()), &dib.header, 0));
  }
  EXPECT_EQ(-1, late->finish());
}

}  // namespace
}  // namespace pellum_tests
