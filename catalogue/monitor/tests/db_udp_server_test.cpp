/*
 * Runs the UDP server against a real loopback socket and a message window. A test sends datagrams
 * from sender_, the server checks them and posts accepted ones to window_, and pumping messages on
 * the test's thread lets the window procedure store them in releases_. Refused datagrams leave no
 * message, so those tests follow the server's counter and the recorded log lines instead.
 */
#include "catalogue/db_udp_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "catalogue/db_udp_message.h"
#include "diag_recorder.h"
#include "platform/host.h"

namespace korvane {
namespace {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

struct Release {
  WPARAM command;
  LPARAM drive;
  bool operator==(const Release&) const = default;
};

// The defaults give a full-sized request; a size below 3 also cuts off the drive, and then the
// command.
std::vector<uint8_t> Request(uint8_t version, uint8_t command, uint8_t drive, size_t size = kDBUdpMessageSize) {
  std::vector<uint8_t> bytes = {version, command, drive};
  bytes.resize(size, 0);
  return bytes;
}

// A monitor window on the test's thread that records the release requests.
class Receiver : public ::testing::Test {
 protected:
  Receiver()
      : window_(platform::CreateMessageWindow([this](HWND, uint32_t message, WPARAM wParam, LPARAM lParam) {
          if (message == WM_MON_RELEASE_DRIVE) releases_.push_back({wParam, lParam});
          return LRESULT{1};
        })),
        sender_(platform::UdpSocket::Open()) {}
  ~Receiver() override { platform::DestroyWindow(window_); }

  // The caller's local variable owns the server, so it is destroyed before the fixture's window
  // and event, which it was given.
  std::unique_ptr<TDBUdpServer> start(TDBUdpSenders senders = TDBUdpSenders::ThisHost()) {
    auto server = std::make_unique<TDBUdpServer>(window_, started_, std::move(senders));
    // The port is read only after this wait; send needs it as the destination.
    EXPECT_TRUE(started_.wait(platform::kInfinite));
    EXPECT_NE(server->Port(), 0);
    return server;
  }
  // A failed ASSERT here returns from send only, and the calling test goes on.
  void send(const TDBUdpServer& server, const std::vector<uint8_t>& datagram) {
    ASSERT_TRUE(sender_->sendTo({platform::kLoopbackAddress, server.Port()}, datagram));
  }
  // Generous: loopback delivers at once; the bound only keeps a broken build from hanging.
  bool pumpUntil(const std::function<bool()>& done) { return platform::PumpUntil(done, 10000); }

  DiagRecorder diag_;
  platform::Event started_{true, false};
  // Declared before window_, so it is constructed before the window procedure that appends to it
  // can run.
  std::vector<Release> releases_;
  HWND window_;
  std::unique_ptr<platform::UdpSocket> sender_;
};

TEST_F(Receiver, AValidRequestFromLoopbackPostsTheReleaseAndIsLoggedWithItsSender) {
  auto server = start();
  send(*server, Request(3, 1, 4));
  ASSERT_TRUE(pumpUntil([&] { return !releases_.empty(); }));
  server->Stop();
  EXPECT_EQ(releases_, (std::vector<Release>{{1, 4}}));
  const std::vector<DiagLineRecord> lines = diag_.linesStartingWith("TDBUdpServer.Execute:: Release of drive");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].format.find("127.0.0.1"), std::string::npos);
  // The sender's address is part of the format text, while the drive and the sender's port are
  // separate values.
  EXPECT_EQ(lines[0].values.at(0), 4);
  EXPECT_EQ(lines[0].values.at(1), sender_->port());
}

TEST_F(Receiver, MalformedAndOversizeDatagramsAreIgnoredAndLoggedOnce) {
  auto server = start();
  const std::vector<std::vector<uint8_t>> malformed = {
      Request(3, 1, 4, 2), Request(3, 1, 4, 17), Request(3, 1, 4, 20), Request(3, 1, 4, 1500),
      Request(2, 1, 4),    Request(3, 2, 4),     Request(3, 1, 32),    Request(3, 1, 40),
  };
  for (const auto& datagram : malformed) send(*server, datagram);
  // Drive 5 occurs in none of the malformed datagrams, so a release granted to one of them would
  // show up as another entry. Three bytes is the shortest length accepted.
  send(*server, Request(3, 1, 5, 3));
  // Loopback keeps the order of one sender's datagrams: the valid one comes last.
  ASSERT_TRUE(pumpUntil([&] { return !releases_.empty(); }));
  server->Stop();
  EXPECT_EQ(releases_, (std::vector<Release>{{1, 5}}));
  EXPECT_EQ(server->IgnoredCount(), malformed.size());
  const std::vector<DiagLineRecord> lines = diag_.linesStartingWith("TDBUdpServer.Execute:: Datagram of");
  ASSERT_EQ(lines.size(), 1u);
  // Eight datagrams were ignored but one line was logged; its value 2 is the length of the first
  // of them.
  EXPECT_EQ(lines[0].values.at(0), 2);
}

TEST_F(Receiver, ARequestFromASenderNotAllowedIsIgnored) {
  auto server = start(TDBUdpSenders({0xC0A80001}, false));
  send(*server, Request(3, 1, 4));
  // No release will arrive to wait for, so the counter tells that the datagram has been handled.
  ASSERT_TRUE(pumpUntil([&] { return server->IgnoredCount() == 1; }));
  server->Stop();
  // Delivers whatever is still queued, so that a release posted by mistake would be recorded
  // before the check.
  platform::PumpMessages();
  EXPECT_TRUE(releases_.empty());
  EXPECT_TRUE(diag_.linesStartingWith("TDBUdpServer.Execute:: Release of drive").empty());
}

TEST(DBUdpSenders, ThisHostAllowsLoopbackAndItsOwnAddressesOnly) {
  const TDBUdpSenders senders = TDBUdpSenders::ThisHost();
  EXPECT_TRUE(senders.Allows(platform::kLoopbackAddress));
  EXPECT_TRUE(senders.Allows(0x7F000101));
  for (const uint32_t own : platform::OwnIPv4Addresses()) EXPECT_TRUE(senders.Allows(own));
  // TEST-NET-3: documentation only, never an interface of this host.
  EXPECT_FALSE(senders.Allows(0xCB007101));
}

TEST_F(Receiver, StopEndsAWaitingReceiverAndLeavesNoPort) {
  // Nothing is sent in this test, so Stop has to end a receiver that is still waiting for its
  // first datagram.
  auto server = start();
  const uint16_t port = server->Port();
  auto stopped = std::async(std::launch::async, [&] { server->Stop(); });
  // A generous guard: a receiver woken only by its socket's close would never end.
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Opening the same port again shows that the server has given it up.
  EXPECT_NE(platform::UdpSocket::Open(port), nullptr);
}

}  // namespace
}  // namespace korvane
