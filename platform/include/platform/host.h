// This computer's name and IPv4 addresses, as other programs on the network
// reach it. Addresses are in host byte order. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

// Empty when the system reports no name.
std::string HostName();
// The IPv4 addresses of this computer's interfaces that are up, loopback
// included, in interface order; empty when they cannot be read.
std::vector<uint32_t> OwnIPv4Addresses();
// The first address of OwnIPv4Addresses outside 127.0.0.0/8, or
// kLoopbackAddress when there is none.
uint32_t HostIPv4Address();
bool IsLoopbackAddress(uint32_t address);

}  // namespace platform
