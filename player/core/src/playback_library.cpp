#include "veltro/playback_library.h"

#include <string>

#include "platform/loader.h"
#include "platform/messagebox.h"

namespace veltro {
namespace {

PlaybackApi& Table() {
  static PlaybackApi table;
  return table;
}

void ShowLoadError(const std::string& text) {
  platform::MessageBox(nullptr, text, "Error", platform::MB_OK | platform::MB_ICONERROR);
}

}  // namespace

bool LoadPlaybackLibrary() {
  platform::ModuleHandle library = platform::LoadLibrary(kPlaybackLibraryName);
  if (library == nullptr) {
    ShowLoadError("Can not load library Brisca.dll");
    return false;
  }
  // Bound into a copy first: a library that lacks a name is freed, and the
  // entries already looked up in it must not stay reachable.
  PlaybackApi bound;
  size_t position = 0;
  bool complete = true;
#define VELTRO_PLAYBACK_BIND(name)                                                                  \
  if (complete) {                                                                                   \
    bound.name = platform::GetProc<decltype(bound.name)>(library, kPlaybackFunctionNames[position]); \
    if (bound.name == nullptr) {                                                                    \
      ShowLoadError("Can not load function " + std::string(kPlaybackFunctionNames[position]) +      \
                    " from library Brisca.dll");                                                    \
      complete = false;                                                                             \
    }                                                                                               \
    ++position;                                                                                     \
  }
  VELTRO_PLAYBACK_FUNCTIONS(VELTRO_PLAYBACK_BIND)
#undef VELTRO_PLAYBACK_BIND
  if (!complete) {
    platform::FreeLibrary(library);
    return false;
  }
  Table() = bound;
  return true;
}

const PlaybackApi& Playback() { return Table(); }

}  // namespace veltro
