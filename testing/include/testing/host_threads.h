// How the host schedules this process's threads, for tests of the priority
// a thread runs at.
#pragma once

#include <string>
#include <vector>

#include "platform/threads.h"

namespace testing_support {

// The nice values of this process's host threads named name (as the host
// keeps it: 15 characters at most), in the host's order.
std::vector<int> HostThreadNices(const std::string& name);

// The nice value a platform thread of that priority gets on this host.
int PlatformThreadNice(platform::ThreadPriority priority);

}  // namespace testing_support
