/*
 * Joins archive files into one target, input after input, through a single TExportObj. Each input
 * is opened, its records are read and written one by one, and the output is flushed before the
 * outcome is reported. An input that cannot be opened or read to its end fails alone and the next
 * one is tried, while a failed write ends the writing for all that follow. The result is true only
 * when every input was joined whole and at least one video record was written.
 */
#include "export/archive_join.h"

#include "export/export_target.h"
#include "export/list_report.h"

namespace brisca {
namespace {

// Progress and Cancel are looked at after every 128 records.
constexpr int32_t kProgressEvery = 0x7F;

}  // namespace

bool JoinArchiveFiles(std::span<const std::string> files, const std::string& target, const JoinSettings& settings) {
  if (files.empty()) return false;
  const auto report = [&](size_t entry, int32_t state) {
    if (settings.report) settings.report(static_cast<int32_t>(entry), state);
  };
  // Has to precede OpenOutput, as the target would otherwise be opened for writing while it is
  // also an input.
  if (IsOneOfTheSources(target, files)) {
    RefuseEveryEntry(settings.report, files, "the target is one of the files listed");
    return false;
  }
  ProgressSession* const progress = settings.progress;
  // Each file takes 100 steps of the progress scale: with 4 files the scale is 400, and the third
  // one half read stands at 250.
  const int64_t scale = static_cast<int64_t>(files.size()) * 100;
  TExportObj join(target, settings.openOutput ? settings.openOutput : OutputOpener(CreateOutputFile));
  if (const uint32_t error = join.OpenOutput(); error != 0) {
    RefuseEveryEntry(settings.report, files, "the target " + target + " could not be written, error " +
                                                 std::to_string(error));
    return false;
  }
  bool stopped = false;
  bool anInputFailed = false;
  bool writeFailed = false;
  for (size_t q = 0; q < files.size() && !stopped; ++q) {
    if (writeFailed) {
      // The output takes nothing more: the inputs left are not joined.
      report(q, 0);
      ReportFailedEntry(settings.report, static_cast<int32_t>(q), files[q], ListEntryFailure::NotWritten);
      continue;
    }
    if (progress != nullptr) {
      if (progress->Cancelled()) {
        stopped = true;
        break;
      }
      progress->Update(0, scale, static_cast<int64_t>(q) * 100);
    }
    report(q, 0);
    if (join.OpenInput(files[q]) != 0) {
      ReportFailedEntry(settings.report, static_cast<int32_t>(q), files[q], ListEntryFailure::CannotOpen);
      anInputFailed = true;
      continue;
    }
    const int32_t writtenBefore = join.RecordsWritten();
    uint32_t code = kRecordRead;
    int32_t number = 0;
    bool cancelled = false;
    while ((code = join.ReadRecord(&number)) == kRecordRead) {
      // Records without data are not written. A failed write leaves the loop with code still
      // kRecordRead, so the input is not taken for finished below; the same holds for Cancel.
      if (join.DataSize() > 0 && join.WriteRecord() != 0) break;
      // True for the record numbers 127, 255, 383 and so on.
      if ((number & kProgressEvery) == kProgressEvery && progress != nullptr) {
        progress->Update(0, scale, static_cast<int64_t>(q) * 100 + join.InputPercent());
        if (progress->Cancelled()) {
          cancelled = true;
          break;
        }
      }
    }
    join.CloseInput();
    // Done only once its records are on the disk, not in the write buffer.
    writeFailed = join.Flush() != 0;
    // Set only now, so that a cancelled input is still closed, flushed and reported before the
    // outer loop ends.
    stopped = cancelled;
    // What is on the disk stays: an input read in part keeps the records
    // its line tells were joined.
    if (!writeFailed) join.MarkKept();
    if (!stopped && !writeFailed && code == kEndOfRecords) {
      report(q, 1);
      continue;
    }
    anInputFailed = true;
    const int32_t copied = join.RecordsWritten() - writtenBefore;
    // After a failed flush the count may include records that never reached the disk, so the input
    // is then reported as not written instead of written in part.
    if (copied > 0 && !writeFailed) {
      ReportFailedEntry(settings.report, static_cast<int32_t>(q), files[q], ListEntryFailure::WrittenInPart,
                        std::to_string(copied) + " records joined");
    } else {
      ReportFailedEntry(settings.report, static_cast<int32_t>(q), files[q], ListEntryFailure::NotWritten);
    }
  }
  const bool finished = join.Finish() == 0;
  return !stopped && !anInputFailed && !writeFailed && finished && join.VideoRecordsWritten() > 0;
}

}  // namespace brisca
