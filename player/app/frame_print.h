// Printing the frame a channel shows: the playback library writes the
// picture to a temporary file in the image folder, which is read back,
// deleted, and drawn to fill the page below a caption line with the frame's
// time and camera.
//
// Thread-safety: REQUIRES the GUI thread.
#pragma once

#include <string>

#include "veltro/canal.h"
#include "veltro/playback_library.h"

class QPrinter;

namespace veltro {

enum class FramePrintResult {
  Printed,
  NoFrame,        // the channel shows no frame: nothing done
  NoImageFolder,  // the image folder could not be made
  NoPicture,      // the picture could not be written, read, or is empty
  PrinterFailed,  // the print job did not start
};

// The frame of a playing channel with a frame shown, on one page. The page
// is only started once the picture is known to be printable, and the job
// is always ended once started.
FramePrintResult PrintChannelFrame(const PlaybackApi& api, const TCanal& canal, const std::string& imageFolder,
                                   QPrinter& printer);

// A short English text for the diagnostic line of a failed print; "" for success and NoFrame.
const char* FramePrintError(FramePrintResult result);

}  // namespace veltro
