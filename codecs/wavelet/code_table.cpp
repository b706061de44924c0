#include "code_table.h"

#include <array>

namespace ondrel {
namespace {

// Each entry: code length in the high byte, signed value in the low byte.
using CodeTable = std::array<uint16_t, 65536>;

void Fill(CodeTable& table, uint32_t code, int length, int value) {
  const int freeBits = 16 - length;
  const uint32_t first = code << freeBits;
  const uint16_t entry = static_cast<uint16_t>((length << 8) | static_cast<uint8_t>(static_cast<int8_t>(value)));
  for (uint32_t i = 0; i < (1u << freeBits); ++i) table[first | i] = entry;
}

// A prefix (ones closed by a zero) is followed by the sign bit s and
// `extra` bits b: value base + step * b.
void FillShape(CodeTable& table, uint32_t prefix, int prefixLength, int extra, int base, int step) {
  for (int sign = 0; sign < 2; ++sign) {
    for (int b = 0; b < (1 << extra); ++b) {
      const uint32_t code = (((prefix << 1) | sign) << extra) | b;
      const int magnitude = base + step * b;
      Fill(table, code, prefixLength + 1 + extra, sign ? -magnitude : magnitude);
    }
  }
}

CodeTable BuildTable() {
  CodeTable table{};
  Fill(table, 0b00, 2, 1);
  Fill(table, 0b01, 2, -1);
  FillShape(table, 0b10, 2, 0, 2, 0);
  FillShape(table, 0b110, 3, 0, 3, 0);
  FillShape(table, 0b1110, 4, 0, 4, 0);
  FillShape(table, 0b11110, 5, 0, 5, 0);
  // 111110 up to 1111111110, each followed by s and one bit.
  for (int ones = 5; ones <= 9; ++ones) {
    const uint32_t prefix = ((1u << ones) - 1) << 1;
    FillShape(table, prefix, ones + 1, 1, 6 + 2 * (ones - 5), 1);
  }
  constexpr uint32_t kTenOnes = 0x3FF;
  FillShape(table, kTenOnes << 1, 11, 3, 16, 2);
  FillShape(table, ((kTenOnes << 1) | 1) << 1, 12, 3, 32, 4);
  FillShape(table, ((kTenOnes << 1) | 1) << 1 | 1, 12, 3, 64, 4);
  return table;
}

const CodeTable kTable = BuildTable();

}  // namespace

CodeEntry LookUpCode(uint32_t next16Bits) {
  const uint16_t entry = kTable[next16Bits & 0xFFFF];
  return {static_cast<uint8_t>(entry >> 8), static_cast<int8_t>(entry & 0xFF)};
}

}  // namespace ondrel
