// The catalogue's disk worker, run through archive-index's code, on sparse
// archive disks written by archive-gen:
//  - a rescan that finds nothing new, of a disk with 100,000 fragment files,
//    against `find <root>/Korvane/events -name '*.frg'` on the same tree
//    (warm cache); aim: at most 2x find;
//  - the first scan of the same disk (fragments/s), against the same find,
//    with and without the worker's 10 ms pauses between batches of 200
//    records; aim without them: at most 5x find;
//  - one day's fragment list of 120 channels x 1440 fragments, read through
//    the worker's entry points and fragment buffer (ms).
//
// usage: bench_catalogue [folder] [fragments]   (default: a new folder under /tmp, 100000)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_folder.h"
#include "catalogue/database_library.h"
#include "catalogue/header_params.h"
#include "index_run.h"
#include "layout_writer.h"
#include "private_drive_map.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The median of three timed runs of find after one untimed run.
double FindMs(const std::string& root) {
  const std::string command = "find '" + root + "/Korvane/events' -name '*.frg' > /dev/null";
  std::vector<double> times;
  for (int run = 0; run < 4; ++run) {
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "bench_catalogue: find failed\n");
    if (run > 0) times.push_back(MsSince(start));
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

bool Write(const std::string& root, const archive_gen::LayoutSpec& spec) {
  std::string error;
  if (archive_gen::WriteLayout(root, spec, nullptr, &error)) return true;
  std::fprintf(stderr, "bench_catalogue: %s\n", error.c_str());
  return false;
}

// One run of archive-index's work; the time from the pass's start to the
// disk being available, and the time spent in the scan's pauses.
struct Timed {
  archive_index::IndexResult result;
  double scanMs = 0;
  double pausedMs = 0;
  bool scanned = false;
};

Timed RunTimed(const archive_index::PrivateDriveMap& drive) {
  Timed timed;
  std::atomic<int64_t> pausedUs{0};
  Clock::time_point started;
  archive_index::IndexOptions options;
  options.keepFreeKb = 0;
  options.passes = 1;
  options.scanPause = [&](uint32_t ms) {
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    pausedUs += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  };
  options.passObserver = [&](const korvane::TPassReport& report) {
    if (report.stage == korvane::TPassStage::Started) started = Clock::now();
    if (report.stage == korvane::TPassStage::Available) {
      timed.scanMs = MsSince(started);
      timed.scanned = report.scanned;
    }
  };
  timed.result = archive_index::RunIndex(drive, options, [](const std::string&) {},
                                         [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  timed.pausedMs = static_cast<double>(pausedUs.load()) / 1000.0;
  return timed;
}

int64_t Fragments(const archive_index::IndexResult& result) {
  int64_t total = 0;
  for (const auto& channel : result.channels) total += channel.fragments;
  return total;
}

// Sets the database's full-scan flag, so that its next open scans every channel again.
bool AskForFullScan(const archive_index::PrivateDriveMap& drive) {
  std::string path = drive.drive() + "\\KORVANE\\DORREL.VAB";
  CDataBase* database = nullptr;
  if (korvane::BoundOpenDB()(path.data(), 0, nullptr, &database) != DB_OK) return false;
  const bool set = database->SetParam(korvane::kParamFullScan, 1) == DB_OK;
  return database->Release() == DB_OK && set;
}

// The TabChannels of the first `count` channel indexes.
std::vector<int> TabChannels(int count) {
  std::vector<int> cameras;
  for (int index = 0; index < count; ++index) cameras.push_back(index / 24 * 1000 + index % 24);
  return cameras;
}

int ScanAndRescan(const std::string& root, int fragments) {
  // One-minute fragments, as the recorder writes them: 50 cameras over two days.
  archive_gen::LayoutSpec spec;
  spec.cameras = TabChannels(50);
  spec.days = 2;
  spec.fragmentsPerDay = std::clamp(fragments / (50 * 2), 1, 1440);
  spec.everyMs = 60'000;
  spec.firstStartMs = 0;
  if (!Write(root, spec)) return 1;
  const int64_t files = int64_t{50} * 2 * spec.fragmentsPerDay;
  const double find = FindMs(root);

  archive_index::PrivateDriveMap drive(root);
  if (!drive.ok()) return 1;
  const Timed first = RunTimed(drive);
  if (first.result.exitStatus != 0 || !first.scanned || Fragments(first.result) != files) {
    std::fprintf(stderr, "bench_catalogue: the first scan did not index %lld fragments\n", static_cast<long long>(files));
    return 1;
  }
  const double unpaused = first.scanMs - first.pausedMs;
  std::printf("first scan of %lld fragments: %.0f ms (%.0f fragments/s), find %.1f ms: ratio %.2f\n",
              static_cast<long long>(files), first.scanMs, static_cast<double>(files) * 1000.0 / first.scanMs, find,
              first.scanMs / find);
  std::printf("first scan without its %.0f ms of pauses between batches (aim at most 5x find): %.0f ms "
              "(%.0f fragments/s), find %.1f ms: ratio %.2f\n",
              first.pausedMs, unpaused, static_cast<double>(files) * 1000.0 / unpaused, find, unpaused / find);

  if (!AskForFullScan(drive)) {
    std::fprintf(stderr, "bench_catalogue: cannot ask the database for a full scan\n");
    return 1;
  }
  const double findAgain = FindMs(root);
  const Timed rescan = RunTimed(drive);
  if (rescan.result.exitStatus != 0 || !rescan.scanned || Fragments(rescan.result) != files) {
    std::fprintf(stderr, "bench_catalogue: the rescan went wrong\n");
    return 1;
  }
  std::printf("rescan with nothing new of %lld fragments (aim at most 2x find): %.0f ms, find %.1f ms: ratio %.2f\n",
              static_cast<long long>(files), rescan.scanMs, findAgain, rescan.scanMs / findAgain);
  return 0;
}

int DayList(const std::string& root) {
  archive_gen::LayoutSpec spec;
  spec.cameras = TabChannels(120);
  spec.days = 1;
  spec.fragmentsPerDay = 1440;
  spec.everyMs = 60'000;
  spec.firstStartMs = 0;
  if (!Write(root, spec)) return 1;
  archive_index::PrivateDriveMap drive(root);
  if (!drive.ok()) return 1;
  const Timed run = RunTimed(drive);
  if (run.result.exitStatus != 0 || Fragments(run.result) != int64_t{120} * 1440) {
    std::fprintf(stderr, "bench_catalogue: the day list came out wrong\n");
    return 1;
  }
  std::printf("one day's fragment list of 120 channels x 1440 fragments through the worker and its buffer: %llu ms\n",
              static_cast<unsigned long long>(run.result.listingMs));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const BenchFolder folder(argc, argv, "catalogue");
  if (!folder.ok()) return 1;
  const int fragments = argc > 2 ? std::atoi(argv[2]) : 100'000;
  archive_index::EngineBinding engine;
  if (!engine.ok()) {
    std::fprintf(stderr, "bench_catalogue: the index engine (Dorrel) could not be loaded\n");
    return 1;
  }
  int status = ScanAndRescan(folder.path() + "/scan", fragments);
  if (status == 0) status = DayList(folder.path() + "/day");
  return status;
}
