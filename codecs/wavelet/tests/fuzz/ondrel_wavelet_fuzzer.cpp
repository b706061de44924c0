// libFuzzer target over the length-checked wavelet decoder.
#include <cstddef>
#include <cstdint>

#include "wavelet_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ondrel_fuzz::RunWaveletInput(std::span<const uint8_t>(data, size));
  return 0;
}
