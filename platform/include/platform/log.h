// The platform layer's own diagnostic lines (abandoned threads, headless
// message boxes). They go to standard error, whole lines, from any thread.
#pragma once

#include <string_view>

namespace platform {

void PlatformLog(std::string_view line);

}  // namespace platform
