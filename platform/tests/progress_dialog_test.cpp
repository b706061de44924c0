/*
 * Checks the numbers a progress window shows and where the window comes from. OpenProgressWindow
 * asks the installed hook; with no hook, or when the hook returns null, it gives a headless
 * window, so callers need no null check.
 */
#include "platform/progress_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace platform;

namespace {

struct PercentCase {
  int64_t low, high, position;
  int32_t percent;
  const char* caption;
};

class ProgressCaptionCases : public ::testing::TestWithParam<PercentCase> {};

TEST_P(ProgressCaptionCases, PercentAndCaption) {
  const PercentCase c = GetParam();
  EXPECT_EQ(ProgressPercent(c.low, c.high, c.position), c.percent);
  EXPECT_EQ(ProgressCaption(c.percent, c.low, c.high, c.position), c.caption);
}

// The caption counts from the low end: 100 to 300 at 300 reads 200/200. An empty range such as 10
// to 10 gives 99 percent and avoids a division by zero.
INSTANTIATE_TEST_SUITE_P(Table, ProgressCaptionCases,
                         ::testing::Values(PercentCase{0, 50, 21, 42, " 42% (21/50) "},
                                           PercentCase{10, 10, 10, 99, " 99% (0/0) "},
                                           PercentCase{100, 300, 300, 100, " 100% (200/200) "},
                                           PercentCase{0, 3, 1, 33, " 33% (1/3) "}));

// Counts into the test's own variable, which must outlive the window. Cancelled() returns true,
// the opposite of the headless window, so the answer tells the two apart.
class CountingWindow : public ProgressWindow {
 public:
  explicit CountingWindow(int* updates) : updates_(updates) {}
  void Update(int64_t, int64_t, int64_t) override { ++*updates_; }
  bool Cancelled() override { return true; }

 private:
  int* updates_;
};

TEST(ProgressDialog, HeadlessWindowShowsNothingAndIsNeverCancelled) {
  auto window = OpenProgressWindow();
  ASSERT_NE(window, nullptr);
  window->Update(0, 100, 50);
  EXPECT_FALSE(window->Cancelled());
}

TEST(ProgressDialog, HookOpensTheWindowAndANullAnswerFallsBackToHeadless) {
  int updates = 0;
  SetProgressDialogHook([&]() -> std::unique_ptr<ProgressWindow> { return std::make_unique<CountingWindow>(&updates); });
  auto window = OpenProgressWindow();
  window->Update(0, 10, 5);
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(window->Cancelled());

  SetProgressDialogHook([]() -> std::unique_ptr<ProgressWindow> { return nullptr; });
  auto fallback = OpenProgressWindow();
  ASSERT_NE(fallback, nullptr);
  EXPECT_FALSE(fallback->Cancelled());

  // Clears the process-wide hook, so later tests start headless.
  SetProgressDialogHook({});
  EXPECT_FALSE(OpenProgressWindow()->Cancelled());
}

}  // namespace
