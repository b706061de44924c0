#include "platform/loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace platform {

// One per loaded library or fake: loading it again hands out the same handle.
struct ModuleTag {
  void* library = nullptr;        // dlopen handle; null for a fake
  const link_map* map = nullptr;  // the loaded object, to tell its own symbols from its dependencies'
  std::string fakeKey;            // lower-case file name of a fake
  int references = 0;
};

namespace {

struct FakeModule {
  bool blocked = false;
  std::map<std::string, void*> functions;
  int loads = 0;
  int frees = 0;
};

// Every handle handed out and every fake. dlopen and dlclose run outside the
// lock: a library's constructor or destructor may itself load or free one.
struct LoaderState {
  std::mutex mutex;
  std::map<std::string, FakeModule> fakes;
  std::vector<std::string> fakeFrees;  // keys of the fakes freed, in order
  std::map<ModuleTag*, std::unique_ptr<ModuleTag>> modules;
};

LoaderState& State() {
  static LoaderState* state = new LoaderState;  // outlives the destructors of unloading libraries
  return *state;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return LowerAscii(c); });
  return lower;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

std::string_view FileNamePart(std::string_view path) {
  size_t separator = LastSeparator(path);
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string FakeKey(std::string_view libraryName) { return LowerAscii(FileNamePart(libraryName)); }

std::string FolderOf(const std::string& path) {
  size_t separator = path.rfind('/');
  if (separator == std::string::npos) return {};
  return separator == 0 ? std::string("/") : path.substr(0, separator);
}

std::string JoinPath(const std::string& folder, std::string_view file) {
  if (!folder.empty() && folder.back() == '/') return folder + std::string(file);
  return folder + "/" + std::string(file);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder of the object that holds the code address, or the program's
// folder when the address belongs to the program itself.
std::string ModuleFolder(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (address != nullptr && ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map != nullptr &&
      map->l_name != nullptr && map->l_name[0] != '\0') {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(map->l_name, nullptr), &std::free);
    if (real) return FolderOf(real.get());
  }
  return ProgramFolder();
}

// The file in the folder named fileName: the exact spelling first, else the
// first name (in byte order) that differs only in ASCII case, as a Windows
// file name would match.
std::optional<std::string> FindInFolder(const std::string& folder, std::string_view fileName) {
  if (folder.empty() || fileName.empty()) return std::nullopt;
  std::string exact = JoinPath(folder, fileName);
  if (IsRegularFile(exact)) return exact;
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (!EqualNoCase(name, fileName) || (best && name >= *best)) continue;
    if (IsRegularFile(JoinPath(folder, name))) best = std::string(name);
  }
  if (!best) return std::nullopt;
  return JoinPath(folder, *best);
}

// The host folder of the folder part of a name, for names that have one.
std::optional<std::string> HostFolderOf(std::string_view name) {
  std::string folder(name.substr(0, LastSeparator(name) + 1));
  if (folder.front() == '/') {
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
  }
  return ResolvePath(folder);
}

std::optional<std::string> FindLibraryFile(std::string_view name, const void* caller) {
  std::string fileName = HostLibraryFileName(FileNamePart(name));
  if (LastSeparator(name) != std::string_view::npos) {
    std::optional<std::string> folder = HostFolderOf(name);
    if (!folder) return std::nullopt;
    return FindInFolder(*folder, fileName);
  }
  std::string callerFolder = ModuleFolder(caller);
  if (auto found = FindInFolder(callerFolder, fileName)) return found;
  std::string programFolder = ProgramFolder();
  if (programFolder == callerFolder) return std::nullopt;
  return FindInFolder(programFolder, fileName);
}

ModuleTag* FindModule(LoaderState& state, ModuleHandle module) {
  auto found = state.modules.find(module);
  return found == state.modules.end() ? nullptr : found->second.get();
}

// REQUIRES: state.mutex held. Takes one more reference on the handle of the
// library (or of the fake, when library is null).
ModuleTag* Reference(LoaderState& state, void* library, const link_map* map, const std::string& fakeKey) {
  for (auto& [tag, owned] : state.modules) {
    if (library != nullptr ? owned->library == library : (owned->library == nullptr && owned->fakeKey == fakeKey)) {
      ++owned->references;
      return tag;
    }
  }
  auto owned = std::make_unique<ModuleTag>();
  owned->library = library;
  owned->map = map;
  owned->fakeKey = fakeKey;
  owned->references = 1;
  ModuleTag* tag = owned.get();
  state.modules.emplace(tag, std::move(owned));
  return tag;
}

}  // namespace

bool PinModuleOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (address == nullptr || ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr)
    return false;
  // The program's own map has no name and never goes.
  if (map->l_name == nullptr || map->l_name[0] == '\0') return true;
  void* pinned = ::dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  if (pinned == nullptr) return false;
  // The flag stays with the library; the reference the call took goes.
  ::dlclose(pinned);
  return true;
}

std::string HostLibraryFileName(std::string_view windowsName) {
  size_t separator = LastSeparator(windowsName);
  std::string_view folder = separator == std::string_view::npos ? std::string_view() : windowsName.substr(0, separator + 1);
  std::string_view file = windowsName.substr(folder.size());
  constexpr std::string_view kDll = ".dll";
  if (file.size() <= kDll.size() || !EqualNoCase(file.substr(file.size() - kDll.size()), kDll)) return std::string(windowsName);
  return std::string(folder) + "lib" + std::string(file.substr(0, file.size() - kDll.size())) + ".so";
}

// Not inlined, so that the return address is the caller's and the library is
// looked for beside the module that asked for it.
__attribute__((noinline)) ModuleHandle LoadLibrary(std::string_view name) {
  const void* caller = __builtin_return_address(0);
  if (FileNamePart(name).empty()) return nullptr;
  LoaderState& state = State();
  {
    std::lock_guard lock(state.mutex);
    auto fake = state.fakes.find(FakeKey(name));
    if (fake != state.fakes.end()) {
      if (fake->second.blocked) return nullptr;
      ++fake->second.loads;
      return Reference(state, nullptr, nullptr, fake->first);
    }
  }
  std::optional<std::string> path = FindLibraryFile(name, caller);
  if (!path) return nullptr;
  void* library = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    PlatformLog("platform: cannot load " + *path + ": " + (error != nullptr ? error : "unknown error"));
    return nullptr;
  }
  link_map* map = nullptr;
  if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
  std::lock_guard lock(state.mutex);
  return Reference(state, library, map, {});
}

void* GetProcAddress(ModuleHandle module, std::string_view function) {
  if (module == nullptr || function.empty()) return nullptr;
  LoaderState& state = State();
  void* library = nullptr;
  const link_map* map = nullptr;
  {
    std::lock_guard lock(state.mutex);
    ModuleTag* tag = FindModule(state, module);
    if (tag == nullptr) return nullptr;
    if (tag->library == nullptr) {
      auto fake = state.fakes.find(tag->fakeKey);
      if (fake == state.fakes.end() || fake->second.blocked) return nullptr;
      auto found = fake->second.functions.find(std::string(function));
      return found == fake->second.functions.end() ? nullptr : found->second;
    }
    library = tag->library;
    map = tag->map;
  }
  void* symbol = ::dlsym(library, std::string(function).c_str());
  if (symbol == nullptr) return nullptr;
  // dlsym also searches the library's dependencies; only its own exports count.
  Dl_info info{};
  link_map* owner = nullptr;
  if (::dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != map) return nullptr;
  return symbol;
}

bool FreeLibrary(ModuleHandle module) {
  if (module == nullptr) return false;
  LoaderState& state = State();
  void* library = nullptr;
  {
    std::lock_guard lock(state.mutex);
    ModuleTag* tag = FindModule(state, module);
    if (tag == nullptr) return false;
    library = tag->library;
    if (library == nullptr) {
      auto fake = state.fakes.find(tag->fakeKey);
      if (fake != state.fakes.end()) {
        ++fake->second.frees;
        state.fakeFrees.push_back(fake->first);
      }
    }
    if (--tag->references == 0) state.modules.erase(module);
  }
  return library == nullptr || ::dlclose(library) == 0;
}

namespace fake_modules {

void Register(std::string_view libraryName, std::map<std::string, void*> functions) {
  LoaderState& state = State();
  std::lock_guard lock(state.mutex);
  FakeModule& fake = state.fakes[FakeKey(libraryName)];
  fake = FakeModule{};
  fake.functions = std::move(functions);
}

void Block(std::string_view libraryName) {
  LoaderState& state = State();
  std::lock_guard lock(state.mutex);
  FakeModule& fake = state.fakes[FakeKey(libraryName)];
  fake = FakeModule{};
  fake.blocked = true;
}

void Remove(std::string_view libraryName) {
  LoaderState& state = State();
  std::lock_guard lock(state.mutex);
  state.fakes.erase(FakeKey(libraryName));
}

void Clear() {
  LoaderState& state = State();
  std::lock_guard lock(state.mutex);
  state.fakes.clear();
  state.fakeFrees.clear();
}

int LoadCount(std::string_view libraryName) {
  LoaderState& state = State();
  std::lock_guard lock(state.mutex);
  auto fake = state.fakes.find(FakeKey(libraryName));
  return fake == state.fakes.end() ? 0 : fake->second.loads;
}

int FreeCount(std::string_view libraryName) {
  LoaderState& state = State();
  std::lock_guard lock(state.mutex);
  auto fake = state.fakes.find(FakeKey(libraryName));
  return fake == state.fakes.end() ? 0 : fake->second.frees;
}

std::vector<std::string> FreeOrder() {
  LoaderState& state = State();
  std::lock_guard lock(state.mutex);
  return state.fakeFrees;
}

}  // namespace fake_modules
}  // namespace platform
