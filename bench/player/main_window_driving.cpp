/*
 * Waits in nested event loops, so the player keeps running meanwhile, and reads its window handles
 * and played time.
 */
#include "main_window_driving.h"

#include <QEventLoop>
#include <QTimer>

#include "main_views.h"
#include "veltro_views/template_area.h"
#include "veltro_views/video_window.h"

bool Pump(const std::function<bool()>& predicate, int timeoutMs) {
  if (predicate()) return true;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (predicate()) loop.quit();
  });
  poll.start(10);
  // With the loop as context, a shot still pending when Pump returns early is dropped with it.
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  // Asked afresh, since the timeout also ends the loop.
  return predicate();
}

std::vector<platform::HWND> WindowHandles(veltro::TfmMain& main) {
  std::vector<platform::HWND> handles;
  for (veltro::TCamera* window : main.Views()->Area()->Windows()) handles.push_back(window->Handle());
  return handles;
}

TDateTime PlayedTime(const veltro::TfmMain& main) {
  const TDateTime latest = main.Play().ChannelStats().Latest;
  // Without a positive Latest, the master clock stands in.
  return latest > 0 ? latest : main.Play().MasterTime();
}

const char* Met(bool met) { return met ? "met" : "NOT met"; }
