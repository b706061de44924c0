// Mutated database files (a deterministic corpus) fed through opening,
// table opens, walks and changes: any code is fine, a crash or an access
// outside the buffers (under the sanitizers) is not.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "diagnostics.h"
#include "fuzz/open_fuzz_drive.h"

namespace dorrel_test {
namespace {

int g_failedChecks = 0;
int32_t CountFailedCheck(int32_t, const char*, const char*, int32_t) {
  ++g_failedChecks;
  return 0;
}

TEST(DorrelFuzzOpen, EverySeedOpensWithAllItsTablesAndNoFailedCheck) {
  g_failedChecks = 0;
  dorrel::SetAssertSink(&CountFailedCheck);
  const auto seeds = SeedDatabases();
  EXPECT_EQ(seeds.size(), 8u);
  const std::map<std::string, int32_t> tables = {{"512", 4}, {"1024", 3}, {"2048", 6}, {"4096", 2}};
  for (const auto& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(DriveDatabaseImage(seed.image), tables.at(seed.name.substr(0, seed.name.find('-'))));
  }
  dorrel::SetAssertSink(nullptr);
  EXPECT_EQ(g_failedChecks, 0);
}

TEST(DorrelFuzzOpen, MutatedFilesNeverCrashTheEngine) {
  std::mt19937 random(2024);
  int drivenDeep = 0;
  int rounds = 0;
  for (const auto& seed : SeedDatabases()) {
    SCOPED_TRACE(seed.name);
    for (int round = 0; round < 500; ++round) {
      std::vector<uint8_t> image = seed.image;
      const int mutations = 1 + int(random() % 6);
      for (int m = 0; m < mutations; ++m) {
        const size_t at = random() % image.size();
        switch (random() % 5) {
          case 0: image[at] = uint8_t(random()); break;
          case 1: image[at] ^= uint8_t(1u << (random() % 8)); break;
          case 2: image[at & ~size_t(3)] = 0xFF; break;
          case 3: image.resize(std::max<size_t>(1, random() % (image.size() + 1))); break;
          default: image[at & ~size_t(1)] = 0; break;
        }
        if (image.empty()) image.push_back(0);
      }
      if (DriveDatabaseImage(image) > 0) ++drivenDeep;
      ++rounds;
    }
  }
  // Most mutations leave the header intact: the corpus reaches the tables.
  EXPECT_GT(drivenDeep, rounds / 2);
}

}  // namespace
}  // namespace dorrel_test
