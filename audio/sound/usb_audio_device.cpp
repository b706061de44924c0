/*
 * Runs one USB capture device: describes it to the SDK, joins the packets of each data block and
 * posts the result to the client's window. A descriptor leaves with its message and comes back
 * through restart; while none is free, blocks are dropped. Two locks split the work: mutex_ guards
 * the lent blocks between deliver and restart, controlMutex_ the SDK handle and the levels between
 * start, stop and changeLevels. The functions at the end get a device's key out of its
 * length-prefixed name.
 */
#include "usb_audio_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diagnostics/diag_bridge.h"
#include "platform/window.h"
#include "retired_capture_blocks.h"

namespace wrenna {
namespace {

// Four bits a channel, eight channels a word, so channel must be 0 to 15. Channel 9 of {0, 0xC9}
// reads word 1 shifted by 4, which gives 12.
uint32_t Level(const uint32_t (&levels)[2], int32_t channel) {
  return (levels[channel / 8] >> (4 * (channel % 8))) & 0xF;
}

}  // namespace

TUsbAudioDevice::TUsbAudioDevice(const TCaptureParam& param, std::string_view key, int32_t slot)
    : key_(key),
      slot_(slot),
      param_(param),
      blocks_(std::make_unique<CaptureBlocks>(kUsbDescriptors,
                                              static_cast<size_t>(param.Channels) * kUsbBytesPerChannel)),
      levels_{param.ChannelLevels[0], param.ChannelLevels[1]} {
  const auto channels = static_cast<uint32_t>(param.Channels);
  desc_.Kind = kUsbDeviceKindAudio;
  desc_.Channels = channels;
  desc_.PacketsPerBlock = channels;
  desc_.BytesPerBuffer = channels * kUsbBytesPerChannel;
  desc_.SamplesPerSec = kUsbSamplesPerSec;
  desc_.BitsPerSample = kUsbBitsPerSample;
  std::memcpy(desc_.Key, key_.data(), std::min(key_.size(), kUsbMaxKey));
  std::snprintf(desc_.DisplayName, sizeof(desc_.DisplayName), "Usb Korvane A%u(%s)", channels, desc_.Key);
}

// The last holder of the device is gone, a data callback included, so no
// block of it goes out any more.
TUsbAudioDevice::~TUsbAudioDevice() { RetireCaptureBlocks(std::move(blocks_)); }

// The handle is stored only on success, so a refused device keeps kUsbNoDevice and stop does
// nothing for it.
bool TUsbAudioDevice::start(const UsbSdkEntries& sdk) {
  std::lock_guard lock(controlMutex_);
  TUsbDeviceHandle handle = kUsbNoDevice;
  const int32_t result = sdk.startAudioDevice(&desc_, slot_, &handle);
  if (result != 0) {
    DiagOutputLine1("Wrenna.TUsbAudioDevice.Init:: kpxAudioSdkInput.fkpxStartAudioDevice error = %d ", result);
    return false;
  }
  handle_ = handle;
  return true;
}

void TUsbAudioDevice::stop(const UsbSdkEntries& sdk, const char* failureLine) {
  std::lock_guard lock(controlMutex_);
  if (handle_ == kUsbNoDevice) return;
  const int32_t result = sdk.stopAudioDevice(handle_);
  if (result != 0) DiagOutputLine1(failureLine, result);
  // Cleared even when the SDK refused, so it is asked to stop a device once at most.
  handle_ = kUsbNoDevice;
}

void TUsbAudioDevice::deliver(const TUsbDataBlock& block) {
  // A status takes no descriptor and needs no lock, so it gets through even when all buffers are
  // out.
  if (block.Status != 0) {
    platform::PostMessage(param_.hWndNotify, WM_SOUND_STATUS, param_.Id,
                          static_cast<platform::LPARAM>(static_cast<int32_t>(block.Status)));
    return;
  }
  std::lock_guard lock(mutex_);
  if (blocks_->freeBuffers() == 0) {
    DiagOutputLine1("USB AUDIO Device = %d :: No Buffer for sending audio", static_cast<int32_t>(block.DeviceNumber));
    return;
  }
  if (blocks_->freeDescriptors() == 0) return;
  uint8_t* data = blocks_->takeBuffer();
  TCaptureBuffer* descriptor = blocks_->lend(data);

  DIAG_ASSERT_MSG(block.PacketCount == desc_.PacketsPerBlock, "uUsbAudio: packet count");
  const uint32_t packets = std::min(block.PacketCount, kUsbMaxPackets);
  uint32_t size = 0;
  uint32_t joined = 0;
  for (; joined < packets; ++joined) {
    const uint8_t* packet = block.Packets[joined];
    // Added in 64 bits, as a huge BytesPerPacket could wrap a 32-bit sum and seem to fit.
    const bool fits = uint64_t{size} + block.BytesPerPacket <= desc_.BytesPerBuffer;
    DIAG_ASSERT_MSG(packet != nullptr, "uUsbAudio: packet missing");
    DIAG_ASSERT_MSG(fits, "uUsbAudio: packets overflow the data buffer");
    // Packets joined before the bad one are still sent.
    if (packet == nullptr || !fits) break;
    std::memcpy(data + size, packet, block.BytesPerPacket);
    size += block.BytesPerPacket;
  }
  DIAG_ASSERT_MSG(joined != 0, "uUsbAudio: no packet joined");
  if (joined == 0) {
    blocks_->giveBack(descriptor);
    return;
  }
  *descriptor = TCaptureBuffer{
      5, param_.Id, size, data, block.TimeLow, block.TimeHigh, joined, desc_.SamplesPerSec, desc_.BitsPerSample};
  if (!platform::PostMessage(param_.hWndNotify, WM_SOUND_BUFFER, param_.Id,
                             reinterpret_cast<platform::LPARAM>(descriptor))) {
    DIAG_ASSERT_MSG(false, "uUsbAudio: block not sent");
    // Without a message no client would ever return the descriptor.
    blocks_->giveBack(descriptor);
  }
}

bool TUsbAudioDevice::restart(TCaptureBuffer* buffer) {
  std::lock_guard lock(mutex_);
  return blocks_->giveBack(buffer);
}

int32_t TUsbAudioDevice::changeLevels(const uint32_t (&levels)[2]) {
  int32_t result = 0;
  auto change = [&](const UsbSdkEntries* sdk) {
    std::lock_guard lock(controlMutex_);
    if (levels[0] == levels_[0] && levels[1] == levels_[1]) return;
    for (int32_t c = 0; c < static_cast<int32_t>(desc_.Channels); ++c) {
      const uint32_t level = Level(levels, c);
      // Only channels whose level differs reach the SDK; a missing SDK or handle fails the change
      // only if there is such a channel.
      if (level == Level(levels_, c)) continue;
      if (sdk == nullptr || handle_ == kUsbNoDevice) {
        result = -1;
        continue;
      }
      TUsbChannelParams params{kUsbChannelParamsSize, level, {}};
      const int32_t called = sdk->setChannelParams(handle_, c, &params);
      if (called != 0) {
        DiagOutputLine2(
            "Wrenna.kpxChangeParamUsbSoundEx:: kpxAudioSdkInput.fkpxSetAudioDeviceChannelParams error = %d (channel = "
            "%d)",
            called, c);
        result = -1;
      }
    }
    levels_[0] = levels[0];
    levels_[1] = levels[1];
  };
  // Without a running SDK the comparison is still made, so unchanged levels give 0 and changed
  // ones -1.
  if (!WithUsbSdk([&](const UsbSdkEntries& sdk) { change(&sdk); })) change(nullptr);
  return result;
}

std::string DeviceNameText(const char (&deviceName)[64]) {
  // Read as unsigned and capped at 63, so a length byte of 255 stays inside the field.
  const size_t length = std::min<size_t>(static_cast<uint8_t>(deviceName[0]), sizeof(deviceName) - 1);
  return std::string(deviceName + 1, length);
}

// Takes the text between the first "(" and the next ")": "Mic (K-17)" gives "K-17". The result is
// empty if either is missing or the key is longer than kUsbMaxKey.
std::string UsbDeviceKey(const char (&deviceName)[64]) {
  const std::string text = DeviceNameText(deviceName);
  const size_t open = text.find('(');
  const size_t close = open == std::string::npos ? std::string::npos : text.find(')', open + 1);
  DIAG_ASSERT_MSG(close != std::string::npos, "uUsbAudio: no (key) in the device name");
  if (close == std::string::npos || close - open - 1 > kUsbMaxKey) return {};
  return text.substr(open + 1, close - open - 1);
}

}  // namespace wrenna
