/*
 * Turns an owner name into header words and back, as upper-case Cp1251 bytes packed four to a
 * word, lowest byte first.
 */
#include "catalogue/header_params.h"

#include "platform/text.h"

namespace korvane {

std::array<uint32_t, kOwnerNameWords> PackOwnerName(std::string_view utf8Name) {
  std::string bytes = platform::Utf8ToCp1251(platform::AnsiUpperCase(utf8Name));
  // Cut after the conversion, so the limit counts Cp1251 bytes and no character is split.
  if (bytes.size() > kMaxOwnerNameLength) bytes.resize(kMaxOwnerNameLength);
  std::array<uint32_t, kOwnerNameWords> words{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    // ABCD becomes 0x44434241; unused bytes stay 0, which ends the name in UnpackOwnerName.
    words[i / 4] |= uint32_t{static_cast<uint8_t>(bytes[i])} << (8 * (i % 4));
  }
  return words;
}

std::string UnpackOwnerName(const std::array<uint32_t, kOwnerNameWords>& words) {
  std::string bytes;
  for (size_t i = 0; i < kMaxOwnerNameLength; ++i) {
    const auto byte = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
    if (byte == '\0') break;
    bytes += byte;
  }
  return platform::Cp1251ToUtf8(bytes);
}

}  // namespace korvane
