/*
 * Runs one positioning callback over a group of engines on several threads, the calling thread
 * included. The threads share an index counter and a single slot for an exception, both on the
 * caller's stack, so the helpers are joined before the outcome is passed back.
 */
#include "engine/position_together.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/processors.h"
#include "platform/threads.h"

namespace brisca {

int32_t PositioningThreads() { return platform::UsableProcessors(); }

void PositionTogether(std::span<PlayEngine* const> engines, const std::function<void(PlayEngine&)>& position) {
  if (engines.empty()) return;
  std::atomic<size_t> next{0};
  std::mutex errorMutex;
  std::exception_ptr firstError;
  // Each thread takes the next port not yet taken until none is left.
  const auto work = [&] {
    for (size_t i = next++; i < engines.size(); i = next++) {
      try {
        position(*engines[i]);
      } catch (...) {
        std::lock_guard lock(errorMutex);
        // The loop goes on after a failure, so the remaining ports still get their turn; later
        // exceptions are dropped.
        if (!firstError) firstError = std::current_exception();
      }
    }
  };
  // The calling thread works too, hence the minus one: 9 ports on 4 processors give 3 helpers, and
  // a single port gives none.
  const auto helpers = std::min<size_t>(engines.size(), static_cast<size_t>(PositioningThreads())) - 1;
  std::vector<std::unique_ptr<platform::Thread>> threads;
  for (size_t i = 0; i < helpers; ++i) {
    auto thread = std::make_unique<platform::Thread>(work, "Brisca seek " + std::to_string(i + 1));
    try {
      thread->resume();
    } catch (const std::system_error&) {
      break;  // the threads started, and this one, do the work
    }
    threads.push_back(std::move(thread));
  }
  work();
  for (auto& thread : threads) thread->join(platform::kInfinite);
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace brisca
