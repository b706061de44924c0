// TKVDataBase.AddFragment: a fragment found by the scanner joins its
// channel's tables. The order of the writes keeps the tables usable after a
// crash at any point: a path is in the PathTable before a record names it,
// and a fragment is in the ArhivTable before its day counts it (the check at
// open mends a day record that lags behind).
#include <string>

#include "catalogue/disk_event_log.h"
#include "catalogue/disk_settings.h"
#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"
#include "engine_result.h"
#include "platform/ini_file.h"
#include "table_walk.h"

namespace korvane {
namespace {

// A fragment within this many records of the table's capacity pushes the oldest out.
constexpr int32_t kFullTableMargin = 10;
constexpr uint16_t kMaxDayCount = 0xFFFF;

}  // namespace

// A missing PathTable counts as closed only when withPaths is set. A refusal is reported with the
// operation and the channel number.
bool TKVDataBase::HasTables(int32_t channel, bool withPaths, const char* operation) const {
  if (!ValidChannel(channel, operation)) return false;
  const TTabChannel& state = channels_[static_cast<size_t>(channel)];
  const bool open = state.arhivTable != nullptr && state.indexTable != nullptr &&
                    (!withPaths || state.pathTable != nullptr);
  if (!open) {
    const std::string text = std::string(operation) + ": the channel's tables are not open, channel " +
                             std::to_string(channel);
    DIAG_ASSERT_MSG(false, text.c_str());
  }
  return open;
}

int32_t TKVDataBase::ReopenTable(int32_t tableIndex, CLogicalTable*& table) {
  // The engine's cache keeps one reference; the last client reference writes the pages.
  const int32_t left = table->Release();
  table = nullptr;
  // Release returns the references left, and 1 is the cache's own. Another count is reported, yet
  // the table is still reopened.
  if (left != 1) {
    const std::string text = "TKVDataBase: table " + std::to_string(tableIndex) + " still referenced, count " +
                             std::to_string(left);
    DIAG_ASSERT_MSG(false, text.c_str());
  }
  int32_t checkFlags = 0;
  const int32_t result = database_->OpenTable(tableIndex, 1, &checkFlags, &table);
  if (result != DB_OK) return Reported(result, "TKVDataBase: reopening a table");
  if (table == nullptr) {
    DIAG_ASSERT_MSG(false, "TKVDataBase: no table interface");
    return DB_WRONG_STATE;
  }
  DIAG_ASSERT_MSG(checkFlags == 0, "TKVDataBase: a table reopened with check flags");
  return DB_OK;
}

// Gets the channel's pages written by releasing and reopening each table in turn. It stops at the
// first failure, which leaves the later tables open but not flushed.
int32_t TKVDataBase::FlushChannel(int32_t channel) {
  if (!HasTables(channel, true, "TKVDataBase.FlushChannel")) return kResultNoChannelTables;
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  int32_t result = ReopenTable(ArhivTableOf(channel), state.arhivTable);
  if (result == DB_OK) result = ReopenTable(IndexTableOf(channel), state.indexTable);
  if (result == DB_OK) result = ReopenTable(PathTableOf(channel), state.pathTable);
  return result;
}

// Stores the mirror's paths up to pathIndex, one per pass and in index order. With lastPathIndex 4
// and pathIndex 6 it stores 5, then 6, and the third pass returns DB_OK. lock_ covers only the
// copy out of the mirror and the step of lastPathIndex, not the file and table writes between
// them.
int32_t TKVDataBase::StorePendingPaths(int32_t channel, int32_t pathIndex) {
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  while (true) {
    TPathRecord record;
    {
      platform::CriticalSectionLock hold(lock_);
      // A negative index becomes a huge size_t and is refused here too.
      if (static_cast<size_t>(pathIndex) >= state.pathMirror.size()) return kResultBadPath;
      if (state.lastPathIndex >= pathIndex) return DB_OK;
      const TPathMirrorItem& item = state.pathMirror[static_cast<size_t>(state.lastPathIndex + 1)];
      // Each pass stores the next index or stops, so the loop ends whatever the mirror holds.
      if (item.pathIndex != state.lastPathIndex + 1) {
        DIAG_ASSERT_MSG(false, "TKVDataBase.AddFragment: a mirror path out of place");
        return kResultBadPath;
      }
      record.pathIndex = static_cast<uint16_t>(item.pathIndex);
      record.path = item.path;
    }
    if (!FitsPathRecord(record.path)) {
      DIAG_ASSERT_MSG(false, "TKVDataBase.AddFragment: a mirror path too long to store");
      return kResultBadPath;
    }
    // The recorder reads the disk's paths from its settings file.
    if (!settingsPath_.empty()) {
      // The path is the key and its value stays empty; ReadDiskSettings collects the keys of this
      // same section.
      platform::IniFile(settingsPath_, platform::TextEncoding::Cp1251).writeString(kSettingsPathsSection, record.path, "");
    }
    int32_t result = AppendRecord(*state.pathTable, record);
    if (result == DB_OK) result = FlushChannel(channel);
    if (result != DB_OK) return result;
    // Advanced only after the append and the flush succeeded, so an index counts as stored only
    // when its path was written.
    platform::CriticalSectionLock hold(lock_);
    state.lastPathIndex = record.pathIndex;
  }
}

// Hands the channel's oldest record to Requeue as kPushedOut. When kind comes back as
// kNoCandidate, a message with the path goes to the event log.
int32_t TKVDataBase::PushOutOldest(int32_t channel) {
  TArhivRecord oldest;
  int32_t result = ReadFirst(*channels_[static_cast<size_t>(channel)].arhivTable, oldest);
  if (result != DB_OK) return result;
  int32_t kind = kPushedOut;
  std::string path;
  result = Requeue(kind, channel, path, oldest.time, oldest.sizeKb);
  if (result != DB_OK) return result;
  if (kind == kNoCandidate) Post(kMsgDeleteByHand, kDiskEventCleaner, 0, 0, {path});
  return DB_OK;
}

// Makes the IndexTable count the record just appended to the ArhivTable. On the pending day it
// rewrites the last day record; otherwise it settles the finished day and appends a new one.
int32_t TKVDataBase::AddDayRecord(int32_t channel, const TArhivRecord& record, bool sameDay) {
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  const uint32_t day = ArcTimeToDay(record.time);
  TIndexRecord stored;
  if (sameDay) {
    const int32_t result = ReadLast(*state.indexTable, stored);
    if (result != DB_OK) return result;
    DIAG_ASSERT_MSG(ArcTimeToDay(stored.time) == day && stored.count == state.pendingDay.count,
                    "TKVDataBase.AddFragment: the last day record is not the pending day");
    // The ordinal doubles as the day's new count: with 3 stored, the record has ordinal 4 and the
    // day record becomes its time and 4.
    state.pendingDay = {record.time, record.ordinal};
    const auto bytes = state.pendingDay.Write();
    return state.indexTable->UpdateLast(bytes.data());
  }

  if (state.dayNumber != 0) {
    int32_t result = ReadLast(*state.indexTable, stored);
    if (result != DB_OK) return result;
    DIAG_ASSERT_MSG(ArcTimeToDay(stored.time) == state.dayNumber,
                    "TKVDataBase.AddFragment: the last day record is not the pending day");
    // Written from memory even when the stored day differs, so the finished day ends with the time
    // and count last held in pendingDay.
    const auto bytes = state.pendingDay.Write();
    if ((result = state.indexTable->UpdateLast(bytes.data())) != DB_OK) return result;
  }
  const TIndexRecord newDay{record.time, 1};
  int32_t result = AppendRecord(*state.indexTable, newDay);
  if (result != DB_OK) return result;
  state.pendingDay = newDay;
  state.dayNumber = day;
  if ((result = FlushChannel(channel)) != DB_OK) return result;
  // Raised once per new day, not per fragment; ChannelHasRecords tests this counter against 0.
  platform::InterlockedIncrement(state.dataCounter);
  return DB_OK;
}

// Refuses what cannot be stored in order, stores missing paths, makes room, then appends the
// record and counts it in its day. The ordinal is written into the caller's record. An error can
// come after some tables were already changed.
int32_t TKVDataBase::AddFragment(int32_t channel, TArhivRecord& record) {
  if (!HasTables(channel, true, "TKVDataBase.AddFragment")) return kResultNoChannelTables;
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  const uint32_t day = ArcTimeToDay(record.time);
  if (day == 0 || record.time > kArcTimeMask) {
    DIAG_ASSERT_MSG(false, "TKVDataBase.AddFragment: a fragment time without a day");
    return kResultBadPath;
  }
  // Equal times pass, so two fragments may share one; only a strictly older one is refused, which
  // keeps the table in time order.
  if (record.time < state.newestTime) {
    DiagLine("TKVDataBase.AddFragment:: Fragment of channel(ChanTab=%d) older than the newest stored one(day %d) "
             "is not added! DataBase= ",
             {channel, static_cast<int32_t>(ArcTimeToDay(state.newestTime))});
    return kResultOutOfOrder;
  }
  // Counts and ordinals are 16 bits: one more would wrap to 0.
  if (day == state.dayNumber && state.pendingDay.count >= kMaxDayCount) {
    DiagLine("TKVDataBase.AddFragment:: Day(%d) of channel(ChanTab=%d) holds 65535 fragments, no more are added! "
             "DataBase= ",
             {static_cast<int32_t>(day), channel});
    return kResultDayFull;
  }

  int32_t result = StorePendingPaths(channel, record.pathIndex);
  if (result != DB_OK) return result;
  // Set before the record is written, so the channel stays marked when a later step here fails.
  state.needsScan = 1;

  int32_t capacity = 0, count = 0;
  if ((result = state.arhivTable->GetCapacity(&capacity)) != DB_OK ||
      (result = state.arhivTable->GetCount(&count)) != DB_OK) {
    return Reported(result, "TKVDataBase.AddFragment");
  }
  DIAG_ASSERT_MSG(state.dayNumber != 0 || count == 0, "TKVDataBase.AddFragment: records without a day");
  // With capacity 1000, a count of 990 still fits and 991 pushes one out. The count > 0 test keeps
  // a very small table from reading a first record that is not there.
  if (count + kFullTableMargin > capacity && count > 0) {
    if ((result = PushOutOldest(channel)) != DB_OK) return Reported(result, "TKVDataBase.AddFragment");
  }
  // A channel that gains its first record joins the next candidate refill.
  if (count == 0) refillCounter_ = kFullRefillEvery;

  // The push-out may have taken the channel's only day away.
  const bool sameDay = day == state.dayNumber;
  record.ordinal = sameDay ? static_cast<uint16_t>(state.pendingDay.count + 1) : 1;
  if ((result = AppendRecord(*state.arhivTable, record)) != DB_OK) return Reported(result, "TKVDataBase.AddFragment");
  // Moves on as soon as the record is in the ArhivTable, so the order check matches that table
  // even when the day record below fails.
  state.newestTime = record.time;
  return Reported(AddDayRecord(channel, record, sameDay), "TKVDataBase.AddFragment");
}

}  // namespace korvane
