#include "board_capture.h"

#include "board_table.h"
#include "capture_device_table.h"
#include "capture_steps.h"
#include "diagnostics/diag_bridge.h"
#include "platform/never_destroyed.h"
#include "retired_capture_blocks.h"
#include "vorn_audio_device.h"

namespace wrenna {
namespace {

constexpr size_t kChannels = 6;

using Channels = CaptureDeviceTable<TVornAudioDevice, kChannels>;

// Never destroyed: channels a client left running at its exit stay as they are.
Channels& TheChannels() {
  static platform::NeverDestroyed<Channels> channels;
  return *channels;
}

Channels::Held Running(uint32_t id) {
  return TheChannels().findFirst([id](const TVornAudioDevice& device) { return device.id() == id; });
}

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

}  // namespace

int32_t BoardInitSound(const TCaptureParam& param) {
  if (!BoardTableBuilt()) return -2;
  if (!TheChannels().anyFree()) return -3;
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

  bool noMemory = false;
  Channels::Held device = MakeCaptureDevice<TVornAudioDevice>(noMemory, param.Id, board->Index, board->BlockSize);
  if (noMemory) {
    Line("Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d) not Started(ERROR:no memory)",
         parts);
    return -1;
  }
  if (device && device->prepare()) {
    device->changeParams(param);
    // An entry taken meanwhile by another id's start leaves none for this one.
    if (device->start() && TheChannels().placeInFree(device)) {
      Line("Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d) SUCCESS Started", parts);
      return 0;
    }
  }
  device.reset();
  Line("Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d) not "
       "Started(ERROR:fail initialization)",
       parts);
  return -1;
}

int32_t BoardDoneSound(const TCaptureParam& param) {
  Channels::Held device = Running(param.Id);
  if (!device) return -3;
  const IdParts parts(param.Id);
  Line("Stopping Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d) ...", parts);
  CaptureStepReached(CaptureStep::kStop);
  // Its blocks are retired before its entry goes: a block given back at any
  // moment finds the channel or the retired blocks.
  device->stop();
  CaptureStepReached(CaptureStep::kStop);
  TheChannels().remove(device);
  CaptureStepReached(CaptureStep::kStop);
  // Destroyed here, or by the last client call still holding it.
  device.reset();
  Line("Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d) Stopped", parts);
  return 0;
}

int32_t BoardRestartSound(const TCaptureParam& param, TCaptureBuffer* buffer) {
  const Channels::Held device = Running(param.Id);
  CaptureStepReached(CaptureStep::kGiveBack);
  if (device && (buffer == nullptr || device->restart(buffer) == 0)) return 0;
  // A block of a channel stopped before: taken back, but no channel answers for it.
  GiveBackRetiredBlock(buffer);
  return device ? -1 : -3;
}

int32_t BoardChangeParamSound(const TCaptureParam& param) {
  const Channels::Held device = Running(param.Id);
  if (!device) return -3;
  device->changeParams(param);
  return 0;
}

}  // namespace wrenna
