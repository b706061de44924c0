// The binding of the playback library Brisca: the program reaches it only
// through these entry points, bound by name once at start-up. Brisca is never
// unloaded; the end of the process frees it.
//
// REQUIRES: LoadPlaybackLibrary runs on the GUI thread before any use of
// Playback(); the table is read from the GUI thread only.
#pragma once

#include <array>
#include <string_view>

#include "brisca/brisca_api.h"

namespace veltro {

// The bound functions in binding order; X(Name) stands for Korv_Play_<Name>.
#define VELTRO_PLAYBACK_FUNCTIONS(X)                                                                              \
  X(OpenFile) X(CloseFile) X(Play) X(PlayEx) X(Stop) X(Pause) X(RefreshPlay) X(Fast) X(Slow) X(OneByOne)          \
  X(OneByOneBack) X(GetFileDate) X(GetFirstFrameTime) X(GetLastFrameTime) X(GetFileDuration) X(GetFileDurationMS) \
  X(GetFileTotalSize) X(GetFileTotalFrames) X(GetControlSum) X(SetCurrentFrameNum) X(GetCurrentFrameNum)          \
  X(GetCurrentFrameTime) X(GetCurrentFrgTime) X(GetCurrentFrameSize) X(GetCurrentFramePosition)                   \
  X(GetCurrentFrameIndex) X(GetCurrentFrameRate) X(GetCurrentSpeed) X(SetCurrentSpeed) X(SetPlayPos)              \
  X(SetPlayedDTimeEx) X(SetPlayedTimeEx) X(GetPlayedTimeEx) X(GetFileTime) X(GetPlayedTime) X(SetFileEndMsg)      \
  X(SetPostFrameMsg) X(SetDisplayCallBack) X(SaveCurrentFrameToFile) X(ConvertToBmpFile) X(ConvertToBmpBuf)       \
  X(ConvertFrameToBmpFile) X(GetCameraName) X(ExportToFile) X(ExportToAvi) X(SetDirectXMode) X(GetDirectXMode)    \
  X(SetFullFrameMode) X(SetDeinterlacingMode) X(GetDeinterlacingMode) X(SetZoomRect) X(GetFileDTime)              \
  X(SetColorFont) X(GetColorFont) X(SetDebugWindow) X(OpenFileInfo) X(GetHandleByPort) X(GetPlayPort)             \
  X(FreePlayPort) X(PlaySound) X(StopSound)

// One typed entry point per bound export, with the export's exact signature
// (Boolean results stay one byte: test them for non-zero).
struct PlaybackApi {
#define VELTRO_PLAYBACK_MEMBER(name) decltype(&::Korv_Play_##name) name = nullptr;
  VELTRO_PLAYBACK_FUNCTIONS(VELTRO_PLAYBACK_MEMBER)
#undef VELTRO_PLAYBACK_MEMBER
};

// The export names in binding order.
inline constexpr std::array kPlaybackFunctionNames = {
#define VELTRO_PLAYBACK_NAME(name) std::string_view("Korv_Play_" #name),
    VELTRO_PLAYBACK_FUNCTIONS(VELTRO_PLAYBACK_NAME)
#undef VELTRO_PLAYBACK_NAME
};
static_assert(kPlaybackFunctionNames.size() == 61);

inline constexpr std::string_view kPlaybackLibraryName = "Brisca.dll";

// Loads "Brisca.dll" and binds every function of the table in order. True
// when all were bound; the table then holds them. A missing library, or the
// first missing function (the library is then freed), shows its error box
// and returns false; the table keeps what it held before, so no entry ever
// points into a freed library.
bool LoadPlaybackLibrary();

// The process-wide table; every entry is null until a load succeeds.
const PlaybackApi& Playback();

}  // namespace veltro
