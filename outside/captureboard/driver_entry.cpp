// The driver's entry: one device object "VornaudioDevice<n>" for each board
// configured under the service's Parameters key.
#include <string>

#include "board_table.h"
#include "platform/export.h"
#include "platform/never_destroyed.h"
#include "platform/registry.h"

namespace vornaudd {

std::array<std::shared_ptr<BoardDevice>, kBoards>& Boards() {
  // Reached by the producers' threads to the process's end.
  static platform::NeverDestroyed<std::array<std::shared_ptr<BoardDevice>, kBoards>> boards;
  return *boards;
}

}  // namespace vornaudd

KORVANE_EXPORT uint32_t DriverEntry(const char* serviceKeyPath) {
  using namespace platform;
  if (serviceKeyPath == nullptr) return ERROR_INVALID_PARAMETER;
  for (int n = 0; n < vornaudd::kBoards; ++n) {
    const std::string name = std::to_string(n);
    auto key = RegistryKey::Open(RootKey::LocalMachine,
                                 std::string(serviceKeyPath) + "\\Parameters\\Device" + name);
    if (!key || vornaudd::Boards()[n]) continue;
    vornaudd::BoardConfig config;
    config.audioId = key->readDword("AudioId").value_or(0);
    config.channel = key->readDword("Channel").value_or(1);
    config.dataBytes = key->readDword("DataBytes").value_or(0);
    config.rate = key->readDword("SamplesPerSec").value_or(8000);
    config.bits = key->readDword("BitsPerSample").value_or(16);
    config.ready = key->readDword("Ready").value_or(1);
    config.headerSize = key->readDword("HeaderSize").value_or(32);
    auto board = std::make_shared<vornaudd::BoardDevice>(config);
    if (RegisterDeviceObject("VornaudioDevice" + name, board)) vornaudd::Boards()[n] = board;
  }
  return ERROR_SUCCESS;
}
