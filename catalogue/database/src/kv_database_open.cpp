// TKVDataBase.Open: find, create or open the disk's database as a guest,
// retrying the conditions that may pass by themselves.
#include <string>

#include "catalogue/archive_disk.h"
#include "catalogue/archive_path_list.h"
#include "catalogue/database_library.h"
#include "catalogue/disk_event_log.h"
#include "catalogue/disk_settings.h"
#include "catalogue/kv_database.h"
#include "common/channel.h"
#include "diagnostics/diag_bridge.h"
#include "kv_database_format.h"
#include "platform/files.h"
#include "platform/text.h"

namespace korvane {
namespace {

// Brings a disk's database into use and keeps trying while the obstacle may go away. Open loops
// over TryOpen, which builds the path and hands over to CreateMissing or OpenExisting, depending
// on whether the file is there. Those two set retry when another pass makes sense, and their
// result comes back to them as lastOutcome, so that a message is not posted again on each pass.
// Both read the disk settings for archive paths and mark this program as the holder through
// MarkHolder. An OpenExisting pass that ends in a retry for a foreign owner or missing paths lets
// go of the database first.
constexpr std::string_view kDatabaseFileName = "Dorrel.vab";

// The smallest shape of database the catalogue can use.
constexpr int32_t kMinParams = 64;
// A file with fewer parameters or a shorter name size is refused in OpenExisting with
// kResultWrongConstants.
constexpr int32_t kMinNameSize = 32;

}  // namespace

// Bundles the arguments of Open so that each pass gets the same ones. It holds references and
// string views, so it is valid only while Open's caller keeps the originals.
struct TKVDataBase::OpenRequest {
  std::string_view archiveRoot;
  uint32_t clusterSize;
  IArchiveDisk& disk;
  TArchivePathList& diskPaths;
  uint16_t lockPort;
  uint32_t ownIp;
  std::string_view ownServerName;
  uint32_t volumeSerial;
};

int32_t TKVDataBase::Open(std::string_view archiveRoot, uint32_t clusterSize, IArchiveDisk& disk,
                          TArchivePathList& diskPaths, uint16_t lockPort, uint32_t ownIp,
                          std::string_view ownServerName, uint32_t volumeSerial) {
  const OpenRequest request{archiveRoot, clusterSize, disk, diskPaths, lockPort, ownIp, ownServerName, volumeSerial};
  int32_t lastOutcome = 0;
  // The first pass waits 0 ms and starts at once; later passes wait kOpenRetryMs. The wait itself
  // watches for a stop, so a stop request ends the loop between passes.
  for (uint32_t waitMs = 0;; waitMs = kOpenRetryMs) {
    if (disk.WaitForStop(waitMs)) return kResultStopped;
    bool retry = false;
    const int32_t result = TryOpen(request, lastOutcome, retry);
    // A success clears the remembered cluster pair, so a later mismatch is reported again even if
    // it has the same sizes.
    if (result == DB_OK) reportedClusters_ = {0, 0};
    if (!retry) return result;
    lastOutcome = result;
  }
}

int32_t TKVDataBase::TryOpen(const OpenRequest& request, int32_t lastOutcome, bool& retry) {
  headerVerdict_ = HeaderVerdict::Unknown;
  // The root and the file name are joined without a separator, so archiveRoot must end with a
  // backslash. The upper case also matters to MarkHolder, which accepts only 'A' to 'Z' as a drive
  // letter.
  path_ = platform::AnsiUpperCase(std::string(request.archiveRoot) + std::string(kDatabaseFileName));
  DIAG_ASSERT_MSG(platform::SameTextIgnoreCase(path_.substr(0, 2), request.disk.Drive()),
                  "TKVDataBase.Open: the archive root is not on the disk's drive");
  if (!platform::FileExists(path_)) return CreateMissing(request, lastOutcome, retry);
  return OpenExisting(request, lastOutcome, retry);
}

TDiskSettings TKVDataBase::LoadSettings(std::string_view archiveRoot, std::string_view ownServerName) {
  TDiskSettings settings = ReadDiskSettings(archiveRoot, ownServerName);
  // Left empty when no settings file was found.
  settingsPath_ = settings.ini != nullptr ? settings.ini->path() : std::string();
  return settings;
}

// Sorts the keys of the settings file: accepted paths go to the disk's list, refused ones are
// reported to the user, and keys that are no paths are passed over in silence. pathsKnown_ is only
// ever set here, not cleared, so an empty key list on a later pass leaves it as it was.
void TKVDataBase::AddSettingsPaths(TArchivePathList& diskPaths, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    switch (CheckArchivePath(key)) {
      case ArchivePathCheck::Accepted:
        diskPaths.Add(key);
        break;
      case ArchivePathCheck::Refused:
        Post(kMsgBadArchivePath, kDiskEventDrive, -3, 0, {key});
        break;
      case ArchivePathCheck::NotAPath:
        break;
    }
  }
  if (!keys.empty()) pathsKnown_ = 1;
}

// Creates the file only when the settings name this server as the disk's owner and archive paths
// are known. If either condition fails, nothing is written to the disk and retry is set, since the
// settings are read afresh on the next pass.
int32_t TKVDataBase::CreateMissing(const OpenRequest& request, int32_t lastOutcome, bool& retry) {
  const TDiskSettings settings = LoadSettings(request.archiveRoot, request.ownServerName);
  if (!platform::SameTextIgnoreCase(settings.serverName, request.ownServerName)) {
    if (lastOutcome != kResultForeignOwner) {
      Post(kMsgForeignDisk, kDiskEventDatabaseFile, 0, 0, {settings.serverName});
    }
    retry = true;
    return kResultForeignOwner;
  }
  AddSettingsPaths(request.diskPaths, settings.pathKeys);
  if (pathsKnown_ == 0) {
    if (lastOutcome != kResultNoPaths) Post(kMsgCreateNeedsIni, kDiskEventDatabaseFile, 0, 0, {path_});
    retry = true;
    return kResultNoPaths;
  }
  Post(kMsgCreatingDatabase, kDiskEventDatabaseFile, 0, 0, {path_});
  // The folder has to be there before the engine can make a file in it.
  platform::CreateDirectoryTree(request.archiveRoot);
  const int32_t result = NewDatabase(request.clusterSize, request.volumeSerial, request.disk, request.ownServerName);
  // A database we made is held by us from the start, so that another worker sees who holds it.
  if (result == DB_OK) return MarkHolder(request);
  // Other errors go back as they are, already reported by NewDatabase. An unusable format gets its
  // own message and becomes kResultCreationRefused, so the caller can tell it from an existing
  // file with wrong constants.
  if (result != kResultWrongConstants) return result;
  Post(kMsgCannotCreateDatabase, kDiskEventDatabaseFile, kResultWrongConstants, 0, {kResultWrongConstants, path_});
  return kResultCreationRefused;
}

// Reads the header of a file that the engine could not open, to tell the user who holds it. An
// unreadable header ends the attempts; a readable one sets retry, because the holder may let go.
int32_t TKVDataBase::ReportHeldDatabase(int32_t lastOutcome, bool& retry) {
  TUserParams held;
  if (ReadHeldHeader(path_, held) != 0) {
    Post(kMsgCannotReadDatabase, kDiskEventDatabaseOpen, 0, 0, {path_});
    return kResultHeaderUnreadable;
  }
  retry = true;
  // The header could be read but carries no valid holder data, so no name or address can be given.
  if (held.valid == 0) {
    if (lastOutcome != kResultForeignOwner) Post(kMsgLockedUnknownHolder, kDiskEventDatabaseOpen, 0, 0, {path_});
    return kResultForeignOwner;
  }
  if (lastOutcome != kResultHeldByOther) {
    Post(kMsgDatabaseLocked, kDiskEventDatabaseOpen, 0, 0,
         {path_, LockApplication(held.lockWord), held.ownerName, IpToText(held.holderIp), LockPort(held.lockWord)});
  }
  return kResultHeldByOther;
}

int32_t TKVDataBase::ReportOtherCluster(uint32_t madeFor, uint32_t volumeCluster) {
  // Every pass would fail the same way: the user hears of it once.
  const std::pair<uint32_t, uint32_t> clusters{madeFor, volumeCluster};
  // The pair is kept in the object rather than in lastOutcome, so it also silences repeats across
  // separate calls of Open.
  if (reportedClusters_ != clusters) {
    reportedClusters_ = clusters;
    Post(kMsgOtherClusterKept, kDiskEventError, kResultOtherCluster, 0, {path_, madeFor, volumeCluster});
  }
  return kResultOtherCluster;
}

int32_t TKVDataBase::MarkHolder(const OpenRequest& request) {
  // Turns the drive letter into a number from 0 to 25, for example 'D' into 3; a path without a
  // letter gives 0.
  const uint32_t driveIndex = path_[0] >= 'A' && path_[0] <= 'Z' ? static_cast<uint32_t>(path_[0] - 'A') : 0;
  int32_t result = DB_OK;
  // The address is written only if the lock word was stored, and one message covers a failure of
  // either.
  if ((result = database_->SetParam(kParamLockWord, static_cast<int32_t>(MakeLockWord(driveIndex, request.lockPort)))) !=
          DB_OK ||
      (result = database_->SetParam(kParamHolderIp, static_cast<int32_t>(request.ownIp))) != DB_OK) {
    Post(kMsgCannotStoreUserParams, kDiskEventDatabaseOpen, 0, 0, {result, path_});
  }
  return result;
}

// Opens the file and checks it in steps: engine result, format, owner, volume serial, then whether
// a needed scan has paths to work with. Only after these does it mark the holder and open the
// tables, so a database that belongs to someone else is not written to by these steps.
int32_t TKVDataBase::OpenExisting(const OpenRequest& request, int32_t lastOutcome, bool& retry) {
  const OpenDBFunction open = BoundOpenDB();
  if (open == nullptr) {
    DIAG_ASSERT_MSG(false, "TKVDataBase.Open: the database library is not loaded");
    return DB_WRONG_STATE;
  }
  int32_t wasOpen = 0;
  // The engine borrows the path buffer while it queries the volume.
  std::string file = path_;
  int32_t result = open(file.data(), 0, &wasOpen, &database_);
  // This one code is taken to mean that another program has the file open; other failures are
  // final for this call.
  if (result == DB_OPEN_FAILED) return ReportHeldDatabase(lastOutcome, retry);
  if (result != DB_OK) {
    if (result == DB_BAD_HEADER) {
      // The engine says only that the header is bad. This second look separates a file made for
      // another cluster size, which is reported on its own, from a damaged header and from another
      // format.
      const TRefusedHeader refused = ClassifyRefusedHeader(path_, request.clusterSize);
      if (refused.verdict == RefusedHeader::OtherCluster) return ReportOtherCluster(refused.clusterSize, request.clusterSize);
      headerVerdict_ =
          refused.verdict == RefusedHeader::Damaged ? HeaderVerdict::Damaged : HeaderVerdict::OtherFormat;
    }
    Post(kMsgCannotOpenDatabase, kDiskEventDatabaseOpen, 0, 0, {result, path_});
    return result;
  }

  int32_t version = 0, maxTables = 0, countParams = 0, nameSize = 0;
  if ((result = database_->GetInfo(&version, &maxTables, &countParams, &nameSize)) != DB_OK) {
    Post(kMsgCannotGetConstants, kDiskEventDatabaseOpen, 0, 0, {result, path_});
    return result;
  }
  // The version may not exceed the highest known one, while the other three are minimums, so a
  // larger database is accepted.
  if (static_cast<uint32_t>(version) > kHighestFormatVersion || maxTables < kTableCount || countParams < kMinParams ||
      nameSize < kMinNameSize) {
    Post(kMsgWrongConstants, kDiskEventDatabaseOpen, 0, 0, {path_, version, maxTables, countParams, nameSize});
    return kResultWrongConstants;
  }

  TUserParams params;
  if ((result = ReadUserParams(params)) != DB_OK) {
    Post(kMsgCannotGetUserParams, kDiskEventDatabaseOpen, 0, 0, {result, path_});
    return result;
  }
  // The header keeps 128 characters of a name: ours is compared as it would be stored.
  if (!platform::SameTextIgnoreCase(params.ownerName, UnpackOwnerName(PackOwnerName(request.ownServerName)))) {
    // The file is released before the wait, so that its owner is not kept out of it between
    // passes.
    ReleaseDatabase();
    ResetChannels();
    if (lastOutcome != kResultForeignOwner) {
      Post(kMsgForeignDatabase, kDiskEventDatabaseOpen, 0, 0, {path_, params.ownerName});
    }
    retry = true;
    return kResultForeignOwner;
  }

  const TDiskSettings settings = LoadSettings(request.archiveRoot, request.ownServerName);
  // If the settings name a different server, their paths are left alone and the opening goes on,
  // since the database itself already names this one.
  if (platform::SameTextIgnoreCase(settings.serverName, request.ownServerName)) {
    AddSettingsPaths(request.diskPaths, settings.pathKeys);
  }
  if (params.volumeSerial != request.volumeSerial) {
    headerVerdict_ = HeaderVerdict::ForeignVolumeSerial;
    Post(kMsgWrongVolumeSerial, kDiskEventDatabaseOpen, 0, 0, {path_});
    return kResultForeignVolume;
  }

  int32_t channelsToScan = 0;
  // Counts the channels marked for a scan, adding 1 for each true comparison.
  for (int32_t c = 0; c < kChannelCount; ++c) channelsToScan += channels_[static_cast<size_t>(c)].needsScan != 0;
  // Three reasons lead to a scan: the file was still marked open, its full scan parameter is set,
  // or a single channel is marked.
  const bool needsScan = wasOpen != 0 || params.fullScan != 0 || channelsToScan != 0;
  if (pathsKnown_ == 0 && needsScan) {
    if (lastOutcome != kResultForeignOwner) Post(kMsgScanNeedsIni, kDiskEventDatabaseOpen, 0, 0, {path_});
    ReleaseDatabase();
    ResetChannels();
    retry = true;
    return kResultForeignOwner;
  }

  if ((result = MarkHolder(request)) != DB_OK) return result;

  Post(kMsgOpeningDatabase, kDiskEventDatabaseOpen, 0, 0, {path_});
  // Asks for a full rescan only for the two file-wide reasons; channels marked one by one do not
  // raise it.
  const int32_t rescan = (wasOpen != 0 || params.fullScan != 0) ? 1 : 0;
  if ((result = OpenTestTables(rescan, request.diskPaths, 0, request.disk)) != DB_OK) return result;
  // The table tests may have found further channels to scan, so the question of known paths is
  // asked again with scanCount_.
  if (pathsKnown_ != 0 || scanCount_ == 0) return DB_OK;

  // Some channel needs a scan and no path is known to scan it.
  if (lastOutcome != kResultForeignOwner) Post(kMsgScanNeedsIni, kDiskEventDatabaseOpen, 0, 0, {path_});
  Close(kResultForeignOwner);
  retry = true;
  return kResultForeignOwner;
}

}  // namespace korvane
