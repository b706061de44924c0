// File and current-frame information.
#include <cmath>

#include "export_helpers.h"

using brisca_api::Bool;
using brisca_api::TDateTime;

namespace brisca {
namespace {

TDateTime DateOnly(TDateTime value) { return std::trunc(value); }
TDateTime TimeOnly(TDateTime value) { return std::fabs(value - std::trunc(value)); }

template <class Result, class Read>
Result FromList(int32_t port, Result neutral, Read&& read) {
  return WithEngine(port, neutral, [&](PlayEngine& engine, OpenPort&) { return read(engine.List()); });
}

template <class Result, class Read>
Result FromCurrentFrame(int32_t port, Result neutral, Read&& read) {
  return FromList(port, neutral, [&](TFrameList& list) { return read(list.GetFrameInfo(list.CurrentFrame)); });
}

// The SDK's version: 4.2.18.2.
constexpr uint32_t kVersionMajor = 4, kVersionMinor = 2, kVersionBuild = 2;

}  // namespace
}  // namespace brisca

using namespace brisca;

KORVANE_EXPORT int32_t Korv_Play_GetFileVersion(int32_t port) {
  return FromList(port, int32_t{0}, [](TFrameList& list) { return list.Version; });
}

KORVANE_EXPORT TDateTime Korv_Play_GetFileDate(int32_t port) {
  return FromList(port, 0.0, [](TFrameList& list) { return DateOnly(list.FileDate); });
}

KORVANE_EXPORT TDateTime Korv_Play_GetFirstFrameTime(int32_t port) {
  return FromList(port, 0.0, [](TFrameList& list) { return TimeOnly(list.FirstFrameTime); });
}

KORVANE_EXPORT TDateTime Korv_Play_GetLastFrameTime(int32_t port) {
  return FromList(port, 0.0, [](TFrameList& list) { return TimeOnly(list.LastFrameTime.load()); });
}

KORVANE_EXPORT TDateTime Korv_Play_GetFileDuration(int32_t port) {
  return FromList(port, 0.0, [](TFrameList& list) { return list.Duration.load(); });
}

KORVANE_EXPORT uint32_t Korv_Play_GetFileDurationMS(int32_t port) {
  return FromList(port, uint32_t{0}, [](TFrameList& list) { return static_cast<uint32_t>(list.DurationMS.load()); });
}

KORVANE_EXPORT int32_t Korv_Play_GetFileTime(int32_t port) {
  return WithEngine(port, int32_t{0}, [](PlayEngine& engine, OpenPort&) {
    engine.ArmPostFrame();
    return static_cast<int32_t>(engine.List().DurationMS.load() / 1000);
  });
}

KORVANE_EXPORT int32_t Korv_Play_GetFileTotalFrames(int32_t port) {
  return FromList(port, int32_t{0}, [](TFrameList& list) { return static_cast<int32_t>(list.FrameCount.load()); });
}

KORVANE_EXPORT int32_t Korv_Play_GetNumTotalFrames(int32_t port) { return Korv_Play_GetFileTotalFrames(port); }

KORVANE_EXPORT int32_t Korv_Play_GetFileTotalSound(int32_t port) {
  return FromList(port, int32_t{0}, [](TFrameList& list) { return list.GetTotalSound(); });
}

KORVANE_EXPORT int32_t Korv_Play_GetFileTotalText(int32_t port) {
  return FromList(port, int32_t{0}, [](TFrameList& list) { return list.GetTotalText(); });
}

KORVANE_EXPORT uint32_t Korv_Play_GetFileTotalSize(int32_t port) {
  return FromList(port, uint32_t{0}, [](TFrameList& list) { return static_cast<uint32_t>(list.FileSize.load()); });
}

KORVANE_EXPORT uint32_t Korv_Play_GetControlSum(int32_t port) {
  return FromList(port, uint32_t{0}, [](TFrameList& list) { return list.TailMark; });
}

KORVANE_EXPORT const char* Korv_Play_GetCameraName(int32_t port) {
  return FromList(port, static_cast<const char*>(nullptr), [](TFrameList& list) {
    return list.CameraName.empty() ? nullptr : list.CameraName.c_str();
  });
}

KORVANE_EXPORT Bool Korv_Play_GetPictureSize(int32_t port, int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return 0;
  return WithEngine(port, Bool{0},
                    [&](PlayEngine& engine, OpenPort&) { return AsBool(engine.GetPictureSize(width, height)); });
}

KORVANE_EXPORT uint32_t Korv_Play_GetSdkVersion() {
  return ((kVersionMajor & 0xFF) << 24) | ((kVersionMinor & 0xFF) << 16) | (kVersionBuild & 0xFFFF);
}

KORVANE_EXPORT int32_t Korv_Play_GetCurrentFrameNum(int32_t port) {
  return FromList(port, int32_t{0}, [](TFrameList& list) { return list.CurrentFrame.load(); });
}

KORVANE_EXPORT int32_t Korv_Play_GetCurrentFrameIndex(int32_t port) {
  return FromCurrentFrame(port, int32_t{0}, [](const TFrameInfo& frame) { return frame.Index; });
}

KORVANE_EXPORT TDateTime Korv_Play_GetCurrentFrameTime(int32_t port) {
  return FromCurrentFrame(port, 0.0, [](const TFrameInfo& frame) { return TimeOnly(frame.Time); });
}

KORVANE_EXPORT int32_t Korv_Play_GetCurrentFrameSize(int32_t port) {
  return FromCurrentFrame(port, int32_t{0}, [](const TFrameInfo& frame) { return frame.Size; });
}

KORVANE_EXPORT uint32_t Korv_Play_GetCurrentFramePosition(int32_t port) {
  return FromCurrentFrame(port, uint32_t{0}, [](const TFrameInfo& frame) { return static_cast<uint32_t>(frame.Offset); });
}

KORVANE_EXPORT double Korv_Play_GetCurrentFrameRate(int32_t port) {
  return WithEngine(port, 0.0, [](PlayEngine& engine, OpenPort&) {
    TFrameList& list = engine.List();
    const int32_t current = list.CurrentFrame;
    uint32_t gap = static_cast<uint32_t>(list.GetFrameInfo(current).DifTime);
    if (list.Version == 3) {
      // Version 3 stores play positions: the gap is the one to the frame
      // before (at frame 0, to the frame after), as the other versions store.
      const int32_t other = current > 0 ? current - 1 : current + 1;
      const int64_t a = engine.FramePosition(current);
      const int64_t b = engine.FramePosition(other);
      gap = a >= 0 && b >= 0 && other < list.ListCount() ? static_cast<uint32_t>(a > b ? a - b : b - a) : 0;
    }
    return gap == 0 ? 0.0 : 1000.0 / gap;
  });
}

KORVANE_EXPORT double Korv_Play_GetPlayPos(int32_t port) {
  return FromList(port, 0.0, [](TFrameList& list) {
    const uint32_t count = list.FrameCount.load();
    return count > 1 ? static_cast<double>(list.CurrentFrame.load()) / (count - 1) : 0.0;
  });
}

KORVANE_EXPORT int32_t Korv_Play_GetPlayedTimeEx(int32_t port) {
  return WithEngine(port, int32_t{0},
                    [](PlayEngine& engine, OpenPort&) { return engine.HasClock() ? engine.PlayedTime() : 0; });
}

KORVANE_EXPORT int32_t Korv_Play_GetPlayedTime(int32_t port) { return Korv_Play_GetPlayedTimeEx(port) / 1000; }

KORVANE_EXPORT TDateTime Korv_Play_GetCurrentFrgTime(int32_t port) {
  return WithEngine(port, 0.0, [](PlayEngine& engine, OpenPort&) {
    return engine.HasClock() ? TimeOnly(engine.CurrentFrgTime()) : 0.0;
  });
}
