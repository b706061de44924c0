// Writes the starting corpus of the database open fuzzer: small valid
// databases of several geometries, cleanly closed and left open.
//   dorrel_open_fuzzer_seeds <folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "open_fuzz_drive.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const auto seeds = dorrel_test::SeedDatabases();
  for (const auto& seed : seeds) {
    const std::string name = std::string(argv[1]) + "/" + seed.name;
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.image.data()), std::streamsize(seed.image.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return seeds.empty() ? 1 : 0;
}
