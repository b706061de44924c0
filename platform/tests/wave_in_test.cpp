// The wave-in device list on the null device.
#include "platform/wave_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace platform;

// Chosen at the first wave call, so set before any test runs.
const bool kNullSound = [] { return setenv("KORVANE_SOUND", "null", 1) == 0; }();

class WaveInTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kNullSound); }
  void TearDown() override { SetNullWaveInDevices(0); }
};

TEST_F(WaveInTest, NullDeviceHasNoInputsUntilATestAsks) {
  EXPECT_EQ(waveInGetNumDevs(), 0u);
  WAVEINCAPSA caps{};
  EXPECT_EQ(waveInGetDevCapsA(0, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);

  SetNullWaveInDevices(3);
  EXPECT_EQ(waveInGetNumDevs(), 3u);
  ASSERT_EQ(waveInGetDevCapsA(2, &caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Null sound input 3");
  EXPECT_EQ(caps.wChannels, 2);
  EXPECT_EQ(waveInGetDevCapsA(3, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveInGetDevCapsA(0, nullptr, sizeof(caps)), MMSYSERR_INVALPARAM);
}

TEST_F(WaveInTest, ShortRecordGetsOnlyWhatFits) {
  SetNullWaveInDevices(1);
  WAVEINCAPSA partial;
  std::memset(&partial, 0x55, sizeof(partial));
  ASSERT_EQ(waveInGetDevCapsA(0, &partial, 8), MMSYSERR_NOERROR);
  EXPECT_EQ(partial.vDriverVersion, 0x0100u);
  EXPECT_EQ(partial.szPname[0], 0x55);
}

}  // namespace
