// Trasset bound at load, from the program's folder, for the library's
// diagnostics. It stays loaded as the library does, to the process's end;
// the exit only drops the entry, so that a late line of a codec's worker
// goes nowhere.
#include "libav_log/libav_log.h"
#include "platform/files.h"
#include "platform/loader.h"

namespace {

__attribute__((constructor)) void BindDiagnostics() {
  const platform::ModuleHandle trasset = platform::LoadLibrary(platform::ProgramFolder() + "/Trasset.dll");
  libav_log::SetDiagnostics("Pellum",
                             reinterpret_cast<libav_log::DiagOutput>(platform::GetProcAddress(trasset, "DiagOutputA")));
}

__attribute__((destructor)) void DropDiagnostics() { libav_log::SetDiagnostics("Pellum", nullptr); }

}  // namespace
