// The jumps an operator makes over many cameras, and how long until every
// window shows where each went: Play from stop (until every window shows
// moving pictures), seeks while playing, seeks while paused and one frame
// back while paused (until every window shows the target). Play, each seek
// and each step is held against its limit, libavcodec decoding every
// camera's chain from its key frame to the target (for Play, to the play
// time), one thread a camera and all cameras at once on the processors the
// process may use. Beside each figure: the longest time the GUI
// thread stayed away from its event loop meanwhile. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fragment_description.h"
#include "main_form.h"

// One camera's fragment file and the frames it holds.
struct CameraRecording {
  std::string path;
  std::vector<archive_gen::ExpectedFrame> frames;
};

// The cameras the player plays, all of one picture size, their frames on one
// grid of frameMs.
struct JumpSubject {
  std::string name;  // in the output
  int width = 0;
  int height = 0;
  int frameMs = 40;
  int64_t recordingEndMs = 0;  // stamps' ms
  std::vector<CameraRecording> cameras;
};

// Starts Play from stop at normal speed, seeks, pauses, seeks and steps
// back, prints a line for Play and one for each kind of jump, and stops the
// player. REQUIRES: the player stopped, every camera checked in a window.
// False when the player did not start.
bool MeasureJumps(veltro::TfmMain& main, const JumpSubject& subject);
