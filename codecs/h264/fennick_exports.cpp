// The exported entries of libFennick.so, the library's start and end, and
// the binding of the diagnostics library at load.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "data_buffer.h"
#include "events_heap.h"
#include "libav_log/libav_log.h"
#include "fennick/fennick_api.h"
#include "h264_encoder.h"
#include "object_h264_decoder.h"
#include "platform/export.h"
#include "platform/loader.h"
#include "simple_codecs.h"

namespace {

constexpr int32_t kH264CodecId = 28;
constexpr int32_t kMpeg4CodecId = 13;

// kvInitialize and kvRelease nest: the events heap lives from the first
// start to the matching last end.
struct LibraryState {
  std::mutex lock;
  int32_t starts = 0;
  IEventsHeap* heap = nullptr;
};

LibraryState& State() {
  static LibraryState state;
  return state;
}

// The diagnostics library is bound at load, as every deliverable does; the
// library writes only libav's lines of its own contexts there.
struct DiagnosticsBinding {
  platform::ModuleHandle module = nullptr;
  void* assertEntry = nullptr;
  void* outputEntry = nullptr;
};

DiagnosticsBinding gDiagnostics;

std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.parent_path().string();
}

__attribute__((constructor)) void BindDiagnostics() {
  const std::string folder = ProgramFolder();
  gDiagnostics.module = platform::LoadLibrary(folder.empty() ? "Trasset.dll" : folder + "/Trasset.dll");
  gDiagnostics.assertEntry = platform::GetProcAddress(gDiagnostics.module, "DiagAssertA");
  gDiagnostics.outputEntry = platform::GetProcAddress(gDiagnostics.module, "DiagOutputA");
  libav_log::SetDiagnostics("Fennick", reinterpret_cast<libav_log::DiagOutput>(gDiagnostics.outputEntry));
}

__attribute__((destructor)) void UnbindDiagnostics() {
  // First, so that a line of a codec's worker goes nowhere rather than into a freed library.
  libav_log::SetDiagnostics("Fennick", nullptr);
  gDiagnostics.assertEntry = nullptr;
  gDiagnostics.outputEntry = nullptr;
  if (gDiagnostics.module) platform::FreeLibrary(gDiagnostics.module);
  gDiagnostics.module = nullptr;
}

}  // namespace

KORVANE_EXPORT int32_t kvInitialize(IEventsHeap** out) {
  if (!out) return kFennickBadArgument;
  LibraryState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.heap) {
    state.heap = fennick::CreateEventsHeap();
    if (!state.heap) {
      *out = nullptr;
      return kFennickBadArgument;
    }
  }
  ++state.starts;
  *out = fennick::ShareEventsHeap(state.heap);
  return kFennickOk;
}

KORVANE_EXPORT int32_t kvRelease() {
  LibraryState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.starts == 0) return kFennickOk;
  if (--state.starts == 0) {
    state.heap->fRelease();
    state.heap = nullptr;
  }
  return kFennickOk;
}

KORVANE_EXPORT int32_t GetIH264Splitter(IH264Splitter** out) { return fennick::CreateSimpleSplitter(out); }

KORVANE_EXPORT int32_t GetIMPEG4Splitter(IMPEG4Splitter** out) { return fennick::CreateSimpleSplitter(out); }

KORVANE_EXPORT int32_t GetIH264Decoder(IH264Decoder** out) {
  return fennick::CreateSimpleDecoder(kH264CodecId, out);
}

KORVANE_EXPORT int32_t GetIMPEG4Decoder(IMPEG4Decoder** out) {
  return fennick::CreateSimpleDecoder(kMpeg4CodecId, out);
}

KORVANE_EXPORT int32_t GetObjectH264Decoder(IObjectH264Decoder** out) {
  return fennick::CreateObjectH264Decoder(out);
}

KORVANE_EXPORT int32_t GetObjectH264Encoder(IObjectH264Encoder** out) {
  return fennick::CreateObjectH264Encoder(out);
}

KORVANE_EXPORT int32_t FreeHeader(CODEC_HEADER* header) {
  if (!header || !header->owner) return kFennickBadArgument;
  // Decoder and encoder objects both hand out headers.
  ICommonObject* owner = header->owner;
  // The encoder drops a header's reference itself when it takes it back.
  if (auto* encoder = dynamic_cast<IObjectH264Encoder*>(owner)) return encoder->fReturnHeader(header, nullptr);
  auto* decoder = dynamic_cast<IObjectH264Decoder*>(owner);
  if (!decoder) return kFennickBadArgument;
  const int32_t result = decoder->fReturnHeader(header, nullptr);
  if (result == kFennickOk) owner->fRelease();
  return result;
}
