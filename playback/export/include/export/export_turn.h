// The exports share the library's progress window, list callback and
// scratch buffers, so one export runs at a time. An export asked for while
// another runs (from another thread, or from a handler the running one's
// progress window dispatched) is refused rather than waited for.
#pragma once

#include <mutex>

namespace brisca {

class ExportTurn {
 public:
  ExportTurn();
  // False while another export runs: the caller answers false at once.
  bool Taken() const { return lock_.owns_lock(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace brisca
