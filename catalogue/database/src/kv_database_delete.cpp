// TKVDataBase.DeleteOldest: a channel's oldest fragment record leaves its
// table, and its day record counts one less (or goes with its last fragment).
#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"
#include "engine_result.h"
#include "table_walk.h"

namespace korvane {
namespace {

// Deletes the record of a transaction begun with BeginDeleteFirst.
int32_t FinishDeleteFirst(CLogicalTable& table) {
  // The caller must have begun the transaction on this same table; the call ends it either way, by
  // the commit below or by the rollback.
  const int32_t result = table.DeleteFirst(1);
  if (result != DB_OK) {
    table.Rollback();
    return result;
  }
  return table.Commit();
}

}  // namespace

// Reads the oldest fragment and the first day record, deletes the fragment, then either deletes
// the day record or rewrites it with a lower count. The channel's pendingDay, dayNumber and
// dayCursor are kept in step with the tables. pathIndex and time are set once both reads have
// succeeded, so a caller must not use them without DB_OK.
int32_t TKVDataBase::DeleteOldest(int32_t channel, int32_t& pathIndex, ArcTime& time) {
  if (!HasTables(channel, true, "TKVDataBase.DeleteOldest")) return kResultNoChannelTables;
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  TArhivRecord oldest;
  TIndexRecord firstDay;
  int32_t result = ReadFirst(*state.arhivTable, oldest);
  if (result == DB_OK) result = ReadFirst(*state.indexTable, firstDay);
  if (result != DB_OK) return Reported(result, "TKVDataBase.DeleteOldest");
  pathIndex = oldest.pathIndex;
  time = oldest.time;
  DIAG_ASSERT_MSG(ArcTimeToDay(firstDay.time) == ArcTimeToDay(oldest.time),
                  "TKVDataBase.DeleteOldest: the oldest fragment is not of the first day");
  DIAG_ASSERT_MSG(firstDay.count != 0, "TKVDataBase.DeleteOldest: the first day counts no fragment");
  // Decides whether the index table takes part in the deletion at all; when it is false no
  // transaction is begun there, and none may be rolled back.
  const bool lastOfDay = firstDay.count == 1;

  // Both deletions are begun before either is made, so that a refusal changes nothing.
  if ((result = state.arhivTable->BeginDeleteFirst(1)) != DB_OK) return Reported(result, "TKVDataBase.DeleteOldest");
  if (lastOfDay && (result = state.indexTable->BeginDeleteFirst(1)) != DB_OK) {
    state.arhivTable->Rollback();
    return Reported(result, "TKVDataBase.DeleteOldest");
  }
  if ((result = FinishDeleteFirst(*state.arhivTable)) != DB_OK) {
    // The day record has only been begun, not deleted, so rolling it back leaves the index table
    // as it was.
    if (lastOfDay) state.indexTable->Rollback();
    return Reported(result, "TKVDataBase.DeleteOldest");
  }
  // The table's head moved under the day query.
  if (state.dayCursor >= 0) --state.dayCursor;

  if (lastOfDay) {
    if ((result = FinishDeleteFirst(*state.indexTable)) != DB_OK || (result = FlushChannel(channel)) != DB_OK) {
      return Reported(result, "TKVDataBase.DeleteOldest");
    }
    int32_t days = 0;
    if ((result = state.indexTable->GetCount(&days)) != DB_OK) return Reported(result, "TKVDataBase.DeleteOldest");
    // The channel is now empty, so the values that describe its newest day go back to zero.
    // ReadLast below needs at least one record.
    if (days == 0) {
      state.pendingDay = {};
      state.dayNumber = 0;
      state.newestTime = 0;
      return DB_OK;
    }
    TIndexRecord newest;
    if ((result = ReadLast(*state.indexTable, newest)) != DB_OK) return Reported(result, "TKVDataBase.DeleteOldest");
    // The pending day is read again from the last index record, so that memory and table agree
    // after the deletion.
    state.pendingDay = newest;
    state.dayNumber = ArcTimeToDay(newest.time);
    return DB_OK;
  }
  if (firstDay.count == 0) return DB_OK;

  // When the first day is also the pending one, its count lives in two places, the index record
  // and pendingDay, and both must go down together. With 5 fragments, pendingDay.count becomes 4
  // here, the newest fragment's ordinal is rewritten to 4, and the index record gets its 4 at the
  // end.
  if (ArcTimeToDay(firstDay.time) == state.dayNumber) {
    // The channel's only day: its newest fragment's ordinal follows the count.
    DIAG_ASSERT_MSG(state.pendingDay.count == firstDay.count, "TKVDataBase.DeleteOldest: pending count differs");
    state.pendingDay.count = static_cast<uint16_t>(firstDay.count - 1);
    TArhivRecord newest;
    if ((result = ReadLast(*state.arhivTable, newest)) != DB_OK) return Reported(result, "TKVDataBase.DeleteOldest");
    DIAG_ASSERT_MSG(ArcTimeToDay(newest.time) == state.dayNumber,
                    "TKVDataBase.DeleteOldest: the newest fragment is not of the pending day");
    if (newest.ordinal != state.pendingDay.count) {
      newest.ordinal = state.pendingDay.count;
      const auto bytes = newest.Write();
      if ((result = state.arhivTable->UpdateLast(bytes.data())) != DB_OK) {
        return Reported(result, "TKVDataBase.DeleteOldest");
      }
    }
  }
  firstDay.count = static_cast<uint16_t>(firstDay.count - 1);
  const auto bytes = firstDay.Write();
  return Reported(state.indexTable->UpdateFirst(bytes.data()), "TKVDataBase.DeleteOldest");
}

}  // namespace korvane
