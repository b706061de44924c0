#include "board_capture.h"

#include <array>
#include <atomic>
#include <new>

#include "board_table.h"
#include "diagnostics/diag_bridge.h"
#include "vorn_audio_device.h"

namespace wrenna {
namespace {

constexpr int kChannels = 6;

// Starting and stopping from two threads at once is the client's fault; the
// atomics keep the other entries' calls sound.
std::array<std::atomic<TVornAudioDevice*>, kChannels> channels{};

// The five values of the lines: channel, bus, device, function, AudioId.
struct IdParts {
  int32_t channel, bus, device, function, audioId;
  explicit IdParts(uint32_t id)
      : channel(static_cast<int32_t>(id & 0xF) + 1),
        bus(static_cast<int32_t>(id >> 24)),
        device(static_cast<int32_t>((id >> 16) & 0xFF)),
        function(static_cast<int32_t>((id >> 8) & 0xFF)),
        audioId(static_cast<int32_t>((id >> 4) & 0xF)) {}
};

void Line(const char* format, const IdParts& id) {
  DiagOutputLine5(format, id.channel, id.bus, id.device, id.function, id.audioId);
}

int Running(uint32_t id) {
  for (int i = 0; i < kChannels; ++i) {
    // Only the one thread that starts and stops a channel writes the entry.
    TVornAudioDevice* device = channels[i].load();
    if (device != nullptr && device->id() == id) return i;
  }
  return -1;
}

}  // namespace

int32_t BoardInitSound(const TCaptureParam& param) {
  if (!BoardTableBuilt()) return -2;
  int entry = 0;
  while (entry < kChannels && channels[entry].load() != nullptr) ++entry;
  if (entry == kChannels) return -3;
  const IdParts parts(param.Id);
  Line("Starting VornAudio Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d) ...", parts);
  if (parts.audioId == 0 || parts.audioId == 15) {
    DiagOutputLine1("Error AudioId = %d", parts.audioId);
    return -3;
  }
  const TVornAudioDevices& table = BoardTable();
  const TVornAudioDeviceInfo* board = nullptr;
  for (const TVornAudioDeviceInfo& info : table.devices)
    if (info.Location != -1 && info.Present == 1 && WrennaBoardCaptureId(info) == param.Id) {
      board = &info;
      break;
    }
  if (board == nullptr) return -4;

  void* memory = ::operator new(sizeof(TVornAudioDevice), std::nothrow);
  if (memory == nullptr) {
    Line("Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d) not Started(ERROR:no memory)",
         parts);
    return -1;
  }
  TVornAudioDevice* device = nullptr;
  try {
    device = new (memory) TVornAudioDevice(param.Id, board->Index, board->BlockSize);
  } catch (const std::bad_alloc&) {
    ::operator delete(memory);  // its descriptors or data buffers
  }
  if (device != nullptr && device->prepare()) {
    device->changeParams(param);
    if (device->start()) {
      channels[entry].store(device);
      Line("Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d) SUCCESS Started", parts);
      return 0;
    }
  }
  delete device;
  Line("Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d) not "
       "Started(ERROR:fail initialization)",
       parts);
  return -1;
}

int32_t BoardDoneSound(const TCaptureParam& param) {
  const int entry = Running(param.Id);
  if (entry < 0) return -3;
  const IdParts parts(param.Id);
  Line("Stopping Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d) ...", parts);
  TVornAudioDevice* device = channels[entry].exchange(nullptr);
  device->stop();
  delete device;
  Line("Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d) Stopped", parts);
  return 0;
}

int32_t BoardRestartSound(const TCaptureParam& param, TCaptureBuffer* buffer) {
  const int entry = Running(param.Id);
  if (entry < 0) return -3;
  if (buffer == nullptr) return 0;
  return channels[entry].load()->restart(buffer);
}

int32_t BoardChangeParamSound(const TCaptureParam& param) {
  const int entry = Running(param.Id);
  if (entry < 0) return -3;
  channels[entry].load()->changeParams(param);
  return 0;
}

}  // namespace wrenna
