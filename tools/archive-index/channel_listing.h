// What an available disk holds, asked through its entry points the way the
// GUI asks: every request is polled and never waits on the disk thread.
// Runs on the thread that owns the disk (the GUI's part).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {
class TArcDisk;
}

namespace archive_index {

struct ChannelSummary {
  int32_t tabChannel = 0;
  int64_t fragments = 0;
  int64_t firstFileTime = 0;  // the oldest fragment's start (FILETIME, local)
  int64_t lastFileTime = 0;   // the newest fragment's start
  int32_t days = 0;
};

// How long one request may stay unanswered before the listing gives up,
// as long as the GUI waits for a disk.
constexpr uint32_t kRequestLimitMs = 30000;

// The channels with records, each with its fragment count, time span and
// days (every day's fragment list is read). False with *error when the disk
// stopped answering.
bool ListChannels(korvane::TArcDisk& disk, std::vector<ChannelSummary>& channels, std::string& error);

// "channel 1001 fragments 144 first 2014-05-21 08:00:00 last 2014-05-22 07:50:00 days 2".
std::string ChannelLine(const ChannelSummary& channel);

}  // namespace archive_index
