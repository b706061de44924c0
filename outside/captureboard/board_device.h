// One simulated board: answers the command requests at once and completes
// the pending read at the pace of real time while started.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/device_io.h"
#include "vornaudd/sim_control.h"

namespace vornaudd {

struct BoardConfig {
  uint32_t audioId = 0;
  uint32_t channel = 1;
  uint32_t dataBytes = 0;
  uint32_t rate = 8000;
  uint32_t bits = 16;
  uint32_t ready = 1;
  uint32_t headerSize = 32;
};

class BoardDevice : public platform::DeviceObject {
 public:
  explicit BoardDevice(const BoardConfig& config);
  void control(const std::shared_ptr<platform::IoRequest>& request) override;

  std::vector<std::array<uint32_t, 3>> commands();
  void clearCommands();
  void faultCommand(uint32_t command, int32_t fault);
  void setReads(int32_t mode);
  int32_t pendingReads();

 private:
  using Clock = std::chrono::steady_clock;
  void command(const std::shared_ptr<platform::IoRequest>& request);
  void read(const std::shared_ptr<platform::IoRequest>& request);
  // The producer's loop; it runs for the process's life, like the driver.
  void produce();
  void completeBlock(platform::IoRequest& read);  // under mutex_

  const BoardConfig config_;
  const Clock::duration period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::array<uint32_t, 3>> commands_;
  uint32_t faultedCommand_ = 0;
  int32_t fault_ = 0;
  int32_t readMode_ = kReadsNormal;
  bool started_ = false;
  uint32_t block_ = 0;
  Clock::time_point due_;
  // One read a handle: each channel on the board gets each block.
  std::vector<std::shared_ptr<platform::IoRequest>> pending_;
};

}  // namespace vornaudd
