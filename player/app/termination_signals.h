// SIGTERM and SIGINT as a request to close the program the way its Exit
// command does. The handler only writes a byte into a pipe; the GUI thread
// reads it through a socket notifier and runs the close there, so no Qt or
// program code runs inside the signal handler.
// Thread-safety: create, use and destroy on the GUI thread; one at a time.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace veltro {

class TerminationSignals {
 public:
  // Installs the handlers; onSignal runs on the GUI thread for each signal
  // that arrived. ok() is false when the pipe or a handler could not be set.
  explicit TerminationSignals(std::function<void()> onSignal);
  // Puts the previous handlers back.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  bool ok() const { return ok_; }

 private:
  void Drain();

  std::function<void()> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool ok_ = false;
};

}  // namespace veltro
