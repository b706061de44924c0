// The wave-out calls on the null device: pacing, reset, close, the format
// mapper's G.711 and the checks of their arguments.
#include "platform/wave_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/g711.h"
#include "platform/window.h"
#include "testing/wave_volume.h"

namespace {

using namespace platform;
using SteadyClock = std::chrono::steady_clock;

// Chosen at the first wave-out call, so set before any test runs.
const bool kNullSound = [] { return setenv("KORVANE_SOUND", "null", 1) == 0; }();

WAVEFORMATEX Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, align * rate, align, bits, 0};
}

// 8 kHz, 8-bit mono: 8000 bytes a second.
const WAVEFORMATEX kSlowPcm = Pcm(1, 8000, 8);

// One code byte per sample, as the recorder sends G.711.
WAVEFORMATEX G711(uint16_t tag, uint16_t channels, uint32_t rate) {
  return WAVEFORMATEX{tag, channels, rate, channels * rate, channels, 8, 0};
}

struct Notice {
  uint32_t message;
  WPARAM handle;
  WAVEHDR* header;
  SteadyClock::time_point at;
};

// A callback window on the test's thread that keeps every wave-out notice.
class NoticeWindow {
 public:
  NoticeWindow()
      : window_(CreateMessageWindow([this](HWND, uint32_t message, WPARAM wParam, LPARAM lParam) {
          if (message >= MM_WOM_OPEN && message <= MM_WOM_DONE)
            notices_.push_back({message, wParam, reinterpret_cast<WAVEHDR*>(lParam), SteadyClock::now()});
          return LRESULT{0};
        })) {}
  ~NoticeWindow() { DestroyWindow(window_); }

  uintptr_t callback() const { return reinterpret_cast<uintptr_t>(window_); }
  std::vector<Notice> done() const {
    std::vector<Notice> found;
    for (const Notice& notice : notices_)
      if (notice.message == MM_WOM_DONE) found.push_back(notice);
    return found;
  }
  bool waitForDone(size_t count) {
    return PumpUntil([&] { return done().size() >= count; }, 20000);
  }
  const std::vector<Notice>& all() const { return notices_; }

 private:
  std::vector<Notice> notices_;
  HWND window_;
};

// Blocks with headers, each filled with its own byte pattern.
struct Blocks {
  Blocks(size_t count, size_t bytes) : data(count), headers(count) {
    for (size_t i = 0; i < count; ++i) {
      data[i].resize(bytes);
      for (size_t j = 0; j < bytes; ++j) data[i][j] = static_cast<char>(i * 31 + j);
      headers[i] = WAVEHDR{};
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = static_cast<uint32_t>(bytes);
      headers[i].dwFlags = WHDR_DONE;
    }
  }
  std::vector<uint8_t> all() const {
    std::vector<uint8_t> joined;
    for (const auto& block : data) joined.insert(joined.end(), block.begin(), block.end());
    return joined;
  }
  std::vector<std::vector<char>> data;
  std::vector<WAVEHDR> headers;
};

class WaveOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kNullSound);
    SetNullWaveOutRecording(true);
  }
  void TearDown() override { SetNullWaveOutRecording(false); }

  HWAVEOUT Open(const WAVEFORMATEX& format = kSlowPcm) {
    HWAVEOUT handle = nullptr;
    EXPECT_EQ(waveOutOpen(&handle, 0, &format, window_.callback(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    return handle;
  }
  void PrepareAndWrite(HWAVEOUT handle, Blocks& blocks) {
    for (WAVEHDR& header : blocks.headers) {
      ASSERT_EQ(waveOutPrepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      ASSERT_EQ(waveOutWrite(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
  }
  // Restarts the paused device: every block comes back done, in order, each
  // no sooner than the durations of it and the blocks before it.
  void RestartAndExpectDoneInOrder(HWAVEOUT handle, const Blocks& blocks, std::chrono::milliseconds perBlock) {
    const SteadyClock::time_point started = SteadyClock::now();
    ASSERT_EQ(waveOutRestart(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(window_.waitForDone(blocks.headers.size()));
    const std::vector<Notice> done = window_.done();
    ASSERT_EQ(done.size(), blocks.headers.size());
    for (size_t i = 0; i < done.size(); ++i) {
      EXPECT_EQ(done[i].handle, reinterpret_cast<WPARAM>(handle));
      EXPECT_EQ(done[i].header, &blocks.headers[i]);
      EXPECT_GE(done[i].at - started, perBlock * static_cast<int>(i + 1)) << "block " << i;
      EXPECT_EQ(blocks.headers[i].dwFlags, WHDR_DONE | WHDR_PREPARED);
    }
  }

  NoticeWindow window_;
};

TEST_F(WaveOutTest, NullDeviceIsTheOnlyDeviceAndReportsItsCaps) {
  EXPECT_EQ(waveOutGetNumDevs(), 1u);
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Null sound output");
  EXPECT_EQ(caps.wChannels, 2);
  EXPECT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &caps, sizeof(caps)), MMSYSERR_NOERROR);

  // A short record gets only what fits.
  WAVEOUTCAPSA partial;
  std::memset(&partial, 0x55, sizeof(partial));
  ASSERT_EQ(waveOutGetDevCapsA(0, &partial, 8), MMSYSERR_NOERROR);
  EXPECT_EQ(partial.vDriverVersion, caps.vDriverVersion);
  EXPECT_EQ(partial.szPname[0], 0x55);

  EXPECT_EQ(waveOutGetDevCapsA(1, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutGetDevCapsA(0, nullptr, sizeof(caps)), MMSYSERR_INVALPARAM);
}

TEST_F(WaveOutTest, OpenChecksDeviceFormatAndCallback) {
  WAVEFORMATEX badAlign = kSlowPcm;
  badAlign.nBlockAlign = 2;
  WAVEFORMATEX badRate = Pcm(2, 44100, 16);
  badRate.nAvgBytesPerSec = 44100;
  WAVEFORMATEX adpcm = Pcm(1, 8000, 4);
  adpcm.wFormatTag = 64;
  WAVEFORMATEX twelveBits = Pcm(1, 8000, 16);
  twelveBits.wBitsPerSample = 12;
  const WAVEFORMATEX stereo = Pcm(2, 44100, 16);

  HWAVEOUT handle = nullptr;
  const uintptr_t window = window_.callback();
  struct Case {
    const char* what;
    HWAVEOUT* handle;
    uint32_t device;
    const WAVEFORMATEX* format;
    uintptr_t callback;
    uint32_t flags;
    MMRESULT expected;
  };
  const Case cases[] = {
      {"unknown device", &handle, 1, &stereo, window, CALLBACK_WINDOW, MMSYSERR_BADDEVICEID},
      {"null format", &handle, 0, nullptr, window, CALLBACK_WINDOW, MMSYSERR_INVALPARAM},
      {"null handle", nullptr, 0, &stereo, window, CALLBACK_WINDOW, MMSYSERR_INVALPARAM},
      {"callback not a window", &handle, 0, &stereo, 12345, CALLBACK_WINDOW, MMSYSERR_INVALPARAM},
      {"function callback", &handle, 0, &stereo, window, 0x00030000, MMSYSERR_INVALFLAG},
      {"block align", &handle, 0, &badAlign, window, CALLBACK_WINDOW, WAVERR_BADFORMAT},
      {"byte rate", &handle, 0, &badRate, window, CALLBACK_WINDOW, WAVERR_BADFORMAT},
      {"12 bits", &handle, 0, &twelveBits, window, CALLBACK_WINDOW, WAVERR_BADFORMAT},
      {"ADPCM", &handle, 0, &adpcm, window, CALLBACK_WINDOW, WAVERR_BADFORMAT},
      {"ADPCM mapped", &handle, 0, &adpcm, window, CALLBACK_WINDOW | WAVE_MAPPED, WAVERR_BADFORMAT},
      {"query without handle", nullptr, 0, &stereo, 0, WAVE_FORMAT_QUERY, MMSYSERR_NOERROR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(waveOutOpen(c.handle, c.device, c.format, c.callback, 0, c.flags), c.expected) << c.what;
    EXPECT_EQ(handle, nullptr) << c.what;
  }

  for (uint32_t device : {0u, WAVE_MAPPER}) {
    ASSERT_EQ(waveOutOpen(&handle, device, &stereo, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
  }
}

// Only the mapper turns G.711 into PCM; a query answers as the open would.
TEST_F(WaveOutTest, MappedOpenTakesWellFormedG711AndNoOtherCodedFormat) {
  auto with = [](WAVEFORMATEX format, auto change) {
    change(format);
    return format;
  };
  const WAVEFORMATEX muLaw = G711(WAVE_FORMAT_MULAW, 1, 8000);
  const WAVEFORMATEX aLaw = G711(WAVE_FORMAT_ALAW, 2, 44100);
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    uint32_t flags;
    MMRESULT expected;
  };
  const Case cases[] = {
      {"mu-law mapped", muLaw, WAVE_MAPPED, MMSYSERR_NOERROR},
      {"A-law stereo mapped", aLaw, WAVE_MAPPED, MMSYSERR_NOERROR},
      {"mu-law unmapped", muLaw, 0, WAVERR_BADFORMAT},
      {"A-law unmapped", aLaw, 0, WAVERR_BADFORMAT},
      {"PCM mapped", kSlowPcm, WAVE_MAPPED, MMSYSERR_NOERROR},
      {"mu-law at 16 bits", with(muLaw, [](auto& f) { f.wBitsPerSample = 16; }), WAVE_MAPPED, WAVERR_BADFORMAT},
      {"mu-law block of 2", with(muLaw, [](auto& f) { f.nBlockAlign = 2; }), WAVE_MAPPED, WAVERR_BADFORMAT},
      {"A-law byte rate", with(aLaw, [](auto& f) { f.nAvgBytesPerSec = 44100; }), WAVE_MAPPED, WAVERR_BADFORMAT},
      {"A-law no channels", G711(WAVE_FORMAT_ALAW, 0, 8000), WAVE_MAPPED, WAVERR_BADFORMAT},
      {"mu-law rate the device lacks", G711(WAVE_FORMAT_MULAW, 1, 500), WAVE_MAPPED, WAVERR_BADFORMAT},
      {"MS ADPCM mapped", with(Pcm(1, 8000, 4), [](auto& f) { f.wFormatTag = 2; }), WAVE_MAPPED, WAVERR_BADFORMAT},
      {"IMA ADPCM mapped", with(Pcm(1, 8000, 4), [](auto& f) { f.wFormatTag = 17; }), WAVE_MAPPED,
       WAVERR_BADFORMAT},
      {"G.726 mapped", with(Pcm(1, 8000, 4), [](auto& f) { f.wFormatTag = 64; }), WAVE_MAPPED, WAVERR_BADFORMAT},
      {"G.711 sized G.726 mapped", with(muLaw, [](auto& f) { f.wFormatTag = 64; }), WAVE_MAPPED,
       WAVERR_BADFORMAT},
  };
  for (const Case& c : cases) {
    HWAVEOUT handle = nullptr;
    EXPECT_EQ(waveOutOpen(nullptr, 0, &c.format, 0, 0, c.flags | WAVE_FORMAT_QUERY), c.expected) << c.what;
    ASSERT_EQ(waveOutOpen(&handle, WAVE_MAPPER, &c.format, 0, 0, c.flags), c.expected) << c.what;
    EXPECT_EQ(handle != nullptr, c.expected == MMSYSERR_NOERROR) << c.what;
    if (handle) {
      EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR) << c.what;
    }
  }
}

struct G711Kind {
  const char* name;
  WAVEFORMATEX format;
  int16_t (*expand)(uint8_t);
};

class WaveOutG711Test : public WaveOutTest, public ::testing::WithParamInterface<G711Kind> {};

// The device plays each block's samples expanded, in order, paced at the
// PCM rate; the caller's blocks come back done and unchanged.
TEST_P(WaveOutG711Test, MappedDevicePlaysTheExpandedSamplesInOrder) {
  const WAVEFORMATEX format = GetParam().format;
  HWAVEOUT handle = nullptr;
  ASSERT_EQ(waveOutOpen(&handle, 0, &format, window_.callback(), 0, CALLBACK_WINDOW | WAVE_MAPPED),
            MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPause(handle), MMSYSERR_NOERROR);
  Blocks blocks(3, 400 * format.nChannels);  // 50 ms each; every code byte among them
  const std::vector<uint8_t> codes = blocks.all();
  PrepareAndWrite(handle, blocks);
  RestartAndExpectDoneInOrder(handle, blocks, std::chrono::milliseconds(50));
  for (const WAVEHDR& header : blocks.headers) EXPECT_EQ(header.dwBufferLength, 400u * format.nChannels);
  EXPECT_EQ(blocks.all(), codes);

  std::vector<uint8_t> expected;
  for (uint8_t code : codes) {
    const auto sample = static_cast<uint16_t>(GetParam().expand(code));
    expected.push_back(static_cast<uint8_t>(sample & 0xFF));
    expected.push_back(static_cast<uint8_t>(sample >> 8));
  }
  EXPECT_EQ(NullWaveOutPlayed(0), expected);
  EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(Laws, WaveOutG711Test,
                         ::testing::Values(G711Kind{"MuLawMono", G711(WAVE_FORMAT_MULAW, 1, 8000), ExpandMuLaw},
                                           G711Kind{"ALawStereo", G711(WAVE_FORMAT_ALAW, 2, 8000), ExpandALaw}),
                         [](const auto& info) { return std::string(info.param.name); });

struct VolumeCase {
  const char* name;
  WAVEFORMATEX format;
  uint32_t flags;
  uint32_t volume;
};

class WaveOutVolumeTest : public WaveOutTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(WaveOutVolumeTest, EachChannelIsPlayedAtItsWordOfTheVolume) {
  const VolumeCase& c = GetParam();
  HWAVEOUT handle = nullptr;
  ASSERT_EQ(waveOutOpen(&handle, 0, &c.format, window_.callback(), 0, CALLBACK_WINDOW | c.flags), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPause(handle), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutSetVolume(handle, c.volume), MMSYSERR_NOERROR);
  Blocks blocks(2, c.format.nAvgBytesPerSec / 20);  // 50 ms each; every byte value among them
  PrepareAndWrite(handle, blocks);
  ASSERT_EQ(waveOutRestart(handle), MMSYSERR_NOERROR);
  ASSERT_TRUE(window_.waitForDone(2));

  std::vector<uint8_t> played = blocks.all();
  uint16_t bits = c.format.wBitsPerSample;
  if (c.flags & WAVE_MAPPED) {
    std::vector<uint8_t> expanded;
    for (uint8_t code : played) {
      const auto sample = static_cast<uint16_t>(ExpandALaw(code));
      expanded.push_back(static_cast<uint8_t>(sample & 0xFF));
      expanded.push_back(static_cast<uint8_t>(sample >> 8));
    }
    played = expanded;
    bits = 16;
  }
  EXPECT_EQ(NullWaveOutPlayed(0), testing_support::AtWaveOutVolume(played, c.format.nChannels, bits, c.volume));
  EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, WaveOutVolumeTest,
    ::testing::Values(VolumeCase{"Mono8Silent", Pcm(1, 8000, 8), 0, 0},
                      VolumeCase{"Mono8Half", Pcm(1, 8000, 8), 0, 0x80008000},
                      VolumeCase{"Mono8Full", Pcm(1, 8000, 8), 0, 0xFFFFFFFF},
                      VolumeCase{"Mono16Silent", Pcm(1, 8000, 16), 0, 0},
                      VolumeCase{"Mono16Half", Pcm(1, 8000, 16), 0, 0x80008000},
                      VolumeCase{"Mono16TakesTheLowWord", Pcm(1, 8000, 16), 0, 0xFFFF4000},
                      VolumeCase{"Stereo8LeftQuarterRightThreeQuarters", Pcm(2, 8000, 8), 0, 0xC0004000},
                      VolumeCase{"Stereo16Half", Pcm(2, 8000, 16), 0, 0x80008000},
                      VolumeCase{"Stereo16LeftSilentRightFull", Pcm(2, 8000, 16), 0, 0xFFFF0000},
                      VolumeCase{"Stereo16Full", Pcm(2, 8000, 16), 0, 0xFFFFFFFF},
                      VolumeCase{"MappedALawStereo", G711(WAVE_FORMAT_ALAW, 2, 8000), WAVE_MAPPED, 0x4000C000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveOutTest, BlocksAreDoneInOrderEachAfterItsDuration) {
  HWAVEOUT handle = Open();
  ASSERT_EQ(waveOutPause(handle), MMSYSERR_NOERROR);
  Blocks blocks(4, 400);  // 50 ms each
  PrepareAndWrite(handle, blocks);

  // Paused: nothing is played.
  PumpUntil([] { return false; }, 60);
  EXPECT_TRUE(window_.done().empty());
  EXPECT_TRUE(NullWaveOutPlayed(0).empty());

  RestartAndExpectDoneInOrder(handle, blocks, std::chrono::milliseconds(50));
  EXPECT_EQ(NullWaveOutPlayed(0), blocks.all());

  for (WAVEHDR& header : blocks.headers)
    EXPECT_EQ(waveOutUnprepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return window_.all().back().message == MM_WOM_CLOSE; }, 20000));
  EXPECT_EQ(window_.all().front().message, MM_WOM_OPEN);
}

TEST_F(WaveOutTest, ResetReturnsEveryQueuedBlockAtOnce) {
  HWAVEOUT handle = Open();
  Blocks blocks(3, 8000);  // a second each: the first is playing, the others wait
  PrepareAndWrite(handle, blocks);

  ASSERT_EQ(waveOutReset(handle), MMSYSERR_NOERROR);
  for (const WAVEHDR& header : blocks.headers) EXPECT_EQ(header.dwFlags, WHDR_DONE | WHDR_PREPARED);
  ASSERT_TRUE(window_.waitForDone(3));
  const std::vector<Notice> done = window_.done();
  for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i].header, &blocks.headers[i]);
  // What was played before the reset is a start of the first block.
  const std::vector<uint8_t> beforeReset = NullWaveOutPlayed(0);
  const std::vector<uint8_t> first = Blocks(1, 8000).all();
  ASSERT_LT(beforeReset.size(), first.size());
  EXPECT_TRUE(std::equal(beforeReset.begin(), beforeReset.end(), first.begin()));

  // The device keeps running: a block written now is played whole.
  Blocks after(1, 80);
  PrepareAndWrite(handle, after);
  ASSERT_TRUE(window_.waitForDone(4));
  EXPECT_EQ(window_.done().back().header, &after.headers[0]);
  std::vector<uint8_t> played = NullWaveOutPlayed(0);
  ASSERT_GE(played.size(), 80u);
  EXPECT_EQ(std::vector<uint8_t>(played.end() - 80, played.end()), after.all());
  EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
}

TEST_F(WaveOutTest, CloseIsRefusedWhileBlocksAreQueued) {
  HWAVEOUT handle = Open();
  ASSERT_EQ(waveOutPause(handle), MMSYSERR_NOERROR);
  Blocks blocks(2, 100);
  PrepareAndWrite(handle, blocks);

  EXPECT_EQ(waveOutClose(handle), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(handle, &blocks.headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutWrite(handle, &blocks.headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);

  ASSERT_EQ(waveOutReset(handle), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(handle, &blocks.headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(blocks.headers[0].dwFlags, WHDR_DONE);
  EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);

  // A closed handle is gone for good.
  EXPECT_EQ(waveOutWrite(handle, &blocks.headers[1], sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutRestart(handle), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(handle), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveOutTest, HeaderCallsCheckTheirArguments) {
  HWAVEOUT handle = Open();
  ASSERT_EQ(waveOutPause(handle), MMSYSERR_NOERROR);
  Blocks blocks(1, 100);
  WAVEHDR& header = blocks.headers[0];
  WAVEHDR noData{};
  const auto stranger = reinterpret_cast<HWAVEOUT>(uintptr_t{0xBAD});

  EXPECT_EQ(waveOutWrite(handle, &header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  EXPECT_EQ(waveOutWrite(handle, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutPrepareHeader(handle, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutPrepareHeader(handle, &header, 32 - 1), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutPrepareHeader(handle, &noData, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutPrepareHeader(stranger, &header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutPrepareHeader(nullptr, &header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutPause(stranger), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutReset(nullptr), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(header.dwFlags, WHDR_DONE);

  uint32_t volume = 0;
  EXPECT_EQ(waveOutSetVolume(handle, 0x80004000), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutGetVolume(handle, &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0x80004000u);
  EXPECT_EQ(waveOutGetVolume(handle, nullptr), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutSetVolume(stranger, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
}

TEST(WaveOutErrorText, KnownCodesUnknownCodesAndShortBuffers) {
  char text[120];
  EXPECT_EQ(waveOutGetErrorTextA(WAVERR_BADFORMAT, text, sizeof(text)), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "The device cannot play this wave format.");
  EXPECT_EQ(waveOutGetErrorTextA(WAVERR_STILLPLAYING, text, 8), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "Blocks ");
  EXPECT_EQ(waveOutGetErrorTextA(500, text, sizeof(text)), MMSYSERR_BADERRNUM);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(waveOutGetErrorTextA(MMSYSERR_NOMEM, nullptr, 10), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutGetErrorTextA(MMSYSERR_NOMEM, text, 0), MMSYSERR_INVALPARAM);
}

}  // namespace
