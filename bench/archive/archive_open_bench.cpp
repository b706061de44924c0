// Opening a one-hour version-3 fragment (90,000 frames at 25 a second)
// against a plain read of its index block, and the index rebuild of the same
// file without index and tail against reading the whole file once. Warm
// cache: every measurement runs after a first untimed pass.
//
// usage: bench_archive_open [folder]   (default: a new folder under /tmp)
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

double MedianMs(int runs, const std::function<void()>& body) {
  body();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::unique_ptr<platform::File> Open(const std::string& path) {
  return platform::OpenFile(path, platform::OpenOptions{});
}

}  // namespace

int main(int argc, char** argv) {
  const BenchFolder folder(argc, argv, "archive");
  if (!folder.ok()) return 1;
  archive_gen::FragmentSpec spec;
  spec.version = 3;
  spec.kind = archive_gen::FrameKind::Opaque;
  spec.opaqueSize = 1500;
  spec.frames = 90'000;
  spec.startMs = 45'366LL * 86'400'000 + 10 * 3'600'000;
  std::string error;
  auto fragment = archive_gen::BuildFragment(spec, &error);
  if (!fragment) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string indexed = folder.path() + "/hour.frg";
  const std::string tailless = folder.path() + "/hour-no-index.frg";
  archive_gen::WriteBytes(indexed, fragment->bytes);
  const int64_t indexAt = fragment->indexOffset;
  const int64_t indexBytes = fragment->tailOffset - indexAt;
  archive_gen::ApplyDamage(*fragment, archive_gen::Damage::TailMissing);
  archive_gen::WriteBytes(tailless, fragment->bytes);
  fragment.reset();

  size_t frames = 0;
  const double openMs = MedianMs(15, [&] {
    auto list = brisca::CreateFrameList(-1, indexed);
    frames = list ? static_cast<size_t>(list->ListCount()) : 0;
  });
  const double indexReadMs = MedianMs(15, [&] {
    auto file = Open(indexed);
    std::vector<uint8_t> block(static_cast<size_t>(indexBytes));
    if (file) file->readAt(static_cast<uint64_t>(indexAt), block);
  });
  size_t rebuilt = 0;
  const double rebuildMs = MedianMs(5, [&] {
    auto list = brisca::CreateFrameList(-1, tailless);
    rebuilt = list ? static_cast<size_t>(list->ListCount()) : 0;
  });
  const double wholeReadMs = MedianMs(5, [&] {
    auto file = Open(tailless);
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t at = 0;
    size_t done = 0;
    while (file && file->readSomeAt(at, buffer, &done) == 0 && done > 0) at += done;
  });

  std::printf("one-hour version-3 fragment: %zu frames, %.1f MB, index block %lld bytes\n", frames,
              static_cast<double>(std::filesystem::file_size(indexed)) / 1e6, static_cast<long long>(indexBytes));
  std::printf("open with index:        %9.2f ms   plain index read: %9.2f ms   ratio %.1f\n", openMs, indexReadMs,
              openMs / indexReadMs);
  std::printf("open with rebuild:      %9.2f ms   whole-file read:  %9.2f ms   ratio %.1f   (%zu frames)\n", rebuildMs,
              wholeReadMs, rebuildMs / wholeReadMs, rebuilt);
  return frames == 90'000 && rebuilt == 90'000 ? 0 : 1;
}
