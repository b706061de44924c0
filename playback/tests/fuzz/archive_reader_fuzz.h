// The fuzz entry over the archive readers: opens the bytes as a fragment
// file and uses the list as a player would (walk, positions beyond the ends,
// sound headers). Must never crash, hang or read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace archive_test {

void RunArchiveReaders(const uint8_t* data, size_t size);

}  // namespace archive_test
