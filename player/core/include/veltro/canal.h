// One camera channel of one archive server as the player sees it: its
// fragment files in the diagram's window, its bars, its video window and its
// play port. It opens one fragment file at a time on the port, moves on to
// the next file when one ends, and steps frame by frame.
//
// Every call into the playback library names the channel's own port: a
// channel without a port (-1, which the library would take as "every port")
// calls nothing port-related.
//
// REQUIRES: external synchronization (the GUI thread). Non-copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "veltro/canal_host.h"
#include "veltro/fragment.h"
#include "veltro/playback_library.h"
#include "veltro/seek_serial.h"

namespace veltro {

class TCanal {
 public:
  // serverName is kept in upper case; nameText is "server channel-name".
  TCanal(const PlaybackApi& api, ICanalHost& host, int32_t channelIndex, std::string_view serverName,
         std::string_view nameText);
  // Closes the file on the port when the port still carries this channel's
  // key; the port itself is not given back (the library frees it when the
  // same key asks again).
  ~TCanal();
  TCanal(const TCanal&) = delete;
  TCanal& operator=(const TCanal&) = delete;

  void SetBars(std::unique_ptr<IFragmentBars> bars);
  // The window's caption becomes Caption. Null detaches.
  void AttachWindow(IVideoWindow* window);
  platform::HWND WindowHandle() const;
  void TakePort();
  void ReleasePort();

  // Takes the catalogue's answer for the diagram's window (see BuildFragments).
  // The same window again keeps the list. A new list keeps the open file
  // when it holds the same fragment (by path, else by start); otherwise the
  // file is stopped and closed before the old list goes.
  void LoadFragments(std::span<const korvane::TFrgListItem> items, std::span<const std::string> paths);

  // Forgets the current fragment; with fragments, takes a port and opens the first.
  void PrepareChannel();
  // Stops, closes the file and gives the port back.
  void UnpreparePlay();
  // Opens the fragment that holds t, else the first one after t. A file
  // whose last frame is not after t is passed over: the catalogue's end of
  // a fragment may be a guess.
  void CheckPlayTime(TDateTime t);
  // Opens Fragments[index]; a file the library refuses is marked (red bar)
  // and the next one in the direction (+1 or -1) is tried, each at most once.
  // An index outside the list only clears Opened.
  void OpenFragment(int32_t index, int32_t direction = +1);
  // Positions the open file at the master time and starts it (post mode);
  // without an open file, closes the port's file and forgets the current.
  // Without footage at the master time (no file, or one whose first frame
  // comes later) the window shows no picture; at a file's end it keeps the
  // last frame while the next file goes on with the recording.
  void StartPlayFrg();
  // StartPlayFrg in two halves around a positioning of every port at once:
  // PrepareStart starts the open file's port in post mode, paused (false,
  // after the no-file half of StartPlayFrg, without an open file);
  // FinishStart, once the port stands at t, refreshes the window.
  bool PrepareStart();
  void FinishStart(TDateTime t, TDateTime endedAt = 0);
  // Puts the port back on the frame a step left it at, after a positioning
  // of every port moved it.
  void KeepSteppedFrame();
  // A step back of `frames` frames within the open file (fewer where the
  // file starts sooner) that every port makes together: that frame becomes
  // the channel's frame, and its own time is returned for the positioning
  // of every port. One frame back, the time is reckoned from the index's gap
  // without decoding; further back, where the gaps may differ, the port is
  // put on the frame by its number first. 0, with the port where it was, at
  // the file's first frame, without a frame shown, or when that time is
  // before earliest.
  TDateTime AimAtFrameBefore(TDateTime earliest, int32_t frames = 1);
  // "<caption> - <frame>/<count> кдр" after a step.
  void ShowStepCaption();
  // The answer to WM_FRAGMENT_END: the next fragment on the same port,
  // unless a seek came after the message was posted.
  void OnFrgEnded();
  // Call before the port is positioned from outside the channel (every
  // port at once): a file-end message posted before then is stale.
  void NoteSeek() { seekSerial_.Seek(); }
  void StopChannel();
  // The answer to WM_FRAME_READY.
  void RefreshChannel();
  // The answer to a window shown or resized: the picture drawn again at the
  // window's size, also on a port that stands on its file's first frame.
  void RedrawPicture();
  // Date and time of the port's clock; 0 without a playing file or before its first frame.
  TDateTime ChannelTime() const;
  TDateTime CurrentFragmentStart() const;
  // The later of the current fragment's start and the open file's first
  // frame: the earliest time at which the port has a picture. 0 without a
  // current fragment.
  TDateTime CurrentPlayableStart() const;
  void StepForward();
  void StepBack();
  void NextFragment();
  void PrevFragment();
  void SetChannelSound(bool on);
  // Saves the shown frame as "<imageFolder>\<time>  <camera>.bmp"; the path,
  // or nullopt when the channel shows no frame.
  std::optional<std::string> SaveFrame(const std::string& imageFolder);
  // The open file's camera name ("" when none), copied at once.
  std::string CameraName() const;
  // The time of the shown frame (file date + frame time); 0 without one.
  TDateTime FrameTime() const;

  int32_t ChannelIndex() const { return channelIndex_; }
  const std::string& ServerName() const { return serverName_; }
  const std::string& ChannelLabel() const { return channelLabel_; }
  const std::string& Caption() const { return caption_; }
  const std::vector<TFragment>& Fragments() const { return fragments_; }
  const TFragment* Current() const;
  int32_t FragmentIndex() const { return fragmentIndex_; }
  int32_t FrameNum() const { return frameNum_; }
  int32_t FrameCount() const { return frameCount_; }
  int32_t Port() const { return port_; }
  bool Opened() const { return opened_; }
  bool Playing() const { return playing_; }
  bool Shown() const { return shown_; }
  void SetShown(bool shown) { shown_ = shown; }
  int32_t Row() const { return row_; }
  void SetRow(int32_t row) { row_ = row; }
  TDateTime ListStart() const { return listStart_; }
  TDateTime ListEnd() const { return listEnd_; }
  // Items of the last list that named a path outside its path list.
  size_t SkippedItems() const { return skippedItems_; }
  IFragmentBars* Bars() const { return bars_.get(); }
  IVideoWindow* Window() const { return window_; }

 private:
  void Trace(std::string_view text) const;
  void DrawBars();
  void ShowCaption(bool repaint);
  void CloseOpenFile(std::string_view tracePrefix);
  bool TryOpen(int32_t index);
  void ReplaceFragments(std::vector<TFragment> fragments);
  // The times of the open file's first and last frames.
  TDateTime OpenFileStart() const;
  TDateTime OpenFileEnd() const;
  void ShowNoPicture();
  // Moves on from open files whose last frame is at or before t.
  void PassEndedFiles(TDateTime t);

  const PlaybackApi& api_;
  ICanalHost& host_;
  std::unique_ptr<IFragmentBars> bars_;
  int32_t channelIndex_;
  std::string serverName_;
  std::string channelLabel_;
  std::string caption_;
  IVideoWindow* window_ = nullptr;
  std::vector<TFragment> fragments_;
  int32_t fragmentIndex_ = -1;  // Current() is Fragments()[fragmentIndex_]
  int32_t frameNum_ = 0;
  int32_t frameCount_ = 0;
  int32_t port_ = -1;
  brisca_api::PortKey portKey_ = 0;  // the key the port was taken with
  bool opened_ = false;
  bool shown_ = false;
  bool playing_ = false;
  int32_t row_ = 0;
  TDateTime listStart_ = 0;
  TDateTime listEnd_ = 0;
  size_t skippedItems_ = 0;
  SeekSerial seekSerial_;
};

}  // namespace veltro
