// Channel numbering and the text form of addresses. Pure functions.
#pragma once

#include <cstdint>
#include <string>

namespace korvane {

constexpr int32_t kChannelsPerDevice = 24;
constexpr int32_t kMaxChannels = 120;

// device * 1000 + channel of the device. An index of 120 or more reports a
// failed assertion; the number is computed all the same.
int32_t ChannelToTabChannel(int32_t channelIndex);

// "a.b.c.d", most significant byte first (host order in).
std::string IpToText(uint32_t address);

}  // namespace korvane
