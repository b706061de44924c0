// A frame range of a port's file written as a new archive file.
#include "export/archive_file_export.h"
#include "export_helpers.h"

using brisca_api::Bool;
using namespace brisca;

KORVANE_EXPORT Bool Korv_Play_ExportToFile(int32_t port, int32_t firstFrame, int32_t lastFrame, const char* fileName) {
  return ExportOnPort(port, fileName, [&](TFrameList& list, const std::string& name) {
    return ExportToFile(list, firstFrame, lastFrame, name);
  });
}
