// Searches over several channels and drives: the nearest fragment from the
// origin forward or backward, ties to the first found, nothing found, and a
// channel whose drive hangs.
#include "arhive_fixture.h"

using namespace korvane;

namespace {

constexpr int32_t kFirst = 1;
constexpr int32_t kSecond = 2;
constexpr int32_t kThird = 3;

class ArhiveSearch : public ArhiveTest {
 protected:
  // D: the first channel at 10:00 and 11:00, the second at 11:00 and 12:00;
  // E: the first channel at 11:00 and 13:00. Durations tell them apart.
  void AttachScene() {
    AttachAvailable('D', {kFirst, kSecond});
    AttachAvailable('E', {kFirst});
    Attached('D').channels[kFirst].records = {Fragment(At(10), 10), Fragment(At(11), 11)};
    Attached('D').channels[kSecond].records = {Fragment(At(11), 21), Fragment(At(12), 22)};
    Attached('E').channels[kFirst].records = {Fragment(At(11), 31), Fragment(At(13), 33)};
  }

  const TSearchResult& Search(std::vector<uint32_t> channels, int32_t direction, int64_t origin) {
    replies_.clear();
    EXPECT_EQ(arhive_->QueueSearch(server_, std::move(channels), direction, origin), 1);
    Pump();
    EXPECT_EQ(replies_.size(), 1u);
    static const TSearchResult none;
    return replies_.empty() ? none : replies_.back().search;
  }
};

TEST_F(ArhiveSearch, FindsTheNearestFragmentAndKeepsTheFirstOfEqualOnes) {
  AttachScene();
  struct Case {
    const char* name;
    int32_t direction;
    int64_t origin;
    bool found;
    uint32_t channel;
    int64_t start;
    uint32_t duration;
  };
  const Case cases[] = {
      {"forward from a start", 1, At(11), true, kFirst, At(11), 11},
      {"forward between starts", 1, At(10, 30), true, kFirst, At(11), 11},
      {"forward past the first channel's drive D", 1, At(11, 30), true, kSecond, At(12), 22},
      {"backward from a start", -1, At(11), true, kFirst, At(11), 11},
      {"backward between starts", -1, At(10, 59), true, kFirst, At(10), 10},
      {"backward to the last drive", -1, At(13, 30), true, kFirst, At(13), 33},
      {"forward after everything", 1, At(13, 30), false, 0, 0, 0},
      {"backward before everything", -1, At(9), false, 0, 0, 0},
  };
  for (const Case& test : cases) {
    const TSearchResult& hit = Search({kFirst, kSecond}, test.direction, test.origin);
    EXPECT_EQ(replies_.at(0).wParam, test.found ? 1u : 0u) << test.name;
    EXPECT_EQ(hit.tabChannel, test.channel) << test.name;
    EXPECT_EQ(hit.start, test.start) << test.name;
    EXPECT_EQ(hit.duration, test.duration) << test.name;
    EXPECT_EQ(hit.direction, test.direction) << test.name;
    EXPECT_EQ(hit.origin, test.origin) << test.name;
  }
}

TEST_F(ArhiveSearch, AForwardSearchLeavesEachDriveAtItsFirstFragmentAfterTheOrigin) {
  AttachScene();
  Attached('D').channels[kFirst].batch = 1;
  Attached('D').channels[kFirst].records.push_back(Fragment(At(12), 12));
  Search({kFirst}, 1, At(9));
  // D's day is left open after its first fragment; it is closed, not read on.
  EXPECT_EQ(Attached('D').calls, (std::vector<std::string>{"start D:\\Korvane\\", "request 1", "close 1"}));
}

TEST_F(ArhiveSearch, ASearchGoesOnWithTheNextChannelWhenADriveHangs) {
  AttachAvailable('D', {kFirst});
  AttachAvailable('E', {kSecond, kThird});
  Attached('D').channels[kFirst].hangs = true;
  Attached('E').channels[kSecond].records = {Fragment(At(11), 21)};
  Attached('E').channels[kThird].records = {Fragment(At(12), 31)};
  const uint64_t start = clock_.monotonicMs();
  const TSearchResult& hit = Search({kFirst, kSecond, kThird}, 1, At(9));
  EXPECT_EQ(hit.tabChannel, static_cast<uint32_t>(kSecond));
  EXPECT_EQ(hit.start, At(11));
  EXPECT_EQ(Attached('D').calls.back(), "close 1");
  EXPECT_GT(clock_.monotonicMs() - start, kArhiveRequestTimeoutMs);
  EXPECT_EQ(Attached('E').calls,
            (std::vector<std::string>{"start E:\\Korvane\\", "request 2", "close 2", "request 3", "close 3"}));
}

}  // namespace
