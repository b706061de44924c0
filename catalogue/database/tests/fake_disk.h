// A disk for the database tests: its stop request comes after a given number
// of waits, each wait answering at once, so retry loops run without delay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/archive_disk.h"

class FakeDisk final : public korvane::IArchiveDisk {
 public:
  explicit FakeDisk(std::string drive = "D:") : drive_(std::move(drive)) {}

  bool WaitForStop(uint32_t timeoutMs) override {
    if (timeoutMs != 0) waits.push_back(timeoutMs);
    if (timeoutMs == 0) ++looks;
    return (stopAfterWaits >= 0 && static_cast<int>(waits.size()) > stopAfterWaits) ||
           (stopAfterLooks >= 0 && looks > stopAfterLooks);
  }
  std::string Drive() const override { return drive_; }

  // The timed waits asked for, in order (looks without a wait are not listed).
  std::vector<uint32_t> waits;
  // This many timed waits pass; the next one sees the stop request. -1 = never.
  int stopAfterWaits = -1;
  // Looks without a wait (StopRequested) before the stop request is seen; -1 = never.
  int stopAfterLooks = -1;
  int looks = 0;

 private:
  std::string drive_;
};
