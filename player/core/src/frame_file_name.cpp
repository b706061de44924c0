#include "veltro/frame_file_name.h"

#include <cstdio>

namespace veltro {

std::string SafeFileNamePart(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  return safe;
}

std::string SavedFrameName(TDateTime time, std::string_view cameraName) {
  const platform::LocalTime t = korvane::DecodeDateTime(time);
  char text[40];
  std::snprintf(text, sizeof text, "%04d_%02d_%02d  %02dh %02dn %02ds  ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text + SafeFileNamePart(cameraName);
}

std::string PrintedFrameCaption(TDateTime time, std::string_view cameraName) {
  const platform::LocalTime t = korvane::DecodeDateTime(time);
  char text[64];
  std::snprintf(text, sizeof text, "Date: %02d.%02d.%04d    Time: %02d:%02d:%02d    Camera: ", t.day, t.month, t.year,
                t.hour, t.minute, t.second);
  return text + std::string(cameraName);
}

}  // namespace veltro
