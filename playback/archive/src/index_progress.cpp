#include "archive/index_progress.h"

#include <atomic>

#include "platform/never_destroyed.h"
#include "platform/progress_dialog.h"

namespace brisca {
namespace {

// The platform's progress window: the GUI's window when it installed one,
// else a headless one.
class WindowProgress final : public IndexProgress {
 public:
  void Update(int64_t first, int64_t last, int64_t position) override { window_->Update(first, last, position); }
  bool Cancelled() override { return window_->Cancelled(); }

 private:
  std::unique_ptr<platform::ProgressWindow> window_ = platform::OpenProgressWindow();
};

class WindowProvider final : public IndexProgressProvider {
 public:
  std::unique_ptr<IndexProgress> Open() override { return std::make_unique<WindowProgress>(); }
};

IndexProgressProvider& Default() {
  // Never destroyed: a file may still be opened while the process's static
  // objects go at exit.
  static platform::NeverDestroyed<WindowProvider> provider;
  return *provider;
}

// Null: the default provider.
std::atomic<IndexProgressProvider*> gProvider{nullptr};
std::atomic<int> gOpenDisplays{0};

}  // namespace

void SetIndexProgressProvider(IndexProgressProvider* provider) {
  gProvider.store(provider);
}

ProgressSession OpenProgress(bool onlyWhenNoneOpen) {
  ProgressSession session;
  if (onlyWhenNoneOpen) {
    int expected = 0;
    if (!gOpenDisplays.compare_exchange_strong(expected, 1)) return session;
  } else {
    gOpenDisplays.fetch_add(1);
  }
  IndexProgressProvider* provider = gProvider.load();
  session.display_ = (provider != nullptr ? *provider : Default()).Open();
  return session;
}

ProgressSession::~ProgressSession() { Close(); }

ProgressSession::ProgressSession(ProgressSession&& other) noexcept : display_(std::move(other.display_)) {}

ProgressSession& ProgressSession::operator=(ProgressSession&& other) noexcept {
  if (this != &other) {
    Close();
    display_ = std::move(other.display_);
  }
  return *this;
}

void ProgressSession::Close() {
  if (display_ == nullptr) return;
  display_.reset();
  gOpenDisplays.fetch_sub(1);
}

void ProgressSession::Update(int64_t first, int64_t last, int64_t position) {
  if (display_ != nullptr) display_->Update(first, last, position);
}

bool ProgressSession::Cancelled() { return display_ != nullptr && display_->Cancelled(); }

void ProgressSession::Finish(int64_t first, int64_t last) {
  Update(first, last, last);
  Close();
}

}  // namespace brisca
