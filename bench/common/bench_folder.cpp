#include "bench_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

BenchFolder::BenchFolder(int argc, char** argv, const std::string& name) {
  if (argc > 1) {
    path_ = argv[1];
    return;
  }
  const std::string pattern = "/tmp/bench-" + name + "-XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  if (mkdtemp(text.data()) == nullptr) return;
  path_ = text.data();
  made_ = true;
}

BenchFolder::~BenchFolder() {
  if (!made_) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
