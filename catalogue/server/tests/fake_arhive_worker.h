// A drive's worker for the server model's tests: scripted answers per
// TabChannel, a log of the calls that end or open requests, and events the
// test queues. Single-threaded: the test's thread is the GUI thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/archive_records.h"
#include "catalogue/arhive_worker.h"

namespace fake_worker {

struct ChannelScript {
  // GetChannelInfo answers call by call; the last one repeats. A positive
  // answer hands over the days and times below.
  std::vector<int32_t> infoAnswers{1};
  std::vector<uint32_t> days;
  int64_t first = 0;
  int64_t last = 0;
  // The fragments of the requested day, in time order.
  std::vector<korvane::TArhivRecord> records;
  int32_t requestAnswer = 1;  // RequestDay
  int32_t readError = 0;      // ReadFragments answers it when not 0
  bool hangs = false;         // ReadFragments never has anything ready
  size_t batch = 4096;        // records per ReadFragments
};

class FakeWorker : public korvane::IArhiveWorker {
 public:
  explicit FakeWorker(std::string drive) : drive_(std::move(drive)) {}

  // ---- Script ----
  std::map<int32_t, ChannelScript> channels;  // by TabChannel
  std::vector<std::string> paths;             // GetPath by index
  std::vector<int32_t> channelIndexes;        // GetChannels
  int32_t startAnswer = 1;
  int stopPollsRunning = 0;  // Stop(false) answers 0 this many times
  std::vector<std::string> calls;  // "start", "stop", "retry", "request <tab>", "close <tab>"

  void QueueEvent(int32_t kind, int32_t driveIndex) {
    auto event = std::make_unique<korvane::TDiskEvent>();
    event->kind = kind;
    event->driveIndex = driveIndex;
    events_.push_back(std::move(event));
  }
  size_t QueuedEvents() const { return events_.size(); }
  size_t ReleasedEvents() const { return released_; }
  bool Stopped() const { return stopped_; }
  int InfoCalls(int32_t tabChannel) const {
    const auto found = infoCalls_.find(tabChannel);
    return found == infoCalls_.end() ? 0 : found->second;
  }

  // ---- IArhiveWorker ----
  int32_t Start(std::string_view archiveRoot, const std::vector<std::string>& localPaths) override {
    calls.push_back("start " + std::string(archiveRoot));
    startedPaths = localPaths;
    return startAnswer;
  }
  int32_t Stop(bool wait) override {
    calls.push_back(wait ? "stop wait" : "stop");
    if (!wait && stopPollsRunning > 0) {
      --stopPollsRunning;
      return 0;
    }
    stopped_ = true;
    return 1;
  }
  void Retry() override { calls.push_back("retry"); }
  std::unique_ptr<korvane::TDiskEvent> PopEvent() override {
    if (events_.empty()) return nullptr;
    auto event = std::move(events_.front());
    events_.pop_front();
    return event;
  }
  int32_t ReleaseEvent(std::unique_ptr<korvane::TDiskEvent>) override {
    ++released_;
    return 1;
  }
  std::vector<std::string> Paths() const override { return paths; }
  int32_t GetChannels(std::vector<int32_t>& channels) override {
    channels.insert(channels.end(), channelIndexes.begin(), channelIndexes.end());
    return 0;
  }
  int32_t GetDiskSpace(uint64_t& totalBytes, uint64_t& freeBytes) override {
    totalBytes = 1000;
    freeBytes = 400;
    return 1;
  }
  int32_t GetChannelName(int32_t tabChannel, std::string& name) override {
    const auto found = names.find(tabChannel);
    if (found != names.end()) name = found->second;
    return 0;
  }
  int32_t GetPath(int32_t, int32_t pathIndex, std::string& path) override {
    if (pathIndex < 0 || static_cast<size_t>(pathIndex) >= paths.size()) return -8;
    path = drive_ + paths[static_cast<size_t>(pathIndex)];
    return 0;
  }
  int32_t GetChannelInfo(int32_t tabChannel, std::vector<uint32_t>& block, int32_t& count) override {
    const ChannelScript& script = channels[tabChannel];
    const int call = infoCalls_[tabChannel]++;
    const int32_t answer = script.infoAnswers.empty()
                               ? 1
                               : script.infoAnswers[std::min(static_cast<size_t>(call), script.infoAnswers.size() - 1)];
    if (answer <= 0 || script.days.empty()) return answer;
    block = script.days;
    for (int64_t time : {script.first, script.last}) {
      block.push_back(static_cast<uint32_t>(time));
      block.push_back(static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32));
    }
    count = static_cast<int32_t>(block.size());
    return answer;
  }
  int32_t RequestDay(int32_t tabChannel, int64_t) override {
    calls.push_back("request " + std::to_string(tabChannel));
    const int32_t answer = channels[tabChannel].requestAnswer;
    if (answer >= 0) open_[tabChannel] = 0;
    return answer;
  }
  int32_t ReadFragments(int32_t tabChannel, std::span<uint8_t> destination, int32_t& count) override {
    count = 0;
    const auto request = open_.find(tabChannel);
    if (request == open_.end()) return -9;
    const ChannelScript& script = channels[tabChannel];
    if (script.hangs) return 0;
    if (script.readError != 0) return script.readError;
    size_t& next = request->second;
    const size_t room = std::min(script.batch, destination.size() / korvane::TArhivRecord::kSize);
    while (next < script.records.size() && static_cast<size_t>(count) < room) {
      const auto bytes = script.records[next++].Write();
      std::copy(bytes.begin(), bytes.end(), destination.begin() + count * korvane::TArhivRecord::kSize);
      ++count;
    }
    return next < script.records.size() ? 1 : 2;
  }
  int32_t CloseRequest(int32_t tabChannel) override {
    calls.push_back("close " + std::to_string(tabChannel));
    open_.erase(tabChannel);
    return 1;
  }

  std::map<int32_t, std::string> names;
  std::vector<std::string> startedPaths;

 private:
  const std::string drive_;
  std::deque<std::unique_ptr<korvane::TDiskEvent>> events_;
  size_t released_ = 0;
  bool stopped_ = false;
  std::map<int32_t, int> infoCalls_;
  std::map<int32_t, size_t> open_;
};

}  // namespace fake_worker
