#include "board_device.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/clock.h"

namespace vornaudd {
namespace {

constexpr uint32_t kRecordBytes = 28;

std::chrono::steady_clock::duration BlockDuration(const BoardConfig& config) {
  const uint64_t bytesPerSecond = uint64_t{config.rate} * std::max<uint32_t>(config.bits / 8, 1);
  const uint64_t micros = bytesPerSecond ? uint64_t{config.dataBytes} * 1'000'000 / bytesPerSecond : 1'000'000;
  return std::chrono::microseconds(std::max<uint64_t>(micros, 1000));
}

void Put(std::span<uint8_t> bytes, size_t word, uint32_t value) {
  std::memcpy(bytes.data() + word * 4, &value, 4);
}

}  // namespace

BoardDevice::BoardDevice(const BoardConfig& config) : config_(config), period_(BlockDuration(config)) {
  std::thread([this] { produce(); }).detach();
}

void BoardDevice::control(const std::shared_ptr<platform::IoRequest>& request) {
  if (request->code() == kCommandCode)
    command(request);
  else if (request->code() == kReadCode)
    read(request);
  else
    request->complete(platform::ERROR_INVALID_FUNCTION, 0);
}

void BoardDevice::command(const std::shared_ptr<platform::IoRequest>& request) {
  auto in = request->input();
  auto out = request->output();
  if (in.size() < kRecordBytes || out.size() < kRecordBytes) {
    request->complete(platform::ERROR_INVALID_PARAMETER, 0);
    return;
  }
  std::array<uint32_t, 7> words{};
  std::memcpy(words.data(), in.data(), kRecordBytes);
  std::lock_guard lock(mutex_);
  commands_.push_back({words[0], words[1], words[2]});
  int32_t fault = 0;
  if (fault_ != 0 && faultedCommand_ == words[0]) {
    fault = fault_;
    fault_ = 0;
  }
  if (fault == kCommandFails || words[0] < 1 || words[0] > 4) {
    request->complete(platform::ERROR_GEN_FAILURE, 0);
    return;
  }
  std::array<uint32_t, 7> reply{words[0]};
  switch (words[0]) {
    case 1:
      reply = {1, config_.ready, config_.audioId, config_.channel, config_.headerSize, config_.dataBytes, 0};
      break;
    case 2:
      started_ = true;
      due_ = Clock::now() + period_;
      break;
    case 3:
      started_ = false;
      break;
  }
  if (fault == kReplyOtherNumber) reply[0] = words[0] % 4 + 1;
  std::memcpy(out.data(), reply.data(), kRecordBytes);
  request->complete(platform::ERROR_SUCCESS, fault == kReplyShort ? 20 : kRecordBytes);
}

void BoardDevice::read(const std::shared_ptr<platform::IoRequest>& request) {
  std::lock_guard lock(mutex_);
  if (request->output().size() < config_.headerSize + uint64_t{config_.dataBytes}) {
    request->complete(platform::ERROR_INVALID_PARAMETER, 0);
    return;
  }
  if (readMode_ == kNextReadFails) {
    readMode_ = kReadsNormal;
    request->complete(platform::ERROR_GEN_FAILURE, 0);
    return;
  }
  pending_.push_back(request);
  wake_.notify_all();
}

void BoardDevice::completeBlock(platform::IoRequest& read) {
  auto out = read.output();
  const uint64_t time = platform::GetSystemTimeAsFileTime();
  std::fill(out.begin(), out.end(), 0);
  Put(out, 0, block_);
  Put(out, 1, config_.bits);
  Put(out, 2, config_.rate);
  Put(out, 3, static_cast<uint32_t>(time));
  Put(out, 4, static_cast<uint32_t>(time >> 32));
  for (uint32_t i = 0; i < config_.dataBytes; ++i) out[config_.headerSize + i] = VornSimAudioByte(block_, i);
  uint32_t bytes = config_.headerSize + config_.dataBytes;
  if (readMode_ == kNextReadShort) {
    readMode_ = kReadsNormal;
    bytes /= 2;
  }
  read.complete(platform::ERROR_SUCCESS, bytes);
}

void BoardDevice::produce() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, std::chrono::milliseconds(2));
    std::erase_if(pending_, [](const auto& read) { return read->over(); });  // cancelled
    if (!started_ || pending_.empty() || readMode_ == kReadsHeld) continue;
    const Clock::time_point now = Clock::now();
    if (now < due_) continue;
    for (const auto& read : pending_) completeBlock(*read);
    pending_.clear();
    ++block_;
    // Blocks not read in time are lost, as on the board.
    due_ = std::max(due_ + period_, now);
  }
}

std::vector<std::array<uint32_t, 3>> BoardDevice::commands() {
  std::lock_guard lock(mutex_);
  return commands_;
}

void BoardDevice::clearCommands() {
  std::lock_guard lock(mutex_);
  commands_.clear();
}

void BoardDevice::faultCommand(uint32_t command, int32_t fault) {
  std::lock_guard lock(mutex_);
  faultedCommand_ = command;
  fault_ = fault;
}

void BoardDevice::setReads(int32_t mode) {
  std::lock_guard lock(mutex_);
  readMode_ = mode;
  wake_.notify_all();
}

int32_t BoardDevice::pendingReads() {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(
      std::count_if(pending_.begin(), pending_.end(), [](const auto& read) { return !read->over(); }));
}

}  // namespace vornaudd
