// TKVDataBase: the access object of one archive disk's index database
// ("\Korvane\Dorrel.vab"), a file of the Dorrel engine with three tables per
// camera channel (fragments, days, archive paths) and the delete queue.
//
// Thread-safety: the disk's worker thread alone opens, checks, writes and
// closes the database (engine objects are not thread-safe). The GUI thread
// may call GetChannelName, SetChannelName, PathMirror and ChannelHasRecords
// at any time: the object's lock guards the channel names and path mirrors,
// and the data counters are interlocked.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/archive_records.h"
#include "catalogue/disk_message.h"
#include "catalogue/disk_settings.h"
#include "catalogue/header_params.h"
#include "dorrel/dorrel.h"
#include "platform/threads.h"

namespace korvane {

class IArchiveDisk;
class TArchivePathList;
class TDiskEventLog;

// Results of the catalogue's own besides the engine's codes (DB_ERROR).
constexpr int32_t kResultCreationRefused = -1;     // creation met an engine of another version
constexpr int32_t kResultHeaderUnreadable = -6;    // a held database's header could not be read
constexpr int32_t kResultForeignVolume = -12;      // the database was made on another volume
constexpr int32_t kResultStopped = DB_CANCELLED;   // -31: the disk was asked to stop
constexpr int32_t kResultWrongTableShape = -32;
constexpr int32_t kResultForeignOwner = -33;       // another server's disk or database, or no paths to scan
constexpr int32_t kResultWrongConstants = -34;     // the engine's constants do not fit
constexpr int32_t kResultHeldByOther = -35;
constexpr int32_t kResultNoPaths = -36;            // no database file and no known paths
constexpr int32_t kResultNoChannelTables = -1;     // the channel's tables are not open
constexpr int32_t kResultBadPath = DB_BAD_ARGUMENT;  // -3: a path or path index that cannot be stored
// The day already holds 65535 fragments (its count and the ordinals are 16 bits).
constexpr int32_t kResultDayFull = -37;
// A fragment older than the channel's newest stored one would break the table's time order.
constexpr int32_t kResultOutOfOrder = -38;
// The database was made for another cluster size than the drive map sets
// for its volume: it is kept, and opening it fails the same way until the
// volume is described otherwise.
constexpr int32_t kResultOtherCluster = -39;

// Waits between retries of Open.
constexpr uint32_t kOpenRetryMs = 3000;

// One stored path of a channel.
struct TPathMirrorItem {
  std::string path;   // upper case, without drive letter
  int32_t pathIndex;  // its index in the PathTable
};

// The tables and the in-memory state of one camera channel.
struct TTabChannel {
  CLogicalTable* arhivTable = nullptr;
  CLogicalTable* indexTable = nullptr;
  CLogicalTable* pathTable = nullptr;
  // The stored paths in PathTable order. Guarded by the database's lock.
  std::vector<TPathMirrorItem> pathMirror;
  // The last path written to the PathTable; -1 = none.
  int32_t lastPathIndex = -1;
  // Guarded by the database's lock; 32 characters are kept in the file.
  std::string name;
  // The newest day: its newest fragment's time and its count, and its day number (0 = none).
  TIndexRecord pendingDay;
  uint32_t dayNumber = 0;
  // Day query: the requested day's start and the ArhivTable index of the
  // next record to hand out (-1 = not positioned).
  ArcTime dayQueryStart = 0;
  int32_t dayCursor = -1;
  // Non-zero once the channel has records. Interlocked only.
  std::atomic<int32_t> dataCounter{0};
  ArcTime newestTime = 0;
  int32_t needsScan = 0;
  // The channel's oldest records in the delete-candidate list, 0..8.
  int32_t candidatesHeld = 0;
  // The check at open found the tables damaged (engine check flags, or
  // records it had to drop), or a scan could not list all its folders: the
  // needs-scan flag stays until a scan of the channel completes
  // (ClearNeedsScan), even through a close with code 0.
  bool repairPending = false;
};

// Where a fragment to delete comes from.
enum TCandidateKind : int32_t {
  kNoCandidate = 0,
  kChannelOldest = 1,  // a channel's oldest fragment, from the candidate list
  kQueued = 2,         // the head of the delete queue
  kPushedOut = 3,      // pushed out of a full channel table (Requeue only)
};

// A fragment the cleaner is to delete.
struct TDeleteCandidate {
  int32_t kind = kNoCandidate;
  int32_t channel = 0;
  uint32_t sizeKb = 0;
  std::string path;  // the stored archive path ("\KORVANE\"), without drive letter
  ArcTime time = 0;
};

class TKVDataBase {
 public:
  static constexpr int32_t kFullRefillEvery = 100;

  // events: the disk's log, not owned. pathsKnown: 1 when the configuration
  // lists local archive paths on this drive.
  TKVDataBase(TDiskEventLog* events, int32_t pathsKnown);
  // Closes with code 0.
  ~TKVDataBase();
  TKVDataBase(const TKVDataBase&) = delete;
  TKVDataBase& operator=(const TKVDataBase&) = delete;

  // ---- Opening, creation and closing (disk thread) ----

  // Opens the database in archiveRoot ("D:\Korvane\"), creating it when it
  // is missing and paths are known, and checks its tables. Conditions that
  // may pass (another server's disk, a database held elsewhere, no paths)
  // are reported once and retried every 3000 ms until the disk is asked to
  // stop. lockPort goes into the low 16 bits of the lock word; ownIp and
  // ownServerName (upper case) mark this program as the holder.
  // Returns 0, kResultStopped, or another negative code: the caller then
  // closes with that code. A database made for another cluster size is
  // kResultOtherCluster, reported (disk message 16) once for each pair of
  // sizes.
  int32_t Open(std::string_view archiveRoot, uint32_t clusterSize, IArchiveDisk& disk,
               TArchivePathList& diskPaths, uint16_t lockPort, uint32_t ownIp, std::string_view ownServerName,
               uint32_t volumeSerial);
  // Creates the database at the path Open set, with page sizes fitted to the
  // cluster size, and opens every table. Returns 0, kResultWrongConstants
  // for an engine of another version, kResultStopped, or an engine error
  // (also reported as disk message 26).
  int32_t NewDatabase(uint32_t clusterSize, uint32_t volumeSerial, IArchiveDisk& disk,
                      std::string_view ownServerName);
  // Stores the channel names and needs-scan bits, releases every table and
  // the database, and forgets the path. Code 0 clears the needs-scan flags
  // (but those of channels waiting for a repair scan); an error code keeps
  // them. A code that marks the file as damaged deletes it (disk message
  // 36); a code that does not prove it damaged keeps it (disk message 15).
  // Returns the last failing engine result of the close, else 0.
  int32_t Close(int32_t code);

  // ---- Header parameters (disk thread) ----

  // Volume serial, parameter 1, the needs-scan bits (into the channels) and
  // the owner name. Returns 0 (params.valid = 1) or an engine error.
  int32_t ReadUserParams(TUserParams& params);
  // Writes every channel's needs-scan flag as the bits of parameters 2..17
  // (bits of unused channel numbers are 1). Returns 0 or the first error.
  int32_t StoreScanBits();
  // Sets the needs-scan flag of each channel whose bit is 1; a set flag
  // stays set. Returns 0 or the first error.
  int32_t LoadScanBits();

  // ---- Table check at open (disk thread) ----

  // Loads and checks the tables of all 120 channels, repairs a channel's
  // day table from its fragment table, rebuilds the channels' state, then
  // opens the delete queue. rescan flags every channel for a scan. Paths of
  // channels to scan join diskPaths. A result other than quietCode is
  // reported (disk message 25). Returns 0, kResultStopped,
  // kResultWrongTableShape or an engine error.
  int32_t OpenTestTables(int32_t rescan, TArchivePathList& diskPaths, int32_t quietCode, IArchiveDisk& disk);

  // ---- Adding fragments and the fragment queries (disk thread) ----

  // Adds a fragment found by the scanner: first any paths of the channel's
  // mirror up to record.pathIndex not yet in the PathTable (and in
  // Dorrel.ini), then the record, with its ordinal filled in, and the day
  // record. A full ArhivTable first pushes its oldest record into the delete
  // queue. Returns 0; kResultBadPath for a path index beyond the mirror or a
  // time without a day; kResultOutOfOrder for a time before the channel's
  // newest stored fragment; kResultDayFull when the fragment's day already
  // holds 65535 fragments (reported; nothing is written, the scanner skips
  // the rest of that day); kResultNoChannelTables; or an engine error (the
  // table keeps its state before the call).
  int32_t AddFragment(int32_t channel, TArhivRecord& record);
  // The mirror position of path ("\...\" without drive letter; upper-cased,
  // a trailing backslash added), appended to the mirror when new. Positions
  // never move: they are the PathTable indexes. Any thread may read the
  // mirror meanwhile. Returns 0, or kResultBadPath for a path that does not
  // begin with a backslash, is too long or is not a plain folder path.
  int32_t FindPathIndex(int32_t channel, std::string_view path, int32_t& index);
  // The mirror's path at index. Returns 0, or kResultBadPath when the index is not in the mirror.
  int32_t GetPath(int32_t channel, int32_t index, std::string& path) const;
  // Releases and reopens the channel's three tables, so that the engine
  // writes their changed pages. Returns 0, kResultNoChannelTables, or an
  // engine error (the channel's tables may then be closed).
  int32_t FlushChannel(int32_t channel);
  // The channel's days and time span: n day numbers, then the FILETIMEs of
  // the oldest and newest fragment (two words each, low word first): n + 4
  // words in all. An empty block and dayCount 0 for a channel without days.
  // Returns 0, kResultNoChannelTables (never an empty answer for tables that
  // are not there), or an engine error.
  int32_t GetChannelInfo(int32_t channel, std::vector<uint32_t>& block, int32_t& dayCount);
  // Whether the channel has a day record of day (ArcTimeToDay); false for
  // a channel without tables or when its day table cannot be read.
  bool HasDay(int32_t channel, uint32_t day);
  // Starts a day query at dayStart (the archive time of the day's midnight, non-zero). Returns 0.
  int32_t StartDay(int32_t channel, ArcTime dayStart);
  // The next batch of the day's fragment records: a pointer into the
  // engine's page (valid until the next engine call; copy at once) and the
  // number of 16-byte records, at most maxRecords (above 0). Returns 1 when
  // the day is complete, 0 when more may follow, kResultNoChannelTables,
  // DB_WRONG_STATE when no day query is started (a close forgets it), or an
  // engine error.
  int32_t NextDayBatch(int32_t channel, const uint8_t*& records, int32_t& count, int32_t maxRecords);
  // Whether a day's record names one of the channel's stored paths, so that
  // its file can be named; one that does not is reported (disk message 17).
  bool AnswerableFragment(int32_t channel, const TArhivRecord& record);
  // Empties the channel's three tables after adding its paths to diskPaths,
  // so that its scan finds every file again; no file is touched. The
  // channel's needs-scan flag then stays until its scan completes. Returns
  // 0 or an engine error.
  int32_t DropChannelRecords(int32_t channel, TArchivePathList& diskPaths);

  // ---- Deleting fragments: delete candidates and the delete queue (disk thread) ----
  //
  // A candidate (kChannelOldest) is always one of its channel's oldest
  // records, never the channel's newest (it may still be written), and is
  // removed only while it still is the channel's oldest record (time, path
  // index and size); otherwise the channel's candidates are dropped and
  // loaded again. A candidate or queued record whose path index is not a stored
  // path is dropped with its record and reported, without any file being
  // named for deletion.

  // Removes the channel's oldest fragment record (and its day record when it
  // was the day's last); its time and path index go out. Returns 0,
  // kResultNoChannelTables, or an engine error.
  int32_t DeleteOldest(int32_t channel, int32_t& pathIndex, ArcTime& time);
  // Adds up to 8 of the channel's oldest records to the candidate list,
  // never its newest record. recordCount gets the ArhivTable's count.
  // Returns 0 or an engine error.
  int32_t LoadCandidates(int32_t channel, int32_t& recordCount);
  // The oldest delete candidate of all channels (refilled as needed); it
  // stays in the list. candidate.kind is kNoCandidate when there is none.
  int32_t OldestChannelFragment(TDeleteCandidate& candidate);
  // The head of the delete queue; it stays in the queue.
  int32_t OldestQueued(TDeleteCandidate& candidate);
  // The next fragment to delete, from the candidates and the queue in turn.
  int32_t NextDeleteCandidate(TDeleteCandidate& candidate);
  // The fragment's file is gone: removes its record (kChannelOldest: the
  // channel's oldest record; kQueued: the queue's head), when it is still
  // the one named. Returns 0 or an engine error.
  int32_t RemoveDeleted(int32_t kind, int32_t channel, ArcTime time);
  // The fragment's file could not be deleted (or a full channel table
  // pushes it out): it goes to the tail of the delete queue with a lowered
  // retry budget, before it leaves its channel or the queue's head, so that
  // a crash in between leaves it in both places rather than in none. kind
  // comes back kNoCandidate when a record was given up; path then names the
  // file the user must delete (the given one, or the queue's oldest given up
  // to make room: drive, stored path and file name). Returns 0 or an engine error.
  int32_t Requeue(int32_t& kind, int32_t channel, std::string& path, ArcTime time, uint32_t sizeKb);

  // ---- Channels ----

  // The needs-scan flag; time gets the newest stored fragment's time.
  int32_t GetLastTime(int32_t channel, ArcTime& time);
  // Clears the needs-scan flag and a pending repair: the channel's scan has completed.
  void ClearNeedsScan(int32_t channel);
  // The channel's scan could not complete: a needs-scan flag that is set
  // stays, even through a close with code 0, until a scan of it completes.
  void KeepNeedsScan(int32_t channel);
  // Copy of the channel's name; 0. Any thread.
  int32_t GetChannelName(int32_t channel, std::string& name) const;
  // 0. Any thread. Close keeps 32 characters of it in the file.
  int32_t SetChannelName(int32_t channel, std::string_view name);
  // Copy of the channel's stored paths in PathTable order. Any thread.
  std::vector<TPathMirrorItem> PathMirror(int32_t channel) const;
  // True once the channel has records. Any thread.
  bool ChannelHasRecords(int32_t channel);

  // ---- State (disk thread) ----

  bool IsOpen() const { return database_ != nullptr; }
  // Upper case, such as D:\KORVANE\DORREL.VAB; empty while closed.
  const std::string& DatabasePath() const { return path_; }
  // Channels that need a scan after open; 120 after creation.
  int32_t ScanCount() const { return scanCount_; }
  int32_t PathsKnown() const { return pathsKnown_; }

 private:
  struct OpenRequest;
  // What is known of the file that a code of -12 names.
  enum class HeaderVerdict { Unknown, ForeignVolumeSerial, Damaged, OtherFormat };

  // Open, one attempt. retry is set when the result may pass by itself.
  int32_t TryOpen(const OpenRequest& request, int32_t lastOutcome, bool& retry);
  int32_t CreateMissing(const OpenRequest& request, int32_t lastOutcome, bool& retry);
  int32_t OpenExisting(const OpenRequest& request, int32_t lastOutcome, bool& retry);
  int32_t ReportHeldDatabase(int32_t lastOutcome, bool& retry);
  int32_t ReportOtherCluster(uint32_t madeFor, uint32_t volumeCluster);
  // Writes this program, the drive, the release port and the address as
  // the database's holder (header parameters 18 and 19); disk message 12 on error.
  int32_t MarkHolder(const OpenRequest& request);
  // Reads Dorrel.ini, keeping its path in settingsPath_ when it is there.
  TDiskSettings LoadSettings(std::string_view archiveRoot, std::string_view ownServerName);
  // Adds the settings' archive paths to the disk's list; refused ones are
  // reported (disk message 27). Sets pathsKnown_ when [Paths] has any key.
  void AddSettingsPaths(TArchivePathList& diskPaths, const std::vector<std::string>& keys);
  // Releases the database interface alone (the tables are not open).
  void ReleaseDatabase();

  // Close, the parts.
  int32_t ReleaseTables(int32_t code);
  void ResetChannels();
  bool DeletesFile(int32_t code) const;

  // OpenTestTables, one channel. The counts are the tables' record counts,
  // lowered as tables are cleared.
  int32_t CheckChannel(int32_t channel, int32_t rescan, TArchivePathList& diskPaths);
  int32_t OpenChannelTables(int32_t channel, std::array<int32_t, 3>& checkFlags);
  int32_t CheckDays(int32_t channel, int32_t& arhivCount, int32_t& indexCount, int32_t& pathCount,
                    TArchivePathList& diskPaths);
  // ordered: every record's time is a whole second of a day, no earlier
  // than the one before it, and no two records name one file (reported
  // otherwise).
  int32_t CheckFragmentOrder(int32_t channel, int32_t arhivCount, bool& ordered);
  int32_t CheckFirstDay(int32_t channel, const TArhivRecord& first, int32_t arhivCount, int32_t& indexCount);
  int32_t CheckLastDay(int32_t channel, const TArhivRecord& last, int32_t& indexCount);
  int32_t CheckDayCounts(int32_t channel, int32_t arhivCount, const TArhivRecord& last, int32_t& indexCount);
  // Rebuilds the IndexTable from the ArhivTable; unmappable is set (and
  // nothing more done) when a record names a path the PathTable lacks.
  int32_t RebuildIndexTable(int32_t channel, int32_t arhivCount, int32_t pathCount, bool& unmappable);
  // Adds the channel's stored paths to diskPaths when it needs a scan, and
  // with mirror fills its path mirror from them.
  int32_t LoadPaths(int32_t channel, int32_t pathCount, TArchivePathList& diskPaths, bool mirror);
  // inPlace: every PathTable record keeps its own position as its path index.
  int32_t CheckPathIndexes(int32_t channel, int32_t pathCount, bool& inPlace);
  // Adds the channel's stored paths to diskPaths for its scan; the mirror stays empty.
  int32_t KeepPathsForScan(int32_t channel, int32_t pathCount, TArchivePathList& diskPaths);
  int32_t ClearIndexTable(int32_t channel, int32_t& indexCount);
  int32_t OpenDiskTables();
  // The result of a table open that failed; a table the file lacks is a damaged header.
  int32_t TableOpenFailure(int32_t result);

  // The fragment operations, the parts.
  // True when the channel is in range and its ArhivTable and IndexTable are
  // open (the PathTable too with withPaths); else reported.
  bool HasTables(int32_t channel, bool withPaths, const char* operation) const;
  // Writes the mirror's paths up to pathIndex that the PathTable lacks.
  int32_t StorePendingPaths(int32_t channel, int32_t pathIndex);
  // A channel table nearly full gives its oldest record to the delete queue.
  int32_t PushOutOldest(int32_t channel);
  int32_t AddDayRecord(int32_t channel, const TArhivRecord& record, bool sameDay);
  // The stored path (in the mirror and in the PathTable) at index, under the lock.
  bool StoredPath(int32_t channel, int32_t index, std::string& path) const;
  int32_t RefillCandidates();
  void InsertCandidate(const TDeleteQueueRecord& candidate);
  // Takes the channel's candidates out of the list and asks for a refill:
  // they no longer name its oldest records.
  void DropChannelCandidates(int32_t channel);
  // Fills candidate from record with its stored path; false when the path index names none.
  bool DescribeCandidate(int32_t kind, const TDeleteQueueRecord& record, TDeleteCandidate& candidate) const;
  // Whether the head candidate is the fragment named (channel and time) and
  // still its channel's oldest record; when not, the channel's candidates
  // are dropped (reported) and nothing may be removed.
  int32_t CheckHeadCandidate(int32_t channel, ArcTime time, const char* operation, bool& usable);
  // Whether the candidate still names its channel's oldest record (time, path index and size).
  int32_t IsChannelOldest(const TDeleteQueueRecord& candidate, bool& oldest);
  // Takes the head candidate out after its record left the channel.
  void TakeHeadCandidate();
  // The head candidate, its channel's oldest record, names no stored path:
  // the record goes without a file being deleted.
  int32_t DropUnmappedCandidate(const TDeleteQueueRecord& candidate);
  // The queue's head names no stored path: it leaves without a file being deleted.
  int32_t DropUnmappedQueued(const TDeleteQueueRecord& queued);
  int32_t RemoveQueueHead();
  // Releases and reopens the delete queue, so that the engine writes its changed pages.
  int32_t FlushDeleteQueue();
  // Releases the table and opens it again (the engine then writes its changed pages).
  int32_t ReopenTable(int32_t tableIndex, CLogicalTable*& table);
  int32_t ReadQueueHead(TDeleteQueueRecord& head, bool& present);
  // Requeue, the parts: the record for the queue's tail (proceed is false
  // when the fragment is not where kind says), its source's removal, and
  // the oldest queued record given up to keep room.
  int32_t TakeForQueue(int32_t kind, int32_t channel, ArcTime time, uint32_t sizeKb, TDeleteQueueRecord& queued,
                       bool& proceed);
  int32_t LetGoOfSource(int32_t kind, int32_t channel, ArcTime time);
  int32_t GiveUpOldestQueued(int32_t& kind, std::string& path);
  // Drive, stored path and file name of a queued fragment.
  std::string QueuedFileName(int32_t channel, const std::string& storedPath, ArcTime time) const;

  // Posts a disk message on the disk's log.
  void Post(int message, int32_t kind, int32_t code, intptr_t value, std::initializer_list<DiskMessageArg> args);
  // A diagnostic line: the text (a format for the values), the database
  // path taken literally, then one to three values.
  void DiagLine(const std::string& text, std::initializer_list<int32_t> values) const;
  bool ValidChannel(int32_t channel, const char* operation) const;

  // Fields, in order.
  int32_t pathsKnown_;
  TDiskEventLog* events_;
  std::string path_;
  CDataBase* database_ = nullptr;
  // 120 channels; index 120 is never used.
  std::array<TTabChannel, kChannelCount + 1> channels_;
  CLogicalTable* deleteQueue_ = nullptr;
  CLogicalTable* spareTable_ = nullptr;
  int32_t scanCount_ = 0;
  mutable platform::CriticalSection lock_;
  // Delete candidates: the source toggle, the list oldest first, the
  // number taken since the last refill, the channels known to have records
  // and the refill counter.
  bool candidateSourceToggle_ = false;
  std::vector<TDeleteQueueRecord> candidates_;
  int32_t candidatesTaken_ = 0;
  std::vector<int32_t> channelsWithRecords_;
  int32_t refillCounter_ = kFullRefillEvery;
  // A channel's candidates were dropped: the next look refills the list.
  bool refillDue_ = false;
  // Dorrel.ini as Open found it, or empty when the archive root had none.
  // Another program may change the file while the database is open, so
  // every write reads it afresh.
  std::string settingsPath_;
  // Why the last Open ended with -12; Close deletes the file for a proven cause only.
  HeaderVerdict headerVerdict_ = HeaderVerdict::Unknown;
  // The cluster sizes (the file's, the volume's) of the conflict last
  // reported; cleared by an open that succeeds.
  std::pair<uint32_t, uint32_t> reportedClusters_{0, 0};
};

}  // namespace korvane
