// UDP datagrams over IPv4.
//
// A socket is bound to every local IPv4 address. Addresses and ports are in
// host byte order. One thread receives; stop() may come from any thread and
// wakes a receive that is waiting, which a close would not. The owner
// destroys the socket (closing it) only after the receiving thread has
// ended. sendTo may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform {

struct UdpEndpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

enum class UdpReceiveStatus {
  Datagram,  // the whole datagram is in the buffer
  Oversize,  // the datagram was longer than the buffer; its bytes are not to be used
  Stopped,   // stop() was called
  Failed,    // the socket reported an error
};

struct UdpReceived {
  UdpReceiveStatus status = UdpReceiveStatus::Failed;
  size_t length = 0;  // the datagram's full length, also when oversize
  UdpEndpoint sender;
};

class UdpSocket {
 public:
  // A socket bound to any local IPv4 address on port (0: one the system
  // chooses). nullptr when the socket cannot be made or bound.
  static std::unique_ptr<UdpSocket> Open(uint16_t port = 0);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // The bound port.
  uint16_t port() const { return port_; }
  // Waits for one datagram, or until stop(). After stop() every call answers Stopped.
  UdpReceived receive(std::span<uint8_t> buffer);
  // True when the whole datagram was handed to the system.
  bool sendTo(UdpEndpoint to, std::span<const uint8_t> datagram);
  void stop();

 private:
  UdpSocket(int socket, int wake, uint16_t port) : socket_(socket), wake_(wake), port_(port) {}

  int socket_;
  int wake_;  // an eventfd that becomes readable at stop()
  uint16_t port_;
};

}  // namespace platform
