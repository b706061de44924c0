// TKVDataBase.OpenTestTables: every channel's tables are loaded, their shape
// checked, a damaged channel repaired and its state rebuilt; then the disk's
// own tables are opened.
#include <cstring>
#include <string>

#include "catalogue/archive_disk.h"
#include "catalogue/archive_path_list.h"
#include "catalogue/disk_event_log.h"
#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"
#include "kv_database_format.h"
#include "platform/text.h"
#include "table_walk.h"

namespace korvane {
namespace {

// A table is usable when its records have the layout's size, whatever its
// type word: every read and every append moves exactly that many bytes.
int32_t CheckShape(CLogicalTable& table, size_t layoutSize) {
  int32_t recordSize = 0;
  const int32_t result = table.GetRecordSize(&recordSize);
  if (result != DB_OK) return result;
  // A negative record size becomes a huge unsigned value in the cast, so it fails the comparison
  // like any other wrong size.
  return static_cast<size_t>(recordSize) == layoutSize ? DB_OK : kResultWrongTableShape;
}

// '%' in the path must not act as a conversion of the line's format.
std::string FormatLiteral(std::string_view text) {
  std::string literal;
  for (const char c : text) {
    // A doubled sign prints as one: a path holding "a%d" is passed on as "a%%d" and comes out as
    // "a%d" again, taking none of the values.
    if (c == '%') literal += '%';
    literal += c;
  }
  return literal;
}

}  // namespace

// The text is itself the format, with the path joined to its end. Only the path has its percent
// signs doubled, so conversions in the text still take the values in order. The length of the list
// picks the output call; an empty list, or one of four or more, prints no line.
void TKVDataBase::DiagLine(const std::string& text, std::initializer_list<int32_t> values) const {
  const std::string format = text + FormatLiteral(path_);
  const int32_t* v = values.begin();
  switch (values.size()) {
    case 1:
      DiagOutputLine1(format.c_str(), v[0]);
      break;
    case 2:
      DiagOutputLine2(format.c_str(), v[0], v[1]);
      break;
    case 3:
      DiagOutputLine3(format.c_str(), v[0], v[1], v[2]);
      break;
    default:
      DIAG_ASSERT_MSG(false, "TKVDataBase: a diagnostic line takes one to three values");
  }
}

// The first channel that fails ends the loop, and the disk's own tables are opened only when all
// channels have passed. A result equal to quietCode is returned like any other but raises no
// assertion and posts no event.
int32_t TKVDataBase::OpenTestTables(int32_t rescan, TArchivePathList& diskPaths, int32_t quietCode,
                                    IArchiveDisk& disk) {
  if (database_ == nullptr) {
    DIAG_ASSERT_MSG(false, "TKVDataBase.OpenTestTables: no database");
    return DB_WRONG_STATE;
  }
  scanCount_ = 0;
  int32_t result = DB_OK;
  // Declared outside the loop so that the report can name the channel that failed. After a full
  // loop it equals kChannelCount, which tells a failure of OpenDiskTables from that of a channel.
  int32_t channel = 0;
  for (; channel < kChannelCount; ++channel) {
    result = CheckChannel(channel, rescan, diskPaths);
    if (result != DB_OK) break;
    if (channels_[static_cast<size_t>(channel)].needsScan != 0) ++scanCount_;
    if (StopRequested(&disk, 0) == 1) {
      result = kResultStopped;
      // OpenDiskTables stores these bits on a complete run but is skipped after a stop, so the
      // flags of the channels checked so far are stored here.
      StoreScanBits();
      break;
    }
  }
  if (result == DB_OK) result = OpenDiskTables();

  if (result != DB_OK && result != quietCode) {
    const std::string text = "Error:" + std::to_string(result) + " ChannelTab:" + std::to_string(channel);
    DIAG_ASSERT_MSG(false, text.c_str());
    Post(kMsgChannelTableOpenError, kDiskEventError, result, channel, {result, path_, channel});
  }
  return result;
}

int32_t TKVDataBase::OpenChannelTables(int32_t channel, std::array<int32_t, 3>& checkFlags) {
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  CLogicalTable** tables[] = {&state.arhivTable, &state.indexTable, &state.pathTable};
  for (int32_t k = 0; k < kTablesPerChannel; ++k) {
    // A channel's tables have consecutive numbers in the order of the array above: with three to a
    // channel, channel 2 has 6, 7 and 8. IndexTableOf has to agree with this order, because
    // RebuildIndexTable reopens the second table through it.
    const int32_t result = database_->OpenTable(channel * kTablesPerChannel + k, 1, &checkFlags[static_cast<size_t>(k)],
                                                tables[k]);
    if (result != DB_OK) return TableOpenFailure(result);
    if (*tables[k] == nullptr) {
      const std::string text = "TKVDataBase.OpenTestTables: no table interface, channel " + std::to_string(channel);
      DIAG_ASSERT_MSG(false, text.c_str());
      return DB_WRONG_STATE;
    }
  }
  return DB_OK;
}

// The three counts are local copies that must follow the tables: wherever a table is cleared and
// the check goes on, its count becomes 0 too, and the later steps are chosen by these counts.
int32_t TKVDataBase::CheckChannel(int32_t channel, int32_t rescan, TArchivePathList& diskPaths) {
  TTabChannel& state = channels_[static_cast<size_t>(channel)];

  char name[kStoredNameLength] = {};
  int32_t result = database_->GetTableName(static_cast<uint32_t>(channel), name, sizeof name);
  if (result != DB_OK) return result;
  {
    platform::CriticalSectionLock hold(lock_);
    // The stored name may fill the whole buffer without a closing NUL, so strnlen bounds its
    // length. The lock guards state.name, which ReleaseTables reads under the same lock.
    state.name = platform::Cp1251ToUtf8(std::string_view(name, strnlen(name, sizeof name)));
  }

  std::array<int32_t, 3> checkFlags{};
  if ((result = OpenChannelTables(channel, checkFlags)) != DB_OK) return result;
  // The shapes are settled before any record is read, because the walks decode raw bytes by fixed
  // layouts.
  if ((result = CheckShape(*state.arhivTable, TArhivRecord::kSize)) != DB_OK) return result;
  if ((result = CheckShape(*state.indexTable, TIndexRecord::kSize)) != DB_OK) return result;
  if ((result = CheckShape(*state.pathTable, TPathRecord::kSize)) != DB_OK) return result;

  int32_t arhivCount = 0, indexCount = 0, pathCount = 0;
  if ((result = state.arhivTable->GetCount(&arhivCount)) != DB_OK) return result;
  if ((result = state.indexTable->GetCount(&indexCount)) != DB_OK) return result;
  if ((result = state.pathTable->GetCount(&pathCount)) != DB_OK) return result;

  const bool damaged = checkFlags[0] != 0 || checkFlags[1] != 0 || checkFlags[2] != 0;
  // On a close with code 0, ReleaseTables resets needsScan unless repairPending is set, so this
  // keeps the scan owed if the session ends before it is done.
  if (damaged) state.repairPending = true;
  if (rescan != 0 || damaged) state.needsScan = 1;

  // Consistent counts are all zero or all above zero. With 0 fragments, 5 days and 2 paths, the
  // days are cleared, repairPending is set, both paths are offered to the scan and the path table
  // is cleared. With 40 fragments, 0 days and 2 paths, nothing is cleared here and CheckDays
  // rebuilds the days.
  if (arhivCount + indexCount + pathCount > 0 && (arhivCount == 0 || indexCount == 0 || pathCount == 0)) {
    state.needsScan = 1;
    // Fragments refer to their path by index, so with no path records none of them can be
    // resolved.
    if (pathCount == 0 && arhivCount > 0) {
      DiagLine("TKVDataBase.OpenTestTables:: Clear ArhivTable(ChanTab=%d) as PathTable is empty! DataBase= ", {channel});
      if ((result = state.arhivTable->Clear()) != DB_OK) return result;
      arhivCount = 0;
    }
    if (arhivCount == 0 && indexCount > 0) {
      // Days without fragments: the fragment table lost its records (a
      // damaged page count), and the scan is to find their files again.
      state.repairPending = true;
      DiagLine("TKVDataBase.OpenTestTables:: Clear IndexTable(ChanTab=%d) as ArhivTable is empty! DataBase= ",
               {channel});
      if ((result = ClearIndexTable(channel, indexCount)) != DB_OK) return result;
    }
    if (pathCount > 0 && arhivCount == 0) {
      // No records, nothing to scan for, unless the tables were found
      // damaged: then the scan looks under the channel's paths.
      if (state.repairPending) {
        // The paths have to be copied before the table that holds them is cleared below.
        if ((result = KeepPathsForScan(channel, pathCount, diskPaths)) != DB_OK) return result;
      } else {
        // This also cancels a scan asked for through rescan.
        state.needsScan = 0;
      }
      if ((result = state.pathTable->Clear()) != DB_OK) return result;
      pathCount = 0;
    }
  }

  // Paths out of place, or fragments out of order: none of the channel's
  // records can be trusted, and its scan finds their files again.
  bool sound = true;
  if (pathCount > 0 && (result = CheckPathIndexes(channel, pathCount, sound)) != DB_OK) return result;
  if (sound && arhivCount > 0 && (result = CheckFragmentOrder(channel, arhivCount, sound)) != DB_OK) return result;
  if (!sound) {
    if ((result = DropChannelRecords(channel, diskPaths)) != DB_OK) return result;
    arhivCount = indexCount = pathCount = 0;
  }
  if (arhivCount > 0) {
    if ((result = CheckDays(channel, arhivCount, indexCount, pathCount, diskPaths)) != DB_OK) return result;
  }
  // Paths are loaded last because CheckDays can change both conditions: it may empty the channel,
  // leaving pathCount at 0, or set needsScan, which makes LoadPaths add the paths to the disk's
  // list.
  if (pathCount > 0) return LoadPaths(channel, pathCount, diskPaths, true);
  return DB_OK;
}

// The verdict travels in inPlace, apart from the result code. Record 0 must carry index 0, record
// 1 index 1 and so on; a record at position 3 with index 4 ends the walk.
int32_t TKVDataBase::CheckPathIndexes(int32_t channel, int32_t pathCount, bool& inPlace) {
  inPlace = true;
  return ForEachRecord(*channels_[static_cast<size_t>(channel)].pathTable, 0, pathCount, TPathRecord::kSize,
                       [&](const uint8_t* bytes, int32_t position) {
                         const TPathRecord record = TPathRecord::Read(bytes);
                         if (record.pathIndex == position) return true;
                         // A fragment's path index may mean either: none of them can be trusted.
                         DiagLine("TKVDataBase.OpenTestTables:: Clear ArhivTable(ChanTab=%d) as PathIndex(%d) <> "
                                  "PathRecord position(%d)! DataBase= ",
                                  {channel, static_cast<int32_t>(record.pathIndex), position});
                         inPlace = false;
                         return false;
                       });
}

// An indexCount of 0 makes CheckDays skip its remaining checks and rebuild the table, so it is set
// only after the clear has succeeded.
int32_t TKVDataBase::ClearIndexTable(int32_t channel, int32_t& indexCount) {
  const int32_t result = channels_[static_cast<size_t>(channel)].indexTable->Clear();
  if (result == DB_OK) indexCount = 0;
  return result;
}

int32_t TKVDataBase::LoadPaths(int32_t channel, int32_t pathCount, TArchivePathList& diskPaths, bool mirror) {
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  return ForEachRecord(*state.pathTable, 0, pathCount, TPathRecord::kSize, [&](const uint8_t* bytes, int32_t) {
    const TPathRecord record = TPathRecord::Read(bytes);
    // The list is shared by the channels, so a path that another channel has already added is not
    // added twice.
    if (state.needsScan != 0 && !diskPaths.Contains(record.path)) {
      // A stored path is data: it joins the paths the disk scans and cleans only when sound.
      if (CheckArchivePath(record.path) == ArchivePathCheck::Accepted) {
        diskPaths.Add(record.path);
      } else {
        DIAG_ASSERT_MSG(false, "TKVDataBase.OpenTestTables: a stored archive path is refused");
      }
    }
    // A path refused above stays out of the disk's list but is still mirrored: fragments refer to
    // paths by position, and a gap would shift the later ones.
    if (!mirror) return true;
    platform::CriticalSectionLock hold(lock_);
    // From an empty mirror and a lastPathIndex of -1, its value after ResetChannels, the indexes
    // 0, 1, 2 pass both tests in turn.
    const bool inOrder = state.pathMirror.size() == record.pathIndex && state.lastPathIndex < record.pathIndex;
    DIAG_ASSERT_MSG(inOrder, "TKVDataBase.OpenTestTables: a path record out of order");
    state.pathMirror.push_back({record.path, record.pathIndex});
    state.lastPathIndex = record.pathIndex;
    return true;
  });
}

// LoadPaths adds to diskPaths only while needsScan is set, so callers must set the flag first or
// the paths are lost with the table.
int32_t TKVDataBase::KeepPathsForScan(int32_t channel, int32_t pathCount, TArchivePathList& diskPaths) {
  return LoadPaths(channel, pathCount, diskPaths, false);
}

int32_t TKVDataBase::DropChannelRecords(int32_t channel, TArchivePathList& diskPaths) {
  if (!HasTables(channel, true, "TKVDataBase.DropChannelRecords")) return kResultNoChannelTables;
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  // Its scan finds the files again under the channel's paths.
  state.needsScan = 1;
  state.repairPending = true;
  int32_t pathCount = 0;
  int32_t result = state.pathTable->GetCount(&pathCount);
  // If the paths cannot be read, the return below leaves all three tables uncleared.
  if (result == DB_OK) result = KeepPathsForScan(channel, pathCount, diskPaths);
  if (result != DB_OK) return result;
  for (CLogicalTable* table : {state.arhivTable, state.indexTable, state.pathTable}) {
    if ((result = table->Clear()) != DB_OK) return result;
  }
  // CheckDays may already have filled these from the last fragment before RebuildIndexTable met a
  // bad path index, so they are reset along with the tables.
  state.pendingDay = {};
  state.dayNumber = 0;
  state.newestTime = 0;
  return DB_OK;
}

int32_t TKVDataBase::OpenDiskTables() {
  // This point is reached only after all channels have passed, so a failed or stopped check leaves
  // the full-scan parameter as it was.
  int32_t result = database_->SetParam(kParamFullScan, 0);
  if (result == DB_OK) result = StoreScanBits();
  if (result != DB_OK) return result;
  int32_t checkFlags = 0;
  if ((result = database_->OpenTable(kDeleteQueueTable, 1, &checkFlags, &deleteQueue_)) != DB_OK) {
    return TableOpenFailure(result);
  }
  if (deleteQueue_ == nullptr) return DB_WRONG_STATE;
  if ((result = CheckShape(*deleteQueue_, TDeleteQueueRecord::kSize)) != DB_OK) return result;
  if ((result = database_->OpenTable(kSpareTable, 1, &checkFlags, &spareTable_)) != DB_OK) {
    return TableOpenFailure(result);
  }
  return DB_OK;
}

int32_t TKVDataBase::TableOpenFailure(int32_t result) {
  // The engine refuses a table beyond the count its header names: a header
  // naming fewer tables than every database of ours has is damaged.
  if (result != DB_BAD_ARGUMENT) return result;
  // With this verdict DeletesFile lets Close delete the file on DB_BAD_HEADER; with the verdict
  // still Unknown the file would be kept.
  headerVerdict_ = HeaderVerdict::Damaged;
  return DB_BAD_HEADER;
}

}  // namespace korvane
