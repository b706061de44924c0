// Archive disks of sparse fragment files in the recorder's layout, for tests
// of the catalogue's scanner and cleaner, which look only at names, sizes
// and write times: days x cameras x archive paths, files of any size at
// almost no cost. Not thread-safe (writes files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace archive_gen {

struct LayoutFile {
  std::string archivePath = "Korvane";  // folder below the disk's root, '/' between levels
  int camera = 1;                       // TabChannel
  int64_t startMs = 0;                  // local time, ms since 1899-12-30; the name keeps whole seconds
  uint64_t size = 0;                    // bytes, none of them written
  // Last write as seconds since 1970-01-01 UTC; unset: the start time taken
  // as UTC, a recording finished long ago.
  std::optional<int64_t> lastWriteUnix;
};

struct LayoutSpec {
  std::vector<std::string> archivePaths = {"Korvane"};
  std::vector<int> cameras = {1};
  int64_t firstDayMs = 0;             // midnight of the first day; 0 = 2014-05-21
  int days = 1;
  int fragmentsPerDay = 3;            // per camera and archive path
  int64_t firstStartMs = 8 * 3'600'000;  // the day's first fragment, after midnight
  int64_t everyMs = 600'000;          // between a camera's fragments on one path
  uint64_t size = 2'048'000;
  // Every path gets the same names; otherwise path p starts p * everyMs / paths later.
  bool sameNamesOnEveryPath = false;
};

// The files a layout describes, oldest first for each day, camera and path.
std::vector<LayoutFile> PlanLayout(const LayoutSpec& spec);
// The host path of the file on a disk whose root folder is root.
std::string LayoutFilePath(const std::string& root, const LayoutFile& file);
// Writes one file (and its folders); false with *error on failure.
bool WriteLayoutFile(const std::string& root, const LayoutFile& file, std::string* error);
// Writes every file of the layout; *written gets them in order.
bool WriteLayout(const std::string& root, const LayoutSpec& spec, std::vector<LayoutFile>* written,
                 std::string* error);

}  // namespace archive_gen
