#include "platform/host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace platform {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof(name)) != 0) return {};
  return std::string(name, ::strnlen(name, sizeof(name)));
}

std::vector<uint32_t> OwnIPv4Addresses() {
  std::vector<uint32_t> addresses;
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return addresses;
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    sockaddr_in address{};
    std::memcpy(&address, entry->ifa_addr, sizeof(address));
    addresses.push_back(ntohl(address.sin_addr.s_addr));
  }
  ::freeifaddrs(interfaces);
  return addresses;
}

uint32_t HostIPv4Address() {
  for (const uint32_t address : OwnIPv4Addresses()) {
    if (!IsLoopbackAddress(address)) return address;
  }
  return kLoopbackAddress;
}

bool IsLoopbackAddress(uint32_t address) { return (address >> 24) == 127; }

}  // namespace platform
