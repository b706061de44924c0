// TArcDisk: one archive disk of the catalogue, a worker thread with what it
// owns: the disk's event log, index database, fragment buffer, scanner,
// cleaner and archive path list. The thread runs passes: it waits for the
// volume, opens or creates the database, scans the disk when the database
// asks for it, runs one cleaner step, declares the disk available and then
// serves fragment requests until it is told to stop or an error ends the
// pass; after an error the next pass begins 3000 ms later.
//
// Thread-safety: Start, Stop and the entry points run on the GUI thread (one
// thread at a time). The worker thread alone opens, scans, cleans, serves
// and closes the database. The guarded entry points take the use counter as
// a try-lock and need the ready flag, so a busy or not-ready disk answers
// -1 at once and never blocks the caller; the worker clears the ready flag
// under the same counter, waiting for a caller inside to leave, before it
// replaces or closes anything they use. The unguarded ones rely on the
// locks of the database object, the event log and the path list.
//
// Ownership: TArcDiskPtr frees the disk once its thread has ended. A thread
// that does not end within the stop limit is abandoned, never killed, and
// the disk object is then left to it: it is never freed, so nothing the
// thread (or a caller still inside) uses goes away under it, and the
// engine stays loaded until the process ends, whoever frees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/archive_disk.h"
#include "catalogue/archive_path_list.h"
#include "catalogue/archive_records.h"
#include "catalogue/arhive_worker.h"
#include "catalogue/disk_event_log.h"
#include "catalogue/kv_database.h"
#include "catalogue/unread_folders.h"
#include "catalogue/worker_clock.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace korvane {

class TArcFragments;
class TDiskCleaner;
class TDiskScaner;

// Results of the disk's own.
constexpr int32_t kDiskBusy = -1;             // an entry point found the disk busy or not ready
constexpr int32_t kDiskEntryFailed = -4;      // an exception (or refused arguments) in an entry point
constexpr int32_t kDiskObjectMissing = -5;    // Start: an object of the disk is missing
constexpr int32_t kDiskNoPaths = -6;          // Start: no archive path could be taken
constexpr int32_t kDiskAbandoned = -7;        // Stop: the thread did not end in time and was abandoned
constexpr int32_t kDiskNoSuchPath = -8;       // GetPath: the index is not in the channel's paths
constexpr int32_t kDiskPassException = -35;   // an exception ended a pass

// Where the worker stands, for an observer of its passes.
enum class TPassStage {
  Started,     // a pass begins (disk message 30); result = the previous pass's result
  OpenRetry,   // the database is not usable yet and opening is tried again in 3000 ms
  VolumeWait,  // the database is kept for another cluster size: the next pass waits for the volume to change
  Available,   // the disk is available (disk message 34) and serves requests; again after a scan in place
  FolderRetry,  // folders the scan could not list were listed again; result = how many still cannot be,
               // scanned = a scan in place follows (another Available ends it)
  Stopped,     // the thread ends (disk message 29); result = its last result
};

struct TPassReport {
  TPassStage stage = TPassStage::Started;
  int32_t pass = 0;                // 1 for the thread's first pass
  int32_t result = 0;
  // Available: a scan ran in this pass, and the KB that the cleaner step
  // run just before availability deleted.
  bool scanned = false;
  uint64_t cleanerKbDeleted = 0;
  // Stopped: the result of the last close of an open database (0 = closed
  // cleanly), and whether the database was ever open.
  int32_t closeResult = 0;
  bool databaseWasOpen = false;
  // Available: channels wait for folders the scan could not list, so its
  // scan is not complete. Available and FolderRetry: the folders that could
  // not be listed (drive and path).
  bool incomplete = false;
  std::vector<std::string> unreadFolders{};
};

struct TArcDiskOptions {
  // Free space the cleaner keeps, in KB.
  uint32_t keepFreeKb = 524288;
  // Pauses the worker between the scanner's batches of records; empty:
  // platform::Sleep.
  std::function<void(uint32_t ms)> scanPause;
  // Told where the worker stands, on the worker thread; it must not call
  // the disk's entry points.
  std::function<void(const TPassReport&)> passObserver;
  // How long Stop(true) waits for the thread.
  uint32_t stopWaitMs = 20000;
  // The clock of the waits while serving, not owned (it outlives the disk);
  // null: RealWorkerClock().
  TWorkerClock* clock = nullptr;
};

class TArcDisk;
struct TArcDiskRelease {
  void operator()(TArcDisk* disk) const;
};
// Frees the disk after stopping its thread; an abandoned thread keeps it.
using TArcDiskPtr = std::unique_ptr<TArcDisk, TArcDiskRelease>;

class TArcDisk final : public IArchiveDisk, public IArhiveWorker {
 public:
  static constexpr uint32_t kRetryMs = 3000;
  static constexpr uint32_t kVolumeRetryMs = 2000;
  static constexpr uint32_t kExceptionPauseMs = 500;
  static constexpr int kClearReadyAttempts = 100;
  static constexpr uint32_t kClearReadyPauseMs = 10;

  // The disk of drive ("D:"), its thread created suspended. window receives
  // WM_DISK_EVENT; ownServerName (kept upper-case), ownIp (host order) and
  // lockPort (the release receiver's UDP port) mark this program as the
  // database's holder. pathsKnown: 1 when the configuration lists local
  // archive paths on this drive. A drive that is not a letter and a colon,
  // an empty server name and a null window are reported as failed
  // assertions and give null.
  static TArcDiskPtr Create(std::string_view drive, platform::HWND window, std::string_view ownServerName,
                            uint32_t ownIp, uint16_t lockPort, int32_t pathsKnown, TArcDiskOptions options = {});

  TArcDisk(const TArcDisk&) = delete;
  TArcDisk& operator=(const TArcDisk&) = delete;

  // ---- Control (GUI thread) ----

  // Takes the archive root (drive + "\Korvane\") and the local archive
  // paths of the drive (a path on another drive ends the list; one that
  // cannot be an archive path is left out with disk message 27), then
  // starts the thread at the highest priority. Returns 1, or kDiskNoPaths
  // when no path could be taken.
  int32_t Start(std::string_view archiveRoot, const std::vector<std::string>& localPaths) override;
  // Asks the thread to stop. With wait, waits up to the stop limit (20000
  // ms), once in the disk's life: after a wait that ran out, a waiting stop
  // only looks. Returns 1 when the thread has ended, 0 when it still runs
  // and no wait was asked, kDiskAbandoned when it did not end in time (it is
  // left running, never killed, and the engine is pinned for it).
  int32_t Stop(bool wait) override;
  // A database kept for another cluster size than the drive map sets fails
  // every pass the same way, so the worker then waits for the drive map to
  // describe the volume otherwise; this ends that wait at once.
  void Retry() override;

  // ---- Entry points (GUI thread). Guarded ones answer kDiskBusy when busy
  // or not ready, kDiskEntryFailed on an exception. TabChannels are
  // converted to channel indexes; one outside the disk's channels is
  // reported and answers kDiskEntryFailed. ----

  // Guarded. The disk's size and free space in bytes; 1.
  int32_t GetDiskSpace(uint64_t& totalBytes, uint64_t& freeBytes) override;
  // A copy of the archive paths, sorted for showing.
  std::vector<std::string> Paths() const override;
  // Guarded. Appends each channel index 0..119 that has records; 0.
  int32_t GetChannels(std::vector<int32_t>& channels) override;
  // The oldest queued event, or null; the caller hands it back to ReleaseEvent.
  std::unique_ptr<TDiskEvent> PopEvent() override;
  // Takes back an event of this disk (another disk's is reported); 1.
  int32_t ReleaseEvent(std::unique_ptr<TDiskEvent> event) override;
  // The drive + the channel's stored path at pathIndex; 0, or kDiskNoSuchPath.
  int32_t GetPath(int32_t tabChannel, int32_t pathIndex, std::string& path) override;
  // Guarded. As TArcFragments::GetChannelInfo.
  int32_t GetChannelInfo(int32_t tabChannel, std::vector<uint32_t>& block, int32_t& count) override;
  // Guarded. Opens a request for the day holding fileTime; 1.
  int32_t RequestDay(int32_t tabChannel, int64_t fileTime) override;
  // Guarded. As TArcFragments::ReadFragments: 16-byte fragment records
  // (TArhivRecord::Read) into destination; a destination without room for
  // one record is reported and answers kDiskEntryFailed.
  int32_t ReadFragments(int32_t tabChannel, std::span<uint8_t> destination, int32_t& count) override;
  // Guarded. As TArcFragments::CloseFrgList.
  int32_t CloseRequest(int32_t tabChannel) override;
  // The channel's name; 0.
  int32_t GetChannelName(int32_t tabChannel, std::string& name) override;
  // 0.
  int32_t SetChannelName(int32_t tabChannel, std::string_view name);

  // ---- Use and readiness ----

  // Takes the use counter when nobody holds it; true when taken.
  bool EnterUse();
  void LeaveUse();
  bool IsReady() const;

  // ---- IArchiveDisk (worker thread) ----
  bool WaitForStop(uint32_t timeoutMs) override;
  std::string Drive() const override { return drive_; }

  int32_t DriveIndex() const { return driveIndex_; }

 private:
  friend struct TArcDiskRelease;

  TArcDisk(std::string drive, platform::HWND window, std::string ownServerName, uint32_t ownIp, uint16_t lockPort,
           int32_t pathsKnown, TArcDiskOptions options);
  ~TArcDisk();

  // The thread and its passes.
  void Execute();
  int32_t Pass(int32_t result);
  // One attempt of a pass: open, scan, clean, declare available and serve.
  // Returns the result; restart is set when the pass is to begin again.
  int32_t Attempt(bool& restart);
  // The scan with a cleaner step after each scan step. Returns 1 when the
  // scan completed, kResultStopped when asked to stop, or an error.
  int32_t Scan();
  // Starts the scanner's scan, which ScanSlice then takes on.
  void BeginScan();
  // One slice of the scan: the date folders of one archive path, or one
  // scan step and one cleaner step. Returns 0 while the scan goes on, 1
  // when it completed, or an error.
  int32_t ScanSlice();
  // Serves requests until the disk is asked to stop or an error or a
  // rebuild ends the pass. Meanwhile the folders a scan could not list are
  // listed again when due, whatever the requests; once one is read, the
  // channels that waited for it are scanned in place, a slice at a time
  // between two answers.
  int32_t Serve(bool& restart);
  // Ends serving with result: the disk is no longer ready and the database
  // is closed with result. restart is cleared for kResultStopped.
  int32_t EndServing(bool& restart, int32_t result);
  // Lists the unread folders again; true when the channels that waited
  // for one that is read now are to be scanned.
  bool RetryUnreadFolders();
  // A date folder reads again: its channels that took later files
  // meanwhile, and lack its day, are to be built anew by the scan in place.
  void NoteDateRead(const TUnreadFolder& folder);
  // The scan in place, with the database kept open and the disk available,
  // of the channels that still need it: begun (after emptying the channels
  // to build anew), then taken on by ScanSlice, then finished: the disk is
  // declared available again. Each returns 0 or an error.
  int32_t BeginRescan();
  int32_t FinishRescan();
  // What the scanner could not list, handed to unread_.
  void TakeUnreadFolders();
  void ReportAvailable(bool scanned, bool incomplete, uint64_t cleanerKbDeleted);
  // Empties the channels' tables, whose records named paths the database
  // lacks, so that the next pass's scan finds their files again. Returns 0
  // or the database's error.
  int32_t DropForScan(const std::vector<int32_t>& channels);
  void Reset();
  // Reads the volume until it can; false when asked to stop meanwhile.
  bool AwaitVolume();
  // Waits until the volume's serial or cluster size reads otherwise, or
  // Retry is called; false when asked to stop meanwhile.
  bool AwaitVolumeChange();
  // 1 when the volume's serial and cluster size were read, else -1.
  int32_t ReadVolume();
  void CloseDatabase(int32_t code);
  void SetReady();
  // Clears the ready flag under the use counter, waiting for a caller inside to leave.
  void ClearReady();
  void Report(TPassReport report) const;

  // A guarded entry point: the operation runs when the counter is free and
  // the disk is ready.
  template <class Operation>
  int32_t Guarded(const char* name, Operation&& operation);
  // An unguarded entry point: exceptions give kDiskEntryFailed.
  template <class Operation>
  int32_t Unguarded(const char* name, Operation&& operation);
  // The channel index of a TabChannel; false (reported) when outside the disk's channels.
  bool ChannelOf(int32_t tabChannel, int32_t& channel, const char* operation) const;

  // Fields, in order.
  const uint16_t lockPort_;
  std::atomic<int32_t> useCount_{0};
  std::atomic<int32_t> ready_{0};
  const std::string drive_;
  const int32_t driveIndex_;
  // The volume, read at each pass by the worker.
  uint32_t volumeSerial_ = 0;
  uint32_t clusterSize_ = 0;
  TArchivePathList paths_;
  const platform::HWND window_;
  const uint32_t ownIp_;
  const std::string ownServerName_;
  platform::Event stopEvent_{true, false};
  platform::Event retryEvent_{false, false};
  const TArcDiskOptions options_;
  TWorkerClock& clock_;
  TDiskEventLog events_;
  TKVDataBase database_;
  // Created anew at each pass; read by guarded entry points only while ready.
  std::unique_ptr<TDiskScaner> scanner_;
  std::unique_ptr<TDiskCleaner> cleaner_;
  std::unique_ptr<TArcFragments> fragments_;
  // Set by Start (GUI thread).
  bool started_ = false;
  // Set by the first Stop whose wait ran out (GUI thread).
  bool abandoned_ = false;
  // The worker's own: passes begun, and what the last close of an open database returned.
  int32_t passCount_ = 0;
  TUnreadFolders unread_;
  // The scan's date folders are listed (ScanSlice).
  bool datesListed_ = false;
  // Channels the next scan in place builds anew.
  std::vector<int32_t> toRebuild_;
  bool databaseWasOpen_ = false;
  int32_t lastCloseResult_ = 0;
  platform::Thread thread_;
};

}  // namespace korvane
