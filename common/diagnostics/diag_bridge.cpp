/*
 * Looks up the functions of a library loaded at run time, keeps them in atomic slots and forwards
 * assertions, output lines and filter calls through them. Loading and freeing take a mutex and
 * count their calls; the wrappers take no lock. Each wrapper copies its slot into a local before
 * testing and calling it, so test and call see the same pointer. A null slot means a neutral
 * answer. That copy stays callable only while the library is mapped, so freeing has to wait until
 * other threads are done with the wrappers.
 */
#include "diagnostics/diag_bridge.h"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/loader.h"

#ifdef DIAG_BRIDGE_SYSTEM_LOG
#include "common/system_log.h"
#endif

namespace {

using DiagAssertFn = int32_t (*)(int32_t code, const char* expression, const char* file, int32_t line);
using DiagOutputFn = int32_t (*)(const char* format, ...);
using NoArgumentFn = int32_t (*)();
using SetFilterFn = int32_t (*)(int32_t);

// Written while the bridge loads and cleared before it frees the library;
// read from any thread without a lock.
std::atomic<DiagAssertFn> diagAssert{nullptr};
std::atomic<DiagOutputFn> diagOutput{nullptr};
std::atomic<NoArgumentFn> removeAllExceptions{nullptr};
std::atomic<NoArgumentFn> createFilter{nullptr};
std::atomic<SetFilterFn> setFilter{nullptr};
std::atomic<NoArgumentFn> deleteFilter{nullptr};
std::atomic<NoArgumentFn> getMaxLength{nullptr};
std::atomic<int32_t> maxDiagStringLength{0};

// Guards the library handle and the start counter: only the first load and
// the matching last free do the work.
std::mutex loadMutex;
platform::ModuleHandle library = nullptr;
// Counts loads that found no library too, so each load needs its own free.
int startCount = 0;

// Reads the library handle, so it runs with loadMutex held. The release store pairs with the
// acquire load in Bound.
template <class Function>
void Bind(std::atomic<Function>& entry, const char* name) {
  entry.store(platform::GetProc<Function>(library, name), std::memory_order_release);
}

template <class Function>
Function Bound(const std::atomic<Function>& entry) {
  return entry.load(std::memory_order_acquire);
}

// The text with its line end and an extra NUL, as the library expects it.
std::string LineOf(const char* text) {
  std::string line(text != nullptr ? text : "");
  line += "\r\n";
  // push_back keeps the NUL inside the string and c_str() adds its own after it, so "abc" arrives
  // as abc, CR, LF and two NULs.
  line.push_back('\0');
  return line;
}

bool Output(const char* format, int32_t v1 = 0, int32_t v2 = 0, int32_t v3 = 0, int32_t v4 = 0, int32_t v5 = 0) {
  DiagOutputFn output = Bound(diagOutput);
  if (output == nullptr) return true;
  std::string line = LineOf(format);
  // The format, five values and two zeros make the eight arguments; a printf-style format ignores
  // those it does not name.
  output(line.c_str(), v1, v2, v3, v4, v5, 0, 0);
  return true;
}

int32_t CallIfBound(const std::atomic<NoArgumentFn>& entry) {
  NoArgumentFn function = Bound(entry);
  return function != nullptr ? function() : 0;
}

}  // namespace

void LoadDiagLibrary() {
  std::lock_guard lock(loadMutex);
  // The count goes up before the library is looked for. After a failed load, nested calls do not
  // try again until frees have brought it back to 0.
  if (startCount++ != 0) return;
  library = platform::LoadLibrary("Trasset.dll");
  if (library == nullptr) return;
  Bind(diagAssert, "DiagAssertA");
  Bind(diagOutput, "DiagOutputA");
  Bind(removeAllExceptions, "RemoveAllExceptions");
  Bind(createFilter, "CreateExceptionFilterObject");
  Bind(setFilter, "SetSpecialExceptionsFilter");
  Bind(deleteFilter, "DeleteExceptionFilterObject");
  Bind(getMaxLength, "GetMaxLengthDiagString");
  if (NoArgumentFn maxLength = Bound(getMaxLength)) maxDiagStringLength = maxLength();
}

void FreeDiagLibrary() {
  std::lock_guard lock(loadMutex);
  // Testing for 0 first keeps an unmatched free from driving the count negative. After two loads
  // the first free goes from 2 to 1 and returns, the second reaches 0 and does the work.
  if (startCount == 0 || --startCount != 0) return;
  // Cleared first, so that no wrapper calls into a library that is gone.
  diagAssert = nullptr;
  diagOutput = nullptr;
  removeAllExceptions = nullptr;
  createFilter = nullptr;
  setFilter = nullptr;
  deleteFilter = nullptr;
  getMaxLength = nullptr;
  maxDiagStringLength = 0;
  if (library != nullptr) platform::FreeLibrary(library);
  library = nullptr;
}

void DiagAssertHook(const char* message, const char* fileName, int line, const void* /*errorAddress*/) {
  const std::string text = (message != nullptr && message[0] != '\0') ? message : "Assertion failure";
  const char* file = fileName != nullptr ? fileName : "";
  if (DiagAssertFn assertion = Bound(diagAssert)) {
    assertion(0, text.c_str(), file, line);
    return;
  }
#ifdef DIAG_BRIDGE_SYSTEM_LOG
  korvane::WriteSystemLog("ASSERT!!! Expression: " + text + "\r\nFile: " + file + "\r\nLine: " + std::to_string(line));
#endif
}

int32_t CreateDiagExceptionFilter() { return CallIfBound(createFilter); }

int32_t SetDiagExceptionsFilter() {
  SetFilterFn function = Bound(setFilter);
  return function != nullptr ? function(0) : 0;
}

int32_t DeleteDiagExceptionFilter() { return CallIfBound(deleteFilter); }

bool DiagOutputLine(const char* text) {
  // Skips the escaping when nobody listens. Output loads the slot again and makes its own check.
  if (Bound(diagOutput) == nullptr) return true;
  // A ready-made text may hold '%' (file names, user text): it must not act as a format.
  std::string literal;
  // Null counts as empty text and still sends a bare line end. "50% done" becomes "50%% done",
  // which a printf-style formatter turns back into the original.
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
    if (*c == '%') literal += '%';
    literal += *c;
  }
  return Output(literal.c_str());
}

// Here the format goes on unescaped, so a literal percent sign must be written "%%" by the caller.
bool DiagOutputLine1(const char* format, int32_t v1) { return Output(format, v1); }

bool DiagOutputLine2(const char* format, int32_t v1, int32_t v2) { return Output(format, v1, v2); }

bool DiagOutputLine3(const char* format, int32_t v1, int32_t v2, int32_t v3) { return Output(format, v1, v2, v3); }

bool DiagOutputLine4(const char* format, int32_t v1, int32_t v2, int32_t v3, int32_t v4) {
  return Output(format, v1, v2, v3, v4);
}

bool DiagOutputLine5(const char* format, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5) {
  return Output(format, v1, v2, v3, v4, v5);
}
