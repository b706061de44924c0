// What the TKVDataBase parts know of the database file they keep.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane {

// The newest format version of the file that the catalogue can use.
constexpr uint32_t kHighestFormatVersion = 1;
// The characters of a channel's name that the file keeps.
constexpr size_t kStoredNameLength = 32;

}  // namespace korvane
