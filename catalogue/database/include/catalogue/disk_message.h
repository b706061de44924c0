// The disk messages: numbered texts of the program-wide table (program
// texts), filled in with typed values and queued on a disk's event log.
//
// The table's texts are the only formats: a value is always put in as it
// stands, so a path or a server name holding '%' comes out literally.
// Stateless apart from the read-only text table; safe from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace korvane {

class TDiskEventLog;

// Indexes of the disk messages that the disk side posts.
enum DiskMessage : int {
  kMsgDatesFound = 0,
  kMsgScanningDate = 1,
  kMsgChannelScanned = 2,
  kMsgDateCleared = 3,
  kMsgDeletedSummary = 4,
  kMsgDeleteByHand = 5,
  kMsgDeletingDate = 6,
  kMsgCannotReadDatabase = 7,
  kMsgCannotGetConstants = 8,
  kMsgWrongConstants = 9,
  kMsgCannotGetUserParams = 10,
  kMsgWrongVolumeSerial = 11,
  kMsgCannotStoreUserParams = 12,
  kMsgOpeningDatabase = 13,
  kMsgForeignDatabase = 14,
  kMsgDatabaseKept = 15,
  kMsgOtherClusterKept = 16,
  kMsgUnmappedFragment = 17,
  kMsgLockedUnknownHolder = 18,
  kMsgCannotOpenDatabase = 19,
  kMsgCreatingDatabase = 20,
  kMsgCannotCreateDatabase = 21,
  kMsgForeignDisk = 22,
  kMsgScanNeedsIni = 23,
  kMsgCreateNeedsIni = 24,
  kMsgChannelTableOpenError = 25,
  kMsgChannelTableCreateError = 26,
  kMsgBadArchivePath = 27,
  kMsgDiskStarted = 28,
  kMsgDiskStopped = 29,
  kMsgReadingDrive = 30,
  kMsgDriveMissing = 31,
  kMsgScanStarting = 32,
  kMsgScanFinished = 33,
  kMsgDiskAvailable = 34,
  kMsgDatabaseLocked = 35,
  kMsgDatabaseDeleted = 36,
  kMsgFolderUnreadable = 37,
  kMsgFolderReadAgain = 38,
};

// One value of a message: an integer (%d, printed in full 64 bits) or a text (%s).
class DiskMessageArg {
 public:
  template <class Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
  DiskMessageArg(Integer number) : isText_(false), number_(static_cast<int64_t>(number)) {}
  DiskMessageArg(std::string_view text) : isText_(true), text_(text) {}
  DiskMessageArg(const std::string& text) : isText_(true), text_(text) {}
  DiskMessageArg(const char* text) : isText_(true), text_(text != nullptr ? text : "") {}

  bool isText() const { return isText_; }
  int64_t number() const { return number_; }
  std::string_view text() const { return text_; }

 private:
  bool isText_;
  int64_t number_ = 0;
  std::string_view text_;
};

// The format with each %d and %s replaced by the next value and %% by '%'.
// A conversion without a value of its kind, any other conversion, and values
// left over are reported as failed assertions; the conversion then stays as
// it stands.
std::string FormatMessageText(std::string_view format, std::initializer_list<DiskMessageArg> args);

// Disk message `message` of the table, filled in with args.
std::string DiskMessageText(int message, std::initializer_list<DiskMessageArg> args);

// Queues disk message `message` on the log with its kind, code and value.
void PostDiskMessage(TDiskEventLog& log, int message, int32_t kind, int32_t code, intptr_t value,
                     std::initializer_list<DiskMessageArg> args = {});

}  // namespace korvane
