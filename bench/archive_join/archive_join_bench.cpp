// Joining three version-3 fragments of 20 minutes each (30,000 frames of
// 4 KiB at 25 a second, with sound blocks) into one file, against `cp` of
// the same three files: the join reads and writes the same bytes, plus the
// records' check words and the index. Warm cache: each runs once untimed,
// then the median of the timed runs. One line ending in "ratio N.NN"
// (ours / anchor).
//
// usage: bench_archive_join [folder]   (default: a new folder under /tmp, removed afterwards)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "export/archive_join.h"
#include "fragment_builder.h"
#include "platform/files.h"

namespace {

constexpr int kRuns = 5;
constexpr int kInputs = 3;

double TimedMs(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double WarmMs(const std::function<void()>& body) {
  body();
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) times.push_back(TimedMs(body));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

bool WriteInput(const std::string& path, int index) {
  archive_gen::FragmentSpec spec;
  spec.kind = archive_gen::FrameKind::Opaque;
  spec.opaqueSize = 4096;
  spec.frames = 30'000;
  spec.sound = true;
  spec.camera = 1001 + index;
  spec.seed = static_cast<uint32_t>(index + 1);
  spec.startMs = 45'366LL * 86'400'000 + 10 * 3'600'000 + index * 1'200'000LL;
  std::string error;
  const auto fragment = archive_gen::BuildFragment(spec, &error);
  if (!fragment) std::fprintf(stderr, "%s\n", error.c_str());
  return fragment && archive_gen::WriteBytes(path, fragment->bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const BenchFolder folder(argc, argv, "archive-join");
  if (!folder.ok()) return 1;
  std::vector<std::string> inputs;
  for (int i = 0; i < kInputs; ++i) {
    inputs.push_back(folder.path() + "/input-" + std::to_string(i) + ".frg");
    if (!WriteInput(inputs.back(), i)) return 1;
  }
  const std::string joined = folder.path() + "/joined.frg";
  bool joinedWell = true;
  const double joinMs = WarmMs([&] {
    platform::DeleteFile(joined);
    joinedWell = brisca::JoinArchiveFiles(inputs, joined) && joinedWell;
  });
  if (!joinedWell) {
    std::fprintf(stderr, "the join failed\n");
    return 1;
  }
  std::string copy = "cp";
  for (const auto& input : inputs) copy += " '" + input + "'";
  copy += " '" + folder.path() + "/copies/'";
  platform::CreateDirectoryTree(folder.path() + "/copies");
  bool copiedWell = true;
  const double copyMs = WarmMs([&] {
    for (int i = 0; i < kInputs; ++i) platform::DeleteFile(folder.path() + "/copies/input-" + std::to_string(i) + ".frg");
    copiedWell = std::system(copy.c_str()) == 0 && copiedWell;
  });
  if (!copiedWell) return 1;
  const auto file = platform::OpenFile(joined, platform::OpenOptions{});
  const auto size = file ? file->size() : std::nullopt;
  std::printf("join of %d fragments (%.0f MiB)    %9.2f ms   cp of the same files %9.2f ms   ratio %.2f\n", kInputs,
              size ? static_cast<double>(*size) / (1 << 20) : 0.0, joinMs, copyMs, joinMs / copyMs);
  return 0;
}
