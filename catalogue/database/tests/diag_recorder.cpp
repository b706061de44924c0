/*
 * Replaces the diagnostics library with two recording functions and keeps what they receive for
 * the tests. The constructor registers them as a fake module and loads the bridge, which then
 * calls them. The records are shared by the whole program under one lock, so a recorder clears
 * them when it starts and only one should be in use at a time.
 */
#include "diag_recorder.h"

#include <cstdarg>
#include <cstdint>
#include <mutex>

#include "diagnostics/diag_bridge.h"
#include "platform/loader.h"

namespace {

std::mutex recordLock;
std::vector<std::string> assertionTexts;
std::vector<DiagLineRecord> outputLines;

int32_t RecordAssert(int32_t, const char* expression, const char*, int32_t) {
  std::lock_guard hold(recordLock);
  assertionTexts.emplace_back(expression != nullptr ? expression : "");
  return 0;
}

// The bridge always passes seven integers after the format.
int32_t RecordOutput(const char* format, ...) {
  va_list values;
  va_start(values, format);
  DiagLineRecord line;
  line.format = format != nullptr ? format : "";
  while (!line.format.empty() && (line.format.back() == '\n' || line.format.back() == '\r')) line.format.pop_back();
  // The values are taken by fixed count, without parsing the format, so a caller passing fewer
  // than seven integers would break this loop.
  for (int i = 0; i < 7; ++i) line.values.push_back(va_arg(values, int));
  va_end(values);
  std::lock_guard hold(recordLock);
  outputLines.push_back(std::move(line));
  return 0;
}

}  // namespace

DiagRecorder::DiagRecorder() {
  // An earlier recorder's entries are still in the shared vectors, so they are dropped before
  // anything new can arrive.
  clear();
  platform::fake_modules::Register("Trasset.dll", {{"DiagAssertA", reinterpret_cast<void*>(&RecordAssert)},
                                                   {"DiagOutputA", reinterpret_cast<void*>(&RecordOutput)}});
  LoadDiagLibrary();
}

DiagRecorder::~DiagRecorder() {
  // The bridge lets go of the library first, while the fake module is still registered.
  FreeDiagLibrary();
  platform::fake_modules::Remove("Trasset.dll");
}

std::vector<std::string> DiagRecorder::assertions() const {
  std::lock_guard hold(recordLock);
  return assertionTexts;
}

std::vector<DiagLineRecord> DiagRecorder::lines() const {
  std::lock_guard hold(recordLock);
  return outputLines;
}

std::vector<DiagLineRecord> DiagRecorder::linesStartingWith(const std::string& prefix) const {
  std::vector<DiagLineRecord> found;
  // Works on the copy returned by lines(), so the lock isn't held during the search. An empty
  // prefix matches every line.
  for (const DiagLineRecord& line : lines()) {
    if (line.format.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

void DiagRecorder::clear() {
  std::lock_guard hold(recordLock);
  assertionTexts.clear();
  outputLines.clear();
}
