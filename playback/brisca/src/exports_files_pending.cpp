// Exports to archive and WAV files, and file maps. Their
// writers are not part of the library yet: each answers false and writes
// nothing, so a client sees a failed export rather than a missing name.
#include "brisca/brisca_api.h"

using brisca_api::Bool;

KORVANE_EXPORT Bool Korv_Play_ExportToFile(int32_t, int32_t, int32_t, const char*) { return 0; }

KORVANE_EXPORT Bool Korv_Play_ExportToWav(int32_t, int32_t, int32_t, const char*) { return 0; }

KORVANE_EXPORT Bool Korv_Play_SaveFileMap(int32_t, const char*) { return 0; }
