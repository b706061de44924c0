// The player's calls: servers, channels, fragment windows and searches.
#include "catalogue/arhive_monitor.h"
#include "diagnostics/diag_bridge.h"

namespace korvane {

int32_t TArhiveMonitor::GetServerNames(std::vector<std::string>& names) const {
  // The names are appended, so a list that is not empty would keep its old entries in front.
  DIAG_ASSERT(names.empty());
  for (const auto& server : servers_) names.push_back(server->GetName());
  return 1;
}

int32_t TArhiveMonitor::GetChannels(std::string_view serverName, std::vector<TChannelEntry>& list) const {
  // Takes the newest server of that name, as GetChannelInfo does; the requests and GetFragments
  // use FindServer, which takes the oldest.
  const TArcServer* server = FindLastServer(serverName);
  if (server == nullptr) {
    DiagOutputLine(("TArhiveMonitor.GetChannels: no server " + std::string(serverName)).c_str());
    DIAG_ASSERT_MSG(false, "TArhiveMonitor.GetChannels: no such server");
    return -1;
  }
  return server->GetChannels(list);
}

int32_t TArhiveMonitor::GetChannelInfo(std::string_view serverName, int32_t channelIndex, std::string& name,
                                       const std::vector<uint32_t>*& days, int64_t& first, int64_t& last) const {
  // Cleared before the lookup, so an unknown server leaves an empty name; days, first and last
  // then keep the caller's values.
  name.clear();
  const TArcServer* server = FindLastServer(serverName);
  if (server == nullptr) {
    DiagOutputLine(("TArhiveMonitor.GetChannelInfo: no server " + std::string(serverName)).c_str());
    DIAG_ASSERT_MSG(false, "TArhiveMonitor.GetChannelInfo: no such server");
    return -1;
  }
  return server->GetChannelInfo(channelIndex, name, days, first, last);
}

int32_t TArhiveMonitor::RequestFragments(const std::vector<TServerChannels>& request, TDateTime start,
                                         TDateTime end) {
  DIAG_ASSERT(!request.empty());
  // A copy: the answers are sent while we go, and a caller nested in them
  // may change its own list.
  const std::vector<TServerChannels> servers = request;
  for (const TServerChannels& item : servers) {
    if (item.channels.empty()) {
      DIAG_ASSERT_MSG(false, "TArhiveMonitor.RequestFragments: a server without channels");
      // Such an item is skipped without a message, as there is no channel to report.
      continue;
    }
    TArcServer* server = FindServer(item.serverName);
    // A server that refuses the request is treated like a missing one: both give a negative result
    // and go on to the messages below.
    const int32_t result = server != nullptr ? server->RequestFragments(item.channels, start, end) : -1;
    if (result >= 0) continue;
    // Nothing will come from a missing server: the player learns it has no fragments.
    const auto name = reinterpret_cast<platform::WPARAM>(item.serverName.c_str());
    for (const int32_t channelIndex : item.channels) ForwardToMainWindow(WM_MON_FRAGMENTS, name, channelIndex);
  }
  return 1;
}

int32_t TArhiveMonitor::RequestSearch(const std::vector<TServerChannels>& request, int32_t direction,
                                      TDateTime origin, std::vector<size_t>* unasked) {
  const std::vector<TServerChannels> servers = request;
  for (size_t place = 0; place < servers.size(); ++place) {
    TArcServer* server = FindServer(servers[place].serverName);
    // Stricter than for fragments: a result of zero also counts as not asked.
    const bool asked = server != nullptr && server->RequestSearch(servers[place].channels, direction, origin) > 0;
    // Notes the position in the request, not the name: if the second of three servers is missing,
    // 1 is added. The list is not cleared first, and no message is sent for such a server.
    if (!asked && unasked != nullptr) unasked->push_back(place);
  }
  return 1;
}

int32_t TArhiveMonitor::GetFragments(std::string_view serverName, int32_t channelIndex,
                                     std::vector<TFrgListItem>& items, std::vector<std::string>& paths,
                                     std::string& text) {
  text.clear();
  const TArcServer* server = FindServer(serverName);
  // An unknown server is answered quietly, without a diagnostic; text is empty then, while items
  // and paths are left untouched.
  if (server == nullptr) return -1;
  return server->GetFragments(channelIndex, items, paths, text);
}

}  // namespace korvane
