// Writes the fuzzer's starting corpus: encoded 8-bit and 16-bit blocks,
// each behind the mode byte that makes the fuzzer decode it as such.
#include <cmath>
#include <fstream>
#include <string>

#include "converter_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  int file = 0;
  for (int bits : {8, 16}) {
    for (size_t pcmBytes : {4u, 64u, 1000u}) {
      tellam_tests::Bytes pcm(pcmBytes);
      for (size_t i = 0; i < pcmBytes; ++i) pcm[i] = static_cast<uint8_t>(128 + 100 * std::sin(i * 0.3));
      tellam_tests::Converter converter = tellam_tests::MakeConverter(bits);
      const tellam_tests::Bytes block = tellam_tests::Encode(*converter, pcm);
      std::ofstream seed(std::string(argv[1]) + "/seed" + std::to_string(file++), std::ios::binary);
      const char mode = bits == 8 ? '\x80' : '\x00';
      seed.write(&mode, 1);
      seed.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
  }
  return 0;
}
