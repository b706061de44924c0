// Untrusted input: refused sizes and qualities leave the output untouched,
// truncated streams read only their own bytes, and concurrent decodes do
// not disturb each other.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "wavelet_picture_encoder.h"
#include "wavelet_test_support.h"

namespace ondrel_tests {
namespace {

// The fixed seed makes the bytes repeatable, because the standard defines what mt19937 yields.
// Colour 0 gives one byte a pixel and colour 1 gives two, so 176 x 136 makes 23936 or 47872 bytes.
// With height 1 and colour 0 it doubles as a plain source of random bytes.
std::vector<uint8_t> NoisyPicture(int32_t width, int32_t height, uint32_t colour, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * (colour + 1));
  for (auto& byte : picture) byte = static_cast<uint8_t>(random());
  return picture;
}

struct RefusalCase {
  int32_t width;
  int32_t height;
  int32_t colour;
  int32_t quality;
  // Bytes taken off the exact picture size to get the destination length passed in; 0 leaves just
  // enough room.
  int64_t destinationShortBy;
  int32_t expected;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, WriteNothing) {
  const RefusalCase& c = GetParam();
  // A well-formed frame of 176 x 136 at quality 0, so a refusal comes from the arguments and not
  // from damaged data.
  const std::vector<uint8_t> payload =
      ondrel::testing::EncodeWavPayload(NoisyPicture(176, 136, 1, 1), 1, 176, 136, 0);
  std::vector<uint8_t> out(1 << 20, 0xA5);
  // Counts bytes, in 64 bits: colour 1 takes two per pixel. Negative sides count as 0, so -176 x
  // 136 gives a destination length of 0, and the case still expects the size to be reported, not
  // the missing room. For 176 x 136 in colour 1 with one byte short the length is 47871.
  const int64_t pixels = int64_t{std::max(c.width, 0)} * std::max(c.height, 0) * (c.colour == 1 ? 2 : 1);
  const uint32_t destinationLength = static_cast<uint32_t>(std::clamp<int64_t>(pixels - c.destinationShortBy, 0, out.size()));
  EXPECT_EQ(c.expected, qelWavToUYVYEx(payload.data() + 20, static_cast<uint32_t>(payload.size() - 20), out.data(),
                                       destinationLength, c.colour, c.width, c.height, c.quality));
  // Compares the whole megabyte, not just the destination length, so a write beyond the stated
  // room fails the test as well.
  EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xA5), out);
}

// Qualities 15 and -1 are the nearest values outside the accepted 0 to 14. The last two cases have
// a valid size and quality and lack a single byte of room, once per layout.
INSTANTIATE_TEST_SUITE_P(
    SizesQualitiesAndRoom, Refusals,
    ::testing::Values(RefusalCase{200, 136, 0, 0, 0, kOndrelUnsupportedSize},
                      RefusalCase{1920, 136, 1, 0, 0, kOndrelUnsupportedSize},
                      RefusalCase{0, 136, 0, 0, 0, kOndrelUnsupportedSize},
                      RefusalCase{-176, 136, 0, 0, 0, kOndrelUnsupportedSize},
                      RefusalCase{176, 0, 0, 0, 0, kOndrelUnsupportedSize},
                      RefusalCase{176, -136, 0, 0, 0, kOndrelUnsupportedSize},
                      RefusalCase{720, 576, 1, 0, 0, kOndrelUnsupportedSize},  // more blocks than the storage
                      RefusalCase{175, 136, 1, 0, 0, kOndrelUnsupportedSize},  // odd width in pairs
                      RefusalCase{176, 136, 0, 15, 0, kOndrelBadQuality},
                      RefusalCase{176, 136, 0, -1, 0, kOndrelBadQuality},
                      RefusalCase{176, 136, 1, 0, 1, kOndrelBadArgument},
                      RefusalCase{176, 136, 0, 0, 1, kOndrelBadArgument}));

TEST(InputSafety, NullPointersAreRefused) {
  std::vector<uint8_t> out(176 * 136);
  const uint8_t stream[8] = {};
  EXPECT_EQ(kOndrelBadArgument, qelWavToUYVYEx(stream, 8, nullptr, 1 << 20, 0, 176, 136, 0));
  EXPECT_EQ(kOndrelBadArgument, qelWavToUYVYEx(nullptr, 8, out.data(), 176 * 136, 0, 176, 136, 0));
  EXPECT_EQ(kOndrelBadArgument, qelWavToUYVY(nullptr, out.data(), 0, 176, 136, 0));
  // DecodeStream takes no length and the stream here has only 8 bytes, so these calls count on
  // being refused before any decoding starts.
  EXPECT_EQ(kOndrelBadArgument, DecodeStream(stream, nullptr, nullptr, nullptr, 0, 0, 32, 32));
  std::vector<int16_t> y(ondrel::kRecordValues);
  EXPECT_EQ(kOndrelBadArgument, DecodeStream(stream, y.data(), nullptr, nullptr, 1, 1, 32, 32));
  // The same pointers and flags with a valid first plane, so that the width of 48 is what gets
  // refused.
  EXPECT_EQ(kOndrelBadArgument, DecodeStream(stream, y.data(), nullptr, nullptr, 0, 0, 48, 32));
  EXPECT_EQ(kOndrelBadArgument, iWaveletStage4(y.data(), nullptr, nullptr, 1, 32, 32));
  EXPECT_EQ(kOndrelBadArgument, iWaveletStage2(y.data(), nullptr, nullptr, 0, 32 * 400, 32, 0));
}

TEST(InputSafety, TruncatedStreamsReadZerosPastTheirEnd) {
  const std::vector<uint8_t> payload =
      ondrel::testing::EncodeWavPayload(NoisyPicture(352, 272, 1, 7), 1, 352, 272, 4);
  // An empty payload would make the subtraction of the 20 header bytes wrap to a huge size, so the
  // test stops here.
  ASSERT_FALSE(payload.empty());
  const size_t full = payload.size() - 20;
  // The short lengths lie on and around four-byte steps, the others cut in the middle and just
  // before the end. The full length is the control case, where nothing is missing.
  for (size_t length : {size_t{0}, size_t{1}, size_t{4}, size_t{5}, size_t{7}, size_t{33}, full / 3, full / 2,
                        full - 5, full - 1, full}) {
    // An exact-size heap copy: any read past it is caught by the address checker.
    std::vector<uint8_t> truncated(payload.begin() + 20, payload.begin() + 20 + static_cast<ptrdiff_t>(length));
    std::vector<uint8_t> zeroFilled(payload.begin() + 20, payload.end());
    // Keeps the full length but clears all bytes after the cut. If both decodes agree, the missing
    // bytes were taken as zeros.
    std::fill(zeroFilled.begin() + static_cast<ptrdiff_t>(length), zeroFilled.end(), 0);
    std::vector<uint8_t> a(352 * 272 * 2), b(352 * 272 * 2);
    // At length 0 the vector is empty and its data pointer may be null, yet success is expected; a
    // null stream with a length of 8 is refused.
    ASSERT_EQ(kOndrelOk, qelWavToUYVYEx(truncated.data(), static_cast<uint32_t>(length), a.data(),
                                        static_cast<uint32_t>(a.size()), 1, 352, 272, 4));
    ASSERT_EQ(kOndrelOk, qelWavToUYVYEx(zeroFilled.data(), static_cast<uint32_t>(zeroFilled.size()), b.data(),
                                        static_cast<uint32_t>(b.size()), 1, 352, 272, 4));
    EXPECT_EQ(a, b) << "cut at " << length;
  }
}

TEST(InputSafety, RandomBytesDecodeWithinBounds) {
  for (unsigned seed = 0; seed < 20; ++seed) {
    // Lengths run from 1 byte at seed 0 to 1844 at seed 19, far too short for a normal frame of
    // this size.
    const std::vector<uint8_t> junk = NoisyPicture(1 + seed * 97, 1, 0, seed);
    // Sized for two bytes a pixel, the larger layout, so there is room whichever colour the seed
    // picks.
    std::vector<uint8_t> out(720 * 272 * 2);
    // The seed also picks colours 0 to 2 and qualities 0 to 14; twenty seeds reach each quality at
    // least once. The pixels are not compared, since junk has no right answer.
    EXPECT_EQ(kOndrelOk, qelWavToUYVYEx(junk.data(), static_cast<uint32_t>(junk.size()), out.data(),
                                        static_cast<uint32_t>(out.size()), static_cast<int32_t>(seed % 3), 720, 272,
                                        static_cast<int32_t>(seed % 15)));
  }
}

TEST(InputSafety, ConcurrentDecodesMatchSerialOnes) {
  struct Job {
    std::vector<uint8_t> payload;
    int32_t colour, width, height, quality;
    std::vector<uint8_t> expected;
  };
  std::vector<Job> jobs = {
      {ondrel::testing::EncodeWavPayload(NoisyPicture(352, 272, 1, 3), 1, 352, 272, 2), 1, 352, 272, 2, {}},
      {ondrel::testing::EncodeWavPayload(NoisyPicture(720, 272, 0, 4), 0, 720, 272, 9), 0, 720, 272, 9, {}},
      {ondrel::testing::EncodeWavPayload(NoisyPicture(176, 136, 1, 5), 1, 176, 136, 14), 1, 176, 136, 14, {}},
  };
  // The reference pictures are made before any thread starts. After this the jobs are only read,
  // so the threads can share them without a lock.
  for (Job& job : jobs) job.expected = Decode(job.payload, job.colour, job.width, job.height, job.quality);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&jobs, &failures, t] {
      for (int i = 0; i < 15; ++i) {
        // Threads start at different jobs and move on by one each round: at i = 0 threads 0 to 5
        // take jobs 0, 1, 2, 0, 1, 2. Frames of different size, colour and quality can so overlap
        // with each other and with the same frame in another thread.
        const Job& job = jobs[static_cast<size_t>(t + i) % jobs.size()];
        if (Decode(job.payload, job.colour, job.width, job.height, job.quality) != job.expected) ++failures;
      }
    });
  }
  // The threads hold references to jobs and failures, so they must end before the count is read
  // and before those locals go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace
}  // namespace ondrel_tests
