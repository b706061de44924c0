// libFuzzer target over the block decoder: the first byte picks the output
// capacity's slack, the rest is the block, copied to a buffer of its exact size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ima_adpcm_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::vector<uint8_t> block(data + 1, data + size);
  const size_t capacity = block.size() * 4 + data[0] % 8;  // a 16-bit block's samples, more or less
  auto pcm = std::make_unique<uint8_t[]>(capacity + 1);
  auto* converter = new tellam::Cima_adpcm();
  converter->fInitialize(data[0] & 0x80 ? 8 : 16, 0);
  converter->fDecodeRaw(block.data(), static_cast<int32_t>(block.size()), pcm.get(),
                        static_cast<int32_t>(capacity));
  converter->Release();
  return 0;
}
