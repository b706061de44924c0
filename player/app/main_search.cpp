// The backward and forward search for recorded fragments: the commands, the
// catalogue's answers and the diagram window they move.
#include <QAction>
#include <QTimer>
#include <algorithm>
#include <cstdint>

#include "catalogue/arhive_monitor.h"
#include "diagnostics/diag_bridge.h"
#include "main_form.h"
#include "main_views.h"

namespace veltro {
namespace {

// The search's questions, answered by the archive monitor while there is one.
class MonitorSearchCatalogue : public ISearchCatalogue {
 public:
  // Keeps a reference to the caller's unique_ptr, not to the monitor itself, so each call sees
  // whether a monitor exists at that moment. The pointer must outlive this object.
  explicit MonitorSearchCatalogue(const std::unique_ptr<korvane::TArhiveMonitor>& monitor) : monitor_(monitor) {}

  int32_t ChannelDays(const std::string& server, int32_t channelIndex, int64_t& first, int64_t& last,
                      std::vector<uint32_t>& days) override {
    if (monitor_ == nullptr) return -1;
    std::string name;
    const std::vector<uint32_t>* known = nullptr;
    const int32_t result = monitor_->GetChannelInfo(server, channelIndex, name, known, first, last);
    // The list is copied out of the monitor. On a negative result or a null list, days keeps what
    // the caller passed in.
    if (result >= 0 && known != nullptr) days = *known;
    return result;
  }

  int32_t RequestSearch(const std::vector<TSearchServer>& request, int32_t direction, TDateTime origin,
                        std::vector<size_t>& unasked) override {
    if (monitor_ == nullptr) return -1;
    std::vector<korvane::TServerChannels> servers;
    for (const TSearchServer& server : request) servers.push_back({server.serverName, server.channels});
    return monitor_->RequestSearch(servers, direction, origin, &unasked);
  }

 private:
  const std::unique_ptr<korvane::TArhiveMonitor>& monitor_;
};

}  // namespace

std::unique_ptr<ISearchCatalogue> TfmMain::MonitorCatalogue(const std::unique_ptr<korvane::TArhiveMonitor>& monitor) {
  return std::make_unique<MonitorSearchCatalogue>(monitor);
}

// Built anew for each search step, from the current choices, archive bounds and scale. Without
// views the choices stay empty.
TSearchScope TfmMain::SearchScope() const {
  TSearchScope scope;
  if (views_ != nullptr) {
    for (const korvane::TServerChannels& server : views_->Choices()) {
      scope.choices.push_back({server.serverName, server.channels});
    }
  }
  scope.archiveStart = archiveStart_;
  scope.archiveEnd = archiveEnd_;
  scope.scaleDays = scaleDays_;
  return scope;
}

bool TfmMain::FindBack() {
  if (monitor_ == nullptr || !monitorStarted_) return false;
  // True means a search is on its way or the window has moved; SearchFromEdge hands this result
  // on.
  return TakeSearchStep(search_.FindBack(rangeStart_, SearchScope()));
}

bool TfmMain::FindForward() {
  if (monitor_ == nullptr || !monitorStarted_) return false;
  return TakeSearchStep(search_.FindForward(rangeStart_, rangeEnd_, SearchScope()));
}

void TfmMain::Search(int32_t direction, TDateTime origin) {
  if (monitor_ == nullptr || !monitorStarted_) return;
  TakeSearchStep(search_.Search(direction, origin, SearchScope()));
}

void TfmMain::OnSearchMessage(const std::string& server, const korvane::TSearchResult* result) {
  // Without a direction no search is under way, so a late answer is dropped before its result is
  // looked at.
  if (search_.Direction() == 0) return;
  DIAG_ASSERT_MSG(result != nullptr, "uMain: a search answer without its result");
  TakeSearchStep(search_.Answer(server, result, SearchScope()));
}

// Commands, answers and the time-out all end here, so the timer and the window change in one
// place.
bool TfmMain::TakeSearchStep(const TSearchStep& step) {
  switch (step.kind) {
    case TSearchStep::kNothing:
      return false;
    case TSearchStep::kRequested:
      if (search_.Direction() != 0) {
        // QTimer takes a signed int: 3000000000 ms is cut to 2147483647 instead of turning
        // negative. Starting a running timer restarts its wait.
        searchTimer_->start(static_cast<int>(std::min<uint32_t>(options_.searchTimeoutMs, INT32_MAX)));
      }
      return true;
    // The timer is not restarted, so answers from some servers do not lengthen the wait for the
    // others.
    case TSearchStep::kWaiting:
      return true;
    case TSearchStep::kFailed:
      DIAG_ASSERT_MSG(false, "uMain: the search request failed");
      // A play clock waiting at its range edge goes on with the window it has.
      if (play_->EdgeSearchPending()) EdgeSearchAnswered();
      return false;
    case TSearchStep::kPlaced:
      break;
  }
  searchTimer_->stop();
  // RefreshDiagramWindow derives the range again from the master time and the scale, but returns
  // early while the diagram is switched off; then the range set here stands.
  rangeStart_ = step.rangeStart;
  rangeEnd_ = step.rangeEnd;
  // Must come before the refresh, which starts the window at masterTime_ and would otherwise go
  // back to the old place.
  SetMasterTime(rangeStart_);
  RefreshDiagramWindow();
  ShowPlayPosition();
  // Comes last because the waiting play clock is handed rangeStart_ and rangeEnd_ as the refresh
  // left them.
  if (play_->EdgeSearchPending()) EdgeSearchAnswered();
  return true;
}

}  // namespace veltro
