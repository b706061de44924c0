/*
 * Decides which IPv4 senders are obeyed, by comparing an address with a list of masked ranges. The
 * list comes from a setting text, from given addresses or from this computer's own addresses, and
 * is fixed once the object is built. Describe turns it back into text for the log.
 */
#include "catalogue/db_udp_senders.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "common/channel.h"
#include "platform/host.h"

namespace korvane {
namespace {

constexpr std::string_view kSeparators = ",; \t";

// A decimal number of 1 to 3 digits up to max, all of text.
std::optional<uint32_t> SmallNumber(std::string_view text, uint32_t max) {
  uint32_t value = 0;
  if (text.empty() || text.size() > 3) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" would pass as 12 without
  // the test that the end was reached.
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// "a.b.c.d", host order.
std::optional<uint32_t> Address(std::string_view text) {
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    // The last part takes the whole rest, so a fifth part stays in it with its dot and is refused
    // by SmallNumber.
    const size_t dot = part < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::optional<uint32_t> byte = SmallNumber(text.substr(0, dot), 255);
    if (!byte) return std::nullopt;
    address = (address << 8) | *byte;
    // After the last part dot + 1 lies one past the end, and removing more than the text holds is
    // undefined; hence the limit.
    text.remove_prefix(std::min(dot + 1, text.size()));
  }
  return address;
}

// 24 bits give 0xFFFFFF00. Zero is handled apart, because shifting a 32-bit value by 32 is
// undefined.
uint32_t MaskOf(uint32_t prefixBits) { return prefixBits == 0 ? 0 : ~uint32_t{0} << (32 - prefixBits); }

uint32_t PrefixBits(uint32_t mask) {
  // Counts the leading ones, the reverse of MaskOf: 0xFFFFFF00 gives 24.
  uint32_t bits = 0;
  while (bits < 32 && (mask & (0x80000000u >> bits)) != 0) ++bits;
  return bits;
}

}  // namespace

TDBUdpSenders::TDBUdpSenders(std::vector<uint32_t> addresses, bool allowLoopback)
    : allowLoopback_(allowLoopback), thisHost_(false) {
  // A full mask makes the range match exactly one address.
  for (const uint32_t address : addresses) ranges_.push_back({address, ~uint32_t{0}});
}

TDBUdpSenders::TDBUdpSenders(std::vector<Range> ranges, bool allowLoopback, bool thisHost)
    : ranges_(std::move(ranges)), allowLoopback_(allowLoopback), thisHost_(thisHost) {}

TDBUdpSenders TDBUdpSenders::ThisHost() {
  TDBUdpSenders senders(platform::OwnIPv4Addresses(), true);
  senders.thisHost_ = true;
  return senders;
}

TDBUdpSenders TDBUdpSenders::FromSetting(std::string_view setting, std::vector<std::string>* refused) {
  std::vector<Range> ranges;
  size_t start = setting.find_first_not_of(kSeparators);
  while (start != std::string_view::npos) {
    // The last entry has no separator behind it; npos is cut down to the end of the text.
    const size_t end = std::min(setting.find_first_of(kSeparators, start), setting.size());
    const std::string_view entry = setting.substr(start, end - start);
    const size_t slash = entry.find('/');
    const std::optional<uint32_t> address = Address(entry.substr(0, slash));
    const std::optional<uint32_t> bits =
        slash == std::string_view::npos ? std::optional<uint32_t>(32) : SmallNumber(entry.substr(slash + 1), 32);
    if (address && bits) {
      const uint32_t mask = MaskOf(*bits);
      // Stored without the bits outside the mask, since Allows compares a masked sender with it;
      // an entry with such bits left in would match nobody.
      ranges.push_back({*address & mask, mask});
    } else if (refused != nullptr) {
      refused->emplace_back(entry);
    }
    start = setting.find_first_not_of(kSeparators, end);
  }
  // An empty setting, or one with no usable entry, means this computer and not everybody.
  if (ranges.empty()) return ThisHost();
  // With ranges given, loopback has no special right and must be covered by one of them.
  return TDBUdpSenders(std::move(ranges), false, false);
}

bool TDBUdpSenders::Allows(uint32_t address) const {
  if (allowLoopback_ && platform::IsLoopbackAddress(address)) return true;
  // With a mask of 0xFFFFFF00, sender 0x12345678 becomes 0x12345600 and matches a range stored as
  // that.
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [address](const Range& range) { return (address & range.mask) == range.address; });
}

std::string TDBUdpSenders::Describe() const {
  if (thisHost_) return "this computer";
  std::string text;
  for (const Range& range : ranges_) {
    if (!text.empty()) text += ", ";
    text += IpToText(range.address);
    // A single address is shown without a suffix, a subnet with its prefix length.
    if (range.mask != ~uint32_t{0}) text += "/" + std::to_string(PrefixBits(range.mask));
  }
  if (allowLoopback_) text += text.empty() ? "loopback" : ", loopback";
  return text;
}

}  // namespace korvane
