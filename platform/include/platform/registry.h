// The registry: a file-backed store read the way Windows reads its registry.
// Key paths and value names ignore case; subkeys enumerate in case-insensitive
// order. The store's file comes from the environment variable
// KORVANE_REGISTRY, else ~/.config/korvane/registry.ini; a test points it at
// a file of its own with UseRegistryFile. Every change is written to the file
// at once (atomic rewrite). Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RootKey { LocalMachine, CurrentUser };

// Makes the store use this file from now on ("" goes back to the default).
void UseRegistryFile(std::string path);
std::string RegistryFilePath();

// An open key. Reads see the store as it is at the time of the read.
class RegistryKey {
 public:
  // The key when it exists (read access), else nullopt.
  static std::optional<RegistryKey> Open(RootKey root, std::string_view path);
  // Opens the key, creating it and its parents when missing; nullopt when the store cannot be written.
  static std::optional<RegistryKey> Create(RootKey root, std::string_view path);
  // Removes the key and all below it. False when it did not exist.
  static bool Delete(RootKey root, std::string_view path);

  std::optional<std::string> readString(std::string_view name) const;
  std::optional<uint32_t> readDword(std::string_view name) const;
  std::optional<uint64_t> readQword(std::string_view name) const;
  bool writeString(std::string_view name, std::string_view value);
  bool writeDword(std::string_view name, uint32_t value);
  bool writeQword(std::string_view name, uint64_t value);
  bool deleteValue(std::string_view name);
  // Names of the direct subkeys, in case-insensitive order.
  std::vector<std::string> subkeyNames() const;
  std::vector<std::string> valueNames() const;
  const std::string& path() const { return path_; }

 private:
  RegistryKey(RootKey root, std::string path) : root_(root), path_(std::move(path)) {}
  RootKey root_;
  std::string path_;
};

}  // namespace platform
