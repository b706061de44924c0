// Archive files of version 3 joined record by record into one version-3 file.
// References between video records (a field's partner, an H.264 frame's key
// frame) keep pointing at the same records in the joined file. The joined
// file's date is the first record's time; its camera name is empty.
// Not thread-safe: one join owns its TExportObj; one export at a time (see
// ExportTurn).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/file_block_reader.h"
#include "archive/index_progress.h"
#include "export/archive_output.h"
#include "export/archive_records.h"
#include "export/frame_references.h"
#include "export/list_report.h"

namespace brisca {

// A file or record that is not what a version-3 file holds.
constexpr uint32_t kInvalidData = 13;
// ReadRecord: a record is in the buffers / the records of the input end.
constexpr uint32_t kRecordRead = 0;
constexpr uint32_t kEndOfRecords = 1;

class TExportObj {
 public:
  explicit TExportObj(std::string outputName, OutputOpener open = CreateOutputFile);
  ~TExportObj();
  TExportObj(const TExportObj&) = delete;
  TExportObj& operator=(const TExportObj&) = delete;

  // Creates the output and writes a version-3 file header (date 0, no camera
  // name): 0, or the error.
  uint32_t OpenOutput();
  // Opens an input and reads its header: 0; kInvalidData for a file that is
  // not a valid version-3 file; or the error of opening it.
  uint32_t OpenInput(const std::string& fileName);
  // The next record of the input into the buffers, *recordNumber its running
  // number over all inputs: kRecordRead; kEndOfRecords at the end of the file
  // (after a whole record) or at its index record; kInvalidData for a damaged
  // record header, one shorter than its type's fields, a file that ends
  // inside a header, or data beyond the end of the file.
  uint32_t ReadRecord(int32_t* recordNumber);
  // Data bytes of the record in the buffers.
  int32_t DataSize() const { return record_.dataSize; }
  // Appends the record in the buffers to the output: 0, or the write error
  // (kept: every later write fails too). A second field whose partner was
  // not written is left out.
  uint32_t WriteRecord();
  // Writes out the records appended so far: 0, or the first write error.
  uint32_t Flush();
  // 0; ERROR_FILE_NOT_FOUND when no input is open.
  uint32_t CloseInput();
  // The records written so far are kept (the inputs joined whole, and the
  // records told joined of an input read in part): a write that fails later
  // cuts the output back to here.
  // REQUIRES: the input is closed and the output flushed.
  void MarkKept();
  // Index and tail (with the last record's time) after the records (when any
  // was written), then closes the output: 0, or the first write error. After
  // a failed write (a full disk) the output is cut back to the records marked
  // kept and finished with their records; when even their index and tail
  // find no room, they stand without them (a reader scans such a file). The
  // output is deleted when it holds no video record, or could not be cut
  // back. Either way a log line tells what became of it.
  uint32_t Finish();

  // How far the open input has been read, 0 to 100.
  int32_t InputPercent() const;
  int32_t RecordsWritten() const { return recordsWritten_; }
  int32_t VideoRecordsWritten() const { return videoWritten_; }

 private:
  const std::string outputName_;
  const OutputOpener open_;
  std::unique_ptr<ArchiveOutput> output_;
  std::string outputHostPath_;
  std::unique_ptr<platform::File> input_;
  std::unique_ptr<FileBlockReader> reader_;
  int64_t inputPosition_ = 0;
  int64_t inputSize_ = 0;

  std::vector<uint8_t> header_;  // the record header as read
  RecordHeader record_;
  std::vector<uint8_t> data_;
  int32_t sourceFrame_ = -1;  // the record's frame number in its input (video records)
  int32_t inputFrames_ = 0;

  // What the output holds, as written or as marked whole.
  struct Written {
    int64_t end = 0;  // the output position after the last record
    size_t indexEntries = 0;
    int32_t records = 0;
    int32_t video = 0;
    TDateTime lastTime = 0;
  };
  Written Now() const;
  // The index record and tail after the records; false when they found no room.
  bool AppendIndexAndTail();

  int32_t recordNumber_ = 0;
  std::vector<IndexEntry> index_;
  int32_t recordsWritten_ = 0;
  int32_t videoWritten_ = 0;
  TDateTime firstTime_ = 0;
  TDateTime lastTime_ = 0;  // of the last record written, of any kind: the tail's
  Written whole_;           // the inputs joined whole
  std::unique_ptr<FrameReferences> references_;
};

struct JoinSettings {
  // The open progress display that shows the join and whose Cancel stops
  // it; null for none.
  ProgressSession* progress = nullptr;
  // (entry, state) of each input: 0 at its start, then 1 when it was joined
  // to its end and its records are written out, or -1, with a log line, when
  // it was not (not a version-3 file that can be opened, damaged, cancelled,
  // a write failed, or one failed before it). An input joined up to its
  // damage keeps those records in the file; its line says how many. What
  // was reported 1 stays in the file.
  ExportListReport report;
  OutputOpener openOutput = CreateOutputFile;
};

// Joins files into target. True when every input was joined to its end and
// the file was finished with at least one video record; false for no files,
// a target that is one of the files (nothing is opened for writing) or that
// cannot be created (every entry is then reported failed, with why), an input passed over or joined only in part
// (the others are joined all the same), a write failure (a full disk: the
// join stops, the inputs after are reported failed, and the file keeps the
// records marked kept, as TExportObj::Finish says), Cancel, or nothing to
// show. A cancelled join is finished with what it joined.
bool JoinArchiveFiles(std::span<const std::string> files, const std::string& target,
                      const JoinSettings& settings = {});

}  // namespace brisca
