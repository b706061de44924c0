#include "sound/sound_services.h"

#include "services/service_libraries.h"

namespace brisca {
namespace {

// Looks the function up at every call: the libraries are bound at start-up,
// which may come after a file's sound object was made.
template <class Result, class... Args>
std::function<Result(Args...)> Late(ServiceFunction function) {
  return [function](Args... args) -> Result {
    auto bound = Bound<Result (*)(Args...)>(function);
    return bound != nullptr ? bound(args...) : Result{-1};
  };
}

}  // namespace

SoundServices BoundSoundServices() {
  using F = ServiceFunction;
  SoundServices s;
  s.initPlay = Late<int32_t, TPlayParam*>(F::kpxInitPlay);
  s.donePlay = Late<int32_t, TPlayParam*>(F::kpxDonePlay);
  s.changeParamPlay = Late<int32_t, TPlayParam*>(F::kpxChangeParamPlay);
  s.resetPlay = Late<int32_t, TPlayParam*>(F::kpxResetPlay);
  s.onFreeBuffer = Late<int32_t, TPlayParam*>(F::kpxOnFreeBuffer);
  s.playBuffer = Late<int32_t, TPlayParam*, const void*, uint32_t>(F::kpxPlayBuffer);
  if (Bound<void*>(F::kpxOnFreeBufferNew) != nullptr) {
    s.onFreeBufferNew = Late<int32_t, TPlayParam*, platform::HWAVEOUT, platform::WAVEHDR*>(F::kpxOnFreeBufferNew);
  }
  s.createConverter = Late<int32_t, int32_t, void**>(F::kvCreateDtcObject);
  return s;
}

}  // namespace brisca
