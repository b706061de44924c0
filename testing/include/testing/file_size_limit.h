// A full disk for everything this process writes, through every layer of
// the real libraries: while the object lives, no file may grow past `bytes`
// (the host's file size limit), so a write beyond fails as on a full disk
// after what fits of it was written. SIGXFSZ is ignored meanwhile. Both are
// put back at the end; commands a test runs (ffprobe) must run after that,
// as they would inherit the limit.
// Not thread-safe: the limit is the process's.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace testing_support {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &kept_), 0);
    kept_signal_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = kept_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &kept_);
    signal(SIGXFSZ, kept_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit kept_{};
  sighandler_t kept_signal_ = SIG_DFL;
};

}  // namespace testing_support
