// Reporting the engine's failures where the fragment operations meet them.
#pragma once

#include <cstdint>
#include <string>

#include "diagnostics/diag_bridge.h"
#include "dorrel/dorrel.h"

namespace korvane {

// Reports a result other than 0 as a failed assertion that carries the code
// and the operation; returns the result unchanged.
inline int32_t Reported(int32_t result, const char* operation) {
  if (result != DB_OK) {
    const std::string text = std::string(operation) + ": error " + std::to_string(result);
    DIAG_ASSERT_MSG(false, text.c_str());
  }
  return result;
}

}  // namespace korvane
