#include "common/debug_line_wire.h"

#include <algorithm>

namespace korvane {

std::string DebugLinePayload(std::string_view text) {
  const size_t length = std::min(text.size(), kDebugLineMaxLength);
  std::string payload;
  payload.reserve(length + 1);
  payload.push_back(static_cast<char>(length));
  payload.append(text.substr(0, length));
  return payload;
}

}  // namespace korvane
