// Two running instances of the archive catalogue on one archive disk, as two
// processes over loopback: the one that holds the disk's database is asked
// by datagram to let go of it, and the other then opens it. Each instance
// has a registry store of its own mapping E: onto the same folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instance_process.h"
#include "layout_writer.h"
#include "platform/drives.h"
#include "platform/host.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/udp.h"
#include "testing/temp_folder.h"

namespace {

constexpr uint32_t kSerial = 0x5EA1E000;
constexpr const char* kLocked = "заблокирована";

struct Instance {
  std::unique_ptr<InstanceProcess> process;
  std::string host;
  std::string ip;
  uint16_t port = 0;
};

bool Has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

class InstancesTest : public ::testing::Test {
 protected:
  InstancesTest() {
    archive_gen::LayoutSpec spec;
    spec.cameras = {1, 2};
    spec.days = 2;
    std::string error;
    EXPECT_TRUE(archive_gen::WriteLayout(disk_, spec, nullptr, &error)) << error;
    WriteOwner(disk_, "REC1");
  }

  // The settings file that names the disk's owner and its archive path.
  void WriteOwner(const std::string& root, const std::string& owner) {
    std::filesystem::create_directories(root + "/Korvane");
    const std::string relative = root.substr(folder_.path().size() + 1) + "/Korvane/Dorrel.ini";
    folder_.write(relative, platform::Utf8ToCp1251("[Arhive]\r\nServerName=" + owner +
                                                   "\r\n[Paths]\r\n\\KORVANE\\=\r\n"));
  }

  // A registry store of its own for an instance, mapping E: onto the shared
  // disk and each further letter onto a folder of its own.
  std::string Store(const std::string& name, const std::vector<char>& moreDrives = {}) {
    const std::string store = folder_ / (name + "/registry.ini");
    std::filesystem::create_directories(folder_ / name);
    const std::string previous = platform::RegistryFilePath();
    platform::UseRegistryFile(store);
    platform::DriveMapping drive;
    drive.letter = 'E';
    drive.folder = disk_;
    drive.volumeSerial = kSerial;
    EXPECT_TRUE(platform::SetDrive(drive));
    for (const char letter : moreDrives) {
      drive.letter = letter;
      drive.folder = folder_ / (name + "-" + std::string(1, letter));
      drive.volumeSerial = kSerial + static_cast<uint32_t>(letter);
      std::filesystem::create_directories(drive.folder);
      EXPECT_TRUE(platform::SetDrive(drive));
    }
    platform::UseRegistryFile(previous);
    return store;
  }

  // Starts an instance and waits until it told who it is.
  Instance Start(const std::string& store, std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), {"--registry", store});
    Instance instance;
    instance.process = std::make_unique<InstanceProcess>(arguments);
    EXPECT_TRUE(instance.process->Running());
    instance.host = instance.process->WaitForValue("host").value_or("");
    instance.ip = instance.process->WaitForValue("ip").value_or("");
    instance.port = static_cast<uint16_t>(std::stoul(instance.process->WaitForValue("port").value_or("0")));
    EXPECT_EQ(instance.process->WaitForValue("started"), "1");
    EXPECT_FALSE(instance.host.empty());
    EXPECT_NE(instance.port, 0);
    return instance;
  }

  static bool WaitAvailable(Instance& instance, const std::string& drive = "E:") {
    return instance.process->WaitForLine([&](const std::string& l) { return l == "state " + drive + " available"; })
        .has_value();
  }

  static bool WaitReleased(Instance& instance, const std::string& drive = "E:") {
    return instance.process->WaitForLine([&](const std::string& l) { return l == "released " + drive; })
        .has_value();
  }

  static size_t Releases(const Instance& instance) {
    return instance.process->Count([](const std::string& l) { return StartsWith(l, "released "); });
  }

  // Sends the bytes from loopback to the instance's receiver.
  static void Send(const Instance& instance, const std::vector<uint8_t>& datagram) {
    const auto socket = platform::UdpSocket::Open();
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(socket->sendTo({platform::kLoopbackAddress, instance.port}, datagram));
  }

  // Ends it by closing its input, or by SIGTERM.
  static void ExpectCleanEnd(Instance& instance, bool terminate = false) {
    EXPECT_EQ(terminate ? instance.process->Terminate() : instance.process->Finish(), 0);
    EXPECT_EQ(instance.process->Count([](const std::string& l) { return l == "stopped 1"; }), 1u);
  }

  testing_support::TempFolder folder_;
  const std::string disk_ = folder_ / "disk";
};

TEST_F(InstancesTest, TheHolderLetsGoWhenAskedAndTheOtherInstanceThenOpensTheDatabase) {
  Instance a = Start(Store("a"));
  ASSERT_TRUE(WaitAvailable(a)) << ::testing::PrintToString(a.process->Lines());
  ASSERT_TRUE(a.process->WaitForLine([](const std::string& l) { return l == "attached E: REC1"; }));

  Instance b = Start(Store("b"));
  const std::string holder =
      "Сервер(владелец) = REC1, IP адрес = " + a.ip + ", Udp порт = " + std::to_string(a.port);
  const auto locked = b.process->WaitForLine([&](const std::string& l) {
    return StartsWith(l, "event E: ") && Has(l, kLocked);
  });
  ASSERT_TRUE(locked) << ::testing::PrintToString(b.process->Lines());
  EXPECT_TRUE(Has(*locked, holder)) << *locked;
  EXPECT_TRUE(Has(*locked, "Приложение = 1")) << *locked;
  EXPECT_EQ(b.process->Count([](const std::string& l) { return l == "state E: available"; }), 0u);

  Send(a, {3, 1, 4});
  ASSERT_TRUE(WaitReleased(a)) << ::testing::PrintToString(a.process->Lines());
  ASSERT_TRUE(WaitAvailable(b)) << ::testing::PrintToString(b.process->Lines());
  // B went on retrying quietly: the holder was told once.
  EXPECT_EQ(b.process->Count([](const std::string& l) { return Has(l, kLocked); }), 1u);
  EXPECT_EQ(Releases(a), 1u);
  EXPECT_EQ(Releases(b), 0u);
  ExpectCleanEnd(a);
  ExpectCleanEnd(b);
}

TEST_F(InstancesTest, MalformedReleaseRequestsAreIgnoredAndTheDriveKept) {
  Instance a = Start(Store("a"));
  ASSERT_TRUE(WaitAvailable(a)) << ::testing::PrintToString(a.process->Lines());
  const std::vector<std::vector<uint8_t>> malformed = {
      {3, 1},                                   // too short
      {3, 2, 4},                                // another command
      {3, 1, 40},                               // no such drive
      std::vector<uint8_t>{3, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 20 bytes
  };
  for (const auto& datagram : malformed) Send(a, datagram);
  ASSERT_TRUE(a.process->IgnoredAtLeast(static_cast<uint32_t>(malformed.size())));
  EXPECT_EQ(Releases(a), 0u);

  // The receiver still listens: a sound request after them is obeyed.
  Send(a, {3, 1, 4});
  ASSERT_TRUE(WaitReleased(a));
  EXPECT_EQ(Releases(a), 1u);
  ExpectCleanEnd(a);
}

TEST_F(InstancesTest, ARequestFromASenderNotAllowedIsIgnored) {
  // Loopback is not on the list, so the test's own request comes from a stranger.
  Instance a = Start(Store("a"), {"--senders", "192.0.2.7"});
  ASSERT_TRUE(WaitAvailable(a)) << ::testing::PrintToString(a.process->Lines());
  Send(a, {3, 1, 4});
  ASSERT_TRUE(a.process->IgnoredAtLeast(1));
  EXPECT_EQ(Releases(a), 0u);
  ExpectCleanEnd(a, true);
  EXPECT_EQ(Releases(a), 0u);
}

TEST_F(InstancesTest, ARequestForADriveWaitingForAnOwnerTakesItOffTheRetryList) {
  // F: has no owner yet: it waits for one in the retry list.
  Instance a = Start(Store("a", {'F'}));
  ASSERT_TRUE(WaitAvailable(a)) << ::testing::PrintToString(a.process->Lines());
  ASSERT_TRUE(a.process->Command("waiting"));
  ASSERT_EQ(a.process->WaitForValue("waiting"), "F:");
  Send(a, {3, 1, 5});
  Send(a, {3, 1, 4});
  // The requests are handled in order: once E: is released, F:'s was seen.
  ASSERT_TRUE(WaitReleased(a));
  EXPECT_EQ(Releases(a), 1u);
  EXPECT_EQ(a.process->IgnoredAtLeast(0), 0u);
  // Another program asked for F:: this one no longer probes it ...
  ASSERT_TRUE(a.process->Command("waiting"));
  EXPECT_EQ(a.process->WaitForLine([](const std::string& l) { return l == "waiting none"; }), "waiting none");

  // ... until the user refreshes.
  WriteOwner(folder_ / "a-F", "REC2");
  ASSERT_TRUE(a.process->Command("refresh"));
  ASSERT_TRUE(a.process->WaitForLine([](const std::string& l) { return l == "attached F: REC2"; }))
      << ::testing::PrintToString(a.process->Lines());
  ExpectCleanEnd(a);
}

}  // namespace
