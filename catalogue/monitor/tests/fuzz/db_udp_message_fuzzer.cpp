// Any datagram through the release-request reader: an accepted one has 3 to
// 16 bytes and encodes back to them, the reserved bytes it lacked as zeros.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "catalogue/db_udp_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> datagram(data, size);
  const std::optional<korvane::TDBUdpMessage> message = korvane::ParseDBUdpMessage(datagram);
  if (!message) return 0;
  const auto bytes = korvane::EncodeDBUdpMessage(*message);
  if (size < korvane::kDBUdpMessageMinSize || size > bytes.size()) std::abort();
  if (!std::equal(data, data + size, bytes.begin())) std::abort();
  if (!std::all_of(bytes.begin() + static_cast<ptrdiff_t>(size), bytes.end(), [](uint8_t b) { return b == 0; })) {
    std::abort();
  }
  if (message->driveIndex >= korvane::kDBUdpDriveIndexes) std::abort();
  return 0;
}
