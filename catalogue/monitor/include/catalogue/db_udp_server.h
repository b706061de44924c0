// The receiver of drive-release requests: a thread that listens on a UDP
// port of this computer and posts WM_MON_RELEASE_DRIVE to the archive
// monitor's window for each valid request from an allowed sender.
//
// Only requests from this computer are allowed by default: the port listens
// on every interface, and a request from elsewhere could otherwise make this
// program let go of any drive; a setting may name other senders
// (db_udp_senders.h). Whether the drive is attached at all is the monitor's
// check.
//
// Thread-safety: Port, IgnoredCount and Stop may be called from any thread;
// destruction belongs to the creator.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "catalogue/db_udp_senders.h"
#include "platform/threads.h"
#include "platform/udp.h"
#include "platform/window.h"

namespace korvane {

// Posted by the receiver: wParam 1 (release), lParam the drive index 0..31.
constexpr uint32_t WM_MON_RELEASE_DRIVE = 0x917;

class TDBUdpServer {
 public:
  // Binds a port the system chooses and starts the thread at once; started
  // is set once Port() is known, or at once when no port could be bound
  // (Port() then stays 0 and nothing is received).
  TDBUdpServer(platform::HWND monitorWindow, platform::Event& started,
               TDBUdpSenders senders = TDBUdpSenders::ThisHost());
  ~TDBUdpServer();  // Stop
  TDBUdpServer(const TDBUdpServer&) = delete;
  TDBUdpServer& operator=(const TDBUdpServer&) = delete;

  uint16_t Port() const { return port_.load(); }
  // Datagrams dropped so far: malformed, oversize or from a sender not allowed.
  uint32_t IgnoredCount() const { return ignored_.load(); }
  // Wakes the thread, waits until it has ended, then closes the socket. Repeatable.
  void Stop();

 private:
  void Execute();
  void Dispatch(const platform::UdpReceived& received, std::span<const uint8_t> bytes);
  void Ignore(const platform::UdpReceived& received);

  platform::HWND monitorWindow_;
  platform::Event& started_;
  const TDBUdpSenders senders_;
  std::unique_ptr<platform::UdpSocket> socket_;
  std::unique_ptr<platform::Thread> thread_;
  std::atomic<uint16_t> port_{0};
  std::atomic<uint32_t> ignored_{0};
};

}  // namespace korvane
