// Byte layout of the database file: the header sectors and the MAIN, MIDL
// and DATA pages. All fields are little-endian and read and written through
// these helpers, never by casting a buffer to a struct.
// Thread-safety: stateless.
#pragma once

#include <cstdint>
#include <cstring>

namespace dorrel {

constexpr uint32_t kSectorSize = 512;
constexpr int32_t kMaxTables = 512;
constexpr int32_t kCountParams = 100;
constexpr int32_t kNameSize = 32;
constexpr int32_t kFormatVersion = 1;
// Sectors that hold sector 0, the clean-close block and all 512 name slots.
constexpr uint32_t kFullHeaderSectors = (1024 + kNameSize * kMaxTables) / kSectorSize;
// Largest MIDL page number + 1: MIDL references are 16-bit.
constexpr uint32_t kMaxFileMidlePages = 65536;
// Bound on untrusted page sizes read from a file (and accepted at creation),
// so that the fixed buffer pools stay allocatable.
constexpr uint32_t kMaxPageSize = 1u << 20;

inline uint32_t Load32(const uint8_t* p) {
  uint8_t b[4];
  std::memcpy(b, p, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline void Store32(uint8_t* p, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::memcpy(p, b, 4);
}
inline uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline uint16_t Low16(uint32_t word) { return uint16_t(word); }
inline uint16_t High16(uint32_t word) { return uint16_t(word >> 16); }
inline uint32_t MakeWord(uint16_t high, uint16_t low) { return uint32_t(high) << 16 | low; }

// Sector 0: DB_HEADER, then the user parameters.
namespace header {
constexpr uint32_t kMagic1 = 0x44424845;  // "EHBD"
constexpr uint32_t kMagic2 = 0x41444552;  // "REDA"
constexpr uint32_t kMagic1At = 0;
constexpr uint32_t kMagic2At = 4;
constexpr uint32_t kVersionAt = 8;
constexpr uint32_t kHeaderSectorsAt = 16;
constexpr uint32_t kMainPageSizeAt = 20;
constexpr uint32_t kMidlePageSizeAt = 24;
constexpr uint32_t kDataPageSizeAt = 28;
constexpr uint32_t kCountTablesAt = 32;
constexpr uint32_t kCountMidlePagesAt = 36;
constexpr uint32_t kSectorsPerClusterAt = 40;
constexpr uint32_t kNameSizeAt = 44;
constexpr uint32_t kDbHeaderSize = 48;
constexpr uint32_t kParamsAt = 48;
constexpr uint32_t kCleanBlockAt = 512;  // sector 1
constexpr uint32_t kNamesAt = 1024;
static_assert(kParamsAt + 4 * kCountParams + 64 == kSectorSize);
}  // namespace header

// MAIN page: one per table, its index page.
namespace main_page {
constexpr uint32_t kMagic = 0x4D41494E;  // "NIAM"
constexpr uint32_t kTypeRecordSizeAt = 4;
constexpr uint32_t kWorkAt = 8;        // low: MIDL pages reserved; high: in use
constexpr uint32_t kFirstAt = 12;      // low: first MIDL page number; high: formatted so far
constexpr uint32_t kRefsAt = 16;       // 16-bit MIDL page numbers
inline uint32_t MaxRefs(uint32_t pageSize) { return (pageSize - kRefsAt) / 2; }
}  // namespace main_page

// MIDL page: lists DATA pages of one table.
namespace midle_page {
constexpr uint32_t kMagic = 0x4D49444C;  // "LDIM"
constexpr uint32_t kTypeRecordSizeAt = 4;
constexpr uint32_t kMainPageAt = 8;
constexpr uint32_t kNumberAt = 12;
constexpr uint32_t kWorkAt = 16;  // low: DATA references allocated; high: in use
constexpr uint32_t kRefsAt = 20;  // 32-bit DATA page numbers
inline uint32_t MaxRefs(uint32_t pageSize) { return (pageSize - kRefsAt) / 4; }
}  // namespace midle_page

// DATA page: record slots.
namespace data_page {
constexpr uint32_t kMagic = 0x44415441;  // "ATAD"
constexpr uint32_t kTypeRecordSizeAt = 4;
constexpr uint32_t kNumberAt = 8;
constexpr uint32_t kMidlePageAt = 12;
constexpr uint32_t kWordAt = 16;  // high: slot of the oldest record; low: records on the page
constexpr uint32_t kSlotsAt = 20;
}  // namespace data_page

// The work words of a MAIN and a MIDL page and the word of a DATA page.
inline uint32_t MainWork(const uint8_t* main) { return Load32(main + main_page::kWorkAt); }
inline uint32_t MidleWork(const uint8_t* midle) { return Load32(midle + midle_page::kWorkAt); }
inline uint32_t DataWord(const uint8_t* data) { return Load32(data + data_page::kWordAt); }

}  // namespace dorrel
