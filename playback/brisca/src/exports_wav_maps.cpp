// WAV export of a port's sound and the file map of its index. Each stops
// the port's play clock for the export and puts it back as it was.
#include <string>

#include "export/file_map.h"
#include "export/wav_export.h"
#include "export_helpers.h"

using brisca_api::Bool;
using namespace brisca;

KORVANE_EXPORT Bool Korv_Play_ExportToWav(int32_t port, int32_t firstBlock, int32_t lastBlock, const char* fileName) {
  return ExportOnPort(port, fileName, [&](TFrameList& list, const std::string& name) {
    return ExportToWav(list, firstBlock, lastBlock, name);
  });
}

KORVANE_EXPORT Bool Korv_Play_SaveFileMap(int32_t port, const char* fileName) {
  return ExportOnPort(port, fileName, [](TFrameList& list, const std::string& name) { return SaveFileMap(list, name); });
}
