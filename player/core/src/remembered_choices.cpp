#include "veltro/remembered_choices.h"

#include <algorithm>

#include "platform/text.h"

namespace veltro {

const TServerChoice* TRememberedChoices::Find(std::string_view serverName) const {
  for (const TServerChoice& choice : servers_) {
    if (platform::SameTextIgnoreCase(choice.serverName, serverName)) return &choice;
  }
  return nullptr;
}

bool TRememberedChoices::Holds(std::string_view serverName, int32_t channelIndex) const {
  const TServerChoice* choice = Find(serverName);
  return choice != nullptr && std::find(choice->channels.begin(), choice->channels.end(), channelIndex) !=
                                  choice->channels.end();
}

void TRememberedChoices::Add(std::string_view serverName, int32_t channelIndex) {
  auto found = std::find_if(servers_.begin(), servers_.end(), [&](const TServerChoice& choice) {
    return platform::SameTextIgnoreCase(choice.serverName, serverName);
  });
  TServerChoice* choice = found != servers_.end() ? &*found
                                                  : &servers_.emplace_back(TServerChoice{std::string(serverName), {}});
  if (std::find(choice->channels.begin(), choice->channels.end(), channelIndex) == choice->channels.end()) {
    choice->channels.push_back(channelIndex);
  }
}

}  // namespace veltro
