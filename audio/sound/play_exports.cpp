// The play exports: each checks its arguments, runs its slot operation under
// an exception guard and answers 0 or -1.
#include <cstdint>

#include "diagnostics/diag_bridge.h"
#include "platform/export.h"
#include "play_snd.h"
#include "wrenna/wrenna_api.h"

namespace wrenna {
namespace {

// The diagnostic lines of one export. RunExport picks from them, so each failure names the export
// that the client called.
struct ExportLines {
  const char* badParam;
  const char* noPlaySnd;
  const char* exception;
};

// noPlaySnd is null because kpxInitPlay returns before RunExport when no TPlaySnd can be made, so
// that line is not reached for it.
constexpr ExportLines kInitLines{"Sound Play Device: kpxInitPlay ERROR: Bad param ", nullptr,
                                 "Sound Play Device: kpxInitPlay ERROR: EXCEPTION "};
constexpr ExportLines kDoneLines{"Sound Play Device: kpxDonePlay ERROR: Bad param ",
                                 "Sound Play Device: kpxDonePlay ERROR: PlaySnd not exist ",
                                 "Sound Play Device: kpxDonePlay ERROR: EXCEPTION "};
constexpr ExportLines kChangeLines{"Sound Play Device: kpxChangeParamPlay ERROR: Bad param ",
                                   "Sound Play Device: kpxChangeParamPlay ERROR: PlaySnd not exist ",
                                   "Sound Play Device: kpxChangeParamPlay ERROR: EXCEPTION "};
constexpr ExportLines kResetLines{"Sound Play Device: kpxResetPlay ERROR: Bad param ",
                                  "Sound Play Device: kpxResetPlay ERROR: PlaySnd not exist ",
                                  "Sound Play Device: kpxResetPlay ERROR: EXCEPTION "};
constexpr ExportLines kFreeLines{"Sound Play Device: kpxOnFreeBuffer ERROR: Bad param ",
                                 "Sound Play Device: kpxOnFreeBuffer ERROR: PlaySnd not exist ",
                                 "Sound Play Device: kpxOnFreeBuffer ERROR: EXCEPTION "};
constexpr ExportLines kFreeNewLines{"Sound Play Device: kpxOnFreeBufferNew ERROR: Bad param ",
                                    "Sound Play Device: kpxOnFreeBufferNew ERROR: PlaySnd not exist ",
                                    "Sound Play Device: kpxOnFreeBufferNew ERROR: EXCEPTION "};
constexpr ExportLines kPlayLines{"Sound Play Device: kpxPlayBuffer ERROR: Bad param1 ",
                                 "Sound Play Device: kpxPlayBuffer ERROR: PlaySnd not exist ",
                                 "Sound Play Device: kpxPlayBuffer ERROR: EXCEPTION "};

// Runs operation(PlaySnd) for an export whose record is present: -1 without
// PlaySnd or on an exception, else 0 for code 0 and -1 for any other code.
// failureLine, when given, reports a non-zero code first.
template <class Operation>
int32_t RunExport(const TPlayParam* param, const ExportLines& lines, Operation operation,
                  const char* failureLine = nullptr) {
  // The operations rely on this check: their lambdas dereference param without testing it.
  if (param == nullptr) {
    DiagOutputLine(lines.badParam);
    return -1;
  }
  // PlaySnd only looks the object up; it does not create it. Until kpxInitPlay has made one, the
  // other exports get no further than this.
  TPlaySnd* playSnd = PlaySnd();
  if (playSnd == nullptr) {
    DiagOutputLine(lines.noPlaySnd);
    return -1;
  }
  // The client calls the exports through plain function pointers, so a C++ exception must end here
  // and become -1.
  try {
    SetDiagExceptionsFilter();
    const Code code = operation(*playSnd);
    // The code itself goes out only in this line; the client gets -1 whatever it was. From
    // kpxResetPlay, code 11 is written as MMSYSERR=11.
    if (code != 0 && failureLine != nullptr) DiagOutputLine1(failureLine, code);
    return code == 0 ? 0 : -1;
  } catch (...) {
    DiagOutputLine(lines.exception);
    return -1;
  }
}

}  // namespace
}  // namespace wrenna

using wrenna::Code;
using wrenna::RunExport;
using wrenna::TPlaySnd;

// Tests param ahead of RunExport so that a null record does not create the TPlaySnd object. A slot
// that exists already keeps its old parameters and the answer is 0, because CreatePlayDev counts
// that case as success.
KORVANE_EXPORT int32_t kpxInitPlay(TPlayParam* param) {
  if (param == nullptr) {
    DiagOutputLine(wrenna::kInitLines.badParam);
    return -1;
  }
  if (wrenna::MakePlaySnd() == nullptr) {
    DiagOutputLine("Sound Play Device: kpxInitPlay ERROR: can not create TPlaySnd object ");
    return -1;
  }
  return RunExport(param, wrenna::kInitLines, [&](TPlaySnd& playSnd) { return playSnd.CreatePlayDev(*param); });
}

// An empty slot is an error, so a second kpxDonePlay for the same id answers -1.
KORVANE_EXPORT int32_t kpxDonePlay(TPlayParam* param) {
  return RunExport(param, wrenna::kDoneLines, [&](TPlaySnd& playSnd) { return playSnd.ClosePlayDev(*param); });
}

// May close and reopen the slot before it starts or stops it, so after -1 the slot can be gone.
KORVANE_EXPORT int32_t kpxChangeParamPlay(TPlayParam* param) {
  return RunExport(param, wrenna::kChangeLines, [&](TPlaySnd& playSnd) { return playSnd.ChangeParam(*param); });
}

// For a slot that exists, the code in the failure line is the result of Start. A missing slot
// gives two lines, one from ResetPlayDev and this one.
KORVANE_EXPORT int32_t kpxResetPlay(TPlayParam* param) {
  return RunExport(
      param, wrenna::kResetLines, [&](TPlaySnd& playSnd) { return playSnd.ResetPlayDev(*param); },
      "Sound Play Device: kpxResetPlay ERROR: PlaySnd.ResetPlayDev(MMSYSERR=%d) ");
}

// No failure line is passed, so a report for an empty slot answers -1 without a diagnostic.
KORVANE_EXPORT int32_t kpxOnFreeBuffer(TPlayParam* param) {
  return RunExport(param, wrenna::kFreeLines,
                   [&](TPlaySnd& playSnd) { return playSnd.OnFreeBuffer(*param, nullptr, nullptr); });
}

// Unlike kpxOnFreeBuffer, this writes a line for an empty slot. An answer of 0 does not tell
// whether handle and header belonged to the slot.
KORVANE_EXPORT int32_t kpxOnFreeBufferNew(TPlayParam* param, platform::HWAVEOUT handle, platform::WAVEHDR* header) {
  return RunExport(
      param, wrenna::kFreeNewLines, [&](TPlaySnd& playSnd) { return playSnd.OnFreeBuffer(*param, handle, header); },
      "Sound Play Device: kpxOnFreeBufferNew ERROR: PlaySnd.OnFreeBuffer(MMSYSERR=%d) ");
}

KORVANE_EXPORT int32_t kpxPlayBuffer(TPlayParam* param, const void* data, uint32_t size) {
  // A null param is left to RunExport, so when both pointers are null only param1 is reported.
  if (param != nullptr && data == nullptr) {
    DiagOutputLine("Sound Play Device: kpxPlayBuffer ERROR: Bad param2 ");
    return -1;
  }
  return RunExport(param, wrenna::kPlayLines, [&](TPlaySnd& playSnd) {
    return playSnd.PlayBuffer(*param, static_cast<const uint8_t*>(data), size);
  });
}
