// The engine driven over one database image held in memory: open, every
// table opened, walked, changed and rolled back, then closed. Shared by the
// libFuzzer target and the mutation test, with the small valid databases
// both start from.
// Thread-safety: each call uses its own in-memory storage; calls may run at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dorrel_test {

// Any answer of the engine is accepted; only a crash or a bad access is a
// fault. Answers how many tables opened (-1 when the database did not).
int32_t DriveDatabaseImage(std::span<const uint8_t> image);

struct SeedDatabase {
  std::string name;
  std::vector<uint8_t> image;
};
// Valid databases of several geometries holding records, each once cleanly
// closed and once as a crash leaves it while still open.
std::vector<SeedDatabase> SeedDatabases();

}  // namespace dorrel_test
