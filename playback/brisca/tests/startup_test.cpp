// Start-up and stop on a fresh library state, with fake service libraries:
// the exact diagnostic lines for missing libraries and functions, the
// order of the initialisation and shut-down calls, and the reverse unload.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fake_trasset.h"
#include "library_startup.h"
#include "platform/files.h"
#include "platform/loader.h"
#include "services/service_libraries.h"
#include "testing/temp_folder.h"

namespace {

using brisca::ServiceFunction;
namespace fakes = platform::fake_modules;

// Guards calls: the fakes append through RecordCall while the tests read and clear it, each time
// under this lock.
std::mutex callsMutex;
std::vector<std::string> calls;

void RecordCall(const std::string& call) {
  std::lock_guard lock(callsMutex);
  calls.push_back(call);
}

// Stands in wherever only the address of a function matters and its call is not watched.
int32_t Noop() { return 0; }
int32_t InitDDVideo() { RecordCall("InitDDVideo"); return 0; }
int32_t DeinitDDVideo() { RecordCall("DeinitDDVideo"); return 0; }
// A shut-down call names the libraries freed before it.
std::string AfterFrees(std::string call) {
  // Turns the order of frees into text the test can compare: with only Quenlet freed, the call
  // becomes "DeinitVideoForWindows after quenlet.dll". FreeOrder gives the names in lower case.
  const std::vector<std::string> freed = fakes::FreeOrder();
  if (freed.empty()) return call;
  call += " after";
  for (const std::string& name : freed) call += " " + name;
  return call;
}

int32_t InitVfw() { RecordCall("InitVideoForWindows"); return 0; }
int32_t DeinitVfw() { RecordCall(AfterFrees("DeinitVideoForWindows")); return 0; }
int32_t KvInitialize(void** heap) {
  // A null heap pointer is recorded under a different name, so the comparison of the call list
  // also checks the argument.
  RecordCall(heap != nullptr ? "kvInitialize" : "kvInitialize(null)");
  return 0;
}
int32_t KvRelease() { RecordCall(AfterFrees("kvRelease")); return 0; }

void* Fn(int32_t (*function)()) { return reinterpret_cast<void*>(function); }

// Each name gets Noop; callers then overwrite the few entries whose calls they want recorded.
std::map<std::string, void*> Functions(std::initializer_list<const char*> names) {
  std::map<std::string, void*> functions;
  for (const char* name : names) functions[name] = Fn(Noop);
  return functions;
}

// Shared by the full registration and by the test that leaves one name out. As a namespace-scope
// variable the list keeps its array for the whole run.
const std::initializer_list<const char*> kWrennaNames = {"kpxInitPlay",   "kpxDonePlay",  "kpxChangeParamPlay",
                                                         "kpxOnFreeBuffer", "kpxPlayBuffer", "GetSoundInfo",
                                                         "kpxResetPlay"};

// Has to offer every function that start-up reports when absent: a name left out here would add an
// ERROR line to each case of the missing-function test, which expects exactly one.
void RegisterAllServices() {
  fakes::Register("Wrenna.dll", Functions(kWrennaNames));
  auto glimmet = Functions({"CreateDDObj", "DeleteDDObj", "DDSetWnd", "DDCreateFrameYUV", "DDRectToRect", "DDBlt",
                            "DDCreatePanel", "DDDeletePanel", "DDAddString"});
  glimmet["InitDDVideo"] = Fn(InitDDVideo);
  glimmet["DeinitDDVideo"] = Fn(DeinitDDVideo);
  fakes::Register("Glimmet.dll", glimmet);
  fakes::Register("Ondrel.dll", Functions({"qelWavToUYVY"}));
  fakes::Register("Dravik.dll", Functions({"gdiDrawBuf"}));
  fakes::Register("Quenlet.DLL", Functions({"ijlInit", "ijlFree", "ijlRead", "ijlWrite", "ijlResize", "ijlConvertYUV2RGB"}));
  auto pellum = Functions({"CreateAviFile", "CloseAviFile", "WriteDibToAviFile", "WriteWaveToAviFile",
                           "SetOptionsAviFile", "GetOptionsAviFile", "SetOptParamAviFile"});
  pellum["InitVideoForWindows"] = Fn(InitVfw);
  pellum["DeinitVideoForWindows"] = Fn(DeinitVfw);
  fakes::Register("Pellum.dll", pellum);
  fakes::Register("g721.dll", Functions({"Decode721k32", "Decode723k24", "Decode723k40", "Decode726k16",
                                         "Decode711uLow", "Decode711aLow"}));
  fakes::Register("Tellam.dll", Functions({"kvCreateDtcObject"}));
  auto fennick = Functions({"GetIH264Splitter", "GetIH264Decoder", "GetIMPEG4Splitter", "GetIMPEG4Decoder",
                            "GetObjectH264Decoder"});
  // Takes a parameter, so it does not fit Fn and is cast on its own.
  fennick["kvInitialize"] = reinterpret_cast<void*>(KvInitialize);
  fennick["kvRelease"] = Fn(KvRelease);
  fakes::Register("Fennick.dll", fennick);
}

const std::vector<std::string> kServices = {"Wrenna.dll", "Glimmet.dll", "Ondrel.dll", "Dravik.dll", "Quenlet.DLL",
                                            "Pellum.dll", "g721.dll",    "Tellam.dll", "Fennick.dll"};

std::vector<std::string> Lines(const FakeTrasset& trasset) {
  std::vector<std::string> lines;
  for (const OutputCall& call : trasset.outputs()) lines.push_back(call.text);
  return lines;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // calls lives at namespace scope and would otherwise still hold the entries of the test
    // before.
    std::lock_guard lock(callsMutex);
    calls.clear();
  }
  void TearDown() override { fakes::Clear(); }
};

TEST_F(Startup, MissingLibrariesAreLoggedAndStartUpFinishes) {
  FakeTrasset trasset;
  // All nine are blocked, yet only four are reported: Wrenna as kvSndOutDll, Glimmet, Ondrel, and
  // Dravik as gdiDrawDll. The other five go missing without a line, and start-up still reports
  // success.
  for (const std::string& name : kServices) fakes::Block(name);
  brisca::BriscaStartup();
  brisca::BriscaShutdown();
  const std::vector<std::string> expected = {
      "Brisca.LoadServiceLibraries:: Starting\r\n",
      "Brisca.LoadServiceLibraries::  NO LIBRARY kvSndOutDll\r\n",
      "Brisca.LoadServiceLibraries::  NO LIBRARY GlimmetDll\r\n",
      "Brisca.LoadServiceLibraries::  NO LIBRARY OndrelDll\r\n",
      "Brisca.LoadServiceLibraries::  NO LIBRARY gdiDrawDll\r\n",
      "Brisca.LoadServiceLibraries::  LoadServicesLibraries End\r\n",
      "Initialize Brisca\r\n",
      "Success Loading and Initialize Brisca.dll ver 4.2.18.2\r\n",
      "Free Library Brisca.dll\r\n",
  };
  // Compared whole, so an extra line, a changed space or a different order fails as well.
  EXPECT_EQ(Lines(trasset), expected);
  EXPECT_EQ(trasset.loads(), 1);
  EXPECT_EQ(trasset.frees(), 1);
}

TEST_F(Startup, MissingFunctionsGiveOneLineEachAndStayUnbound) {
  struct Case {
    const char* library;
    const char* missing;
    const char* line;
    ServiceFunction function;
  };
  // The logged text need not contain the name that was looked up: a missing InitDDVideo is
  // reported as GlimmetInit, and a missing DDCreateFrameYUV as kpxSplitFullFrame.
  const Case cases[] = {
      {"Wrenna.dll", "kpxResetPlay", "Brisca.LoadServiceLibraries::  ERROR  kvSndOutDll.kpxResetPlay\r\n",
       ServiceFunction::kpxResetPlay},
      {"Glimmet.dll", "InitDDVideo", "Brisca.LoadServiceLibraries::  ERROR  GlimmetDll.GlimmetInit\r\n",
       ServiceFunction::InitDDVideo},
      {"Glimmet.dll", "DDCreateFrameYUV", "Brisca.LoadServiceLibraries::  ERROR  GlimmetDll.kpxSplitFullFrame\r\n",
       ServiceFunction::DDCreateFrameYUV},
      {"Dravik.dll", "gdiDrawBuf", "Brisca.LoadServiceLibraries::  ERROR  gdiDrawDll.gdiDrawBuf\r\n",
       ServiceFunction::gdiDrawBuf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    // Everything is registered first and one library then replaced, so the single missing function
    // is the only possible source of an error line.
    RegisterAllServices();
    fakes::Remove(c.library);
    // The library without the one function.
    if (std::string(c.library) == "Wrenna.dll") {
      auto functions = Functions(kWrennaNames);
      functions.erase(c.missing);
      fakes::Register(c.library, functions);
    } else if (std::string(c.library) == "Glimmet.dll") {
      auto functions = Functions({"InitDDVideo", "DeinitDDVideo", "CreateDDObj", "DeleteDDObj", "DDSetWnd",
                                  "DDCreateFrameYUV", "DDRectToRect", "DDBlt", "DDCreatePanel", "DDDeletePanel",
                                  "DDAddString"});
      functions.erase(c.missing);
      fakes::Register(c.library, functions);
    } else {
      // gdiDrawBuf is the only function registered for Dravik, so without it the library is
      // present but empty.
      fakes::Register(c.library, {});
    }
    {
      FakeTrasset trasset;
      brisca::BriscaStartup();
      std::vector<std::string> errors;
      for (const std::string& line : Lines(trasset)) {
        // Drops the regular progress lines; NO LIBRARY is kept too, so a library that failed to
        // load would show up as an extra entry.
        if (line.find("ERROR") != std::string::npos || line.find("NO LIBRARY") != std::string::npos) {
          errors.push_back(line);
        }
      }
      EXPECT_EQ(errors, std::vector<std::string>{c.line});
      EXPECT_EQ(brisca::BoundAddress(c.function), nullptr);
      // One missing function must not cost the others: these two stay bound even when the gap is
      // in their own library.
      EXPECT_NE(brisca::BoundAddress(ServiceFunction::kpxInitPlay), nullptr);
      EXPECT_NE(brisca::BoundAddress(ServiceFunction::DDBlt), nullptr);
      brisca::BriscaShutdown();
    }
    fakes::Clear();
  }
}

// The stop frees Quenlet, Pellum, g721 and Fennick in that order, each after
// its own shut-down call, and the diagnostics library last.
TEST_F(Startup, InitialisesInLoadOrderAndStopsInItsOwnOrder) {
  RegisterAllServices();
  {
    FakeTrasset trasset;
    brisca::BriscaStartup();
    {
      // The lock gets a scope of its own and must be released before BriscaShutdown: the fake
      // shut-down functions take the same mutex in RecordCall, and std::mutex cannot be locked
      // twice by one thread.
      std::lock_guard lock(callsMutex);
      EXPECT_EQ(calls, (std::vector<std::string>{"InitDDVideo", "InitVideoForWindows", "kvInitialize"}));
      // Emptied so that the next comparison sees the shut-down calls alone.
      calls.clear();
    }
    for (const std::string& name : kServices) {
      EXPECT_EQ(fakes::LoadCount(name), 1) << name;
      EXPECT_EQ(fakes::FreeCount(name), 0) << name;
    }
    EXPECT_NE(brisca::BoundAddress(ServiceFunction::ijlRead), nullptr);
    brisca::BriscaShutdown();
    std::lock_guard lock(callsMutex);
    // The text after each name proves the order: Pellum's call comes when only Quenlet is gone,
    // Fennick's when Quenlet, Pellum and g721 are. DeinitDDVideo is recorded without that text,
    // and its library is not freed at all.
    EXPECT_EQ(calls, (std::vector<std::string>{"DeinitDDVideo", "DeinitVideoForWindows after quenlet.dll",
                                               "kvRelease after quenlet.dll pellum.dll g721.dll"}));
    EXPECT_EQ(fakes::FreeOrder(),
              (std::vector<std::string>{"quenlet.dll", "pellum.dll", "g721.dll", "fennick.dll", "trasset.dll"}));
    EXPECT_EQ(trasset.frees(), 1);
  }
  // Objects and threads of sound, renderer, wavelet decoder, GDI drawing and
  // voice detector may outlive the stop: those stay loaded and bound.
  for (const std::string& name : kServices) {
    const bool kept = name == "Wrenna.dll" || name == "Glimmet.dll" || name == "Ondrel.dll" ||
                      name == "Dravik.dll" || name == "Tellam.dll";
    EXPECT_EQ(fakes::FreeCount(name), kept ? 0 : 1) << name;
  }
  EXPECT_NE(brisca::BoundAddress(ServiceFunction::kpxInitPlay), nullptr);
  EXPECT_NE(brisca::BoundAddress(ServiceFunction::DDBlt), nullptr);
  // The addresses of a freed library are cleared, so nothing can be called through a pointer into
  // unloaded code.
  EXPECT_EQ(brisca::BoundAddress(ServiceFunction::ijlRead), nullptr);
  EXPECT_EQ(brisca::BoundAddress(ServiceFunction::Decode711aLow), nullptr);
  EXPECT_EQ(brisca::BoundAddress(ServiceFunction::GetObjectH264Decoder), nullptr);
}

// Start-ups are counted: the second one loads nothing, the first stop only lowers the count from 2
// to 1, and the second stop frees.
TEST_F(Startup, NestedStartUpRunsOnce) {
  RegisterAllServices();
  FakeTrasset trasset;
  brisca::BriscaStartup();
  brisca::BriscaStartup();
  EXPECT_EQ(fakes::LoadCount("Fennick.dll"), 1);
  brisca::BriscaShutdown();
  EXPECT_EQ(fakes::FreeCount("Fennick.dll"), 0) << "the stop waits for the last reference";
  brisca::BriscaShutdown();
  EXPECT_EQ(fakes::FreeCount("Fennick.dll"), 1);
}

TEST_F(Startup, JpegLibraryNeedsItsFourCoreFunctions) {
  struct Case {
    std::initializer_list<const char*> functions;
    int32_t load;
    // What FreeJpegLibrary answers afterwards: 1 if a library was loaded, 0 if there was nothing
    // to free.
    int32_t freeAfter;
  };
  // The second case adds ijlResize and ijlConvertYUV2RGB, which are optional. The third has
  // ijlResize but no ijlWrite, and that one gap refuses the whole library.
  const Case cases[] = {
      {{"ijlInit", "ijlFree", "ijlRead", "ijlWrite"}, 0, 1},
      {{"ijlInit", "ijlFree", "ijlRead", "ijlWrite", "ijlResize", "ijlConvertYUV2RGB"}, 0, 1},
      {{"ijlInit", "ijlFree", "ijlRead", "ijlResize"}, -1, 0},
  };
  for (const Case& c : cases) {
    fakes::Register("Quenlet.DLL", Functions(c.functions));
    // Set to a value other than 0 so that the reset shows; a refused load resets the counter too.
    brisca::JpegDecodeCounter().store(7);
    EXPECT_EQ(brisca::LoadJpegLibrary(), c.load);
    EXPECT_EQ(brisca::JpegDecodeCounter().load(), 0u);
    // After a refusal ijlRead must be unbound although the library offered it; no half-bound set
    // is left.
    EXPECT_EQ(brisca::BoundAddress(ServiceFunction::ijlRead) != nullptr, c.load == 0);
    EXPECT_EQ(fakes::FreeCount("Quenlet.DLL"), c.load == 0 ? 0 : 1) << "a refused library is freed at once";
    EXPECT_EQ(brisca::FreeJpegLibrary(), c.freeAfter);
    EXPECT_EQ(brisca::BoundAddress(ServiceFunction::ijlInit), nullptr);
    fakes::Clear();
  }
  fakes::Block("Quenlet.DLL");
  // A library that cannot be found ends like a refused one: -1 from the load and 0 from the free.
  EXPECT_EQ(brisca::LoadJpegLibrary(), -1);
  EXPECT_EQ(brisca::FreeJpegLibrary(), 0);
}

TEST(TempAvi, LeftoversGoUnlessAnotherWriterHoldsThem) {
  testing_support::TempFolder folder;
  // A file goes if its name starts with Temp_ and ends in .avi, in upper or lower case. Other.avi
  // lacks the start and Temp_3.avi.txt the ending, so both stay.
  for (const char* name : {"Temp_1.avi", "temp_2.AVI", "Temp_held.avi", "Other.avi", "Temp_3.avi.txt"}) {
    folder.write(name, "RIFF");
  }
  platform::OpenOptions options;
  options.access = platform::Access::ReadWrite;
  // The exclusive lock plays the part of an export still writing. held keeps the file open to the
  // end of the test, so the lock covers the deletion below.
  options.lockExclusive = true;
  auto held = platform::OpenFile(folder / "Temp_held.avi", options);
  ASSERT_NE(held, nullptr);

  brisca::DeleteLeftoverTempAvi(folder.path());

  EXPECT_FALSE(platform::FileExists(folder / "Temp_1.avi"));
  EXPECT_FALSE(platform::FileExists(folder / "temp_2.AVI"));
  EXPECT_TRUE(platform::FileExists(folder / "Temp_held.avi")) << "a live export of another client stays";
  EXPECT_TRUE(platform::FileExists(folder / "Other.avi"));
  EXPECT_TRUE(platform::FileExists(folder / "Temp_3.avi.txt"));
}

}  // namespace
