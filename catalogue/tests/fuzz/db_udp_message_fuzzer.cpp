// Any datagram through the release-request reader: an accepted one must be
// exactly a request that encodes back to the same bytes.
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
  if (size != bytes.size() || !std::equal(bytes.begin(), bytes.end(), data)) std::abort();
  if (message->driveIndex >= korvane::kDBUdpDriveIndexes) std::abort();
  return 0;
}
