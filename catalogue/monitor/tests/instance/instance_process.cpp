/*
 * Starts the instance program as a child with a pipe on its standard input and another on its
 * standard output. A reader thread cuts the output into lines and adds them to lines_, and the
 * waiting methods sleep on changed_ and search that list. lines_ and ended_ are shared with the
 * reader, so both are touched only under lock_. Finish and Terminate ask the child to end, collect
 * its status, kill it if it is late, and then let the reader drain the pipe.
 */
#include "instance_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/threads.h"

bool StartsWith(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

InstanceProcess::InstanceProcess(const std::vector<std::string>& arguments) {
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps these ends out of other children started later. A second child holding the
  // first one's input would keep that input from ever closing. The copies dup2 makes in the child
  // do not carry the flag, so they survive execv.
  if (pipe2(toChild, O_CLOEXEC) != 0) return;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return;
  }
  const std::string program = platform::ProgramFolder() + "/catalogue_instance";
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // Built before fork, since the child of a process with threads should do little more than dup2
  // and execv. The pointers refer to the strings in words, which must not change until then.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers inherited
    // from the test; the parent sees status 127.
    _exit(127);
  }
  // The parent must drop the child's ends: while it held the output's write end, the reader would
  // never see the end of the output.
  close(toChild[0]);
  close(fromChild[1]);
  input_ = toChild[1];
  output_ = fromChild[0];
  // With no child, nobody holds the output's write end, so the reader meets the end at once and
  // sets ended_. Waits then return without using up their timeout.
  if (pid_ < 0) {
    close(input_);
    input_ = -1;
  }
  // A child that died must not kill the test with SIGPIPE on a command.
  signal(SIGPIPE, SIG_IGN);
  reader_ = std::thread([this] { ReadOutput(); });
}

// The order matters: killing the child closes its end of the output, which lets the reader leave
// read and be joined. output_ is closed last because the reader uses it until then.
InstanceProcess::~InstanceProcess() {
  Kill();
  if (input_ >= 0) close(input_);
  if (reader_.joinable()) reader_.join();
  if (output_ >= 0) close(output_);
}

void InstanceProcess::ReadOutput() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    std::lock_guard hold(lock_);
    // A read may stop in the middle of a line: "ab\ncd" stores "ab" and keeps "cd" for the next
    // read. Text without a newline at the very end is not stored.
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  std::lock_guard hold(lock_);
  ended_ = true;
  changed_.notify_all();
}

// True means only that the whole line went into the pipe, not that the child acted on it. With
// SIGPIPE ignored, writing to a dead child fails and gives false.
bool InstanceProcess::Command(const std::string& command) {
  if (input_ < 0) return false;
  const std::string line = command + "\n";
  return write(input_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

// found runs with lock_ held, so it must not call Lines or Count. Each line is offered to it once,
// in order, because looked keeps its place across wakeups; IgnoredAtLeast counts on this.
std::optional<std::string> InstanceProcess::WaitForLine(const std::function<bool(const std::string&)>& found,
                                                        uint32_t timeoutMs) {
  std::unique_lock hold(lock_);
  size_t looked = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (; looked < lines_.size(); ++looked) {
      if (found(lines_[looked])) return lines_[looked];
    }
    // Tested after the scan, so the last lines of an ended child are still searched.
    if (ended_) return std::nullopt;
    // Lines that arrived just as the time ran out get one more scan before giving up.
    if (changed_.wait_until(hold, deadline) == std::cv_status::timeout && looked == lines_.size()) {
      return std::nullopt;
    }
  }
}

std::optional<std::string> InstanceProcess::WaitForValue(const std::string& prefix, uint32_t timeoutMs) {
  const std::optional<std::string> line =
      WaitForLine([&](const std::string& l) { return StartsWith(l, prefix + " "); }, timeoutMs);
  if (!line) return std::nullopt;
  return line->substr(prefix.size() + 1);
}

std::vector<std::string> InstanceProcess::Lines() const {
  std::lock_guard hold(lock_);
  return lines_;
}

size_t InstanceProcess::Count(const std::function<bool(const std::string&)>& found) const {
  std::lock_guard hold(lock_);
  size_t count = 0;
  for (const std::string& line : lines_) count += found(line) ? 1 : 0;
  return count;
}

// Answers look alike, so they are told apart by position: with two "ignored" lines already there,
// the predicate passes over two and takes the third. seen grows only on such lines, as && stops
// earlier on others.
std::optional<uint32_t> InstanceProcess::IgnoredAtLeast(uint32_t atLeast, uint32_t timeoutMs) {
  const uint64_t deadline = platform::MonotonicMs() + timeoutMs;
  for (size_t asked = 0; platform::MonotonicMs() < deadline; ++asked) {
    const size_t answersBefore = Count([](const std::string& l) { return StartsWith(l, "ignored "); });
    if (!Command("ignored")) return std::nullopt;
    // The answer to this question is the one after those already there.
    size_t seen = 0;
    const std::optional<std::string> answer = WaitForLine(
        [&](const std::string& l) { return StartsWith(l, "ignored ") && seen++ == answersBefore; },
        static_cast<uint32_t>(deadline - std::min(deadline, platform::MonotonicMs())));
    if (!answer) return std::nullopt;
    const auto count = static_cast<uint32_t>(std::stoul(answer->substr(8)));
    if (count >= atLeast) return count;
    platform::Sleep(20);
  }
  return std::nullopt;
}

// Polls, since waitpid has no timeout of its own. Clearing pid_ once the child is collected keeps
// Kill from signalling a process number that may be in use again. After a timeout pid_ stays, so
// that Kill can finish the job.
std::optional<int> InstanceProcess::Reap(uint32_t timeoutMs) {
  const uint64_t deadline = platform::MonotonicMs() + timeoutMs;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (done < 0 || platform::MonotonicMs() >= deadline) return std::nullopt;
    platform::Sleep(10);
  }
}

// Does nothing to a child already collected, so a second call gives nullopt. The Kill after Reap
// acts only when the child outlived the timeout.
std::optional<int> InstanceProcess::Finish(uint32_t timeoutMs) {
  if (pid_ <= 0) return std::nullopt;
  if (input_ >= 0) close(input_);
  input_ = -1;
  const std::optional<int> status = Reap(timeoutMs);
  Kill();
  WaitForOutputEnd(timeoutMs);
  return status;
}

std::optional<int> InstanceProcess::Terminate(uint32_t timeoutMs) {
  if (pid_ <= 0) return std::nullopt;
  kill(pid_, SIGTERM);
  const std::optional<int> status = Reap(timeoutMs);
  Kill();
  WaitForOutputEnd(timeoutMs);
  return status;
}

void InstanceProcess::WaitForOutputEnd(uint32_t timeoutMs) {
  std::unique_lock hold(lock_);
  changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return ended_; });
}

// SIGKILL cannot be caught, so the wait without a time limit is expected to be short; it also
// collects the child so no zombie stays.
void InstanceProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}
