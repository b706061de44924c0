// TArcFragments, the GUI side: each call is a short exchange under the lock
// that starts a request, or hands over what the disk thread has left.
#include "catalogue/arc_fragments.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"

namespace korvane {
namespace {

// Passes two kinds of request from the GUI thread to the disk thread: a channel's info block and
// the fragment records of one day, one of each at a time. A call notes what is wanted under lock_,
// sets event_ to wake the disk thread and returns; later calls collect the answer. A day goes
// through RequestDay, then ReadFragments until it returns kDayComplete, then CloseFrgList. While
// data_ equals request_, the buffer, readAt_, remaining_ and dayEnd_ belong to the open request.
constexpr int32_t kDayComplete = 2;
constexpr int32_t kRecordsCopied = 1;
constexpr int32_t kNothingYet = 0;
constexpr int32_t kAnswered = 1;
constexpr int32_t kPending = 0;
// Widened to 64 bits because a day of 100 ns units is 864,000,000,000, far beyond 32 bits.
constexpr int64_t kFileTimePerDay = kFileTimePerArcTime * static_cast<int64_t>(kArcTimePerDay);

}  // namespace

TArcFragments::TArcFragments(TKVDataBase& database)
    : database_(database), records_(std::make_unique<std::array<uint8_t, kBufferRecords * TArhivRecord::kSize>>()) {}

TArcFragments::~TArcFragments() = default;

bool TArcFragments::ValidChannel(int32_t channel, const char* operation) const {
  const bool valid = channel >= 0 && channel < kChannelCount;
  DIAG_ASSERT_MSG(valid, operation);
  return valid;
}

// Called repeatedly: the first call places the request and returns kPending, and a later one for
// the same channel collects the answer. While channel 5 is pending, a call for channel 7 gets
// kOtherChannel; once 5 is answered but not collected, 7 takes its place.
int32_t TArcFragments::GetChannelInfo(int32_t channel, std::vector<uint32_t>& block, int32_t& count) {
  block.clear();
  count = 0;
  if (!ValidChannel(channel, "TArcFragments.GetChannelInfo: channel out of range")) return kBadChannel;
  if (!database_.ChannelHasRecords(channel)) return kAnswered;

  platform::CriticalSectionLock hold(lock_);
  int32_t result = kOtherChannel;
  if (!infoPending_ && channel != infoChannel_) {
    infoPending_ = true;
    infoChannel_ = channel;
    infoError_ = 0;
    event_.set();
    result = kPending;
  }
  if (channel != infoChannel_) return result;
  if (infoPending_) return kPending;

  if (infoError_ != 0) {
    result = kResultRequestFailed;
  } else {
    block = std::move(infoBlock_);
    // The count is four more than the days, so 3 days give 7; without days it is 0.
    count = infoDays_ > 0 ? infoDays_ + 4 : 0;
    result = kAnswered;
  }
  // An answer is handed over once. Resetting infoChannel_ to -1 makes the next call for this
  // channel place a new request instead of finding the emptied block.
  infoBlock_.clear();
  infoDays_ = 0;
  infoError_ = 0;
  infoChannel_ = -1;
  // The disk thread rebuilds what a day request found unanswerable.
  if (!channelsToRebuild_.empty()) event_.set();
  return result;
}

// Rounds the time down to its midnight: 2.5 days in gives 2 * kArcTimePerDay, and a time within
// the first day gives 0, which stands for no day. A request still open is reported and then
// replaced.
int32_t TArcFragments::RequestDay(int32_t channel, int64_t fileTime) {
  if (!ValidChannel(channel, "TArcFragments.RequestDay: channel out of range")) return kBadChannel;
  // Midnight of the day that holds the time; day 0 is no day of the archive.
  const ArcTime dayStart = fileTime > 0 ? static_cast<ArcTime>(fileTime / kFileTimePerDay) * kArcTimePerDay : 0;
  platform::CriticalSectionLock hold(lock_);
  if (request_.dayStart != 0) {
    const std::string text = "TArcFragments.RequestDay: a request still open, day " +
                             std::to_string(ArcTimeToDay(request_.dayStart)) + ", channel " +
                             std::to_string(request_.channel);
    DIAG_ASSERT_MSG(false, text.c_str());
  }
  request_.dayStart = dayStart;
  request_.channel = channel;
  ++request_.serial;
  remaining_ = 0;
  dayEnd_ = false;
  readAt_ = -1;
  // Keeps data_ different from the new request, so nothing buffered for an earlier one is handed
  // out as its records.
  data_.dayStart = 0;
  if (dayStart == 0) {
    DIAG_ASSERT_MSG(false, "TArcFragments.RequestDay: a time before the archive's first day");
    // Nothing to fetch: the request is answered, empty, at once.
    data_ = request_;
    dayEnd_ = true;
    return 1;
  }
  event_.set();
  return 1;
}

// The call that takes the day's last records returns kDayComplete, not kRecordsCopied, so the
// caller must use count with either code.
int32_t TArcFragments::ReadFragments(int32_t channel, std::span<uint8_t> destination, int32_t& count) {
  count = 0;
  if (!ValidChannel(channel, "TArcFragments.ReadFragments: channel out of range")) return kBadChannel;
  if (!database_.ChannelHasRecords(channel)) {
    platform::CriticalSectionLock hold(lock_);
    // So that the close of this request matches.
    if (request_.channel == channel) {
      data_ = request_;
      readAt_ = -1;
      remaining_ = 0;
      dayEnd_ = true;
    }
    return kDayComplete;
  }

  int32_t result = kNothingYet;
  {
    platform::CriticalSectionLock hold(lock_);
    if (request_.channel != channel) {
      const std::string text = "TabChan = " + std::to_string(channel) + ", TabChannel = " +
                               std::to_string(request_.channel);
      DIAG_ASSERT_MSG(false, text.c_str());
      return kOtherChannel;
    }
    if (data_ != request_) {
      // The disk thread has not taken this request up yet.
      data_.dayStart = 0;
      readAt_ = -1;
      remaining_ = 0;
      dayEnd_ = false;
      event_.set();
    } else if (readAt_ >= 0 && remaining_ > 0) {
      const int32_t room = static_cast<int32_t>(destination.size() / TArhivRecord::kSize);
      // Copies whole records only. With 10 left and room for 4, three calls copy 4, 4 and 2,
      // starting at readAt_, readAt_ + 4 and readAt_ + 8.
      const int32_t n = std::min(remaining_, room);
      if (n < 1) {
        DIAG_ASSERT_MSG(false, "TArcFragments.ReadFragments: no room for a record");
        return kCopyFailed;
      }
      std::memcpy(destination.data(), records_->data() + static_cast<size_t>(readAt_) * TArhivRecord::kSize,
                  static_cast<size_t>(n) * TArhivRecord::kSize);
      remaining_ -= n;
      count = n;
      result = kRecordsCopied;
      if (remaining_ > 0) {
        readAt_ += n;
      } else {
        readAt_ = -1;
        // The disk thread fetches the next batch.
        if (!dayEnd_) event_.set();
      }
    } else {
      DIAG_ASSERT_MSG(remaining_ == 0, "TArcFragments.ReadFragments: records left without a read position");
      // The buffer is empty but the day goes on, so the disk thread is woken again for the next
      // batch.
      if (!dayEnd_) event_.set();
    }
    // Complete once the day's last batch has been taken whole.
    if (dayEnd_ && data_ == request_ && remaining_ == 0) result = kDayComplete;
  }
  // Gives up the time slice only after the lock is released, so that the disk thread can take it
  // and fill the buffer.
  if (result == kNothingYet) platform::Sleep(0);
  return result;
}

// Closes the day request once the disk thread has taken it up, that is, when data_ equals
// request_.
int32_t TArcFragments::CloseFrgList(int32_t channel) {
  int32_t values[5] = {};
  {
    platform::CriticalSectionLock hold(lock_);
    if (channel != request_.channel) return kOtherChannel;
    if (data_ == request_) {
      request_.dayStart = 0;
      remaining_ = 0;
      dayEnd_ = false;
      readAt_ = -1;
      ++request_.serial;
      // No valid channel equals -1, so a second close of the same channel gets kOtherChannel.
      request_.channel = -1;
      data_.dayStart = 0;
      // The disk thread rebuilds what the request found unanswerable, or changes the database now.
      if (!channelsToRebuild_.empty() || wakeWhenSettled_) event_.set();
      return 1;
    }
    // Copied under the lock so that the message shows one consistent state, yet is written without
    // holding up the disk thread.
    values[0] = request_.serial - data_.serial;
    values[1] = request_.channel;
    values[2] = data_.channel;
    values[3] = static_cast<int32_t>(ArcTimeToDay(request_.dayStart));
    values[4] = static_cast<int32_t>(ArcTimeToDay(data_.dayStart));
  }
  DiagOutputLine5("TArcFragments.CloseFrgList Error(UnicalDiff = %d,TabChannel = %d,CurrentTabChannel = %d,"
                  "DataFrgs = %d,CurrentDataFrgs = %d",
                  values[0], values[1], values[2], values[3], values[4]);
  return 1;
}

}  // namespace korvane
