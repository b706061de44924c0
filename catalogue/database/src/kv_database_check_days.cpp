// TKVDataBase.OpenTestTables, the day table against the fragment table: a
// channel's IndexTable that disagrees with its ArhivTable is cleared and
// rebuilt, and the channel is flagged for a scan. Damaged counts and
// ordinals never fail the open: they cost the channel its IndexTable.
#include <string>

#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"
#include "table_walk.h"

namespace korvane {
namespace {

uint32_t Day(ArcTime time) { return ArcTimeToDay(time); }
int32_t Int(uint32_t value) { return static_cast<int32_t>(value); }

}  // namespace

// Needs arhivCount above 0, since the first and last fragments are read at once. The counts are
// references because a repair here can empty the index table or the whole channel, and
// CheckChannel goes on with what is left.
int32_t TKVDataBase::CheckDays(int32_t channel, int32_t& arhivCount, int32_t& indexCount, int32_t& pathCount,
                               TArchivePathList& diskPaths) {
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  TArhivRecord first, last;
  int32_t result = ReadFirst(*state.arhivTable, first);
  if (result == DB_OK) result = ReadLast(*state.arhivTable, last);
  if (result != DB_OK) return result;

  // Valid indexes run from 0 to pathCount - 1. Only the two end records are tested here;
  // RebuildIndexTable tests each record it walks.
  bool unmappable = first.pathIndex >= pathCount || last.pathIndex >= pathCount;
  if (!unmappable) {
    // A check that clears the index table also sets indexCount to 0, so the checks after it are
    // skipped and the rebuild below runs, just as for a table that was empty from the start.
    if (indexCount > 0 && (result = CheckFirstDay(channel, first, arhivCount, indexCount)) != DB_OK) return result;
    // The newest fragment sets the channel's current day. If the index is rebuilt, pendingDay and
    // dayNumber are set again from the counted records.
    state.newestTime = last.time;
    state.pendingDay = {last.time, last.ordinal};
    state.dayNumber = Day(last.time);
    if (indexCount > 0 && (result = CheckLastDay(channel, last, indexCount)) != DB_OK) return result;
    if (indexCount > 0 && (result = CheckDayCounts(channel, arhivCount, last, indexCount)) != DB_OK) return result;
    if (indexCount == 0) {
      state.needsScan = 1;
      if ((result = RebuildIndexTable(channel, arhivCount, pathCount, unmappable)) != DB_OK) return result;
    }
  }
  if (unmappable) {
    DiagLine("TKVDataBase.OpenTestTables:: Clear ArhivTable(ChanTab=%d) as a PathIndex >= CountPathRecords(%d)! "
             "DataBase= ",
             {channel});
    if ((result = DropChannelRecords(channel, diskPaths)) != DB_OK) return result;
    arhivCount = indexCount = pathCount = 0;
    return DB_OK;
  }
  // Reached only when the channel keeps its records; a dropped channel returns above.
  platform::InterlockedIncrement(state.dataCounter);
  return DB_OK;
}

// A wrong day or a zero count costs the whole index table, while a wrong count alone is corrected
// in place by counting the fragments.
int32_t TKVDataBase::CheckFirstDay(int32_t channel, const TArhivRecord& first, int32_t arhivCount,
                                   int32_t& indexCount) {
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  TIndexRecord day;
  int32_t result = ReadFirst(*state.indexTable, day);
  if (result != DB_OK) return result;
  const uint32_t firstDay = Day(first.time);
  if (Day(day.time) != firstDay) {
    DiagLine("TKVDataBase.OpenTestTables:: Clear IndexTable(ChanTab=%d) as First Day ArhivRecord(%d) <> First Day "
             "IndexRecord(%d)! DataBase= ",
             {channel, Int(firstDay), Int(Day(day.time))});
    return ClearIndexTable(channel, indexCount);
  }
  const int32_t count = day.count;
  if (count == 0) {
    DiagLine("TKVDataBase.OpenTestTables:: Clear IndexTable(ChanTab=%d) as First Day CountIndexRecords is zero! "
             "DataBase= ",
             {channel});
    return ClearIndexTable(channel, indexCount);
  }
  // No fragment exists at position count to compare with. A count above arhivCount is left to
  // CheckDayCounts, where the sum cannot match.
  if (count >= arhivCount) return DB_OK;

  TArhivRecord lastOfDay, firstOfNext;
  if ((result = ReadRecordAt(*state.arhivTable, count - 1, lastOfDay)) != DB_OK) return result;
  if ((result = ReadRecordAt(*state.arhivTable, count, firstOfNext)) != DB_OK) return result;
  // With a count of 5, fragment 4 must still be of the first day and fragment 5 of another one.
  if (Day(lastOfDay.time) == firstDay && Day(firstOfNext.time) != firstDay) return DB_OK;

  state.needsScan = 1;
  int32_t leading = 0;
  // CheckFragmentOrder has already shown that times do not decrease, so the first day's fragments
  // lie together and the walk can stop at the first other day. If the index says 7 but only
  // fragments 0 to 4 match, leading ends at 5 and replaces the 7.
  result = ForEachRecord(*state.arhivTable, 0, arhivCount, TArhivRecord::kSize, [&](const uint8_t* bytes, int32_t) {
    if (Day(TArhivRecord::Read(bytes).time) != firstDay) return false;
    ++leading;
    return true;
  });
  if (result != DB_OK) return result;
  day.count = static_cast<uint16_t>(leading);
  const auto bytes = day.Write();
  return state.indexTable->UpdateFirst(bytes.data());
}

// An index record carries the time of its day's last fragment and the day's fragment count, so the
// last one must match the newest fragment's time and ordinal.
int32_t TKVDataBase::CheckLastDay(int32_t channel, const TArhivRecord& last, int32_t& indexCount) {
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  TIndexRecord day;
  const int32_t result = ReadLast(*state.indexTable, day);
  if (result != DB_OK) return result;
  if (Day(day.time) != Day(last.time)) {
    DiagLine("TKVDataBase.OpenTestTables:: Clear IndexTable(ChanTab=%d) as Last Day ArhivRecord(%d) <> Last Day "
             "IndexRecord(%d)! DataBase= ",
             {channel, Int(Day(last.time)), Int(Day(day.time))});
    return ClearIndexTable(channel, indexCount);
  }
  if (day.time == last.time && day.count == last.ordinal) return DB_OK;

  state.needsScan = 1;
  // An ordinal of 0 is no count to copy: the rebuild numbers the day again.
  if (indexCount < 2 || last.ordinal == 0) {
    DiagLine("TKVDataBase.OpenTestTables:: Clear IndexTable(ChanTab=%d) as Last ArhivRecord DateTime <> Last "
             "DateTime IndexRecord or DayRecordCounts(%d <> %d)! DataBase= ",
             {channel, Int(last.ordinal), Int(day.count)});
    return ClearIndexTable(channel, indexCount);
  }
  // For example, an index record with count 6 against a last fragment with ordinal 7 takes over
  // that fragment's time and the count 7. indexCount stays as it is, so CheckDayCounts still tests
  // the result against the whole table.
  day.time = last.time;
  day.count = last.ordinal;
  const auto bytes = day.Write();
  return state.indexTable->UpdateLast(bytes.data());
}

int32_t TKVDataBase::CheckDayCounts(int32_t channel, int32_t arhivCount, const TArhivRecord& last,
                                    int32_t& indexCount) {
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  // Damaged counts can add up past the range of 32 bits, so the sum is kept in 64.
  int64_t sum = 0;
  TIndexRecord newest;
  uint32_t previousDay = 0;
  int32_t result =
      ForEachRecord(*state.indexTable, 0, indexCount, TIndexRecord::kSize, [&](const uint8_t* bytes, int32_t index) {
        const TIndexRecord day = TIndexRecord::Read(bytes);
        sum += day.count;
        // With a single index record this position is -1 and is not met; previousDay then stays 0
        // and is not used, as the function returns before comparing it.
        if (index == indexCount - 2) previousDay = Day(day.time);
        if (index == indexCount - 1) newest = day;
        return true;
      });
  if (result != DB_OK) return result;

  // CheckLastDay has just found these equal or written them equal, so a difference means the table
  // reads back otherwise.
  if (newest.count != last.ordinal) {
    DiagLine("TKVDataBase.OpenTestTables:: Clear IndexTable(ChanTab=%d) as Last Day CountArhivRecords(%d) <> Last "
             "Day CountIndexRecords(%d)! DataBase= ",
             {channel, Int(last.ordinal), Int(newest.count)});
    const std::string text = "TKVDataBase.OpenTestTables: last day count differs, " + path_;
    DIAG_ASSERT_MSG(false, text.c_str());
    return ClearIndexTable(channel, indexCount);
  }
  // Three days of 10, 20 and 5 fragments need an arhivCount of exactly 35.
  if (sum != arhivCount) {
    DiagLine("TKVDataBase.OpenTestTables:: Clear IndexTable(ChanTab=%d) as CountArhivRecords(%d) <> "
             "CountIndexRecords(%d)! DataBase= ",
             {channel, arhivCount, static_cast<int32_t>(sum)});
    return ClearIndexTable(channel, indexCount);
  }
  if (indexCount < 2) return DB_OK;

  // The last day's first fragment; the earlier days' counts put it inside the table.
  const int64_t lastDayStart = sum - newest.count;
  // Keeps k - 1 and k inside the table for the reads below. Counts of 10 and 0 with 10 fragments
  // pass the sum test, yet the last day would start at 10, one past the last fragment.
  if (lastDayStart <= 0 || lastDayStart >= arhivCount) {
    DIAG_ASSERT_MSG(false, "TKVDataBase.OpenTestTables: the last day starts outside the ArhivTable");
    return ClearIndexTable(channel, indexCount);
  }
  const auto k = static_cast<int32_t>(lastDayStart);
  TArhivRecord before, start;
  if ((result = ReadRecordAt(*state.arhivTable, k - 1, before)) != DB_OK) return result;
  // With days of 10, 20 and 5, k is 30: fragment 29 must belong to the second day and fragment 30
  // to the third. A matching sum does not prove this, as two wrong counts can cancel out.
  if (Day(before.time) != previousDay) {
    DiagLine("TKVDataBase.OpenTestTables:: Clear IndexTable(ChanTab=%d)1 as PrevLast Day ArhivRecord(%d) <> "
             "PrevLast Day IndexRecord(%d)! DataBase= ",
             {channel, Int(Day(before.time)), Int(previousDay)});
    return ClearIndexTable(channel, indexCount);
  }
  if ((result = ReadRecordAt(*state.arhivTable, k, start)) != DB_OK) return result;
  if (Day(start.time) != Day(newest.time)) {
    DiagLine("TKVDataBase.OpenTestTables:: Clear IndexTable(ChanTab=%d)2 as PrevLast Day ArhivRecord(%d) <> "
             "PrevLast Day IndexRecord(%d)! DataBase= ",
             {channel, Int(Day(start.time)), Int(Day(newest.time))});
    return ClearIndexTable(channel, indexCount);
  }
  return DB_OK;
}

// Expects an empty index table and at least one fragment. One walk gathers neighbouring fragments
// of the same day into pending and appends it when the day changes: days A, A, A, B, B give a
// count of 3 during the walk and 2 after it.
int32_t TKVDataBase::RebuildIndexTable(int32_t channel, int32_t arhivCount, int32_t pathCount, bool& unmappable) {
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  TIndexRecord pending;
  uint32_t pendingDay = 0;
  // The callback can only say whether to go on, so an append error is carried out of the walk in
  // this variable.
  int32_t appendResult = DB_OK;
  int32_t result =
      ForEachRecord(*state.arhivTable, 0, arhivCount, TArhivRecord::kSize, [&](const uint8_t* bytes, int32_t) {
        const TArhivRecord record = TArhivRecord::Read(bytes);
        if (record.pathIndex >= pathCount) {
          // Index records may already have been appended by now; CheckDays sees the flag and
          // clears all three tables.
          unmappable = true;
          return false;
        }
        const uint32_t day = Day(record.time);
        // 0 means that no day has been started. No fragment can have day 0 here, because
        // CheckFragmentOrder rejects such times.
        if (pendingDay != 0 && day != pendingDay) {
          if ((appendResult = AppendRecord(*state.indexTable, pending)) != DB_OK) return false;
          DIAG_ASSERT_MSG(record.ordinal == 1, "TKVDataBase.OpenTestTables: a day's first fragment is not number 1");
          pending.count = 0;
        }
        // Overwritten by each fragment, so the record ends with the time of the day's last one,
        // which CheckLastDay compares.
        pending.time = record.time;
        ++pending.count;
        pendingDay = day;
        return true;
      });
  if (result == DB_OK) result = appendResult;
  if (result != DB_OK || unmappable) return result;
  // No change of day follows the last day, so it is appended after the walk.
  if ((result = AppendRecord(*state.indexTable, pending)) != DB_OK) return result;
  state.pendingDay = pending;
  state.dayNumber = pendingDay;

  // Releasing the last client reference makes the engine write the table's pages.
  const int32_t references = state.indexTable->Release();
  // Cleared before the reopening, so that if OpenTable fails ReleaseTables does not release the
  // old pointer a second time.
  state.indexTable = nullptr;
  DIAG_ASSERT_MSG(references == 1, "TKVDataBase.OpenTestTables: the IndexTable is referenced elsewhere");
  int32_t checkFlags = 0;
  if ((result = database_->OpenTable(IndexTableOf(channel), 1, &checkFlags, &state.indexTable)) != DB_OK) return result;
  if (state.indexTable == nullptr) return DB_WRONG_STATE;

  TArhivRecord last;
  if ((result = ReadLast(*state.arhivTable, last)) != DB_OK) return result;
  // The last fragment's ordinal must equal its day's count, or CheckLastDay would find a mismatch
  // at the next open. An ordinal of 0 in a day of 7 fragments becomes 7.
  if (last.ordinal == pending.count) return DB_OK;
  last.ordinal = pending.count;
  const auto bytes = last.Write();
  return state.arhivTable->UpdateLast(bytes.data());
}

}  // namespace korvane
