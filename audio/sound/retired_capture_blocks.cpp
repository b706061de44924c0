/*
 * Keeps ownership of capture blocks whose device has stopped, in one process-wide list under one
 * mutex. A descriptor that comes back is offered to the kept devices in turn; the first to accept
 * it is its owner, and an entry leaves the list with its last lent block.
 */
#include "retired_capture_blocks.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/never_destroyed.h"

namespace wrenna {
namespace {

struct Retired {
  std::mutex mutex;
  std::vector<std::unique_ptr<CaptureBlocks>> devices;
};

// Never destroyed: a client may stop a device while the process exits.
Retired& TheRetired() {
  static platform::NeverDestroyed<Retired> retired;
  return *retired;
}

}  // namespace

void RetireCaptureBlocks(std::unique_ptr<CaptureBlocks> blocks) {
  if (!blocks || !blocks->anyLent()) return;
  Retired& retired = TheRetired();
  std::lock_guard lock(retired.mutex);
  retired.devices.push_back(std::move(blocks));
}

bool GiveBackRetiredBlock(TCaptureBuffer* descriptor) {
  if (descriptor == nullptr) return false;
  Retired& retired = TheRetired();
  std::lock_guard lock(retired.mutex);
  auto owner = std::find_if(retired.devices.begin(), retired.devices.end(),
                            [&](const auto& blocks) { return blocks->giveBack(descriptor); });
  if (owner == retired.devices.end()) return false;
  // The lock has been held since the search, so owner still points at the entry that took the
  // descriptor.
  if (!(*owner)->anyLent()) retired.devices.erase(owner);
  return true;
}

size_t RetiredCaptureDevices() {
  Retired& retired = TheRetired();
  std::lock_guard lock(retired.mutex);
  return retired.devices.size();
}

void FreeRetiredCaptureBlocks() {
  Retired& retired = TheRetired();
  std::lock_guard lock(retired.mutex);
  retired.devices.clear();
}

}  // namespace wrenna
