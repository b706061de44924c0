// An AVI file being written through the AVI writer, and what the export
// knows of it: the format its sound stream took, and the first write the
// writer refused (after which the file takes nothing: its disk is full or it
// is at the AVI format's limits). Closing it deletes a file that the writer
// could not finish, so that no reader takes a part for the whole.
// Not thread-safe: one export at a time (see ExportTurn).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "export/avi_writer.h"

namespace brisca {

struct AviTarget {
  void* file = nullptr;
  std::string path;
  // The format of its sound stream: the one it was created with, else that
  // of the first block written; none before.
  std::optional<platform::WAVEFORMATEX> soundFormat;
  // The AVI time of the first write the writer refused.
  std::optional<int64_t> refusedAtMs;
};

// Closes the target's file; true when the writer finished it. A file it
// could not finish is deleted (only a regular file) with a log line, and the
// answer is false. A file finished after a refused write is kept, with a log
// line that it ends there. exportName opens the log lines.
bool CloseAviTarget(AviWriter& writer, AviTarget& target, const char* exportName);

// Closes the target as CloseAviTarget when it is still open as the scope
// ends, an exception on the way included: no AVI is left unfinished.
class AviTargetCloser {
 public:
  AviTargetCloser(AviWriter& writer, AviTarget& target, const char* exportName)
      : writer_(writer), target_(target), exportName_(exportName) {}
  ~AviTargetCloser() {
    if (target_.file != nullptr) CloseAviTarget(writer_, target_, exportName_);
  }
  AviTargetCloser(const AviTargetCloser&) = delete;
  AviTargetCloser& operator=(const AviTargetCloser&) = delete;

 private:
  AviWriter& writer_;
  AviTarget& target_;
  const char* exportName_;
};

}  // namespace brisca
