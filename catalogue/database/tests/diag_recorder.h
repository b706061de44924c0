// Records what this test program hands to the diagnostics library (failed
// assertions and output lines) through a fake Trasset, so that a test can
// check which were reported.
#pragma once

#include <string>
#include <vector>

struct DiagLineRecord {
  std::string format;  // as handed over, without its line end
  std::vector<int> values;
};

class DiagRecorder {
 public:
  DiagRecorder();
  ~DiagRecorder();
  DiagRecorder(const DiagRecorder&) = delete;
  DiagRecorder& operator=(const DiagRecorder&) = delete;

  std::vector<std::string> assertions() const;
  std::vector<DiagLineRecord> lines() const;
  // Lines whose format starts with prefix.
  std::vector<DiagLineRecord> linesStartingWith(const std::string& prefix) const;
  void clear();
};
