// The file layer's side of the fault seam. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_faults.h"
#include "platform/files.h"

namespace platform::detail {

// The error code the installed hook answers for the query; 0 without a hook.
uint32_t InjectedFileFault(FileQuery query, const std::string& hostPath);

}  // namespace platform::detail
