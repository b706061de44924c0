#include "vorn_driver.h"

#include <algorithm>

#include "diagnostics/diag_bridge.h"

namespace wrenna {

std::string VornDevicePath(int index) { return "\\\\.\\VornaudioDevice" + std::to_string(index); }

std::optional<uint32_t> VornBlockSize(const VornRecord& reply) {
  const uint32_t header = reply[4];
  const uint32_t data = reply[5];
  if (header != kVornHeaderSize || data == 0 || data > kVornMaxBlockData) return std::nullopt;
  return header + data;
}

bool CallVornDriver(platform::HDEVICE device, uint32_t command, uint32_t word1, uint32_t word2, VornRecord* reply) {
  const VornRecord request{command, word1, word2};
  VornRecord answer{};
  uint32_t returned = 0;
  const uint32_t error = platform::DeviceIoControl(device, IOCTL_VORNAUDIO_COMMAND, request.data(), sizeof request,
                                                   answer.data(), sizeof answer, &returned, nullptr);
  if (error != platform::ERROR_SUCCESS) {
    DiagAssertHook("TVornAudioDevice.CallDriver: ERROR DeviceIoControl", __FILE__, __LINE__, nullptr);
    return false;
  }
  // The driver took the command: a reply it did not finish, or one that
  // names another command, is its inconsistency, not a refusal. Words it
  // did not fill stay 0.
  if (returned < sizeof answer) {
    DiagAssertHook("uVornAudio: short driver reply", __FILE__, __LINE__, nullptr);
    std::fill(answer.begin() + returned / sizeof answer[0], answer.end(), 0);
  } else if (answer[0] != command) {
    DiagAssertHook("uVornAudio: driver reply to another command", __FILE__, __LINE__, nullptr);
  }
  if (reply) *reply = answer;
  return true;
}

}  // namespace wrenna
