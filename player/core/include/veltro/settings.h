// The program's settings file "Veltro.ini": the window's geometry and parts
// (section Vid), the time view (Main) and the display and sound modes
// (Params). Names ignore case; a key that is missing or does not convert
// reads as its default. Geometry and list indexes are read as they stand:
// the caller fits them to the screens and lists (screen_fit.h).
//
// REQUIRES: external synchronization.
#pragma once

#include <cstdint>
#include <string>

#include "common/date_time.h"

namespace veltro {

inline constexpr std::string_view kSettingsFileName = "Veltro.ini";

struct TVeltroSettings {
  // Vid
  int32_t Width = 800;
  int32_t Height = 600;
  int32_t Top = 0;
  int32_t Left = 0;
  int32_t ControlWidth = 100;
  int32_t DiagHeight = 120;
  int32_t MenuStyle = 1;  // 1 or 2; any other value in the file reads as 1
  bool Instrum = true;
  bool Inform = true;
  bool Diagram = true;
  bool Control = true;
  // Main
  int32_t FastIndex = 0;
  int32_t MashtabIndex = 3;
  TDateTime Date = 0;  // whole days
  TDateTime Time = 0;  // fraction of a day
  int32_t SyncDiffTime = 1000;
  // Params
  bool DirectX = true;
  bool Sound = true;
  bool FullFrame = true;
  bool Deinter = false;

  bool operator==(const TVeltroSettings&) const = default;
};

// The settings of the file at path; the defaults for a missing or
// unreadable file.
TVeltroSettings ReadSettings(const std::string& path);

// Writes every key (section Main under the name "MAIN"), keeping whatever
// else the file holds. All or nothing: true when the new file replaced the
// old one; on false the old file is as it was.
bool WriteSettings(const std::string& path, const TVeltroSettings& settings);

// The texts of Date and Time in the file: "dd.mm.yyyy" and "hh:nn:ss",
// whatever the user's locale.
std::string FormatSettingsDate(TDateTime date);
std::string FormatSettingsTime(TDateTime time);
// Reads "d.m.yyyy", "d.m.yy", "d/m/yyyy", "d-m-yyyy" and "yyyy-m-d" (two-digit
// years below 50 are 20xx, others 19xx); false when the text is none of
// these or not a calendar date.
bool ParseSettingsDate(std::string_view text, TDateTime& date);
// Reads "h:m", "h:m:s" and "h:m:s.zzz" within one day; false otherwise.
bool ParseSettingsTime(std::string_view text, TDateTime& time);

}  // namespace veltro
