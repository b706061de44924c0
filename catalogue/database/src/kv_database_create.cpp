// TKVDataBase.NewDatabase: a new, empty database with every table open and
// every channel marked for a scan.
#include <string>

#include "catalogue/archive_disk.h"
#include "catalogue/creation_geometry.h"
#include "catalogue/database_library.h"
#include "catalogue/disk_event_log.h"
#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"
#include "kv_database_format.h"

namespace korvane {
namespace {

// Creates a fresh database file through the engine and leaves its tables open in the object. One
// lambda runs the steps in order: create the file, check its format, store the parameters, open
// three tables per channel, store the scan bits, then open the delete queue and the spare table.
// The first step that fails ends the sequence, and the code after the lambda reports it with the
// channel that was reached.
int32_t OpenNewTable(CDataBase& database, int32_t index, CLogicalTable*& table) {
  int32_t checkFlags = 0;
  const int32_t result = database.OpenTable(index, 1, &checkFlags, &table);
  if (result == DB_OK) {
    DIAG_ASSERT_MSG(table != nullptr && checkFlags == 0, "TKVDataBase.NewDatabase: a new table opened unclean");
  }
  return result;
}

}  // namespace

int32_t TKVDataBase::NewDatabase(uint32_t clusterSize, uint32_t volumeSerial, IArchiveDisk& disk,
                                 std::string_view ownServerName) {
  // Declared outside the lambda so that the report below can name the channel at which the work
  // stopped; a failure before the channel loop reports 0.
  int32_t channel = 0;
  const int32_t result = [&]() -> int32_t {
    const CreateDBFunction create = BoundCreateDB();
    if (create == nullptr) {
      DIAG_ASSERT_MSG(false, "TKVDataBase.NewDatabase: the database library is not loaded");
      return DB_WRONG_STATE;
    }
    const TCreationGeometry geometry = CreationGeometryFor(clusterSize);
    const std::vector<DESC_TABLE> tables = TableDescriptors(geometry);
    // The engine borrows the path buffer while it queries the volume.
    std::string file = path_;
    // The disk's address travels as an integer beside the stop callback, and database_ is filled
    // in by this call, so the steps below may use it only after DB_OK.
    int32_t r = create(file.data(), geometry.mainPageSize, geometry.midlePageSize, geometry.dataPageSize,
                       tables.data(), static_cast<int32_t>(tables.size()), &database_, &StopRequestedCallback,
                       reinterpret_cast<intptr_t>(&disk));
    if (r != DB_OK) return r;

    int32_t version = 0, maxTables = 0, countParams = 0, nameSize = 0;
    if ((r = database_->GetInfo(&version, &maxTables, &countParams, &nameSize)) != DB_OK) return r;
    // The cast makes a negative version fail too: -1 becomes 4294967295, which is above 1.
    if (static_cast<uint32_t>(version) > kHighestFormatVersion) return kResultWrongConstants;

    // Parameter 1 marks the file as needing a full scan until creation ends.
    if ((r = database_->SetParam(kParamFullScan, 1)) != DB_OK) return r;
    if ((r = database_->SetParam(kParamVolumeSerial, static_cast<int32_t>(volumeSerial))) != DB_OK) return r;
    if ((r = database_->SetParam(kParamFullScan, 1)) != DB_OK) return r;
    const auto owner = PackOwnerName(ownServerName);
    for (uint32_t i = 0; i < kOwnerNameWords; ++i) {
      if ((r = database_->SetParam(kParamOwnerName + i, static_cast<int32_t>(owner[i]))) != DB_OK) return r;
    }

    for (channel = 0; channel < kChannelCount; ++channel) {
      TTabChannel& state = channels_[static_cast<size_t>(channel)];
      if ((r = OpenNewTable(*database_, ArhivTableOf(channel), state.arhivTable)) != DB_OK) return r;
      if ((r = OpenNewTable(*database_, IndexTableOf(channel), state.indexTable)) != DB_OK) return r;
      if ((r = OpenNewTable(*database_, PathTableOf(channel), state.pathTable)) != DB_OK) return r;
      state.newestTime = 0;
      // A new table has no records to show what the disk holds, so the channel must be scanned
      // before its tables can be relied on.
      state.needsScan = 1;
      if (StopRequested(&disk, 0) == 1) return kResultStopped;
    }
    // The loop leaves channel one past the end; it is set back so that a later failure reports a
    // channel that exists.
    channel = kChannelCount - 1;
    if ((r = StoreScanBits()) != DB_OK) return r;
    scanCount_ = kChannelCount;
    // Cleared only after the channel tables are open and their scan bits stored. A file left
    // behind earlier keeps the 1, and OpenExisting then asks for a rescan.
    if ((r = database_->SetParam(kParamFullScan, 0)) != DB_OK) return r;
    if ((r = OpenNewTable(*database_, kDeleteQueueTable, deleteQueue_)) != DB_OK) return r;
    return OpenNewTable(*database_, kSpareTable, spareTable_);
  }();

  if (result != DB_OK) {
    const std::string text = "Error:" + std::to_string(result) + " ChannelTab:" + std::to_string(channel);
    DIAG_ASSERT_MSG(false, text.c_str());
    Post(kMsgChannelTableCreateError, kDiskEventError, result, channel, {result, path_, channel});
  }
  return result;
}

}  // namespace korvane
