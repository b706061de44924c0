// A crash in the middle of adding a fragment: the database file as it stood
// at each engine call of the add (a new path, a new day, and a full table
// that pushes its oldest record out) opens through Open, keeps the tables'
// invariants, loses no channel and no fragment it held before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "fragment_fixture.h"
#include "platform/paths.h"

using namespace korvane;

namespace {

void ExpectInvariants(const ChannelTables& tables) {
  for (size_t i = 0; i + 1 < tables.fragments.size(); ++i) {
    EXPECT_LE(tables.fragments[i].time, tables.fragments[i + 1].time) << "time order at " << i;
  }
  // One day record per day of the fragments, in order, counting them.
  std::vector<std::pair<uint32_t, int>> days;
  for (const TArhivRecord& fragment : tables.fragments) {
    const uint32_t day = ArcTimeToDay(fragment.time);
    if (days.empty() || days.back().first != day) days.emplace_back(day, 0);
    ++days.back().second;
  }
  ASSERT_EQ(tables.days.size(), days.size());
  for (size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(ArcTimeToDay(tables.days[i].time), days[i].first);
    EXPECT_EQ(tables.days[i].count, days[i].second);
  }
  if (!tables.fragments.empty()) {
    EXPECT_EQ(tables.days.back().time, tables.fragments.back().time);
    EXPECT_EQ(tables.fragments.back().ordinal, tables.days.back().count);
  }
  for (size_t i = 0; i < tables.paths.size(); ++i) EXPECT_EQ(tables.paths[i].pathIndex, i);
  for (const TArhivRecord& fragment : tables.fragments) EXPECT_LT(fragment.pathIndex, tables.paths.size());
}

bool Holds(const std::vector<TArhivRecord>& fragments, ArcTime time) {
  return std::any_of(fragments.begin(), fragments.end(), [&](const TArhivRecord& f) { return f.time == time; });
}

class CrashTest : public FragmentTest {
 protected:
  std::filesystem::path HostFile() const { return platform::ResolvePath(kFile).value_or(""); }
  void CopyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }
  // Opens the base file and adds the fragment; at engine call crashAt (from
  // 1; 0 = none) the file is copied as it stands. Returns the calls counted.
  int AddFromBase(int crashAt) {
    CopyFile(base_, HostFile());
    EXPECT_EQ(Open(db), 0);
    int calls = 0;
    wrapped_engine::Changes().beforeTableChange = [&](int32_t, const std::string&) -> std::optional<int32_t> {
      if (++calls == crashAt) CopyFile(HostFile(), crashed_);
      return std::nullopt;
    };
    EXPECT_EQ(Add(3, At(kDay + 1, 7), "\\NEW\\"), 0);
    wrapped_engine::Changes().beforeTableChange = nullptr;
    db.Close(0);
    return calls;
  }

  std::filesystem::path base_ = folder_ / "base.vab";
  std::filesystem::path crashed_ = folder_ / "crashed.vab";
};

TEST_F(CrashTest, TheFileAtAnyCallOfAnAddOpensWithEveryFragmentItHeld) {
  wrapped_engine::Changes().capacity[ArhivTableOf(3)] = 25;
  // Queued records already: the pushed-out one joins a page in use, whose write the engine may defer.
  OpenWith({{3, OneDay(kDay, 20)}, {9, OneDay(kDay, 5)}},
           {Queued(At(kDay - 1, 1), 9), Queued(At(kDay - 1, 2), 9), Queued(At(kDay - 1, 3), 9)});
  db.Close(0);
  CopyFile(HostFile(), base_);

  const int calls = AddFromBase(0);
  ASSERT_GT(calls, 15) << "a path, a push-out and a new day";
  for (int crashAt = 1; crashAt <= calls; ++crashAt) {
    SCOPED_TRACE(crashAt);
    AddFromBase(crashAt);
    CopyFile(crashed_, HostFile());
    ASSERT_EQ(Open(db), 0);
    const StoredTables stored = CloseAndRead({3, 9});

    const ChannelTables& pushed = stored.channels.at(3);
    ExpectInvariants(pushed);
    for (uint32_t second = 2; second <= 20; ++second) EXPECT_TRUE(Holds(pushed.fragments, At(kDay, second))) << second;
    EXPECT_GE(stored.queue.size(), 3u);
    const bool queued = !stored.queue.empty() && stored.queue.back().time == At(kDay, 1);
    EXPECT_TRUE(queued || Holds(pushed.fragments, At(kDay, 1))) << "the pushed-out fragment is somewhere";

    const ChannelTables& other = stored.channels.at(9);
    ExpectInvariants(other);
    EXPECT_EQ(other.fragments.size(), 5u);
  }
}

}  // namespace
