// Channel information over the drives of a channel: the days each drive
// keeps and the oldest and newest fragment, merged into one reply.
#include <algorithm>

#include "catalogue/arhive.h"
#include "catalogue/insert_sorted.h"
#include "diagnostics/diag_bridge.h"
#include "drive_status_error.h"
#include "platform/clock.h"

namespace korvane {

namespace {

constexpr size_t kTimeWords = 4;  // the oldest and newest FILETIME after the days

// The low word comes first and the high word second. Widening before the shift keeps the high
// half, and the caller must guarantee that at + 1 is inside the block.
int64_t FileTimeAt(const std::vector<uint32_t>& block, size_t at) {
  return static_cast<int64_t>((uint64_t{block[at + 1]} << 32) | block[at]);
}

// Merges one drive's answer; returns the days it contributed.
uint32_t MergeChannelInfo(TChannelInfoReply& reply, const std::vector<uint32_t>& block, int32_t count) {
  // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size,
  // and a count beyond the block is cut to the words really there.
  const size_t words = std::min(block.size(), static_cast<size_t>(std::max(count, 0)));
  // A channel without data on the drive answers without a block.
  if (words < kTimeWords) return 0;
  // With 6 words there are 2 days in words 0 and 1, the oldest time in words 2 and 3 and the
  // newest in words 4 and 5.
  const size_t days = words - kTimeWords;
  const int64_t first = FileTimeAt(block, days);
  const int64_t last = FileTimeAt(block, days + 2);
  DIAG_ASSERT(days > 0);
  DIAG_ASSERT(first != 0);
  DIAG_ASSERT(last != 0);
  if (!reply.days) reply.days.emplace();
  for (size_t i = 0; i < days; ++i) {
    InsertSorted(*reply.days, block[i], [](uint32_t a, uint32_t b) { return a <= b ? 1 : -1; });
  }
  // Zero stands for "no time yet" in the reply, so it must not enter std::min, where it would win
  // against each real time.
  if (first != 0) reply.first = reply.first == 0 ? first : std::min(reply.first, first);
  if (last != 0) reply.last = std::max(reply.last, last);
  return static_cast<uint32_t>(days);
}

}  // namespace

// Polls the channel's drives one after another and sends one merged reply. False means the server
// is stopping, and then nothing is sent.
bool TArhive::ServeChannelInfo(const Request& request) {
  TChannelInfoReply reply;
  reply.tabChannel = request.tabChannel;
  const auto tabChannel = static_cast<int32_t>(request.tabChannel);
  const uint32_t start = platform::GetTickCount();
  bool timedOut = false;
  for (size_t position = 0; !timedOut; ++position) {
    const int32_t drive = ChannelDriveAt(request.tabChannel, position);
    if (drive < 0) break;
    if (Worker(drive) == nullptr) continue;
    const uint64_t attachment = attachments_[static_cast<size_t>(drive)];
    const auto driveWord = static_cast<uint32_t>(drive);
    const size_t statusAt = reply.status.size();
    // The entry is added before polling, so a drive whose worker goes away meanwhile still
    // appears, with error 0 and 0 days.
    reply.status.push_back(DriveStatusWord(driveWord, 0, 0));
    for (IArhiveWorker* worker = Worker(drive); worker != nullptr; worker = SameWorker(drive, attachment)) {
      std::vector<uint32_t> block;
      int32_t count = 0;
      const int32_t answer = worker->GetChannelInfo(tabChannel, block, count);
      if (answer < 0) {
        reply.status[statusAt] = DriveStatusWord(driveWord, DriveStatusError(answer), 0);
        break;
      }
      if (answer > 0) {
        reply.status[statusAt] = DriveStatusWord(driveWord, 0, MergeChannelInfo(reply, block, count));
        break;
      }
      // An answer of 0 means not ready yet. Pass runs window messages, which can change the
      // drive's worker, so the loop fetches it again through SameWorker.
      if (!Pass(true)) return false;
      // The clock started before the first drive, so all drives share one time limit. A timeout
      // also ends the outer loop, and later drives get no status entry.
      if (SameWorker(drive, attachment) != nullptr && Elapsed(start) > kArhiveRequestTimeoutMs) {
        reply.status[statusAt] = DriveStatusWord(driveWord, kArhiveTimeoutError, 0);
        timedOut = true;
        break;
      }
    }
  }
  platform::SendMessage(request.requester, WM_ARC_CHANNEL_INFO, request.tabChannel,
                        reinterpret_cast<platform::LPARAM>(&reply));
  return true;
}

}  // namespace korvane
