// The service libraries Brisca loads by file name at start-up (sound,
// renderer, wavelet decoder, GDI drawing, JPEG, AVI writer, sound decoders,
// voice detector, codec library) and the functions bound from them.
//
// A library or function that is missing stays null and is never called:
// every caller asks Bound<...>() and skips the call on null.
//
// Thread-safety: LoadServiceLibraries and FreeServiceLibraries run in the
// library's start-up and stop, before any export and after every playback
// thread has ended. The JPEG library may be loaded and freed again by its
// two exports (serialised among themselves). Bound() may be called from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace brisca {

enum class ServiceFunction : int {
  // Wrenna
  kpxInitPlay, kpxDonePlay, kpxChangeParamPlay, kpxOnFreeBuffer, kpxPlayBuffer, GetSoundInfo, kpxResetPlay,
  kpxOnFreeBufferNew,
  // Glimmet
  InitDDVideo, DeinitDDVideo, CreateDDObj, DeleteDDObj, DDSetWnd, DDCreateFrameYUV, DDRectToRect, DDBlt,
  DDCreatePanel, DDDeletePanel, DDAddString,
  // Ondrel
  qelWavToUYVY, qelWavToUYVYEx,
  // Dravik
  gdiDrawBuf,
  // Quenlet
  ijlInit, ijlFree, ijlRead, ijlWrite, ijlResize, ijlConvertYUV2RGB,
  // Pellum
  InitVideoForWindows, DeinitVideoForWindows, CreateAviFile, CloseAviFile, WriteDibToAviFile, WriteWaveToAviFile,
  SetOptionsAviFile, GetOptionsAviFile, SetOptParamAviFile,
  // g721
  Decode721k32, Decode723k24, Decode723k40, Decode726k16, Decode711uLow, Decode711aLow,
  // Tellam
  kvCreateDtcObject,
  // Fennick
  kvInitialize, kvRelease, GetIH264Splitter, GetIH264Decoder, GetIMPEG4Splitter, GetIMPEG4Decoder,
  GetObjectH264Decoder,
  Count
};

// The address of a bound function, null while it is not bound.
void* BoundAddress(ServiceFunction function);

template <class Function>
Function Bound(ServiceFunction function) {
  return reinterpret_cast<Function>(BoundAddress(function));
}

// Loads Wrenna, Glimmet, Ondrel and Dravik in that order and binds their
// functions, writing a diagnostic line for each missing library or function.
void LoadServiceLibraries();
// Loads the AVI writer (deleting leftover "Temp_*.avi" files beside the
// program that no other process holds), the sound decoders, the voice
// detector and the codec library, without lines for missing parts.
void LoadLaterServiceLibraries();
// Frees the JPEG library, the AVI writer, the sound decoders and the codec
// library, in that order, each after its shut-down call.
// Sound, renderer, wavelet decoder, GDI drawing and the voice detector stay
// loaded and bound until the process ends.
void FreeServiceLibraries();

// The JPEG library: 0 when its four core functions are bound, -1 otherwise
// (the library is then freed). Loading again first frees the previous load.
int32_t LoadJpegLibrary();
// 1 when the library was freed, 0 when it was not loaded or freeing failed.
int32_t FreeJpegLibrary();
// Counts whole-picture JPEG decodes; reset by every load of the JPEG library.
std::atomic<uint32_t>& JpegDecodeCounter();

// Deletes every "Temp_*.avi" in folder that no process holds open for
// writing with a lock (a live export of another client keeps its file).
void DeleteLeftoverTempAvi(const std::string& folder);

}  // namespace brisca
