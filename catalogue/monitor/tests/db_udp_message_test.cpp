/*
 * Pins down the release-request datagram from both sides. One test runs a table of byte strings
 * through the parser to fix which lengths, versions, commands and drive indexes pass; the other
 * encodes a message, checks single bytes and parses the result again.
 */
#include "catalogue/db_udp_message.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane {
namespace {

// Pads head with zeros up to size, or cuts it when size is smaller.
std::vector<uint8_t> Datagram(std::initializer_list<uint8_t> head, size_t size) {
  std::vector<uint8_t> bytes(head);
  bytes.resize(size, 0);
  return bytes;
}

TEST(DBUdpMessage, OnlyAWholeReleaseRequestForADriveIndexIsAccepted) {
  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
    bool accepted;
  };
  // Apart from the empty one, each refused row departs from the valid {3, 1, 4} in a single
  // respect, so a failure points at one check. Index 31 passes and 32 does not; 16 bytes pass and
  // 17 do not.
  const Case cases[] = {
      {"release E:", Datagram({3, 1, 4}, 16), true},
      {"a later version", Datagram({9, 1, 31}, 16), true},
      {"drive A:", Datagram({3, 1, 0}, 16), true},
      {"three bytes", Datagram({3, 1, 4}, 3), true},
      {"two bytes", Datagram({3, 1}, 2), false},
      {"fifteen bytes", Datagram({3, 1, 4}, 15), true},
      {"one byte over", Datagram({3, 1, 4}, 17), false},
      {"twenty bytes", Datagram({3, 1, 4}, 20), false},
      {"empty", {}, false},
      {"an older version", Datagram({2, 1, 4}, 16), false},
      {"another command", Datagram({3, 2, 4}, 16), false},
      {"no command", Datagram({3, 0, 4}, 16), false},
      {"drive index 32", Datagram({3, 1, 32}, 16), false},
      {"drive index 40", Datagram({3, 1, 40}, 16), false},
  };
  for (const Case& c : cases) {
    const std::optional<TDBUdpMessage> message = ParseDBUdpMessage(c.datagram);
    ASSERT_EQ(message.has_value(), c.accepted) << c.what;
    if (message) {
      EXPECT_EQ(message->driveIndex, c.datagram[2]) << c.what;
    }
  }
}

TEST(DBUdpMessage, TheFieldsSitAtTheirOffsetsAndReadBack) {
  TDBUdpMessage message;
  message.driveIndex = 7;
  // The last reserved byte: three bytes precede the array, so index 12 lands at offset 3 + 12 =
  // 15.
  message.reserved[12] = 0xAB;
  const std::array<uint8_t, kDBUdpMessageSize> bytes = EncodeDBUdpMessage(message);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[2], 7);
  EXPECT_EQ(bytes[15], 0xAB);
  const std::optional<TDBUdpMessage> read = ParseDBUdpMessage(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->driveIndex, 7);
  EXPECT_EQ(read->reserved[12], 0xAB);
}

}  // namespace
}  // namespace korvane
