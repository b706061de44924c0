// The catalogue's channels in the camera list and the diagram, and its
// answers to the main window: a channel that appeared or changed, a
// fragment list that is ready and a search result.
#include <limits>

#include "catalogue/arhive_monitor.h"
#include "diagnostics/diag_bridge.h"
#include "main_form.h"
#include "main_views.h"
#include "platform/text.h"

namespace veltro {

void TfmMain::LoadChannelList() {
  if (views_ == nullptr) return;
  // The play clock holds the channels about to go.
  StopPlay();
  views_->ClearChannels();
  int64_t minimum = std::numeric_limits<int64_t>::max();
  int64_t maximum = 0;
  if (archiveStart_ != archiveEnd_) {
    minimum = korvane::DateTimeToFileTime(archiveStart_);
    maximum = korvane::DateTimeToFileTime(archiveEnd_);
  }
  // The master time is kept even while the range is unknown: it may be the
  // position the settings file remembered, fitted into the archive below.
  std::vector<std::string> servers;
  if (monitor_ != nullptr) monitor_->GetServerNames(servers);
  for (const std::string& server : servers) {
    const std::string upper = platform::AnsiUpperCase(server);
    std::vector<korvane::TChannelEntry> channels;
    monitor_->GetChannels(server, channels);
    for (const korvane::TChannelEntry& channel : channels) {
      views_->InsertChannel(views_->ChannelCount(), {upper, channel.channelIndex}, server + " " + channel.name);
      WidenArchiveRange(minimum, maximum, server, channel.channelIndex);
    }
  }
  if (maximum == 0) {
    if (masterTime_ == 0) SetMasterTime(korvane::Now());
    return;
  }
  SetArchiveRange(minimum, maximum);
}

void TfmMain::WidenArchiveRange(int64_t& minimum, int64_t& maximum, const std::string& server,
                                int32_t channelIndex) {
  std::string name;
  const std::vector<uint32_t>* days = nullptr;
  int64_t first = 0;
  int64_t last = 0;
  if (monitor_->GetChannelInfo(server, channelIndex, name, days, first, last) < 0) return;
  if (days != nullptr && !days->empty() && first != 0 && last != 0) {
    minimum = std::min(minimum, first);
    maximum = std::max(maximum, last);
    return;
  }
  const std::string count = std::to_string(days == nullptr ? 0 : days->size());
  DIAG_ASSERT_MSG(false, count.c_str());
}

platform::LRESULT TfmMain::HandleMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (message != korvane::WM_MON_CHANNEL && message != korvane::WM_MON_FRAGMENTS &&
      message != korvane::WM_MON_SEARCH) {
    return 0;
  }
  const std::string server = wParam == 0 ? std::string() : reinterpret_cast<const char*>(wParam);
  const auto channelIndex = static_cast<int32_t>(lParam);
  try {
    SetDiagExceptionsFilter();
    if (message == korvane::WM_MON_CHANNEL) OnChannelMessage(server, channelIndex);
    else if (message == korvane::WM_MON_FRAGMENTS) OnFragmentsMessage(server, channelIndex);
    else OnSearchMessage(server, reinterpret_cast<const korvane::TSearchResult*>(lParam));
  } catch (const std::exception& error) {
    DiagOutputLine((std::string("TfmMain.OnMonitorMessage:: Exception : ") + error.what()).c_str());
  }
  return 1;
}

void TfmMain::OnChannelMessage(const std::string& server, int32_t channelIndex) {
  if (views_ == nullptr || monitor_ == nullptr) return;
  const std::string upper = platform::AnsiUpperCase(server);
  bool exists = false;
  const int32_t place = views_->ChannelPlace({upper, channelIndex}, exists);
  std::string name;
  const std::vector<uint32_t>* days = nullptr;
  int64_t first = 0;
  int64_t last = 0;
  if (monitor_->GetChannelInfo(server, channelIndex, name, days, first, last) < 0) return;
  if (!exists) views_->InsertChannel(place, {upper, channelIndex}, upper + " " + name);

  int64_t minimum = std::numeric_limits<int64_t>::max();
  int64_t maximum = 0;
  if (archiveStart_ != archiveEnd_) {
    minimum = korvane::DateTimeToFileTime(archiveStart_);
    maximum = korvane::DateTimeToFileTime(archiveEnd_);
  }
  DIAG_ASSERT_MSG(days != nullptr, "uMain: a channel without its day list");
  if (days != nullptr && !days->empty() && first != 0 && last != 0) {
    minimum = std::min(minimum, first);
    maximum = std::max(maximum, last);
  }
  if (maximum == 0) return;
  if (views_->Playing()) {
    archiveStart_ = korvane::FileTimeToDateTime(minimum);
    archiveEnd_ = korvane::FileTimeToDateTime(maximum);
    return;
  }
  SetArchiveRange(minimum, maximum);
}

void TfmMain::OnFragmentsMessage(const std::string& server, int32_t channelIndex) {
  if (views_ == nullptr || monitor_ == nullptr) return;
  std::vector<korvane::TFrgListItem> items;
  std::vector<std::string> paths;
  std::string text;
  monitor_->GetFragments(server, channelIndex, items, paths, text);
  views_->DeliverFragments(platform::AnsiUpperCase(server), channelIndex, items, paths);
}

}  // namespace veltro
