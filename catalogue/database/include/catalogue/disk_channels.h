// Channel numbering on the disk side: channel index 0..119 against the
// TabChannel (device * 1000 + channel of the device) that folder names and
// the GUI use. ChannelToTabChannel is the common helper (common/channel.h).
// Pure; safe from any thread.
#pragma once

#include <cstdint>

#include "common/channel.h"

namespace korvane {

// (T div 1000) * 24 + T mod 1000. A device number above 4 is reported as a
// failed assertion; the value is computed all the same.
int32_t TabChannelToChannel(int32_t tabChannel);

}  // namespace korvane
