// Writes the fuzzer's starting corpus: encoded 8-bit and 16-bit blocks.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "ima_adpcm_converter.h"

namespace {

class Buffer final : public IDataBuffer {
 public:
  explicit Buffer(std::vector<uint8_t> bytes, uint32_t size) : bytes_(std::move(bytes)), size_(size) {}
  int32_t fRelease() override { return 1; }
  int32_t fAddRef() override { return 1; }
  uint8_t* fGetData() override { return bytes_.data(); }
  uint32_t fGetCapacity() override { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t fGetSize() override { return size_; }
  IDataBuffer* fSetSize(uint32_t size) override { size_ = size; return this; }
  std::vector<uint8_t> bytes_;
  uint32_t size_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  int file = 0;
  for (int bits : {8, 16}) {
    for (uint32_t pcmBytes : {4u, 64u, 1000u}) {
      std::vector<uint8_t> pcm(pcmBytes);
      for (uint32_t i = 0; i < pcmBytes; ++i) pcm[i] = static_cast<uint8_t>(128 + 100 * std::sin(i * 0.3));
      Buffer in(pcm, pcmBytes);
      Buffer out(std::vector<uint8_t>(16 + pcmBytes), 0);
      auto* converter = new tellam::Cima_adpcm();
      converter->fInitialize(bits, 0);
      if (converter->fEncode(&in, &out) == 0) {
        std::ofstream seed(std::string(argv[1]) + "/seed" + std::to_string(file++), std::ios::binary);
        const char mode = bits == 8 ? '\x80' : '\x00';
        seed.write(&mode, 1);
        seed.write(reinterpret_cast<const char*>(out.bytes_.data()), out.size_);
      }
      converter->Release();
    }
  }
  return 0;
}
