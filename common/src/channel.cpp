#include "common/channel.h"

#include <cstdio>

#include "diagnostics/diag_bridge.h"

namespace korvane {

int32_t ChannelToTabChannel(int32_t channelIndex) {
  DIAG_ASSERT_MSG(channelIndex < kMaxChannels, "ChannelToTabChannel: channel index out of range");
  return channelIndex / kChannelsPerDevice * 1000 + channelIndex % kChannelsPerDevice;
}

std::string IpToText(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
  return text;
}

}  // namespace korvane
