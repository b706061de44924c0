/*
 * Runs the loader against in-memory fakes and against copies of one small real library, covering
 * name mapping, search order, reference counts and pinning. Fakes live in a table shared by the
 * whole process, so the fixture clears it after each of its tests. Real loads find
 * libLoaderProbe.so in the test program's own folder, and a test that needs it elsewhere copies it
 * there first. A handle from LoadLibrary goes through GetProc or GetProcAddress and is then given
 * back once per load, since a leftover reference would spoil the counts of a later test.
 */
#include "platform/loader.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/drives.h"
#include "testing/temp_folder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Its 7 differs from the 42 of the real LoaderProbeValue, so the result of a call tells which of
// the two was loaded.
int FakeAnswer() { return 7; }
int FakeOther() { return 8; }

std::string BinFolder() {
  char buffer[PATH_MAX];
  // readlink writes no terminator and returns -1 on failure, so the string is built from the
  // length; a failure gives an empty folder name.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return fs::path(std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0)).parent_path().string();
}

using ProbeValue = int (*)();
using ProbeLoad = void* (*)(const char*);

class Loader : public ::testing::Test {
 protected:
  void TearDown() override { fake_modules::Clear(); }
};

TEST(HostLibraryFileName, MapsDllNamesOnly) {
  // The folder part is kept as it stands. A name with nothing before ".dll", or with ".dll"
  // anywhere but at its end, comes back unchanged.
  struct Case {
    const char* windows;
    const char* host;
  } cases[] = {
      {"Trasset.dll", "libTrasset.so"},
      {"Trasset.DLL", "libTrasset.so"},
      {"brisca.Dll", "libbrisca.so"},
      {"C:\\Korvane\\Dorrel.dll", "C:\\Korvane\\libDorrel.so"},
      {"/opt/k/Fennick.dll", "/opt/k/libFennick.so"},
      {"libz.so", "libz.so"},
      {"Trasset", "Trasset"},
      {".dll", ".dll"},
      {"a.dll.txt", "a.dll.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostLibraryFileName(c.windows), c.host) << c.windows;
}

TEST_F(Loader, FakeIsFoundWithoutRegardToCaseOrFolder) {
  fake_modules::Register("Fake.dll", {{"Answer", reinterpret_cast<void*>(&FakeAnswer)}});
  ModuleHandle first = LoadLibrary("FAKE.dll");
  // The folder need not exist: a fake is matched by the last part of the path alone.
  ModuleHandle second = LoadLibrary("C:\\Somewhere\\fake.DLL");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(GetProc<int (*)()>(first, "Answer")(), 7);
  EXPECT_EQ(GetProcAddress(first, "answer"), nullptr) << "function names keep their case";
  EXPECT_EQ(GetProcAddress(first, "Missing"), nullptr);
  // Two loads gave one handle, yet each counts and each needs its own free.
  EXPECT_EQ(fake_modules::LoadCount("fake.dll"), 2);

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(second));
  // Handle and references are separate: the third free finds none left and returns false, so
  // FreeCount stays at 2 below.
  EXPECT_FALSE(FreeLibrary(second)) << "the last reference is gone";
  EXPECT_EQ(fake_modules::FreeCount("Fake.dll"), 2);
  // The fake is still registered, but a handle without references finds no functions.
  EXPECT_EQ(GetProcAddress(first, "Answer"), nullptr);
}

TEST_F(Loader, RegisteringAgainStartsTheCountsAfresh) {
  fake_modules::Register("Fake.dll", {{"Answer", reinterpret_cast<void*>(&FakeAnswer)}});
  // Brings both counts to 1, so that the zeros below prove a reset.
  FreeLibrary(LoadLibrary("Fake.dll"));
  fake_modules::Register("Fake.dll", {{"Other", reinterpret_cast<void*>(&FakeOther)}});
  EXPECT_EQ(fake_modules::LoadCount("Fake.dll"), 0);
  EXPECT_EQ(fake_modules::FreeCount("Fake.dll"), 0);
  ModuleHandle module = LoadLibrary("Fake.dll");
  // The new table replaces the old one; the two are not merged.
  EXPECT_EQ(GetProcAddress(module, "Answer"), nullptr);
  EXPECT_NE(GetProcAddress(module, "Other"), nullptr);
  FreeLibrary(module);
}

TEST_F(Loader, FakeIsFoundBeforeAFile) {
  fake_modules::Register("LoaderProbe.dll", {{"LoaderProbeValue", reinterpret_cast<void*>(&FakeAnswer)}});
  ModuleHandle module = LoadLibrary("LoaderProbe.dll");
  ASSERT_NE(module, nullptr);
  // The real file beside the program would answer 42.
  EXPECT_EQ(GetProc<ProbeValue>(module, "LoaderProbeValue")(), 7);
  FreeLibrary(module);
}

TEST_F(Loader, BlockedNameFailsEvenWhenTheFileExists) {
  fake_modules::Block("loaderprobe.dll");
  EXPECT_EQ(LoadLibrary("LoaderProbe.dll"), nullptr);
  // The block goes by file name, so spelling out the full path does not get past it.
  EXPECT_EQ(LoadLibrary(BinFolder() + "/LoaderProbe.dll"), nullptr);
  // Lifts the block, here in another spelling, after which the real file loads again.
  fake_modules::Remove("LoaderProbe.dll");
  ModuleHandle module = LoadLibrary("LoaderProbe.dll");
  EXPECT_NE(module, nullptr);
  FreeLibrary(module);
}

TEST_F(Loader, RealLibraryByWindowsNameInAnyCase) {
  ModuleHandle exact = LoadLibrary("LoaderProbe.dll");
  ASSERT_NE(exact, nullptr);
  // Both spellings lead to libLoaderProbe.so and share one handle, which now holds two references;
  // the third free at the end therefore fails.
  ModuleHandle otherCase = LoadLibrary("loaderprobe.DLL");
  EXPECT_EQ(otherCase, exact) << "Windows file names ignore case";
  EXPECT_EQ(GetProc<ProbeValue>(exact, "LoaderProbeValue")(), 42);
  EXPECT_EQ(GetProcAddress(exact, "NoSuchFunction"), nullptr);
  // dlsym on a handle searches the library's dependencies too and would find malloc in the C
  // library, so the loader has to check where a symbol comes from.
  EXPECT_EQ(GetProcAddress(exact, "malloc"), nullptr) << "a dependency's export is not the library's own";
  EXPECT_TRUE(FreeLibrary(exact));
  EXPECT_TRUE(FreeLibrary(otherCase));
  EXPECT_FALSE(FreeLibrary(exact));
}

TEST_F(Loader, MissingAndMalformedNamesGiveNull) {
  // LoaderProbe.dll does exist beside the program, so null for the "sub" names shows that a
  // relative folder is not simply dropped. "/" and "C:\" name a folder and no file.
  for (const char* name : {"Nothing.dll", "", "sub/LoaderProbe.dll", "sub\\LoaderProbe.dll", "/", "C:\\"}) {
    EXPECT_EQ(LoadLibrary(name), nullptr) << name;
  }
  EXPECT_EQ(GetProcAddress(nullptr, "LoaderProbeValue"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(Loader, HostPathIsLoadedFromThatFolderOnly) {
  testing_support::TempFolder temp;
  ModuleHandle byPath = LoadLibrary(BinFolder() + "/LoaderProbe.dll");
  ASSERT_NE(byPath, nullptr);
  EXPECT_EQ(GetProc<ProbeValue>(byPath, "LoaderProbeValue")(), 42);
  // The temporary folder is empty while the program's folder holds a file of that name, so a
  // fallback would show here.
  EXPECT_EQ(LoadLibrary(temp.path() + "/LoaderProbe.dll"), nullptr) << "no search elsewhere";
  FreeLibrary(byPath);
}

TEST_F(Loader, LooksBesideTheCallingModuleThenInTheProgramFolder) {
  testing_support::TempFolder temp;
  fs::create_directories(temp / "mods");
  // One library under two names: the first copy does the asking, the second is what it should
  // find.
  fs::copy_file(BinFolder() + "/libLoaderProbe.so", temp / "mods/libLoaderCaller.so");
  fs::copy_file(BinFolder() + "/libLoaderProbe.so", temp / "mods/libBesideProbe.so");

  ModuleHandle caller = LoadLibrary(temp.path() + "/mods/LoaderCaller.dll");
  ASSERT_NE(caller, nullptr);
  auto loadFromCaller = GetProc<ProbeLoad>(caller, "LoaderProbeLoad");
  ASSERT_NE(loadFromCaller, nullptr);

  EXPECT_EQ(LoadLibrary("BesideProbe.dll"), nullptr) << "not beside the test program";
  // LoadLibrary is now called from code inside libLoaderCaller.so, so the search starts in "mods",
  // where the direct call above did not look.
  auto beside = static_cast<ModuleHandle>(loadFromCaller("BesideProbe.dll"));
  EXPECT_NE(beside, nullptr) << "found beside the module that asked";
  // "mods" has no libLoaderProbe.so, which leaves the program's folder as the second place.
  auto fromProgramFolder = static_cast<ModuleHandle>(loadFromCaller("LoaderProbe.dll"));
  EXPECT_NE(fromProgramFolder, nullptr) << "falls back to the program's folder";
  EXPECT_NE(fromProgramFolder, beside);

  FreeLibrary(fromProgramFolder);
  FreeLibrary(beside);
  FreeLibrary(caller);
}

TEST_F(Loader, WindowsPathGoesThroughTheDriveMap) {
  testing_support::TempFolder temp;
  fs::create_directories(temp / "drive/Korvane");
  fs::copy_file(BinFolder() + "/libLoaderProbe.so", temp / "drive/Korvane/libLoaderProbe.so");
  DriveMapping drive;
  drive.letter = 'Q';
  drive.folder = temp / "drive";
  ASSERT_TRUE(SetDrive(drive));

  // Drive letter and folder differ in case from the mapping and the disk; both are matched before
  // the file name becomes libLoaderProbe.so.
  ModuleHandle module = LoadLibrary("q:\\KORVANE\\LoaderProbe.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProc<ProbeValue>(module, "LoaderProbeValue")(), 42);
  EXPECT_EQ(LoadLibrary("Q:\\Other\\LoaderProbe.dll"), nullptr);
  EXPECT_EQ(LoadLibrary("R:\\Korvane\\LoaderProbe.dll"), nullptr) << "unmapped drive";
  FreeLibrary(module);
}

TEST_F(Loader, ConcurrentLoadsAndFreesKeepCountsAndReferences) {
  fake_modules::Register("Fake.dll", {{"Answer", reinterpret_cast<void*>(&FakeAnswer)}});
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      // Each round takes and returns one reference to a fake and one to a real library, so both
      // kinds of bookkeeping are under contention together.
      for (int i = 0; i < kRounds; ++i) {
        ModuleHandle fake = LoadLibrary("Fake.dll");
        ModuleHandle real = LoadLibrary("LoaderProbe.dll");
        EXPECT_NE(GetProcAddress(fake, "Answer"), nullptr);
        EXPECT_NE(GetProcAddress(real, "LoaderProbeValue"), nullptr);
        EXPECT_TRUE(FreeLibrary(real));
        EXPECT_TRUE(FreeLibrary(fake));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 8 threads times 200 rounds make 1600 loads; a lost increment would leave fewer.
  EXPECT_EQ(fake_modules::LoadCount("Fake.dll"), kThreads * kRounds);
  EXPECT_EQ(fake_modules::FreeCount("Fake.dll"), kThreads * kRounds);
  // If the threads had left a reference behind, the second free below would succeed.
  ModuleHandle again = LoadLibrary("Fake.dll");
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_FALSE(FreeLibrary(again)) << "every reference was dropped";
}

TEST_F(Loader, APinnedLibraryOutlivesItsLastFree) {
  testing_support::TempFolder temp;
  // The pin lasts beyond this test, so it goes on a copy and not on the library the other tests
  // load and free.
  const std::string copy = temp.path() + "/libLoaderProbe.so";
  fs::copy_file(BinFolder() + "/libLoaderProbe.so", copy);
  ModuleHandle module = LoadLibrary(temp.path() + "/LoaderProbe.dll");
  ASSERT_NE(module, nullptr);
  auto value = GetProc<ProbeValue>(module, "LoaderProbeValue");
  ASSERT_TRUE(PinModuleOf(reinterpret_cast<const void*>(value)));
  EXPECT_TRUE(FreeLibrary(module));
  // RTLD_NOLOAD returns a handle only for a library that is already mapped, so this proves the pin
  // without loading the file anew. It also adds a reference, hence the dlclose.
  void* stillThere = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(stillThere, nullptr) << "freed, yet not unloaded";
  EXPECT_EQ(value(), 42);
  ::dlclose(stillThere);

  EXPECT_TRUE(PinModuleOf(reinterpret_cast<const void*>(&FakeAnswer))) << "the program itself";
  int onTheStack = 0;
  // A stack address belongs to no loaded module, so there is nothing to pin.
  EXPECT_FALSE(PinModuleOf(&onTheStack));
  EXPECT_FALSE(PinModuleOf(nullptr));
}

}  // namespace
