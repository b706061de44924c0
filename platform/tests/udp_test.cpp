#include "platform/udp.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "platform/host.h"

using namespace platform;

namespace {

struct Pair {
  std::unique_ptr<UdpSocket> receiver = UdpSocket::Open();
  std::unique_ptr<UdpSocket> sender = UdpSocket::Open();
};

}  // namespace

TEST(Udp, ABoundSocketReportsItsPortAndADatagramArrivesWithItsSender) {
  Pair pair;
  ASSERT_TRUE(pair.receiver && pair.sender);
  EXPECT_NE(pair.receiver->port(), 0);
  EXPECT_NE(pair.receiver->port(), pair.sender->port());

  const std::array<uint8_t, 5> datagram = {3, 1, 4, 1, 5};
  ASSERT_TRUE(pair.sender->sendTo({kLoopbackAddress, pair.receiver->port()}, datagram));

  std::array<uint8_t, 16> buffer{};
  const UdpReceived received = pair.receiver->receive(buffer);
  ASSERT_EQ(received.status, UdpReceiveStatus::Datagram);
  ASSERT_EQ(received.length, datagram.size());
  EXPECT_TRUE(std::equal(datagram.begin(), datagram.end(), buffer.begin()));
  EXPECT_EQ(received.sender.address, kLoopbackAddress);
  EXPECT_EQ(received.sender.port, pair.sender->port());
}

TEST(Udp, ADatagramLongerThanTheBufferIsReportedAsOversizeWithItsLength) {
  Pair pair;
  ASSERT_TRUE(pair.receiver && pair.sender);
  const std::vector<uint8_t> longer(20, 7);
  const std::array<uint8_t, 16> exact{};
  ASSERT_TRUE(pair.sender->sendTo({kLoopbackAddress, pair.receiver->port()}, longer));
  ASSERT_TRUE(pair.sender->sendTo({kLoopbackAddress, pair.receiver->port()}, exact));

  std::array<uint8_t, 16> buffer{};
  const UdpReceived first = pair.receiver->receive(buffer);
  EXPECT_EQ(first.status, UdpReceiveStatus::Oversize);
  EXPECT_EQ(first.length, longer.size());
  const UdpReceived second = pair.receiver->receive(buffer);
  EXPECT_EQ(second.status, UdpReceiveStatus::Datagram);
  EXPECT_EQ(second.length, exact.size());
}

TEST(Udp, StopWakesAWaitingReceiveAndEveryLaterOne) {
  std::unique_ptr<UdpSocket> socket = UdpSocket::Open();
  ASSERT_TRUE(socket);
  UdpReceiveStatus seen = UdpReceiveStatus::Failed;
  std::thread receiver([&] {
    std::array<uint8_t, 16> buffer{};
    seen = socket->receive(buffer).status;
  });
  socket->stop();
  receiver.join();
  EXPECT_EQ(seen, UdpReceiveStatus::Stopped);
  std::array<uint8_t, 16> buffer{};
  EXPECT_EQ(socket->receive(buffer).status, UdpReceiveStatus::Stopped);
}

TEST(Udp, ABoundPortCanBeAskedForAgainOnlyAfterItsSocketIsGone) {
  std::unique_ptr<UdpSocket> first = UdpSocket::Open();
  ASSERT_TRUE(first);
  const uint16_t port = first->port();
  EXPECT_EQ(UdpSocket::Open(port), nullptr);
  first.reset();
  EXPECT_NE(UdpSocket::Open(port), nullptr);
}
