/*
 * Flattens a number made of device * 1000 + channel: 2003 becomes 2 * kChannelsPerDevice + 3.
 */
#include "catalogue/disk_channels.h"

#include "diagnostics/diag_bridge.h"

namespace korvane {

int32_t TabChannelToChannel(int32_t tabChannel) {
  constexpr int32_t kLastDevice = 4;
  DIAG_ASSERT_MSG(tabChannel / 1000 <= kLastDevice, "TabChannelToChannel: device number above 4");
  return tabChannel / 1000 * kChannelsPerDevice + tabChannel % 1000;
}

}  // namespace korvane
