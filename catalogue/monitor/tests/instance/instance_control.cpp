/*
 * Steers a process from its standard input and from SIGTERM, inside the Qt event loop. Whole input
 * lines go to the command handler, while the end of input and the signal both lead to End, which
 * calls the end handler once.
 */
#include "instance_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace instance {
namespace {

// The signal handler only writes a byte; the loop reads it.
int terminatePipe[2] = {-1, -1};

// write may be called from a signal handler; Qt's functions may not.
void OnTerminate(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(terminatePipe[1], &byte, 1);
}

}  // namespace

Control::Control(CommandHandler onCommand, std::function<void()> onEnd)
    : onCommand_(std::move(onCommand)), onEnd_(std::move(onEnd)) {
  // ReadInput reads until nothing is left; on a blocking descriptor that last read would hold up
  // the event loop.
  fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
  input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(input_, &QSocketNotifier::activated, [this] { ReadInput(); });
  if (pipe(terminatePipe) == 0) {
    terminate_ = new QSocketNotifier(terminatePipe[0], QSocketNotifier::Read);
    QObject::connect(terminate_, &QSocketNotifier::activated, [this] { End(); });
    std::signal(SIGTERM, OnTerminate);
  }
}

Control::~Control() {
  std::signal(SIGTERM, SIG_DFL);
  delete input_;
  delete terminate_;
}

void Control::ReadInput() {
  char buffer[512];
  bool closed = false;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      pending_.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      closed = true;
      break;
    } else if (errno != EINTR) {
      break;  // nothing more for now
    }
  }
  // A read can bring several commands or part of one: "a\nb" runs "a" and keeps "b" until its
  // newline arrives.
  for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    const std::string command = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!command.empty()) onCommand_(command);
  }
  // Comes last, so commands that arrived together with the end of input still run.
  if (closed) End();
}

void Control::End() {
  if (ended_) return;
  ended_ = true;
  // Both descriptors can stay readable, standard input at its end and the pipe with its byte
  // unread, and would keep waking the loop.
  input_->setEnabled(false);
  if (terminate_ != nullptr) terminate_->setEnabled(false);
  onEnd_();
}

}  // namespace instance
