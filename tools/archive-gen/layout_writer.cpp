#include "layout_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "calendar.h"
#include "ms_per_day.h"
#include "recorder_names.h"

namespace archive_gen {
namespace {

// 1970-01-01 in ms since 1899-12-30.
constexpr int64_t kUnixEpochMs = 25'569 * kMsPerDay;

// The recorder's backslashes as host separators.
std::string HostForm(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A relative folder that stays below the root.
bool InsideRoot(const std::string& archivePath) {
  const std::filesystem::path path(HostForm(archivePath));
  if (archivePath.empty() || path.is_absolute()) return false;
  return std::none_of(path.begin(), path.end(), [](const std::filesystem::path& part) { return part == ".."; });
}

}  // namespace

std::vector<LayoutFile> PlanLayout(const LayoutSpec& spec) {
  const int64_t firstDay = spec.firstDayMs != 0 ? spec.firstDayMs / kMsPerDay * kMsPerDay
                                                : CalendarToMs(CalendarTime{2014, 5, 21});
  const auto pathCount = static_cast<int64_t>(std::max<size_t>(spec.archivePaths.size(), 1));
  std::vector<LayoutFile> files;
  for (int day = 0; day < spec.days; ++day) {
    for (const int camera : spec.cameras) {
      for (size_t p = 0; p < spec.archivePaths.size(); ++p) {
        const int64_t offset = spec.sameNamesOnEveryPath ? 0 : static_cast<int64_t>(p) * spec.everyMs / pathCount;
        for (int k = 0; k < spec.fragmentsPerDay; ++k) {
          LayoutFile file;
          file.archivePath = spec.archivePaths[p];
          file.camera = camera;
          file.startMs = firstDay + day * kMsPerDay + spec.firstStartMs + offset + k * spec.everyMs;
          file.size = spec.size;
          files.push_back(std::move(file));
        }
      }
    }
  }
  return files;
}

std::string LayoutFilePath(const std::string& root, const LayoutFile& file) {
  return root + "/" + file.archivePath + "/" + HostForm(FragmentRelativeName(file.camera, file.startMs));
}

bool WriteLayoutFile(const std::string& root, const LayoutFile& file, std::string* error) {
  if (!InsideRoot(file.archivePath)) {
    *error = "the archive path must be a folder below the root: " + file.archivePath;
    return false;
  }
  const std::string path = LayoutFilePath(root, file);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const int fd = ec ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool written = fd >= 0 && ftruncate(fd, static_cast<off_t>(file.size)) == 0;
  if (written) {
    const int64_t seconds = file.lastWriteUnix.value_or((file.startMs - kUnixEpochMs) / 1000);
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    written = futimens(fd, times) == 0;
  }
  if (fd >= 0 && close(fd) != 0) written = false;
  if (!written) *error = "cannot write " + path;
  return written;
}

bool WriteLayout(const std::string& root, const LayoutSpec& spec, std::vector<LayoutFile>* written,
                 std::string* error) {
  for (const LayoutFile& file : PlanLayout(spec)) {
    if (!WriteLayoutFile(root, file, error)) return false;
    if (written != nullptr) written->push_back(file);
  }
  return true;
}

}  // namespace archive_gen
