// The control exports: each finds its board and passes the call on.
#include "board_table.h"
#include "platform/export.h"

namespace {

vornaudd::BoardDevice* Board(int32_t n) {
  return n >= 0 && n < vornaudd::kBoards ? vornaudd::Boards()[n].get() : nullptr;
}

}  // namespace

KORVANE_EXPORT int32_t VornSimCommands(int32_t board, uint32_t* records, int32_t max) {
  auto* device = Board(board);
  if (device == nullptr) return 0;
  const auto commands = device->commands();
  for (int32_t i = 0; records && i < max && i < static_cast<int32_t>(commands.size()); ++i)
    for (int w = 0; w < 3; ++w) records[i * 3 + w] = commands[i][w];
  return static_cast<int32_t>(commands.size());
}

KORVANE_EXPORT void VornSimClearCommands(int32_t board) {
  if (auto* device = Board(board)) device->clearCommands();
}

KORVANE_EXPORT void VornSimFaultCommand(int32_t board, uint32_t command, int32_t fault) {
  if (auto* device = Board(board)) device->faultCommand(command, fault);
}

KORVANE_EXPORT void VornSimSetReads(int32_t board, int32_t mode) {
  if (auto* device = Board(board)) device->setReads(mode);
}

KORVANE_EXPORT int32_t VornSimPendingReads(int32_t board) {
  auto* device = Board(board);
  return device ? device->pendingReads() : 0;
}
