// What the list export tells its client of each listed file: (index, 0) when
// the entry starts, then (index, 1) once it was written whole into a file
// that is kept (so, with one AVI of all files, when that AVI is closed), or
// (index, -1) with a log line naming the file when it was not, so that a
// failed file is learnt of whatever the export's result. Every entry is
// reported, those after a stop for a full disk included. The callback knows
// no third state:
// a file written only in part is reported -1, and its log line says how much
// of it went out.
// Not thread-safe: one export at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace brisca {

using ExportListReport = std::function<void(int32_t index, int32_t state)>;

// Why an entry failed, for its log line.
enum class ListEntryFailure { CannotOpen, CannotCreateTarget, NotWritten, WrittenInPart };

// Reports (index, -1) through report (when set) and logs the failure, with
// detail (how much went out) after it when given.
void ReportFailedEntry(const ExportListReport& report, int32_t index, const std::string& file,
                       ListEntryFailure failure, const std::string& detail = {});

// Reports every entry started and failed, with why nothing could be written.
void RefuseEveryEntry(const ExportListReport& report, std::span<const std::string> files, const std::string& why);

}  // namespace brisca
