/*
 * Forwards AVI writing calls to functions looked up by ServiceFunction id at the moment of each
 * call. One private class does the forwarding, and BoundAviWriter hands out its single instance,
 * which declares no fields of its own. A function that is not bound becomes a failure result, null
 * or -1, so callers handle it like any other failed call.
 */
#include "export/avi_writer.h"

#include "platform/never_destroyed.h"
#include "services/service_libraries.h"

namespace brisca {
namespace {

using CreateAviFileFn = void* (*)(const char*, int32_t, int32_t, const platform::WAVEFORMATEX*);
using CloseAviFileFn = int32_t (*)(void*);
using WriteDibToAviFileFn = int32_t (*)(void*, const void*, int32_t, const BITMAPINFOHEADER*, int32_t);
using WriteWaveToAviFileFn = int32_t (*)(void*, const void*, int32_t, const platform::WAVEFORMATEX*, int32_t);
using SetOptionsAviFileFn = int32_t (*)();
using GetOptionsAviFileFn = AVICOMPRESSOPTIONS* (*)();
using SetOptParamAviFileFn = int32_t (*)(const AVICOMPRESSOPTIONS*);

class BoundWriter final : public AviWriter {
 public:
  // Looks up the creating function alone. The other methods still test their own pointer, since
  // true here says nothing about them.
  bool Loaded() override { return Bound<CreateAviFileFn>(ServiceFunction::CreateAviFile) != nullptr; }

  void* CreateAviFile(const std::string& path, int32_t width, int32_t height,
                      const platform::WAVEFORMATEX* format) override {
    auto create = Bound<CreateAviFileFn>(ServiceFunction::CreateAviFile);
    // Null means either that the function is not bound or that it returned null itself; the caller
    // sees no difference.
    return create != nullptr ? create(path.c_str(), width, height, format) : nullptr;
  }

  int32_t CloseAviFile(void* file) override {
    auto close = Bound<CloseAviFileFn>(ServiceFunction::CloseAviFile);
    // The function's own result passes through unchanged; -1 is added only for the unbound case.
    return close != nullptr ? close(file) : -1;
  }

  int32_t WriteDibToAviFile(void* file, const void* pixels, int32_t bytes, const BITMAPINFOHEADER* header,
                            int32_t ms) override {
    auto write = Bound<WriteDibToAviFileFn>(ServiceFunction::WriteDibToAviFile);
    return write != nullptr ? write(file, pixels, bytes, header, ms) : -1;
  }

  int32_t WriteWaveToAviFile(void* file, const void* samples, int32_t bytes, const platform::WAVEFORMATEX* format,
                             int32_t ms) override {
    auto write = Bound<WriteWaveToAviFileFn>(ServiceFunction::WriteWaveToAviFile);
    return write != nullptr ? write(file, samples, bytes, format, ms) : -1;
  }

  int32_t SetOptionsAviFile() override {
    auto dialog = Bound<SetOptionsAviFileFn>(ServiceFunction::SetOptionsAviFile);
    return dialog != nullptr ? dialog() : -1;
  }

  AVICOMPRESSOPTIONS* GetOptionsAviFile() override {
    auto get = Bound<GetOptionsAviFileFn>(ServiceFunction::GetOptionsAviFile);
    return get != nullptr ? get() : nullptr;
  }

  int32_t SetOptParamAviFile(const AVICOMPRESSOPTIONS* options) override {
    auto set = Bound<SetOptParamAviFileFn>(ServiceFunction::SetOptParamAviFile);
    return set != nullptr ? set(options) : -1;
  }
};

}  // namespace

AviWriter& BoundAviWriter() {
  // Built on the first call and never destroyed, so the returned reference stays valid while other
  // statics are torn down.
  static platform::NeverDestroyed<BoundWriter> writer;
  return *writer;
}

}  // namespace brisca
