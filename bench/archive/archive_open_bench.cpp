// Reading one-hour fragments (90,000 frames at 25 a second) against the
// plainest read of the same bytes:
//  - opening a version-3 file with its index, against reading the index block;
//  - the index rebuild of that file without index and tail, and the lazy scan
//    of a version-1 file without tail from its first frame to its end,
//    against reading the whole file once in 1 MiB blocks.
// Warm cache: every measurement runs after a first untimed pass. Cold cache:
// the file's pages are dropped before every run, for ours and the anchor
// alike; where the page cache cannot be dropped the cold lines are left out.
// Each comparison is one line ending in "ratio N.NN" (ours / anchor).
//
// usage: bench_archive_open [folder]   (default: a new folder under /tmp, removed afterwards)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/create_frame_list.h"
#include "bench_folder.h"
#include "fragment_builder.h"
#include "platform/files.h"

namespace {

constexpr int kWarmRuns = 5;
constexpr int kColdRuns = 3;

double TimedMs(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double WarmMs(int runs, const std::function<void()>& body) {
  body();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(TimedMs(body));
  return Median(times);
}

// Writes the file's pages back and asks the kernel to drop them.
void DropFromCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// Share of the file's pages in the page cache, 0 to 1; -1 when unknown.
double ResidentShare(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const auto size = static_cast<size_t>(lseek(fd, 0, SEEK_END));
  void* map = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  close(fd);
  if (map == MAP_FAILED) return -1;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  double share = -1;
  if (mincore(map, size, resident.data()) == 0) {
    share = static_cast<double>(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; })) /
            static_cast<double>(resident.size());
  }
  munmap(map, size);
  return share;
}

bool CanDropCache(const std::string& path) {
  DropFromCache(path);
  const double share = ResidentShare(path);
  return share >= 0 && share < 0.05;
}

double ColdMs(int runs, const std::string& path, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    DropFromCache(path);
    times.push_back(TimedMs(body));
  }
  return Median(times);
}

std::unique_ptr<platform::File> Open(const std::string& path) {
  return platform::OpenFile(path, platform::OpenOptions{});
}

void ReadWhole(const std::string& path) {
  auto file = Open(path);
  std::vector<uint8_t> buffer(1 << 20);
  uint64_t at = 0;
  size_t done = 0;
  while (file && file->readSomeAt(at, buffer, &done) == 0 && done > 0) at += done;
}

void Report(const char* ours, double oursMs, const char* anchor, double anchorMs) {
  std::printf("%-34s %9.2f ms   %-24s %9.2f ms   ratio %.2f\n", ours, oursMs, anchor, anchorMs, oursMs / anchorMs);
}

std::optional<archive_gen::Fragment> HourFragment(int version) {
  archive_gen::FragmentSpec spec;
  spec.version = version;
  spec.kind = archive_gen::FrameKind::Opaque;
  spec.opaqueSize = 1500;
  spec.frames = 90'000;
  spec.startMs = 45'366LL * 86'400'000 + 10 * 3'600'000;
  std::string error;
  auto fragment = archive_gen::BuildFragment(spec, &error);
  if (!fragment) std::fprintf(stderr, "%s\n", error.c_str());
  return fragment;
}

}  // namespace

int main(int argc, char** argv) {
  const BenchFolder folder(argc, argv, "archive");
  if (!folder.ok()) return 1;
  auto fragment = HourFragment(3);
  auto v1 = HourFragment(1);
  if (!fragment || !v1) return 1;
  const std::string indexed = folder.path() + "/hour.frg";
  const std::string tailless = folder.path() + "/hour-no-index.frg";
  const std::string v1Tailless = folder.path() + "/hour-v1-no-tail.frg";
  archive_gen::WriteBytes(indexed, fragment->bytes);
  const int64_t indexAt = fragment->indexOffset;
  const int64_t indexBytes = fragment->tailOffset - indexAt;
  archive_gen::ApplyDamage(*fragment, archive_gen::Damage::TailMissing);
  archive_gen::WriteBytes(tailless, fragment->bytes);
  fragment.reset();
  archive_gen::ApplyDamage(*v1, archive_gen::Damage::TailMissing);
  archive_gen::WriteBytes(v1Tailless, v1->bytes);
  v1.reset();

  size_t frames = 0;
  const auto open = [&] {
    auto list = brisca::CreateFrameList(-1, indexed);
    frames = list ? static_cast<size_t>(list->ListCount()) : 0;
  };
  const auto readIndex = [&] {
    auto file = Open(indexed);
    std::vector<uint8_t> block(static_cast<size_t>(indexBytes));
    if (file) file->readAt(static_cast<uint64_t>(indexAt), block);
  };
  size_t rebuilt = 0;
  const auto rebuild = [&] {
    auto list = brisca::CreateFrameList(-1, tailless);
    rebuilt = list ? static_cast<size_t>(list->ListCount()) : 0;
  };
  size_t scanned = 0;
  const auto scan = [&] {
    auto list = brisca::CreateFrameList(-1, v1Tailless);
    if (list == nullptr) return;
    list->GetFrameInfo(list->ListCount() - 1);
    scanned = static_cast<size_t>(list->ListCount());
  };

  std::printf("one-hour version-3 fragment: %.1f MB, index block %lld bytes; version 1 without tail: %.1f MB\n",
              static_cast<double>(std::filesystem::file_size(indexed)) / 1e6, static_cast<long long>(indexBytes),
              static_cast<double>(std::filesystem::file_size(v1Tailless)) / 1e6);
  Report("open with index (warm)", WarmMs(15, open), "index block read", WarmMs(15, readIndex));
  Report("v3 index rebuild (warm)", WarmMs(kWarmRuns, rebuild), "whole-file read",
         WarmMs(kWarmRuns, [&] { ReadWhole(tailless); }));
  Report("v1 lazy scan to the end (warm)", WarmMs(kWarmRuns, scan), "whole-file read",
         WarmMs(kWarmRuns, [&] { ReadWhole(v1Tailless); }));
  if (CanDropCache(tailless)) {
    Report("v3 index rebuild (cold)", ColdMs(kColdRuns, tailless, rebuild), "whole-file read (cold)",
           ColdMs(kColdRuns, tailless, [&] { ReadWhole(tailless); }));
    Report("v1 lazy scan to the end (cold)", ColdMs(kColdRuns, v1Tailless, scan), "whole-file read (cold)",
           ColdMs(kColdRuns, v1Tailless, [&] { ReadWhole(v1Tailless); }));
  } else {
    std::printf("cold cache: the page cache cannot be dropped here (POSIX_FADV_DONTNEED left the pages resident)\n");
  }
  std::printf("frames: %zu with index, %zu rebuilt, %zu scanned\n", frames, rebuilt, scanned);
  return frames == 90'000 && rebuilt == 90'000 && scanned == 90'000 ? 0 : 1;
}
