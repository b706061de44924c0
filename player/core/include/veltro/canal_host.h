// What a camera channel (TCanal) reaches outside itself: the main window's
// playback control, the channel's video window and its bars on the time
// diagram. The views and the program implement these; the core stays free
// of any GUI.
//
// REQUIRES: every call on the GUI thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/date_time.h"
#include "platform/window.h"

namespace veltro {

// The messages the channel registers with the playback library for its port;
// both arrive at the channel's video window.
inline constexpr uint32_t WM_FRAGMENT_END = 0x470;
inline constexpr uint32_t WM_FRAME_READY = 0x9DC;

// Bar colours as the diagram takes them (0x00BBGGRR).
inline constexpr uint32_t kBarYellow = 0x00FFFF;
inline constexpr uint32_t kBarRed = 0x0000FF;

// The main window's playback state and control.
class ICanalHost {
 public:
  virtual ~ICanalHost() = default;
  virtual TDateTime MasterTime() const = 0;
  // Where the playing cameras are now: the latest time a port has reached,
  // or the master time when no port has a time.
  virtual TDateTime RunningTime() const = 0;
  virtual void SetMasterTime(TDateTime time) = 0;
  // 1 normal, 2 half speed, 0.5 double speed.
  virtual double SpeedFactor() const = 0;
  virtual bool PauseChecked() const = 0;
  virtual bool SoundChecked() const = 0;
  // The diagram window taken when playing started.
  virtual TDateTime PlayRangeStart() const = 0;
  virtual TDateTime PlayRangeEnd() const = 0;
  // The diagram's current time window.
  virtual TDateTime DiagramStart() const = 0;
  virtual TDateTime DiagramEnd() const = 0;
  // Stops the playback timer and pauses every port, or the reverse.
  virtual void FreezeCan(bool freeze) = 0;
  // Whether the window is the active video window (its sound plays).
  virtual bool IsActiveWindow(platform::HWND window) const = 0;
  // "Port %d - %s" to the debug-log viewer.
  virtual void SendPortDebugLine(int32_t port, std::string_view text) = 0;
};

// The video window that shows the channel.
class IVideoWindow {
 public:
  virtual ~IVideoWindow() = default;
  virtual platform::HWND Handle() const = 0;
  virtual void SetCaption(std::string_view caption) = 0;
  virtual void Repaint() = 0;
  // Clears the picture: the window shows its empty background (and its
  // caption) until the library draws into it again.
  virtual void ShowNoPicture() = 0;
};

// The channel's bars on the time diagram (its series). The channel owns it;
// the chart must not delete it behind the channel's back.
class IFragmentBars {
 public:
  virtual ~IFragmentBars() = default;
  virtual void Clear() = 0;
  virtual void AddBar(std::string_view label, uint32_t colour, int32_t row, TDateTime start, TDateTime end) = 0;
};

}  // namespace veltro
