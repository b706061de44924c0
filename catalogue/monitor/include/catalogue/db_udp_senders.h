// Whose drive-release requests the receiver obeys: by default this
// computer's own programs only, or the addresses and subnets a setting names.
//
// Thread-safety: immutable after construction; safe for concurrent reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TDBUdpSenders {
 public:
  // Exactly these addresses (host order), and loopback when allowLoopback.
  TDBUdpSenders(std::vector<uint32_t> addresses, bool allowLoopback);
  // Loopback and this computer's own addresses, as they are now.
  static TDBUdpSenders ThisHost();
  // The senders a setting names, and only those: IPv4 addresses
  // ("192.0.2.7") and subnets ("10.1.0.0/16"), separated by commas,
  // semicolons or blanks. An empty setting gives ThisHost(). An entry that
  // does not read is left out and added to refused (when given); a setting
  // of which no entry reads gives ThisHost() too.
  static TDBUdpSenders FromSetting(std::string_view setting, std::vector<std::string>* refused = nullptr);

  bool Allows(uint32_t address) const;
  // For the log: "this computer", or the senders ("192.0.2.7, 10.1.0.0/16").
  std::string Describe() const;

 private:
  struct Range {
    uint32_t address;  // with the bits outside the mask cleared
    uint32_t mask;
  };

  TDBUdpSenders(std::vector<Range> ranges, bool allowLoopback, bool thisHost);

  std::vector<Range> ranges_;
  bool allowLoopback_;
  bool thisHost_;
};

}  // namespace korvane
