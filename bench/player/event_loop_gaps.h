// How long the GUI thread stays away from its event loop: a precise timer
// of 1 ms on the GUI thread notes when the loop comes round to it, and the
// longest time between two such returns (or from the start, or up to the
// last look) is the longest the program could neither draw nor take a click.
// Made, read and destroyed on the GUI thread.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

class EventLoopGaps {
 public:
  EventLoopGaps();
  EventLoopGaps(const EventLoopGaps&) = delete;
  EventLoopGaps& operator=(const EventLoopGaps&) = delete;

  // The longest gap so far, in ms, counting the one still open.
  qint64 LongestMs() const;

 private:
  QElapsedTimer clock_;
  qint64 lastMs_ = 0;
  qint64 longestMs_ = 0;
  QTimer timer_;
};
