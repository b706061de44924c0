// The boards the driver started with, by number.
#pragma once

#include <array>
#include <memory>

#include "board_device.h"

namespace vornaudd {

constexpr int kBoards = 6;

std::array<std::shared_ptr<BoardDevice>, kBoards>& Boards();

}  // namespace vornaudd
