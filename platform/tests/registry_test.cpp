/*
 * Checks a registry kept in one text file: names, types, the file format, damaged input and
 * writers running side by side. Create and Open return an empty optional when they refuse; the key
 * they return reads and writes the shared store, so two keys on one path see each other's changes.
 * A write goes to the file, and reload() makes the next access read it back, which separates what
 * was saved from what was merely in memory. UseRegistryFile switches the store for the whole
 * process.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "testing/temp_folder.h"

using namespace platform;

namespace {

constexpr RootKey kMachine = RootKey::LocalMachine;

class Registry : public ::testing::Test {
 protected:
  // Makes the store read its file again, as a fresh process would.
  void reload() {
    // Taken before the first switch, which changes what RegistryFilePath returns.
    const std::string file = RegistryFilePath();
    UseRegistryFile(temp_ / "other.ini");
    UseRegistryFile(file);
  }

  // Visits every key and value below the root, as a reader of a damaged store would.
  void walk(RootKey root, const std::string& path, int depth = 0) {
    // An empty path opens the root itself.
    std::optional<RegistryKey> key = RegistryKey::Open(root, path);
    ASSERT_TRUE(key) << path;
    // Each value is read as all three types. A mismatch gives an empty optional, and the results
    // are ignored because surviving the reads is the point.
    for (const std::string& name : key->valueNames()) {
      key->readString(name);
      key->readDword(name);
      key->readQword(name);
    }
    // Bounds the recursion for a damaged file that nests keys deeply; keys at depth 51 are still
    // read, but not entered.
    if (depth > 50) return;
    // Below the root the name stands alone, since a leading backslash would give a path with an
    // empty first part.
    for (const std::string& sub : key->subkeyNames()) walk(root, path.empty() ? sub : path + "\\" + sub, depth + 1);
  }

  testing_support::TempFolder temp_;
};

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  std::optional<RegistryKey> created = RegistryKey::Create(kMachine, "Software\\Korvane\\Korvane.exe");
  ASSERT_TRUE(created);
  ASSERT_TRUE(created->writeString("path", "C:\\Korvane\\"));

  std::optional<RegistryKey> opened = RegistryKey::Open(kMachine, "SOFTWARE\\korvane\\KORVANE.EXE");
  ASSERT_TRUE(opened);
  // path() returns the spelling used at creation, not the one used to open.
  EXPECT_EQ(opened->path(), "Software\\Korvane\\Korvane.exe");
  EXPECT_EQ(opened->readString("PATH"), "C:\\Korvane\\");

  // Changes the data of the existing value; its name stays "path".
  ASSERT_TRUE(opened->writeString("Path", "D:\\Rec"));
  EXPECT_EQ(created->readString("path"), "D:\\Rec");
  EXPECT_EQ(opened->valueNames(), std::vector<std::string>{"path"});

  // Joins the existing "Korvane" key in spite of the capitals. Case is ignored for Cyrillic as
  // well as for Latin letters.
  ASSERT_TRUE(RegistryKey::Create(kMachine, "software\\KORVANE\\Второй"));
  ASSERT_TRUE(RegistryKey::Open(kMachine, "Software\\Korvane\\ВТОРОЙ"));
  EXPECT_EQ(RegistryKey::Open(kMachine, "Software")->subkeyNames(), std::vector<std::string>{"Korvane"});
  EXPECT_FALSE(RegistryKey::Open(RootKey::CurrentUser, "Software")) << "roots are separate";
}

TEST_F(Registry, SubkeysEnumerateInCaseInsensitiveOrder) {
  // "A\deep" adds a child to the existing "A", so "A" is listed once.
  for (const char* name : {"b", "Б", "A", "c", "а", "A\\deep"}) ASSERT_TRUE(RegistryKey::Create(kMachine, std::string("List\\") + name));
  // Sorted by the folded name: the small Cyrillic "а" comes before the capital "Б", although its
  // code point is higher.
  const std::vector<std::string> expected = {"A", "b", "c", "а", "Б"};
  EXPECT_EQ(RegistryKey::Open(kMachine, "List")->subkeyNames(), expected);
  reload();
  EXPECT_EQ(RegistryKey::Open(kMachine, "List")->subkeyNames(), expected);
  EXPECT_EQ(RegistryKey::Open(kMachine, "")->subkeyNames(), std::vector<std::string>{"List"});
}

TEST_F(Registry, CreateMakesParentsAndDeleteRemovesTheSubtreeOnly) {
  ASSERT_TRUE(RegistryKey::Create(kMachine, "x\\y\\z"));
  // Both siblings begin with the text "x\y". "x\y z" even sorts between "x\y" and "x\y\z", as a
  // space is below a backslash, so a scan that stopped at the first stranger would miss the child.
  ASSERT_TRUE(RegistryKey::Create(kMachine, "x\\yy"));
  ASSERT_TRUE(RegistryKey::Create(kMachine, "x\\y z"));
  EXPECT_TRUE(RegistryKey::Open(kMachine, "x"));
  EXPECT_EQ(RegistryKey::Open(kMachine, "x\\y")->subkeyNames(), std::vector<std::string>{"z"});

  EXPECT_TRUE(RegistryKey::Delete(kMachine, "X\\Y"));
  EXPECT_FALSE(RegistryKey::Open(kMachine, "x\\y\\z"));
  EXPECT_FALSE(RegistryKey::Open(kMachine, "x\\y"));
  EXPECT_TRUE(RegistryKey::Open(kMachine, "x\\yy")) << "a sibling sharing the prefix stays";
  EXPECT_TRUE(RegistryKey::Open(kMachine, "x\\y z"));
  // Already gone, so there is nothing to delete and the answer is false.
  EXPECT_FALSE(RegistryKey::Delete(kMachine, "x\\y"));
  EXPECT_FALSE(RegistryKey::Delete(kMachine, "")) << "the root is never deleted";
  reload();
  EXPECT_EQ(RegistryKey::Open(kMachine, "x")->subkeyNames(), (std::vector<std::string>{"y z", "yy"}));
}

TEST_F(Registry, AKeyDeletedWhileOpenIsNotBroughtBack) {
  std::optional<RegistryKey> key = RegistryKey::Create(kMachine, "Gone");
  ASSERT_TRUE(key && key->writeDword("n", 1));
  ASSERT_TRUE(RegistryKey::Delete(kMachine, "gone"));
  // The key object holds no content of its own: once its path is deleted, writing fails and does
  // not create the key again.
  EXPECT_FALSE(key->writeDword("n", 2));
  EXPECT_FALSE(key->readDword("n"));
  EXPECT_FALSE(RegistryKey::Open(kMachine, "Gone"));
}

TEST_F(Registry, PathsWithEmptyComponentsAreRefusedAndOuterBackslashesIgnored) {
  // An empty component in the middle is an error, not something to collapse.
  EXPECT_FALSE(RegistryKey::Create(kMachine, "a\\\\b"));
  // The length 3 keeps the zero byte inside the view.
  EXPECT_FALSE(RegistryKey::Create(kMachine, std::string_view("a\0b", 3)));
  ASSERT_TRUE(RegistryKey::Create(kMachine, "\\a\\b\\"));
  EXPECT_TRUE(RegistryKey::Open(kMachine, "a\\b"));
  EXPECT_FALSE(RegistryKey::Open(kMachine, "a\\\\b"));
}

TEST_F(Registry, ValuesKeepTheirTypeAndContentThroughTheFile) {
  std::optional<RegistryKey> key = RegistryKey::Create(kMachine, "Types");
  ASSERT_TRUE(key);
  // Holds characters the file format uses itself, plus line breaks, a zero byte and a space at the
  // end. "%41" would come back as "A" if the percent sign were not escaped on writing. The zero
  // byte is added separately because a literal would end there.
  const std::string awkward = "line1\nline2\r\n%41 =x; [y] #z\\\t" + std::string(1, '\0') + "end ";
  ASSERT_TRUE(key->writeString("text", awkward));
  // An empty name is valid and holds the key's default value.
  ASSERT_TRUE(key->writeString("", "default"));
  ASSERT_TRUE(key->writeString("[odd=name;#%]", "v"));
  ASSERT_TRUE(key->writeString("Камера", "Вход"));
  ASSERT_TRUE(key->writeDword("d", 0xFFFFFFFFu));
  // 3 << 40 does not fit in 32 bits, so a value cut to a dword would show.
  ASSERT_TRUE(key->writeQword("q", 3ull << 40));
  reload();
  // The key was opened before the reload and still works, as it finds its data in the store again.
  EXPECT_EQ(key->readString("text"), awkward);
  EXPECT_EQ(key->readString(""), "default");
  EXPECT_EQ(key->readString("[ODD=NAME;#%]"), "v");
  EXPECT_EQ(key->readString("камера"), "Вход");
  EXPECT_EQ(key->readDword("d"), 0xFFFFFFFFu);
  EXPECT_EQ(key->readQword("q"), 3ull << 40);
  // Values are listed in the order they were written, unlike subkeys, and the file keeps that
  // order.
  EXPECT_EQ(key->valueNames(), (std::vector<std::string>{"text", "", "[odd=name;#%]", "Камера", "d", "q"}));

  const std::string oddKey = "Types\\100% [x]=;#\t\n";
  ASSERT_TRUE(RegistryKey::Create(kMachine, oddKey));
  reload();
  ASSERT_TRUE(RegistryKey::Open(kMachine, oddKey));
  EXPECT_EQ(RegistryKey::Open(kMachine, "Types")->subkeyNames(), std::vector<std::string>{"100% [x]=;#\t\n"});

  EXPECT_FALSE(key->readDword("text")) << "a value of another type does not read";
  EXPECT_FALSE(key->readString("d"));
  // No conversion in either direction, not even between the two integer types.
  EXPECT_FALSE(key->readDword("q"));
  EXPECT_FALSE(key->readQword("missing"));

  // Writing with another type replaces the value; it does not add a second one of that name.
  ASSERT_TRUE(key->writeDword("text", 5));
  EXPECT_EQ(key->readDword("text"), 5u);
  EXPECT_TRUE(key->deleteValue("TEXT"));
  EXPECT_FALSE(key->deleteValue("text"));
  // Shows that the deletion reached the file.
  reload();
  EXPECT_FALSE(key->readDword("text"));
}

TEST_F(Registry, MissingFileIsAnEmptyStoreAndTheFirstWriteCreatesItsFolders) {
  UseRegistryFile(temp_ / "deep/er/registry.ini");
  // Looking for a key in a missing file is not an error, and the root can be opened all the same.
  EXPECT_FALSE(RegistryKey::Open(kMachine, "Software"));
  ASSERT_TRUE(RegistryKey::Open(kMachine, ""));
  EXPECT_TRUE(RegistryKey::Open(kMachine, "")->subkeyNames().empty());
  ASSERT_TRUE(RegistryKey::Create(kMachine, "Software"));
  EXPECT_TRUE(std::filesystem::is_regular_file(temp_ / "deep/er/registry.ini"));
}

TEST_F(Registry, EachFileKeepsItsOwnContentAcrossSwitches) {
  const std::string first = temp_ / "first.ini";
  const std::string second = temp_ / "second.ini";
  UseRegistryFile(first);
  ASSERT_TRUE(RegistryKey::Create(kMachine, "One")->writeDword("n", 1));
  UseRegistryFile(second);
  EXPECT_EQ(RegistryFilePath(), second);
  EXPECT_FALSE(RegistryKey::Open(kMachine, "One"));
  ASSERT_TRUE(RegistryKey::Create(kMachine, "Two")->writeDword("n", 2));
  // Going back reads the first file's content, with nothing carried over from the second.
  UseRegistryFile(first);
  EXPECT_EQ(RegistryKey::Open(kMachine, "One")->readDword("n"), 1u);
  EXPECT_FALSE(RegistryKey::Open(kMachine, "Two"));
  UseRegistryFile(second);
  EXPECT_EQ(RegistryKey::Open(kMachine, "Two")->readDword("n"), 2u);
}

TEST_F(Registry, TheDefaultFileComesFromTheEnvironmentElseTheHomeFolder) {
  const char* oldHome = std::getenv("HOME");
  // Copied because the pointer from getenv may no longer be valid after setenv.
  const std::string savedHome = oldHome ? oldHome : "";
  const char* oldStore = std::getenv("KORVANE_REGISTRY");
  const std::string savedStore = oldStore ? oldStore : "";

  setenv("KORVANE_REGISTRY", (temp_ / "env.ini").c_str(), 1);
  // An empty name returns to the default location.
  UseRegistryFile("");
  EXPECT_EQ(RegistryFilePath(), temp_ / "env.ini");
  unsetenv("KORVANE_REGISTRY");
  setenv("HOME", temp_.path().c_str(), 1);
  // HOME changed after UseRegistryFile(""), so the default must be worked out when asked for, not
  // fixed at the switch.
  EXPECT_EQ(RegistryFilePath(), temp_ / ".config/korvane/registry.ini");
  ASSERT_TRUE(RegistryKey::Create(kMachine, "AtHome"));
  EXPECT_TRUE(std::filesystem::is_regular_file(temp_ / ".config/korvane/registry.ini"));

  // A variable that was unset is removed again, since unset and empty are different states.
  if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
  // Needs no else: the variable was already removed above.
  if (oldStore) setenv("KORVANE_REGISTRY", savedStore.c_str(), 1);
  UseRegistryFile(temp_ / "registry.ini");
}

TEST_F(Registry, AFileChangedByAnotherWriterIsReadAgain) {
  ASSERT_TRUE(RegistryKey::Create(kMachine, "Before"));
  EXPECT_TRUE(RegistryKey::Open(kMachine, "Before"));
  // Writes past the store, as another program would. The lines end in CR LF, and the CR must not
  // become part of the value, which itself ends in a backslash.
  temp_.write("registry.ini",
              "[HKEY_LOCAL_MACHINE\\Software\\Korvane\\Korvane.exe]\r\n"
              "path=sz:C:\\Korvane\\\r\n");
  // The content in memory is replaced by the file's, not merged with it.
  EXPECT_FALSE(RegistryKey::Open(kMachine, "Before"));
  EXPECT_EQ(RegistryKey::Open(kMachine, "software\\korvane\\korvane.exe")->readString("path"), "C:\\Korvane\\");
}

TEST_F(Registry, BadLinesAreSkippedAndGoodOnesKept) {
  // 4294967296 is 2^32, one more than a dword holds, while the qword 18446744073709551615 is 2^64
  // - 1 and just fits. "%ZZ" and the cut-off "%4" are broken escapes, and each costs only its own
  // line.
  temp_.write("registry.ini",
              "orphan=sz:before any section\n"
              "[HKEY_LOCAL_MACHINE\\Good]\n"
              "ok=dword:7\n"
              "big=dword:4294967296\n"
              "neg=dword:-1\n"
              "word=dword:seven\n"
              "empty=dword:\n"
              "kind=binary:00\n"
              "noequals\n"
              "notype=abc\n"
              "%ZZ=sz:bad escape in name\n"
              "text=sz:bad escape %4\n"
              "ok=dword:8\n"
              "; comment\n"
              "# comment\n"
              "hex=qword:18446744073709551615\n"
              "[HKEY_NOWHERE\\Lost]\n"
              "lost=sz:x\n"
              "[HKEY_LOCAL_MACHINE\\\\Empty]\n"
              "lost=sz:y\n"
              "[HKEY_LOCAL_MACHINE\\Unclosed\n"
              "lost=sz:z\n"
              "[hkey_local_machine\\Good\\Sub]\n"
              "s=sz:%25%0A\n");
  std::optional<RegistryKey> good = RegistryKey::Open(kMachine, "Good");
  ASSERT_TRUE(good);
  // No "lost" here: lines below a section header that was refused are dropped and do not fall to
  // the last good section.
  EXPECT_EQ(good->valueNames(), (std::vector<std::string>{"ok", "hex"}));
  EXPECT_EQ(good->readDword("ok"), 7u) << "the first of two equal names wins";
  EXPECT_EQ(good->readQword("hex"), UINT64_MAX);
  // The root's name in the file may be in lower case.
  EXPECT_EQ(good->subkeyNames(), std::vector<std::string>{"Sub"});
  // "%25" decodes to a percent sign and "%0A" to a line feed.
  EXPECT_EQ(RegistryKey::Open(kMachine, "Good\\Sub")->readString("s"), "%\n");
  // The unknown root, the empty component and the unclosed bracket left no keys behind.
  EXPECT_EQ(RegistryKey::Open(kMachine, "")->subkeyNames(), std::vector<std::string>{"Good"});
}

TEST_F(Registry, GarbageInTheFileNeverCrashesAndDoesNotHideGoodSections) {
  std::vector<std::string> garbage = {
      "",
      std::string(1000, '['),
      std::string(1000, ']'),
      std::string(1000, '%'),
      std::string(1000, '\\'),
      std::string(100, '\0'),
      "[",
      "[]",
      "[\\]",
      "[HKEY_LOCAL_MACHINE",
      "[HKEY_LOCAL_MACHINE\\]\n=\n",
      "[HKEY_LOCAL_MACHINE\\%]\n%=sz:%\n",
      "[HKEY_LOCAL_MACHINE\\a%00b]\nx=sz:1\n",
      "[HKEY_LOCAL_MACHINE\\" + std::string(5000, 'k') + "]\n" + std::string(5000, 'n') + "=sz:v\n",
      "[HKEY_LOCAL_MACHINE\\" + std::string(300, 'a') + std::string(300, '\\') + "]\n",
      "=dword:99999999999999999999999999\n=qword:-0\n=sz\n",
      std::string("\xFF\xFE[\0H\0K\0]\0=\0", 12),
      "\r\r\r\n\n\r",
  };
  // A fixed seed, so that each run tries the same bytes and a failure can be repeated by its
  // index.
  std::mt19937 random(20240611);
  // Mostly characters with a meaning in the format, so random text often comes close to a section
  // or a value; the last bytes are not valid UTF-8.
  const std::string_view alphabet = "[]\\=:%\n\rsdwqzHKEY_LOCAL_MACHINE\x01\xC0\xFF";
  for (int i = 0; i < 20; ++i) {
    std::string bytes(static_cast<size_t>(random() % 2000), '\0');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    garbage.push_back(bytes);
  }
  for (size_t i = 0; i < garbage.size(); ++i) {
    SCOPED_TRACE(i);
    // The line break before the good section ends whatever line the garbage left open.
    temp_.write("registry.ini", garbage[i] + "\n[HKEY_LOCAL_MACHINE\\Good]\nv=dword:7\n");
    walk(kMachine, "");
    walk(RootKey::CurrentUser, "");
    std::optional<RegistryKey> good = RegistryKey::Open(kMachine, "Good");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->readDword("v"), 7u);
    // Makes the store rewrite the damaged file from what it understood, which the reload below
    // then checks.
    ASSERT_TRUE(good->writeDword("w", 8));
    reload();
    EXPECT_EQ(RegistryKey::Open(kMachine, "Good")->readDword("v"), 7u) << "a rewrite keeps what was readable";
  }
}

TEST_F(Registry, AStoreThatCannotBeReadIsNeverOverwritten) {
  // A folder in the file's place can neither be read nor count as missing, so a write has to fail;
  // treating it as an empty store would let the next write destroy what could not be read.
  std::filesystem::create_directories(temp_ / "registry.ini");
  EXPECT_FALSE(RegistryKey::Create(kMachine, "Software"));
  ASSERT_TRUE(RegistryKey::Open(kMachine, ""));
  EXPECT_FALSE(RegistryKey::Open(kMachine, "Software"));
  EXPECT_TRUE(std::filesystem::is_directory(temp_ / "registry.ini"));
}

TEST_F(Registry, ConcurrentWritersInOneProcessLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kValues = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int v = 0; v < kValues; ++v) {
        // Each thread writes to a key of its own and to one all threads share, so both separate
        // and contended keys are covered.
        std::optional<RegistryKey> own = RegistryKey::Create(kMachine, "Threads\\T" + std::to_string(t));
        std::optional<RegistryKey> shared = RegistryKey::Create(kMachine, "Threads\\Shared");
        ASSERT_TRUE(own && shared);
        ASSERT_TRUE(own->writeDword("v" + std::to_string(v), static_cast<uint32_t>(v)));
        ASSERT_TRUE(shared->writeString("t" + std::to_string(t) + "v" + std::to_string(v), "x"));
        // Lists the keys while other threads add to them.
        RegistryKey::Open(kMachine, "Threads")->subkeyNames();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  reload();
  // 8 threads times 20 values: 160 distinct names, fewer if one write overwrote another.
  EXPECT_EQ(RegistryKey::Open(kMachine, "Threads\\Shared")->valueNames().size(), size_t{kThreads * kValues});
  for (int t = 0; t < kThreads; ++t) {
    std::optional<RegistryKey> own = RegistryKey::Open(kMachine, "Threads\\T" + std::to_string(t));
    ASSERT_TRUE(own);
    for (int v = 0; v < kValues; ++v) EXPECT_EQ(own->readDword("v" + std::to_string(v)), static_cast<uint32_t>(v));
  }
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kValues = 40;
  ASSERT_TRUE(RegistryKey::Create(kMachine, "Shared"));
  const auto writeValues = [](const std::string& prefix) {
    std::optional<RegistryKey> key = RegistryKey::Open(kMachine, "Shared");
    bool ok = key.has_value();
    // Stops at the first failed write, which then decides the result.
    for (int v = 0; v < kValues && ok; ++v) ok = key->writeDword(prefix + std::to_string(v), static_cast<uint32_t>(v));
    return ok;
  };
  // After the fork each process has its own copy of the store in memory, so only the file connects
  // them: each write must take in what the other has saved.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit keeps the child from running the rest of the test or the cleanup that belongs to the
  // parent. The exit status carries its result.
  if (child == 0) _exit(writeValues("child") ? 0 : 1);
  EXPECT_TRUE(writeValues("parent"));
  int status = 0;
  // The child must be finished before the values are counted.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  reload();
  // 40 values from each process, under different prefixes, make 80.
  EXPECT_EQ(RegistryKey::Open(kMachine, "Shared")->valueNames().size(), size_t{2 * kValues});
}

}  // namespace
