#include "platform/host.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace platform;

TEST(Host, TheHostHasAName) {
  const std::string name = HostName();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('\0'), std::string::npos);
}

TEST(Host, OwnAddressesIncludeLoopback) {
  const std::vector<uint32_t> own = OwnIPv4Addresses();
  EXPECT_NE(std::find(own.begin(), own.end(), kLoopbackAddress), own.end());
}

TEST(Host, TheHostAddressIsAnOwnAddressOutsideLoopbackOrLoopbackItself) {
  const uint32_t address = HostIPv4Address();
  const std::vector<uint32_t> own = OwnIPv4Addresses();
  const bool outside = std::any_of(own.begin(), own.end(), [](uint32_t a) { return !IsLoopbackAddress(a); });
  if (outside) {
    EXPECT_FALSE(IsLoopbackAddress(address));
    EXPECT_NE(std::find(own.begin(), own.end(), address), own.end());
  } else {
    EXPECT_EQ(address, kLoopbackAddress);
  }
}

TEST(Host, LoopbackIsTheWhole127Network) {
  struct Case {
    uint32_t address;
    bool loopback;
  };
  for (const Case c : {Case{0x7F000001, true}, Case{0x7F010101, true}, Case{0x7FFFFFFE, true},
                       Case{0x80000001, false}, Case{0x7E000001, false}, Case{0xC0A80001, false}}) {
    EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << std::hex << c.address;
  }
}
