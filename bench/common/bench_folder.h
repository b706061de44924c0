// The folder a benchmark writes its files into: the one named on its
// command line (kept afterwards), or a new one under /tmp, removed when the
// object goes. Not thread-safe.
#pragma once

#include <string>

class BenchFolder {
 public:
  // argv[1] when given, else /tmp/bench-<name>-XXXXXX.
  BenchFolder(int argc, char** argv, const std::string& name);
  ~BenchFolder();
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  // False when no folder could be made.
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool made_ = false;
};
