// Binding the playback library by name: the error boxes, the library freed
// after a missing function, and every entry point taken from its own name.
#include "veltro/playback_library.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/loader.h"
#include "platform/messagebox.h"

using namespace veltro;
namespace fake = platform::fake_modules;

namespace {

struct Box {
  std::string text;
  uint32_t type;
};

// A distinct address for each export, so that a test can tell which name
// each entry point was taken from.
char exportMarks[kPlaybackFunctionNames.size()];

std::map<std::string, void*> AllExports() {
  std::map<std::string, void*> exports;
  for (size_t i = 0; i < kPlaybackFunctionNames.size(); ++i) exports[std::string(kPlaybackFunctionNames[i])] = &exportMarks[i];
  return exports;
}

std::vector<const void*> EntryPoints(const PlaybackApi& api) {
  std::vector<const void*> entries;
#define VELTRO_TEST_ENTRY(name) entries.push_back(reinterpret_cast<const void*>(api.name));
  VELTRO_PLAYBACK_FUNCTIONS(VELTRO_TEST_ENTRY)
#undef VELTRO_TEST_ENTRY
  return entries;
}

class PlaybackLibraryTest : public ::testing::Test {
 protected:
  PlaybackLibraryTest() {
    platform::SetMessageBoxHook([this](platform::HWND, std::string_view text, std::string_view, uint32_t type) {
      boxes.push_back({std::string(text), type});
      return platform::IDOK;
    });
  }
  ~PlaybackLibraryTest() override {
    platform::SetMessageBoxHook({});
    fake::Remove(kPlaybackLibraryName);
  }
  std::vector<Box> boxes;
};

TEST_F(PlaybackLibraryTest, AMissingLibraryShowsOneErrorBox) {
  fake::Block(kPlaybackLibraryName);
  EXPECT_FALSE(LoadPlaybackLibrary());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can not load library Brisca.dll");
  EXPECT_EQ(boxes[0].type, platform::MB_OK | platform::MB_ICONERROR);
}

TEST_F(PlaybackLibraryTest, EveryFunctionPresentBindsEachEntryPointByItsOwnName) {
  fake::Register(kPlaybackLibraryName, AllExports());
  ASSERT_TRUE(LoadPlaybackLibrary());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(fake::FreeCount(kPlaybackLibraryName), 0) << "never unloaded";
  const std::vector<const void*> entries = EntryPoints(Playback());
  ASSERT_EQ(entries.size(), kPlaybackFunctionNames.size());
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i], &exportMarks[i]) << kPlaybackFunctionNames[i];
}

class MissingFunctionTest : public PlaybackLibraryTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(MissingFunctionTest, ShowsOneBoxNamingItFreesTheLibraryAndKeepsTheTable) {
  const std::string missing(kPlaybackFunctionNames[GetParam()]);
  std::map<std::string, void*> exports = AllExports();
  exports.erase(missing);
  fake::Register(kPlaybackLibraryName, exports);
  const PlaybackApi before = Playback();

  EXPECT_FALSE(LoadPlaybackLibrary());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can not load function " + missing + " from library Brisca.dll");
  EXPECT_EQ(boxes[0].type, platform::MB_OK | platform::MB_ICONERROR);
  EXPECT_EQ(fake::LoadCount(kPlaybackLibraryName), 1);
  EXPECT_EQ(fake::FreeCount(kPlaybackLibraryName), 1);
  EXPECT_EQ(EntryPoints(Playback()), EntryPoints(before)) << "no entry may point into the freed library";
}

INSTANTIATE_TEST_SUITE_P(EachOfTheTable, MissingFunctionTest, ::testing::Range<size_t>(0, kPlaybackFunctionNames.size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kPlaybackFunctionNames[info.param]);
                         });

}  // namespace
