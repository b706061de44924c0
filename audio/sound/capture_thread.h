// The thread of a capture device: every kind that has one runs it at
// time-critical priority, so that no block is lost to a busy computer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/threads.h"

namespace wrenna {

// Runs body on a thread of its own at time-critical priority (as far as the
// host allows); null when no thread can be had.
std::unique_ptr<platform::Thread> StartCaptureThread(std::function<void()> body, std::string name);

}  // namespace wrenna
