#include "debug_lines.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/debug_line_sink.h"
#include "common/debug_line_wire.h"
#include "platform/clock.h"
#include "platform/never_destroyed.h"
#include "platform/threads.h"

namespace brisca {
namespace {

// A GUI that stops pumping must not make the queue grow without bound.
constexpr size_t kMaxQueued = 4096;
// How long the stop waits for a send in progress (pumping meanwhile, in
// case the stopping thread owns the window).
constexpr uint32_t kStopWaitMs = 5000;

struct Line {
  platform::HWND window;
  uintptr_t tick;
  std::string payload;  // length byte + text
};

void Deliver(const Line& line) {
  // One descriptor per send: it lives only for this call.
  platform::COPYDATASTRUCT data{line.tick, static_cast<uint32_t>(line.payload.size()),
                                const_cast<char*>(line.payload.data())};
  platform::LRESULT result = 0;
  platform::SendMessageChecked(line.window, platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&data),
                               &result);
}

class Sender {
 public:
  void setWindow(platform::HWND window) {
    std::lock_guard lock(mutex_);
    window_ = window;
    queue_.clear();
  }
  platform::HWND window() {
    std::lock_guard lock(mutex_);
    return window_;
  }

  bool send(std::string_view text) {
    std::unique_lock lock(mutex_);
    if (window_ == nullptr) return false;
    Line line{window_, platform::GetTickCount(), korvane::DebugLinePayload(text)};
    if (platform::WindowThread(line.window) == platform::CurrentThreadId()) {
      lock.unlock();
      Deliver(line);
      return true;
    }
    if (queue_.size() < kMaxQueued) queue_.push_back(std::move(line));
    if (thread_ == nullptr) {
      stopping_ = false;
      thread_ = std::make_unique<platform::Thread>([this] { run(); }, "Brisca debug lines");
      thread_->resume();
    }
    wake_.notify_one();
    return true;
  }

  void stop() {
    std::unique_ptr<platform::Thread> thread;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      std::vector<Line>().swap(queue_);
      window_ = nullptr;
      thread.swap(thread_);
    }
    wake_.notify_all();
    if (thread == nullptr) return;
    platform::PumpUntil([&] { return thread->finished(); }, kStopWaitMs);
    thread->join(kStopWaitMs);
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      std::vector<Line> batch;
      batch.swap(queue_);
      lock.unlock();
      for (const Line& line : batch) Deliver(line);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  platform::HWND window_ = nullptr;
  std::vector<Line> queue_;
  bool stopping_ = false;
  std::unique_ptr<platform::Thread> thread_;
};

// Never destroyed (lines may still be sent while the library's static
// objects go at unload); the stop releases everything it holds.
Sender& TheSender() {
  static platform::NeverDestroyed<Sender> sender;
  return *sender;
}

}  // namespace

void SetDebugWindow(platform::HWND window) {
  TheSender().setWindow(window);
  // The readers and the engine send their lines here while a window is set.
  SetDebugLineSink(window != nullptr ? &SendDebugLine : nullptr);
}
platform::HWND DebugWindow() { return TheSender().window(); }
bool SendDebugLine(std::string_view text) { return TheSender().send(text); }
void StopDebugLines() {
  SetDebugLineSink(nullptr);
  TheSender().stop();
}

}  // namespace brisca
