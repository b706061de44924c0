// The USB source of the built library as its client loads it: once the SDK
// runs, the library stays loaded for the SDK's callbacks, whatever its client
// frees. A process of its own: the library never goes from it afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/loader.h"
#include "play_fixture.h"
#include "usbaudio/kpx_audio_sdk_sim.h"

namespace wrenna_tests {
namespace {

TEST(LoadedWrennaUsb, FreedWhileTheSdkRunsItStaysForTheSdksCallbacks) {
  FakeTrasset trasset;
  platform::ModuleHandle sim = platform::LoadLibrary("kpxAudioSdkInput.dll");
  ASSERT_NE(sim, nullptr);
  auto plug = platform::GetProc<KpxSimPlugFn>(sim, "kpxSimPlug");
  auto deliver = platform::GetProc<KpxSimDeliverFn>(sim, "kpxSimDeliver");
  auto running = platform::GetProc<KpxSimRunningDevicesFn>(sim, "kpxSimRunningDevices");
  auto reset = platform::GetProc<KpxSimResetFn>(sim, "kpxSimReset");
  ASSERT_TRUE(plug && deliver && running && reset);
  reset();

  platform::ModuleHandle wrenna = platform::LoadLibrary("Wrenna.dll");
  ASSERT_NE(wrenna, nullptr);
  auto start = platform::GetProc<UsbLibraryFn>(wrenna, "StartUsbLibrary");
  auto stop = platform::GetProc<UsbLibraryFn>(wrenna, "StopUsbLibrary");
  auto info = platform::GetProc<GetUsbSoundInfoFn>(wrenna, "GetUsbSoundInfo");
  auto init = platform::GetProc<KpxCaptureFn>(wrenna, "kpxInitSound");
  ASSERT_TRUE(start && stop && info && init);

  ASSERT_EQ(start(), 0);
  TUsbDeviceDesc record{};
  record.Kind = 2;
  std::strcpy(record.Key, "mic");
  TUsbSdkDeviceList list{1, {&record}};
  ASSERT_EQ(plug(&list, 0), 0);
  TUsbAudioDevices* devices = info();
  ASSERT_NE(devices, nullptr);
  EXPECT_EQ(devices->GetData()->Count, 1u);
  EXPECT_EQ(devices->Release(), 1);

  TCaptureParam param{};
  param.Id = 0x7F000000;
  param.Channels = 1;
  std::strcpy(param.DeviceName + 1, "Mic (mic)");
  param.DeviceName[0] = 9;
  ASSERT_EQ(init(&param), 0);
  ASSERT_EQ(running(), 1);

  platform::FreeLibrary(wrenna);
  // The device runs on and its blocks still reach the library.
  EXPECT_EQ(running(), 1);
  TUsbDataBlock block{};
  block.Status = 1;
  EXPECT_EQ(deliver(0, &block), 0);

  // Loaded again, it is the same library with the same device.
  wrenna = platform::LoadLibrary("Wrenna.dll");
  ASSERT_NE(wrenna, nullptr);
  auto done = platform::GetProc<KpxCaptureFn>(wrenna, "kpxDoneSound");
  stop = platform::GetProc<UsbLibraryFn>(wrenna, "StopUsbLibrary");
  ASSERT_TRUE(done && stop);
  EXPECT_EQ(init(&param), -1);
  EXPECT_EQ(done(&param), 0);
  EXPECT_EQ(running(), 0);
  EXPECT_EQ(stop(), 0);
  platform::FreeLibrary(wrenna);
  reset();
  platform::FreeLibrary(sim);
}

}  // namespace
}  // namespace wrenna_tests
