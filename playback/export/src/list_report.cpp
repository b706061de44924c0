/*
 * Reports list entries that could not be exported, as a diagnostic line and through the caller's
 * callback, which may be empty.
 */
#include "export/list_report.h"

#include "diagnostics/diag_bridge.h"

namespace brisca {
namespace {

const char* TextOf(ListEntryFailure failure) {
  switch (failure) {
    case ListEntryFailure::CannotOpen: return "Can not open file ";
    case ListEntryFailure::CannotCreateTarget: return "Can not create the target for file ";
    case ListEntryFailure::NotWritten: return "Error exporting file ";
    case ListEntryFailure::WrittenInPart: return "Only part exported of file ";
  }
  return "Error exporting file ";
}

}  // namespace

void ReportFailedEntry(const ExportListReport& report, int32_t index, const std::string& file,
                       ListEntryFailure failure, const std::string& detail) {
  // With index 2, file a.x and detail full, the line ends in "Can not open file a.x for I=2
  // (full)".
  DiagOutputLine((std::string("Korv_Play_ExportListToAvi: ") + TextOf(failure) + file + " for I=" +
                  std::to_string(index) + (detail.empty() ? "" : " (" + detail + ")")).c_str());
  if (report) report(index, -1);
}

void RefuseEveryEntry(const ExportListReport& report, std::span<const std::string> files, const std::string& why) {
  for (size_t q = 0; q < files.size(); ++q) {
    // Each entry is reported with 0 and then, through ReportFailedEntry, with -1, so the callback
    // gets two calls per file.
    if (report) report(static_cast<int32_t>(q), 0);
    ReportFailedEntry(report, static_cast<int32_t>(q), files[q], ListEntryFailure::CannotCreateTarget, why);
  }
}

}  // namespace brisca
