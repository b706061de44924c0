#include "services/service_libraries.h"

#include <array>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "diagnostics/diag_bridge.h"
#include "fennick/fennick_api.h"
#include "platform/files.h"
#include "platform/loader.h"
#include "platform/never_destroyed.h"

namespace brisca {
namespace {

using F = ServiceFunction;

struct Binding {
  F function;
  const char* name;
  const char* logName;  // for the lines of the logged libraries
};

struct LoggedLibrary {
  const char* fileName;
  const char* variableName;
  std::span<const Binding> functions;
};

constexpr Binding kWrenna[] = {
    {F::kpxInitPlay, "kpxInitPlay", "kvSndOutDll.kpxInitPlay"},
    {F::kpxDonePlay, "kpxDonePlay", "kvSndOutDll.kpxDonePlay"},
    {F::kpxChangeParamPlay, "kpxChangeParamPlay", "kvSndOutDll.kpxChangeParamPlay"},
    {F::kpxOnFreeBuffer, "kpxOnFreeBuffer", "kvSndOutDll.kpxOnFreeBuffer"},
    {F::kpxPlayBuffer, "kpxPlayBuffer", "kvSndOutDll.kpxPlayBuffer"},
    {F::GetSoundInfo, "GetSoundInfo", "kvSndOutDll.GetSoundInfo"},
    {F::kpxResetPlay, "kpxResetPlay", "kvSndOutDll.kpxResetPlay"},
};
// Bound beside the logged entries without a line of its own: its done
// reports name the device and block, so a report of a slot that was
// replaced since is not counted against the new one.
constexpr Binding kWrennaChecked[] = {{F::kpxOnFreeBufferNew, "kpxOnFreeBufferNew", ""}};
constexpr Binding kGlimmet[] = {
    {F::InitDDVideo, "InitDDVideo", "GlimmetDll.GlimmetInit"},
    {F::DeinitDDVideo, "DeinitDDVideo", "GlimmetDll.GlimmetDone"},
    {F::CreateDDObj, "CreateDDObj", "GlimmetDll.GlimmetCreateObj"},
    {F::DeleteDDObj, "DeleteDDObj", "GlimmetDll.GlimmetDeleteObj"},
    {F::DDSetWnd, "DDSetWnd", "GlimmetDll.GlimmetSetWnd"},
    {F::DDCreateFrameYUV, "DDCreateFrameYUV", "GlimmetDll.kpxSplitFullFrame"},
    {F::DDRectToRect, "DDRectToRect", "GlimmetDll.GlimmetRectToRect"},
    {F::DDBlt, "DDBlt", "GlimmetDll.GlimmetBlt"},
    {F::DDCreatePanel, "DDCreatePanel", "GlimmetDll.GlimmetCreatePanel"},
    {F::DDDeletePanel, "DDDeletePanel", "GlimmetDll.GlimmetDeletePanel"},
    {F::DDAddString, "DDAddString", "GlimmetDll.GlimmetAddString"},
};
constexpr Binding kOndrel[] = {{F::qelWavToUYVY, "qelWavToUYVY", "OndrelDll.qelWavToUYVY"}};
// Bound beside the logged entry without a line of its own: the decoder
// prefers it because it is given the payload's length.
constexpr Binding kOndrelChecked[] = {{F::qelWavToUYVYEx, "qelWavToUYVYEx", ""}};
constexpr Binding kDravik[] = {{F::gdiDrawBuf, "gdiDrawBuf", "gdiDrawDll.gdiDrawBuf"}};

constexpr LoggedLibrary kLoggedLibraries[] = {
    {"Wrenna.dll", "kvSndOutDll", kWrenna},
    {"Glimmet.dll", "GlimmetDll", kGlimmet},
    {"Ondrel.dll", "OndrelDll", kOndrel},
    {"Dravik.dll", "gdiDrawDll", kDravik},
};

constexpr Binding kQuenletCore[] = {
    {F::ijlInit, "ijlInit", ""}, {F::ijlFree, "ijlFree", ""}, {F::ijlRead, "ijlRead", ""}, {F::ijlWrite, "ijlWrite", ""}};
constexpr Binding kQuenletOptional[] = {{F::ijlResize, "ijlResize", ""},
                                        {F::ijlConvertYUV2RGB, "ijlConvertYUV2RGB", ""}};
constexpr Binding kPellum[] = {
    {F::InitVideoForWindows, "InitVideoForWindows", ""}, {F::DeinitVideoForWindows, "DeinitVideoForWindows", ""},
    {F::CreateAviFile, "CreateAviFile", ""},             {F::CloseAviFile, "CloseAviFile", ""},
    {F::WriteDibToAviFile, "WriteDibToAviFile", ""},     {F::WriteWaveToAviFile, "WriteWaveToAviFile", ""},
    {F::SetOptionsAviFile, "SetOptionsAviFile", ""},     {F::GetOptionsAviFile, "GetOptionsAviFile", ""},
    {F::SetOptParamAviFile, "SetOptParamAviFile", ""}};
constexpr Binding kG721[] = {{F::Decode721k32, "Decode721k32", ""},   {F::Decode723k24, "Decode723k24", ""},
                             {F::Decode723k40, "Decode723k40", ""},   {F::Decode726k16, "Decode726k16", ""},
                             {F::Decode711uLow, "Decode711uLow", ""}, {F::Decode711aLow, "Decode711aLow", ""}};
constexpr Binding kTellam[] = {{F::kvCreateDtcObject, "kvCreateDtcObject", ""}};
constexpr Binding kFennick[] = {{F::kvInitialize, "kvInitialize", ""},
                                {F::kvRelease, "kvRelease", ""},
                                {F::GetIH264Splitter, "GetIH264Splitter", ""},
                                {F::GetIH264Decoder, "GetIH264Decoder", ""},
                                {F::GetIMPEG4Splitter, "GetIMPEG4Splitter", ""},
                                {F::GetIMPEG4Decoder, "GetIMPEG4Decoder", ""},
                                {F::GetObjectH264Decoder, "GetObjectH264Decoder", ""}};

// Written during start-up and stop (and by the JPEG library's load and
// free); read from every thread.
std::array<std::atomic<void*>, static_cast<size_t>(F::Count)> bound{};

void Set(F function, void* address) {
  bound[static_cast<size_t>(function)].store(address, std::memory_order_release);
}

// Binds each function; returns how many were found.
size_t BindAll(platform::ModuleHandle module, std::span<const Binding> functions) {
  size_t found = 0;
  for (const Binding& binding : functions) {
    void* address = platform::GetProcAddress(module, binding.name);
    Set(binding.function, address);
    if (address != nullptr) ++found;
  }
  return found;
}

void ClearAll(std::span<const Binding> functions) {
  for (const Binding& binding : functions) Set(binding.function, nullptr);
}

// A loaded library with the functions bound from it, freed in loading order.
// Sound, renderer, wavelet decoder, GDI drawing and voice detector are never
// freed: objects and threads they made may outlive the stop, so they stay
// loaded (and bound) until the process ends.
struct LoadedLibrary {
  platform::ModuleHandle module;
  std::span<const Binding> functions;
};

// Never destroyed: the stop runs in the library's unload code, which at
// process exit comes after the destructors of static objects.
std::vector<LoadedLibrary>& LoadedLibraries() {
  static platform::NeverDestroyed<std::vector<LoadedLibrary>> libraries;
  return *libraries;
}

std::mutex jpegMutex;
platform::ModuleHandle jpegModule = nullptr;
std::atomic<uint32_t> jpegDecodes{0};

// The codec library's events-heap cell that kvInitialize fills. The heap
// comes with a reference of ours, given back before kvRelease: the library
// drops only its own reference there.
IEventsHeap* eventsHeap = nullptr;

// kept: freed at the stop (else it stays loaded for the process's life).
platform::ModuleHandle LoadSilently(const char* fileName, std::span<const Binding> functions, bool freedAtStop) {
  platform::ModuleHandle module = platform::LoadLibrary(fileName);
  if (module == nullptr) return nullptr;
  BindAll(module, functions);
  if (freedAtStop) LoadedLibraries().push_back({module, functions});
  return module;
}

template <class Function>
void CallIfBound(F function) {
  if (auto call = Bound<Function>(function)) call();
}

}  // namespace

void* BoundAddress(ServiceFunction function) {
  return bound[static_cast<size_t>(function)].load(std::memory_order_acquire);
}

void LoadServiceLibraries() {
  DiagOutputLine("Brisca.LoadServiceLibraries:: Starting");
  for (const LoggedLibrary& library : kLoggedLibraries) {
    platform::ModuleHandle module = platform::LoadLibrary(library.fileName);
    if (module == nullptr) {
      DiagOutputLine((std::string("Brisca.LoadServiceLibraries::  NO LIBRARY ") + library.variableName).c_str());
      ClearAll(library.functions);
      continue;
    }
    for (const Binding& binding : library.functions) {
      void* address = platform::GetProcAddress(module, binding.name);
      Set(binding.function, address);
      if (address == nullptr) {
        DiagOutputLine((std::string("Brisca.LoadServiceLibraries::  ERROR  ") + binding.logName).c_str());
      }
    }
    if (library.functions.data() == std::data(kOndrel)) BindAll(module, kOndrelChecked);
    if (library.functions.data() == std::data(kWrenna)) BindAll(module, kWrennaChecked);
  }
  DiagOutputLine("Brisca.LoadServiceLibraries::  LoadServicesLibraries End");
}

void LoadLaterServiceLibraries() {
  if (LoadSilently("Pellum.dll", kPellum, true) != nullptr) {
    DeleteLeftoverTempAvi(platform::ProgramFolder());
    CallIfBound<int32_t (*)()>(F::InitVideoForWindows);
  }
  LoadSilently("g721.dll", kG721, true);
  LoadSilently("Tellam.dll", kTellam, false);
  if (LoadSilently("Fennick.dll", kFennick, true) != nullptr) {
    if (auto initialize = Bound<int32_t (*)(IEventsHeap**)>(F::kvInitialize)) initialize(&eventsHeap);
  }
}

void FreeServiceLibraries() {
  FreeJpegLibrary();
  // Pellum, g721, Fennick: the order in which they were loaded.
  std::vector<LoadedLibrary>& loaded = LoadedLibraries();
  for (const LoadedLibrary& library : loaded) {
    if (library.functions.data() == std::data(kPellum)) CallIfBound<int32_t (*)()>(F::DeinitVideoForWindows);
    if (library.functions.data() == std::data(kFennick)) {
      if (eventsHeap != nullptr) eventsHeap->fRelease();
      eventsHeap = nullptr;
      CallIfBound<int32_t (*)()>(F::kvRelease);
    }
    ClearAll(library.functions);
    platform::FreeLibrary(library.module);
  }
  // The list's memory goes too: the library may be unloaded after its stop.
  std::vector<LoadedLibrary>().swap(loaded);
}

int32_t LoadJpegLibrary() {
  std::lock_guard lock(jpegMutex);
  jpegDecodes.store(0);
  if (jpegModule != nullptr) {
    ClearAll(kQuenletCore);
    ClearAll(kQuenletOptional);
    platform::FreeLibrary(jpegModule);
  }
  jpegModule = platform::LoadLibrary("Quenlet.DLL");
  if (jpegModule == nullptr) return -1;
  if (BindAll(jpegModule, kQuenletCore) != std::size(kQuenletCore)) {
    ClearAll(kQuenletCore);
    platform::FreeLibrary(jpegModule);
    jpegModule = nullptr;
    return -1;
  }
  BindAll(jpegModule, kQuenletOptional);
  return 0;
}

int32_t FreeJpegLibrary() {
  std::lock_guard lock(jpegMutex);
  if (jpegModule == nullptr) return 0;
  ClearAll(kQuenletCore);
  ClearAll(kQuenletOptional);
  const bool freed = platform::FreeLibrary(jpegModule);
  jpegModule = nullptr;
  return freed ? 1 : 0;
}

std::atomic<uint32_t>& JpegDecodeCounter() { return jpegDecodes; }

void DeleteLeftoverTempAvi(const std::string& folder) {
  for (const platform::FindData& found : platform::FindFiles(folder + "/Temp_*.avi")) {
    if (found.isDirectory) continue;
    const std::string path = folder + "/" + found.name;
    platform::OpenOptions options;
    options.access = platform::Access::ReadWrite;
    options.lockExclusive = true;
    uint32_t error = 0;
    // Holding the lock while deleting keeps a writer from taking the file in between.
    std::unique_ptr<platform::File> held = platform::OpenFile(path, options, &error);
    if (held == nullptr && error == platform::ERROR_SHARING_VIOLATION) continue;
    platform::DeleteFile(path);
  }
}

}  // namespace brisca
