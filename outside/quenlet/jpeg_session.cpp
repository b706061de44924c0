#include "jpeg_session.h"

#include "quenlet/quenlet_api.h"

namespace quenlet {
namespace {

// A picture that needs more than this to decode is refused, not attempted.
constexpr long kMaxWorkingMemory = 512L * 1024 * 1024;
// Real pictures have a handful of scans; thousands only burn time.
constexpr int kMaxScans = 256;

SessionErrors& ErrorsOf(j_common_ptr cinfo) { return *reinterpret_cast<SessionErrors*>(cinfo->err); }

[[noreturn]] void FailSession(j_common_ptr cinfo) {
  SessionErrors& errors = ErrorsOf(cinfo);
  switch (errors.manager.msg_code) {
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
    case JERR_TFILE_CREATE:
      errors.failure = QUENLET_NO_MEMORY;
      break;
    case JERR_BUFFER_SIZE:
      errors.failure = errors.outputFull ? QUENLET_OUTPUT_TOO_SMALL : errors.defaultFailure;
      break;
    default:
      errors.failure = errors.defaultFailure;
  }
  std::longjmp(errors.jump, 1);
}

void CountWarning(j_common_ptr cinfo, int level) {
  if (level < 0) ++ErrorsOf(cinfo).warnings;
}

void Silent(j_common_ptr) {}

void StopEndlessScans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    cinfo->err->msg_code = JERR_NOT_COMPILED;
    FailSession(cinfo);
  }
}

}  // namespace

jpeg_error_mgr* InstallSessionErrors(SessionErrors& errors, int32_t defaultFailure) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = FailSession;
  errors.manager.emit_message = CountWarning;
  errors.manager.output_message = Silent;
  errors.defaultFailure = defaultFailure;
  return &errors.manager;
}

void LimitSession(j_common_ptr cinfo, jpeg_progress_mgr* progress) {
  cinfo->mem->max_memory_to_use = kMaxWorkingMemory;
  if (progress != nullptr) {
    progress->progress_monitor = StopEndlessScans;
    cinfo->progress = progress;
  }
}

}  // namespace quenlet
