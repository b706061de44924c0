// Progress of long reads: the version-3 index rebuild and long lazy scans of
// versions 0 to 2. The library has one progress display at a time; the
// display itself (a window with a Cancel button) is supplied by the caller
// through a provider; without one the platform's progress window is used
// (headless, never cancelled, unless the GUI installed its window).
// Thread-safe: the provider is set before lists are opened; opening and
// closing displays may happen from any thread.
#pragma once

#include <cstdint>
#include <memory>

namespace brisca {

class IndexProgress {
 public:
  virtual ~IndexProgress() = default;
  // Shows position within first..last.
  virtual void Update(int64_t first, int64_t last, int64_t position) = 0;
  // True once the user asked to stop.
  virtual bool Cancelled() = 0;
};

class IndexProgressProvider {
 public:
  virtual ~IndexProgressProvider() = default;
  // A new display; never null.
  virtual std::unique_ptr<IndexProgress> Open() = 0;
};

// Replaces the provider; nullptr restores the platform's window.
// REQUIRES: the provider outlives every display it opened.
void SetIndexProgressProvider(IndexProgressProvider* provider);

// An open display; closing it (destruction) frees the library's slot.
class ProgressSession {
 public:
  ProgressSession() = default;
  ~ProgressSession();
  ProgressSession(ProgressSession&& other) noexcept;
  ProgressSession& operator=(ProgressSession&& other) noexcept;
  ProgressSession(const ProgressSession&) = delete;
  ProgressSession& operator=(const ProgressSession&) = delete;

  bool IsOpen() const { return display_ != nullptr; }
  // No effect when not open.
  void Update(int64_t first, int64_t last, int64_t position);
  // False when not open.
  bool Cancelled();
  // Shows the end and closes the display.
  void Finish(int64_t first, int64_t last);

 private:
  friend ProgressSession OpenProgress(bool onlyWhenNoneOpen);
  void Close();
  std::unique_ptr<IndexProgress> display_;
};

// Opens a display. With onlyWhenNoneOpen the result is closed (not open)
// while another display of the library is open.
ProgressSession OpenProgress(bool onlyWhenNoneOpen);

}  // namespace brisca
