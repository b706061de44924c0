// What one running archive catalogue shows, told as lines: every drive that
// is attached (with its server) or released, every state picture a drive
// tab takes, and every new event line of every drive tab. The tabs are read
// as the user would see them, on the GUI thread.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "catalogue/arhive_monitor.h"

class QTimer;

namespace instance {

using LineSink = std::function<void(const std::string& line)>;

class TabReport {
 public:
  // Looks at the tabs every pollMs and at once whenever a tab gets an event line.
  TabReport(const korvane::TArhiveMonitor& monitor, LineSink out, int pollMs = 20);
  ~TabReport();
  TabReport(const TabReport&) = delete;
  TabReport& operator=(const TabReport&) = delete;

  // Tells what changed since the last look.
  void Look();

 private:
  struct Seen {
    bool shown = false;
    int image = -1;
    bool watched = false;  // its events list is connected
  };

  void Watch(const korvane::TDriveTab& tab);
  std::string ServerOf(const std::string& drive) const;

  const korvane::TArhiveMonitor& monitor_;
  LineSink out_;
  std::array<Seen, korvane::kDriveLetters> seen_{};
  QTimer* timer_ = nullptr;
};

}  // namespace instance
