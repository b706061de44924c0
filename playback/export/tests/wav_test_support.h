// Shared by the export tests: generated version-3 files opened as frame
// lists, the fields of a written WAV file, and a progress display that
// presses Cancel after a number of updates.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/create_frame_list.h"
#include "archive/index_progress.h"
#include "archive_fixtures.h"
#include "picture_checks.h"

namespace export_test {

struct WavFile {
  std::vector<uint8_t> bytes;
  uint32_t riffSize = 0, fmtSize = 0, rate = 0, byteRate = 0, dataSize = 0;
  uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
  bool chunksNamed = false;
  std::vector<uint8_t> Data() const {
    return bytes.size() < 44 ? std::vector<uint8_t>{} : std::vector<uint8_t>(bytes.begin() + 44, bytes.end());
  }
};

inline WavFile ReadWav(const std::string& path) {
  WavFile wav;
  wav.bytes = playback_testing::ReadAll(path);
  if (wav.bytes.size() < 44) return wav;
  const uint8_t* b = wav.bytes.data();
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, b + at, 2);
    return v;
  };
  wav.chunksNamed = std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WAVEfmt ", 8) == 0 &&
                    std::memcmp(b + 36, "data", 4) == 0;
  wav.riffSize = u32(4);
  wav.fmtSize = u32(16);
  wav.tag = u16(20);
  wav.channels = u16(22);
  wav.rate = u32(24);
  wav.byteRate = u32(28);
  wav.blockAlign = u16(32);
  wav.bits = u16(34);
  wav.dataSize = u32(40);
  return wav;
}

// The sizes in the header describe the file as it is.
inline void ExpectSizesMatch(const WavFile& wav) {
  ASSERT_GE(wav.bytes.size(), 44u);
  EXPECT_TRUE(wav.chunksNamed);
  EXPECT_EQ(wav.riffSize, wav.bytes.size() - 8);
  EXPECT_EQ(wav.dataSize, wav.bytes.size() - 44);
  EXPECT_EQ(wav.fmtSize, 16u);
  EXPECT_EQ(wav.tag, 1);
}

// A display whose Cancel is pressed once it has shown cancelAfter updates.
class CancellingProgress : public brisca::IndexProgressProvider {
 public:
  explicit CancellingProgress(int cancelAfter) : cancelAfter_(cancelAfter) {
    brisca::SetIndexProgressProvider(this);
  }
  ~CancellingProgress() override { brisca::SetIndexProgressProvider(nullptr); }
  std::unique_ptr<brisca::IndexProgress> Open() override { return std::make_unique<Display>(*this); }
  int updates = 0;

 private:
  struct Display : brisca::IndexProgress {
    explicit Display(CancellingProgress& owner) : owner(owner) {}
    void Update(int64_t, int64_t, int64_t) override { ++owner.updates; }
    bool Cancelled() override { return owner.updates >= owner.cancelAfter_; }
    CancellingProgress& owner;
  };
  int cancelAfter_;
};

}  // namespace export_test
