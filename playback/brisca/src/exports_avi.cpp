// AVI exports: a port's frame range, a list of archive files, and the AVI
// writer's compressor options kept in the client's ini file. One export
// runs at a time; one asked for meanwhile answers false.
#include <atomic>
#include <string>

#include "brisca/brisca_api.h"
#include "export/avi_export.h"
#include "export/avi_options.h"
#include "export/export_turn.h"
#include "export_helpers.h"

using brisca_api::Bool;

namespace {

// The callback of the running Korv_Play_ExportListToAviCallback, null otherwise.
std::atomic<brisca_api::TExportListCallback> listCallback{nullptr};

// REQUIRES: the caller holds the export turn.
Bool ExportList(int32_t flags, void* fileNames, const char* targetName) {
  try {
    if (targetName == nullptr) return 0;
    const auto report = [](int32_t index, int32_t state) {
      if (auto callback = listCallback.load()) callback(index, state);
    };
    return brisca::AsBool(brisca::ExportListToAvi(flags, static_cast<brisca_api::TStrings*>(fileNames), targetName,
                                                  report, brisca::BoundAviExportServices()));
  } catch (...) {
    return 0;
  }
}

}  // namespace

KORVANE_EXPORT Bool Korv_Play_ExportToAvi(int32_t port, int32_t firstFrame, int32_t lastFrame, const char* fileName) {
  return brisca::ExportOnPort(port, fileName, [&](brisca::TFrameList& list, const std::string& name) {
    return brisca::ExportToAvi(list, firstFrame, lastFrame, name, brisca::BoundAviExportServices());
  });
}

KORVANE_EXPORT Bool Korv_Play_ExportListToAvi(int32_t flags, void* fileNames, const char* targetName) {
  brisca::ExportTurn turn;
  if (!turn.Taken()) return 0;
  return ExportList(flags, fileNames, targetName);
}

KORVANE_EXPORT Bool Korv_Play_ExportListToAviCallback(int32_t flags, void* fileNames, const char* targetName,
                                                      brisca_api::TExportListCallback callback) {
  // Set only while this export runs: a refused call leaves the running one's alone.
  brisca::ExportTurn turn;
  if (!turn.Taken()) return 0;
  listCallback = callback;
  const Bool result = ExportList(flags, fileNames, targetName);
  listCallback = nullptr;
  return result;
}

KORVANE_EXPORT Bool Korv_Play_ExportToAviSettings() {
  try {
    brisca::AviWriter& writer = brisca::BoundAviWriter();
    return brisca::AsBool(writer.Loaded() && writer.SetOptionsAviFile() == 0);
  } catch (...) {
    return 0;
  }
}

KORVANE_EXPORT Bool Korv_Play_GetExportToAviOptions(void* iniFile) {
  if (iniFile == nullptr) return 0;
  try {
    return brisca::AsBool(
        brisca::GetExportToAviOptions(*static_cast<brisca_api::TCustomIniFile*>(iniFile), brisca::BoundAviWriter()));
  } catch (...) {
    return 0;
  }
}

KORVANE_EXPORT Bool Korv_Play_SetExportToAviOptions(void* iniFile) {
  if (iniFile == nullptr) return 0;
  try {
    return brisca::AsBool(
        brisca::SetExportToAviOptions(*static_cast<brisca_api::TCustomIniFile*>(iniFile), brisca::BoundAviWriter()));
  } catch (...) {
    return 0;
  }
}
