// Loading and freeing the JPEG library.
#include "brisca/brisca_api.h"
#include "services/service_libraries.h"

KORVANE_EXPORT int32_t Korv_Play_ijlLoadLibrary() { return brisca::LoadJpegLibrary(); }

KORVANE_EXPORT int32_t Korv_Play_ijlFreeLibrary() { return brisca::FreeJpegLibrary(); }
