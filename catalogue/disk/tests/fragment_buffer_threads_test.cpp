// The fragment buffer between two threads: a disk thread that serves on its
// event, and a GUI side that polls day requests and channel information
// without waiting, and must get every record of every day exactly once.
#include <gtest/gtest.h>

#include <atomic>

#include "catalogue/arc_fragments.h"
#include "fragment_fixture.h"
#include "platform/threads.h"

using namespace korvane;

namespace {

// Polls before a request counts as lost; each poll gives up the time slice.
constexpr int kMaxPolls = 50'000'000;

class FragmentBufferThreadsTest : public FragmentTest {
 protected:
  // The disk thread: reset the event, then serve, until asked to stop.
  void StartDiskThread() {
    disk_ = std::make_unique<platform::Thread>([this] {
      while (!stop_) {
        if (!buffer_.Event().wait(20)) continue;
        buffer_.Event().reset();
        if (buffer_.Serve() < 0) ++failures_;
      }
    });
    disk_->resume();
  }
  void StopDiskThread() {
    stop_ = true;
    ASSERT_TRUE(disk_->join(10000));
    disk_.reset();
  }
  void TearDown() override {
    if (disk_ != nullptr) StopDiskThread();
  }

  // The whole day through polls, with room for room records per read.
  std::vector<ArcTime> ReadDay(int32_t channel, uint32_t day, int32_t room) {
    std::vector<ArcTime> times;
    EXPECT_EQ(buffer_.RequestDay(channel, ArcTimeToFileTime(At(day, 600))), 1);
    std::vector<uint8_t> destination(static_cast<size_t>(room) * TArhivRecord::kSize);
    for (int poll = 0; poll < kMaxPolls; ++poll) {
      int32_t count = 0;
      const int32_t result = buffer_.ReadFragments(channel, destination, count);
      EXPECT_GE(result, 0);
      for (int32_t i = 0; i < count; ++i) times.push_back(TArhivRecord::Read(destination.data() + 16 * i).time);
      if (result == 2) break;
      if (result < 0) break;
    }
    EXPECT_EQ(buffer_.CloseFrgList(channel), 1);
    return times;
  }

  std::vector<uint32_t> ChannelInfo(int32_t channel) {
    std::vector<uint32_t> block;
    int32_t count = 0;
    for (int poll = 0; poll < kMaxPolls; ++poll) {
      const int32_t result = buffer_.GetChannelInfo(channel, block, count);
      EXPECT_GE(result, 0);
      if (result != 0) break;
      platform::Sleep(0);
    }
    EXPECT_EQ(static_cast<size_t>(count), block.size());
    return block;
  }

  TArcFragments buffer_{db};
  std::unique_ptr<platform::Thread> disk_;
  std::atomic<bool> stop_{false};
  std::atomic<int> failures_{0};
};

ChannelTables Days(uint32_t first, const std::vector<int>& counts) {
  ChannelTables tables;
  for (size_t d = 0; d < counts.size(); ++d) {
    const auto day = first + static_cast<uint32_t>(d);
    if (counts[d] == 0) continue;
    for (int i = 1; i <= counts[d]; ++i) {
      tables.fragments.push_back(Fragment(At(day, static_cast<uint32_t>(i)), static_cast<uint16_t>(i)));
    }
    tables.days.push_back(DayRecord(At(day, static_cast<uint32_t>(counts[d])), static_cast<uint16_t>(counts[d])));
  }
  tables.paths.push_back(PathRecord(0, "\\KORVANE\\"));
  return tables;
}

TEST_F(FragmentBufferThreadsTest, TheGuiSideGetsEveryDayWholeAndEveryAnswerWhileTheDiskThreadServes) {
  const std::vector<int> counts = {3, 700, 0, 255, 256, 1};
  OpenWith({{2, Days(kDay, counts)}, {9, Days(kDay, {5, 6})}});
  StartDiskThread();
  for (int round = 0; round < 4; ++round) {
    for (size_t d = 0; d < counts.size(); ++d) {
      const auto day = kDay + static_cast<uint32_t>(d);
      const int32_t room = round % 2 == 0 ? TArcFragments::kBufferRecords : 100;
      const std::vector<ArcTime> times = ReadDay(2, day, room);
      ASSERT_EQ(times.size(), static_cast<size_t>(counts[d])) << "day " << d << ", round " << round;
      for (size_t i = 0; i < times.size(); ++i) ASSERT_EQ(times[i], At(day, static_cast<uint32_t>(i + 1)));
    }
    const std::vector<uint32_t> info = ChannelInfo(round % 2 == 0 ? 2 : 9);
    ASSERT_EQ(info.size(), round % 2 == 0 ? 5u + 4u : 2u + 4u);
    EXPECT_EQ(info[0], kDay);
    EXPECT_TRUE(ChannelInfo(40).empty()) << "a channel without records";
  }
  StopDiskThread();
  EXPECT_EQ(failures_, 0);
}

}  // namespace
