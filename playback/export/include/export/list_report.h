// What the list export tells its client of each listed file: (index, 0) when
// the entry starts, then (index, 1) when it was written, or (index, -1) with
// a log line naming the file when it was not, so that a failed file is
// learnt of whatever the export's result.
// Not thread-safe: one export at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace brisca {

using ExportListReport = std::function<void(int32_t index, int32_t state)>;

// Why an entry failed, for its log line.
enum class ListEntryFailure { CannotOpen, CannotCreateTarget, NotWritten };

// Reports (index, -1) through report (when set) and logs the failure.
void ReportFailedEntry(const ExportListReport& report, int32_t index, const std::string& file,
                       ListEntryFailure failure);

}  // namespace brisca
