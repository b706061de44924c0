// TKVDataBase.Close: the names and needs-scan bits go into the header, every
// table and the database are released, and a damaged file is deleted.
#include <string>

#include "catalogue/disk_event_log.h"
#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"
#include "kv_database_format.h"
#include "platform/files.h"
#include "platform/text.h"

namespace korvane {
namespace {

// The engine's codes for a file that cannot be used as it is.
bool IsDamagedFileCode(int32_t code) {
  switch (code) {
    case DB_FOREIGN_MIDLE_PAGE:
    case DB_FILE_TOO_SMALL:
    case DB_BAD_HEADER:
    case DB_CREATE_FAILED:
    case DB_SIZE_FAILED:
    case DB_BAD_MIDLE_REF:
    case DB_BAD_DATA_REF:
    case DB_BAD_MIDLE_PAGE:
    case DB_MIDLE_TYPE:
    case DB_BAD_DATA_PAGE:
    case DB_DATA_TYPE:
    case DB_FOREIGN_DATA_PAGE:
    case DB_BAD_MAIN_PAGE:
    case kResultWrongConstants:
    // Every table of ours is made with its layout's record size: another
    // size is a damaged MAIN page, and the index can be built again from the files.
    case kResultWrongTableShape:
      return true;
    default:
      return false;
  }
}

void ReleaseTable(CLogicalTable*& table) {
  if (table != nullptr) table->Release();
  table = nullptr;
}

}  // namespace

void TKVDataBase::ReleaseDatabase() {
  if (database_ == nullptr) return;
  const int32_t count = database_->Release();
  if (count != 0) {
    const std::string text = "TKVDataBase: the database is still referenced, count " + std::to_string(count);
    DIAG_ASSERT_MSG(false, text.c_str());
  }
  database_ = nullptr;
}

int32_t TKVDataBase::ReleaseTables(int32_t code) {
  int32_t last = DB_OK;
  // Names and flags are written back only for channels this session loaded:
  // an open that failed before the check knows nothing to store.
  bool anyLoaded = false;
  for (int32_t c = 0; c < kChannelCount; ++c) {
    TTabChannel& state = channels_[static_cast<size_t>(c)];
    if (state.arhivTable != nullptr) {
      anyLoaded = true;
      std::string name;
      {
        platform::CriticalSectionLock hold(lock_);
        name = platform::Utf8ToCp1251(state.name);
      }
      if (name.size() > kStoredNameLength) name.resize(kStoredNameLength);
      // The engine refuses a length of 0; one NUL byte stores an empty name.
      if (name.empty()) name.push_back('\0');
      const int32_t stored =
          database_->SetTableName(static_cast<uint32_t>(c), name.data(), static_cast<int32_t>(name.size()));
      if (stored != DB_OK) last = stored;
    }
    ReleaseTable(state.arhivTable);
    ReleaseTable(state.indexTable);
    ReleaseTable(state.pathTable);
    // A channel whose repair waits for its scan keeps the flag.
    if (code == 0 && !state.repairPending) state.needsScan = 0;
  }
  if (anyLoaded) {
    const int32_t stored = StoreScanBits();
    if (stored != DB_OK) last = stored;
  }
  return last;
}

void TKVDataBase::ResetChannels() {
  for (TTabChannel& state : channels_) {
    {
      platform::CriticalSectionLock hold(lock_);
      state.pathMirror.clear();
    }
    state.lastPathIndex = -1;
    state.pendingDay = {};
    state.dayNumber = 0;
    state.dayQueryStart = 0;
    state.dayCursor = -1;
    state.dataCounter = 0;
    state.newestTime = 0;
    state.needsScan = 0;
    state.candidatesHeld = 0;
    state.repairPending = false;
  }
}

bool TKVDataBase::DeletesFile(int32_t code) const {
  switch (code) {
    // Another process may have made the file between the look and the create.
    case DB_CREATE_FAILED:
    // An engine of another version says nothing about the file.
    case kResultWrongConstants:
      return false;
    // Open's own -12 proves the file belongs to another volume; the engine's
    // -12 may also mean a sound header made elsewhere.
    case DB_BAD_HEADER:
      return headerVerdict_ == HeaderVerdict::ForeignVolumeSerial || headerVerdict_ == HeaderVerdict::Damaged;
    default:
      return IsDamagedFileCode(code);
  }
}

int32_t TKVDataBase::Close(int32_t code) {
  int32_t last = DB_OK;
  if (database_ != nullptr) {
    const int32_t stored = ReleaseTables(code);
    if (stored != DB_OK) {
      last = stored;
      if (code == 0) code = stored;
    }
    ResetChannels();
    ReleaseTable(deleteQueue_);
    ReleaseTable(spareTable_);
    scanCount_ = 0;
    settingsPath_.clear();
    ReleaseDatabase();
    candidateSourceToggle_ = false;
    candidates_.clear();
    candidatesTaken_ = 0;
    channelsWithRecords_.clear();
    refillCounter_ = kFullRefillEvery;
    refillDue_ = false;
  }

  if (IsDamagedFileCode(code) && !path_.empty()) {
    const std::string text = std::to_string(code) + " " + path_;
    DIAG_ASSERT_MSG(false, text.c_str());
    if (DeletesFile(code)) {
      const uint32_t error = platform::DeleteFile(path_);
      DIAG_ASSERT_MSG(error == platform::ERROR_SUCCESS, "TKVDataBase.Close: the database file could not be deleted");
      Post(kMsgDatabaseDeleted, kDiskEventError, code, 0, {path_, code});
    } else {
      Post(kMsgDatabaseKept, kDiskEventError, code, 0, {path_, code});
    }
  }
  path_.clear();
  headerVerdict_ = HeaderVerdict::Unknown;
  return last;
}

}  // namespace korvane
