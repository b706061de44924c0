// libFuzzer target over the stream decoder object.
#include <cstddef>
#include <cstdint>

#include "h264_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fennick_fuzz::RunH264Input(std::span<const uint8_t>(data, size));
  return 0;
}
