// The USB audio source with the capture exports linked in and our stand-in
// SDK loaded by name beside the test: the SDK's loading, the device lists,
// the devices' start, blocks, levels and stop, and the lines they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "diagnostics/diag_bridge.h"
#include "platform/loader.h"
#include "play_fixture.h"
#include "usb_capture.h"
#include "usbaudio/kpx_audio_sdk_sim.h"
#include "wrenna/wrenna_api.h"

namespace wrenna_tests {
namespace {

using namespace platform;
namespace fakes = platform::fake_modules;

// In the range from 0x7F000000 to 0x7FFFFFFF that UsbIdsGoToTheUsbSource tries. The device's
// messages bring it back in wParam, and a block's descriptor in SizeOrId too.
constexpr uint32_t kUsbId = 0x7F000001;
// Its two halves differ, so a swap of TimeLow (0x12345678) and TimeHigh (0x01D90000) would show.
constexpr uint64_t kTime = 0x01D9'0000'1234'5678;

// Zeroed before it is filled, because the tests compare whole records with memcmp and the bytes
// behind each NUL count as well.
TUsbDeviceDesc Record(uint32_t kind, const std::string& key) {
  TUsbDeviceDesc record{};
  record.Kind = kind;
  record.Channels = 2;
  std::snprintf(record.Key, sizeof(record.Key), "%s", key.c_str());
  std::snprintf(record.DisplayName, sizeof(record.DisplayName), "Device %s", key.c_str());
  return record;
}

// The DeviceName field: the length byte, then the text.
void Name(TCaptureParam& param, const std::string& text, int length = -1) {
  // Clearing the field first leaves a NUL behind a shorter text, which lets Start print DeviceName
  // + 1 as a C string.
  std::memset(param.DeviceName, 0, sizeof(param.DeviceName));
  std::memcpy(param.DeviceName + 1, text.data(), std::min<size_t>(text.size(), 63));
  // The length byte may disagree with the text on purpose: 7 for the eight characters of "Mic
  // (k3)" cuts off the closing parenthesis, and 255 claims more than the field has.
  param.DeviceName[0] = static_cast<char>(length < 0 ? text.size() : length);
}

// Both ChannelLevels words stay zero, so every channel starts at level 0 unless a test sets them.
// The key goes between the parentheses, where UsbDeviceKey looks for it.
TCaptureParam Capture(const std::string& key, int32_t channels = 2) {
  TCaptureParam param{};
  param.Id = kUsbId;
  param.Enable = 1;
  param.Channels = channels;
  Name(param, "Mic (" + key + ")");
  return param;
}

// A data block of the packets given; their pointers stay valid while packets lives.
TUsbDataBlock DataBlock(const std::vector<Bytes>& packets, uint32_t device = 7) {
  // Status stays 0, which marks the block as one that carries data; the tests of other states set
  // it afterwards.
  TUsbDataBlock block{};
  block.TimeLow = static_cast<uint32_t>(kTime);
  block.TimeHigh = static_cast<uint32_t>(kTime >> 32);
  block.DeviceNumber = device;
  block.PacketCount = static_cast<uint32_t>(packets.size());
  // One size serves all packets of a block, so the packets handed in must be equally long.
  block.BytesPerPacket = packets.empty() ? 0 : static_cast<uint32_t>(packets[0].size());
  for (size_t i = 0; i < packets.size() && i < kUsbMaxPackets; ++i) block.Packets[i] = packets[i].data();
  return block;
}

// One WM_SOUND_BUFFER message as the window got it. The fields and data are copies, because a
// descriptor that is given back is filled again by a later block; the pointer is kept for
// kpxRestartSound, which knows descriptors by address.
struct Received {
  TCaptureBuffer* descriptor;
  uint32_t wParam;
  TCaptureBuffer fields;
  Bytes data;
};

// Holds the SDK module for the whole test and drives it through its kpxSim functions, while the
// library under test loads the same module by name. Blocks travel from deliver_ through the
// library into a message for window_, whose procedure fills received_ and statuses_ once messages
// are pumped.
class UsbCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trasset_ = std::make_unique<FakeTrasset>();
    LoadDiagLibrary();
    // The fixture's own handle keeps the functions fetched below callable after StopUsbLibrary,
    // when the tests still read the call log.
    sim_ = LoadLibrary("kpxAudioSdkInput.dll");
    ASSERT_NE(sim_, nullptr);
    reset_ = GetProc<KpxSimResetFn>(sim_, "kpxSimReset");
    plug_ = GetProc<KpxSimPlugFn>(sim_, "kpxSimPlug");
    deliver_ = GetProc<KpxSimDeliverFn>(sim_, "kpxSimDeliver");
    failNext_ = GetProc<KpxSimFailNextFn>(sim_, "kpxSimFailNext");
    callCount_ = GetProc<KpxSimCallCountFn>(sim_, "kpxSimCallCount");
    call_ = GetProc<KpxSimCallFn>(sim_, "kpxSimCall");
    running_ = GetProc<KpxSimRunningDevicesFn>(sim_, "kpxSimRunningDevices");
    ASSERT_TRUE(reset_ && plug_ && deliver_ && failNext_ && callCount_ && call_ && running_);
    reset_();
  }
  void TearDown() override {
    // Several tests end with devices still running. The library has to let go of the SDK before
    // the SDK is reset and freed, and the window goes last, when nothing is left that could post
    // to it.
    wrenna::ShutdownUsbCapture();
    reset_();
    FreeLibrary(sim_);
    // A test that a failed ASSERT ends early may leave its blocked or registered module behind for
    // the next one.
    fakes::Clear();
    FreeDiagLibrary();
    trasset_.reset();
    DestroyWindow(window_);
  }

  // The SDK started, then the devices, in slots from 0.
  void Start(std::initializer_list<TCaptureParam*> devices) {
    // A failed ASSERT in a helper returns from the helper only, which is why the tests wrap their
    // calls of Start in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(StartUsbLibrary(), 0);
    for (TCaptureParam* param : devices) ASSERT_EQ(Init(*param), 0) << param->DeviceName + 1;
  }
  // Writes the window into the caller's struct before each start, so whatever device a test opens
  // reports to window_.
  int32_t Init(TCaptureParam& param) {
    param.hWndNotify = window_;
    return kpxInitSound(&param);
  }
  // The list merely points into records, so they have to stay alive during the call and fit into
  // list.Records. The result expected is -1 while the library has not been started and 0
  // afterwards.
  void Plug(const std::vector<TUsbDeviceDesc>& records, int32_t result = 0) {
    TUsbSdkDeviceList list{};
    list.Count = static_cast<uint32_t>(records.size());
    for (size_t i = 0; i < records.size(); ++i) list.Records[i] = &records[i];
    ASSERT_EQ(plug_(&list, 0), result);
  }
  // Picks the calls of one entry point out of the SDK's log and keeps their order, so back() is
  // the latest of them.
  std::vector<TUsbSimCall> Calls(UsbSimEntry entry) const {
    std::vector<TUsbSimCall> calls;
    for (int32_t i = 0; i < callCount_(); ++i) {
      TUsbSimCall call{};
      call_(i, &call);
      if (call.Entry == entry) calls.push_back(call);
    }
    return calls;
  }
  // Delivers a block to slot and takes in what the window got for it.
  int32_t Deliver(int32_t slot, const TUsbDataBlock& block) {
    const int32_t result = deliver_(slot, &block);
    // The library only posts its messages; the window's procedure runs here, on the test's own
    // thread, and received_ is up to date when Deliver returns.
    PumpMessages();
    return result;
  }
  std::vector<Line> LinesAfter(size_t skipped) const {
    std::vector<Line> lines = Lines(*trasset_);
    lines.erase(lines.begin(), lines.begin() + static_cast<ptrdiff_t>(std::min(skipped, lines.size())));
    return lines;
  }

  std::unique_ptr<FakeTrasset> trasset_;
  ModuleHandle sim_ = nullptr;
  KpxSimResetFn reset_ = nullptr;
  KpxSimPlugFn plug_ = nullptr;
  KpxSimDeliverFn deliver_ = nullptr;
  KpxSimFailNextFn failNext_ = nullptr;
  KpxSimCallCountFn callCount_ = nullptr;
  KpxSimCallFn call_ = nullptr;
  KpxSimRunningDevicesFn running_ = nullptr;
  std::vector<Received> received_;
  std::vector<std::pair<uint32_t, LPARAM>> statuses_;
  // Gives nothing back by itself: a descriptor stays out until a test passes it to
  // kpxRestartSound, which is how the tests use up all eight. For a block lParam is the
  // descriptor, for a status it is the status value.
  HWND window_ = CreateMessageWindow([this](HWND, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SOUND_BUFFER) {
      auto* descriptor = reinterpret_cast<TCaptureBuffer*>(lParam);
      // The data is copied while the message is handled, since the buffer belongs to the device
      // again once the descriptor is given back.
      received_.push_back({descriptor, static_cast<uint32_t>(wParam), *descriptor,
                           Bytes(descriptor->Data, descriptor->Data + descriptor->DataSize)});
    } else if (message == WM_SOUND_STATUS) {
      statuses_.emplace_back(static_cast<uint32_t>(wParam), lParam);
    }
    return LRESULT{0};
  });
};

// Four of the five entry points. The one that sets channel levels is left out, so the module loads
// but is not whole.
int32_t StartLib(UsbListCallback, UsbDataCallback) { return 0; }
int32_t StopLib() { return 0; }
int32_t StartDevice(TUsbDeviceDesc*, int32_t, TUsbDeviceHandle*) { return 0; }
int32_t StopDevice(TUsbDeviceHandle) { return 0; }

TEST_F(UsbCaptureTest, TheSdkLoadsOnlyWholeAndStartedAndIsFreedOnlyStopped) {
  // Before any start there is nothing to stop and no device list to give out.
  EXPECT_EQ(StopUsbLibrary(), -1);
  EXPECT_EQ(GetUsbSoundInfo(), nullptr);

  // Missing, or without one of its five entry points: freed again.
  fakes::Block("kpxAudioSdkInput.dll");
  EXPECT_EQ(StartUsbLibrary(), -1);
  fakes::Register("kpxAudioSdkInput.dll", {{"kpxStartLib", reinterpret_cast<void*>(&StartLib)},
                                           {"kpxStopLib", reinterpret_cast<void*>(&StopLib)},
                                           {"kpxStartAudioDevice", reinterpret_cast<void*>(&StartDevice)},
                                           {"kpxStopAudioDevice", reinterpret_cast<void*>(&StopDevice)}});
  EXPECT_EQ(StartUsbLibrary(), -1);
  // The incomplete module was loaded and freed within the one try, so no reference to it is left
  // behind.
  EXPECT_EQ(fakes::LoadCount("kpxAudioSdkInput.dll"), 1);
  EXPECT_EQ(fakes::FreeCount("kpxAudioSdkInput.dll"), 1);
  fakes::Remove("kpxAudioSdkInput.dll");
  EXPECT_EQ(StopUsbLibrary(), -1);
  // Neither try got as far as starting the SDK, whose own log is still empty.
  EXPECT_TRUE(Calls(kUsbSimStartLib).empty());

  // The SDK is whole this time but refuses with 3. The caller sees -1, the 3 goes into the written
  // line, and the library counts as not started, so a stop is refused too.
  failNext_(kUsbSimStartLib, 3);
  EXPECT_EQ(StartUsbLibrary(), -1);
  EXPECT_EQ(StopUsbLibrary(), -1);

  ASSERT_EQ(StartUsbLibrary(), 0);
  // A second start would run a second SDK over the first.
  EXPECT_EQ(StartUsbLibrary(), -1);
  // The refused start and the good one. The start on top of a running SDK was turned down before
  // it reached the SDK.
  EXPECT_EQ(Calls(kUsbSimStartLib).size(), 2u);

  // Refusing to stop, the SDK may still call back: it stays loaded.
  failNext_(kUsbSimStopLib, 9);
  EXPECT_EQ(StopUsbLibrary(), 9);
  // The failed stop changed nothing, so it can be repeated, and only after this one is there
  // nothing left to stop.
  EXPECT_EQ(StopUsbLibrary(), 0);
  EXPECT_EQ(StopUsbLibrary(), -1);
  // Loaded and started again.
  ASSERT_EQ(StartUsbLibrary(), 0);
  EXPECT_EQ(StopUsbLibrary(), 0);

  // Lines come from the SDK's own refusals alone. The missing module, the incomplete one and the
  // starts and stops out of turn write nothing.
  EXPECT_EQ(Lines(*trasset_),
            (std::vector<Line>{{"Wrenna.StartUsbLib:: kpxAudioSdkInput.kpxStartLib error = %d\r\n", {3}},
                               {"Wrenna.StartUsbLib:: kpxAudioSdkInput.kpxStopLib error = %d\r\n", {9}}}));
}

TEST_F(UsbCaptureTest, ListsHoldTheAudioDevicesAndOutliveTheirReplacement) {
  // Plugged before the start, reported at it.
  Plug({Record(1, "cam"), Record(2, "mic1"), Record(3, "other")}, -1);
  ASSERT_EQ(StartUsbLibrary(), 0);
  TUsbAudioDevices* first = GetUsbSoundInfo();
  ASSERT_NE(first, nullptr);
  // Of the kinds 1, 2 and 3 only the record of kind 2 is taken over.
  ASSERT_EQ(first->GetData()->Count, 1u);
  const TUsbDeviceDesc expected = Record(2, "mic1");
  EXPECT_EQ(std::memcmp(first->GetData()->Records[0], &expected, sizeof(expected)), 0);
  // The library's reference and the one given out.
  EXPECT_EQ(first->AddRef(), 3);
  EXPECT_EQ(first->Release(), 2);

  // A new list replaces the library's current one and does not change it in place, so a client can
  // go on reading the list it holds.
  Plug({Record(2, "a"), Record(2, "b")});
  TUsbAudioDevices* second = GetUsbSoundInfo();
  ASSERT_NE(second, first);
  EXPECT_EQ(second->GetData()->Count, 2u);
  EXPECT_STREQ(second->GetData()->Records[1]->Key, "b");
  // The old list is the client's alone now.
  EXPECT_STREQ(first->GetData()->Records[0]->Key, "mic1");
  // The count was 2 after the release above. The library dropped its reference when the second
  // list came, so this one is the last.
  EXPECT_EQ(first->Release(), 0);
  // The library's own reference remains, as this list is still the current one.
  EXPECT_EQ(second->Release(), 1);
}

TEST_F(UsbCaptureTest, AListKeepsAtMostThirtyWholeRecordsOfWhatTheSdkHolds) {
  ASSERT_EQ(StartUsbLibrary(), 0);
  std::vector<TUsbDeviceDesc> records;
  // Ten more than a list keeps. The number in each key shows which records were taken and in what
  // order.
  for (int i = 0; i < 40; ++i) records.push_back(Record(2, "k" + std::to_string(i)));
  // A key and a name without their NUL.
  std::memset(records[1].Key, 'x', sizeof(records[1].Key));
  std::memset(records[1].DisplayName, 'y', sizeof(records[1].DisplayName));
  TUsbSdkDeviceList list{};
  list.Count = 100000;                                                            // beyond what the list holds
  for (size_t i = 0; i < records.size(); ++i) list.Records[i + 1] = &records[i];  // Records[0] null
  ASSERT_EQ(plug_(&list, 1), 0);
  TUsbAudioDevices* devices = GetUsbSoundInfo();
  ASSERT_NE(devices, nullptr);
  // The count of 100000 is not believed and the null entry takes no place, so the list fills up
  // with k0 to k29.
  ASSERT_EQ(devices->GetData()->Count, 30u);
  EXPECT_STREQ(devices->GetData()->Records[0]->Key, "k0");
  // Cut to 32 characters so that a NUL fits behind them; the name is cut to 98 in the same way.
  EXPECT_EQ(std::string(devices->GetData()->Records[1]->Key), std::string(32, 'x'));
  EXPECT_EQ(std::string(devices->GetData()->Records[1]->DisplayName), std::string(98, 'y'));
  EXPECT_STREQ(devices->GetData()->Records[29]->Key, "k29");
  devices->Release();
}

TEST_F(UsbCaptureTest, ADeviceStartsFromItsRecordOncePerKey) {
  TCaptureParam param = Capture("K-17");
  ASSERT_NO_FATAL_FAILURE(Start({&param}));
  const std::vector<TUsbSimCall> starts = Calls(kUsbSimStartAudioDevice);
  ASSERT_EQ(starts.size(), 1u);
  // Two channels give two packets per block and a buffer of 2 * 8192 = 16384 bytes. The struct is
  // zeroed first because memcmp also looks at the unused bytes of the texts.
  TUsbDeviceDesc expected{};
  expected.Kind = 2;
  expected.Channels = 2;
  expected.PacketsPerBlock = 2;
  expected.BytesPerBuffer = 16384;
  expected.SamplesPerSec = 16000;
  expected.BitsPerSample = 16;
  std::strcpy(expected.Key, "K-17");
  std::strcpy(expected.DisplayName, "Usb Korvane A2(K-17)");
  EXPECT_EQ(std::memcmp(&starts[0].Desc, &expected, sizeof(expected)), 0);
  EXPECT_EQ(starts[0].Slot, 0);

  // Another word before the key, another id: the same device.
  TCaptureParam again = Capture("K-17");
  Name(again, "Other (K-17) tail");
  again.Id = 0x7FFFFFFF;
  // Refused by the library itself: the SDK's log still shows a single start.
  EXPECT_EQ(Init(again), -1);
  EXPECT_EQ(Calls(kUsbSimStartAudioDevice).size(), 1u);

  // Refused by the SDK: the slot is free again.
  TCaptureParam refused = Capture("R", 1);
  failNext_(kUsbSimStartAudioDevice, 4);
  EXPECT_EQ(Init(refused), -1);
  ASSERT_EQ(Init(refused), 0);
  // Slot 0 belongs to K-17. Had the refused try kept its slot, this start would not have got slot
  // 1.
  EXPECT_EQ(Calls(kUsbSimStartAudioDevice).back().Slot, 1);

  EXPECT_EQ(Lines(*trasset_),
            (std::vector<Line>{
                {"Wrenna.kpxInitUsbSoundEx:: device already started : K-17\r\n", {}},
                {"Wrenna.TUsbAudioDevice.Init:: kpxAudioSdkInput.fkpxStartAudioDevice error = %d \r\n", {4}}}));
}

TEST_F(UsbCaptureTest, ThirtyDevicesRunAtOnce) {
  ASSERT_EQ(StartUsbLibrary(), 0);
  // Fills every slot, 0 to 29, each under a key of its own, since a repeated key would be refused
  // for another reason.
  for (int i = 0; i < 30; ++i) {
    TCaptureParam param = Capture("d" + std::to_string(i), 1);
    ASSERT_EQ(Init(param), 0) << i;
  }
  TCaptureParam last = Capture("d30", 1);
  EXPECT_EQ(Init(last), -1);
  // The device over the limit never came to run in the SDK.
  EXPECT_EQ(running_(), 30);
  EXPECT_EQ(Lines(*trasset_), (std::vector<Line>{{"Wrenna.kpxInitUsbSoundEx:: too many opened devices\r\n", {}}}));
}

TEST_F(UsbCaptureTest, ParametersADeviceCannotBeStartedWithAreRefused) {
  ASSERT_EQ(StartUsbLibrary(), 0);
  struct Case {
    std::string name;
    int length;  // -1: the text's own
    int32_t channels;
    int32_t result;
  };
  // 32 characters is the longest key accepted; one more makes UsbDeviceKey return an empty key.
  const std::string longest(32, 'k');
  // Besides the keys, the cases mark the range of channels: 1 and 16 are accepted, 0, 17 and -2
  // are refused.
  const Case cases[] = {
      {"Mic (" + longest + ")", -1, 16, 0},
      {"Mic (" + longest + "k)", -1, 1, -1},  // a key a record cannot hold
      {"Mic k1", -1, 1, -1},                  // no key
      {"Mic (k2", -1, 1, -1},
      {"Mic (k3)", 7, 1, -1},   // the ")" lies past the length byte
      {"Mic (k4)", 255, 1, 0},  // read no further than the field
      {"Mic (k5)", -1, 0, -1},
      {"Mic (k6)", -1, 17, -1},
      {"Mic (k7)", -1, -2, -1},
  };
  for (const Case& c : cases) {
    TCaptureParam param = Capture("");
    Name(param, c.name, c.length);
    param.Channels = c.channels;
    EXPECT_EQ(Init(param), c.result) << c.name << ' ' << c.channels;
  }
  // Only the two cases with result 0 got to the SDK; the others were refused before it was asked.
  EXPECT_EQ(Calls(kUsbSimStartAudioDevice).size(), 2u);
}

TEST_F(UsbCaptureTest, BlocksReachTheWindowJoinedAndEightAtMostAreOut) {
  TCaptureParam param = Capture("mic");
  ASSERT_NO_FATAL_FAILURE(Start({&param}));
  const std::vector<Bytes> packets = {Block(320, 1), Block(320, 2)};
  // The ninth block finds all eight descriptors out. It is dropped with a line, yet the SDK still
  // gets 0 for it.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(Deliver(0, DataBlock(packets)), 0);
  ASSERT_EQ(received_.size(), 8u);
  const Received first = received_[0];  // a copy: more blocks come in
  EXPECT_EQ(first.wParam, kUsbId);
  EXPECT_EQ(first.fields.Kind, 5u);
  EXPECT_EQ(first.fields.SizeOrId, kUsbId);
  // Two packets of 320 bytes, joined into one run of data; ChannelOrCount is the number of packets
  // joined.
  EXPECT_EQ(first.fields.DataSize, 640u);
  EXPECT_EQ(first.fields.ChannelOrCount, 2u);
  EXPECT_EQ(first.fields.SamplesPerSec, 16000u);
  EXPECT_EQ(first.fields.BitsPerSample, 16u);
  EXPECT_EQ((uint64_t{first.fields.TimeHigh} << 32) | first.fields.TimeLow, kTime);
  EXPECT_EQ(first.data, Joined(packets));
  // The 7 is the block's DeviceNumber, not the id or the slot.
  EXPECT_EQ(Lines(*trasset_), (std::vector<Line>{{"USB AUDIO Device = %d :: No Buffer for sending audio\r\n", {7}}}));

  // Given back, a descriptor carries the next block.
  TCaptureBuffer forged = first.fields;
  // A copy with the same contents lies at another address and is refused: a descriptor is known by
  // its pointer, not by its fields. Null is accepted and gives nothing back.
  EXPECT_EQ(kpxRestartSound(&param, &forged), -1);
  EXPECT_EQ(kpxRestartSound(&param, nullptr), 0);
  ASSERT_EQ(kpxRestartSound(&param, first.descriptor), 0);
  // A descriptor can be given back once for each time it was lent, otherwise the same buffer could
  // go out twice.
  EXPECT_EQ(kpxRestartSound(&param, first.descriptor), -1);
  const std::vector<Bytes> next = {Block(100, 3), Block(100, 4)};
  ASSERT_EQ(Deliver(0, DataBlock(next)), 0);
  ASSERT_EQ(received_.size(), 9u);
  // It is the only free descriptor, the other seven still being out, so the block has to come in
  // it.
  EXPECT_EQ(received_[8].descriptor, first.descriptor);
  EXPECT_EQ(received_[8].data, Joined(next));

  // Another device's descriptor is not this one's.
  TCaptureParam other = Capture("other", 1);
  ASSERT_EQ(Init(other), 0);
  // This descriptor is still out, but it was lent by the first device.
  EXPECT_EQ(kpxRestartSound(&other, received_[1].descriptor), -1);
}

TEST_F(UsbCaptureTest, AStatusBlockPostsTheStatusOnly) {
  TCaptureParam param = Capture("mic");
  ASSERT_NO_FATAL_FAILURE(Start({&param}));
  const std::vector<Bytes> packets = {Block(320, 1), Block(320, 2)};
  TUsbDataBlock block = DataBlock(packets);
  // The packets are complete, so it is the status alone that keeps them from being sent.
  block.Status = 5;
  ASSERT_EQ(Deliver(0, block), 0);
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(statuses_, (std::vector<std::pair<uint32_t, LPARAM>>{{kUsbId, 5}}));
}

TEST_F(UsbCaptureTest, MalformedBlocksStayInsideTheirBuffersAndLoseNoDescriptor) {
  TCaptureParam param = Capture("mic");  // 16384-byte buffers
  ASSERT_NO_FATAL_FAILURE(Start({&param}));
  std::vector<Bytes> many(kUsbMaxPackets, Block(16, 9));
  // Each block is sent to a device with two channels, and joined says how many packets from its
  // start should arrive. Packets after the first one that is missing or does not fit are not sent.
  struct Case {
    const char* what;
    TUsbDataBlock block;
    size_t joined;  // packets, 0: no message
  };
  // The first packet fits into 16384 bytes, both together would need 20000.
  std::vector<Bytes> big = {Block(10000, 1), Block(10000, 2)};
  std::vector<Bytes> two = {Block(64, 1), Block(64, 2)};
  TUsbDataBlock nullFirst = DataBlock(two);
  nullFirst.Packets[0] = nullptr;
  TUsbDataBlock nullSecond = DataBlock(two);
  nullSecond.Packets[1] = nullptr;
  // The block has a valid pointer in every place, so only the count is wrong and all
  // kUsbMaxPackets packets are joined.
  TUsbDataBlock countBeyond = DataBlock(many);
  countBeyond.PacketCount = 0x7FFFFFFF;
  TUsbDataBlock hugePackets = DataBlock(two);
  // Already the first packet is far larger than the buffer, so nothing is joined and no message
  // goes out.
  hugePackets.BytesPerPacket = 0xFFFFFFF0;
  const Case cases[] = {
      {"null first packet", nullFirst, 0},
      {"null second packet", nullSecond, 1},
      {"count beyond the block", countBeyond, kUsbMaxPackets},
      {"packets beyond the buffer", DataBlock(big), 1},
      {"packet size wrapping", hugePackets, 0},
      {"no packet", DataBlock({}), 0},
  };
  for (const Case& c : cases) {
    received_.clear();
    ASSERT_EQ(Deliver(0, c.block), 0) << c.what;
    ASSERT_EQ(received_.size(), c.joined == 0 ? 0u : 1u) << c.what;
    // No message means no descriptor to give back here; the device has to put it back itself,
    // which the eight blocks at the end show.
    if (c.joined == 0) continue;
    EXPECT_EQ(received_[0].fields.ChannelOrCount, c.joined) << c.what;
    EXPECT_EQ(received_[0].fields.DataSize, c.joined * c.block.BytesPerPacket) << c.what;
    Bytes joined;
    for (size_t i = 0; i < c.joined; ++i)
      joined.insert(joined.end(), c.block.Packets[i], c.block.Packets[i] + c.block.BytesPerPacket);
    EXPECT_EQ(received_[0].data, joined) << c.what;
    ASSERT_EQ(kpxRestartSound(&param, received_[0].descriptor), 0);
  }
  // Slots out of range or without a device.
  for (int32_t slot : {-1, 1, 29, 30, 1000}) EXPECT_EQ(Deliver(slot, DataBlock(two)), 0) << slot;
  // All eight descriptors are still there.
  received_.clear();
  // Eight messages in a row are possible only if each malformed block returned its descriptor.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(Deliver(0, DataBlock(two)), 0);
  EXPECT_EQ(received_.size(), 8u);
  const std::vector<AssertCall> asserts = trasset_->asserts();
  EXPECT_FALSE(asserts.empty());
  // Malformed blocks are reported through asserts that the test's library records; rfind from
  // position 0 checks that each text begins with the prefix.
  for (const AssertCall& call : asserts) EXPECT_EQ(call.expression.rfind("uUsbAudio: ", 0), 0u) << call.expression;
}

TEST_F(UsbCaptureTest, ADeviceStoppedWhileItsBlocksComeIsFreedAfterThem) {
  ASSERT_EQ(StartUsbLibrary(), 0);
  std::atomic<bool> done{false};
  // Calls deliver_ directly, because Deliver would pump messages on this thread. Blocks thus come
  // at any point of a start or stop, also while slot 0 is empty.
  std::thread feeding([&] {
    const std::vector<Bytes> packets = {Block(4096, 1), Block(4096, 2)};
    const TUsbDataBlock block = DataBlock(packets);
    while (!done.load()) deliver_(0, &block);
  });
  // Every round starts the same key in the same slot, so a device that outlived its stop would
  // make the next start fail.
  for (int i = 0; i < 50; ++i) {
    TCaptureParam param = Capture("mic");
    ASSERT_EQ(Init(param), 0);
    // Never pumped: the messages name descriptors of a device that is gone.
    ASSERT_EQ(kpxDoneSound(&param), 0);
  }
  done = true;
  feeding.join();
  EXPECT_EQ(running_(), 0);
}

// A client that stops while blocks wait in its queue finds each of them
// whole when it gets to them, and gives them back to no device.
TEST_F(UsbCaptureTest, BlocksStillQueuedAtTheStopAreWholeWhenTheClientHandlesThem) {
  TCaptureParam param = Capture("mic");
  ASSERT_NO_FATAL_FAILURE(Start({&param}));
  const std::vector<Bytes> packets = {Block(320, 1), Block(320, 2)};
  const TUsbDataBlock block = DataBlock(packets);
  // Posted but not handled yet, so three descriptors are named by queued messages when the device
  // goes.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(deliver_(0, &block), 0);  // not pumped
  ASSERT_EQ(kpxDoneSound(&param), 0);
  PumpMessages();
  ASSERT_EQ(received_.size(), 3u);
  // The messages are read after the device's end, so its buffers must outlive it. No device with
  // this key is started any more, hence the -1 for each descriptor.
  for (const Received& got : received_) {
    EXPECT_EQ(got.fields.SizeOrId, kUsbId);
    EXPECT_EQ(got.data, Joined(packets));
    EXPECT_EQ(kpxRestartSound(&param, got.descriptor), -1);
  }
}

TEST_F(UsbCaptureTest, OnlyChangedLevelsGoToTheSdk) {
  // Levels take four bits a channel, eight channels a word, lowest bits first: channel 0 has level
  // 1 and channel 7 level 8, and from the second word channel 8 has 9 and channel 9 has 10.
  TCaptureParam param = Capture("mic", 10);
  param.ChannelLevels[0] = 0x87654321;
  param.ChannelLevels[1] = 0x000000A9;
  ASSERT_NO_FATAL_FAILURE(Start({&param}));
  const TUsbDeviceHandle handle = Calls(kUsbSimStartAudioDevice)[0].Handle;

  // The levels are those the device was started with, so the change succeeds without a call to the
  // SDK.
  EXPECT_EQ(kpxChangeParamSound(&param, 0, 0), 0);
  EXPECT_TRUE(Calls(kUsbSimSetChannelParams).empty());

  // Channels 1 and 9 change; levels past the device's channels are not sent.
  param.ChannelLevels[0] = 0x876543F1;
  param.ChannelLevels[1] = 0x0000F0C9;
  EXPECT_EQ(kpxChangeParamSound(&param, 7, -1), 0);
  std::vector<TUsbSimCall> calls = Calls(kUsbSimSetChannelParams);
  // Channel 1 goes from 2 to 15 and channel 9 from 10 to 12. The F in the second word belongs to
  // channel 11, which a device of ten channels does not have.
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& [call, channel, level] : {std::tuple{calls[0], 1, 15u}, std::tuple{calls[1], 9, 12u}}) {
    EXPECT_EQ(call.Handle, handle);
    EXPECT_EQ(call.Channel, channel);
    EXPECT_EQ(call.Params.Size, 20u);
    EXPECT_EQ(call.Params.Level, level);
  }

  // A refusal fails the change, the other channels still go.
  param.ChannelLevels[0] = 0x87654300;
  failNext_(kUsbSimSetChannelParams, 6);
  EXPECT_EQ(kpxChangeParamSound(&param, 0, 0), -1);
  // Channels 0 and 1 both change to 0. The call for channel 0 is refused, the one for channel 1 is
  // still made, which adds two to the earlier two.
  EXPECT_EQ(Calls(kUsbSimSetChannelParams).size(), 4u);

  TCaptureParam absent = Capture("none");
  EXPECT_EQ(kpxChangeParamSound(&absent, 0, 0), -1);
  EXPECT_EQ(
      Lines(*trasset_),
      (std::vector<Line>{{"Wrenna.kpxChangeParamUsbSoundEx:: kpxAudioSdkInput.fkpxSetAudioDeviceChannelParams error "
                          "= %d (channel = %d)\r\n",
                          {6, 0}},
                         {"Wrenna.kpxChangeParamUsbSoundEx:: no started device Mic (none)\r\n", {}}}));
}

TEST_F(UsbCaptureTest, AStoppedDeviceStopsInTheSdkOnceAndIsGone) {
  TCaptureParam param = Capture("mic");
  TCaptureParam refusing = Capture("stubborn", 1);
  ASSERT_NO_FATAL_FAILURE(Start({&param, &refusing}));
  const std::vector<TUsbSimCall> starts = Calls(kUsbSimStartAudioDevice);

  ASSERT_EQ(kpxDoneSound(&param), 0);
  EXPECT_EQ(kpxDoneSound(&param), -1);
  // Even null is refused here, though a started device accepts it: the device is looked up first.
  EXPECT_EQ(kpxRestartSound(&param, nullptr), -1);
  failNext_(kUsbSimStopAudioDevice, 2);
  // The SDK refuses to stop the device, but for the client it is gone all the same and its key is
  // no longer known.
  EXPECT_EQ(kpxDoneSound(&refusing), 0);
  EXPECT_EQ(kpxDoneSound(&refusing), -1);
  const std::vector<TUsbSimCall> stops = Calls(kUsbSimStopAudioDevice);
  // One stop for each device; the refused one was not tried again.
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0].Handle, starts[0].Handle);
  EXPECT_EQ(stops[1].Handle, starts[1].Handle);
  // No block reaches a stopped device.
  const std::vector<Bytes> packets = {Block(32, 1), Block(32, 2)};
  EXPECT_EQ(Deliver(0, DataBlock(packets)), 0);
  EXPECT_TRUE(received_.empty());
  // The slot is free for another.
  ASSERT_EQ(Init(param), 0);
  // The start reuses the slot that the first stop left empty.
  EXPECT_EQ(Calls(kUsbSimStartAudioDevice).back().Slot, 0);

  EXPECT_EQ(
      Lines(*trasset_),
      (std::vector<Line>{{"Wrenna.kpxDoneUsbSoundEx:: no started device Mic (mic)\r\n", {}},
                         {"Wrenna.kpxRestartUsbSoundEx:: no started device Mic (mic)\r\n", {}},
                         {"Wrenna.TUsbAudioDevice.Stop:: kpxAudioSdkInput.fkpxStopAudioDevice error = %d \r\n", {2}},
                         {"Wrenna.kpxDoneUsbSoundEx:: no started device Mic (stubborn)\r\n", {}}}));
}

TEST_F(UsbCaptureTest, TheSdkStoppedUnderRunningDevicesIsNeverCalledAgain) {
  TCaptureParam param = Capture("mic");
  TCaptureParam second = Capture("two", 1);
  ASSERT_NO_FATAL_FAILURE(Start({&param, &second}));

  // A block on its way while the SDK stops.
  std::atomic<bool> stopped{false};
  // Delivers without a pause across the stop, so a block can be inside the library when the SDK is
  // asked to stop.
  std::thread feeding([&] {
    const std::vector<Bytes> packets = {Block(32, 1), Block(32, 2)};
    const TUsbDataBlock block = DataBlock(packets);
    while (!stopped.load()) deliver_(0, &block);
  });
  ASSERT_EQ(StopUsbLibrary(), 0);
  stopped = true;
  feeding.join();
  // StopUsbLibrary stops both devices in the SDK itself, before any client has closed them.
  EXPECT_EQ(Calls(kUsbSimStopAudioDevice).size(), 2u);
  EXPECT_EQ(running_(), 0);
  const int32_t calls = callCount_();

  // Channel 0 changes from 0 to 5. With the levels unchanged the SDK would not be needed and the
  // result would be 0.
  param.ChannelLevels[0] = 0x5;
  EXPECT_EQ(kpxChangeParamSound(&param, 0, 0), -1);
  EXPECT_EQ(kpxDoneSound(&param), 0);
  EXPECT_EQ(kpxDoneSound(&second), 0);
  // The clients can still close their devices, but from the stop on this leads to no further call
  // into the SDK.
  EXPECT_EQ(callCount_(), calls);
}

TEST_F(UsbCaptureTest, UsbIdsGoToTheUsbSource) {
  // The lowest id, one from the middle and the highest.
  for (uint32_t id : {0x7F000000u, 0x7F123456u, 0x7FFFFFFFu}) {
    TCaptureParam param = Capture("absent");
    param.Id = id;
    TCaptureBuffer stray{};
    EXPECT_EQ(kpxDoneSound(&param), -1) << id;
    EXPECT_EQ(kpxRestartSound(&param, &stray), -1) << id;
    EXPECT_EQ(kpxChangeParamSound(&param, 0, 0), -1) << id;
    // Without the SDK nothing starts.
    EXPECT_EQ(kpxInitSound(&param), -1) << id;
  }
  // Three ids with three lines each, for done, restart and change; the refused start writes none.
  EXPECT_EQ(Lines(*trasset_).size(), 9u);
}

}  // namespace
}  // namespace wrenna_tests
