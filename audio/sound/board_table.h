// The capture-board table: read once from the driver service's registry
// keys and the boards' information replies.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "wrenna/wrenna_api.h"

namespace wrenna {

// The first three runs of decimal digits of a device's location text
// ("PCI bus 3, device 14, function 0"); -1 for each run that is missing. A
// board whose text misses one has Location -1 in the table.
std::array<int32_t, 3> LocationNumbers(std::string_view text);

// Built by the first call, from any thread; the same table after it.
TVornAudioDevices& BoardTable();
// Whether BoardTable() has been built.
bool BoardTableBuilt();

}  // namespace wrenna
