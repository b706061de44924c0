/*
 * Listens on a UDP port from a thread of its own and turns accepted requests into messages for the
 * monitor's window. Execute receives until the socket is stopped and hands whole datagrams to
 * Dispatch, which posts the drive index; malformed, oversize or disallowed ones are only counted.
 * Stop must wake the socket before it joins the thread, and it frees the socket last.
 */
#include "catalogue/db_udp_server.h"

#include <array>
#include <string>

#include "catalogue/db_udp_message.h"
#include "common/channel.h"
#include "diagnostics/diag_bridge.h"

namespace korvane {

TDBUdpServer::TDBUdpServer(platform::HWND monitorWindow, platform::Event& started, TDBUdpSenders senders)
    : monitorWindow_(monitorWindow), started_(started), senders_(std::move(senders)) {
  socket_ = platform::UdpSocket::Open();
  if (!socket_) {
    DiagOutputLine("TDBUdpServer.Create:: No UDP port could be bound");
    // Without a socket no thread will run to set the event, so it is set here and a waiting
    // starter is not left hanging.
    started_.set();
    return;
  }
  thread_ = std::make_unique<platform::Thread>([this] { Execute(); }, "TDBUdpServer");
  thread_->setPriority(platform::ThreadPriority::Highest);
  thread_->resume();
}

TDBUdpServer::~TDBUdpServer() { Stop(); }

void TDBUdpServer::Stop() {
  // A second call, or one after a failed start, finds no thread and does nothing; the destructor
  // relies on this.
  if (!thread_) return;
  socket_->stop();
  // The wake is certain, so the wait is too; the socket outlives every receive.
  thread_->join(platform::kInfinite);
  thread_.reset();
  socket_.reset();
}

void TDBUdpServer::Execute() {
  // Stored before the event is set, so that whoever waits for the event can read the port at once.
  port_.store(socket_->port());
  started_.set();
  // One byte more than a request, so that a longer datagram never passes as one.
  std::array<uint8_t, kDBUdpMessageSize + 1> buffer{};
  for (;;) {
    const platform::UdpReceived received = socket_->receive(buffer);
    switch (received.status) {
      case platform::UdpReceiveStatus::Stopped:
        return;
      case platform::UdpReceiveStatus::Failed:
        continue;
      case platform::UdpReceiveStatus::Oversize:
        Ignore(received);
        continue;
      case platform::UdpReceiveStatus::Datagram:
        Dispatch(received, std::span<const uint8_t>(buffer).first(received.length));
        continue;
    }
  }
}

void TDBUdpServer::Dispatch(const platform::UdpReceived& received, std::span<const uint8_t> bytes) {
  const std::optional<TDBUdpMessage> request = ParseDBUdpMessage(bytes);
  if (!request || !senders_.Allows(received.sender.address)) {
    Ignore(received);
    return;
  }
  const std::string line = "TDBUdpServer.Execute:: Release of drive %d asked by " +
                           IpToText(received.sender.address) + ":%d";
  DiagOutputLine2(line.c_str(), request->driveIndex, received.sender.port);
  platform::PostMessage(monitorWindow_, WM_MON_RELEASE_DRIVE, kDBUdpReleaseDrive, request->driveIndex);
}

// The counter goes up for each datagram: the first call gets the old value 0 and logs, the second
// gets 1 and returns.
void TDBUdpServer::Ignore(const platform::UdpReceived& received) {
  // Only the first is logged: a flood of foreign datagrams must not flood the log.
  if (ignored_.fetch_add(1) != 0) return;
  const std::string line = "TDBUdpServer.Execute:: Datagram of %d bytes from " +
                           IpToText(received.sender.address) + ":%d ignored";
  DiagOutputLine2(line.c_str(), static_cast<int32_t>(received.length), received.sender.port);
}

}  // namespace korvane
