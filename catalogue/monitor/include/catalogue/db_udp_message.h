// The drive-release request another program sends to the holder of a
// drive's database, to the address and port the holder wrote into the
// database's lock. 16 bytes as sent; every field is one byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace korvane {

constexpr uint8_t kDBUdpVersion = 3;  // what senders write; later versions are read alike
constexpr uint8_t kDBUdpReleaseDrive = 1;
constexpr uint8_t kDBUdpDriveIndexes = 32;  // 0 = A: .. 31

struct TDBUdpMessage {
  uint8_t version = kDBUdpVersion;
  uint8_t command = kDBUdpReleaseDrive;
  uint8_t driveIndex = 0;
  std::array<uint8_t, 13> reserved{};
};
static_assert(sizeof(TDBUdpMessage) == 16);

constexpr size_t kDBUdpMessageSize = 16;
// Senders that leave out the reserved bytes send the first three only.
constexpr size_t kDBUdpMessageMinSize = 3;

// The request when the datagram has 3 to 16 bytes, is of version 3 or later,
// asks to release a drive and names drive index 0..31; nullopt otherwise.
std::optional<TDBUdpMessage> ParseDBUdpMessage(std::span<const uint8_t> datagram);
std::array<uint8_t, kDBUdpMessageSize> EncodeDBUdpMessage(const TDBUdpMessage& message);

}  // namespace korvane
