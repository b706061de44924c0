// The variable-length code of coefficient values: a table of all 65536
// 16-bit prefixes, built once at load and read-only afterwards (thread-safe).
#pragma once

#include <cstdint>

namespace ondrel {

struct CodeEntry {
  uint8_t length;  // bits the code takes, 2 to 16
  int8_t value;    // -92 to 92, never 0
};

// The value whose code begins the given 16 bits (most significant first).
CodeEntry LookUpCode(uint32_t next16Bits);

}  // namespace ondrel
