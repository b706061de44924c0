// The registry store's file is UTF-8 text, one section per key:
//
//   [HKEY_LOCAL_MACHINE\Software\Korvane\Korvane.exe]
//   path=sz:C:\Korvane
//   n=dword:5
//   q=qword:12345678901
//
// Numbers are decimal. In key names, value names and string values a byte is
// written as '%' and two hex digits when it is '%', a control character or
// DEL; value names also escape '=', '[', ';' and '#' so that a name can never
// read as a section, a comment or the separator. Lines starting with ';' or
// '#' are comments. A line that does not parse is skipped, as are the values
// of a section whose header does not parse; the first of two equal names
// wins. Parent keys exist whenever a key below them does.
//
// Every access looks at the file's identity (inode, size, times) and reads it
// again when another writer replaced it. A change is a read-modify-write under
// the process-wide mutex and an flock on "<file>.lock" (so that two processes
// do not lose each other's updates), written to a temporary file in the same
// folder, flushed and renamed over the store. A store that exists but cannot
// be read reads as empty and refuses writes, so it is never overwritten.
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/text.h"

namespace platform {

namespace {

// A store larger than this is not a registry we wrote.
constexpr size_t kMaxStoreBytes = 64u << 20;

enum class ValueType { String, Dword, Qword };

struct Value {
  std::string name;
  ValueType type = ValueType::String;
  std::string text;
  uint64_t number = 0;
};

struct Key {
  std::string path;  // full path with the root's name, as first spelt
  std::vector<Value> values;
};

// Keys by the upper case of their full path.
using KeyMap = std::map<std::string, Key>;

const char* RootName(RootKey root) {
  return root == RootKey::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    parts.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The full path of a key below a root: one leading and one trailing backslash
// are ignored; an empty component or a NUL makes the path invalid.
std::optional<std::string> FullPath(RootKey root, std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  std::string full = RootName(root);
  if (path.empty()) return full;
  for (std::string_view part : SplitKeyPath(path)) {
    if (part.empty()) return std::nullopt;
    full += '\\';
    full += part;
  }
  return full;
}

// The path below the root ("" for the root itself).
std::string RelativePath(const std::string& full) {
  const size_t slash = full.find('\\');
  return slash == std::string::npos ? std::string() : full.substr(slash + 1);
}

// Makes the key and all its parents exist, keeping the spelling of those that do.
Key& EnsureKey(KeyMap& keys, const std::string& full) {
  Key* key = nullptr;
  std::string prefix;
  for (std::string_view part : SplitKeyPath(full)) {
    if (!prefix.empty()) prefix += '\\';
    prefix += part;
    const std::string parentPath = key ? key->path : std::string();
    auto [it, inserted] = keys.try_emplace(AnsiUpperCase(prefix));
    if (inserted) it->second.path = parentPath.empty() ? std::string(part) : parentPath + "\\" + std::string(part);
    key = &it->second;
  }
  return *key;
}

Value* FindValue(Key& key, std::string_view name) {
  for (Value& value : key.values) {
    if (SameTextIgnoreCase(value.name, name)) return &value;
  }
  return nullptr;
}

// ---- Text form -------------------------------------------------------------

std::string Escape(std::string_view text, std::string_view extra) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '%' || byte < 0x20 || byte == 0x7F || extra.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (text.size() - i < 3) return std::nullopt;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t maximum) {
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || number > maximum) {
    return std::nullopt;
  }
  return number;
}

bool SameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// The full path of a section header's text, or nullopt.
std::optional<std::string> ParseHeader(std::string_view inner) {
  std::string full;
  bool first = true;
  for (std::string_view part : SplitKeyPath(inner)) {
    std::optional<std::string> name = Unescape(part);
    if (!name || name->empty() || name->find('\0') != std::string::npos) return std::nullopt;
    if (first) {
      if (SameAscii(*name, RootName(RootKey::LocalMachine))) {
        full = RootName(RootKey::LocalMachine);
      } else if (SameAscii(*name, RootName(RootKey::CurrentUser))) {
        full = RootName(RootKey::CurrentUser);
      } else {
        return std::nullopt;
      }
      first = false;
    } else {
      full += '\\';
      full += *name;
    }
  }
  return full;
}

std::optional<Value> ParseValue(std::string_view line) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::optional<std::string> name = Unescape(line.substr(0, equals));
  if (!name) return std::nullopt;
  const std::string_view rest = line.substr(equals + 1);
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view type = rest.substr(0, colon);
  const std::string_view payload = rest.substr(colon + 1);
  Value value;
  value.name = std::move(*name);
  if (SameAscii(type, "sz")) {
    std::optional<std::string> text = Unescape(payload);
    if (!text) return std::nullopt;
    value.type = ValueType::String;
    value.text = std::move(*text);
  } else if (SameAscii(type, "dword") || SameAscii(type, "qword")) {
    const bool dword = SameAscii(type, "dword");
    std::optional<uint64_t> number = ParseNumber(payload, dword ? UINT32_MAX : UINT64_MAX);
    if (!number) return std::nullopt;
    value.type = dword ? ValueType::Dword : ValueType::Qword;
    value.number = *number;
  } else {
    return std::nullopt;
  }
  return value;
}

void AddRoots(KeyMap& keys) {
  EnsureKey(keys, RootName(RootKey::LocalMachine));
  EnsureKey(keys, RootName(RootKey::CurrentUser));
}

KeyMap Parse(std::string_view content) {
  KeyMap keys;
  AddRoots(keys);
  Key* current = nullptr;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      current = nullptr;
      if (line.size() < 2 || line.back() != ']') continue;
      if (std::optional<std::string> full = ParseHeader(line.substr(1, line.size() - 2))) {
        current = &EnsureKey(keys, *full);
      }
      continue;
    }
    if (current == nullptr) continue;
    std::optional<Value> value = ParseValue(line);
    if (value && FindValue(*current, value->name) == nullptr) current->values.push_back(std::move(*value));
  }
  return keys;
}

std::string Serialize(const KeyMap& keys) {
  std::string out = "; Registry store. Values: name=sz:text, name=dword:n, name=qword:n; %XX escapes a byte.\n";
  for (const auto& [upper, key] : keys) {
    out += "\n[";
    bool first = true;
    for (std::string_view part : SplitKeyPath(key.path)) {
      if (!first) out += '\\';
      out += Escape(part, "");
      first = false;
    }
    out += "]\n";
    for (const Value& value : key.values) {
      out += Escape(value.name, "=[;#");
      switch (value.type) {
        case ValueType::String:
          out += "=sz:" + Escape(value.text, "");
          break;
        case ValueType::Dword:
          out += "=dword:" + std::to_string(value.number);
          break;
        case ValueType::Qword:
          out += "=qword:" + std::to_string(value.number);
          break;
      }
      out += '\n';
    }
  }
  return out;
}

// ---- The store -------------------------------------------------------------

struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileIdentity Of(const struct stat& st) {
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const FileIdentity& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

std::string DefaultStorePath() {
  if (const char* env = std::getenv("KORVANE_REGISTRY"); env != nullptr && *env != '\0') return env;
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  return home + "/.config/korvane/registry.ini";
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t done = write(fd, data.data(), data.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data.remove_prefix(static_cast<size_t>(done));
  }
  return true;
}

class Store {
 public:
  static Store& Instance() {
    // Never destroyed: threads still running at exit may read the registry.
    static Store* store = new Store;
    return *store;
  }

  void useFile(std::string path) {
    std::lock_guard lock(mutex_);
    override_ = std::move(path);
    loaded_ = false;
  }

  std::string filePath() {
    std::lock_guard lock(mutex_);
    return currentPath();
  }

  // Runs read(keys) on the store as it is now.
  template <class Reader>
  auto read(Reader reader) {
    std::lock_guard lock(mutex_);
    refresh();
    return reader(static_cast<const KeyMap&>(keys_));
  }

  // Runs changer(keys, &changed) on the store as it is now; the changer
  // returns false when it cannot do its change and sets changed when the
  // store must be written. False when the changer failed or the store cannot
  // be read or written.
  template <class Changer>
  bool change(Changer changer) {
    std::lock_guard lock(mutex_);
    const std::string path = currentPath();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    FileDescriptor lockFile(open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lockFile.get() < 0) return false;
    while (flock(lockFile.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return false;
    }
    refresh();
    if (!readable_) return false;
    bool changed = false;
    if (!changer(keys_, &changed)) return false;
    if (!changed) return true;
    if (!save(path)) {
      loaded_ = false;  // the file still holds what it held: read it again
      return false;
    }
    return true;
  }

 private:
  Store() { AddRoots(keys_); }

  std::string currentPath() const { return override_.empty() ? DefaultStorePath() : override_; }

  void refresh() {
    const std::string path = currentPath();
    struct stat st {};
    FileIdentity identity;
    if (stat(path.c_str(), &st) == 0) {
      identity = FileIdentity::Of(st);
    } else if (errno != ENOENT && errno != ENOTDIR) {
      markUnreadable();
      return;
    }
    if (loaded_ && path == loadedPath_ && identity == loadedIdentity_) return;
    loadedPath_ = path;
    if (!identity.exists) {
      setContent({}, identity);
      return;
    }
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kMaxStoreBytes) {
      markUnreadable();
      return;
    }
    std::string content;
    char buffer[65536];
    while (true) {
      const ssize_t done = ::read(fd.get(), buffer, sizeof buffer);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0 || content.size() + static_cast<size_t>(done) > kMaxStoreBytes) {
        markUnreadable();
        return;
      }
      if (done == 0) break;
      content.append(buffer, static_cast<size_t>(done));
    }
    setContent(content, FileIdentity::Of(st));
  }

  void setContent(std::string_view content, const FileIdentity& identity) {
    keys_ = Parse(content);
    loadedIdentity_ = identity;
    loaded_ = true;
    readable_ = true;
  }

  void markUnreadable() {
    keys_.clear();
    AddRoots(keys_);
    loaded_ = false;
    readable_ = false;
  }

  bool save(const std::string& path) {
    const std::string temporary = path + ".tmp" + std::to_string(getpid()) + "." + std::to_string(++tempCounter_);
    FileDescriptor fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) return false;
    const bool written = WriteAll(fd.get(), Serialize(keys_)) && fsync(fd.get()) == 0;
    if (close(fd.release()) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
      unlink(temporary.c_str());
      return false;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    loadedIdentity_ = FileIdentity::Of(st);
    return true;
  }

  std::mutex mutex_;
  std::string override_;
  bool loaded_ = false;
  bool readable_ = true;
  std::string loadedPath_;
  FileIdentity loadedIdentity_;
  KeyMap keys_;
  uint64_t tempCounter_ = 0;
};

const Key* FindKey(const KeyMap& keys, RootKey root, std::string_view relative) {
  std::optional<std::string> full = FullPath(root, relative);
  if (!full) return nullptr;
  auto it = keys.find(AnsiUpperCase(*full));
  return it == keys.end() ? nullptr : &it->second;
}

Key* FindKey(KeyMap& keys, RootKey root, std::string_view relative) {
  return const_cast<Key*>(FindKey(static_cast<const KeyMap&>(keys), root, relative));
}

template <class T>
std::optional<T> ReadValue(RootKey root, const std::string& relative, std::string_view name, ValueType type) {
  return Store::Instance().read([&](const KeyMap& keys) -> std::optional<T> {
    const Key* key = FindKey(keys, root, relative);
    if (key == nullptr) return std::nullopt;
    for (const Value& value : key->values) {
      if (!SameTextIgnoreCase(value.name, name)) continue;
      if (value.type != type) return std::nullopt;
      if constexpr (std::is_same_v<T, std::string>) {
        return value.text;
      } else {
        return static_cast<T>(value.number);
      }
    }
    return std::nullopt;
  });
}

bool WriteValue(RootKey root, const std::string& relative, std::string_view name, const Value& newValue) {
  return Store::Instance().change([&](KeyMap& keys, bool* changed) {
    Key* key = FindKey(keys, root, relative);
    if (key == nullptr) return false;  // deleted since it was opened
    Value* value = FindValue(*key, name);
    if (value == nullptr) {
      key->values.push_back(newValue);
      key->values.back().name = std::string(name);
      *changed = true;
    } else if (value->type != newValue.type || value->text != newValue.text || value->number != newValue.number) {
      value->type = newValue.type;
      value->text = newValue.text;
      value->number = newValue.number;
      *changed = true;
    }
    return true;
  });
}

}  // namespace

void UseRegistryFile(std::string path) { Store::Instance().useFile(std::move(path)); }

std::string RegistryFilePath() { return Store::Instance().filePath(); }

std::optional<RegistryKey> RegistryKey::Open(RootKey root, std::string_view path) {
  std::optional<std::string> relative = Store::Instance().read([&](const KeyMap& keys) -> std::optional<std::string> {
    const Key* key = FindKey(keys, root, path);
    if (key == nullptr) return std::nullopt;
    return RelativePath(key->path);
  });
  if (!relative) return std::nullopt;
  return RegistryKey(root, std::move(*relative));
}

std::optional<RegistryKey> RegistryKey::Create(RootKey root, std::string_view path) {
  std::optional<std::string> full = FullPath(root, path);
  if (!full) return std::nullopt;
  std::string relative;
  const bool done = Store::Instance().change([&](KeyMap& keys, bool* changed) {
    const size_t before = keys.size();
    relative = RelativePath(EnsureKey(keys, *full).path);
    *changed = keys.size() != before;
    return true;
  });
  if (!done) return std::nullopt;
  return RegistryKey(root, std::move(relative));
}

bool RegistryKey::Delete(RootKey root, std::string_view path) {
  std::optional<std::string> full = FullPath(root, path);
  if (!full || *full == RootName(root)) return false;
  const std::string upper = AnsiUpperCase(*full);
  return Store::Instance().change([&](KeyMap& keys, bool* changed) {
    auto it = keys.find(upper);
    if (it == keys.end()) return false;
    keys.erase(it);
    const std::string below = upper + "\\";
    it = keys.lower_bound(below);
    while (it != keys.end() && it->first.compare(0, below.size(), below) == 0) it = keys.erase(it);
    *changed = true;
    return true;
  });
}

std::optional<std::string> RegistryKey::readString(std::string_view name) const {
  return ReadValue<std::string>(root_, path_, name, ValueType::String);
}

std::optional<uint32_t> RegistryKey::readDword(std::string_view name) const {
  return ReadValue<uint32_t>(root_, path_, name, ValueType::Dword);
}

std::optional<uint64_t> RegistryKey::readQword(std::string_view name) const {
  return ReadValue<uint64_t>(root_, path_, name, ValueType::Qword);
}

bool RegistryKey::writeString(std::string_view name, std::string_view value) {
  Value v;
  v.type = ValueType::String;
  v.text = std::string(value);
  return WriteValue(root_, path_, name, v);
}

bool RegistryKey::writeDword(std::string_view name, uint32_t value) {
  Value v;
  v.type = ValueType::Dword;
  v.number = value;
  return WriteValue(root_, path_, name, v);
}

bool RegistryKey::writeQword(std::string_view name, uint64_t value) {
  Value v;
  v.type = ValueType::Qword;
  v.number = value;
  return WriteValue(root_, path_, name, v);
}

bool RegistryKey::deleteValue(std::string_view name) {
  return Store::Instance().change([&](KeyMap& keys, bool* changed) {
    Key* key = FindKey(keys, root_, path_);
    if (key == nullptr) return false;
    auto it = std::find_if(key->values.begin(), key->values.end(),
                           [&](const Value& value) { return SameTextIgnoreCase(value.name, name); });
    if (it == key->values.end()) return false;
    key->values.erase(it);
    *changed = true;
    return true;
  });
}

std::vector<std::string> RegistryKey::subkeyNames() const {
  std::vector<std::string> names = Store::Instance().read([&](const KeyMap& keys) {
    std::vector<std::string> found;
    const Key* key = FindKey(keys, root_, path_);
    if (key == nullptr) return found;
    const std::string below = AnsiUpperCase(key->path) + "\\";
    for (auto it = keys.lower_bound(below); it != keys.end() && it->first.compare(0, below.size(), below) == 0; ++it) {
      if (it->first.find('\\', below.size()) == std::string::npos) {
        found.push_back(it->second.path.substr(it->second.path.rfind('\\') + 1));
      }
    }
    return found;
  });
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareTextIgnoreCase(a, b) < 0; });
  return names;
}

std::vector<std::string> RegistryKey::valueNames() const {
  return Store::Instance().read([&](const KeyMap& keys) {
    std::vector<std::string> names;
    if (const Key* key = FindKey(keys, root_, path_)) {
      for (const Value& value : key->values) names.push_back(value.name);
    }
    return names;
  });
}

}  // namespace platform
