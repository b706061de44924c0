/*
 * Keeps a list of paths behind one lock, where a path's position serves as its index. Add only
 * appends, so indexes handed out earlier keep their meaning. Lookups scan linearly and ignore
 * case, and readers get copies instead of references into the list.
 */
#include "catalogue/archive_path_list.h"

#include <algorithm>

#include "platform/text.h"

namespace korvane {

// The caller must already hold lock_, as Add and IndexOf do.
int32_t TArchivePathList::IndexOfLocked(std::string_view path) const {
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (platform::SameTextIgnoreCase(paths_[i], path)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TArchivePathList::Add(std::string_view path, bool* added) {
  // One hold covers both the lookup and the append, so two threads adding the same path get the
  // same index. The first spelling stays.
  std::lock_guard hold(lock_);
  int32_t index = IndexOfLocked(path);
  if (added != nullptr) *added = index < 0;
  if (index < 0) {
    index = static_cast<int32_t>(paths_.size());
    paths_.emplace_back(path);
  }
  return index;
}

int32_t TArchivePathList::IndexOf(std::string_view path) const {
  std::lock_guard hold(lock_);
  return IndexOfLocked(path);
}

std::optional<std::string> TArchivePathList::At(int32_t index) const {
  std::lock_guard hold(lock_);
  if (index < 0 || static_cast<size_t>(index) >= paths_.size()) return std::nullopt;
  return paths_[static_cast<size_t>(index)];
}

int32_t TArchivePathList::Count() const {
  std::lock_guard hold(lock_);
  return static_cast<int32_t>(paths_.size());
}

std::vector<std::string> TArchivePathList::Snapshot() const {
  std::lock_guard hold(lock_);
  return paths_;
}

std::vector<std::string> TArchivePathList::SortedForDisplay() const {
  // Sorting works on a copy with the lock already released; positions in the result are not path
  // indexes.
  std::vector<std::string> sorted = Snapshot();
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return platform::CompareTextIgnoreCase(a, b) < 0;
  });
  return sorted;
}

}  // namespace korvane
