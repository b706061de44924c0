#include "veltro/settings.h"

#include <optional>

#include "platform/files.h"
#include "platform/ini_file.h"

namespace veltro {
namespace {

constexpr std::string_view kVid = "Vid";
constexpr std::string_view kMainRead = "Main";
constexpr std::string_view kMainWrite = "MAIN";
constexpr std::string_view kParams = "Params";

TDateTime ReadDate(const platform::IniFile& ini, std::string_view key, TDateTime fallback) {
  TDateTime value = 0;
  return ParseSettingsDate(ini.readString(kMainRead, key, ""), value) ? value : fallback;
}

TDateTime ReadTime(const platform::IniFile& ini, std::string_view key, TDateTime fallback) {
  TDateTime value = 0;
  return ParseSettingsTime(ini.readString(kMainRead, key, ""), value) ? value : fallback;
}

bool WriteAll(platform::IniFile& ini, const TVeltroSettings& s) {
  return ini.writeInteger(kVid, "Left", s.Left) && ini.writeInteger(kVid, "Top", s.Top) &&
         ini.writeInteger(kVid, "Width", s.Width) && ini.writeInteger(kVid, "Height", s.Height) &&
         ini.writeInteger(kVid, "ControlWidth", s.ControlWidth) &&
         ini.writeInteger(kVid, "DiagHeight", s.DiagHeight) && ini.writeInteger(kVid, "MenuStyle", s.MenuStyle) &&
         ini.writeBool(kVid, "Instrum", s.Instrum) && ini.writeBool(kVid, "Inform", s.Inform) &&
         ini.writeBool(kVid, "Diagram", s.Diagram) && ini.writeBool(kVid, "Control", s.Control) &&
         ini.writeString(kMainWrite, "Date", FormatSettingsDate(s.Date)) &&
         ini.writeString(kMainWrite, "Time", FormatSettingsTime(s.Time)) &&
         ini.writeInteger(kMainWrite, "FastIndex", s.FastIndex) &&
         ini.writeInteger(kMainWrite, "MashtabIndex", s.MashtabIndex) &&
         ini.writeInteger(kMainWrite, "SyncDiffTime", s.SyncDiffTime) && ini.writeBool(kParams, "aDirectX", s.DirectX) &&
         ini.writeBool(kParams, "aSound", s.Sound) && ini.writeBool(kParams, "aFullFrame", s.FullFrame) &&
         ini.writeBool(kParams, "aDeinter", s.Deinter);
}

}  // namespace

TVeltroSettings ReadSettings(const std::string& path) {
  const platform::IniFile ini(path);
  const TVeltroSettings d;
  TVeltroSettings s;
  s.Width = ini.readInteger(kVid, "Width", d.Width);
  s.Height = ini.readInteger(kVid, "Height", d.Height);
  s.Top = ini.readInteger(kVid, "Top", d.Top);
  s.Left = ini.readInteger(kVid, "Left", d.Left);
  s.ControlWidth = ini.readInteger(kVid, "ControlWidth", d.ControlWidth);
  s.DiagHeight = ini.readInteger(kVid, "DiagHeight", d.DiagHeight);
  s.MenuStyle = ini.readInteger(kVid, "MenuStyle", d.MenuStyle) == 2 ? 2 : 1;
  s.Instrum = ini.readBool(kVid, "Instrum", d.Instrum);
  s.Inform = ini.readBool(kVid, "Inform", d.Inform);
  s.Diagram = ini.readBool(kVid, "Diagram", d.Diagram);
  s.Control = ini.readBool(kVid, "Control", d.Control);
  s.FastIndex = ini.readInteger(kMainRead, "FastIndex", d.FastIndex);
  s.MashtabIndex = ini.readInteger(kMainRead, "MashtabIndex", d.MashtabIndex);
  s.Date = ReadDate(ini, "Date", d.Date);
  s.Time = ReadTime(ini, "Time", d.Time);
  s.SyncDiffTime = ini.readInteger(kMainRead, "SyncDiffTime", d.SyncDiffTime);
  s.DirectX = ini.readBool(kParams, "aDirectX", d.DirectX);
  s.Sound = ini.readBool(kParams, "aSound", d.Sound);
  s.FullFrame = ini.readBool(kParams, "aFullFrame", d.FullFrame);
  s.Deinter = ini.readBool(kParams, "aDeinter", d.Deinter);
  return s;
}

bool WriteSettings(const std::string& path, const TVeltroSettings& settings) {
  // The keys are written one by one into a copy beside the file, and the
  // finished copy replaces the file in one step: a failure half-way never
  // leaves a file with some keys old and some new.
  const std::string draft = path + ".new";
  uint32_t error = 0;
  std::optional<std::string> old = platform::ReadWholeFile(path, &error);
  if (!old && platform::FileExists(path)) return false;
  if (platform::WriteFileAtomically(draft, old.value_or("")) != platform::ERROR_SUCCESS) return false;
  bool written = false;
  {
    platform::IniFile ini(draft);
    written = WriteAll(ini, settings);
  }
  std::optional<std::string> content = written ? platform::ReadWholeFile(draft) : std::nullopt;
  platform::DeleteFile(draft);
  return content && platform::WriteFileAtomically(path, *content) == platform::ERROR_SUCCESS;
}

}  // namespace veltro
