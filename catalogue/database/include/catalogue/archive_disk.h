// What the index database needs of its archive disk: the disk's stop
// request and its drive. The disk worker implements it; tests use a fake.
#pragma once

#include <cstdint>
#include <string>

namespace korvane {

class IArchiveDisk {
 public:
  // Waits up to timeoutMs (0: only looks) for the disk's stop request; true
  // when the disk has been asked to stop. Called on the disk thread.
  virtual bool WaitForStop(uint32_t timeoutMs) = 0;
  // The disk's drive, such as "D:".
  virtual std::string Drive() const = 0;

 protected:
  ~IArchiveDisk() = default;
};

// 1 when the disk has been asked to stop, else 0; percent is not used. A
// null disk is reported as a failed assertion and answers 0.
int32_t StopRequested(IArchiveDisk* disk, int32_t percent);

// StopRequested as the engine's progress callback; userData is the disk.
int32_t StopRequestedCallback(intptr_t userData, int32_t percent);

}  // namespace korvane
