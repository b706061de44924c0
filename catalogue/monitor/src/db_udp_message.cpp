/*
 * Converts a drive message between datagram bytes and its struct: version, command and drive take
 * one byte each at offsets 0 to 2, and the reserved bytes follow. Parsing gives no message for a
 * wrong size, an older version, another command or a drive out of range, while encoding writes the
 * fields unchecked.
 */
#include "catalogue/db_udp_message.h"

#include <algorithm>

namespace korvane {

namespace {

constexpr size_t kVersionAt = 0;
constexpr size_t kCommandAt = 1;
constexpr size_t kDriveAt = 2;
constexpr size_t kReservedAt = 3;

}  // namespace

std::optional<TDBUdpMessage> ParseDBUdpMessage(std::span<const uint8_t> datagram) {
  if (datagram.size() < kDBUdpMessageMinSize || datagram.size() > kDBUdpMessageSize) return std::nullopt;
  TDBUdpMessage message;
  message.version = datagram[kVersionAt];
  message.command = datagram[kCommandAt];
  message.driveIndex = datagram[kDriveAt];
  // A datagram below full size fills just the front of reserved.
  std::copy(datagram.begin() + kReservedAt, datagram.end(), message.reserved.begin());
  // Newer versions pass.
  if (message.version < kDBUdpVersion || message.command != kDBUdpReleaseDrive ||
      message.driveIndex >= kDBUdpDriveIndexes) {
    return std::nullopt;
  }
  return message;
}

std::array<uint8_t, kDBUdpMessageSize> EncodeDBUdpMessage(const TDBUdpMessage& message) {
  std::array<uint8_t, kDBUdpMessageSize> bytes{};
  bytes[kVersionAt] = message.version;
  bytes[kCommandAt] = message.command;
  bytes[kDriveAt] = message.driveIndex;
  std::copy(message.reserved.begin(), message.reserved.end(), bytes.begin() + kReservedAt);
  return bytes;
}

}  // namespace korvane
