// A disk's archive paths, without drive letter ("\Korvane\", "\CAMS\"...).
// A path's index is its position, and indexes are kept in database records
// and in the scanner's lists, so the list only grows: a path never moves.
// Paths compare without regard to case.
//
// Thread-safety: safe for concurrent access; readers get copies.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TArchivePathList {
 public:
  TArchivePathList() = default;
  TArchivePathList(const TArchivePathList&) = delete;
  TArchivePathList& operator=(const TArchivePathList&) = delete;

  // The index of the path, appending it when it is not listed yet. *added
  // tells which, when given.
  int32_t Add(std::string_view path, bool* added = nullptr);
  // The index of the path, or -1.
  int32_t IndexOf(std::string_view path) const;
  bool Contains(std::string_view path) const { return IndexOf(path) >= 0; }
  // The path at index, or nullopt when the index is not in the list.
  std::optional<std::string> At(int32_t index) const;
  int32_t Count() const;
  // Every path in index order.
  std::vector<std::string> Snapshot() const;
  // Every path sorted without regard to case, for showing to the user.
  std::vector<std::string> SortedForDisplay() const;

 private:
  int32_t IndexOfLocked(std::string_view path) const;

  mutable std::mutex lock_;
  std::vector<std::string> paths_;
};

}  // namespace korvane
