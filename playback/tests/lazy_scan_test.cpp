// Versions 0 to 2 without a tail: the estimate at opening and its correction
// by the lazy scan, in both directions, and readers racing the scan.
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "archive_fixtures.h"

namespace {

class LazyScan : public testing::TestWithParam<int> {};

TEST_P(LazyScan, ShorterThanEstimateIsTrimmedAndLastTimeCorrected) {
  // Small frames: the estimate (file size div first frame size) ignores the
  // headers and counts more frames than there are.
  const auto fragment = archive_test::Tailless(GetParam(), 12, 100);
  testing_support::TempFolder folder;
  auto list = brisca::CreateFrameList(-1, archive_test::WriteFragment(folder, "f.frg", fragment));
  ASSERT_NE(list, nullptr);
  const int64_t estimate = static_cast<int64_t>(fragment.bytes.size()) / 100;
  ASSERT_GT(estimate, 12);
  EXPECT_FALSE(list->flEofCorrect);
  EXPECT_EQ(list->FrameCount, estimate);
  EXPECT_EQ(list->ListCount(), estimate);
  EXPECT_GT(list->LastFrameTime.load(), fragment.frames.back().time);

  // Asking for the last estimated frame runs the scan to the real end.
  const auto info = list->GetFrameInfo(static_cast<int32_t>(estimate - 1));
  EXPECT_TRUE(list->flEofCorrect);
  EXPECT_EQ(list->ListCount(), 12);
  EXPECT_EQ(list->FrameCount, 12u);
  EXPECT_EQ(info.Index, 11);
  EXPECT_EQ(info.Offset, fragment.frames.back().offset);
  EXPECT_EQ(list->LastFrameTime.load(), fragment.frames.back().time);
  EXPECT_EQ(list->DurationMS, 11 * 40);
  // Every frame is then reachable with its time difference to the previous one.
  for (int i = 1; i < 12; ++i) {
    const auto f = list->GetFrameInfo(i);
    EXPECT_EQ(f.Offset, fragment.frames[i].offset);
    EXPECT_EQ(f.DifTime, 40);
  }
}

TEST_P(LazyScan, LongerThanEstimateGrowsTheList) {
  // One big first frame makes the estimate too small; the scan appends.
  archive_gen::FragmentSpec spec;
  spec.version = GetParam();
  spec.kind = archive_gen::FrameKind::Opaque;
  spec.frames = 1;
  spec.opaqueSize = 5000;
  spec.width = 48;
  spec.height = 16;
  spec.startMs = 45'366LL * 86'400'000;
  auto big = archive_test::Build(spec);
  const auto small = archive_test::Tailless(GetParam(), 20, 10);
  // The big frame first, then the small ones moved to follow it.
  auto fragment = big;
  fragment.bytes.resize(static_cast<size_t>(GetParam() == 2 ? big.indexOffset : big.tailOffset));
  const int64_t firstSmall = small.frames.front().headerOffset;
  fragment.bytes.insert(fragment.bytes.end(), small.bytes.begin() + firstSmall, small.bytes.end());
  testing_support::TempFolder folder;
  auto list = brisca::CreateFrameList(-1, archive_test::WriteFragment(folder, "f.frg", fragment));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->FrameCount, 1u);
  archive_test::Walk(*list);
  // The walk stops growing once the list is complete: ask past the end too.
  list->GetFrameInfo(1000);
  EXPECT_EQ(list->ListCount(), 21);
  EXPECT_EQ(list->FrameCount, 21u);
  EXPECT_TRUE(list->flEofCorrect);
}

TEST_P(LazyScan, ConcurrentReadersDuringTrimmingGetConsistentCopies) {
  const auto fragment = archive_test::Tailless(GetParam(), 40, 50);
  testing_support::TempFolder folder;
  auto list = brisca::CreateFrameList(-1, archive_test::WriteFragment(folder, "f.frg", fragment));
  ASSERT_NE(list, nullptr);
  std::atomic<bool> bad{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (int i = (t * 7 + round) % 60; i < 80; i += 3) {
          const auto f = list->GetFrameInfo(i);
          if (f.HeaderRead && (f.Index < 0 || f.Index >= 40 || f.Offset != fragment.frames[f.Index].offset)) bad = true;
          if (const auto copy = list->FrameAt(i); copy && copy->Index != i) bad = true;
        }
      }
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_FALSE(bad);
  EXPECT_EQ(list->ListCount(), 40);
}

INSTANTIATE_TEST_SUITE_P(Versions, LazyScan, testing::Values(0, 1, 2));

TEST(LazyScanDuration, TwentyFiveHourFileCountsModuloADay) {
  // A tail whose last time lies 25 hours after the first frame.
  archive_gen::FragmentSpec spec;
  spec.version = 1;
  spec.kind = archive_gen::FrameKind::Opaque;
  spec.frames = 2;
  spec.width = 48;
  spec.height = 16;
  auto fragment = archive_test::Build(spec);
  const double last = fragment.frames.front().time + 25.0 / 24.0;
  std::memcpy(fragment.bytes.data() + fragment.tailOffset, &last, 8);
  testing_support::TempFolder folder;
  auto list = brisca::CreateFrameList(-1, archive_test::WriteFragment(folder, "f.frg", fragment));
  ASSERT_NE(list, nullptr);
  EXPECT_DOUBLE_EQ(list->Duration.load(), 25.0 / 24.0);
  EXPECT_EQ(list->DurationMS, 3'600'000);
}

}  // namespace
