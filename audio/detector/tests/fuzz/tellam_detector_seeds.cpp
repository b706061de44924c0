// Writes the detector fuzzer's starting corpus: silence, a tone and noise,
// 16-bit and 8-bit, with parameter changes that leave the defaults alone.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  int file = 0;
  for (const uint8_t mode : {uint8_t{0x07}, uint8_t{0x8D}}) {
    for (int signal = 0; signal < 3; ++signal) {
      // Index 5 is a spare parameter: setting it changes nothing.
      std::vector<uint8_t> seed = {mode, 5, 0, 0, 0, 0, 5, 0, 0, 0, 0};
      for (int i = 0; i < 8000; ++i) {
        const double value = signal == 0   ? 0
                             : signal == 1 ? 12000 * std::sin(i * 0.059)
                                           : static_cast<double>((i * 7919) % 20001 - 10000);
        const auto sample = static_cast<int16_t>(value);
        if (mode & 0x80) {
          seed.push_back(static_cast<uint8_t>(127 - sample / 256));
        } else {
          seed.push_back(static_cast<uint8_t>(sample));
          seed.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
        }
      }
      std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(file++), std::ios::binary);
      out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
  }
  return 0;
}
