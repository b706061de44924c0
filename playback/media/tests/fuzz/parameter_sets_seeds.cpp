// Writes the starting corpus of the parameter-set keeper's fuzzer.
// media_parameter_sets_fuzzer_seeds <folder>
#include <cstdio>
#include <string>

#include "parameter_sets_fuzz.h"

// Writes each seed of KeeperSeeds to its own numbered file, keeper-0.bin onwards, in a folder that
// must already exist. A failed open, write or close stops the run.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const auto seeds = media_fuzz::KeeperSeeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string name = std::string(argv[1]) + "/keeper-" + std::to_string(i) + ".bin";
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file || std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) != seeds[i].size() || std::fclose(file) != 0) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
  }
  // An empty seed list counts as a failure too.
  return seeds.empty() ? 1 : 0;
}
