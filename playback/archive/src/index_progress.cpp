#include "archive/index_progress.h"

#include <atomic>

namespace brisca {
namespace {

class HeadlessProgress final : public IndexProgress {
 public:
  void Update(int64_t, int64_t, int64_t) override {}
  bool Cancelled() override { return false; }
};

class HeadlessProvider final : public IndexProgressProvider {
 public:
  std::unique_ptr<IndexProgress> Open() override { return std::make_unique<HeadlessProgress>(); }
};

HeadlessProvider gHeadless;
std::atomic<IndexProgressProvider*> gProvider{&gHeadless};
std::atomic<int> gOpenDisplays{0};

}  // namespace

void SetIndexProgressProvider(IndexProgressProvider* provider) {
  gProvider.store(provider != nullptr ? provider : &gHeadless);
}

ProgressSession OpenProgress(bool onlyWhenNoneOpen) {
  ProgressSession session;
  if (onlyWhenNoneOpen) {
    int expected = 0;
    if (!gOpenDisplays.compare_exchange_strong(expected, 1)) return session;
  } else {
    gOpenDisplays.fetch_add(1);
  }
  session.display_ = gProvider.load()->Open();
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
