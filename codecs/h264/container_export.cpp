// The MP4 writer's export: checks the command record and hands each command
// to the writer the record's state names.
#include <cstdint>
#include <mutex>
#include <span>
#include <unordered_set>

#include "fennick/fennick_container.h"
#include "mp4_writer.h"
#include "platform/export.h"

namespace {

// The export passes the writer's results through unchanged, so each pair of codes must stay equal.
static_assert(fennick::kMp4Refused == kContainerRefused && fennick::kMp4WriteFailed == kContainerWriteFailed &&
              fennick::kMp4OpenFailed == kContainerOpenFailed && fennick::kMp4HeaderFailed == kContainerHeaderFailed);

// Writers this library made and has not freed, so that a state pointer the
// caller broke or made up is refused instead of used.
class LiveWriters {
 public:
  fennick::Mp4Writer* add() {
    auto* writer = new fennick::Mp4Writer;
    std::lock_guard<std::mutex> guard(lock_);
    writers_.insert(writer);
    return writer;
  }
  // The pointer is only compared with the stored ones and never dereferenced, so any value may be
  // passed in; an unknown one answers null.
  fennick::Mp4Writer* find(void* state) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = writers_.find(static_cast<fennick::Mp4Writer*>(state));
    return found == writers_.end() ? nullptr : *found;
  }
  // Unregisters before deleting, so find cannot answer a writer that is already gone. The delete
  // runs outside the lock, which keeps the writer's own clean-up from holding up other calls.
  void remove(fennick::Mp4Writer* writer) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      writers_.erase(writer);
    }
    delete writer;
  }

 private:
  std::mutex lock_;
  std::unordered_set<fennick::Mp4Writer*> writers_;
};

LiveWriters& Writers() {
  static LiveWriters writers;
  return writers;
}

}  // namespace

KORVANE_EXPORT int32_t kvContainer(CONTAINER_RECORD* record) {
  if (!record || record->command > kContainerNothing) return kContainerRefused;
  fennick::Mp4Writer* writer = nullptr;
  if (record->state) {
    writer = Writers().find(record->state);
    if (!writer) return kContainerRefused;
  } else if (record->command != kContainerSetFileName) {
    // Only kContainerSetFileName may come without a state, so the write and close cases below can
    // use writer without a null check.
    return kContainerRefused;
  }
  switch (record->command) {
    case kContainerSetFileName: {
      if (!record->data || record->length == 0) return kContainerRefused;
      const bool made = writer == nullptr;
      if (made) writer = Writers().add();
      const int32_t result =
          writer->setFileName(std::span<const char>(static_cast<const char*>(record->data), record->length));
      if (result != kContainerOk) {
        // A writer made by this call is dropped again and record->state stays null; one that
        // existed before stays registered and keeps its state.
        if (made) Writers().remove(writer);
        return result;
      }
      record->state = writer;
      return kContainerOk;
    }
    case kContainerWrite:
      if (!record->data || record->length == 0) return kContainerRefused;
      return writer->write(std::span<const uint8_t>(static_cast<const uint8_t*>(record->data), record->length),
                           {record->value5, record->width, record->height, record->value8});
    case kContainerClose: {
      // The result is fetched before remove deletes the writer. The state is cleared even when
      // closing failed, so the record cannot name a freed writer.
      const int32_t result = writer->close();
      Writers().remove(writer);
      record->state = nullptr;
      return result;
    }
    // Commands without a case of their own change nothing and succeed, provided the state is live.
    default:
      return kContainerOk;
  }
}
