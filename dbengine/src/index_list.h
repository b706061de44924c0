// A doubly linked list of slot indices 0..n-1 that never allocates after
// construction: the free and unlocked lists of the page buffer pools. Each
// index is in at most one list at a time; membership is checked, so a
// broken call (reported as a failed check) can never corrupt the links.
// Thread-safety: REQUIRES external synchronization.
#pragma once

#include <cstdint>
#include <vector>

#include "diagnostics.h"

namespace dorrel {

class IndexList {
 public:
  explicit IndexList(int32_t capacity) : prev_(size_t(capacity), kNone), next_(size_t(capacity), kNone), in_(size_t(capacity), false) {}

  bool Empty() const { return first_ == kNone; }
  int32_t Count() const { return count_; }
  // -1 when empty.
  int32_t First() const { return first_; }
  bool Contains(int32_t i) const { return i >= 0 && size_t(i) < in_.size() && in_[size_t(i)]; }

  void PushBack(int32_t i) {
    const bool addable = i >= 0 && size_t(i) < in_.size() && !in_[size_t(i)];
    DORREL_CHECK(addable, "list");
    if (!addable) return;
    prev_[size_t(i)] = last_;
    next_[size_t(i)] = kNone;
    if (last_ == kNone) first_ = i; else next_[size_t(last_)] = i;
    last_ = i;
    in_[size_t(i)] = true;
    ++count_;
  }

  void Remove(int32_t i) {
    DORREL_CHECK(Contains(i), "list");
    if (!Contains(i)) return;
    const int32_t p = prev_[size_t(i)];
    const int32_t n = next_[size_t(i)];
    DORREL_CHECK((p == kNone ? first_ == i : next_[size_t(p)] == i) && (n == kNone ? last_ == i : prev_[size_t(n)] == i),
                 "list");
    if (p == kNone) first_ = n; else next_[size_t(p)] = n;
    if (n == kNone) last_ = p; else prev_[size_t(n)] = p;
    prev_[size_t(i)] = next_[size_t(i)] = kNone;
    in_[size_t(i)] = false;
    --count_;
  }

  // Removes and returns the first index, or -1 when empty.
  int32_t PopFront() {
    const int32_t i = first_;
    if (i != kNone) Remove(i);
    return i;
  }

 private:
  static constexpr int32_t kNone = -1;
  std::vector<int32_t> prev_;
  std::vector<int32_t> next_;
  std::vector<bool> in_;
  int32_t first_ = kNone;
  int32_t last_ = kNone;
  int32_t count_ = 0;
};

}  // namespace dorrel
