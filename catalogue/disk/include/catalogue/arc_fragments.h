// TArcFragments: one archive disk's exchange area between the GUI thread and
// the disk's worker thread, for the two requests the GUI may have open at
// once: a channel's information (one answer block) and the fragment records
// of one day (in batches of at most one buffer of 4096 records). The GUI
// side starts a request and polls it without ever waiting for the disk
// thread; the disk thread wakes on Event() and answers in Serve.
//
// Thread-safety: the GUI thread calls GetChannelInfo, RequestDay,
// ReadFragments and CloseFrgList; the disk thread calls Serve (after
// resetting Event()). One lock guards every field but the record buffer,
// which the disk thread fills only while nothing is left to read in it and
// the GUI thread reads only under the lock, while the buffered records
// belong to its request and some remain.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "catalogue/archive_records.h"
#include "platform/threads.h"

namespace korvane {

class TKVDataBase;

// GetChannelInfo: the disk side could not answer the request (its error went
// back from Serve to the disk thread).
constexpr int32_t kResultRequestFailed = -39;

class TArcFragments {
 public:
  static constexpr int32_t kBufferRecords = 4096;
  // Results of the GUI side besides 0, 1 and 2.
  static constexpr int32_t kOtherChannel = -9;  // the other side is busy with another channel
  static constexpr int32_t kCopyFailed = -4;
  static constexpr int32_t kBadChannel = -3;    // not a channel index 0..119
  // Serve: a channel is to be rebuilt and no request is open.
  static constexpr int32_t kRebuildDue = 2;

  // database: the disk's, not owned; the data counters tell the channels without records.
  explicit TArcFragments(TKVDataBase& database);
  // Frees an answer block that was never collected.
  ~TArcFragments();
  TArcFragments(const TArcFragments&) = delete;
  TArcFragments& operator=(const TArcFragments&) = delete;

  // ---- GUI thread ----

  // Channel information, collected by polling: 1 = the answer is handed over
  // (block: n day numbers, then the FILETIMEs of the oldest and newest
  // fragment, two words each, low word first; count = n + 4 words; an empty
  // block and 0 only for a channel without records); 0 = the request is
  // started or still pending; kOtherChannel = a request for another channel
  // is pending; kResultRequestFailed = the disk side failed the request.
  int32_t GetChannelInfo(int32_t channel, std::vector<uint32_t>& block, int32_t& count);
  // Opens the request for the fragments of the day that holds fileTime,
  // replacing an open one (reported). Returns 1.
  int32_t RequestDay(int32_t channel, int64_t fileTime);
  // Copies buffered records of the open request into destination (room for
  // destination.size() / 16 records); count gets the number copied. Returns
  // 2 = the day is complete (its last records are in this or an earlier
  // call), 1 = records copied and more to come, 0 = nothing yet (poll
  // again), kOtherChannel = the open request is for another channel,
  // kCopyFailed = no room for a record.
  int32_t ReadFragments(int32_t channel, std::span<uint8_t> destination, int32_t& count);
  // Ends the open request once the disk thread has taken it up; before that
  // the request stays open (reported). Returns 1, or kOtherChannel when the
  // open request is for another channel.
  int32_t CloseFrgList(int32_t channel);

  // ---- Disk thread ----

  // Manual-reset; set when the GUI side wants an answer.
  platform::Event& Event() { return event_; }
  // Answers what the GUI side asked for. Returns 0 = nothing to do, 1 =
  // served, kRebuildDue, or the database's negative result (the disk thread
  // then ends its pass). A day's record that names no stored path is left
  // out of the answer (reported by the database) and its channel is to be
  // rebuilt: kRebuildDue comes once no request is open.
  int32_t Serve();
  // No answer is half given: no day request is open, or the open one is
  // not taken up yet or wholly answered. The database may then change
  // before the next answer without any answer mixing two states of it.
  bool Settled();
  // The GUI side's next close of a day request sets Event(), so that a disk
  // thread waiting for Settled hears of it.
  void WakeWhenSettled();
  // The channels whose records are to be dropped and found again by a scan; the list empties.
  std::vector<int32_t> TakeChannelsToRebuild();

 private:
  // The request that the buffered records belong to: serial, channel and day start.
  struct Identity {
    int32_t serial = 0;
    int32_t channel = -1;
    ArcTime dayStart = 0;  // 0 = no day
    bool operator==(const Identity&) const = default;
  };

  // REQUIRES: lock_ held.
  bool IdleLocked() const;
  int32_t ServeChannelInfo(int32_t channel);
  int32_t ServeDay(const Identity& request, bool newRequest);
  bool ValidChannel(int32_t channel, const char* operation) const;

  TKVDataBase& database_;
  std::unique_ptr<std::array<uint8_t, kBufferRecords * TArhivRecord::kSize>> records_;
  platform::Event event_{true, false};
  Identity data_;
  platform::CriticalSection lock_;
  // The open day request (dayStart 0 = none); its serial rises at each new request and at each close.
  Identity request_;
  int32_t remaining_ = 0;
  // Index of the next record to read; -1 = nothing buffered.
  int32_t readAt_ = -1;
  // The buffered batch was the day's last.
  bool dayEnd_ = false;
  // The channel-information answer, and the request.
  std::vector<uint32_t> infoBlock_;
  int32_t infoDays_ = 0;
  int32_t infoError_ = 0;
  bool infoPending_ = false;
  int32_t infoChannel_ = -1;
  // Channels whose day records named no stored path.
  std::vector<int32_t> channelsToRebuild_;
  bool wakeWhenSettled_ = false;
};

}  // namespace korvane
