// How a running instance is told what to do: one command per line on its
// standard input, and the end of that input or SIGTERM to end it. Both are
// watched from Qt's event loop, so every command runs on the GUI thread.
#pragma once

#include <functional>
#include <string>

class QSocketNotifier;

namespace instance {

class Control {
 public:
  using CommandHandler = std::function<void(const std::string& command)>;

  // onEnd runs once, when the input closes or SIGTERM arrives.
  Control(CommandHandler onCommand, std::function<void()> onEnd);
  ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

 private:
  void ReadInput();
  void End();

  CommandHandler onCommand_;
  std::function<void()> onEnd_;
  std::string pending_;
  bool ended_ = false;
  QSocketNotifier* input_ = nullptr;
  QSocketNotifier* terminate_ = nullptr;
};

}  // namespace instance
