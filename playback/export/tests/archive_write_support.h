// What the tests of the archive writers share: generated source files, a
// second account of the written bytes (archive_walker.h), the written
// frames read back through the library's readers, a progress display that
// presses Cancel on cue, and output files that run out of space.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/create_frame_list.h"
#include "archive_walker.h"
#include "archive/frame_list_v3.h"
#include "archive/index_progress.h"
#include "export/archive_output.h"
#include "fragment_builder.h"
#include "platform/files.h"
#include "testing/filling_file.h"

namespace archive_write_test {

using playback_testing::WalkedFile;
using playback_testing::WalkedRecord;
using playback_testing::WalkV2;
using playback_testing::WalkV3;

// Where the generated source files start.
constexpr int64_t kStartMs = 3'982'000'000'000LL;

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  auto text = platform::ReadWholeFile(path);
  return text ? std::vector<uint8_t>(text->begin(), text->end()) : std::vector<uint8_t>{};
}

inline archive_gen::Fragment WriteFragment(const std::string& path, const archive_gen::FragmentSpec& spec,
                                           archive_gen::Damage damage = archive_gen::Damage::None) {
  std::string error;
  auto fragment = archive_gen::BuildFragment(spec, &error);
  EXPECT_TRUE(fragment) << error;
  if (!fragment) return {};
  if (damage != archive_gen::Damage::None) {
    EXPECT_TRUE(archive_gen::ApplyDamage(*fragment, damage));
  }
  EXPECT_TRUE(archive_gen::WriteBytes(path, fragment->bytes));
  return *fragment;
}

// A frame as the library's reader gives it, with its data.
struct ReadFrame {
  double time = 0;
  int32_t type = 0, odd = 0, width = 0, height = 0, sIdx = -1, refIndex = -1, difTime = 0;
  std::vector<uint8_t> data;
};

inline std::vector<ReadFrame> ReadFrames(brisca::TFrameList& list) {
  std::vector<ReadFrame> frames;
  const int32_t count = list.ListCount();
  for (int32_t i = 0; i < count; ++i) {
    const brisca::TFrameInfo info = list.GetFrameInfo(i);
    ReadFrame f{info.Time, info.Type, info.Odd, info.Width, info.Height, info.SIdx, info.RefIndex, info.DifTime, {}};
    f.data.resize(static_cast<size_t>(std::max(info.Size, 0)));
    EXPECT_EQ(list.FileHandle->readAt(static_cast<uint64_t>(info.Offset), f.data), 0u) << "frame " << i;
    frames.push_back(std::move(f));
  }
  return frames;
}

// Cancel is pressed once Cancelled has been asked cancelAt times (0: never).
class ScriptedProgress final : public brisca::IndexProgressProvider {
 public:
  explicit ScriptedProgress(int cancelAt) : cancelAt_(cancelAt) { brisca::SetIndexProgressProvider(this); }
  ~ScriptedProgress() override { brisca::SetIndexProgressProvider(nullptr); }
  std::unique_ptr<brisca::IndexProgress> Open() override { return std::make_unique<Display>(*this); }
  int asked = 0;
  std::vector<int64_t> positions;

 private:
  class Display final : public brisca::IndexProgress {
   public:
    explicit Display(ScriptedProgress& owner) : owner_(owner) {}
    void Update(int64_t, int64_t, int64_t position) override { owner_.positions.push_back(position); }
    bool Cancelled() override { return owner_.cancelAt_ > 0 && ++owner_.asked >= owner_.cancelAt_; }

   private:
    ScriptedProgress& owner_;
  };
  int cancelAt_;
};

using testing_support::FillingFile;

inline brisca::OutputOpener FillingOpener(uint64_t room) {
  return [room](const std::string& name, uint32_t* error) -> std::unique_ptr<platform::File> {
    auto file = brisca::CreateOutputFile(name, error);
    if (!file) return nullptr;
    return std::make_unique<FillingFile>(std::move(file), room);
  };
}

}  // namespace archive_write_test
