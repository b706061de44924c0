// libFuzzer target over opening a database file and using its tables.
#include <cstddef>
#include <cstdint>

#include "open_fuzz_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dorrel_test::DriveDatabaseImage({data, size});
  return 0;
}
