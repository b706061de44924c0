// The library as its clients see it: loaded by file name, one export bound
// by name, objects counted and released through their table.
#include <gtest/gtest.h>

#include "converter_fixture.h"
#include "platform/loader.h"

namespace tellam_tests {
namespace {

class LoadedTellam : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = platform::LoadLibrary("Tellam.dll");
    ASSERT_NE(nullptr, module_);
    create_ = platform::GetProc<KvCreateDtcObjectFn>(module_, "kvCreateDtcObject");
    ASSERT_NE(nullptr, create_);
  }
  void TearDown() override { platform::FreeLibrary(module_); }
  platform::ModuleHandle module_ = nullptr;
  KvCreateDtcObjectFn create_ = nullptr;
};

TEST_F(LoadedTellam, FactoryTypes) {
  EXPECT_EQ(-2, create_(DTC_IMA_ADPCM, nullptr));
  void* const marker = reinterpret_cast<void*>(0x1234);
  for (int32_t type : {0, 3, -1}) {
    void* out = marker;
    EXPECT_EQ(-2, create_(type, &out)) << type;
    EXPECT_EQ(marker, out) << type;
  }
}

TEST_F(LoadedTellam, ConverterCountsAndConverts) {
  void* out = nullptr;
  ASSERT_EQ(0, create_(DTC_IMA_ADPCM, &out));
  auto* converter = static_cast<IImaAdpcmConvert*>(out);
  EXPECT_EQ(2, converter->AddRef());
  EXPECT_EQ(1, converter->Release());
  ASSERT_EQ(0, converter->fInitialize(16, 8000));
  const Bytes block = Encode(*converter, Pcm16({0, 0, 7, 7}));
  EXPECT_EQ((Bytes{1, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x13}), block);
  VectorBuffer in(block);
  VectorBuffer pcm(8);
  ASSERT_EQ(0, converter->fDecode(&in, &pcm));
  EXPECT_EQ(Pcm16({0, 0, 4, 5}), pcm.bytes());
  EXPECT_EQ(0, converter->fDeinitialize());
  EXPECT_EQ(0, converter->Release());
}

TEST_F(LoadedTellam, DetectorCountsAndDetects) {
  void* out = nullptr;
  ASSERT_EQ(0, create_(DTC_VOICE_DETECTOR, &out));
  auto* detector = static_cast<IVoceDetector*>(out);
  EXPECT_EQ(2, detector->AddRef());
  EXPECT_EQ(1, detector->Release());
  ASSERT_EQ(0, detector->fStart());
  const Bytes silence(2 * 1024, 0);
  int32_t events = 0;
  EXPECT_EQ(0, detector->fProcessData(silence.data(), static_cast<int32_t>(silence.size()), &events));
  EXPECT_EQ(0, events);
  uint32_t written = 0;
  int32_t energy[8] = {};
  EXPECT_EQ(0, detector->fGetEnergy(energy, sizeof(energy), &written));
  EXPECT_EQ(12u, written);
  EXPECT_EQ(0, detector->fStop());
  EXPECT_EQ(0, detector->Release());
}

}  // namespace
}  // namespace tellam_tests
