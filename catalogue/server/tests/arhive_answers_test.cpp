// Channel information and day fragments gathered over the drives of a
// channel: merging, status words, drives that fail, hang or go away.
#include "arhive_fixture.h"

using namespace korvane;

namespace {

// The camera whose information and days every test asks for.
constexpr int32_t kAskedCamera = 1;

// Scripts the answers to successive information calls: 0 is not ready yet, 1 is ready with the
// days and times, a negative value is an error. {0, 0, 1} is ready on the third call, while a lone
// 0 stays unready until the request times out.
fake_worker::ChannelScript Info(std::vector<int32_t> answers, std::vector<uint32_t> days = {}, int64_t first = 0,
                                int64_t last = 0) {
  fake_worker::ChannelScript script;
  script.infoAnswers = std::move(answers);
  script.days = std::move(days);
  script.first = first;
  script.last = last;
  return script;
}

fake_worker::ChannelScript Day(std::vector<TArhivRecord> records, size_t batch = 4096) {
  fake_worker::ChannelScript script;
  script.records = std::move(records);
  script.batch = batch;
  return script;
}

// Takes the error as a positive number, so a worker's -39 is expected as 39; 'D' becomes drive
// index 3.
uint32_t Status(char letter, uint32_t error, uint32_t count) {
  return DriveStatusWord(static_cast<uint32_t>(letter - 'A'), error, count);
}

class ArhiveAnswers : public ArhiveTest {
 protected:
  // Writes into the worker already attached under the letter, so AttachAvailable has to come
  // first.
  fake_worker::ChannelScript& Camera(char letter) { return Attached(letter).channels[kAskedCamera]; }
  // Time 0 asks for the channel information, a time such as At(12) for the day it falls in. Pump
  // delivers the request notice and the whole dispatch runs inside it, so the reply is in replies_
  // on return.
  void AskInfo() {
    arhive_->QueueRequest(server_, kAskedCamera, 0);
    Pump();
  }
  void AskDay() {
    arhive_->QueueRequest(server_, kAskedCamera, At(12));
    Pump();
  }
  // ASSERT cannot be used in a function that returns a value, so a missing reply is reported and
  // replaced by a static empty one, which keeps the returned reference valid.
  const ArhiveReply& OnlyReply() {
    EXPECT_EQ(replies_.size(), 1u);
    static const ArhiveReply none;
    return replies_.empty() ? none : replies_.front();
  }
};

// The earliest first time comes from E and the latest last time from D, whose At(8) two days on is
// later than E's At(23).
TEST_F(ArhiveAnswers, ChannelInformationMergesDaysAndTimesOfEveryDrive) {
  const uint32_t day = TestDay();
  AttachAvailable('D', {kAskedCamera});
  AttachAvailable('E', {kAskedCamera});
  AttachAvailable('F', {kAskedCamera});
  Camera('D') = Info({1}, {day, day + 2}, At(8), At(8) + 2 * kFileTimeTicksPerDay);
  Camera('E') = Info({0, 0, 1}, {day - 1, day + 2}, At(6) - kFileTimeTicksPerDay, At(23));
  // Fails on the second call; its zero times must not become the merged first time.
  Camera('F') = Info({0, -39});
  AskInfo();
  const TChannelInfoReply& info = OnlyReply().info;
  EXPECT_EQ(OnlyReply().wParam, static_cast<platform::WPARAM>(kAskedCamera));
  EXPECT_EQ(info.tabChannel, static_cast<uint32_t>(kAskedCamera));
  ASSERT_TRUE(info.days.has_value());
  // A day kept on two drives is listed once per drive.
  EXPECT_EQ(*info.days, (std::vector<uint32_t>{day - 1, day, day + 2, day + 2}));
  EXPECT_EQ(info.first, At(6) - kFileTimeTicksPerDay);
  EXPECT_EQ(info.last, At(8) + 2 * kFileTimeTicksPerDay);
  EXPECT_EQ(info.status, (std::vector<uint32_t>{Status('D', 0, 2), Status('E', 0, 2), Status('F', 39, 0)}));
}

// With no script set the drive still counts as asked: its status word has no error, and the day
// list is absent rather than empty.
TEST_F(ArhiveAnswers, AChannelWithoutDataOnTheDriveGivesNoDaysAndNoTimes) {
  AttachAvailable('D', {kAskedCamera});
  AskInfo();
  const TChannelInfoReply& info = OnlyReply().info;
  EXPECT_FALSE(info.days.has_value());
  EXPECT_EQ(info.first, 0);
  EXPECT_EQ(info.last, 0);
  EXPECT_EQ(info.status, (std::vector<uint32_t>{Status('D', 0, 0)}));
}

// E never gets ready, so the request ends at the time limit. D's days are kept, E's word carries
// the timeout error, and F, next in line, is neither called nor given a word.
TEST_F(ArhiveAnswers, ChannelInformationEndsWithWhatItHasWhenADriveHangs) {
  AttachAvailable('D', {kAskedCamera});
  AttachAvailable('E', {kAskedCamera});
  AttachAvailable('F', {kAskedCamera});
  Camera('D') = Info({1}, {TestDay()}, At(8), At(9));
  Camera('E') = Info({0});
  Camera('F') = Info({1}, {TestDay() + 1}, At(8), At(9));
  const uint64_t start = clock_.monotonicMs();
  AskInfo();
  const TChannelInfoReply& info = OnlyReply().info;
  EXPECT_EQ(info.status, (std::vector<uint32_t>{Status('D', 0, 1), Status('E', kArhiveTimeoutError, 0)}));
  EXPECT_EQ(*info.days, (std::vector<uint32_t>{TestDay()}));
  EXPECT_EQ(Attached('F').InfoCalls(kAskedCamera), 0);
  EXPECT_GT(clock_.monotonicMs() - start, kArhiveRequestTimeoutMs);
  EXPECT_LT(clock_.monotonicMs() - start, kArhiveRequestTimeoutMs + 1000);
}

TEST_F(ArhiveAnswers, AfterTheTickCountWrapsTheTimeSinceTheWrapCounts) {
  AttachAvailable('D', {kAskedCamera});
  Camera('D') = Info({0});
  constexpr uint64_t kWrap = uint64_t{1} << 32;
  constexpr uint64_t kBeforeWrap = 10000;
  // Brings the low 32 bits of the clock to 2^32 - 10000, so the wrap comes 10 s into the request.
  // The count starts again there, and the request lasts those 10 s plus one full time limit.
  clock_.advance(kWrap - kBeforeWrap - clock_.monotonicMs() % kWrap);
  const uint64_t start = clock_.monotonicMs();
  AskInfo();
  EXPECT_EQ(OnlyReply().info.status, (std::vector<uint32_t>{Status('D', kArhiveTimeoutError, 0)}));
  EXPECT_GT(clock_.monotonicMs() - start, kBeforeWrap + kArhiveRequestTimeoutMs);
  EXPECT_LT(clock_.monotonicMs() - start, kBeforeWrap + kArhiveRequestTimeoutMs + 1000);
}

TEST_F(ArhiveAnswers, DayFragmentsComeInTimeOrderWithTheirUpperCasedPaths) {
  AttachAvailable('D', {kAskedCamera});
  AttachAvailable('E', {kAskedCamera});
  Attached('D').paths = {"\\korvane\\", "\\Archive2\\"};
  Attached('E').paths = {"\\korvane\\"};
  // Path indexes in the reply point into the merged, sorted list and not into the drive's own: D's
  // index 1, Archive2, becomes 0 and its index 0, korvane, becomes 1.
  Camera('D') = Day({Fragment(At(9), 10, 1), Fragment(At(11), 11, 0), Fragment(At(13), 12, 1)}, 2);
  Camera('E') = Day({Fragment(At(10), 20, 0), Fragment(At(11), 21, 0)});
  AskDay();
  const TDayFragmentsReply& day = OnlyReply().day;
  EXPECT_EQ(day.dayTime, At(12));
  EXPECT_EQ(day.status, (std::vector<uint32_t>{Status('D', 0, 3), Status('E', 0, 2)}));
  EXPECT_EQ(day.paths, (std::vector<std::string>{"D:\\ARCHIVE2\\", "D:\\KORVANE\\", "E:\\KORVANE\\"}));
  struct Expected {
    int64_t start;
    uint32_t pathIndex;
    uint32_t duration;
  };
  // Both drives have a fragment at 11:00; D's comes before E's, and neither is dropped as a
  // duplicate.
  const std::vector<Expected> expected = {{At(9), 0, 10}, {At(10), 2, 20}, {At(11), 1, 11}, {At(11), 2, 21},
                                          {At(13), 0, 12}};
  ASSERT_EQ(day.items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(day.items[i].start, expected[i].start) << i;
    EXPECT_EQ(day.items[i].pathIndex, expected[i].pathIndex) << i;
    EXPECT_EQ(day.items[i].duration, expected[i].duration) << i;
  }
  EXPECT_EQ(Attached('D').calls, (std::vector<std::string>{"start D:\\Korvane\\", "request 1", "close 1"}));
}

TEST_F(ArhiveAnswers, DriveErrorsOfADayRequestAreInTheirStatusWords) {
  AttachAvailable('D', {kAskedCamera});
  AttachAvailable('E', {kAskedCamera});
  AttachAvailable('F', {kAskedCamera});
  Attached('D').paths = {"\\KORVANE\\"};
  // The record with the unknown path is dropped and sets error 8, while the one before it still
  // counts.
  Camera('D') = Day({Fragment(At(9), 10, 0), Fragment(At(10), 10, 7)});  // no path 7
  // The request itself is refused, so E has nothing to close and is left out of the check at the
  // end.
  Camera('E').requestAnswer = -1;
  Camera('F').readError = -4;
  AskDay();
  const TDayFragmentsReply& day = OnlyReply().day;
  EXPECT_EQ(day.status, (std::vector<uint32_t>{Status('D', 8, 1), Status('E', 1, 0), Status('F', 4, 0)}));
  EXPECT_EQ(day.items.size(), 1u);
  // No request is left open on a drive.
  for (char letter : {'D', 'F'}) EXPECT_EQ(Attached(letter).calls.back(), "close 1") << letter;
}

TEST_F(ArhiveAnswers, ADayRequestOnAHangingDriveIsClosedAndEndsWithWhatItHas) {
  AttachAvailable('D', {kAskedCamera});
  AttachAvailable('E', {kAskedCamera});
  AttachAvailable('F', {kAskedCamera});
  Attached('D').paths = {"\\KORVANE\\"};
  Camera('D') = Day({Fragment(At(9), 10)});
  // The hang lasts to the time limit, yet the request opened on E must still be closed.
  Camera('E').hangs = true;
  Camera('F') = Day({Fragment(At(9), 10)});
  AskDay();
  const TDayFragmentsReply& day = OnlyReply().day;
  EXPECT_EQ(day.status, (std::vector<uint32_t>{Status('D', 0, 1), Status('E', kArhiveTimeoutError, 0)}));
  EXPECT_EQ(day.items.size(), 1u);
  EXPECT_EQ(Attached('E').calls.back(), "close 1");
  EXPECT_EQ(Attached('F').calls.size(), 1u);  // started only
}

TEST_F(ArhiveAnswers, ADriveReleasedDuringThePassesIsSkippedWithoutStatusWord) {
  AttachAvailable('D', {kAskedCamera});
  AttachAvailable('E', {kAskedCamera});
  AttachAvailable('F', {kAskedCamera});
  // D needs three calls, which gives the hook a pass in which to release E before its turn.
  Camera('D') = Info({0, 0, 1}, {TestDay()}, At(8), At(9));
  Camera('F') = Info({1}, {TestDay()}, At(8), At(9));
  duringPass_ = [&] {
    if (arhive_->HasWorker(Index('E'))) arhive_->ReleaseDrive("E:", false);
  };
  AskInfo();
  EXPECT_EQ(OnlyReply().info.status, (std::vector<uint32_t>{Status('D', 0, 1), Status('F', 0, 1)}));
  EXPECT_EQ(Attached('E').InfoCalls(kAskedCamera), 0);
}

TEST_F(ArhiveAnswers, ADriveReleasedWhileAskedKeepsItsStatusWordAndIsLeft) {
  AttachAvailable('D', {kAskedCamera});
  AttachAvailable('E', {kAskedCamera});
  // D is being asked when it goes, so its word stays, with error 0 and count 0 rather than the
  // timeout error, and the request moves on to E.
  Camera('D').hangs = true;
  Attached('E').paths = {"\\KORVANE\\"};
  Camera('E') = Day({Fragment(At(9), 10)});
  duringPass_ = [&] {
    if (arhive_->HasWorker(Index('D'))) arhive_->ReleaseDrive("D:", false);
  };
  AskDay();
  EXPECT_EQ(OnlyReply().day.status, (std::vector<uint32_t>{Status('D', 0, 0), Status('E', 0, 1)}));
  EXPECT_EQ(OnlyReply().day.items.size(), 1u);
}

}  // namespace
