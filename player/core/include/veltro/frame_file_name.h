// Names made from a frame's time and its camera's name: the saved frame's
// file name and the printed frame's caption line. The camera name comes from
// the fragment file's header, so it is made safe before it enters a file
// name. Pure.
#pragma once

#include <string>
#include <string_view>

#include "common/date_time.h"

namespace veltro {

// The text with every character a file name cannot hold (path separators,
// drive colons, wildcards, quotes, angle brackets, bars, control
// characters) replaced by '_'; other characters, Cyrillic included, stay.
std::string SafeFileNamePart(std::string_view text);

// "yyyy_mm_dd  hhh nnn sss  " followed by the safe camera name, as in
// "2014_05_21  13h 05n 07s  Cam1" (no extension).
std::string SavedFrameName(TDateTime time, std::string_view cameraName);

// "Date: dd.mm.yyyy    Time: hh:nn:ss    Camera: " followed by the name.
std::string PrintedFrameCaption(TDateTime time, std::string_view cameraName);

}  // namespace veltro
