// Writes the release-request fuzzer's starting corpus into the folder given:
// valid requests and near misses of each check.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/db_udp_message.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::vector<std::vector<uint8_t>> seeds;
  // 31 is the highest drive index the parser accepts and 32 the first it refuses.
  for (const uint8_t drive : {uint8_t{0}, uint8_t{4}, uint8_t{31}, uint8_t{32}}) {
    korvane::TDBUdpMessage message;
    message.driveIndex = drive;
    const auto bytes = korvane::EncodeDBUdpMessage(message);
    seeds.emplace_back(bytes.begin(), bytes.end());
  }
  // The shortest request accepted, without any reserved bytes.
  seeds.push_back({3, 1, 4});
  // One byte longer than a whole message.
  seeds.push_back(std::vector<uint8_t>(17, 3));
  int index = 0;
  for (const auto& seed : seeds) {
    std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(index++), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    // One check covers both steps: a file that could not be opened makes the write fail too, as
    // when the folder does not exist.
    if (!out) return 1;
  }
  return 0;
}
