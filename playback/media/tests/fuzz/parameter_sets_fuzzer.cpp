// libFuzzer target over the H.264 parameter-set keeper.
#include <cstddef>
#include <cstdint>

#include "parameter_sets_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  media_fuzz::RunKeeperInput(std::span<const uint8_t>(data, size));
  return 0;
}
