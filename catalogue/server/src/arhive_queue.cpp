// The server model's request queue and the dispatcher's loop: urgent
// requests (days, searches) ahead of channel information, one request at a
// time, with the GUI's messages processed between the passes.
#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "catalogue/arhive.h"
#include "common/date_time.h"
#include "diagnostics/diag_bridge.h"
#include "platform/clock.h"

namespace korvane {

namespace {

constexpr int32_t kRefused = -3;
constexpr uint32_t kChannelInfoPauseMs = 10;

}  // namespace

bool TArhive::Enqueue(Request request, bool urgent) {
  try {
    if (!urgent) {
      requests_.push_back(std::move(request));
      return true;
    }
    DIAG_ASSERT(urgentCount_ <= requests_.size());
    const size_t place = std::min(urgentCount_, requests_.size());
    requests_.insert(requests_.begin() + static_cast<ptrdiff_t>(place), std::move(request));
    urgentCount_ = place + 1;
    return true;
  } catch (const std::bad_alloc&) {
    return false;  // nothing was queued
  }
}

void TArhive::PostRequestNotice(uint32_t wParam) {
  // A running dispatch serves the request before it returns.
  if (!dispatching_) platform::PostMessage(serverWindow_, WM_ARC_REQUEST, wParam, 0);
}

int32_t TArhive::QueueRequest(platform::HWND requester, uint32_t tabChannel, int64_t time) {
  if (time != 0) {
    const uint32_t day = FileTimeToDay(time);
    for (size_t i = 0; i < urgentCount_ && i < requests_.size(); ++i) {
      const Request& queued = requests_[i];
      // The same day asked again while the first ask waits gets one answer.
      if (queued.direction == 0 && queued.requester == requester && queued.tabChannel == tabChannel &&
          FileTimeToDay(queued.time) == day) {
        return 1;
      }
    }
  }
  Request request;
  request.requester = requester;
  request.tabChannel = tabChannel;
  request.time = time;
  if (!Enqueue(std::move(request), time != 0)) return kRefused;
  PostRequestNotice(tabChannel);
  return 1;
}

int32_t TArhive::QueueSearch(platform::HWND requester, std::vector<uint32_t> tabChannels, int32_t direction,
                             int64_t origin) {
  DIAG_ASSERT(!tabChannels.empty());
  DIAG_ASSERT(origin != 0);
  DIAG_ASSERT(direction != 0);
  if (tabChannels.empty() || origin == 0 || direction == 0) return kRefused;
  Request request;
  request.requester = requester;
  request.searchChannels = std::move(tabChannels);
  request.time = origin;
  request.direction = direction;
  if (!Enqueue(std::move(request), true)) return kRefused;
  PostRequestNotice(0);
  return 1;
}

size_t TArhive::DropDayRequests(platform::HWND requester, const std::function<bool(uint32_t, int64_t)>& needed) {
  size_t dropped = 0;
  for (size_t i = 0; i < requests_.size();) {
    const Request& queued = requests_[i];
    const bool day = queued.time != 0 && queued.direction == 0;
    if (!day || queued.requester != requester || needed(queued.tabChannel, queued.time)) {
      ++i;
      continue;
    }
    requests_.erase(requests_.begin() + static_cast<ptrdiff_t>(i));
    if (i < urgentCount_) --urgentCount_;
    ++dropped;
  }
  return dropped;
}

void TArhive::Dispatch() {
  if (dispatching_) return;
  dispatching_ = true;
  try {
    while (!requests_.empty() && !stopping_) {
      Request request = std::move(requests_.front());
      requests_.pop_front();
      if (IsUrgent(request)) {
        DIAG_ASSERT(urgentCount_ > 0);
        if (urgentCount_ > 0) --urgentCount_;
      }
      // Stopped disks answer nothing more; the flag stays set so that no
      // dispatch begins after them.
      if (!Serve(request)) return;
    }
  } catch (const std::exception& error) {
    DIAG_ASSERT_MSG(false, error.what());
  }
  if (stopping_) return;
  dispatching_ = false;
}

bool TArhive::Serve(Request& request) {
  if (request.direction != 0) return ServeSearch(request);
  if (request.time != 0) return ServeDay(request);
  return ServeChannelInfo(request);
}

void TArhive::ProcessMessagesReported() {
  SetDiagExceptionsFilter();
  try {
    options_.processMessages();
  } catch (const std::exception& error) {
    DIAG_ASSERT_MSG(false, error.what());
  } catch (...) {
    DIAG_ASSERT_MSG(false, "TArhive: unknown exception while processing messages");
  }
}

bool TArhive::Pass(bool channelInfo) {
  ProcessMessagesReported();
  if (channelInfo) {
    options_.sleep(kChannelInfoPauseMs);
    ProcessMessagesReported();
  }
  return !stopping_;
}

uint32_t TArhive::Elapsed(uint32_t startTick) const {
  const uint32_t now = platform::GetTickCount();
  // After the tick count wrapped, the time since the wrap is what is known.
  return now >= startTick ? now - startTick : now;
}

}  // namespace korvane
