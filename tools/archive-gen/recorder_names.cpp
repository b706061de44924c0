#include "recorder_names.h"

#include <cstdio>

namespace archive_gen {

std::string DateFolderName(const CalendarTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%.4d_%.2d_%.2d", t.year, t.month, t.day);
  return text;
}

std::string CameraFolderName(int camera) {
  char text[16];
  std::snprintf(text, sizeof text, "%.4d", camera);
  return text;
}

std::string FragmentFileName(int camera, const CalendarTime& t) {
  char text[128];
  std::snprintf(text, sizeof text, "%.4d %.2d %.2d  %.2dh %.2dm %.2ds   camera %.4d.frg", t.year, t.month, t.day,
                t.hour, t.minute, t.second, camera);
  return text;
}

std::string FragmentRelativeName(int camera, int64_t startMs) {
  const CalendarTime t = MsToCalendar(startMs);
  return "events\\" + DateFolderName(t) + "\\" + CameraFolderName(camera) + "\\" + FragmentFileName(camera, t);
}

}  // namespace archive_gen
