// Sound blocks of generated version-3 files, read back by the archive
// readers and decoded by the converter library and the G.711/G.726 decoders
// the player uses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "archive/create_frame_list.h"
#include "archive/frame_list_v3.h"
#include "fragment_builder.h"
#include "g721/g721_api.h"
#include "ima_adpcm_converter.h"
#include "sound_coders.h"
#include "testing/temp_folder.h"

namespace {

using archive_gen::SoundKind;

constexpr int kCamera = 1037;

struct SoundCase {
  const char *name;
  SoundKind kind;
  int g726Bits;
  int32_t bps, packType, blockBytes;  // 200 ms at 8000 Hz
  double minSnrDb;                    // of the decoded tone, after the first block
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

const SoundCase kCases[] = {
    {"Pcm", SoundKind::Pcm, 4, 16, 0, 3200, 100},           {"ImaAdpcm", SoundKind::ImaAdpcm, 4, 16, 2, 16 + 800, 18},
    {"MuLaw", SoundKind::MuLaw, 4, 8, 7 << 16, 1600, 35},   {"ALaw", SoundKind::ALaw, 4, 8, 6 << 16, 1600, 35},
    {"G726At16", SoundKind::G726, 2, 2, 69 << 16, 400, 15}, {"G726At24", SoundKind::G726, 3, 3, 20 << 16, 600, 22},
    {"G726At32", SoundKind::G726, 4, 4, 64 << 16, 800, 30},
};

archive_gen::Fragment Build(const SoundCase &c) {
  archive_gen::FragmentSpec spec;
  spec.kind = archive_gen::FrameKind::Opaque;
  spec.opaqueSize = 64;
  spec.frames = 25;  // one second: five blocks
  spec.camera = kCamera;
  spec.sound = true;
  spec.soundKind = c.kind;
  spec.g726Bits = c.g726Bits;
  std::string error;
  auto fragment = archive_gen::BuildFragment(spec, &error);
  EXPECT_TRUE(fragment.has_value()) << error;
  return fragment ? *fragment : archive_gen::Fragment{};
}

std::vector<uint8_t> BlockData(const archive_gen::Fragment &f, int64_t offset, int32_t size) {
  return {f.bytes.begin() + offset, f.bytes.begin() + offset + size};
}

// The whole stream back to 16-bit samples, block by block, as the player
// decodes it: IMA ADPCM blocks each by itself, G.72x with one running state.
std::vector<int16_t> Decode(const SoundCase &c, const std::vector<std::vector<uint8_t>> &blocks) {
  std::vector<int16_t> out;
  IImaAdpcmConvert *converter = new tellam::Cima_adpcm();
  EXPECT_EQ(converter->fInitialize(16, 8000), 0);
  G72xState state = kG72xInitialState;
  for (const auto &block : blocks) {
    const auto n = static_cast<int32_t>(block.size());
    std::vector<int16_t> pcm;
    if (c.kind == SoundKind::Pcm) {
      pcm.resize(block.size() / 2);
      std::memcpy(pcm.data(), block.data(), block.size());
    } else if (c.kind == SoundKind::ImaAdpcm) {
      pcm.resize(static_cast<size_t>(n - 16) * 2);
      EXPECT_EQ(converter->fDecodeRaw(block.data(), n, reinterpret_cast<uint8_t *>(pcm.data()),
                                      static_cast<int32_t>(pcm.size() * 2)),
                0);
    } else {
      pcm.resize(static_cast<size_t>(G721DecodedBytes(c.bps, n) / 2));
      int32_t result = -1;
      if (c.kind == SoundKind::MuLaw) result = Decode711uLow(pcm.data(), block.data(), n);
      if (c.kind == SoundKind::ALaw) result = Decode711aLow(pcm.data(), block.data(), n);
      if (c.bps == 2) result = Decode726k16(pcm.data(), block.data(), n, &state);
      if (c.bps == 3) result = Decode723k24(pcm.data(), block.data(), n, &state);
      if (c.bps == 4 && c.kind == SoundKind::G726) result = Decode721k32(pcm.data(), block.data(), n, &state);
      EXPECT_EQ(result, G721_OK);
    }
    out.insert(out.end(), pcm.begin(), pcm.end());
  }
  converter->Release();
  return out;
}

double SnrDb(const std::vector<int16_t> &reference, const std::vector<int16_t> &decoded, size_t from) {
  double signal = 0, noise = 0;
  for (size_t i = from; i < reference.size() && i < decoded.size(); ++i) {
    signal += static_cast<double>(reference[i]) * reference[i];
    const double d = static_cast<double>(reference[i]) - decoded[i];
    noise += d * d;
  }
  return noise == 0 ? 1000 : 10 * std::log10(signal / noise);
}

class SoundBlocks : public testing::TestWithParam<SoundCase> {};

TEST_P(SoundBlocks, ReadersFindTheBlocksInTimeOrderWithTheirFormat) {
  const SoundCase &c = GetParam();
  const auto fragment = Build(c);
  ASSERT_EQ(fragment.sounds.size(), 5u);
  for (auto damage : {archive_gen::Damage::None, archive_gen::Damage::TailMissing}) {  // index, then rebuild
    auto broken = fragment;
    ASSERT_TRUE(archive_gen::ApplyDamage(broken, damage));
    testing_support::TempFolder folder;
    const std::string path = folder / "sound.frg";
    ASSERT_TRUE(archive_gen::WriteBytes(path, broken.bytes));
    auto list = brisca::CreateFrameList(-1, path);
    auto *v3 = dynamic_cast<brisca::TFrameList_v3 *>(list.get());
    ASSERT_NE(v3, nullptr);
    ASSERT_EQ(v3->GetTotalSound(), 5);
    for (int i = 0; i < 5; ++i) {
      int32_t count = 1;
      ASSERT_TRUE(v3->ReadSoundHeaders(i, &count)) << i;
      const auto block = *v3->SoundList.At(i);
      EXPECT_EQ(block.Offset, fragment.sounds[i].offset) << i;
      EXPECT_EQ(block.DifTime, 200 * i) << i;
      if (i > 0) {
        EXPECT_GT(block.Time, v3->SoundList.At(i - 1)->Time) << i;
      }
      EXPECT_EQ(block.Size, c.blockBytes) << i;
      EXPECT_EQ(block.SPS, 8000) << i;
      EXPECT_EQ(block.BPS, c.bps) << i;
      EXPECT_EQ(block.Len, 200) << i;
      EXPECT_EQ(block.PackType, c.packType) << i;
    }
  }
}

TEST_P(SoundBlocks, DecodeBackToTheCamerasTone) {
  const SoundCase &c = GetParam();
  const auto fragment = Build(c);
  std::vector<std::vector<uint8_t>> blocks;
  for (const auto &s : fragment.sounds) blocks.push_back(BlockData(fragment, s.offset, s.size));
  const auto tone = archive_gen::ToneSamples(archive_gen::ToneHz(kCamera), 8000, 0, 5 * 1600);
  const auto decoded = Decode(c, blocks);
  ASSERT_EQ(decoded.size(), tone.size());
  if (c.kind == SoundKind::Pcm) {
    EXPECT_EQ(decoded, tone);
  }
  // The adaptive coders settle within the first block.
  EXPECT_GT(SnrDb(tone, decoded, 1600), c.minSnrDb);
  // Another camera's tone does not fit.
  const auto otherTone = archive_gen::ToneSamples(archive_gen::ToneHz(kCamera + 1), 8000, 0, 5 * 1600);
  EXPECT_LT(SnrDb(otherTone, decoded, 1600), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SoundBlocks, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SoundCase> &info) { return std::string(info.param.name); });

TEST(SoundSpec, RefusesWhatNoCoderCanWrite) {
  struct BadCase {
    SoundKind kind;
    int bits, rate, blockMs;
  };
  for (const auto &b : {BadCase{SoundKind::G726, 5, 8000, 200}, BadCase{SoundKind::G726, 1, 8000, 200},
                        BadCase{SoundKind::G726, 3, 1000, 5},  // 5 codes of 3 bits are no whole bytes
                        BadCase{SoundKind::ImaAdpcm, 4, 1000, 1}, BadCase{SoundKind::Pcm, 4, 70000, 200},
                        BadCase{SoundKind::Pcm, 4, 8000, 0}}) {
    archive_gen::FragmentSpec spec;
    spec.kind = archive_gen::FrameKind::Opaque;
    spec.sound = true;
    spec.soundKind = b.kind;
    spec.g726Bits = b.bits;
    spec.sampleRate = b.rate;
    spec.soundBlockMs = b.blockMs;
    std::string error;
    EXPECT_FALSE(archive_gen::BuildFragment(spec, &error).has_value()) << b.bits << " " << b.rate;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
