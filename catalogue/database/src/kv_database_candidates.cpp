// TKVDataBase: the delete candidates, the oldest records of every channel in
// one list, oldest first, from which the cleaner takes the next fragment to
// delete. A channel's candidates are its first records in table order, so
// the list's head for a channel must always be that channel's oldest record.
#include <algorithm>
#include <string>

#include "catalogue/insert_sorted.h"
#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"
#include "engine_result.h"
#include "table_walk.h"

namespace korvane {
namespace {

// A refill comes once 8 candidates were taken (8 > 7). Even if all 8 came from one channel, its
// next records are loaded before another head is offered, so they are not passed over for newer
// ones.
constexpr int32_t kMaxHeldPerChannel = 8;
// The list is refilled after this many candidates were taken from it.
constexpr int32_t kTakenBeforeRefill = 7;
// Heads set aside in one call at most (stale, or naming no stored path).
constexpr int32_t kMaxLooks = 1000;

}  // namespace

void TKVDataBase::InsertCandidate(const TDeleteQueueRecord& candidate) {
  InsertSorted(candidates_, candidate,
               [](const TDeleteQueueRecord& a, const TDeleteQueueRecord& b) { return CompareArcTime(a, b); });
}

// Tops up the list with the channel's next records. The first candidatesHeld records are already
// listed, so reading starts at that index: with 20 records and 3 held, room is min(5, 16) = 5 and
// records 3 to 7 are added. A bad channel, or one without open tables, yields DB_OK and
// recordCount 0.
int32_t TKVDataBase::LoadCandidates(int32_t channel, int32_t& recordCount) {
  recordCount = 0;
  if (!ValidChannel(channel, "TKVDataBase.LoadCandidates: channel out of range")) return DB_OK;
  TTabChannel& state = channels_[static_cast<size_t>(channel)];
  if (state.arhivTable == nullptr || state.indexTable == nullptr || state.pathTable == nullptr) return DB_OK;
  int32_t count = 0;
  int32_t result = state.arhivTable->GetCount(&count);
  if (result != DB_OK) return Reported(result, "TKVDataBase.LoadCandidates");
  recordCount = count;
  // The newest record may still be written: it is never offered.
  const int32_t offered = count - 1;
  const int32_t held = state.candidatesHeld;
  // An empty table makes offered -1; the outer max turns that into no room.
  const int32_t room = std::max(0, std::min(kMaxHeldPerChannel - held, offered - held));
  if (room == 0) return DB_OK;
  int32_t added = 0;
  result = ForEachRecord(*state.arhivTable, held, room, TArhivRecord::kSize, [&](const uint8_t* bytes, int32_t) {
    const TArhivRecord record = TArhivRecord::Read(bytes);
    TDeleteQueueRecord candidate;
    candidate.time = record.time;
    candidate.channel = static_cast<uint16_t>(channel);
    candidate.pathIndex = record.pathIndex;
    candidate.sizeKb = record.sizeKb;
    InsertCandidate(candidate);
    ++added;
    return true;
  });
  // Counted before the result is returned, since records added ahead of a failure are already in
  // the list.
  state.candidatesHeld += added;
  return Reported(result, "TKVDataBase.LoadCandidates");
}

// Refills from channelsWithRecords_ or, once refillCounter_ reaches kFullRefillEvery, from every
// channel, which also rebuilds that list. AddFragment forces the full pass for a channel's first
// record, because a short pass visits only channels already listed.
int32_t TKVDataBase::RefillCandidates() {
  candidatesTaken_ = 0;
  refillDue_ = false;
  int32_t count = 0;
  if (refillCounter_ < kFullRefillEvery) {
    ++refillCounter_;
    for (const int32_t channel : channelsWithRecords_) {
      const int32_t result = LoadCandidates(channel, count);
      if (result != DB_OK) return result;
    }
    return DB_OK;
  }
  refillCounter_ = 0;
  channelsWithRecords_.clear();
  for (int32_t channel = 0; channel < kChannelCount; ++channel) {
    const int32_t result = LoadCandidates(channel, count);
    if (result != DB_OK) return result;
    if (count > 0) channelsWithRecords_.push_back(channel);
  }
  return DB_OK;
}

// With candidatesHeld at 0, the next load starts again at the table's first record. The channel
// must be valid, as it is not checked here.
void TKVDataBase::DropChannelCandidates(int32_t channel) {
  std::erase_if(candidates_, [channel](const TDeleteQueueRecord& c) { return c.channel == channel; });
  channels_[static_cast<size_t>(channel)].candidatesHeld = 0;
  refillDue_ = true;
}

// Needs a non-empty list. Only the list and its counts change here, so the record must also leave
// the table, or candidatesHeld would no longer match the index at which loading goes on.
void TKVDataBase::TakeHeadCandidate() {
  const int32_t channel = candidates_.front().channel;
  candidates_.erase(candidates_.begin());
  ++candidatesTaken_;
  int32_t& held = channels_[static_cast<size_t>(channel)].candidatesHeld;
  DIAG_ASSERT_MSG(held > 0, "TKVDataBase: a candidate taken from a channel that held none");
  if (held > 0) --held;
}

bool TKVDataBase::DescribeCandidate(int32_t kind, const TDeleteQueueRecord& record, TDeleteCandidate& candidate) const {
  // The kind is set only after the path was found, so a failed call leaves it as it was.
  if (!StoredPath(record.channel, record.pathIndex, candidate.path)) return false;
  candidate.kind = kind;
  candidate.channel = record.channel;
  candidate.sizeKb = record.sizeKb;
  candidate.time = record.time;
  return true;
}

// Confirms that the named fragment is the list's head and its channel's oldest record. A mismatch
// gives DB_OK with usable false and, for a valid channel, has its candidates loaded again; a read
// error leaves them in the list.
int32_t TKVDataBase::CheckHeadCandidate(int32_t channel, ArcTime time, const char* operation, bool& usable) {
  usable = false;
  if (candidates_.empty() || candidates_.front().channel != channel || candidates_.front().time != time) {
    const std::string text = std::string(operation) + ": the fragment is not the head candidate";
    DIAG_ASSERT_MSG(false, text.c_str());
    if (ValidChannel(channel, operation)) DropChannelCandidates(channel);
    return DB_OK;
  }
  const int32_t result = IsChannelOldest(candidates_.front(), usable);
  if (result != DB_OK || usable) return result;
  // Nothing leaves the channel: the file tried was not its oldest record's.
  // That record comes back as a candidate later.
  DiagLine(std::string(operation) +
               ":: The head candidate of channel(ChanTab=%d) is not its oldest record, the channel's candidates are "
               "loaded again! DataBase= ",
           {channel});
  DropChannelCandidates(channel);
  return DB_OK;
}

// Compares the candidate with the table's first record. No open table or no records gives DB_OK
// with oldest false.
int32_t TKVDataBase::IsChannelOldest(const TDeleteQueueRecord& candidate, bool& oldest) {
  oldest = false;
  const TTabChannel& state = channels_[static_cast<size_t>(candidate.channel)];
  if (state.arhivTable == nullptr) return DB_OK;
  int32_t count = 0;
  int32_t result = state.arhivTable->GetCount(&count);
  if (result != DB_OK || count == 0) return result;
  TArhivRecord first;
  if ((result = ReadFirst(*state.arhivTable, first)) != DB_OK) return result;
  // Time alone is not enough, since AddFragment accepts equal times; path and size narrow it down.
  oldest = first.time == candidate.time && first.pathIndex == candidate.pathIndex && first.sizeKb == candidate.sizeKb;
  return DB_OK;
}

int32_t TKVDataBase::DropUnmappedCandidate(const TDeleteQueueRecord& candidate) {
  DiagLine("TKVDataBase:: Delete candidate of channel(ChanTab=%d) names no stored path(PathIndex=%d), its record "
           "is dropped without deleting a file! DataBase= ",
           {candidate.channel, candidate.pathIndex});
  int32_t pathIndex = 0;
  ArcTime time = 0;
  // The record goes first: if that fails, the candidate stays in the list.
  const int32_t result = DeleteOldest(candidate.channel, pathIndex, time);
  if (result != DB_OK) return result;
  TakeHeadCandidate();
  return DB_OK;
}

// Looks for a head that is its channel's oldest record and has a stored path, setting aside those
// that fail either test. The head it returns stays in the list, so it is not yet counted as taken.
int32_t TKVDataBase::OldestChannelFragment(TDeleteCandidate& candidate) {
  candidate = {};
  for (int32_t look = 0; look < kMaxLooks; ++look) {
    if (candidates_.empty() || candidatesTaken_ > kTakenBeforeRefill || refillDue_) {
      const int32_t result = RefillCandidates();
      if (result != DB_OK) return result;
    }
    if (candidates_.empty()) return DB_OK;
    // Copied, because the calls below can erase entries of candidates_.
    const TDeleteQueueRecord head = candidates_.front();
    bool oldest = false;
    int32_t result = IsChannelOldest(head, oldest);
    if (result != DB_OK) return Reported(result, "TKVDataBase.OldestChannelFragment");
    if (!oldest) {
      // Only the channel's oldest record may have its file deleted.
      DropChannelCandidates(head.channel);
      continue;
    }
    if (DescribeCandidate(kChannelOldest, head, candidate)) return DB_OK;
    if ((result = DropUnmappedCandidate(head)) != DB_OK) return result;
  }
  DIAG_ASSERT_MSG(false, "TKVDataBase.OldestChannelFragment: no usable candidate found");
  return DB_OK;
}

// Alternates between the queue and the channels' candidates, so each gets the first say every
// other call. When the preferred source has nothing, the other is asked in the same call; an error
// is returned without trying it. The toggle flips in all these cases.
int32_t TKVDataBase::NextDeleteCandidate(TDeleteCandidate& candidate) {
  candidate = {};
  int32_t result = DB_OK;
  if (candidateSourceToggle_) {
    result = OldestQueued(candidate);
    if (result == DB_OK && candidate.kind == kNoCandidate) {
      result = OldestChannelFragment(candidate);
      DIAG_ASSERT_MSG(candidate.kind != kQueued, "TKVDataBase.NextDeleteCandidate: the candidates answered from the queue");
    }
    candidateSourceToggle_ = false;
  } else {
    result = OldestChannelFragment(candidate);
    if (result == DB_OK && candidate.kind == kNoCandidate) {
      result = OldestQueued(candidate);
      DIAG_ASSERT_MSG(candidate.kind != kChannelOldest,
                      "TKVDataBase.NextDeleteCandidate: the queue answered with a channel's candidate");
    }
    candidateSourceToggle_ = true;
  }
  return result;
}

}  // namespace korvane
