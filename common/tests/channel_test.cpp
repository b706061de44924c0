#include "common/channel.h"

#include <gtest/gtest.h>

#include "assertion_recorder.h"

using namespace korvane;

TEST(Channel, TabChannelIsDeviceTimesThousandPlusChannel) {
  AssertionRecorder recorder;
  const struct {
    int32_t index;
    int32_t tab;
  } cases[] = {{0, 0}, {23, 23}, {24, 1000}, {47, 1023}, {119, 4023}};
  for (const auto& c : cases) EXPECT_EQ(ChannelToTabChannel(c.index), c.tab) << c.index;
  EXPECT_EQ(recorder.asserts(), 0);
  EXPECT_EQ(ChannelToTabChannel(120), 5000) << "computed all the same";
  EXPECT_EQ(recorder.asserts(), 1);
}

TEST(IpToText, MostSignificantByteFirst) {
  EXPECT_EQ(IpToText(0x7F000001), "127.0.0.1");
  EXPECT_EQ(IpToText(0xC0A80AFF), "192.168.10.255");
  EXPECT_EQ(IpToText(0), "0.0.0.0");
  EXPECT_EQ(IpToText(0xFFFFFFFF), "255.255.255.255");
}
