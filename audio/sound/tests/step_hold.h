// Holds a capture stop or give-back at one of its steps while a thread of
// its own runs the other one whole, so that a test visits every moment of
// the one against the other without racing them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

#include "capture_steps.h"
#include "retired_capture_blocks.h"
#include "wrenna/wrenna_api.h"

namespace wrenna_tests {

class StepHold {
 public:
  // At the at-th (from 0) call of the step, `other` runs and ends before
  // the held side goes on.
  StepHold(wrenna::CaptureStep step, int at, std::function<void()> other)
      : step_(step), at_(at), other_(std::move(other)) {
    current_ = this;
    wrenna::SetCaptureStepHook(&Reached);
  }
  ~StepHold() {
    wrenna::SetCaptureStepHook(nullptr);
    current_ = nullptr;
  }
  StepHold(const StepHold&) = delete;
  StepHold& operator=(const StepHold&) = delete;

  // False once the held side has fewer steps than at: every moment is visited.
  bool held() const { return calls_ > at_; }

 private:
  static void Reached(wrenna::CaptureStep step) {
    StepHold& hold = *current_;
    if (step != hold.step_ || hold.calls_++ != hold.at_) return;
    std::thread(hold.other_).join();
  }

  static inline StepHold* current_ = nullptr;
  const wrenna::CaptureStep step_;
  const int at_;
  const std::function<void()> other_;
  int calls_ = 0;  // the held side's own
};

// Starts the device of param (start returns a block it handed out) and
// stops it while another thread gives that block back, with the stop or
// the give-back held at each of its steps in turn; then giveBackRest gives
// back every other block out. Each time, once every block is back, nothing
// of the device may stay retired.
inline void StopWhileABlockIsGivenBackAtEveryStep(TCaptureParam& param, const std::function<TCaptureBuffer*()>& start,
                                                  const std::function<void()>& giveBackRest) {
  using wrenna::CaptureStep;
  for (const CaptureStep held : {CaptureStep::kStop, CaptureStep::kGiveBack}) {
    for (int at = 0;; ++at) {
      SCOPED_TRACE(testing::Message() << (held == CaptureStep::kStop ? "stop" : "give-back") << " held at step " << at);
      TCaptureBuffer* const block = start();
      ASSERT_NE(block, nullptr);
      const size_t retired = wrenna::RetiredCaptureDevices();
      const std::function<void()> giveBack = [&] { kpxRestartSound(&param, block); };
      const std::function<void()> stop = [&] { EXPECT_EQ(kpxDoneSound(&param), 0); };
      const std::function<void()>& other = held == CaptureStep::kStop ? giveBack : stop;
      bool visited = false;
      {
        StepHold hold(held, at, other);
        (held == CaptureStep::kStop ? stop : giveBack)();
        visited = hold.held();
      }
      if (!visited) other();
      giveBackRest();
      EXPECT_EQ(wrenna::RetiredCaptureDevices(), retired);
      if (!visited) break;
    }
  }
}

}  // namespace wrenna_tests
