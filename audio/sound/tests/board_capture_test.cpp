// Capture-board channels against the simulated board driver, started by the
// platform from the registry: the board table, the commands each board
// receives, the blocks as the client's window sees them, and the faults of
// a board that answers badly or not at all.
//
// The board table is built once per process, so the registry is written and
// the table built once, before the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_table.h"
#include "step_hold.h"
#include "vorn_driver.h"
#include "diagnostics/diag_bridge.h"
#include "play_fixture.h"
#include "posted_messages.h"
#include "platform/loader.h"
#include "platform/registry.h"
#include "testing/host_threads.h"
#include "testing/temp_folder.h"
#include "vornaudd/sim_control.h"
#include "wrenna/wrenna_api.h"

namespace wrenna_tests {
namespace {

using namespace platform;
using Commands = std::vector<std::array<uint32_t, 3>>;

constexpr uint32_t kDataBytes = 320;  // 20 ms of 16-bit mono at 8 kHz
// Board 0: bus 3, device 14, function 0, AudioId 5, channel 1.
constexpr uint32_t kId = 0x030E0050;
// Board 1 answers AudioId 0.
constexpr uint32_t kAudioIdZero = 0x030E0101;

struct Board {
  const char* location;  // null: not in the service's Enum list
  uint32_t uiNumber;
  int32_t status;  // -1: no status value
  uint32_t audioId, channel, dataBytes;
};

const Board kBoards[6] = {
    {"PCI bus 3, device 14, function 0", 2, 0, 5, 1, kDataBytes},
    {"PCI bus 3, device 14, function 1", 2, 0, 0, 2, kDataBytes},
    {"PCI bus 4, device 1, function 0", 3, 5, 3, 1, kDataBytes},
    {"PCI bus 4, device 2, function 0", 0, 0, 3, 1, 0xFFFFFFF0},  // a block size that would wrap
    {"pci bus 4, device 3", 1, 0, 3, 1, kDataBytes},              // no function number
    {nullptr, 0, 0, 3, 1, kDataBytes},
};

Commands BoardCommands(int board);

// Writes the registry as the service and the device enumerator would, and
// builds the table; what happened before and meanwhile is kept for the tests.
class BoardEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    temp_ = std::make_unique<testing_support::TempFolder>();
    const std::string service = "System\\CurrentControlSet\\Services\\Vornaudd";
    auto key = RegistryKey::Create(RootKey::LocalMachine, service);
    key->writeDword("Type", 1);
    key->writeString("ImagePath", "System32\\drivers\\Vornaudd.sys");
    auto status = RegistryKey::Create(RootKey::LocalMachine, service + "\\Status");
    auto list = RegistryKey::Create(RootKey::LocalMachine, service + "\\Enum");
    for (int n = 0; n < 6; ++n) {
      const Board& board = kBoards[n];
      const std::string name = std::to_string(n);
      auto parameters = RegistryKey::Create(RootKey::LocalMachine, service + "\\Parameters\\Device" + name);
      parameters->writeDword("AudioId", board.audioId);
      parameters->writeDword("Channel", board.channel);
      parameters->writeDword("DataBytes", board.dataBytes);
      parameters->writeDword("SamplesPerSec", 8000);
      parameters->writeDword("BitsPerSample", 16);
      if (board.status >= 0) status->writeDword("Device" + name, static_cast<uint32_t>(board.status));
      if (board.location == nullptr) continue;
      const std::string instance = "PCI\\VEN_1F2E&DEV_0A0" + name + "\\4&2a1b&0&00E" + name;
      list->writeString(name, instance);
      auto device = RegistryKey::Create(RootKey::LocalMachine, "System\\CurrentControlSet\\Enum\\" + instance);
      device->writeDword("UINumber", board.uiNumber);
      device->writeString("LocationInformation", board.location);
    }
    TCaptureParam param{};
    param.Id = kId;
    startBeforeTable = kpxInitSound(&param);
    table = static_cast<TVornAudioDevices*>(GetSoundInfoEx(0));
    sim_ = LoadLibrary("Vornaudd.dll");
    for (int n = 0; n < 6; ++n) tableCommands[n] = BoardCommands(n);
  }
  void TearDown() override {
    FreeLibrary(sim_);
    temp_.reset();
  }

  static inline int32_t startBeforeTable = 0;
  static inline TVornAudioDevices* table = nullptr;
  static inline std::array<Commands, 6> tableCommands;

 private:
  std::unique_ptr<testing_support::TempFolder> temp_;
  ModuleHandle sim_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new BoardEnvironment);

ModuleHandle Sim() { return LoadLibrary("Vornaudd.dll"); }  // one more reference, kept

Commands BoardCommands(int board) {
  static auto fn = GetProc<VornSimCommandsFn>(Sim(), "VornSimCommands");
  Commands commands(64);
  const int32_t count = fn(board, commands[0].data(), 64);
  commands.resize(static_cast<size_t>(std::min(count, 64)));
  return commands;
}

void ClearCommands(int board) { GetProc<VornSimBoardFn>(Sim(), "VornSimClearCommands")(board); }
void FaultCommand(int board, uint32_t command, int32_t fault) {
  GetProc<VornSimFaultCommandFn>(Sim(), "VornSimFaultCommand")(board, command, fault);
}
void SetReads(int board, int32_t mode) { GetProc<VornSimSetReadsFn>(Sim(), "VornSimSetReads")(board, mode); }
int32_t PendingReads(int board) { return GetProc<VornSimPendingReadsFn>(Sim(), "VornSimPendingReads")(board); }

TEST(BoardTable, IsReadFromTheServiceKeysAndTheBoardsOnce) {
  const TVornAudioDevices* table = BoardEnvironment::table;
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(GetSoundInfoEx(0), table);
  EXPECT_EQ(GetSoundInfoEx(1), nullptr);
  EXPECT_EQ(GetSoundInfoEx(-1), nullptr);
  EXPECT_EQ(table->ready, 1u);
  EXPECT_EQ(table->count, 4u);
  struct Expected {
    int32_t status, location, index;
    uint32_t audioId, channel, blockSize, present;
  };
  const Expected expected[6] = {
      {0, 0x02030E00, 0, 5, 1, kDataBytes + 32, 1},
      {0, 0x02030E01, 1, 0, 2, kDataBytes + 32, 1},
      {5, 0x03040100, 2, 0, 0, 0, 0},  // its status keeps the driver from being asked
      {0, 0x00040200, 3, 0, 0, 0, 0},  // a block size that does not fit
      {0, -1, 0, 0, 0, 0, 0},          // a location without its function number is none
      {0, -1, 0, 0, 0, 0, 0},          // no instance path
  };
  for (int n = 0; n < 6; ++n) {
    const TVornAudioDeviceInfo& info = table->devices[n];
    const Expected& e = expected[n];
    EXPECT_EQ(info.Status, e.status) << n;
    EXPECT_EQ(info.Location, e.location) << n;
    EXPECT_EQ(info.Index, e.index) << n;
    EXPECT_EQ(info.AudioId, e.audioId) << n;
    EXPECT_EQ(info.Channel, e.channel) << n;
    EXPECT_EQ(info.BlockSize, e.blockSize) << n;
    EXPECT_EQ(info.Present, e.present) << n;
  }
  EXPECT_EQ(WrennaBoardCaptureId(table->devices[0]), kId);
  EXPECT_EQ(WrennaBoardCaptureId(table->devices[1]), kAudioIdZero);
  // Only the boards with status 0 and a location were asked, each once.
  const Commands information{{1, 0, 0}};
  for (int n : {0, 1, 3}) EXPECT_EQ(BoardEnvironment::tableCommands[n], information) << n;
  for (int n : {2, 4, 5}) EXPECT_TRUE(BoardEnvironment::tableCommands[n].empty()) << n;
}

TEST(BoardTable, LocationTextsGiveTheirFirstThreeNumbers) {
  struct Case {
    const char* text;
    std::array<int32_t, 3> numbers;
  };
  const Case cases[] = {
      {"PCI bus 3, device 14, function 0", {3, 14, 0}},
      {"PCI-Bus 12,Geraet 31,Funktion 7, extra 9", {12, 31, 7}},
      {"bus 2", {2, -1, -1}},
      {"", {-1, -1, -1}},
      {"on bus 99999999999999, device 1", {INT32_MAX, 1, -1}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrenna::LocationNumbers(c.text), c.numbers) << c.text;
}

TEST(BoardTable, OnlyBlocksOfTheKnownLayoutAndASaneSizeAreTaken) {
  struct Case {
    uint32_t header, data;
    std::optional<uint32_t> blockSize;
  };
  const Case cases[] = {
      {32, 320, 352},
      {32, wrenna::kVornMaxBlockData, wrenna::kVornMaxBlockData + 32},
      {32, wrenna::kVornMaxBlockData + 1, std::nullopt},
      {32, 0xFFFFFFF0, std::nullopt},  // the block size would wrap
      {32, 0, std::nullopt},
      {16, 320, std::nullopt},  // the header words would reach into the audio
      {0, 320, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wrenna::VornBlockSize({1, 1, 5, 1, c.header, c.data, 0}), c.blockSize) << c.header << ' ' << c.data;
}

// A block as the client saw it when its message came.
struct Received {
  TCaptureBuffer* descriptor;
  uint32_t wParam;
  TCaptureBuffer fields;
  bool holdsItsBlock;  // the audio bytes of the block its header names
};

class BoardCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(BoardEnvironment::table, nullptr);
    for (int n = 0; n < 6; ++n) ClearCommands(n);
    trasset_ = std::make_unique<FakeTrasset>();
    LoadDiagLibrary();
  }
  void TearDown() override {
    TCaptureParam param = Param(kId);
    while (kpxDoneSound(&param) == 0) {
    }
    SetReads(0, vornaudd::kReadsNormal);
    FreeDiagLibrary();
    trasset_.reset();
    DestroyWindow(window_);
  }

  TCaptureParam Param(uint32_t id) {
    TCaptureParam param{};
    param.Id = id;
    param.Enable = 1;
    param.Channels = 1;
    param.hWndNotify = window_;
    return param;
  }
  bool Receive(size_t count) { return PumpUntil([&] { return received_.size() >= count; }, 5000); }
  bool CommandsUntil(size_t count) {
    return PumpUntil([&] { return BoardCommands(0).size() >= count; }, 5000);
  }
  std::vector<std::string> Asserts() const {
    std::vector<std::string> messages;
    for (const AssertCall& call : trasset_->asserts()) messages.push_back(call.expression);
    return messages;
  }
  bool Asserted(const std::string& message) const {
    const auto messages = Asserts();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }
  std::vector<Received> received_;
  std::vector<intptr_t> statuses_;
  HWND window_ = CreateMessageWindow([this](HWND, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SOUND_BUFFER) {
      auto* descriptor = reinterpret_cast<TCaptureBuffer*>(lParam);
      bool holds = true;
      for (uint32_t i = 0; i < descriptor->DataSize; ++i)
        holds &= descriptor->Data[i] == vornaudd::VornSimAudioByte(descriptor->ChannelOrCount, i);
      received_.push_back({descriptor, static_cast<uint32_t>(wParam), *descriptor, holds});
    } else if (message == WM_SOUND_STATUS && wParam == kId) {
      statuses_.push_back(lParam);
    }
    return LRESULT{0};
  });
  std::unique_ptr<FakeTrasset> trasset_;
};

// The lines of one start, with the id's channel, bus, device, function and AudioId.
Line IdLine(const std::string& text, uint32_t id) {
  return {text + "\r\n",
          {static_cast<int32_t>(id & 0xF) + 1, static_cast<int32_t>(id >> 24), static_cast<int32_t>((id >> 16) & 0xFF),
           static_cast<int32_t>((id >> 8) & 0xFF), static_cast<int32_t>((id >> 4) & 0xF)}};
}
const std::string kStarting =
    "Starting VornAudio Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d) ...";
const std::string kDevice = "Sound Capture Device %d (Bus = %d, Device = %d, Function = %d, AudioId = %d)";

TEST_F(BoardCapture, StartingBeforeTheTableIsBuiltIsRefused) { EXPECT_EQ(BoardEnvironment::startBeforeTable, -2); }

TEST_F(BoardCapture, IdsAreCheckedBeforeAnyBoardIsTouched) {
  for (uint32_t id : {kAudioIdZero, 0x030E00F0u}) {
    TCaptureParam param = Param(id);
    EXPECT_EQ(kpxInitSound(&param), -3) << id;
  }
  // No record composes these: another channel of board 0, the board whose
  // status is not 0, the board whose blocks do not fit, the board whose
  // location misses its function number (read as 255).
  for (uint32_t id : {kId | 1, 0x04010030u, 0x04020030u, 0x0403FF30u}) {
    TCaptureParam param = Param(id);
    EXPECT_EQ(kpxInitSound(&param), -4) << id;
  }
  TCaptureParam param = Param(kId);
  TCaptureBuffer stray{};
  EXPECT_EQ(kpxDoneSound(&param), -3);
  EXPECT_EQ(kpxRestartSound(&param, &stray), -3);
  EXPECT_EQ(kpxRestartSound(&param, nullptr), -3);
  EXPECT_EQ(kpxChangeParamSound(&param, 0, 0), -3);
  EXPECT_EQ(Lines(*trasset_), (std::vector<Line>{IdLine(kStarting, kAudioIdZero),
                                                 {"Error AudioId = %d\r\n", {0}},
                                                 IdLine(kStarting, 0x030E00F0u),
                                                 {"Error AudioId = %d\r\n", {15}},
                                                 IdLine(kStarting, kId | 1),
                                                 IdLine(kStarting, 0x04010030u),
                                                 IdLine(kStarting, 0x04020030u),
                                                 IdLine(kStarting, 0x0403FF30u)}));
  for (int n = 0; n < 6; ++n) EXPECT_TRUE(BoardCommands(n).empty()) << n;
}

TEST_F(BoardCapture, BlocksComeWithTheirHeaderAndTheBoardHearsStartLevelsAndStop) {
  TCaptureParam param = Param(kId);
  ASSERT_EQ(kpxInitSound(&param), 0);
  EXPECT_EQ(BoardCommands(0), (Commands{{2, 0, 0}, {4, 0, 0}}));
  ASSERT_TRUE(Receive(2));
  for (size_t i = 0; i < 2; ++i) {
    const Received& block = received_[i];
    EXPECT_EQ(block.wParam, kId);
    EXPECT_EQ(block.fields.Kind, 5u);
    EXPECT_EQ(block.fields.SizeOrId, kId);
    EXPECT_EQ(block.fields.DataSize, kDataBytes);
    EXPECT_EQ(block.fields.SamplesPerSec, 8000u);
    EXPECT_EQ(block.fields.BitsPerSample, 16u);
    EXPECT_NE(block.fields.TimeHigh, 0u);
    EXPECT_TRUE(block.holdsItsBlock) << i;
    ASSERT_EQ(kpxRestartSound(&param, block.descriptor), 0);
  }
  EXPECT_EQ(received_[1].fields.ChannelOrCount, received_[0].fields.ChannelOrCount + 1);

  // A changed pair of levels is sent once; the same pair again sends nothing.
  param.ChannelLevels[0] = 0x12345678;
  param.ChannelLevels[1] = 0x9;
  ASSERT_EQ(kpxChangeParamSound(&param, 0, 0), 0);
  ASSERT_TRUE(CommandsUntil(3));
  ASSERT_EQ(kpxChangeParamSound(&param, 7, -1), 0);
  param.ChannelLevels[1] = 0xA;
  ASSERT_EQ(kpxChangeParamSound(&param, 0, 0), 0);
  ASSERT_TRUE(CommandsUntil(4));

  ASSERT_EQ(kpxDoneSound(&param), 0);
  EXPECT_EQ(BoardCommands(0), (Commands{{2, 0, 0}, {4, 0, 0}, {4, 0x12345678, 9}, {4, 0x12345678, 0xA}, {3, 0, 0}}));
  EXPECT_EQ(PendingReads(0), 0);
  EXPECT_EQ(kpxDoneSound(&param), -3);
  EXPECT_EQ(Lines(*trasset_),
            (std::vector<Line>{IdLine(kStarting, kId), IdLine(kDevice + " SUCCESS Started", kId),
                               IdLine("Stopping " + kDevice + " ...", kId), IdLine(kDevice + " Stopped", kId)}));
  EXPECT_TRUE(Asserts().empty());
}

// As far as the host allows: a host that refuses the raise runs it as any other.
TEST_F(BoardCapture, TheChannelThreadRunsAtTimeCriticalPriority) {
  TCaptureParam param = Param(kId);
  ASSERT_EQ(kpxInitSound(&param), 0);
  ASSERT_TRUE(PumpUntil([] { return !testing_support::HostThreadNices("board capture").empty(); }, 5000));
  EXPECT_EQ(testing_support::HostThreadNices("board capture"),
            std::vector<int>{testing_support::PlatformThreadNice(ThreadPriority::TimeCritical)});
}

TEST_F(BoardCapture, OnlyFourBlocksAreOutUntilTheClientGivesThemBack) {
  TCaptureParam param = Param(kId);
  ASSERT_EQ(kpxInitSound(&param), 0);
  ASSERT_TRUE(Receive(4));
  // Ten block durations: nothing more comes while all four are out.
  PumpUntil([] { return false; }, 200);
  ASSERT_EQ(received_.size(), 4u);

  TCaptureBuffer forged = received_[0].fields;
  EXPECT_EQ(kpxRestartSound(&param, &forged), -1);
  EXPECT_EQ(kpxRestartSound(&param, nullptr), 0);
  // Reads held, so the block given back cannot be filled and handed out again
  // before it is given back a second time.
  SetReads(0, vornaudd::kReadsHeld);
  ASSERT_EQ(kpxRestartSound(&param, received_[2].descriptor), 0);
  EXPECT_EQ(kpxRestartSound(&param, received_[2].descriptor), -1);
  SetReads(0, vornaudd::kReadsNormal);
  ASSERT_TRUE(Receive(5));
  EXPECT_EQ(received_[4].descriptor, received_[2].descriptor);
  EXPECT_EQ(received_[4].fields.Data, received_[2].fields.Data);
  EXPECT_TRUE(received_[4].holdsItsBlock);
}

// A client that stops while blocks wait in its queue finds each of them
// whole when it gets to them, and gives them back to no channel.
TEST_F(BoardCapture, BlocksStillQueuedAtTheStopAreWholeWhenTheClientHandlesThem) {
  PostedMessages posted;
  TCaptureParam param = Param(kId);
  ASSERT_EQ(kpxInitSound(&param), 0);
  ASSERT_TRUE(posted.WaitFor(4));
  ASSERT_EQ(kpxDoneSound(&param), 0);
  PumpMessages();
  // A status may have taken a place among the four, on a busy machine.
  ASSERT_FALSE(received_.empty());
  for (const Received& block : received_) {
    EXPECT_EQ(block.fields.SizeOrId, kId);
    EXPECT_EQ(block.fields.DataSize, kDataBytes);
    EXPECT_TRUE(block.holdsItsBlock);
    EXPECT_EQ(kpxRestartSound(&param, block.descriptor), -3);
  }
}

// Restart, change and stop come from other threads than the start. The
// window's thread gives every block back as it comes and keeps giving back
// and changing meanwhile, while another thread starts the channel, lets a
// block come and stops it again: no call meets a channel being freed.
TEST_F(BoardCapture, BlocksGivenBackAndChangesWhileAnotherThreadStopsTheChannelMeetNoFreedChannel) {
  constexpr int kCycles = 300;
  std::mutex mutex;
  std::condition_variable blockCame;
  size_t blocks = 0;
  std::atomic<bool> stopped{false};
  std::vector<int32_t> starts, stops;
  std::thread stopper([&] {
    TCaptureParam param = Param(kId);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      std::unique_lock lock(mutex);
      const size_t before = blocks;
      lock.unlock();
      starts.push_back(kpxInitSound(&param));
      lock.lock();
      // The limit only keeps a broken channel from hanging the test.
      blockCame.wait_for(lock, std::chrono::seconds(60), [&] { return blocks > before; });
      lock.unlock();
      stops.push_back(kpxDoneSound(&param));
    }
    stopped = true;
  });
  TCaptureParam param = Param(kId);
  TCaptureBuffer stray{};
  size_t givenBack = 0;
  while (!stopped) {
    PumpMessages();
    for (; givenBack < received_.size(); ++givenBack) {
      {
        std::lock_guard lock(mutex);
        ++blocks;
        blockCame.notify_all();
      }
      kpxRestartSound(&param, received_[givenBack].descriptor);
      // Once a block, not more often: a change wakes the channel before its read.
      ++param.ChannelLevels[0];
      kpxChangeParamSound(&param, 0, 0);
    }
    kpxRestartSound(&param, &stray);
  }
  stopper.join();
  EXPECT_EQ(starts, std::vector<int32_t>(kCycles, 0));
  EXPECT_EQ(stops, std::vector<int32_t>(kCycles, 0));
  for (const Received& block : received_) EXPECT_TRUE(block.holdsItsBlock);
}

// A block given back while another thread stops its channel, at any moment
// of the stop or of the give-back, reaches the channel or its retired
// blocks: once every block is back, nothing of the channel stays retired.
TEST_F(BoardCapture, ABlockGivenBackAtAnyMomentOfAStopFromAnotherThreadIsNotLost) {
  TCaptureParam param = Param(kId);
  StopWhileABlockIsGivenBackAtEveryStep(
      param,
      [&]() -> TCaptureBuffer* {
        received_.clear();
        if (kpxInitSound(&param) != 0 || !Receive(1)) return nullptr;
        return received_[0].descriptor;
      },
      [&] {
        PumpMessages();
        for (size_t i = 1; i < received_.size(); ++i) kpxRestartSound(&param, received_[i].descriptor);
      });
}

TEST_F(BoardCapture, OneBoardChannelRunsInSixEntriesButNotSeven) {
  TCaptureParam param = Param(kId);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(kpxInitSound(&param), 0) << i;
  EXPECT_EQ(kpxInitSound(&param), -3);
  ASSERT_TRUE(Receive(6));
  for (int i = 0; i < 6; ++i) ASSERT_EQ(kpxDoneSound(&param), 0) << i;
  EXPECT_EQ(kpxDoneSound(&param), -3);
  EXPECT_EQ(PendingReads(0), 0);
  EXPECT_EQ(BoardCommands(0).size(), 18u);  // start, levels and stop of each
}

// The board heard the start whatever it answered: a refusal gives the
// start up, an answer that is short or names another command is reported
// and the start counts; either way the board hears a stop at the end.
TEST_F(BoardCapture, AStartThatReachedTheBoardIsAlwaysFollowedByAStop) {
  struct Case {
    int32_t fault;
    const char* report;
    int32_t started;
  };
  const Case cases[] = {{vornaudd::kCommandFails, "TVornAudioDevice.CallDriver: ERROR DeviceIoControl", -1},
                        {vornaudd::kReplyShort, "uVornAudio: short driver reply", 0},
                        {vornaudd::kReplyOtherNumber, "uVornAudio: driver reply to another command", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    ClearCommands(0);
    const size_t linesBefore = Lines(*trasset_).size();
    const size_t assertsBefore = Asserts().size();
    FaultCommand(0, 2, c.fault);
    TCaptureParam param = Param(kId);
    ASSERT_EQ(kpxInitSound(&param), c.started);
    std::vector<Line> expected{IdLine(kStarting, kId)};
    if (c.started == 0) {
      ASSERT_TRUE(Receive(received_.size() + 1)) << "the channel runs";
      EXPECT_EQ(kpxDoneSound(&param), 0);
      expected.insert(expected.end(), {IdLine(kDevice + " SUCCESS Started", kId),
                                       IdLine("Stopping " + kDevice + " ...", kId), IdLine(kDevice + " Stopped", kId)});
    } else {
      EXPECT_EQ(kpxDoneSound(&param), -3);
      expected.push_back(IdLine(kDevice + " not Started(ERROR:fail initialization)", kId));
    }
    const std::vector<Line> lines = Lines(*trasset_);
    EXPECT_EQ(std::vector<Line>(lines.begin() + static_cast<ptrdiff_t>(linesBefore), lines.end()), expected);
    EXPECT_EQ(Asserts().size(), assertsBefore + 1);
    EXPECT_EQ(Asserts().back(), c.report);
    EXPECT_EQ(BoardCommands(0), (Commands{{2, 0, 0}, {4, 0, 0}, {3, 0, 0}}));
  }
  EXPECT_EQ(PendingReads(0), 0);

  // Levels the board refuses are reported; the channel runs.
  FaultCommand(0, 4, vornaudd::kCommandFails);
  TCaptureParam param = Param(kId);
  ASSERT_EQ(kpxInitSound(&param), 0);
  EXPECT_EQ(Asserts().back(), "uVornAudio: channel levels not set");
  ASSERT_TRUE(Receive(1));
}

TEST_F(BoardCapture, ShortAndFailedReadsAreSkippedAndTheChannelGoesOn) {
  SetReads(0, vornaudd::kNextReadShort);
  TCaptureParam param = Param(kId);
  ASSERT_EQ(kpxInitSound(&param), 0);
  ASSERT_TRUE(Receive(1));
  SetReads(0, vornaudd::kNextReadFails);
  ASSERT_EQ(kpxRestartSound(&param, received_[0].descriptor), 0);
  ASSERT_TRUE(Receive(3));
  for (const Received& block : received_) {
    EXPECT_EQ(block.fields.DataSize, kDataBytes);
    EXPECT_TRUE(block.holdsItsBlock);
  }
  EXPECT_TRUE(Asserted("uVornAudio: short block"));
  EXPECT_TRUE(Asserted("uVornAudio: read error 31"));
  EXPECT_TRUE(statuses_.empty());
}

TEST_F(BoardCapture, ABoardWithoutDataIsReportedAndStillStops) {
  SetReads(0, vornaudd::kReadsHeld);
  TCaptureParam param = Param(kId);
  ASSERT_EQ(kpxInitSound(&param), 0);
  ASSERT_TRUE(PumpUntil([&] { return !statuses_.empty(); }, 3000));
  EXPECT_EQ(statuses_[0], -1);
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(PendingReads(0), 1);
  // The read that never ends is ended by the stop, before its buffer goes.
  ASSERT_EQ(kpxDoneSound(&param), 0);
  EXPECT_EQ(PendingReads(0), 0);
  EXPECT_EQ(BoardCommands(0).back(), (std::array<uint32_t, 3>{3, 0, 0}));
}

}  // namespace
}  // namespace wrenna_tests
