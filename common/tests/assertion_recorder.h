// Counts the failed assertions of this test program through a fake
// diagnostics library, so a test can tell that a helper reported one.
#pragma once

#include <atomic>
#include <cstdint>

#include "diagnostics/diag_bridge.h"
#include "platform/loader.h"

class AssertionRecorder {
 public:
  AssertionRecorder() {
    count() = 0;
    platform::fake_modules::Register("Trasset.dll", {{"DiagAssertA", reinterpret_cast<void*>(&Record)}});
    LoadDiagLibrary();
  }
  ~AssertionRecorder() {
    FreeDiagLibrary();
    platform::fake_modules::Remove("Trasset.dll");
  }
  int asserts() const { return count(); }

 private:
  static std::atomic<int>& count() {
    static std::atomic<int> value{0};
    return value;
  }
  static int32_t Record(int32_t, const char*, const char*, int32_t) {
    ++count();
    return 0;
  }
};
