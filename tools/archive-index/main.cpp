// archive-index: indexes an archive disk's folder with the catalogue's disk
// worker and prints what the index holds.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "index_run.h"
#include "private_drive_map.h"

namespace {

const char kUsage[] =
    "usage: archive-index DIR [--keep-free KB] [--passes N] [--seconds S]\n"
    "  maps DIR as a drive (in a drive map of its own) and runs the catalogue's disk worker on it\n"
    "  until its scan is complete and a cleaner step deleted nothing (or N passes), then prints\n"
    "  one line per channel (TabChannel, fragments, first and last archive time, days) and the\n"
    "  disk's events, and stops the worker. DIR/Korvane/Dorrel.vab is created or brought up to\n"
    "  date. --keep-free KB: free space the cleaner keeps by deleting the oldest fragments\n"
    "  (default 524288, as the program; 0 deletes nothing for space).\n"
    "  A folder the worker cannot read is listed again by it, 3 s after its scan and then ever\n"
    "  more seldom (up to every 30 s), until it can be read and its channels are scanned.\n"
    "  --passes N, --seconds S: gives up after N passes of the worker (each retried open, each\n"
    "  wait for the volume and each retry of a folder it cannot read counts) or S seconds, and\n"
    "  says where the worker stood.\n"
    "  Exit status 0 when the scan is complete and the database closed cleanly at the end; 1,\n"
    "  naming the folders it could not read, when the passes end with the scan not complete.\n";

std::atomic<bool> interrupted{false};

void OnSignal(int) { interrupted = true; }

bool ParseCount(const char* text, unsigned long long limit, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' && text[0] != '-' && value <= limit;
}

int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "archive-index: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  archive_index::IndexOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") return Usage("");
    if (argument == "--keep-free" || argument == "--passes" || argument == "--seconds") {
      unsigned long long value = 0;
      if (i + 1 >= argc || !ParseCount(argv[i + 1], argument == "--keep-free" ? 0xFFFF'FFFFull : 1'000'000, value)) {
        return Usage("a count is needed after " + argument);
      }
      ++i;
      if (argument == "--keep-free") options.keepFreeKb = static_cast<uint32_t>(value);
      else if (argument == "--passes") options.passes = static_cast<int>(value);
      else options.seconds = static_cast<uint32_t>(value);
      continue;
    }
    if (!argument.empty() && argument[0] == '-') return Usage("unknown option " + argument);
    if (!folder.empty()) return Usage("one folder only");
    folder = argument;
  }
  if (folder.empty()) return Usage("no folder");

  archive_index::PrivateDriveMap drive(folder);
  if (!drive.ok()) {
    std::fprintf(stderr, "archive-index: %s\n", drive.error().c_str());
    return 1;
  }
  archive_index::EngineBinding engine;
  if (!engine.ok()) {
    std::fprintf(stderr, "archive-index: the index engine (Dorrel) could not be loaded\n");
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  options.interrupted = &interrupted;
  const archive_index::IndexResult result = archive_index::RunIndex(
      drive, options,
      [](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      },
      [](const std::string& line) { std::fprintf(stderr, "archive-index: %s\n", line.c_str()); });
  return result.exitStatus;
}
