// Exports to AVI files. Their
// writers are not part of the library yet: each answers false and writes
// nothing, so a client sees a failed export rather than a missing name.
#include "brisca/brisca_api.h"

using brisca_api::Bool;

KORVANE_EXPORT Bool Korv_Play_ExportToAvi(int32_t, int32_t, int32_t, const char*) { return 0; }

KORVANE_EXPORT Bool Korv_Play_ExportListToAvi(int32_t, void*, const char*) { return 0; }

KORVANE_EXPORT Bool Korv_Play_ExportListToAviCallback(int32_t, void*, const char*, brisca_api::TExportListCallback) {
  return 0;
}

KORVANE_EXPORT Bool Korv_Play_ExportToAviSettings() { return 0; }

KORVANE_EXPORT Bool Korv_Play_GetExportToAviOptions(void*) { return 0; }

KORVANE_EXPORT Bool Korv_Play_SetExportToAviOptions(void*) { return 0; }
