// H.264 files joined, and an H.264 range written through the library's
// export, play in the built library with the real decoder: each frame shows
// the picture its source file shows for it, so every dependent frame is
// decoded from its own key frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisca/brisca_api.h"
#include "export/archive_join.h"
#include "fragment_builder.h"
#include "picture.h"
#include "picture_checks.h"
#include "platform/loader.h"
#include "testing/temp_folder.h"

namespace {

constexpr int kWidth = 352;
constexpr int kHeight = 288;

struct Exports {
  decltype(&Korv_Play_GetPlayPort) getPlayPort = nullptr;
  decltype(&Korv_Play_FreePlayPort) freePlayPort = nullptr;
  decltype(&Korv_Play_OpenFile) openFile = nullptr;
  decltype(&Korv_Play_CloseFile) closeFile = nullptr;
  decltype(&Korv_Play_SetCurrentFrameNum) setCurrentFrameNum = nullptr;
  decltype(&Korv_Play_SaveCurrentFrameToFile) saveCurrentFrameToFile = nullptr;
  decltype(&Korv_Play_ExportToFile) exportToFile = nullptr;

  bool Bind(platform::ModuleHandle library) {
    bool all = true;
#define BIND(field, name)                                      \
  field = platform::GetProc<decltype(&name)>(library, #name); \
  all = all && field != nullptr
    BIND(getPlayPort, Korv_Play_GetPlayPort);
    BIND(freePlayPort, Korv_Play_FreePlayPort);
    BIND(openFile, Korv_Play_OpenFile);
    BIND(closeFile, Korv_Play_CloseFile);
    BIND(setCurrentFrameNum, Korv_Play_SetCurrentFrameNum);
    BIND(saveCurrentFrameToFile, Korv_Play_SaveCurrentFrameToFile);
    BIND(exportToFile, Korv_Play_ExportToFile);
#undef BIND
    return all;
  }
};

class WrittenH264Plays : public ::testing::Test {
 protected:
  void SetUp() override {
    brisca_ = platform::LoadLibrary("Brisca.dll");
    ASSERT_NE(brisca_, nullptr);
    ASSERT_TRUE(api_.Bind(brisca_));
  }
  void TearDown() override {
    if (brisca_ != nullptr) platform::FreeLibrary(brisca_);
  }

  archive_gen::Fragment Write(const std::string& name, int index) {
    archive_gen::FragmentSpec spec;
    spec.kind = archive_gen::FrameKind::H264;
    spec.frames = 9;
    spec.gop = 4;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.camera = 1001 + index;
    spec.seed = static_cast<uint32_t>(index + 3);
    spec.startMs = 3'982'000'000'000LL + index * 60'000;
    std::string error;
    auto fragment = archive_gen::BuildFragment(spec, &error);
    EXPECT_TRUE(fragment) << error;
    EXPECT_TRUE(archive_gen::WriteBytes(folder_ / name, fragment->bytes));
    return *fragment;
  }

  // The stamp of frame index of the file as the library shows it.
  std::optional<archive_gen::Stamp> ShownStamp(int32_t port, int32_t index) {
    if (!api_.setCurrentFrameNum(port, index)) return std::nullopt;
    const std::string still = folder_ / "tmp.bmp";
    if (!api_.saveCurrentFrameToFile(port, still.c_str())) return std::nullopt;
    const std::vector<uint8_t> grey = playback_testing::DecodeGrey(still);
    if (grey.size() != static_cast<size_t>(kWidth) * kHeight) return std::nullopt;
    return archive_gen::ReadStamp(grey.data(), kWidth, kHeight, kWidth, 1);
  }

  // The stamps shown for frames shown one after the other in a freshly opened file.
  std::vector<std::optional<archive_gen::Stamp>> Stamps(const std::string& path, const std::vector<int32_t>& indices) {
    std::vector<std::optional<archive_gen::Stamp>> stamps;
    const int32_t port = api_.getPlayPort(0x72);
    EXPECT_GE(port, 0);
    EXPECT_TRUE(api_.openFile(port, path.c_str())) << path;
    for (const int32_t index : indices) stamps.push_back(ShownStamp(port, index));
    EXPECT_TRUE(api_.closeFile(port));
    EXPECT_EQ(api_.freePlayPort(port), 0);
    return stamps;
  }

  testing_support::TempFolder folder_;
  platform::ModuleHandle brisca_ = nullptr;
  Exports api_;
};

// The joined file shows, frame for frame, what each input shows on its own.
TEST_F(WrittenH264Plays, JoinedFilesShowWhatTheirInputsShow) {
  Write("a.frg", 0);
  Write("b.frg", 1);
  const std::vector<std::string> files = {folder_ / "a.frg", folder_ / "b.frg"};
  const std::string joined = folder_ / "joined.frg";
  ASSERT_TRUE(brisca::JoinArchiveFiles(files, joined));

  // Dependent and key frames, forward and back.
  const std::vector<int32_t> steps = {2, 3, 7, 5, 8, 1};
  std::vector<int32_t> inSecond;
  for (const int32_t step : steps) inSecond.push_back(step + 9);
  const auto first = Stamps(files[0], steps);
  const auto second = Stamps(files[1], steps);
  EXPECT_EQ(Stamps(joined, steps), first);
  EXPECT_EQ(Stamps(joined, inSecond), second);
  for (size_t k = 0; k < steps.size(); ++k) {
    ASSERT_TRUE(first[k] && second[k]) << "a picture for step " << k;
    EXPECT_EQ(first[k]->camera, 1001);
    EXPECT_EQ(second[k]->camera, 1002);
  }
}

// The range starts at the key frame of its first frame and shows what the
// source shows from that key frame on.
TEST_F(WrittenH264Plays, ExportedRangeStartsAtItsKeyFrame) {
  Write("a.frg", 0);
  const std::string source = folder_ / "a.frg";
  const int32_t port = api_.getPlayPort(0x72);
  ASSERT_GE(port, 0);
  ASSERT_TRUE(api_.openFile(port, source.c_str()));
  const std::string range = folder_ / "range.frg";
  ASSERT_TRUE(api_.exportToFile(port, 6, 7, range.c_str()));
  EXPECT_FALSE(api_.exportToFile(port, 7, 6, range.c_str()));
  EXPECT_FALSE(api_.exportToFile(255, 0, 1, range.c_str())) << "a port without a file";
  EXPECT_TRUE(api_.closeFile(port));
  EXPECT_EQ(api_.freePlayPort(port), 0);

  const auto shown = Stamps(range, {0, 1, 2, 3, 1});
  EXPECT_EQ(shown, Stamps(source, {4, 5, 6, 7, 5}));
  for (const auto& stamp : shown) EXPECT_TRUE(stamp && stamp->camera == 1001);
}

}  // namespace
