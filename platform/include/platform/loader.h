// Loading libraries by their Windows file name, and binding functions by name.
//
// "Name.dll" maps to "libName.so", looked for beside the module that calls
// LoadLibrary, then in the program's folder. A name with a folder (an absolute
// host path, or a Windows path resolved through the drive map) is loaded from
// there only, with the same file-name mapping. As on Windows, the file name
// matches without regard to ASCII case: the exact spelling is tried first,
// then a name in the folder that differs only in case ("loaderprobe.DLL"
// finds libLoaderProbe.so). A relative name with a folder is not found.
//
// Loading a library again hands out the same handle; each LoadLibrary takes
// one reference and each FreeLibrary drops one. GetProcAddress finds only the
// library's own exports, not those of the libraries it depends on.
//
// Fake modules let a test make a library, or one function of it, missing
// without building files: a registered fake is found before any file, and a
// blocked name fails to load. Thread-safe; library constructors and
// destructors may load and free libraries themselves.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using ModuleHandle = struct ModuleTag*;

// Null when the library is missing, blocked or fails to load (the reason
// for a file that exists but fails is logged). The calling module is the one
// the call returns to: a wrapper in another library that ends in a tail call
// to LoadLibrary makes its own caller the one that is searched beside.
ModuleHandle LoadLibrary(std::string_view name);
// Null for a missing function or a null handle.
void* GetProcAddress(ModuleHandle module, std::string_view function);
// True when the handle was loaded and is now released; false for a handle
// that is null or no longer loaded.
bool FreeLibrary(ModuleHandle module);

template <class Function>
Function GetProc(ModuleHandle module, std::string_view function) {
  return reinterpret_cast<Function>(GetProcAddress(module, function));
}

// Keeps the library that holds address loaded until the process ends, as
// GetModuleHandleEx with its pin flag does: later FreeLibrary calls release
// their handles but neither unload it nor run its unload code. For a library
// that has handed its code to another that may call it at any time. True
// also for an address of the program itself; false when address is in no
// loaded object.
bool PinModuleOf(const void* address);

// The host file of the library mapped from a Windows name: "Trasset.dll" ->
// "libTrasset.so" (".dll" in any case; the base name keeps its spelling, a
// folder before it is kept). Names without ".dll" pass through.
std::string HostLibraryFileName(std::string_view windowsName);

namespace fake_modules {

// Library names compare without regard to case and folder ("trasset.DLL").
void Register(std::string_view libraryName, std::map<std::string, void*> functions);
// Makes the library missing, even when a file of that name exists.
void Block(std::string_view libraryName);
// Forgets one fake or block.
void Remove(std::string_view libraryName);
void Clear();
// How often the fake was loaded and freed since it was registered.
int LoadCount(std::string_view libraryName);
int FreeCount(std::string_view libraryName);
// The fakes freed since Clear, one entry a free, in order, each by its file
// name in lower case ("quenlet.dll").
std::vector<std::string> FreeOrder();

}  // namespace fake_modules
}  // namespace platform
