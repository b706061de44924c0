// The exports of libPellum.so. Every argument is checked here; handles are
// only accepted while they are open.
#include "avi_file.h"
#include "library_state.h"
#include "pellum/pellum_api.h"
#include "platform/clock.h"
#include "platform/export.h"
#include "platform/files.h"

KORVANE_EXPORT int32_t InitVideoForWindows() {
  // A second call while initialised keeps the first temporary file, so its new tick is not used.
  return pellum::InitLibrary(platform::ProgramFolder(), platform::GetTickCount());
}

KORVANE_EXPORT int32_t DeinitVideoForWindows() { return pellum::DeinitLibrary(); }

KORVANE_EXPORT CAviFile* CreateAviFile(const char* path, int32_t width, int32_t height, const WAVEFORMATEX* format) {
  if (path == nullptr) return nullptr;
  std::unique_ptr<CAviFile> file = CAviFile::Create(path, width, height, format, pellum::Options());
  if (file == nullptr) return nullptr;
  // The raw pointer is taken before the move empties file. From Adopt on the library's own table
  // owns the object, and the caller holds only a key to it; CloseAviFile, or DeinitVideoForWindows
  // for files left open, destroys it.
  CAviFile* handle = file.get();
  pellum::Adopt(std::move(file));
  return handle;
}

KORVANE_EXPORT int32_t CloseAviFile(CAviFile* file) { return pellum::Close(file); }

KORVANE_EXPORT int32_t WriteDibToAviFile(CAviFile* file, const void* pixels, int32_t bytes,
                                         const BITMAPINFOHEADER* header, uint32_t timeMs) {
  // IsOpen looks the pointer up by value and never reads through it, so null or an already closed
  // handle gets -1 here.
  if (!pellum::IsOpen(file)) return -1;
  return file->writePicture(pixels, bytes, header, timeMs);
}

KORVANE_EXPORT int32_t WriteWaveToAviFile(CAviFile* file, const void* samples, int32_t bytes,
                                          const WAVEFORMATEX* format, uint32_t timeMs) {
  if (!pellum::IsOpen(file)) return -1;
  return file->writeSound(samples, bytes, format, timeMs);
}

KORVANE_EXPORT int32_t SetOptionsAviFile() { return pellum::ChooseOptions(); }

// This is the live record, not a copy: what the caller changes in it applies to the next
// CreateAviFile, until InitLibrary resets it.
KORVANE_EXPORT AVICOMPRESSOPTIONS* GetOptionsAviFile() { return &pellum::Options(); }

KORVANE_EXPORT int32_t SetOptParamAviFile(const AVICOMPRESSOPTIONS* options) { return pellum::CopyOptions(options); }
