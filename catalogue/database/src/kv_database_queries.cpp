// TKVDataBase: the queries the GUI thread gets answered through the disk's
// fragment buffer: a channel's days and time span, and one day's fragment
// records in batches.
#include <algorithm>

#include "catalogue/disk_event_log.h"
#include "catalogue/fragment_names.h"
#include "catalogue/kv_database.h"
#include "common/channel.h"
#include "diagnostics/diag_bridge.h"
#include "engine_result.h"
#include "table_walk.h"

namespace korvane {
namespace {

// Answers questions about a channel from its two tables. The index table has one record per day
// with a fragment count, and the fragment table holds the records themselves in time order.
// GetChannelInfo and HasDay read the days; StartDay and NextDayBatch form a pair in which the
// first notes the day and the second hands out its records page by page. Their shared state is
// dayQueryStart and dayCursor in the channel, so a channel has one running day query at a time.
void PutFileTime(std::vector<uint32_t>& block, size_t at, ArcTime time) {
  const auto fileTime = static_cast<uint64_t>(ArcTimeToFileTime(time));
  block[at] = static_cast<uint32_t>(fileTime);
  block[at + 1] = static_cast<uint32_t>(fileTime >> 32);
}

}  // namespace

// Fills block with one word per day followed by two file times, the oldest and the newest
// fragment's, low word first. For 3 days that makes 7 words: the days at 0 to 2, the oldest time
// at 3 and 4, the newest at 5 and 6. An empty channel gives DB_OK with an empty block.
int32_t TKVDataBase::GetChannelInfo(int32_t channel, std::vector<uint32_t>& block, int32_t& dayCount) {
  block.clear();
  dayCount = 0;
  if (!HasTables(channel, false, "TKVDataBase.GetChannelInfo")) return kResultNoChannelTables;
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  int32_t days = 0;
  int32_t result = state.indexTable->GetCount(&days);
  if (result != DB_OK) return Reported(result, "TKVDataBase.GetChannelInfo");
  if (days == 0) return DB_OK;

  std::vector<uint32_t> answer(static_cast<size_t>(days) + 4);
  result = ForEachRecord(*state.indexTable, 0, days, TIndexRecord::kSize, [&](const uint8_t* bytes, int32_t index) {
    answer[static_cast<size_t>(index)] = ArcTimeToDay(TIndexRecord::Read(bytes).time);
    return true;
  });
  TArhivRecord oldest, newest;
  if (result == DB_OK) result = ReadFirst(*state.arhivTable, oldest);
  if (result == DB_OK) result = ReadLast(*state.arhivTable, newest);
  if (result != DB_OK) return Reported(result, "TKVDataBase.GetChannelInfo");
  PutFileTime(answer, static_cast<size_t>(days), oldest.time);
  PutFileTime(answer, static_cast<size_t>(days) + 2, newest.time);
  // Handed over only now, so that after a failure the caller finds an empty block and a dayCount
  // of 0, not half an answer.
  block = std::move(answer);
  dayCount = days;
  return DB_OK;
}

// Walks the day records until one matches. A channel without tables or a count that cannot be read
// also gives false, so false does not prove that the day is absent.
bool TKVDataBase::HasDay(int32_t channel, uint32_t day) {
  if (!ValidChannel(channel, "TKVDataBase.HasDay: channel out of range")) return false;
  const TTabChannel& state = channels_[static_cast<size_t>(channel)];
  if (state.indexTable == nullptr) return false;
  int32_t days = 0;
  if (state.indexTable->GetCount(&days) != DB_OK) return false;
  bool found = false;
  ForEachRecord(*state.indexTable, 0, days, TIndexRecord::kSize, [&](const uint8_t* bytes, int32_t) {
    found = ArcTimeToDay(TIndexRecord::Read(bytes).time) == day;
    return !found;
  });
  return found;
}

int32_t TKVDataBase::StartDay(int32_t channel, ArcTime dayStart) {
  if (!ValidChannel(channel, "TKVDataBase.StartDay: channel out of range")) return 0;
  DIAG_ASSERT_MSG(dayStart != 0, "TKVDataBase.StartDay: no day");
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  state.dayQueryStart = dayStart;
  // A cursor below 0 means that the day's place in the fragment table is not yet known;
  // NextDayBatch looks it up on its first call.
  state.dayCursor = -1;
  return 0;
}

// Returns 1 when the day is complete, 0 when more may follow, or an error code. records points
// into the page that the engine gave out and is not a copy.
int32_t TKVDataBase::NextDayBatch(int32_t channel, const uint8_t*& records, int32_t& count, int32_t maxRecords) {
  constexpr int32_t kDayComplete = 1;
  constexpr int32_t kMoreMayFollow = 0;
  records = nullptr;
  count = 0;
  if (!HasTables(channel, false, "TKVDataBase.NextDayBatch")) return kResultNoChannelTables;
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  const uint32_t day = ArcTimeToDay(state.dayQueryStart);
  // A query the database never started (or forgot at a close) is no day
  // without records: the caller must not take it for a complete day.
  if (day == 0 || maxRecords < 1) {
    DIAG_ASSERT_MSG(false, "TKVDataBase.NextDayBatch: no day requested, or no room");
    return DB_WRONG_STATE;
  }

  int32_t result = DB_OK;
  // Also reached when DeleteOldest lowers a cursor of 0 to -1, which makes the day's place be
  // looked up afresh.
  if (state.dayCursor < 0) {
    // The day's first fragment follows the fragments of the days before it.
    int32_t days = 0;
    if ((result = state.indexTable->GetCount(&days)) != DB_OK) return Reported(result, "TKVDataBase.NextDayBatch");
    int64_t before = 0;
    bool found = false;
    result = ForEachRecord(*state.indexTable, 0, days, TIndexRecord::kSize, [&](const uint8_t* bytes, int32_t) {
      const TIndexRecord record = TIndexRecord::Read(bytes);
      const uint32_t recordDay = ArcTimeToDay(record.time);
      if (recordDay == day) {
        DIAG_ASSERT_MSG(record.count != 0, "TKVDataBase.NextDayBatch: the day counts no fragment");
        found = true;
      }
      // Day records are in ascending order, so the walk can stop at the day itself or at the first
      // later one. If earlier days count 5 and 7 fragments, before ends at 12, the index of the
      // day's first fragment.
      if (recordDay >= day) return false;
      before += record.count;
      return true;
    });
    if (result != DB_OK) return Reported(result, "TKVDataBase.NextDayBatch");
    // A day without a record has no fragments, which is a complete answer and not an error.
    if (!found) return kDayComplete;
    state.dayCursor = static_cast<int32_t>(before);
  }

  int32_t total = 0;
  if ((result = state.arhivTable->GetCount(&total)) != DB_OK) return Reported(result, "TKVDataBase.NextDayBatch");
  if (state.dayCursor >= total) return kDayComplete;
  void* page = nullptr;
  int32_t onPage = 0;
  if ((result = state.arhivTable->GetRecords(state.dayCursor, &page, &onPage)) != DB_OK) {
    return Reported(result, "TKVDataBase.NextDayBatch");
  }
  // A successful call that brings no records is turned into an error, since otherwise the caller
  // would keep asking without getting any further.
  if (page == nullptr || onPage < 1) return Reported(DB_RECORD_INDEX, "TKVDataBase.NextDayBatch");
  const auto* bytes = static_cast<const uint8_t*>(page);
  // With 40 records on the page and room for 25, at most 25 are looked at, and the next call goes
  // on from there.
  const int32_t limit = std::min(onPage, maxRecords);
  int32_t taken = 0;
  bool otherDay = false;
  for (; taken < limit; ++taken) {
    // The page may run on into the following day, so the batch is cut at the first record of
    // another day.
    if (ArcTimeToDay(TArhivRecord::Read(bytes + static_cast<size_t>(taken) * TArhivRecord::kSize).time) != day) {
      otherDay = true;
      break;
    }
  }
  records = bytes;
  count = taken;
  state.dayCursor += taken;
  // A batch that ends at its page's end, or at the room, may have more of the
  // day after it; the next call finds out (and may hand out nothing).
  return otherDay || state.dayCursor >= total ? kDayComplete : kMoreMayFollow;
}

// Tells whether a fragment's path can be named. If not, the fragment is reported by its name and
// path index, and the caller gets false.
bool TKVDataBase::AnswerableFragment(int32_t channel, const TArhivRecord& record) {
  std::string path;
  if (StoredPath(channel, record.pathIndex, path)) return true;
  Post(kMsgUnmappedFragment, kDiskEventCleaner, 0, channel,
       {FragmentRelativeName(record.time, ChannelToTabChannel(channel)), record.pathIndex});
  return false;
}

}  // namespace korvane
