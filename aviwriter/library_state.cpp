#include "library_state.h"

#include <map>

#include "avi_container.h"
#include "le_bytes.h"
#include "platform/files.h"
#include "platform/never_destroyed.h"
#include "pellum/pellum_api.h"

namespace pellum {
namespace {

constexpr int32_t kDummySide = 100;

platform::AVICOMPRESSOPTIONS DefaultOptions() {
  platform::AVICOMPRESSOPTIONS options;
  options.fccHandler = kPellumDib;
  return options;
}

struct State {
  platform::AVICOMPRESSOPTIONS options = DefaultOptions();
  std::string temporaryPath;
  std::unique_ptr<AviContainer> temporary;  // holds the file's lock
  std::map<const CAviFile*, std::unique_ptr<CAviFile>> files;
};

// Never destroyed: the playback library's stop, which may run in the
// process's exit after this library's static objects are gone, still calls
// DeinitVideoForWindows.
State& TheState() {
  static platform::NeverDestroyed<State> state;
  return *state;
}

}  // namespace

int32_t InitLibrary(const std::string& folder, uint32_t tick) {
  State& state = TheState();
  if (state.temporary != nullptr) return 0;
  state.options = DefaultOptions();
  const std::string path = (folder.empty() ? std::string() : folder + "/") + "Temp_" + std::to_string(tick) + ".avi";
  platform::OpenOptions open;
  open.access = platform::Access::ReadWrite;
  open.disposition = platform::Disposition::CreateAlways;
  open.lockExclusive = true;
  std::unique_ptr<platform::File> file = platform::OpenFile(path, open);
  if (file == nullptr) return -1;
  VideoStreamInfo dummy{FourCc("DIB "), 0, kDummySide, kDummySide, kDummySide * kDummySide * 3};
  auto container = std::make_unique<AviContainer>(std::move(file), dummy);
  if (container->start() != 0) {
    container.reset();
    platform::DeleteFile(path);
    return -1;
  }
  state.temporary = std::move(container);
  state.temporaryPath = path;
  return 0;
}

int32_t DeinitLibrary() {
  State& state = TheState();
  // Files the client left open go unfinished.
  state.files.clear();
  if (state.temporary == nullptr) return 0;
  state.temporary.reset();  // releases the lock first
  platform::DeleteFile(state.temporaryPath);
  // Nothing stays on the heap: the state itself outlives an unload.
  std::string().swap(state.temporaryPath);
  return 0;
}

const std::string& TemporaryPath() { return TheState().temporaryPath; }

platform::AVICOMPRESSOPTIONS& Options() { return TheState().options; }

int32_t ChooseOptions() { return platform::ShowCompressorDialog(TheState().options) ? 0 : -1; }

int32_t CopyOptions(const platform::AVICOMPRESSOPTIONS* options) {
  if (options == nullptr) return -1;
  platform::AVICOMPRESSOPTIONS& kept = TheState().options;
  kept = *options;
  // The caller's format and parameter data are not ours to keep.
  kept.lpFormat = nullptr;
  kept.cbFormat = 0;
  kept.lpParms = nullptr;
  kept.cbParms = 0;
  if (kept.fccHandler == 0) kept.fccHandler = kPellumDib;
  return 0;
}

void Adopt(std::unique_ptr<CAviFile> file) {
  const CAviFile* key = file.get();
  TheState().files.emplace(key, std::move(file));
}

bool IsOpen(const CAviFile* file) { return file != nullptr && TheState().files.contains(file); }

int32_t Close(CAviFile* file) {
  auto& files = TheState().files;
  const auto found = files.find(file);
  if (found == files.end()) return -1;
  const int32_t result = found->second->finish();
  files.erase(found);
  return result;
}

}  // namespace pellum
