/*
 * Checks how a textual setting becomes the set of senders whose requests are let in. Each row is
 * parsed once, and the result is then questioned about single addresses, about the entries it
 * could not read and about its own description. Settings that name no usable address are tested
 * apart, since they fall back to this computer.
 */
#include "catalogue/db_udp_senders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host.h"

namespace korvane {
namespace {

constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

TEST(DBUdpSenders, ASettingAdmitsTheAddressesAndSubnetsItNamesAndNoOthers) {
  struct Case {
    const char* setting;
    std::vector<uint32_t> admitted;
    std::vector<uint32_t> refusedSenders;
    std::vector<std::string> unreadable;
    const char* described;
  };
  // The first row refuses loopback: a setting that names an address replaces the default of this
  // computer instead of adding to it.
  const Case cases[] = {
      {"192.0.2.7", {Ip(192, 0, 2, 7)}, {Ip(192, 0, 2, 8), platform::kLoopbackAddress}, {}, "192.0.2.7"},
      {"10.1.0.0/16; 192.0.2.7",
       {Ip(10, 1, 0, 1), Ip(10, 1, 255, 254), Ip(192, 0, 2, 7)},
       {Ip(10, 2, 0, 1), Ip(11, 1, 0, 1)},
       {},
       "10.1.0.0/16, 192.0.2.7"},
      // The host bits of a subnet do not count.
      {" 10.1.2.3/24 ,", {Ip(10, 1, 2, 200)}, {Ip(10, 1, 3, 1)}, {}, "10.1.2.0/24"},
      {"127.0.0.0/8", {platform::kLoopbackAddress, Ip(127, 0, 1, 1)}, {Ip(192, 0, 2, 7)}, {}, "127.0.0.0/8"},
      {"0.0.0.0/0", {Ip(203, 0, 113, 1), platform::kLoopbackAddress}, {}, {}, "0.0.0.0/0"},
      {"192.0.2.7, 192.0.2, 10.0.0.0/33, 1.2.3.4.5, 256.1.1.1, 192.0.2.9/x, host",
       {Ip(192, 0, 2, 7)},
       {Ip(192, 0, 2, 9), Ip(10, 0, 0, 1)},
       {"192.0.2", "10.0.0.0/33", "1.2.3.4.5", "256.1.1.1", "192.0.2.9/x", "host"},
       "192.0.2.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::vector<std::string> unreadable;
    const TDBUdpSenders senders = TDBUdpSenders::FromSetting(c.setting, &unreadable);
    for (const uint32_t sender : c.admitted) EXPECT_TRUE(senders.Allows(sender)) << sender;
    for (const uint32_t sender : c.refusedSenders) EXPECT_FALSE(senders.Allows(sender)) << sender;
    // Unreadable entries come back in the order of the setting, and they do not spoil the readable
    // ones beside them.
    EXPECT_EQ(unreadable, c.unreadable);
    EXPECT_EQ(senders.Describe(), c.described);
  }
}

TEST(DBUdpSenders, AnEmptyOrUnreadableSettingLeavesThisComputerOnly) {
  // No text, separators without an entry, and an entry that is no address all give the same
  // result.
  for (const char* setting : {"", " ; ", "nobody"}) {
    SCOPED_TRACE(setting);
    const TDBUdpSenders senders = TDBUdpSenders::FromSetting(setting);
    EXPECT_TRUE(senders.Allows(platform::kLoopbackAddress));
    for (const uint32_t own : platform::OwnIPv4Addresses()) EXPECT_TRUE(senders.Allows(own));
    // TEST-NET-3: documentation only, never an interface of this host.
    EXPECT_FALSE(senders.Allows(Ip(203, 0, 113, 1)));
    EXPECT_EQ(senders.Describe(), "this computer");
  }
}

}  // namespace
}  // namespace korvane
