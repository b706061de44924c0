// The program the process-exit tests run: it loads the library, plays the
// given fragment file into a window until a few frames were shown, and then
// ends the process with the library still loaded and the file playing, the
// way the player does.
//
//   brisca_exit_child loader FILE       platform loader, return from main
//   brisca_exit_child dlopen FILE       plain dlopen without dlclose, return from main
//   brisca_exit_child exit-thread FILE  platform loader, exit() from another thread
//
// Exit status 0 when the process ended cleanly; 2 to 5 when the set-up
// itself failed (so a test tells them from a crash), 6 when an exit from
// another thread never ended the process.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "brisca/brisca_api.h"
#include "platform/files.h"
#include "platform/loader.h"
#include "platform/window.h"
#include "platform/window_surface.h"

namespace {

constexpr int32_t kFramesBeforeExit = 2;
constexpr uint32_t kWaitMs = 60'000;

enum Failure { kBadArguments = 2, kNoLibrary = 3, kNoExport = 4, kNotPlaying = 5, kExitHung = 6 };

using Lookup = std::function<void*(const char*)>;

Lookup LoadWithPlatformLoader() {
  platform::ModuleHandle library = platform::LoadLibrary("Brisca.dll");
  if (library == nullptr) return nullptr;
  return [library](const char* name) { return platform::GetProcAddress(library, name); };
}

Lookup LoadWithDlopen() {
  const std::string path = platform::ProgramFolder() + "/libBrisca.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return nullptr;
  }
  return [library](const char* name) { return dlsym(library, name); };
}

template <class Function>
bool Bind(const Lookup& lookup, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(lookup(name));
  if (*function == nullptr) std::fprintf(stderr, "missing export %s\n", name);
  return *function != nullptr;
}

// Starts the file playing in a window of this thread, the playback thread
// drawing each frame; returns 0 once kFramesBeforeExit frames were shown, or
// a set-up failure code.
int PlayForAMoment(const Lookup& lookup, const char* fileName) {
  decltype(&Korv_Play_SetDirectXMode) setDirectXMode;
  decltype(&Korv_Play_GetPlayPort) getPlayPort;
  decltype(&Korv_Play_OpenFile) openFile;
  decltype(&Korv_Play_Play) play;
  decltype(&Korv_Play_GetCurrentFrameNum) currentFrame;
  if (!Bind(lookup, "Korv_Play_SetDirectXMode", &setDirectXMode) ||
      !Bind(lookup, "Korv_Play_GetPlayPort", &getPlayPort) || !Bind(lookup, "Korv_Play_OpenFile", &openFile) ||
      !Bind(lookup, "Korv_Play_Play", &play) || !Bind(lookup, "Korv_Play_GetCurrentFrameNum", &currentFrame)) {
    return kNoExport;
  }
  const platform::HWND window = platform::CreateMessageWindow(
      [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; });
  if (window == nullptr || !platform::SetWindowClientSize(window, 352, 288)) return kNotPlaying;
  setDirectXMode(1);
  const int32_t port = getPlayPort(0x31);
  if (port < 0 || !openFile(port, fileName) || !play(port, window)) return kNotPlaying;
  if (!platform::PumpUntil([&] { return currentFrame(port) >= kFramesBeforeExit; }, kWaitMs)) return kNotPlaying;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return kBadArguments;
  const std::string mode = argv[1];
  Lookup lookup;
  if (mode == "loader" || mode == "exit-thread") {
    lookup = LoadWithPlatformLoader();
  } else if (mode == "dlopen") {
    lookup = LoadWithDlopen();
  } else {
    return kBadArguments;
  }
  if (!lookup) return kNoLibrary;
  const int played = PlayForAMoment(lookup, argv[2]);
  if (played != 0) return played;
  if (mode == "exit-thread") {
    std::thread([] { std::exit(0); }).detach();
    // This thread keeps dispatching, as a GUI thread would, until the exit ends the process.
    platform::PumpUntil([] { return false; }, kWaitMs);
    std::_Exit(kExitHung);
  }
  return 0;
}
