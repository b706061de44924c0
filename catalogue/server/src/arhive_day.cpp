// The fragments of one day over the drives of a channel: read batch by
// batch, one batch per pass, for a day request or a search.
#include <algorithm>
#include <unordered_map>

#include "catalogue/arhive.h"
#include "catalogue/insert_sorted.h"
#include "diagnostics/diag_bridge.h"
#include "drive_status_error.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace korvane {

namespace {

constexpr uint32_t kMaxStatusCount = 0xFFFF;

// An answer of -1 is accepted like a success; lower values trip the assertion.
void CloseDay(IArhiveWorker& worker, uint32_t tabChannel) {
  const int32_t closed = worker.CloseRequest(static_cast<int32_t>(tabChannel));
  DIAG_ASSERT(closed >= -1);
}

// Converts the whole records that both the buffer and the worker's count cover. A negative count
// gives an empty list, and a partial record at the end is left out.
std::vector<TArhivRecord> RecordsOf(const std::vector<uint8_t>& buffer, int32_t count) {
  const size_t records = std::min(buffer.size() / TArhivRecord::kSize, static_cast<size_t>(std::max(count, 0)));
  std::vector<TArhivRecord> read;
  read.reserve(records);
  for (size_t i = 0; i < records; ++i) read.push_back(TArhivRecord::Read(&buffer[i * TArhivRecord::kSize]));
  return read;
}

// Collects one drive's fragments into a day reply.
class DayCollector {
 public:
  DayCollector(TDayFragmentsReply& reply, uint32_t tabChannel) : reply_(reply), tabChannel_(tabChannel) {}

  // 0, or the error that stopped the batch.
  int32_t Add(IArhiveWorker& worker, const std::vector<TArhivRecord>& records) {
    for (const TArhivRecord& record : records) {
      // The path is resolved before the item is inserted, so a failed lookup adds nothing for this
      // record. Records taken earlier in the batch stay in the reply and in the count.
      const int32_t pathIndex = PathIndex(worker, record.pathIndex);
      if (pathIndex < 0) return pathIndex;
      TFrgListItem item;
      item.start = ArcTimeToFileTime(record.time);
      item.pathIndex = static_cast<uint32_t>(pathIndex);
      item.duration = record.duration;
      // Drives are read one after another, so their fragments have to be interleaved by start here
      // rather than appended.
      InsertSorted(reply_.items, item,
                   [](const TFrgListItem& a, const TFrgListItem& b) { return a.start <= b.start ? 1 : -1; });
      ++count_;
    }
    DIAG_ASSERT(count_ <= kMaxStatusCount);
    return 0;
  }
  // Caps the reported number alone: with 70000 fragments the status says 65535, while the reply
  // still holds all 70000 items.
  uint32_t Count() const { return std::min(count_, kMaxStatusCount); }

 private:
  // The reply's index of the drive's path, or the worker's error.
  int32_t PathIndex(IArhiveWorker& worker, uint16_t drivePathIndex) {
    // The cache belongs to one drive's collector because each drive has its own path numbering.
    // Failed lookups are not stored and are asked again.
    if (const auto known = known_.find(drivePathIndex); known != known_.end()) return known->second;
    std::string path;
    const int32_t found = worker.GetPath(static_cast<int32_t>(tabChannel_), drivePathIndex, path);
    if (found < 0) return found;
    // Upper case lets drives that spell a path differently share one entry in the reply.
    path = platform::AnsiUpperCase(path);
    auto& paths = reply_.paths;
    auto place = std::find(paths.begin(), paths.end(), path);
    // New paths go to the end, since items already collected refer to the existing ones by index.
    if (place == paths.end()) place = paths.insert(paths.end(), std::move(path));
    const auto index = static_cast<int32_t>(place - paths.begin());
    known_.emplace(drivePathIndex, index);
    return index;
  }

  TDayFragmentsReply& reply_;
  const uint32_t tabChannel_;
  uint32_t count_ = 0;
  std::unordered_map<uint16_t, int32_t> known_;
};

}  // namespace

// Opens a day on one drive and hands its batches to the handler until the last batch, a verdict
// other than 0, a failure, a timeout or a stop. A handler returns 0 to go on, a positive value
// when it has enough, or a negative error. The caller must have checked that the drive has a
// worker.
TArhive::DayReadEnd TArhive::ReadDay(int32_t driveIndex, uint32_t tabChannel, int64_t time, uint32_t timeoutStart,
                                     const BatchHandler& handle, int32_t& error) {
  const auto channel = static_cast<int32_t>(tabChannel);
  const uint64_t attachment = attachments_[static_cast<size_t>(driveIndex)];
  IArhiveWorker* worker = Worker(driveIndex);
  error = worker->RequestDay(channel, time);
  // A refused request was never opened, so there is nothing to close; the worker's negative code
  // stays in error for the caller.
  if (error < 0) return DayReadEnd::Refused;
  error = 0;
  std::vector<uint8_t> buffer(kReadBatchRecords * TArhivRecord::kSize);
  for (;;) {
    int32_t count = 0;
    const int32_t answer = worker->ReadFragments(channel, buffer, count);
    if (answer < 0) {
      CloseDay(*worker, tabChannel);
      error = answer;
      return DayReadEnd::Finished;
    }
    if (answer > 0) {
      // Answer 1 is a batch with more to follow, 2 or above is the final batch, and 0 means no
      // batch is ready. The final batch closes the request before the handler runs, an early stop
      // closes it afterwards, so it is closed once either way.
      const bool last = answer >= 2;
      if (last) CloseDay(*worker, tabChannel);
      const int32_t verdict = handle(*worker, RecordsOf(buffer, count));
      if (verdict != 0 || last) {
        // The worker keeps no request open for a drive left early.
        if (!last) CloseDay(*worker, tabChannel);
        // A positive verdict is a normal early end: 1 becomes error 0, while -5 stays -5.
        error = std::min(verdict, 0);
        return DayReadEnd::Finished;
      }
    }
    if (!Pass(false)) return DayReadEnd::Stopping;
    // The pass may have run messages that changed the drives, so the old pointer must not be used
    // until the attachment has been checked again.
    worker = SameWorker(driveIndex, attachment);
    if (worker == nullptr) return DayReadEnd::Gone;
    // The limit is tested after a read and a pass, so a drive reached late still gets one read
    // attempt.
    if (Elapsed(timeoutStart) > kArhiveRequestTimeoutMs) {
      CloseDay(*worker, tabChannel);
      return DayReadEnd::TimedOut;
    }
  }
}

bool TArhive::ServeDay(const Request& request) {
  TDayFragmentsReply reply;
  reply.tabChannel = request.tabChannel;
  reply.dayTime = request.time;
  const uint32_t start = platform::GetTickCount();
  for (size_t position = 0;; ++position) {
    const int32_t drive = ChannelDriveAt(request.tabChannel, position);
    if (drive < 0) break;
    if (Worker(drive) == nullptr) continue;
    const auto driveWord = static_cast<uint32_t>(drive);
    const size_t statusAt = reply.status.size();
    reply.status.push_back(DriveStatusWord(driveWord, 0, 0));
    // Each drive needs a fresh collector, because both the fragment count and the known path
    // indexes apply to that drive alone.
    DayCollector collector(reply, request.tabChannel);
    int32_t error = 0;
    const DayReadEnd end = ReadDay(
        drive, request.tabChannel, request.time, start,
        [&](IArhiveWorker& worker, const std::vector<TArhivRecord>& records) { return collector.Add(worker, records); },
        error);
    if (end == DayReadEnd::Stopping) return false;
    // ReadDay leaves error at 0 on a timeout, so the timeout code has to be chosen from the end
    // state.
    const uint32_t errorCode = end == DayReadEnd::TimedOut ? kArhiveTimeoutError : DriveStatusError(error);
    reply.status[statusAt] = DriveStatusWord(driveWord, errorCode, collector.Count());
    // The time limit covers all drives together, so the rest are not tried. What was collected so
    // far is still sent.
    if (end == DayReadEnd::TimedOut) break;
  }
  platform::SendMessage(request.requester, WM_ARC_DAY_FRAGMENTS, request.tabChannel,
                        reinterpret_cast<platform::LPARAM>(&reply));
  return true;
}

// Looks through the channels for the fragment nearest to the origin in the given direction, within
// the day opened for that origin, and sends a single result. False means stopping, with no result
// sent.
bool TArhive::ServeSearch(Request& request) {
  TSearchResult result;
  result.direction = request.direction;
  result.origin = request.time;
  const bool forward = request.direction > 0;
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  // The starting values lose against real candidates: forward looks for a smaller start than the
  // maximum, backward for a larger one than 0.
  result.start = forward ? kNone : 0;
  while (!request.searchChannels.empty()) {
    const uint32_t tabChannel = request.searchChannels.front();
    request.searchChannels.erase(request.searchChannels.begin());
    // The clock restarts for each channel, so a slow channel does not use up the time of the next.
    const uint32_t start = platform::GetTickCount();
    // Forward from 100 with a best of 150, records 90, 120, 130 skip 90, take 120 and stop at 130.
    // Backward from 100, records 80, 95, 110 take 80, then 95, and stop at 110. Equal starts do
    // not replace the best, so the drive found first keeps it.
    auto scan = [&](IArhiveWorker&, const std::vector<TArhivRecord>& records) {
      for (const TArhivRecord& record : records) {
        const int64_t fragment = ArcTimeToFileTime(record.time);
        if (forward) {
          if (fragment < result.origin) continue;
          // Records come in time order: the first one at or after the origin is this drive's best.
          if (fragment >= result.start) return 1;
        } else {
          if (fragment > result.origin) return 1;
          if (fragment <= result.start) continue;
        }
        result.tabChannel = tabChannel;
        result.duration = record.duration;
        result.start = fragment;
      }
      return 0;
    };
    for (size_t position = 0;; ++position) {
      const int32_t drive = ChannelDriveAt(tabChannel, position);
      if (drive < 0) break;
      if (Worker(drive) == nullptr) continue;
      int32_t error = 0;
      const DayReadEnd end = ReadDay(drive, tabChannel, result.origin, start, scan, error);
      if (end == DayReadEnd::Stopping) return false;
      // Ends this channel's drives but not the search, which goes on with the next channel and
      // keeps the best found so far.
      if (end == DayReadEnd::TimedOut) break;
    }
  }
  const bool found = forward ? result.start != kNone : result.start != 0;
  // The forward marker for "nothing found" is turned into 0, so both directions report a miss with
  // the same start.
  if (!found) result.start = 0;
  platform::SendMessage(request.requester, WM_ARC_SEARCH_RESULT, found ? 1 : 0,
                        reinterpret_cast<platform::LPARAM>(&result));
  return true;
}

}  // namespace korvane
