/*
 * Builds the table of capture boards once and lets callers ask whether that has happened. For each
 * board number, Build reads a status and a location from the registry, and asks the driver for
 * audio data only if the location is known and the status is 0. BoardTable runs the build under a
 * once-flag; BoardTableBuilt only reads an atomic flag and never starts a build.
 */
#include "board_table.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "vorn_driver.h"

namespace wrenna {
namespace {

using namespace platform;

constexpr std::string_view kServiceKey = "System\\CurrentControlSet\\Services\\Vornaudd";
constexpr std::string_view kEnumKey = "System\\CurrentControlSet\\Enum\\";

TVornAudioDevices table{};
std::atomic<bool> built{false};

int32_t Status(int n) {
  auto key = RegistryKey::Open(RootKey::LocalMachine, std::string(kServiceKey) + "\\Status");
  const auto status = key ? key->readDword("Device" + std::to_string(n)) : std::nullopt;
  // A missing key or value gives -1, which keeps Build from opening the device.
  return status ? static_cast<int32_t>(*status) : -1;
}

// Packs UINumber, bus, device and function from the top byte down: UINumber 2 with "PCI bus 3,
// device 14, function 0" gives 0x02030E00. A missing UINumber counts as 0.
int32_t Location(int n) {
  auto list = RegistryKey::Open(RootKey::LocalMachine, std::string(kServiceKey) + "\\Enum");
  const auto instance = list ? list->readString(std::to_string(n)) : std::nullopt;
  if (!instance) return -1;
  auto key = RegistryKey::Open(RootKey::LocalMachine, std::string(kEnumKey) + *instance);
  const uint32_t uiNumber = key ? key->readDword("UINumber").value_or(0) : 0;
  const auto text = key ? key->readString("LocationInformation") : std::nullopt;
  const auto numbers = LocationNumbers(text.value_or(""));
  // A location without all three numbers is no location: the board is
  // neither counted nor started.
  if (std::find(numbers.begin(), numbers.end(), -1) != numbers.end()) return -1;
  // Each part to its own byte: a large number must not spill into the next.
  return static_cast<int32_t>((uiNumber & 0xFF) << 24 | (static_cast<uint32_t>(numbers[0]) & 0xFF) << 16 |
                              (static_cast<uint32_t>(numbers[1]) & 0xFF) << 8 |
                              (static_cast<uint32_t>(numbers[2]) & 0xFF));
}

// Asks device n for its audio data.
void Describe(int n, TVornAudioDeviceInfo& info, uint32_t& ready) {
  HDEVICE device = CreateDeviceFile(VornDevicePath(n), 0);
  if (device == nullptr) return;
  VornRecord reply{};
  if (CallVornDriver(device, kVornInformation, 0, 0, &reply)) {
    // A device that describes blocks this library cannot read is not taken.
    if (const auto blockSize = VornBlockSize(reply)) {
      info.AudioId = reply[2];
      info.Channel = reply[3];
      info.BlockSize = *blockSize;
      info.Present = 1;
      if (ready == 0) ready = reply[1];
    }
  }
  CloseDevice(device);
}

void Build() {
  table.count = 0;
  for (int n = 0; n < kWrennaBoardCount; ++n) {
    TVornAudioDeviceInfo& info = table.devices[n];
    info = TVornAudioDeviceInfo{};
    info.Status = Status(n);
    const int32_t location = Location(n);
    info.Location = location;
    if (location == -1) continue;
    // Counts located boards, including those that Describe then leaves without Present set.
    ++table.count;
    info.Index = n;
    if (info.Status == 0) Describe(n, info, table.ready);
  }
  table.ready = 1;
}

}  // namespace

std::array<int32_t, 3> LocationNumbers(std::string_view text) {
  std::array<int32_t, 3> numbers{-1, -1, -1};
  size_t at = 0;
  for (int32_t& number : numbers) {
    while (at < text.size() && !std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == text.size()) break;
    int64_t value = 0;
    // Digits past the limit are still consumed, so "99999999999" is one number, 2147483647, and
    // its tail is not read as the next.
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
      value = std::min<int64_t>(value * 10 + (text[at] - '0'), INT32_MAX);
    number = static_cast<int32_t>(value);
  }
  return numbers;
}

TVornAudioDevices& BoardTable() {
  static std::once_flag once;
  // If Build throws, the once-flag stays open and the next call builds again. The release store
  // comes last, so a thread that sees true also sees the filled table.
  std::call_once(once, [] {
    Build();
    built.store(true, std::memory_order_release);
  });
  return table;
}

bool BoardTableBuilt() { return built.load(std::memory_order_acquire); }

}  // namespace wrenna
