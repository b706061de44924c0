// Driving the player's main window from the benchmark: running its event
// loop until something holds, and what the benchmark reads of it. GUI
// thread only.
#pragma once

#include <functional>
#include <vector>

#include "common/date_time.h"
#include "main_form.h"
#include "platform/window.h"

// The player's times are in days; the pictures' stamps in ms.
constexpr double kMsPerDay = 86'400'000.0;

// Runs the event loop until predicate() holds or timeoutMs pass; the
// predicate is looked at every 10 ms. Returns whether it held.
bool Pump(const std::function<bool()>& predicate, int timeoutMs);

// The video windows of the template, in order.
std::vector<platform::HWND> WindowHandles(veltro::TfmMain& main);

// The newest time a camera has reached, in days: the clock itself moves only
// at the playback timer's ticks.
TDateTime PlayedTime(const veltro::TfmMain& main);

// "met" or "NOT met", as the benchmark prints an aim.
const char* Met(bool met);
