// Error handling shared by every libjpeg session of the library: errors
// return through a jump buffer to the call that started the session,
// warnings are counted instead of printed, and working memory and scan
// count are bounded so that hostile data fails instead of exhausting the
// process. Each session lives on one thread; nothing here is shared.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace quenlet {

struct SessionErrors {
  jpeg_error_mgr manager;  // first, so libjpeg's pointer is also ours
  std::jmp_buf jump;
  int32_t failure = 0;     // the library result of the error that ended the session
  int32_t defaultFailure;  // result for errors without a more exact one
  bool outputFull = false; // set by the writer's destination before it fails
  long warnings = 0;
};

// Installs the handlers into `errors` and returns the manager for cinfo.err.
// `defaultFailure` is the result of errors that are neither memory nor a
// full output buffer.
jpeg_error_mgr* InstallSessionErrors(SessionErrors& errors, int32_t defaultFailure);

// Bounds working memory and, for reading, the number of scans. Call after
// jpeg_create_*.
void LimitSession(j_common_ptr cinfo, jpeg_progress_mgr* progress);

}  // namespace quenlet
