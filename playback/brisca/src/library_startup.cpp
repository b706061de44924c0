#include "library_startup.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include "debug_lines.h"
#include "diagnostics/diag_bridge.h"
#include "media/display_mode.h"
#include "port_table.h"
#include "services/service_libraries.h"

namespace brisca {
namespace {

std::mutex startMutex;
int startCount = 0;

void InitSdk() {
  DiagOutputLine("Initialize Brisca");
  if (auto init = Bound<int32_t (*)()>(ServiceFunction::InitDDVideo)) {
    try {
      init();
    } catch (const std::exception& error) {
      DiagOutputLine((std::string("Brisca.InitSDK into GlimmetInit Exception ") + error.what()).c_str());
    }
  }
  FreeAllPorts();
  ResetKeys();
  ResetDisplayMode();
  DiagOutputLine("Success Loading and Initialize Brisca.dll ver 4.2.18.2");
}

void FreeSdk() {
  FreeAllPorts();
  StopDebugLines();
  if (auto done = Bound<int32_t (*)()>(ServiceFunction::DeinitDDVideo)) {
    try {
      done();
    } catch (...) {
      // The renderer's own failure at shut-down changes nothing here.
    }
  }
  DiagOutputLine("Free Library Brisca.dll");
}

}  // namespace

void BriscaStartup() {
  std::lock_guard lock(startMutex);
  if (startCount++ != 0) return;
  LoadDiagLibrary();
  LoadServiceLibraries();
  InitSdk();
  LoadJpegLibrary();
  LoadLaterServiceLibraries();
}

void BriscaShutdown() {
  std::lock_guard lock(startMutex);
  if (startCount == 0 || --startCount != 0) return;
  try {
    FreeSdk();
    FreeServiceLibraries();
  } catch (...) {
    // Nothing may escape the library's unload.
  }
  FreeDiagLibrary();
}

}  // namespace brisca
