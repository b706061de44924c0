// An AVI of IMA ADPCM sound whose converter throws at some blocks: only those
// blocks are lost (their time is silence), each named with its file in the
// log, every other block is in the AVI sample for sample, the answer is
// false, and the AVI is finished and reads back, whatever the type of what
// was thrown.
#include <algorithm>
#include <stdexcept>

#include "export_client.h"
#include "throwing_converter.h"

namespace {

using namespace export_client;

// What the converters the library makes throw at every third decode.
enum class Throw { Nothing, StdException, Other };
Throw throwing = Throw::Nothing;
KvCreateDtcObjectFn realCreate = nullptr;

int32_t CreateThrowingConverter(int32_t type, void** object) {
  const int32_t result = realCreate(type, object);
  if (result != 0 || type != DTC_IMA_ADPCM) return result;
  *object = new playback_testing::ThrowingConverter(static_cast<IImaAdpcmConvert*>(*object), [](int decode) {
    if (decode % 3 != 2) return;
    if (throwing == Throw::StdException) throw std::runtime_error("the converter failed");
    if (throwing == Throw::Other) throw 3;
  });
  return result;
}

// The library loaded with a converter library that hands out the real
// converters, wrapped.
class AviSoundConverter : public LoggedExportClient {
 protected:
  void SetUp() override {
    tellam_ = platform::LoadLibrary("Tellam.dll");
    ASSERT_NE(tellam_, nullptr);
    realCreate = platform::GetProc<KvCreateDtcObjectFn>(tellam_, "kvCreateDtcObject");
    ASSERT_NE(realCreate, nullptr);
    platform::fake_modules::Register("Tellam.dll",
                                     {{"kvCreateDtcObject", reinterpret_cast<void*>(&CreateThrowingConverter)}});
    LoggedExportClient::SetUp();
  }
  void TearDown() override {
    LoggedExportClient::TearDown();
    platform::fake_modules::Remove("Tellam.dll");
    platform::FreeLibrary(tellam_);
    throwing = Throw::Nothing;
  }

  platform::ModuleHandle tellam_ = nullptr;
};

TEST_F(AviSoundConverter, OnlyTheBlocksWhoseDecodeThrewAreLost) {
  constexpr size_t kBlocks = 20, kBlockBytes = 3200;  // 200 ms of 8 kHz 16-bit samples
  archive_gen::FragmentSpec spec = SampleSpec();
  spec.frames = 100;
  spec.soundKind = archive_gen::SoundKind::ImaAdpcm;
  Write("in.kvf", spec);
  const int32_t port = Open(folder_ / "in.kvf");
  ASSERT_GE(port, 0);
  const std::string whole = folder_ / "whole.avi";
  ASSERT_TRUE(exportToAvi_(port, 0, 99, whole.c_str()));
  const std::vector<uint8_t> sound = SoundOf(whole);
  ASSERT_EQ(sound.size(), kBlocks * kBlockBytes);
  const std::string pictures = Probe(whole, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames");

  for (const Throw kind : {Throw::StdException, Throw::Other}) {
    SCOPED_TRACE(kind == Throw::StdException ? "std::runtime_error" : "an int");
    throwing = kind;
    const std::string avi = folder_ / "out.avi";
    EXPECT_FALSE(exportToAvi_(port, 0, 99, avi.c_str()));
    EXPECT_EQ(DecodeErrors(avi), "");
    // Finished: the RIFF chunk's size is the file's.
    const std::vector<uint8_t> bytes = playback_testing::ReadAll(avi);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t{bytes[7]} << 24, bytes.size() - 8);
    EXPECT_EQ(Probe(avi, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames"), pictures);
    std::vector<uint8_t> expected = sound;
    for (size_t block = 2; block < kBlocks; block += 3) {
      std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(block * kBlockBytes), kBlockBytes, uint8_t{0});
    }
    const std::vector<uint8_t> written = SoundOf(avi);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
  }
  // Each lost block is told once an export.
  const std::vector<std::string> log = LogLines();
  for (size_t block = 0; block < kBlocks; ++block) {
    const std::string line = "TFrameList_v3.WriteToAvi: Sound block I=" + std::to_string(block) + " of " +
                             (folder_ / "in.kvf") + " left out: its IMA ADPCM data did not decode";
    const auto told = std::count_if(log.begin(), log.end(),
                                    [&](const std::string& text) { return text.starts_with(line); });
    EXPECT_EQ(told, block % 3 == 2 ? 2 : 0) << block;
  }
}

}  // namespace
