// TArcFragments, the disk side: the database work happens outside the lock;
// only what the GUI side looks at is set under it.
#include <algorithm>
#include <cstring>
#include <utility>

#include "catalogue/arc_fragments.h"
#include "catalogue/kv_database.h"
#include "diagnostics/diag_bridge.h"

namespace korvane {
namespace {

constexpr int32_t kNothingToDo = 0;
constexpr int32_t kServed = 1;
constexpr int32_t kBatchEndsDay = 1;

}  // namespace

int32_t TArcFragments::Serve() {
  bool infoWanted = false;
  int32_t infoChannel = -1;
  bool dayWanted = false;
  bool newRequest = false;
  Identity request;
  {
    platform::CriticalSectionLock hold(lock_);
    // Between requests: nothing the GUI side waits for is lost with the pass.
    if (!channelsToRebuild_.empty() && IdleLocked()) return kRebuildDue;
    infoWanted = infoPending_ && infoChannel_ >= 0;
    infoChannel = infoChannel_;
    if (readAt_ < 0 && request_.dayStart != 0 && !(dayEnd_ && data_ == request_)) {
      dayWanted = true;
      newRequest = data_ != request_;
      DIAG_ASSERT_MSG(!newRequest || remaining_ == 0, "TArcFragments.Serve: records left from another request");
    }
    request = request_;
  }

  int32_t result = kNothingToDo;
  if (infoWanted) {
    if ((result = ServeChannelInfo(infoChannel)) < 0) return result;
  }
  if (dayWanted) {
    const int32_t served = ServeDay(request, newRequest);
    if (served < 0) return served;
    result = kServed;
  }
  return result;
}

bool TArcFragments::Settled() {
  platform::CriticalSectionLock hold(lock_);
  const bool settled = request_.dayStart == 0 || data_ != request_ || (dayEnd_ && remaining_ == 0);
  if (settled) wakeWhenSettled_ = false;
  return settled;
}

void TArcFragments::WakeWhenSettled() {
  platform::CriticalSectionLock hold(lock_);
  wakeWhenSettled_ = true;
}

bool TArcFragments::IdleLocked() const { return request_.dayStart == 0 && infoChannel_ < 0; }

int32_t TArcFragments::ServeChannelInfo(int32_t channel) {
  std::vector<uint32_t> uncollected;
  {
    platform::CriticalSectionLock hold(lock_);
    DIAG_ASSERT_MSG(infoBlock_.empty() || infoDays_ > 0, "TArcFragments.Serve: an answer block without days");
    uncollected.swap(infoBlock_);
    infoDays_ = 0;
  }
  std::vector<uint32_t> block;
  int32_t days = 0;
  const int32_t result = database_.GetChannelInfo(channel, block, days);
  platform::CriticalSectionLock hold(lock_);
  infoPending_ = false;
  if (result != 0) {
    // The GUI side collects the failure, never an empty answer.
    infoError_ = result;
    return result;
  }
  infoBlock_ = std::move(block);
  infoDays_ = days;
  infoError_ = 0;
  return kServed;
}

int32_t TArcFragments::ServeDay(const Identity& request, bool newRequest) {
  int32_t result = 0;
  if (newRequest && (result = database_.StartDay(request.channel, request.dayStart)) != 0) return result;
  const uint8_t* batch = nullptr;
  int32_t count = 0;
  if ((result = database_.NextDayBatch(request.channel, batch, count, kBufferRecords)) < 0) return result;
  if (count < 0 || count > kBufferRecords || (count > 0 && batch == nullptr)) {
    DIAG_ASSERT_MSG(false, "TArcFragments.Serve: a batch that does not fit the buffer");
    return DB_RECORD_INDEX;
  }
  // Nothing is left to read, so the GUI side does not look at the buffer now.
  // A record whose file cannot be named is passed over; the channel's
  // records are found again by its scan.
  int32_t kept = 0;
  bool unanswerable = false;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* bytes = batch + static_cast<size_t>(i) * TArhivRecord::kSize;
    if (!database_.AnswerableFragment(request.channel, TArhivRecord::Read(bytes))) {
      unanswerable = true;
      continue;
    }
    std::memcpy(records_->data() + static_cast<size_t>(kept) * TArhivRecord::kSize, bytes, TArhivRecord::kSize);
    ++kept;
  }

  platform::CriticalSectionLock hold(lock_);
  if (unanswerable && std::find(channelsToRebuild_.begin(), channelsToRebuild_.end(), request.channel) ==
                          channelsToRebuild_.end()) {
    channelsToRebuild_.push_back(request.channel);
  }
  // A request replaced or closed meanwhile never sees this batch.
  if (request_ != request) return kServed;
  DIAG_ASSERT_MSG(readAt_ < 0, "TArcFragments.Serve: the buffer is still being read");
  dayEnd_ = result == kBatchEndsDay;
  data_ = request;
  readAt_ = kept > 0 ? 0 : -1;
  remaining_ = kept;
  return kServed;
}

std::vector<int32_t> TArcFragments::TakeChannelsToRebuild() {
  platform::CriticalSectionLock hold(lock_);
  return std::exchange(channelsToRebuild_, {});
}

}  // namespace korvane
