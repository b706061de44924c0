// Runs an export's body so that no C++ exception leaves the library: out of
// memory and any other failure become the given fallback answer.
#pragma once

#include <exception>

namespace glimmet {

template <typename Result, typename Body>
Result Guarded(Result fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

}  // namespace glimmet
