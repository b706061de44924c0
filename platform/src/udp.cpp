#include "platform/udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

sockaddr_in ToSockaddr(UdpEndpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(endpoint.address);
  address.sin_port = htons(endpoint.port);
  return address;
}

}  // namespace

std::unique_ptr<UdpSocket> UdpSocket::Open(uint16_t port) {
  const int socketFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (socketFd < 0) return nullptr;
  const sockaddr_in any = ToSockaddr({INADDR_ANY, port});
  sockaddr_in bound{};
  socklen_t boundSize = sizeof(bound);
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0 || ::bind(socketFd, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0 ||
      ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&bound), &boundSize) != 0) {
    if (wake >= 0) ::close(wake);
    ::close(socketFd);
    return nullptr;
  }
  return std::unique_ptr<UdpSocket>(new UdpSocket(socketFd, wake, ntohs(bound.sin_port)));
}

UdpSocket::~UdpSocket() {
  ::close(socket_);
  ::close(wake_);
}

UdpReceived UdpSocket::receive(std::span<uint8_t> buffer) {
  for (;;) {
    pollfd waits[2] = {{wake_, POLLIN, 0}, {socket_, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (waits[0].revents != 0) return {UdpReceiveStatus::Stopped, 0, {}};
    if (waits[1].revents == 0) continue;

    sockaddr_in from{};
    socklen_t fromSize = sizeof(from);
    // MSG_TRUNC makes the call answer the datagram's real length: without it
    // a longer datagram would arrive cut to the buffer, silently.
    const ssize_t length = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (length < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return {};
    }
    UdpReceived received;
    received.length = static_cast<size_t>(length);
    received.status = received.length > buffer.size() ? UdpReceiveStatus::Oversize : UdpReceiveStatus::Datagram;
    received.sender = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    return received;
  }
}

bool UdpSocket::sendTo(UdpEndpoint to, std::span<const uint8_t> datagram) {
  const sockaddr_in address = ToSockaddr(to);
  const ssize_t sent = ::sendto(socket_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  return sent >= 0 && static_cast<size_t>(sent) == datagram.size();
}

void UdpSocket::stop() {
  const uint64_t one = 1;
  // The counter only grows, so the descriptor stays readable for every later receive.
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof(one));
}

}  // namespace platform
