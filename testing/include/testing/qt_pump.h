// Waiting in a Qt test: Qt's events and the platform's messages are
// processed while a condition is awaited, as the program's loop would.
#pragma once

#include <cstdint>
#include <functional>

namespace testing_support {

// Processes events until predicate() holds; false after timeoutMs.
bool PumpQtUntil(const std::function<bool()>& predicate, uint32_t timeoutMs);

}  // namespace testing_support
