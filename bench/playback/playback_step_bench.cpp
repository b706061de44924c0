// At the start and at the end of a two-hour fragment (180,000 frames at 25
// a second), for each format version: one playback clock step (30 ms of
// play: find the frame due, show it), and the played time a client asks for
// with every frame-ready message (Korv_Play_GetPlayedTimeEx). Decoding and
// drawing are no-ops, so the engine's own cost is measured. Each line ends
// in the ratio end / start: the end should cost the same as the start.
//
// usage: bench_playback_step [folder]   (default: a new folder under /tmp)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/create_frame_list.h"
#include "bench_folder.h"
#include "engine/play_engine.h"
#include "fragment_builder.h"
#include "platform/clock.h"

namespace {

class NoDecode : public brisca::PlaybackHooks {
 public:
  bool DecodeFrame(brisca::TFrameList&, const brisca::TFrameInfo& frame, int32_t,
                   brisca::DecodedPicture* picture) override {
    picture->width = 16;
    picture->height = 16;
    picture->bytesPerPixel = 1;
    picture->type = frame.Type;
    return true;
  }
  bool DrawFrame(brisca::TFrameList&, const brisca::DecodedPicture&, platform::HWND) override { return true; }
};

constexpr int kSteps = 4000;
constexpr int kQueries = 20000;
constexpr int kRuns = 6;

double Median(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// Microseconds per step over kSteps steps from play time fromMs; median of 5.
double StepMicros(brisca::PlayEngine& engine, platform::ManualClock& clock, int64_t fromMs) {
  std::vector<double> runs;
  for (int run = 0; run < kRuns; ++run) {
    engine.Stop();
    engine.ShowFrameByTime(fromMs);
    engine.Pause(false);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSteps; ++i) {
      clock.advance(30);
      engine.ClockStep();
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (run > 0) runs.push_back(us / kSteps);  // the first run reads headers lazily
  }
  return Median(runs);
}

// Microseconds per played-time query at the frame due at play time ms, as
// a client asks between two frames; median of 5.
double PlayedTimeMicros(brisca::PlayEngine& engine, int64_t ms) {
  engine.Stop();
  engine.ShowFrameByTime(ms);
  std::vector<double> runs;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kQueries; ++i) engine.PlayedTime();
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (run > 0) runs.push_back(us / kQueries);
  }
  return Median(runs);
}

void PrintComparison(const char* file, const char* what, double start, double end) {
  std::printf("%-16s %-18s start %9.3f us   end %9.3f us   ratio %.2f\n", file, what, start, end, end / start);
}

}  // namespace

int main(int argc, char** argv) {
  const BenchFolder folder(argc, argv, "playback");
  if (!folder.ok()) return 1;
  platform::ManualClock clock(1'000'000);
  platform::SetTestClock(&clock);

  struct Variant {
    const char* name;
    int version;
    archive_gen::Damage damage;
  };
  const Variant variants[] = {{"v1 without tail", 1, archive_gen::Damage::TailMissing},
                              {"v1", 1, archive_gen::Damage::None},
                              {"v2", 2, archive_gen::Damage::None},
                              {"v3", 3, archive_gen::Damage::None}};
  for (const Variant& v : variants) {
    archive_gen::FragmentSpec spec;
    spec.version = v.version;
    spec.kind = archive_gen::FrameKind::Opaque;
    spec.opaqueSize = 16;
    spec.frames = 180'000;
    spec.frameIntervalMs = 40;
    spec.startMs = (46'095LL * 86'400LL + 8 * 3600LL) * 1000LL;
    std::string error;
    auto fragment = archive_gen::BuildFragment(spec, &error);
    if (!fragment) {
      std::fprintf(stderr, "%s: %s\n", v.name, error.c_str());
      return 1;
    }
    if (v.damage != archive_gen::Damage::None) archive_gen::ApplyDamage(*fragment, v.damage);
    const std::string path = folder.path() + "/step-" + std::to_string(v.version) + "-" + std::to_string(int(v.damage)) + ".frg";
    if (!archive_gen::WriteBytes(path, fragment->bytes)) return 1;
    auto list = brisca::CreateFrameList(0, path);
    if (!list) return 1;
    brisca::EngineOptions options;
    options.hooks = std::make_shared<NoDecode>();
    options.runThread = false;
    brisca::PlayEngine engine(std::move(list), options);
    const int64_t duration = engine.List().DurationMS;
    const int64_t nearEnd = duration - kSteps * 30 - 1000;
    PrintComparison(v.name, "clock step", StepMicros(engine, clock, 0), StepMicros(engine, clock, nearEnd));
    PrintComparison(v.name, "GetPlayedTimeEx", PlayedTimeMicros(engine, 1000), PlayedTimeMicros(engine, nearEnd));
    std::filesystem::remove(path);
  }
  platform::SetTestClock(nullptr);
  return 0;
}
