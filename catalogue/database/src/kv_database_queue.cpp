// TKVDataBase: the delete queue (table 360), where fragments wait whose files
// could not be deleted or whose channel table was full, and the cleaner's
// reports of what became of a fragment it was given.
#include <algorithm>
#include <string>

#include "catalogue/fragment_names.h"
#include "catalogue/kv_database.h"
#include "common/channel.h"
#include "diagnostics/diag_bridge.h"
#include "engine_result.h"
#include "table_walk.h"

namespace korvane {
namespace {

// A queue within this many records of its capacity gives its oldest record up.
constexpr int32_t kFullQueueMargin = 10;
// Each new attempt lowers a record's budget by the queue's length over this, at least 1.
constexpr int32_t kBudgetDivisor = 10;

}  // namespace

// Reads the oldest queued record. An empty queue is no error: the result is DB_OK and present
// stays false, so callers must check both before they use head.
int32_t TKVDataBase::ReadQueueHead(TDeleteQueueRecord& head, bool& present) {
  present = false;
  int32_t count = 0;
  int32_t result = deleteQueue_->GetCount(&count);
  if (result != DB_OK || count == 0) return result;
  if ((result = ReadFirst(*deleteQueue_, head)) != DB_OK) return result;
  present = true;
  return DB_OK;
}

int32_t TKVDataBase::RemoveQueueHead() { return DeleteFirstRecord(*deleteQueue_); }

int32_t TKVDataBase::FlushDeleteQueue() { return ReopenTable(kDeleteQueueTable, deleteQueue_); }

// Takes the head off the queue when its path index leads to no stored path. Without a path no file
// name can be built, so the record could never be worked off.
int32_t TKVDataBase::DropUnmappedQueued(const TDeleteQueueRecord& queued) {
  DiagLine("TKVDataBase:: Queued fragment of channel(ChanTab=%d) names no stored path(PathIndex=%d), it leaves the "
           "delete queue without deleting a file! DataBase= ",
           {queued.channel, queued.pathIndex});
  return RemoveQueueHead();
}

// Finds the first queued fragment that can be described as a candidate and discards unmapped ones
// on the way. On an empty queue it returns DB_OK with the candidate left blank.
int32_t TKVDataBase::OldestQueued(TDeleteCandidate& candidate) {
  candidate = {};
  if (deleteQueue_ == nullptr) {
    DIAG_ASSERT_MSG(false, "TKVDataBase.OldestQueued: the delete queue is not open");
    return kResultNoChannelTables;
  }
  while (true) {
    TDeleteQueueRecord head;
    bool present = false;
    int32_t result = ReadQueueHead(head, present);
    if (result != DB_OK || !present) return Reported(result, "TKVDataBase.OldestQueued");
    if (DescribeCandidate(kQueued, head, candidate)) return DB_OK;
    // Each pass takes one record off the queue, so the loop ends.
    if ((result = DropUnmappedQueued(head)) != DB_OK) return Reported(result, "TKVDataBase.OldestQueued");
  }
}

// Joins the drive, such as D:, with the stored path and the fragment's relative name. The stored
// path begins and ends with a backslash, so none is added.
std::string TKVDataBase::QueuedFileName(int32_t channel, const std::string& storedPath, ArcTime time) const {
  return path_.substr(0, 2) + storedPath + FragmentRelativeName(time, ChannelToTabChannel(channel));
}

// Removes the record of a fragment whose file has been dealt with, from its channel table or from
// the queue. The fragment must still be at the head of its source; if it is not, no record is
// removed.
int32_t TKVDataBase::RemoveDeleted(int32_t kind, int32_t channel, ArcTime time) {
  switch (kind) {
    case kChannelOldest: {
      bool usable = false;
      int32_t result = CheckHeadCandidate(channel, time, "TKVDataBase.RemoveDeleted", usable);
      if (result != DB_OK || !usable) return Reported(result, "TKVDataBase.RemoveDeleted");
      int32_t pathIndex = 0;
      ArcTime removed = 0;
      // DeleteOldest has already reported its own failure. The candidate is taken off its list
      // only after success, so that list and table stay in step.
      if ((result = DeleteOldest(channel, pathIndex, removed)) != DB_OK) return result;
      TakeHeadCandidate();
      return DB_OK;
    }
    case kQueued: {
      if (deleteQueue_ == nullptr) return kResultNoChannelTables;
      TDeleteQueueRecord head;
      bool present = false;
      const int32_t result = ReadQueueHead(head, present);
      if (result != DB_OK) return Reported(result, "TKVDataBase.RemoveDeleted");
      // Another record at the head must not be deleted in place of the one named, so a mismatch
      // ends with DB_OK and an unchanged queue.
      if (!present || head.channel != channel || head.time != time) {
        DIAG_ASSERT_MSG(false, "TKVDataBase.RemoveDeleted: the fragment is not the queue's head");
        return DB_OK;
      }
      return Reported(RemoveQueueHead(), "TKVDataBase.RemoveDeleted");
    }
    default:
      DIAG_ASSERT_MSG(false, "TKVDataBase.RemoveDeleted: unknown candidate kind");
      return DB_BAD_ARGUMENT;
  }
}

// Builds the record to be queued, from the candidate list, the channel's table or the queue's
// head, and changes none of them. proceed stays false when the fragment is not where it should be,
// even if the result is DB_OK.
int32_t TKVDataBase::TakeForQueue(int32_t kind, int32_t channel, ArcTime time, uint32_t sizeKb,
                                  TDeleteQueueRecord& queued, bool& proceed) {
  proceed = false;
  int32_t result = DB_OK;
  switch (kind) {
    case kChannelOldest: {
      bool usable = false;
      if ((result = CheckHeadCandidate(channel, time, "TKVDataBase.Requeue", usable)) != DB_OK || !usable) {
        return result;
      }
      const TDeleteQueueRecord& head = candidates_.front();
      DIAG_ASSERT_MSG(head.sizeKb == sizeKb, "TKVDataBase.Requeue: the size differs from the candidate's");
      queued = head;
      // A fragment entering the queue from a channel starts with the full budget; one already
      // queued keeps what is left of its own.
      queued.retryBudget = TDeleteQueueRecord::kFullRetryBudget;
      break;
    }
    case kPushedOut: {
      if (!HasTables(channel, true, "TKVDataBase.Requeue")) return kResultNoChannelTables;
      TArhivRecord first;
      if ((result = ReadFirst(*channels_[static_cast<size_t>(channel)].arhivTable, first)) != DB_OK) return result;
      DIAG_ASSERT_MSG(first.time == time, "TKVDataBase.Requeue: the pushed-out fragment is not the oldest");
      queued.time = first.time;
      queued.channel = static_cast<uint16_t>(channel);
      queued.pathIndex = first.pathIndex;
      queued.sizeKb = first.sizeKb;
      queued.retryBudget = TDeleteQueueRecord::kFullRetryBudget;
      break;
    }
    case kQueued: {
      bool present = false;
      if ((result = ReadQueueHead(queued, present)) != DB_OK) return result;
      if (!present || queued.channel != channel || queued.time != time) {
        DIAG_ASSERT_MSG(false, "TKVDataBase.Requeue: the fragment is not the queue's head");
        return DB_OK;
      }
      break;
    }
    default:
      DIAG_ASSERT_MSG(false, "TKVDataBase.Requeue: unknown candidate kind");
      return DB_BAD_ARGUMENT;
  }
  proceed = true;
  return DB_OK;
}

// Removes the fragment from the place it came from, once its new queue record is stored. For
// kQueued that is the old copy at the head, since the new one stands at the tail.
int32_t TKVDataBase::LetGoOfSource(int32_t kind, int32_t channel, ArcTime time) {
  if (kind == kQueued) return RemoveQueueHead();
  int32_t pathIndex = 0;
  ArcTime removed = 0;
  const int32_t result = DeleteOldest(channel, pathIndex, removed);
  if (result != DB_OK) return result;
  DIAG_ASSERT_MSG(removed == time, "TKVDataBase.Requeue: the removed fragment is not the one named");
  if (kind == kChannelOldest) {
    TakeHeadCandidate();
  } else if (channels_[static_cast<size_t>(channel)].candidatesHeld > 0) {
    // The record pushed out was the channel's first candidate.
    DropChannelCandidates(channel);
  }
  return DB_OK;
}

// Makes room by giving up the oldest queued record. If its file can be named, path and kind are
// changed so that the caller can report it; an unmapped record goes without touching either.
int32_t TKVDataBase::GiveUpOldestQueued(int32_t& kind, std::string& path) {
  TDeleteQueueRecord head;
  bool present = false;
  int32_t result = ReadQueueHead(head, present);
  if (result != DB_OK || !present) return result;
  std::string storedPath;
  if (StoredPath(head.channel, head.pathIndex, storedPath)) {
    path = QueuedFileName(head.channel, storedPath, head.time);
    kind = kNoCandidate;
    return RemoveQueueHead();
  }
  return DropUnmappedQueued(head);
}

// Puts a fragment at the tail of the queue for another attempt and removes it from its source.
// kind and path are also answers: kNoCandidate means that the file named by path has been given
// up, which may be a different file from the one passed in.
int32_t TKVDataBase::Requeue(int32_t& kind, int32_t channel, std::string& path, ArcTime time, uint32_t sizeKb) {
  if (deleteQueue_ == nullptr) {
    DIAG_ASSERT_MSG(false, "TKVDataBase.Requeue: the delete queue is not open");
    return kResultNoChannelTables;
  }
  TDeleteQueueRecord queued;
  bool proceed = false;
  int32_t result = TakeForQueue(kind, channel, time, sizeKb, queued, proceed);
  if (result != DB_OK || !proceed) return Reported(result, "TKVDataBase.Requeue");
  const int32_t source = kind;
  // Checked before the lowering, so a record whose budget drops to 0 still gets one more turn in
  // the queue. Here path is left as the caller gave it.
  if (queued.retryBudget == 0) {
    // Given up: the caller names the file to the user.
    kind = kNoCandidate;
    return Reported(RemoveQueueHead(), "TKVDataBase.Requeue");
  }

  int32_t count = 0, capacity = 0;
  if ((result = deleteQueue_->GetCount(&count)) != DB_OK || (result = deleteQueue_->GetCapacity(&capacity)) != DB_OK) {
    return Reported(result, "TKVDataBase.Requeue");
  }
  // The queue's length without the record itself.
  const int32_t others = source == kQueued ? count - 1 : count;
  // With 35 other records the budget falls by 3; with 4 the division gives 0 and the minimum of 1
  // applies. A longer queue therefore allows fewer attempts per record.
  const int32_t lowering = std::max(1, others / kBudgetDivisor);
  // Compared before subtracting so that the unsigned budget stops at 0: a budget of 2 lowered by 3
  // becomes 0 and does not wrap round.
  queued.retryBudget = queued.retryBudget > lowering ? static_cast<uint16_t>(queued.retryBudget - lowering) : 0;

  // The record is on the disk at the tail before it leaves its place: a
  // crash in between leaves it in both, and its second deletion finds no file.
  if ((result = AppendRecord(*deleteQueue_, queued)) != DB_OK || (result = FlushDeleteQueue()) != DB_OK) {
    return Reported(result, "TKVDataBase.Requeue");
  }
  if ((result = LetGoOfSource(source, channel, queued.time)) != DB_OK) return Reported(result, "TKVDataBase.Requeue");
  // With a capacity of 1000, a record is given up from 991 others on.
  if (others + kFullQueueMargin > capacity) result = GiveUpOldestQueued(kind, path);
  return Reported(result, "TKVDataBase.Requeue");
}

}  // namespace korvane
