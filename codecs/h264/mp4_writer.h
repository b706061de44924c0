// Writes an H.264 elementary stream, given access unit by access unit in
// Annex B form, into an MP4 file through libavformat, with the index ahead
// of the data. Pictures are 25 per second in the order they are given.
// REQUIRES: external synchronization (one writer belongs to one thread).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct AVFormatContext;

namespace fennick {

// Results of the container export.
inline constexpr int32_t kMp4Ok = 0;
inline constexpr int32_t kMp4Refused = -1;        // bad argument, order or first unit
inline constexpr int32_t kMp4WriteFailed = -2;    // no format, a packet or the file's end not written
inline constexpr int32_t kMp4OpenFailed = -3;     // the file could not be opened
inline constexpr int32_t kMp4HeaderFailed = -4;   // the file's header could not be written

// Longest file name taken, in bytes.
inline constexpr size_t kMaxFileNameBytes = 4095;

struct Mp4StreamValues {
  uint32_t value5 = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t value8 = 0;
};

class Mp4Writer {
 public:
  Mp4Writer() = default;
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // The name is the bytes up to the first zero, at most name.size() of them.
  // kMp4Refused for an empty or overlong name, or once the file is open.
  int32_t setFileName(std::span<const char> name);

  // The first call opens the file; it needs a unit that opens the stream
  // (see OpensStream) and picture dimensions of 1 to 65535. Units before the
  // first one holding an IDR slice are dropped. kMp4Ok or a failure code;
  // a failed first call leaves nothing open and may be retried.
  int32_t write(std::span<const uint8_t> unit, const Mp4StreamValues& values);

  // Finishes the file and lets it go: kMp4Ok, or kMp4WriteFailed when its
  // end could not be written.
  int32_t close();

 private:
  int32_t open(std::span<const uint8_t> first);
  void discard();

  std::string fileName_;
  Mp4StreamValues values_;
  AVFormatContext* format_ = nullptr;
  bool opened_ = false;
  int64_t packetsWritten_ = 0;
  int streamIndex_ = -1;
  bool waitingForKey_ = true;
};

}  // namespace fennick
