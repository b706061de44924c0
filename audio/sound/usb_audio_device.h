// One running USB audio device: the record the SDK starts it from, and the
// eight descriptors and data buffers its blocks reach the client in. It has
// no thread: the SDK's thread hands it data blocks, the client gives the
// descriptors back from its own. The device lock guards the four lists.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "capture_blocks.h"
#include "usb_sdk_binding.h"
#include "wrenna/wrenna_api.h"

namespace wrenna {

constexpr int kUsbDescriptors = 8;
constexpr uint32_t kUsbBytesPerChannel = 8192;
constexpr int32_t kUsbMaxChannels = 16;
constexpr uint32_t kUsbSamplesPerSec = 16000;
constexpr uint32_t kUsbBitsPerSample = 16;
constexpr size_t kUsbMaxKey = sizeof(TUsbDeviceDesc::Key) - 1;

class TUsbAudioDevice {
 public:
  // Throws std::bad_alloc.
  // REQUIRES: key of 1 to kUsbMaxKey characters; param.Channels 1 to kUsbMaxChannels.
  TUsbAudioDevice(const TCaptureParam& param, std::string_view key, int32_t slot);
  // Retires the blocks still out with the client.
  ~TUsbAudioDevice();
  TUsbAudioDevice(const TUsbAudioDevice&) = delete;
  TUsbAudioDevice& operator=(const TUsbAudioDevice&) = delete;

  // Starts the device through the SDK: false (with the line) when it refused.
  bool start(const UsbSdkEntries& sdk);
  // Stops a started device through the SDK; failureLine reports a refusal.
  // The device counts as stopped either way.
  void stop(const UsbSdkEntries& sdk, const char* failureLine);

  // A block of the SDK, handed to the client's window or dropped.
  void deliver(const TUsbDataBlock& block);
  // False for a descriptor that is not one of the device's handed out.
  bool restart(TCaptureBuffer* buffer);
  // Sends each channel level that differs from the last ones, through the SDK
  // when loaded: 0, or -1 when a call failed or could not be made.
  int32_t changeLevels(const uint32_t (&levels)[2]);

  const std::string& key() const { return key_; }
  const TUsbDeviceDesc& desc() const { return desc_; }

 private:
  TUsbDeviceDesc desc_{};
  const std::string key_;
  const int32_t slot_;
  const TCaptureParam param_;

  std::mutex mutex_;  // blocks_
  std::unique_ptr<CaptureBlocks> blocks_;
  // Taken inside the SDK lock and never by a callback, so held across SDK calls.
  std::mutex controlMutex_;  // handle_ and levels_
  TUsbDeviceHandle handle_ = kUsbNoDevice;
  uint32_t levels_[2];
};

// The key a DeviceName names: the text between its first "(" and the next
// ")", read within its length byte. Empty when there is none or it is longer
// than a device record holds.
std::string UsbDeviceKey(const char (&deviceName)[64]);
// The DeviceName's text, read within its length byte.
std::string DeviceNameText(const char (&deviceName)[64]);

}  // namespace wrenna
