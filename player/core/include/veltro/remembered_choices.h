// The cameras the user checked, per archive server: the set that fragments
// are asked for and that the search covers, and the checks given back when
// the camera list is loaded again. Server names ignore case and keep the
// order in which they were first added.
//
// REQUIRES: external synchronization (the GUI thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

struct TServerChoice {
  std::string serverName;
  std::vector<int32_t> channels;  // channel indexes, in the order checked, each once
};

class TRememberedChoices {
 public:
  // The server's choice, or null when none is remembered for it.
  const TServerChoice* Find(std::string_view serverName) const;
  bool Holds(std::string_view serverName, int32_t channelIndex) const;
  // Adds the channel to the server's choice (the server entering when new).
  void Add(std::string_view serverName, int32_t channelIndex);
  void Clear() { servers_.clear(); }
  bool Empty() const { return servers_.empty(); }
  const std::vector<TServerChoice>& Servers() const { return servers_; }

 private:
  std::vector<TServerChoice> servers_;
};

}  // namespace veltro
