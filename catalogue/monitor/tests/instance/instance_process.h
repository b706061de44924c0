// A catalogue_instance child process: its standard input to command it, its
// output lines collected by a thread of their own. Every wait is bounded;
// a child still running when the object goes is killed, so that a failing
// test never leaves one behind or hangs on it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class InstanceProcess {
 public:
  static constexpr uint32_t kWaitMs = 90000;

  // Runs catalogue_instance from the test's own folder with the arguments.
  explicit InstanceProcess(const std::vector<std::string>& arguments);
  ~InstanceProcess();
  InstanceProcess(const InstanceProcess&) = delete;
  InstanceProcess& operator=(const InstanceProcess&) = delete;

  bool Running() const { return pid_ > 0; }
  // Writes one command line.
  bool Command(const std::string& command);
  // The first output line (from the start) that satisfies found; nullopt
  // after timeoutMs or when the output ended without one.
  std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& found,
                                         uint32_t timeoutMs = kWaitMs);
  // The text after "PREFIX " of the first line that starts so.
  std::optional<std::string> WaitForValue(const std::string& prefix, uint32_t timeoutMs = kWaitMs);
  std::vector<std::string> Lines() const;
  // How many lines so far satisfy found.
  size_t Count(const std::function<bool(const std::string&)>& found) const;
  // The count the child answers to "ignored" once it is at least atLeast
  // (asked again and again); nullopt when it never gets there.
  std::optional<uint32_t> IgnoredAtLeast(uint32_t atLeast, uint32_t timeoutMs = kWaitMs);

  // Closes its input and waits for the end, and for every line it wrote to
  // be collected: the exit status, or nullopt when it did not end normally
  // in time (it is killed then).
  std::optional<int> Finish(uint32_t timeoutMs = kWaitMs);
  // The same after SIGTERM, its input left open.
  std::optional<int> Terminate(uint32_t timeoutMs = kWaitMs);

 private:
  void ReadOutput();
  void Kill();
  std::optional<int> Reap(uint32_t timeoutMs);
  // The lines of an ended child may still wait in the pipe: waits until the
  // reader has taken them all.
  void WaitForOutputEnd(uint32_t timeoutMs);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::thread reader_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

// The lines' starts.
bool StartsWith(const std::string& line, const std::string& prefix);
