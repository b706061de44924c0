// TExportObj: the join writer, one input at a time into one output.
#include <algorithm>
#include <cstring>

#include "archive/whole_ms.h"
#include "diagnostics/diag_bridge.h"
#include "export/archive_join.h"
#include "export/export_target.h"

namespace brisca {
namespace {

// 65536 bytes, handed to the reader of each input.
constexpr size_t kFirstInputBlock = size_t{1} << 16;

}  // namespace

TExportObj::TExportObj(std::string outputName, OutputOpener open)
    : outputName_(std::move(outputName)), open_(std::move(open)) {}

TExportObj::~TExportObj() = default;

uint32_t TExportObj::OpenOutput() {
  // Preset so that an opener which returns null without setting an error still yields a failure;
  // the next check covers one that sets it to 0, which callers would take for success.
  uint32_t error = platform::ERROR_GEN_FAILURE;
  std::unique_ptr<platform::File> file = open_(outputName_, &error);
  if (file == nullptr) return error != 0 ? error : platform::ERROR_GEN_FAILURE;
  outputHostPath_ = file->hostPath();
  output_ = std::make_unique<ArchiveOutput>(std::move(file));
  references_ = std::make_unique<FrameReferences>(*output_);
  // The time 0.0 holds the place until WriteRecord knows the first record's time and patches the
  // header.
  output_->Append(EncodeFileHeader(3, 0.0, {}));
  // The earliest state Finish can fall back to: a header and no records.
  whole_ = Now();
  const uint32_t flushed = output_->Flush();
  if (flushed != 0) {
    // Not even the header fits: no empty file is left behind.
    output_.reset();
    DeleteWrittenTarget(outputHostPath_);
  }
  return flushed;
}

uint32_t TExportObj::OpenInput(const std::string& fileName) {
  // The previous input's open references are settled before source frame numbers start again at 0.
  CloseInput();
  uint32_t error = 0;
  std::unique_ptr<platform::File> file = platform::OpenFile(fileName, {}, &error);
  if (file == nullptr) return error != 0 ? error : platform::ERROR_GEN_FAILURE;
  uint8_t bytes[kFileHeaderSize];
  size_t done = 0;
  const auto size = file->size();
  if (file->readSomeAt(0, bytes, &done) != platform::ERROR_SUCCESS || done != sizeof bytes || !size) {
    return kInvalidData;
  }
  const auto header = ParseFileHeader(bytes);
  if (!header || header->version != 3) return kInvalidData;
  // Members are set only after the checks, so a refused file leaves no input open and ReadRecord
  // then answers kEndOfRecords.
  input_ = std::move(file);
  reader_ = std::make_unique<FileBlockReader>(input_.get(), kFirstInputBlock);
  inputSize_ = static_cast<int64_t>(*size);
  inputPosition_ = kFileHeaderSize;
  inputFrames_ = 0;
  return 0;
}

uint32_t TExportObj::ReadRecord(int32_t* recordNumber) {
  if (reader_ == nullptr) return kEndOfRecords;
  uint8_t scratch[kMaxRecordSize];
  const std::span<const uint8_t> bytes = reader_->ReadSome(inputPosition_, scratch);
  // A file that was not closed properly ends after its last whole record;
  // one that ends inside a record's header was copied in part.
  if (bytes.empty()) return kEndOfRecords;
  if (bytes.size() < static_cast<size_t>(kRecordPrefixSize)) return kInvalidData;
  const auto length = RecordLength(bytes);
  if (!length || bytes.size() < static_cast<size_t>(*length)) return kInvalidData;
  const auto header = ParseRecordHeader(bytes);
  if (!header) return kInvalidData;
  // The input's own index and what follows it are not joined; Finish writes one index for the
  // whole output.
  if (header->recType == 0 || header->recType == REC_INDEX) return kEndOfRecords;
  const int64_t dataAt = inputPosition_ + *length;
  // Checked before data_ is resized, so a size beyond the end of the file reserves no memory.
  if (header->dataSize > inputSize_ - dataAt) return kInvalidData;
  // The header bytes may lie in the reader's block, which reading the data
  // can refill: they are copied first.
  header_.assign(bytes.begin(), bytes.begin() + *length);
  data_.resize(static_cast<size_t>(header->dataSize));
  const std::span<const uint8_t> data = reader_->ReadSome(dataAt, data_);
  if (data.size() != data_.size()) return kInvalidData;
  // ReadSome may answer from its own block instead of filling data_; only then is a copy needed.
  if (data.data() != data_.data() && !data.empty()) std::memcpy(data_.data(), data.data(), data.size());
  record_ = *header;
  // Video records are numbered from 0 within each input, the numbering their sIdx refers to. They
  // are counted here even if WriteRecord later leaves them out.
  sourceFrame_ = record_.recType == REC_VIDEO ? inputFrames_++ : -1;
  // Moved only after the whole record was read, so a failed read leaves the position at that
  // record. recordNumber_, unlike inputFrames_, runs on across inputs.
  inputPosition_ = dataAt + header->dataSize;
  *recordNumber = recordNumber_++;
  return kRecordRead;
}

// Writes the record last taken by ReadRecord. Video headers are encoded anew because their sIdx
// changes from input to output numbering; other headers are copied byte for byte. A record that is
// passed over is not an error.
uint32_t TExportObj::WriteRecord() {
  if (output_ == nullptr) return platform::ERROR_INVALID_PARAMETER;
  if (record_.recType == 0 || record_.recType == REC_INDEX) return 0;
  RecordHeader header = record_;
  const bool video = header.recType == REC_VIDEO;
  std::vector<uint8_t> headerBytes = header_;
  if (video) {
    const auto sIdx = references_->Map(sourceFrame_, record_.sIdx, videoWritten_);
    // A second field without its first is not a picture of its own.
    if (!sIdx && header.odd != 0) return output_->Error();
    // Any other frame whose reference was not written is kept, with -1 for no reference.
    header.sIdx = sIdx.value_or(-1);
    const auto encoded = EncodeVideoRecord(header);
    headerBytes.assign(encoded.begin(), encoded.end());
  }
  const int64_t headerAt = output_->Position();
  output_->Append(headerBytes);
  const int64_t dataAt = output_->Position();
  output_->Append(data_);
  // Index times count from the first record of the output, whichever input it came from.
  if (recordsWritten_ == 0) {
    firstTime_ = header.time;
    if (firstTime_ != 0.0) output_->Patch(0, EncodeFileHeader(3, firstTime_, {}));
  }
  if (video) {
    // Takes the reference in source numbering but the header as written, and needs videoWritten_
    // before it is raised: this frame's output number.
    references_->Wrote(sourceFrame_, record_.sIdx, videoWritten_, headerAt, header);
    ++videoWritten_;
  }
  lastTime_ = header.time;
  // The index points at the record's data, not at its header.
  index_.push_back({header.recType, dataAt, DifTimeBetween(header.time, firstTime_).value_or(0)});
  ++recordsWritten_;
  return output_->Error();
}

uint32_t TExportObj::Flush() {
  return output_ != nullptr ? output_->Flush() : platform::ERROR_INVALID_PARAMETER;
}

uint32_t TExportObj::CloseInput() {
  if (input_ == nullptr) return platform::ERROR_FILE_NOT_FOUND;
  if (references_ != nullptr) references_->EndSource();
  reader_.reset();
  input_.reset();
  return 0;
}

// Finish returns to this point if its flush fails, so it belongs between whole records.
void TExportObj::MarkKept() { whole_ = Now(); }

TExportObj::Written TExportObj::Now() const {
  return {output_ != nullptr ? output_->Position() : 0, index_.size(), recordsWritten_, videoWritten_, lastTime_};
}

bool TExportObj::AppendIndexAndTail() {
  if (recordsWritten_ == 0) return true;
  // Taken before the index is appended, because the tail must carry the index's starting offset.
  const int64_t indexAt = output_->Position();
  output_->Append(EncodeIndexRecord(index_));
  output_->Append(EncodeTailV3(indexAt, lastTime_));
  return output_->Flush() == 0;
}

uint32_t TExportObj::Finish() {
  // Comes before the flush: closing the input can still patch headers already written.
  CloseInput();
  if (output_ == nullptr) return platform::ERROR_INVALID_PARAMETER;
  references_.reset();
  const char* const exportName = "Korv_Play_ExportListToAvi";
  uint32_t error = output_->Flush();
  // After a good flush everything is kept; otherwise only what stood at the last MarkKept, or at
  // OpenOutput if there was none.
  const Written kept = error != 0 ? whole_ : Now();
  const auto giveUp = [&] {
    output_.reset();
    DeleteUnfinishedTarget(outputHostPath_, exportName);
    return error;
  };
  if (error != 0) {
    if (output_->CutBack(kept.end) != 0) return giveUp();
    // The index and counts shrink with the file, or the new index would list records that were cut
    // off.
    index_.resize(kept.indexEntries);
    recordsWritten_ = kept.records;
    videoWritten_ = kept.video;
    lastTime_ = kept.lastTime;
  }
  const bool indexed = AppendIndexAndTail();
  if (!indexed) {
    // An earlier flush error takes precedence over the index's error. The records are then kept
    // without an index.
    if (error == 0) error = output_->Error();
    if (output_->CutBack(kept.end) != 0) return giveUp();
  }
  const uint32_t closed = output_->Close();
  output_.reset();
  if (closed != 0) {
    DeleteUnfinishedTarget(outputHostPath_, exportName);
    return error != 0 ? error : closed;
  }
  // An output without video is deleted even when sound records were joined and no error occurred.
  if (videoWritten_ == 0) {
    DeleteWrittenTarget(outputHostPath_);
  } else if (error != 0) {
    DiagOutputLine((std::string(exportName) + ": Error writing file " + outputHostPath_ + ": it keeps the " +
                    std::to_string(recordsWritten_) + " records joined" +
                    (indexed ? "" : ", with no room for their index"))
                       .c_str());
  }
  return error;
}

int32_t TExportObj::InputPercent() const {
  // With no input opened yet the size is not positive, and the division is avoided. Position 50 of
  // 200 gives 25.
  if (inputSize_ <= 0) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(inputPosition_ * 100 / inputSize_, 0, 100));
}

}  // namespace brisca
