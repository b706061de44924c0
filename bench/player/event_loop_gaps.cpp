/*
 * Each timer tick closes one gap and keeps the longest; a read adds the gap still open.
 */
#include "event_loop_gaps.h"

#include <algorithm>

EventLoopGaps::EventLoopGaps() {
  // lastMs_ is 0, so the first gap runs from here.
  clock_.start();
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    const qint64 now = clock_.elapsed();
    longestMs_ = std::max(longestMs_, now - lastMs_);
    lastMs_ = now;
  });
  timer_.start(1);
}

qint64 EventLoopGaps::LongestMs() const { return std::max(longestMs_, clock_.elapsed() - lastMs_); }
