// A raw file past 1 GiB, as a long export at full size makes one: it goes on
// in OpenDML extensions and reads back whole.
#include <gtest/gtest.h>

#include "avi_file.h"
#include "avi_tools.h"
#include "testing/temp_folder.h"

namespace pellum_tests {
namespace {

TEST(BigFile, PastOneGibibyteReadsBackWithEveryFrame) {
  testing_support::TempFolder folder;
  const std::string path = folder / "big.avi";
  platform::AVICOMPRESSOPTIONS options;
  auto avi = CAviFile::Create(path, 704, 576, nullptr, options);
  ASSERT_NE(nullptr, avi);
  const Dib dib = ToDib(MakePicture(704, 576, 3), 704, 576, false);
  const int frames = 900;  // 1.2 MB each
  for (int i = 0; i < frames; ++i) {
    ASSERT_EQ(0, avi->writePicture(dib.bytes.data(), static_cast<int64_t>(dib.bytes.size()), &dib.header,
                                   static_cast<uint32_t>(i * 40)));
  }
  ASSERT_EQ(0, avi->finish());
  EXPECT_EQ(2u, avi->container().riffCount());
  avi.reset();
  EXPECT_GT(platform::FindFiles(path)[0].size, uint64_t{1} << 30);
  EXPECT_EQ("", ReadingErrors(path));
  // One empty position before the first frame.
  EXPECT_EQ((std::vector<std::string>{std::to_string(frames + 1) + "," + std::to_string(frames)}),
            Probe(path, "v:0", "stream=nb_frames,nb_read_frames -count_frames"));
}

}  // namespace
}  // namespace pellum_tests
