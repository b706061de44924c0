// The entries of one list (frames, sound blocks or text records) of a frame
// list. Entries live in stable storage: appending never moves them, trimming
// only lowers the count. Readers get copies, so a reader never holds an entry
// that a scan is changing or removing.
// Thread-safe: every operation takes the owning frame list's ListLock.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/threads.h"

namespace brisca {

template <class Entry>
class EntryList {
 public:
  explicit EntryList(platform::CriticalSection& lock) : lock_(lock) {}
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;

  // Appends the entry with Index set to its position; returns that position.
  int32_t Append(Entry entry) {
    platform::CriticalSectionLock hold(lock_);
    entry.Index = static_cast<int32_t>(items_.size());
    items_.push_back(entry);
    return entry.Index;
  }

  int32_t Count() {
    platform::CriticalSectionLock hold(lock_);
    return static_cast<int32_t>(items_.size());
  }

  std::optional<Entry> At(int64_t index) {
    platform::CriticalSectionLock hold(lock_);
    if (index < 0 || index >= static_cast<int64_t>(items_.size())) return std::nullopt;
    return items_[static_cast<size_t>(index)];
  }

  std::optional<Entry> Last() {
    platform::CriticalSectionLock hold(lock_);
    if (items_.empty()) return std::nullopt;
    return items_.back();
  }

  // Runs change on the entry in place; false when index is outside the list.
  template <class Change>
  bool Update(int64_t index, Change&& change) {
    platform::CriticalSectionLock hold(lock_);
    if (index < 0 || index >= static_cast<int64_t>(items_.size())) return false;
    change(items_[static_cast<size_t>(index)]);
    return true;
  }

  // Removes the entries from count on.
  void Truncate(int64_t count) {
    platform::CriticalSectionLock hold(lock_);
    while (static_cast<int64_t>(items_.size()) > count && !items_.empty()) items_.pop_back();
  }

  void Clear() { Truncate(0); }

 private:
  platform::CriticalSection& lock_;
  std::deque<Entry> items_;
};

}  // namespace brisca
