/*
 * Pins down how the file layer behaves on a real host file system: opening, locking, positional
 * reads and writes, whole-file replacement, searching, and folder, copy and move operations.
 * Results are compared as Windows error codes, so each test sets up a host situation and checks
 * which code it turns into. The helpers at the top wrap OpenFile for the expected success or
 * failure, and tests work inside a temporary folder of their own. The last tests map a drive
 * letter first and repeat operations through Windows paths, checking the outcome on the host side.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/drives.h"
#include "platform/file_faults.h"
#include "testing/file_size_limit.h"
#include "testing/temp_folder.h"

using namespace platform;

namespace {

// Gives a view of the text, not a copy, so the text must outlive the call that uses it. A
// temporary string passed inside the same expression lives just long enough.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Options not named here, such as writeThrough, keep their defaults; a test that needs them sets
// them on the result.
OpenOptions Options(Access access, Disposition disposition, bool lock = false) {
  OpenOptions options;
  options.access = access;
  options.disposition = disposition;
  options.lockExclusive = lock;
  return options;
}

std::unique_ptr<File> MustOpen(const std::string& path, const OpenOptions& options) {
  // Starts from a value that is not a success code, so OpenFile has to write ERROR_SUCCESS itself
  // to pass. A failed open is recorded but still returns null, which is why callers assert on the
  // pointer before using it.
  uint32_t error = 12345;
  std::unique_ptr<File> file = OpenFile(path, options, &error);
  EXPECT_NE(file, nullptr) << path << " error " << error;
  EXPECT_EQ(error, ERROR_SUCCESS);
  return file;
}

// For opens that are expected to fail. Any file that does open is closed on return, so no lock
// outlives the call. The check inside ties the two results together: a null file must come with an
// error, and an open file without one.
uint32_t OpenError(const std::string& path, const OpenOptions& options) {
  uint32_t error = ERROR_SUCCESS;
  std::unique_ptr<File> file = OpenFile(path, options, &error);
  EXPECT_EQ(file == nullptr, error != ERROR_SUCCESS);
  return error;
}

// A set, because directory_iterator promises no order. Leftover temporary files are included,
// which the atomic write tests depend on.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::string Pattern512() {
  std::string data(512, '\0');
  // Neighbouring bytes differ and the sequence 3, 10, 17 and so on repeats only after 256 bytes,
  // so data read from a slightly wrong offset does not match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  return data;
}

using testing_support::FileSizeLimit;

}  // namespace

TEST(Files, PositionalIoBeyondFourGiB) {
  testing_support::TempFolder temp;
  auto file = MustOpen(temp / "big.db", Options(Access::ReadWrite, Disposition::CreateNew));
  ASSERT_TRUE(file);
  // Past 4 GiB, and the file stays sparse: apart from the two short markers it is one long hole.
  const uint64_t fiveGiB = 5ull << 30;
  uint32_t written = file->writeAt(fiveGiB, Bytes("marker"));
  // A file system that refuses such a file says nothing about the code under test, so the test is
  // skipped rather than failed.
  if (written == ERROR_DISK_FULL) GTEST_SKIP() << "the temporary folder takes no sparse 5 GiB file";
  ASSERT_EQ(written, ERROR_SUCCESS);
  ASSERT_EQ(file->writeAt(1ull << 32, Bytes("four")), ERROR_SUCCESS);
  // The second write lies below the first, so the size is still set by the end of "marker": 5 GiB
  // plus its 6 bytes.
  EXPECT_EQ(file->size(), fiveGiB + 6);

  std::string back(6, '\0');
  ASSERT_EQ(file->readAt(fiveGiB, std::span(reinterpret_cast<uint8_t*>(back.data()), back.size())), ERROR_SUCCESS);
  EXPECT_EQ(back, "marker");
  std::string four(4, '\0');
  ASSERT_EQ(file->readAt(1ull << 32, std::span(reinterpret_cast<uint8_t*>(four.data()), 4)), ERROR_SUCCESS);
  EXPECT_EQ(four, "four");
  // The low 32 bits of that offset are 0: a truncated offset would read the file's start.
  uint8_t hole[4] = {1, 1, 1, 1};
  ASSERT_EQ(file->readAt(fiveGiB - 4, hole), ERROR_SUCCESS);
  // The buffer began as ones, so zeros here show that the read really filled it from the hole.
  EXPECT_EQ(hole[0] | hole[1] | hole[2] | hole[3], 0);
  uint8_t first[4] = {9, 9, 9, 9};
  ASSERT_EQ(file->readAt(0, first), ERROR_SUCCESS);
  EXPECT_EQ(first[0], 0);
}

TEST(Files, ShortReadIsEndOfFileAndReadSomeCounts) {
  testing_support::TempFolder temp;
  temp.write("short.bin", std::string(100, 'x'));
  auto file = MustOpen(temp / "short.bin", Options(Access::Read, Disposition::OpenExisting));
  ASSERT_TRUE(file);
  uint8_t buffer[20] = {};
  // readAt is all or nothing: 20 bytes from 90 would need 110 of the 100 there are, so it reports
  // end of file although 10 bytes exist. From 80 the read ends exactly at 100 and succeeds.
  EXPECT_EQ(file->readAt(90, buffer), ERROR_HANDLE_EOF);
  EXPECT_EQ(file->readAt(80, buffer), ERROR_SUCCESS);
  // A count that no read here returns, so readSomeAt must set it each time, even to 0 past the
  // end, which it treats as success.
  size_t done = 99;
  EXPECT_EQ(file->readSomeAt(90, buffer, &done), ERROR_SUCCESS);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(file->readSomeAt(1000, buffer, &done), ERROR_SUCCESS);
  EXPECT_EQ(done, 0u);
  // Adding the 20 bytes to this offset would wrap around 64 bits to 14. It has to be refused as a
  // bad parameter instead of passing for a position inside the file.
  EXPECT_EQ(file->readAt(UINT64_MAX - 5, buffer), ERROR_INVALID_PARAMETER);
  // Opened for reading: no writes, no size changes.
  EXPECT_EQ(file->writeAt(0, Bytes("y")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(file->setSize(0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(file->size(), 100u);
}

TEST(Files, ExclusiveLockConflictsInOneProcessAndEndsWithClose) {
  testing_support::TempFolder temp;
  const std::string path = temp / "held.db";
  temp.write("held.db", Pattern512() + "tail");
  const OpenOptions exclusive = Options(Access::ReadWrite, Disposition::OpenExisting, true);
  auto holder = MustOpen(path, exclusive);
  ASSERT_TRUE(holder);

  // Both opens come from the same process. Classic fcntl record locks belong to the process and
  // would let the second open through, so the lock has to belong to the open file.
  EXPECT_EQ(OpenError(path, exclusive), ERROR_SHARING_VIOLATION);
  // Asking only for read access does not help: it is the request for the lock that collides.
  EXPECT_EQ(OpenError(path, Options(Access::Read, Disposition::OpenExisting, true)), ERROR_SHARING_VIOLATION);

  // Another reader still gets at the header, as the catalogue does for a held disk.
  auto reader = MustOpen(path, Options(Access::Read, Disposition::OpenExisting));
  ASSERT_TRUE(reader);
  std::string sector(512, '\0');
  ASSERT_EQ(reader->readAt(0, std::span(reinterpret_cast<uint8_t*>(sector.data()), sector.size())), ERROR_SUCCESS);
  EXPECT_EQ(sector, Pattern512());

  // Closing the holder is what frees the lock. The reader is still open at this point, but it took
  // no lock and so does not stand in the way.
  holder.reset();
  EXPECT_TRUE(MustOpen(path, exclusive));
}

TEST(Files, ExclusiveLockHoldsAgainstAnotherProcess) {
  testing_support::TempFolder temp;
  temp.write("held.db", "data");
  const OpenOptions exclusive = Options(Access::ReadWrite, Disposition::OpenExisting, true);
  auto holder = MustOpen(temp / "held.db", exclusive);
  ASSERT_TRUE(holder);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    uint32_t error = ERROR_SUCCESS;
    // The child opens the file anew instead of using the descriptor inherited through fork, so it
    // meets the parent's lock as an outsider would.
    bool opened = OpenFile(temp / "held.db", exclusive, &error) != nullptr;
    // The result travels as the exit status, which keeps only 8 bits; ERROR_SHARING_VIOLATION is
    // 32 and fits, and 100 marks an open that went through. _exit skips destructors, so the child
    // does not clean up the parent's temporary folder.
    _exit(opened ? 100 : static_cast<int>(error));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(static_cast<uint32_t>(WEXITSTATUS(status)), ERROR_SHARING_VIOLATION);
}

TEST(Files, ReaderHoldKeepsWritersLockOut) {
  testing_support::TempFolder temp;
  temp.write("f.db", "data");
  // A lock taken with read access only must still shut out a writer that asks for one.
  auto reader = MustOpen(temp / "f.db", Options(Access::Read, Disposition::OpenExisting, true));
  ASSERT_TRUE(reader);
  EXPECT_EQ(OpenError(temp / "f.db", Options(Access::ReadWrite, Disposition::OpenExisting, true)),
            ERROR_SHARING_VIOLATION);
}

TEST(Files, RefusedCreateAlwaysLeavesTheHeldFileWhole) {
  testing_support::TempFolder temp;
  const std::string path = temp / "held.db";
  temp.write("held.db", "precious content");
  auto holder = MustOpen(path, Options(Access::ReadWrite, Disposition::OpenExisting, true));
  ASSERT_TRUE(holder);
  // CreateAlways empties the file, so the lock has to be checked before anything is truncated.
  // Otherwise the open would be refused and the content lost all the same.
  EXPECT_EQ(OpenError(path, Options(Access::ReadWrite, Disposition::CreateAlways, true)), ERROR_SHARING_VIOLATION);
  // Even without asking for a lock, an open that would truncate must respect the holder, unlike
  // the plain read open in the earlier test.
  EXPECT_EQ(OpenError(path, Options(Access::ReadWrite, Disposition::CreateAlways, false)), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(temp.read("held.db"), "precious content");
  holder.reset();

  auto file = MustOpen(path, Options(Access::ReadWrite, Disposition::CreateAlways, true));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 0u);
}

TEST(Files, OpenErrorsAsWindowsCodes) {
  testing_support::TempFolder temp;
  temp.write("present.bin", "x");
  temp.write("folder/inner.bin", "y");
  struct Case {
    std::string path;
    Disposition disposition;
    uint32_t expected;
  };
  // The code depends on which part of the path fails. A missing last name gives file not found; a
  // missing parent, or a parent that is a file, gives path not found. A folder opened as a file is
  // access denied, and a relative or empty path counts as a path not found.
  const Case cases[] = {
      {temp / "missing.bin", Disposition::OpenExisting, ERROR_FILE_NOT_FOUND},
      {temp / "no-folder/missing.bin", Disposition::OpenExisting, ERROR_PATH_NOT_FOUND},
      {temp / "no-folder/new.bin", Disposition::CreateNew, ERROR_PATH_NOT_FOUND},
      {temp / "no-folder/new.bin", Disposition::OpenAlways, ERROR_PATH_NOT_FOUND},
      {temp / "present.bin/below.bin", Disposition::OpenExisting, ERROR_PATH_NOT_FOUND},
      {temp / "present.bin", Disposition::CreateNew, ERROR_FILE_EXISTS},
      {temp / "folder", Disposition::OpenExisting, ERROR_ACCESS_DENIED},
      {temp / "folder", Disposition::OpenAlways, ERROR_ACCESS_DENIED},
      {"relative/name.bin", Disposition::OpenExisting, ERROR_PATH_NOT_FOUND},
      {"", Disposition::OpenExisting, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenError(c.path, Options(Access::ReadWrite, c.disposition)), c.expected) << c.path;
  }
  // CreateNew on the existing file must fail without touching its content.
  EXPECT_EQ(temp.read("present.bin"), "x");
}

TEST(Files, DispositionsCreateKeepAndTruncate) {
  testing_support::TempFolder temp;
  const std::string path = temp / "d.bin";
  {
    // Each block closes its file before the next one opens it. OpenAlways creates the file here,
    // and in the second block keeps the five bytes written.
    auto file = MustOpen(path, Options(Access::ReadWrite, Disposition::OpenAlways));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->writeAt(0, Bytes("hello")), ERROR_SUCCESS);
  }
  {
    auto file = MustOpen(path, Options(Access::ReadWrite, Disposition::OpenAlways));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 5u);
  }
  {
    // Truncation comes from the disposition, not from the access: the file is emptied although
    // this handle may only read, and writing through it is still denied.
    auto file = MustOpen(path, Options(Access::Read, Disposition::CreateAlways));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 0u);
    EXPECT_EQ(file->writeAt(0, Bytes("no")), ERROR_ACCESS_DENIED);
  }
}

TEST(Files, AllocateSetSizeAndSyncOnAWriteThroughFile) {
  testing_support::TempFolder temp;
  OpenOptions options = Options(Access::ReadWrite, Disposition::CreateNew, true);
  options.writeThrough = true;
  auto file = MustOpen(temp / "w.db", options);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->hostPath(), temp / "w.db");
  ASSERT_EQ(file->writeAt(0, Bytes(Pattern512())), ERROR_SUCCESS);
  ASSERT_EQ(file->allocate(64 * 1024), ERROR_SUCCESS);
  EXPECT_EQ(file->size(), 64u * 1024);
  // allocate can raise the size but not lower it: asking for 1024 after 64 KiB changes nothing.
  // Cutting the file back takes setSize, as the next step does.
  ASSERT_EQ(file->allocate(1024), ERROR_SUCCESS);
  EXPECT_EQ(file->size(), 64u * 1024) << "reserving never shrinks";
  ASSERT_EQ(file->setSize(1000), ERROR_SUCCESS);
  EXPECT_EQ(file->size(), 1000u);
  EXPECT_EQ(file->sync(), ERROR_SUCCESS);
  // Growing and shrinking must leave the first 512 bytes alone; the final size of 1000 still
  // covers them.
  EXPECT_EQ(temp.read("w.db").substr(0, 512), Pattern512());
}

TEST(Files, WritePastTheLimitIsDiskFull) {
  testing_support::TempFolder temp;
  auto file = MustOpen(temp / "full.bin", Options(Access::ReadWrite, Disposition::CreateNew));
  ASSERT_TRUE(file);
  FileSizeLimit limit(4096);
  // Bytes 4000 to 4199 straddle the limit of 4096, so the host may accept the first 96 and stop. A
  // write that is only partly done must still be reported as disk full.
  EXPECT_EQ(file->writeAt(4000, Bytes(std::string(200, 'z'))), ERROR_DISK_FULL);
  EXPECT_EQ(file->writeAt(8192, Bytes("z")), ERROR_DISK_FULL);
  // The handle stays usable after the failures, and a write inside the limit goes through.
  EXPECT_EQ(file->writeAt(0, Bytes("fits")), ERROR_SUCCESS);
}

TEST(Files, WholeFileReadAndAtomicWrite) {
  testing_support::TempFolder temp;
  const std::string folder = temp / "data";
  // A folder of its own, so the listings below show nothing but what WriteFileAtomically leaves
  // there.
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/settings.ini";
  EXPECT_EQ(WriteFileAtomically(path, "first"), ERROR_SUCCESS);
  EXPECT_EQ(ReadWholeFile(path), "first");
  // Changed between two writes, because replacing a file by a new one would normally give it fresh
  // permissions; the old mode has to be carried over.
  chmod(path.c_str(), 0640);
  const std::string large(300000, 'L');
  EXPECT_EQ(WriteFileAtomically(path, large), ERROR_SUCCESS);
  EXPECT_EQ(ReadWholeFile(path), large);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "a rewrite keeps the file's permissions";
  EXPECT_EQ(WriteFileAtomically(path, ""), ERROR_SUCCESS);
  // An empty file reads as an empty string, which differs from the missing result that a failed
  // read gives below.
  EXPECT_EQ(ReadWholeFile(path), "");
  EXPECT_EQ(Listing(folder), std::set<std::string>{"settings.ini"}) << "no temporary file left";

  uint32_t error = 0;
  EXPECT_FALSE(ReadWholeFile(folder + "/missing.ini", &error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(WriteFileAtomically(folder + "/no/such.ini", "x"), ERROR_PATH_NOT_FOUND);
  // The target is an existing folder, which must not be replaced. The listing after it checks that
  // neither failed write left a temporary file.
  EXPECT_EQ(WriteFileAtomically(folder, "x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Listing(folder), std::set<std::string>{"settings.ini"});
}

TEST(Files, FailedAtomicWriteKeepsTheOldContentAndNoTemporary) {
  testing_support::TempFolder temp;
  const std::string folder = temp / "data";
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/settings.ini";
  ASSERT_EQ(WriteFileAtomically(path, "old"), ERROR_SUCCESS);
  {
    // The block lifts the limit before the checks. Writing 5000 bytes fails after at most 1024, so
    // the old content survives only if the new text never goes straight into the target.
    FileSizeLimit limit(1024);
    EXPECT_EQ(WriteFileAtomically(path, std::string(5000, 'n')), ERROR_DISK_FULL);
  }
  EXPECT_EQ(ReadWholeFile(path), "old");
  EXPECT_EQ(Listing(folder), std::set<std::string>{"settings.ini"});
}

TEST(FindFiles, WildcardsIgnoreCaseAndSortByName) {
  testing_support::TempFolder temp;
  const std::string folder = temp / "find";
  for (const char* name : {"Camera1.DAT", "camera2.dat", "camera10.dat", "notes.txt", "README", "Архив.ini",
                           "архив2.INI", "ёлка.txt", "a.b.c", ".hidden"}) {
    temp.write(std::string("find/") + name, "12345");
  }
  // A folder with a matching name, to show that a search returns folders along with files.
  std::filesystem::create_directory(folder + "/Sub.dat");
  struct Case {
    std::string pattern;
    std::vector<std::string> expected;
  };
  // "*.*" also matches names without a dot, and "readme.*" finds README. A question mark stands
  // for one character, not one byte: "?рхив" covers the Cyrillic А. Order ignores case and goes
  // character by character, so camera10 precedes camera2; ёлка precedes Архив because capital Ё
  // has a lower code than А.
  const Case cases[] = {
      {"*.dat", {"Camera1.DAT", "camera10.dat", "camera2.dat", "Sub.dat"}},
      {"CAMERA?.DAT", {"Camera1.DAT", "camera2.dat"}},
      {"camera??.*", {"camera10.dat"}},
      {"*.*",
       {".hidden", "a.b.c", "Camera1.DAT", "camera10.dat", "camera2.dat", "notes.txt", "README", "Sub.dat",
        "ёлка.txt", "Архив.ini", "архив2.INI"}},
      {"readme.*", {"README"}},
      {"АРХИВ*.ini", {"Архив.ini", "архив2.INI"}},
      {"?рхив.INI", {"Архив.ini"}},
      {"ЁЛКА.TXT", {"ёлка.txt"}},
      {"*.b", {}},
      {"a*c", {"a.b.c"}},
      {"nothing*", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const FindData& data : FindFiles(folder + "/" + c.pattern)) names.push_back(data.name);
    EXPECT_EQ(names, c.expected) << c.pattern;
  }
  EXPECT_TRUE(FindFiles(temp / "no-such-folder/*.*").empty());
  // With nothing after the last slash there is no pattern, so the result is empty although the
  // folder has files.
  EXPECT_TRUE(FindFiles(folder + "/").empty());
}

TEST(FindFiles, SizeKindAndFileTime) {
  testing_support::TempFolder temp;
  temp.write("f/clip.avi", std::string(1234, 'v'));
  std::filesystem::create_directory(temp / "f/Folder");
  // 2021-03-04 05:06:07.1234567 UTC
  const timespec times[2] = {{1614834367, 123456789}, {1614834367, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, (temp / "f/clip.avi").c_str(), times, 0), 0);
  std::vector<FindData> found = FindFiles(temp / "f/*");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "clip.avi");
  EXPECT_FALSE(found[0].isDirectory);
  EXPECT_EQ(found[0].size, 1234u);
  // Counted in units of 100 ns since 1601: 1614834367 s plus the 11644473600 s between 1601 and
  // 1970 gives 13259307967 s, or 132593079670000000 units. The 123456789 ns add 1234567, the last
  // two digits being dropped.
  EXPECT_EQ(found[0].lastWriteTime, 132593079671234567);
  EXPECT_EQ(found[1].name, "Folder");
  EXPECT_TRUE(found[1].isDirectory);
}

// A listing that fails is never taken for an empty folder.
TEST(FindFiles, AListingThatFailsSaysWhy) {
  testing_support::TempFolder temp;
  temp.write("list/a.frg", "x");
  // Starts with a stale entry, so a listing that appended instead of replacing would end up with
  // two.
  std::vector<FindData> found(1);
  EXPECT_EQ(ListFolder(temp / "list/*.frg", found), ERROR_SUCCESS);
  EXPECT_EQ(found.size(), 1u);
  EXPECT_EQ(ListFolder(temp / "list/*.txt", found), ERROR_SUCCESS);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(ListFolder(temp / "missing/*.*", found), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ListFolder(temp / "list/a.frg/*.*", found), ERROR_PATH_NOT_FOUND);
  // A path that ends in a slash carries no pattern. ListFolder names this as an error, while
  // FindFiles can only return nothing.
  EXPECT_EQ(ListFolder(temp / "list/", found), ERROR_INVALID_NAME);
  // The superuser passes permission checks, so the denied cases would not occur.
  if (geteuid() != 0) {
    // Names readable, entries not: no entry is listed as if it were gone.
    for (const mode_t mode : {0000, 0444}) {
      chmod((temp / "list").c_str(), mode);
      // Puts a stale entry back, since a failed listing has to clear the vector too.
      found.resize(1);
      EXPECT_EQ(ListFolder(temp / "list/*.*", found), ERROR_ACCESS_DENIED) << mode;
      EXPECT_TRUE(found.empty());
      EXPECT_TRUE(FindFiles(temp / "list/*.*").empty());
      // Restored on each round, so that the folder can be emptied when the test ends.
      chmod((temp / "list").c_str(), 0755);
    }
  }
}

TEST(FileOps, FileLookupTellsAMissingFileFromOneItMayNotSee) {
  testing_support::TempFolder temp;
  temp.write("look/file.bin", "x");
  std::filesystem::create_directory(temp / "look/folder");
  EXPECT_EQ(FileLookup(temp / "look/file.bin"), ERROR_SUCCESS);
  EXPECT_EQ(FileLookup(temp / "look/gone.bin"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FileLookup(temp / "look/missing/file.bin"), ERROR_PATH_NOT_FOUND);
  // A folder is not a missing name, yet it is no file either: the lookup answers access denied,
  // and FileExists turns that into false.
  EXPECT_EQ(FileLookup(temp / "look/folder"), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(FileExists(temp / "look/folder"));
  if (geteuid() != 0) {
    // Without search permission on the folder, the host cannot say whether the file is there. The
    // lookup must report that instead of claiming that the file is missing, even though FileExists
    // gives false for both.
    chmod((temp / "look").c_str(), 0000);
    EXPECT_EQ(FileLookup(temp / "look/file.bin"), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(FileExists(temp / "look/file.bin"));
    chmod((temp / "look").c_str(), 0755);
  }
}

// The seam answers in the host's place for the folders and files it names,
// and lets every other query through.
TEST(FileFaults, AHookAnswersListingsAndLookupsInTheHostsPlace) {
  testing_support::TempFolder temp;
  temp.write("seam/denied/file.bin", "x");
  temp.write("seam/open/file.bin", "x");
  const std::string denied = temp / "seam/denied";
  std::vector<std::pair<FileQuery, std::string>> asked;
  // The hook notes every query and then decides: an error code is returned to the caller as the
  // answer, and ERROR_SUCCESS hands the question on to the host.
  SetFileFaultHook([&](FileQuery query, const std::string& hostPath) -> uint32_t {
    asked.emplace_back(query, hostPath);
    // rfind from position 0 matches only at the start, so this is a prefix test that covers the
    // folder and what lies in it.
    return hostPath.rfind(denied, 0) == 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  });
  std::vector<FindData> found;
  EXPECT_EQ(ListFolder(denied + "/*.*", found), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(FindFiles(denied + "/*.*").empty());
  EXPECT_EQ(FileLookup(denied + "/file.bin"), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(FileExists(denied + "/file.bin"));
  EXPECT_EQ(ListFolder(temp / "seam/open/*.*", found), ERROR_SUCCESS);
  EXPECT_EQ(found.size(), 1u);
  EXPECT_TRUE(FileExists(temp / "seam/open/file.bin"));
  // Taken out before the test ends, because the hook holds references to local variables. The same
  // file then exists again, which shows that the earlier denial came from the hook alone.
  SetFileFaultHook({});
  EXPECT_TRUE(FileExists(denied + "/file.bin"));
  // One query for each call made while the hook was set, in order. Listings are asked by folder,
  // without the pattern, and the final FileExists is absent because the hook was gone by then.
  const std::vector<std::pair<FileQuery, std::string>> expected = {
      {FileQuery::ListFolder, denied},
      {FileQuery::ListFolder, denied},
      {FileQuery::LookUpFile, denied + "/file.bin"},
      {FileQuery::LookUpFile, denied + "/file.bin"},
      {FileQuery::ListFolder, temp / "seam/open"},
      {FileQuery::LookUpFile, temp / "seam/open/file.bin"},
  };
  EXPECT_EQ(asked, expected);
}

TEST(FileOps, DeleteFileCodes) {
  testing_support::TempFolder temp;
  temp.write("del/file.bin", "x");
  std::filesystem::create_directory(temp / "del/folder");
  struct Case {
    std::string path;
    uint32_t expected;
  };
  // The order matters: the first entry deletes the file, so the second finds the same path
  // missing.
  const Case cases[] = {
      {temp / "del/file.bin", ERROR_SUCCESS},
      {temp / "del/file.bin", ERROR_FILE_NOT_FOUND},
      {temp / "del/missing/file.bin", ERROR_PATH_NOT_FOUND},
      {temp / "del/folder", ERROR_ACCESS_DENIED},
      {"not-absolute.bin", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) EXPECT_EQ(DeleteFile(c.path), c.expected) << c.path;
  EXPECT_TRUE(DirectoryExists(temp / "del/folder"));
}

TEST(FileOps, DeleteFileInReadOnlyFolderIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  testing_support::TempFolder temp;
  temp.write("ro/file.bin", "x");
  // Deleting needs write permission on the folder, not on the file, so the folder is what gets
  // locked down. It is opened up again below before the file is looked for and the temporary
  // folder is cleared.
  chmod((temp / "ro").c_str(), 0555);
  EXPECT_EQ(DeleteFile(temp / "ro/file.bin"), ERROR_ACCESS_DENIED);
  chmod((temp / "ro").c_str(), 0755);
  EXPECT_TRUE(FileExists(temp / "ro/file.bin"));
}

TEST(FileOps, FoldersCreateAndRemove) {
  testing_support::TempFolder temp;
  temp.write("blocker", "x");
  EXPECT_EQ(CreateDirectoryTree(temp / "a/b/c"), ERROR_SUCCESS);
  EXPECT_TRUE(DirectoryExists(temp / "a/b/c"));
  EXPECT_EQ(CreateDirectoryTree(temp / "a/b/c/"), ERROR_SUCCESS) << "an existing folder is fine";
  // A file already has the wanted name, which is an error, whereas an existing folder counts as
  // success. One level further down the file is in the place of a parent, so the path itself is
  // not found.
  EXPECT_EQ(CreateDirectoryTree(temp / "blocker"), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(CreateDirectoryTree(temp / "blocker/below"), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(DirectoryExists(temp / "blocker"));
  EXPECT_TRUE(FileExists(temp / "blocker"));
  EXPECT_FALSE(FileExists(temp / "a"));

  // Only empty folders are removed, so the tree has to go from the inside out.
  EXPECT_EQ(RemoveDirectory(temp / "a/b"), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(RemoveDirectory(temp / "a/b/c"), ERROR_SUCCESS);
  // A folder that is already gone gives path not found, where DeleteFile says file not found for a
  // missing file.
  EXPECT_EQ(RemoveDirectory(temp / "a/b/c"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(RemoveDirectory(temp / "a/b"), ERROR_SUCCESS);
  EXPECT_FALSE(DirectoryExists(temp / "a/b"));
}

TEST(FileOps, CopyFile) {
  testing_support::TempFolder temp;
  temp.write("src.bin", "source bytes");
  temp.write("other.bin", "other");
  // A time well in the past, so that a copy stamped with the current time would be told apart.
  const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (temp / "src.bin").c_str(), times, 0), 0);

  EXPECT_EQ(CopyFile(temp / "src.bin", temp / "copy.bin", true), ERROR_SUCCESS);
  EXPECT_EQ(temp.read("copy.bin"), "source bytes");
  struct stat info {};
  ASSERT_EQ(stat((temp / "copy.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1500000000) << "a copy keeps the time of the last write";

  // The last argument decides about an existing target: true refuses and leaves it as it was,
  // false overwrites it.
  EXPECT_EQ(CopyFile(temp / "src.bin", temp / "other.bin", true), ERROR_FILE_EXISTS);
  EXPECT_EQ(temp.read("other.bin"), "other");
  EXPECT_EQ(CopyFile(temp / "src.bin", temp / "other.bin", false), ERROR_SUCCESS);
  EXPECT_EQ(temp.read("other.bin"), "source bytes");
  // Copying a file onto itself must be caught before the target is opened for writing, since
  // truncating it would destroy the source.
  EXPECT_EQ(CopyFile(temp / "src.bin", temp / "src.bin", false), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(temp.read("src.bin"), "source bytes");
  EXPECT_EQ(CopyFile(temp / "missing.bin", temp / "x.bin", false), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CopyFile(temp / "src.bin", temp / "no/x.bin", false), ERROR_PATH_NOT_FOUND);
}

TEST(FileOps, MoveFile) {
  testing_support::TempFolder temp;
  temp.write("one.bin", "1");
  temp.write("two.bin", "2");
  EXPECT_EQ(MoveFile(temp / "one.bin", temp / "moved.bin"), ERROR_SUCCESS);
  EXPECT_FALSE(FileExists(temp / "one.bin"));
  EXPECT_EQ(temp.read("moved.bin"), "1");
  // A move does not replace an existing target. The host's plain rename would do so silently, so
  // this has to be prevented.
  EXPECT_EQ(MoveFile(temp / "moved.bin", temp / "two.bin"), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(temp.read("two.bin"), "2");
  EXPECT_EQ(MoveFile(temp / "missing.bin", temp / "x.bin"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(MoveFile(temp / "moved.bin", temp / "no/x.bin"), ERROR_PATH_NOT_FOUND);
  std::filesystem::create_directory(temp / "dir");
  EXPECT_EQ(MoveFile(temp / "dir", temp / "dir2"), ERROR_SUCCESS);
  EXPECT_TRUE(DirectoryExists(temp / "dir2"));
}

TEST(FileOps, ProgramFileAndFolder) {
  const std::string program = ProgramFileName();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.front(), '/');
  EXPECT_TRUE(FileExists(program));
  // Ties the test to the name of its executable; building it under another name makes this check
  // fail.
  EXPECT_EQ(ProgramFolder() + "/platform_files_test", program);
  EXPECT_TRUE(DirectoryExists(ProgramFolder()));
}

// Maps drive Q to a folder named disk, so that tests can act through Windows paths and inspect the
// result on the host.
class DrivePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    DriveMapping drive;
    drive.letter = 'Q';
    drive.folder = temp_.path() + "/disk";
    std::filesystem::create_directories(drive.folder + "/Korvane");
    ASSERT_TRUE(SetDrive(drive));
  }
  // Builds the host path on which something on drive Q should appear, in its exact spelling on
  // disk.
  std::string host(const std::string& relative) const { return temp_.path() + "/disk/" + relative; }
  testing_support::TempFolder temp_;
};

TEST_F(DrivePaths, WindowsPathsReachTheDriveFolderWithoutRegardToCase) {
  temp_.write("disk/Korvane/Data.db", "database");
  auto file = MustOpen("q:\\KORVANE\\data.DB", Options(Access::Read, Disposition::OpenExisting));
  ASSERT_TRUE(file);
  // The host path comes back in the spelling found on disk, not the one that was asked for.
  EXPECT_EQ(file->hostPath(), host("Korvane/Data.db"));
  EXPECT_EQ(ReadWholeFile("Q:\\korvane\\DATA.db"), "database");

  std::vector<FindData> found = FindFiles("Q:\\KORVANE\\*.DB");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Data.db");

  EXPECT_EQ(CreateDirectoryTree("Q:\\korvane\\Cam01\\Day"), ERROR_SUCCESS);
  // Parts of the path that exist keep their spelling on disk, so "korvane" leads into Korvane
  // instead of creating a second folder, while new parts are created as typed.
  EXPECT_TRUE(std::filesystem::is_directory(host("Korvane/Cam01/Day")));
  EXPECT_EQ(WriteFileAtomically("Q:\\KORVANE\\cam01\\new.ini", "n"), ERROR_SUCCESS);
  EXPECT_EQ(temp_.read("disk/Korvane/Cam01/new.ini"), "n");
  EXPECT_TRUE(FileExists("Q:\\Korvane\\CAM01\\NEW.INI"));
  EXPECT_TRUE(DirectoryExists("Q:\\"));
}

TEST_F(DrivePaths, MoveToAnotherCaseRenames) {
  temp_.write("disk/Korvane/data.db", "d");
  // Ignoring case, the target is the source itself, so the check against an existing target must
  // not refuse this move with ERROR_ALREADY_EXISTS.
  EXPECT_EQ(MoveFile("Q:\\Korvane\\data.db", "Q:\\Korvane\\DATA.DB"), ERROR_SUCCESS);
  EXPECT_EQ(Listing(host("Korvane")), std::set<std::string>{"DATA.DB"});
  // The old spelling still finds the renamed file, as lookups on the drive ignore case.
  EXPECT_EQ(DeleteFile("Q:\\Korvane\\data.db"), ERROR_SUCCESS);
  EXPECT_TRUE(Listing(host("Korvane")).empty());
}

TEST_F(DrivePaths, SameFileWhateverTheSpelling) {
  temp_.write("disk/Korvane/Data.db", "database");
  // Same content as Data.db but a separate file, so comparing bytes would give the wrong answer.
  temp_.write("disk/Korvane/Other.db", "database");
  const std::string data = host("Korvane/Data.db");
  std::filesystem::create_hard_link(data, host("hard.db"));
  std::filesystem::create_symlink(data, host("soft.db"));
  // One file reached by other letter case, forward slashes, redundant path parts, a hard link and
  // a symbolic link. Both argument orders are tried, as the answer must not depend on which name
  // comes first.
  for (const std::string& same : {data, std::string("q:\\korvane\\DATA.DB"), std::string("Q:/Korvane/data.db"),
                                  temp_.path() + "/disk/./Korvane//Data.db", host("hard.db"), host("soft.db")}) {
    EXPECT_TRUE(SameFile(data, same)) << same;
    EXPECT_TRUE(SameFile(same, data)) << same;
  }
  // A different file, a missing one, a folder, a path on an unmapped drive and a relative path: a
  // name that leads to no file matches nothing.
  for (const std::string& other : {host("Korvane/Other.db"), host("Korvane/missing.db"), host("Korvane"),
                                   std::string("R:\\Korvane\\Data.db"), std::string("relative/Data.db")}) {
    EXPECT_FALSE(SameFile(data, other)) << other;
  }
  EXPECT_FALSE(SameFile(host("Korvane/missing.db"), host("Korvane/missing.db"))) << "a file that is not there";
}

TEST_F(DrivePaths, UnmappedOrAbsentDriveIsPathNotFound) {
  // Nothing is mapped to R, so the path fails at the drive and not at the file name, which would
  // give file not found.
  EXPECT_EQ(OpenError("R:\\Korvane\\x.db", Options(Access::Read, Disposition::OpenExisting)), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DeleteFile("R:\\x.db"), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(FindFiles("R:\\*.*").empty());
  // The mapping and its folder are both still there; switching the drive off is enough to make its
  // paths fail just like those of an unmapped letter.
  ASSERT_TRUE(SetDrivePresent('Q', false));
  EXPECT_EQ(WriteFileAtomically("Q:\\Korvane\\x.ini", "x"), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(DirectoryExists("Q:\\Korvane"));
}
