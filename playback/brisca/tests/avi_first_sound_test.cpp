// An AVI of a recording whose first sound block starts with its first frame
// holds that block: the AVI's sound is the file's blocks from the first
// frame's time on, sample for sample, with no silence in front.
#include "export_client.h"

namespace {

using namespace export_client;

class AviFirstSound : public ExportClient {};

TEST_F(AviFirstSound, StartsWithTheBlockAtTheFirstFrame) {
  std::string error;
  const auto fragment = archive_gen::BuildFragment(SampleSpec(), &error);
  ASSERT_TRUE(fragment) << error;
  ASSERT_TRUE(archive_gen::WriteBytes(folder_ / "in.kvf", fragment->bytes));
  ASSERT_EQ(fragment->sounds.front().time, fragment->frames.front().time);
  const int32_t port = Open(folder_ / "in.kvf");
  ASSERT_GE(port, 0);

  const std::string avi = folder_ / "out.avi";
  ASSERT_TRUE(exportToAvi_(port, 0, 24, avi.c_str()));
  EXPECT_EQ(DecodeErrors(avi), "");
  const std::vector<uint8_t> expected = SoundBlocksOf(*fragment);
  ASSERT_EQ(expected.size(), 5u * 3200);
  const std::vector<uint8_t> sound = SoundOf(avi);
  EXPECT_TRUE(sound == expected) << "the AVI's sound (" << sound.size()
                                 << " bytes) is every block from the first frame's on";
}

}  // namespace
