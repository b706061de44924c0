// The fragment operations against a plain model of a channel's tables and
// the delete queue: random adds (equal times, new days, new paths, full
// tables), cleaner steps that delete or re-queue what they are given, and
// direct deletions, with small capacities so that push-outs and give-ups
// happen. The answers, the tables and a reopen must all agree with the model.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "catalogue/fragment_names.h"
#include "common/channel.h"
#include "diag_recorder.h"
#include "fragment_fixture.h"

using namespace korvane;

namespace {

// Puts a database and an in-memory Model through the same random steps and compares them after
// each one. ModelTest draws a step from a seeded generator; the step applies one operation to
// model and to db and checks the database's answers against the model's. StepAdd and
// StepDeleteOldest choose the operation themselves, while StepCleaner takes the candidate the
// database offers and lets the model follow. VerifyThroughQueries reads the open database back;
// VerifyStored closes it to compare the tables, so the database must be opened again before
// further queries.
constexpr uint32_t kFirstDay = 150000;
constexpr int32_t kTableCapacity = 40;
constexpr int32_t kQueueCapacity = 30;
const int32_t kChannels[] = {0, 7, 119};
const char* const kPaths[] = {"\\KORVANE\\", "\\CAMS\\", "\\ARCH2\\"};

// Records stand oldest first, with one days entry for each day that has records. A record's
// pathIndex is a position in paths, so paths stay even when no record uses them any more.
struct ModelChannel {
  std::deque<TArhivRecord> records;
  std::deque<TIndexRecord> days;
  std::vector<std::string> paths;
};

// What the tables must hold, changed as the operations say.
class Model {
 public:
  std::map<int32_t, ModelChannel> channels;
  std::deque<TDeleteQueueRecord> queue;

  // Works on its own copy of record, so the ordinal reaches the caller only as the return value.
  // gaveUp is written only when a push-out happens; the caller sets it to false first.
  uint16_t Add(int32_t channel, TArhivRecord record, bool& gaveUp, std::string& path) {
    ModelChannel& model = channels[channel];
    // Ten places are kept free: at 31 records, 31 + 10 > 40, so the oldest is pushed out to the
    // queue and the add brings the table back to 31. The empty check keeps Requeue from reading
    // the front of an empty deque.
    if (!model.records.empty() && static_cast<int32_t>(model.records.size()) + 10 > kTableCapacity) {
      Requeue(kPushedOut, channel, gaveUp, path);
    }
    const bool sameDay = !model.days.empty() && ArcTimeToDay(model.days.back().time) == ArcTimeToDay(record.time);
    // Ordinals restart at 1 each day: after a day entry with count 4 the next record of that day
    // gets 5. The entry then takes this record's time and ordinal as its own time and count.
    record.ordinal = sameDay ? static_cast<uint16_t>(model.days.back().count + 1) : 1;
    model.records.push_back(record);
    if (sameDay) {
      model.days.back() = {record.time, record.ordinal};
    } else {
      model.days.push_back({record.time, 1});
    }
    return record.ordinal;
  }

  TArhivRecord DeleteOldest(int32_t channel) {
    ModelChannel& model = channels[channel];
    const TArhivRecord oldest = model.records.front();
    model.records.pop_front();
    TIndexRecord& first = model.days.front();
    if (first.count == 1) {
      model.days.pop_front();
    } else {
      // When the only day loses its first record, the newest record's ordinal is lowered to the
      // new count: ordinals 1, 2, 3 become 2, 2, and the next add gets 3. With a later day present
      // no ordinal is touched, so an older day may hold 2, 3 under a count of 2.
      if (model.days.size() == 1) model.records.back().ordinal = static_cast<uint16_t>(first.count - 1);
      --first.count;
    }
    return oldest;
  }

  void RemoveDeleted(int32_t kind, int32_t channel) {
    if (kind == kChannelOldest) {
      DeleteOldest(channel);
    } else {
      queue.pop_front();
    }
  }

  // kind comes back kNoCandidate when a record was given up; path then names it.
  void Requeue(int32_t kind, int32_t channel, bool& gaveUp, std::string& path) {
    gaveUp = false;
    TDeleteQueueRecord queued;
    int32_t others = static_cast<int32_t>(queue.size());
    if (kind == kQueued) {
      queued = queue.front();
      if (queued.retryBudget == 0) {
        queue.pop_front();
        gaveUp = true;
        return;
      }
      --others;
    } else {
      const TArhivRecord& oldest = channels[channel].records.front();
      queued = {oldest.time, static_cast<uint16_t>(channel), oldest.pathIndex, oldest.sizeKb, 10000};
    }
    // A failure costs 1, or a tenth of the other waiting records when that is more: with 21 others
    // a new record's 10000 falls to 9998. The budget stops at 0 instead of wrapping round.
    const int32_t lowering = std::max(1, others / 10);
    queued.retryBudget = queued.retryBudget > lowering ? static_cast<uint16_t>(queued.retryBudget - lowering) : 0;
    queue.push_back(queued);
    if (kind == kQueued) {
      queue.pop_front();
    } else {
      DeleteOldest(channel);
    }
    // Checked after the push: with 21 others, 21 + 10 > 30, the record at the front is given up
    // and the queue stays at 21. That record may belong to another channel than the one being
    // worked on, so the path is built from head.channel.
    if (others + 10 > kQueueCapacity) {
      const TDeleteQueueRecord head = queue.front();
      queue.pop_front();
      gaveUp = true;
      path = "D:" + channels[head.channel].paths[head.pathIndex] +
             FragmentRelativeName(head.time, ChannelToTabChannel(head.channel));
    }
  }

  bool HasChannelCandidate() const {
    for (const auto& [channel, model] : channels) {
      if (model.records.size() >= 2) return true;
    }
    return false;
  }
};

// The same records in the same order, compared as the bytes they are stored as.
template <class Got, class Expected>
void ExpectSameRecords(const Got& got, const Expected& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].Write(), expected[i].Write()) << "record " << i;
}

class ModelTest : public FragmentTest {
 protected:
  void SetUp() override {
    for (const int32_t channel : kChannels) wrapped_engine::Changes().capacity[ArhivTableOf(channel)] = kTableCapacity;
    wrapped_engine::Changes().capacity[kDeleteQueueTable] = kQueueCapacity;
  }

  void StepAdd() {
    const int32_t channel = kChannels[Pick(3)];
    ModelChannel& expected = model.channels[channel];
    ArcTime time = At(kFirstDay, 1);
    if (!expected.records.empty()) {
      time = expected.records.back().time;
      // Draws 0 to 2 keep the last time, 3 to 7 add 10 to 6000 units, and 8 or 9 jump one or two
      // days, so a channel's times never go back.
      const int how = Pick(10);
      if (how >= 3 && how < 8) time += static_cast<ArcTime>(Pick(600)) * 10 + 10;
      if (how >= 8) time += kArcTimePerDay * (1 + Pick(2));
    } else if (newest_.count(channel)) {
      // Deletions emptied the channel, so only newest_ still knows its last time; the next record
      // starts one day after it.
      time = newest_[channel] + kArcTimePerDay;
    }
    const std::string path = kPaths[Pick(3)];
    const uint32_t sizeKb = static_cast<uint32_t>(Pick(5)) * 300;

    int32_t index = -1;
    ASSERT_EQ(db.FindPathIndex(channel, path, index), 0);
    const auto known = std::find(expected.paths.begin(), expected.paths.end(), path);
    if (known == expected.paths.end()) expected.paths.push_back(path);
    // An index is the path's position in order of first use: a new path must get the next number,
    // a known one its old number.
    ASSERT_EQ(index, std::find(expected.paths.begin(), expected.paths.end(), path) - expected.paths.begin());

    // Records of one time name files on different paths: one file is never stored twice.
    for (auto it = expected.records.rbegin(); it != expected.records.rend() && it->time == time; ++it) {
      if (it->pathIndex == index) {
        // time is the newest in the channel, so one second more cannot meet another record.
        time += kArcTimePerSecond;
        break;
      }
    }
    TArhivRecord record;
    record.time = time;
    record.pathIndex = static_cast<uint16_t>(index);
    record.sizeKb = sizeKb;
    bool gaveUp = false;
    std::string gaveUpPath;
    const uint16_t ordinal = model.Add(channel, record, gaveUp, gaveUpPath);
    ASSERT_EQ(db.AddFragment(channel, record), 0);
    ASSERT_EQ(record.ordinal, ordinal);
    newest_[channel] = time;
    if (gaveUp) {
      const auto events = TakeEvents();
      ASSERT_FALSE(events.empty());
      EXPECT_NE(events.back().text.find(gaveUpPath), std::string::npos) << events.back().text;
    }
  }

  // Which candidate comes is the database's choice; the step checks that it is allowed and agrees
  // with the model. No candidate is right only when no channel has two records and the queue is
  // empty.
  void StepCleaner() {
    TDeleteCandidate candidate;
    ASSERT_EQ(db.NextDeleteCandidate(candidate), 0);
    switch (candidate.kind) {
      case kNoCandidate:
        ASSERT_FALSE(model.HasChannelCandidate());
        ASSERT_TRUE(model.queue.empty());
        return;
      case kChannelOldest: {
        const ModelChannel& expected = model.channels[candidate.channel];
        ASSERT_GE(expected.records.size(), 2u) << "never a channel's newest fragment";
        const TArhivRecord& oldest = expected.records.front();
        ASSERT_EQ(candidate.time, oldest.time);
        ASSERT_EQ(candidate.path, expected.paths[oldest.pathIndex]);
        ASSERT_EQ(candidate.sizeKb, oldest.sizeKb);
        break;
      }
      case kQueued: {
        ASSERT_FALSE(model.queue.empty());
        const TDeleteQueueRecord& head = model.queue.front();
        ASSERT_EQ(candidate.channel, head.channel);
        ASSERT_EQ(candidate.time, head.time);
        ASSERT_EQ(candidate.path, model.channels[head.channel].paths[head.pathIndex]);
        break;
      }
      default:
        FAIL() << candidate.kind;
    }
    if (Pick(100) < 65) {
      model.RemoveDeleted(candidate.kind, candidate.channel);
      ASSERT_EQ(db.RemoveDeleted(candidate.kind, candidate.channel, candidate.time), 0);
      return;
    }
    bool gaveUp = false;
    std::string expectedPath = "D:\\KORVANE\\not deleted.frg";
    model.Requeue(candidate.kind, candidate.channel, gaveUp, expectedPath);
    // Requeue may write to kind and path. Both sides start from the same path, so the last
    // comparison also shows that it stays unchanged unless a full queue gave up a record.
    int32_t kind = candidate.kind;
    std::string path = "D:\\KORVANE\\not deleted.frg";
    ASSERT_EQ(db.Requeue(kind, candidate.channel, path, candidate.time, candidate.sizeKb), 0);
    ASSERT_EQ(kind, gaveUp ? kNoCandidate : candidate.kind);
    ASSERT_EQ(path, expectedPath);
  }

  // Unlike the cleaner, this may take a channel's last record, which is how a channel becomes
  // empty again.
  void StepDeleteOldest() {
    const int32_t channel = kChannels[Pick(3)];
    if (model.channels[channel].records.empty()) return;
    const TArhivRecord expected = model.DeleteOldest(channel);
    int32_t pathIndex = -1;
    ArcTime time = 0;
    ASSERT_EQ(db.DeleteOldest(channel, pathIndex, time), 0);
    ASSERT_EQ(time, expected.time);
    ASSERT_EQ(pathIndex, expected.pathIndex);
  }

  // The queries see what the model holds.
  void VerifyThroughQueries() {
    for (const int32_t channel : kChannels) {
      const ModelChannel& expected = model.channels[channel];
      std::vector<uint32_t> block;
      int32_t days = -1;
      ASSERT_EQ(db.GetChannelInfo(channel, block, days), 0);
      ASSERT_EQ(days, static_cast<int32_t>(expected.days.size()));
      ArcTime newest = 0;
      db.GetLastTime(channel, newest);
      ASSERT_EQ(newest, expected.records.empty() ? 0 : expected.records.back().time);
      if (days == 0) continue;
      // The block holds one word for each day, then two 64-bit file times, low word first, for the
      // oldest and the newest record: three days give 7 words, with the times at 3 and 5.
      ASSERT_EQ(block.size(), expected.days.size() + 4);
      const auto fileTime = [&](size_t at) { return static_cast<int64_t>(uint64_t{block[at + 1]} << 32 | block[at]); };
      ASSERT_EQ(fileTime(expected.days.size()), ArcTimeToFileTime(expected.records.front().time));
      ASSERT_EQ(fileTime(expected.days.size() + 2), ArcTimeToFileTime(expected.records.back().time));
      // next runs on across the days, so together they must deliver each record once and in order.
      size_t next = 0;
      for (size_t d = 0; d < expected.days.size(); ++d) {
        const uint32_t day = ArcTimeToDay(expected.days[d].time);
        ASSERT_EQ(block[d], day);
        ASSERT_EQ(db.StartDay(channel, ArcTime{day} * kArcTimePerDay), 0);
        const int32_t room = 1 + Pick(20);
        int32_t result = 0;
        int32_t delivered = 0;
        // A result of 0 means that more batches follow; a positive one ends the day, and the
        // records that came with it still count. The random room makes batches end at different
        // records.
        while (result == 0) {
          const uint8_t* records = nullptr;
          int32_t count = 0;
          result = db.NextDayBatch(channel, records, count, room);
          ASSERT_GE(result, 0);
          ASSERT_LE(count, room);
          for (int32_t i = 0; i < count; ++i, ++next, ++delivered) {
            const TArhivRecord got = TArhivRecord::Read(records + TArhivRecord::kSize * static_cast<size_t>(i));
            ASSERT_LT(next, expected.records.size());
            ASSERT_EQ(got.Write(), expected.records[next].Write()) << "record " << next;
          }
        }
        ASSERT_EQ(delivered, expected.days[d].count);
      }
      ASSERT_EQ(next, expected.records.size());
    }
  }

  void VerifyStored() {
    const StoredTables stored = CloseAndRead({std::begin(kChannels), std::end(kChannels)});
    for (const int32_t channel : kChannels) {
      SCOPED_TRACE(channel);
      const ModelChannel& expected = model.channels[channel];
      const ChannelTables& tables = stored.channels.at(channel);
      ASSERT_NO_FATAL_FAILURE(ExpectSameRecords(tables.fragments, expected.records));
      ASSERT_NO_FATAL_FAILURE(ExpectSameRecords(tables.days, expected.days));
      ASSERT_EQ(tables.paths.size(), expected.paths.size());
      for (size_t i = 0; i < tables.paths.size(); ++i) {
        ASSERT_EQ(tables.paths[i].pathIndex, i);
        ASSERT_EQ(tables.paths[i].path, expected.paths[i]);
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameRecords(stored.queue, model.queue));
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  Model model;
  std::mt19937 random_{20240611};
  std::map<int32_t, ArcTime> newest_;
};

TEST_F(ModelTest, RandomAddsCleanerStepsAndDeletionsKeepTheTablesAsTheModelSays) {
  for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    // Each seed gives its own repeatable sequence; the traces name the seed and step of a failure.
    random_.seed(seed);
    model = {};
    newest_.clear();
    OpenWith();
    for (int step = 0; step < 1500; ++step) {
      SCOPED_TRACE(step);
      const int op = Pick(100);
      if (op < 50) {
        ASSERT_NO_FATAL_FAILURE(StepAdd());
      } else if (op < 88) {
        ASSERT_NO_FATAL_FAILURE(StepCleaner());
      } else if (op < 96) {
        ASSERT_NO_FATAL_FAILURE(StepDeleteOldest());
      } else {
        ASSERT_NO_FATAL_FAILURE(VerifyThroughQueries());
      }
    }
    ASSERT_NO_FATAL_FAILURE(VerifyThroughQueries());
    ASSERT_NO_FATAL_FAILURE(VerifyStored());

    // The check at open finds nothing to mend, and the tables stay as they were.
    DiagRecorder diagnostics;
    ASSERT_EQ(Open(db), 0);
    EXPECT_TRUE(diagnostics.linesStartingWith("TKVDataBase.OpenTestTables::").empty());
    EXPECT_TRUE(diagnostics.assertions().empty());
    ASSERT_NO_FATAL_FAILURE(VerifyThroughQueries());
    ASSERT_NO_FATAL_FAILURE(VerifyStored());
  }
}

}  // namespace
