// libFuzzer target over the archive readers.
#include <cstddef>
#include <cstdint>

#include "archive_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  archive_test::RunArchiveReaders(data, size);
  return 0;
}
