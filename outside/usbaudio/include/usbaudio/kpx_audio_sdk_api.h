// kpxAudioSdkInput: the outside SDK of USB audio devices, loaded by file name
// ("kpxAudioSdkInput.dll") and bound entry point by entry point. It reports
// the plugged devices and the data blocks of started devices through two
// callbacks, called on its own thread.
//
// Contract the sound library relies on: kpxStopLib and kpxStopAudioDevice
// return only once no callback (of the library, of that device) runs or
// follows. The entry points may be called from any thread, but never from
// inside a callback.
#pragma once

#include <cstddef>
#include <cstdint>

// One device as the SDK describes it. Pointer-free, 180 bytes; the bytes not
// named are the SDK's own (zero in the records the sound library makes).
struct TUsbDeviceDesc {
  uint32_t Reserved0;
  uint32_t Kind;  // 2: audio device
  uint32_t Channels;
  uint32_t Reserved1[5];
  uint32_t PacketsPerBlock;  // one packet a channel in each data block
  uint32_t BytesPerBuffer;
  uint32_t SamplesPerSec;
  uint32_t BitsPerSample;
  char Key[33];          // NUL-terminated
  char DisplayName[99];  // NUL-terminated
};
static_assert(offsetof(TUsbDeviceDesc, Kind) == 4 && offsetof(TUsbDeviceDesc, PacketsPerBlock) == 32 &&
              offsetof(TUsbDeviceDesc, BitsPerSample) == 44 && offsetof(TUsbDeviceDesc, Key) == 48 &&
              offsetof(TUsbDeviceDesc, DisplayName) == 81 && sizeof(TUsbDeviceDesc) == 180);

constexpr uint32_t kUsbDeviceKindAudio = 2;

// The devices the SDK reports: Count, then as many record pointers (a
// pointer may be null). The SDK never lists more than the array holds.
constexpr uint32_t kUsbSdkListCapacity = 64;
struct TUsbSdkDeviceList {
  uint32_t Count;
  const TUsbDeviceDesc* Records[kUsbSdkListCapacity];
};

// One data block of a started device. Status non-zero: no data, only the
// status. Otherwise PacketCount packets of BytesPerPacket bytes each.
constexpr uint32_t kUsbMaxPackets = 16;
struct TUsbDataBlock {
  uint32_t TimeLow;  // FILETIME (UTC) of the block
  uint32_t TimeHigh;
  uint32_t Status;
  uint32_t DeviceNumber;
  uint32_t Reserved[2];
  uint32_t PacketCount;
  uint32_t BytesPerPacket;
  const uint8_t* Packets[kUsbMaxPackets];
};
static_assert(offsetof(TUsbDataBlock, PacketCount) == 24 && offsetof(TUsbDataBlock, Packets) == 32);

// The record of kpxSetAudioDeviceChannelParams.
constexpr uint32_t kUsbChannelParamsSize = 20;
struct TUsbChannelParams {
  uint32_t Size;   // kUsbChannelParamsSize
  uint32_t Level;  // 4 bits
  uint32_t Reserved[3];
};
static_assert(sizeof(TUsbChannelParams) == kUsbChannelParamsSize);

using TUsbDeviceHandle = intptr_t;  // -1: none
constexpr TUsbDeviceHandle kUsbNoDevice = -1;
constexpr int32_t kUsbSlotCount = 30;

// flag, two values not used, the list (valid during the call). Answers 0.
using UsbListCallback = int32_t (*)(int32_t flag, int32_t, int32_t, const TUsbSdkDeviceList* list);
// The block (valid during the call) and the slot its device was started on. Answers 0.
using UsbDataCallback = int32_t (*)(const TUsbDataBlock* block, int32_t slot);

using KpxStartLibFn = int32_t (*)(UsbListCallback, UsbDataCallback);
using KpxStopLibFn = int32_t (*)();
using KpxStartAudioDeviceFn = int32_t (*)(TUsbDeviceDesc* desc, int32_t slot, TUsbDeviceHandle* handle);
using KpxStopAudioDeviceFn = int32_t (*)(TUsbDeviceHandle handle);
using KpxSetAudioDeviceChannelParamsFn = int32_t (*)(TUsbDeviceHandle handle, int32_t channel,
                                                     TUsbChannelParams* params);

// Each answers 0 on success.
extern "C" {
// Starts the SDK's thread, which reports the plugged devices at once and
// again whenever they change. -1 when started already or a callback is null.
int32_t kpxStartLib(UsbListCallback list, UsbDataCallback data);
// Ends the thread; -1 when not started.
int32_t kpxStopLib();
// Starts the device desc names by its key on slot 0 to 29 and sets *handle.
int32_t kpxStartAudioDevice(TUsbDeviceDesc* desc, int32_t slot, TUsbDeviceHandle* handle);
int32_t kpxStopAudioDevice(TUsbDeviceHandle handle);
// Sets the level of one channel (counted from 0) of a started device.
int32_t kpxSetAudioDeviceChannelParams(TUsbDeviceHandle handle, int32_t channel, TUsbChannelParams* params);
}
