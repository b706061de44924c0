// Playback threads decode at once: eight threads, each its own picture,
// must get exactly what one thread alone gets.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <atomic>
#include <thread>
#include <vector>

#include "jpeg_fixtures.h"
#include "quenlet/quenlet_api.h"

using namespace quenlet_test;

namespace {

// An empty vector stands for a failed read, which cannot be mistaken for a picture as long as
// width and height are above zero. The block is freed on both paths.
std::vector<uint8_t> DecodePacked(const std::vector<uint8_t>& jpeg, int width, int height) {
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 2);
  JPEG_CORE_PROPERTIES block = ReadBlock(jpeg, picture.data(), width, height, 2, QUENLET_COLOR_YCBCR);
  if (ijlRead(&block, QUENLET_READ_WHOLE) != QUENLET_OK) picture.clear();
  ijlFree(&block);
  return picture;
}

TEST(ConcurrentDecoding, EightThreadsGetTheSinglethreadedPictures) {
  const int samplings[] = {TJSAMP_422, TJSAMP_420, TJSAMP_444, TJSAMP_GRAY};
  struct Job {
    std::vector<uint8_t> jpeg;
    int width, height;
    std::vector<uint8_t> expected;
  };
  std::vector<Job> jobs;
  for (int t = 0; t < 8; ++t) {
    // Sizes run from 120 x 90 to 239 x 153, so no two threads expect the same picture and state
    // shared between decodes would show.
    Job job{{}, 120 + 17 * t, 90 + 9 * t, {}};
    job.jpeg = MakeJpeg(job.width, job.height, samplings[t % 4], 60 + 4 * t, t);
    job.expected = DecodePacked(job.jpeg, job.width, job.height);
    // A failed assertion leaves the test here, before any thread has been started.
    ASSERT_FALSE(job.expected.empty());
    jobs.push_back(std::move(job));
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  // The threads keep references into jobs, so the vector must be complete by now; a later
  // push_back could move its elements.
  for (const Job& job : jobs) {
    threads.emplace_back([&job, &mismatches] {
      for (int round = 0; round < 40; ++round) {
        // A failed read counts too, as its empty result differs from expected.
        if (DecodePacked(job.jpeg, job.width, job.height) != job.expected) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
