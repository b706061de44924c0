// The sound of a version-3 file against a scripted play slot: which blocks
// are queued when, what the slot is asked to open and change, and how done
// reports are counted.
#include "sound/file_sound.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "platform/loader.h"
#include "throwing_converter.h"
#include "tellam/tellam_api.h"

namespace brisca {
namespace {

using archive_gen::SoundKind;

// A play slot that records what it is asked.
struct ScriptedSlot {
  struct Played {
    std::vector<uint8_t> bytes;
    uint32_t rate = 0, bitsTag = 0;
  };
  int inits = 0, dones = 0, resets = 0, freeReports = 0;
  std::vector<std::string> calls;  // "init", "change", "play", "reset", "done", "free"
  std::vector<Played> played;
  std::vector<uint32_t> changeRates;
  TPlayParam lastInit{};
  bool refusePlay = false;
  int throwAtPlay = -1;  // the play call that throws, counted from 0
  int plays = 0;
  platform::HWAVEOUT lastDevice = nullptr;
  platform::WAVEHDR* lastHeader = nullptr;

  SoundServices Services(bool withHeaderReports = true) {
    SoundServices s;
    s.initPlay = [this](TPlayParam* p) {
      ++inits;
      lastInit = *p;
      calls.push_back("init");
      return 0;
    };
    s.donePlay = [this](TPlayParam*) {
      ++dones;
      calls.push_back("done");
      return 0;
    };
    s.changeParamPlay = [this](TPlayParam* p) {
      changeRates.push_back(p->SamplesPerSec);
      calls.push_back("change");
      return 0;
    };
    s.resetPlay = [this](TPlayParam*) {
      ++resets;
      calls.push_back("reset");
      return 0;
    };
    s.onFreeBuffer = [this](TPlayParam*) {
      ++freeReports;
      calls.push_back("free");
      return 0;
    };
    if (withHeaderReports) {
      s.onFreeBufferNew = [this](TPlayParam*, platform::HWAVEOUT device, platform::WAVEHDR* header) {
        ++freeReports;
        lastDevice = device;
        lastHeader = header;
        calls.push_back("free");
        return 0;
      };
    }
    s.playBuffer = [this](TPlayParam* p, const void* data, uint32_t n) {
      calls.push_back("play");
      if (plays++ == throwAtPlay) throw std::runtime_error("the slot failed");
      if (refusePlay) return -1;
      const auto* bytes = static_cast<const uint8_t*>(data);
      played.push_back({{bytes, bytes + n}, p->SamplesPerSec, p->BitsFormatTag});
      return 0;
    };
    s.createConverter = [](int32_t type, void** object) {
      static auto create = reinterpret_cast<KvCreateDtcObjectFn>(
          platform::GetProcAddress(platform::LoadLibrary("Tellam.dll"), "kvCreateDtcObject"));
      return create != nullptr ? create(type, object) : -1;
    };
    return s;
  }
};

class FileSoundTest : public ::testing::Test {
 protected:
  // A version-3 file of seconds with 200 ms sound blocks of kind.
  void Open(SoundKind kind = SoundKind::Pcm, int seconds = 4, int g726Bits = 4) {
    archive_gen::FragmentSpec spec;
    spec.kind = archive_gen::FrameKind::Opaque;
    spec.frames = seconds * 25;
    spec.sound = true;
    spec.soundKind = kind;
    spec.g726Bits = g726Bits;
    spec.startMs = 46'000LL * 86'400'000 + 9 * 3'600'000;
    fragment_ = archive_test::Build(spec);
    // The tone repeats block after block: each PCM sample holds its number
    // instead, so that every piece played tells where it comes from.
    if (kind == SoundKind::Pcm) {
      uint16_t number = 0;
      for (const auto& block : fragment_.sounds) {
        for (int32_t at = 0; at + 1 < block.size; at += 2, ++number) {
          std::memcpy(fragment_.bytes.data() + block.offset + at, &number, sizeof number);
        }
      }
    }
    list_ = CreateFrameList(0, archive_test::WriteFragment(folder_, "sound.kvf", fragment_).c_str());
    ASSERT_NE(list_, nullptr);
    v3_ = dynamic_cast<TFrameList_v3*>(list_.get());
    ASSERT_NE(v3_, nullptr);
    ASSERT_TRUE(v3_->flEofCorrect);
    ASSERT_EQ(v3_->GetTotalSound(), static_cast<int32_t>(fragment_.sounds.size()));
    sound_ = std::make_unique<FileSound>(*v3_, slot_.Services(withHeaderReports_));
  }

  std::vector<uint8_t> BlockBytes(size_t index) {
    const auto& s = fragment_.sounds.at(index);
    return {fragment_.bytes.begin() + s.offset, fragment_.bytes.begin() + s.offset + s.size};
  }

  // Runs the clock from ms to until in 30 ms steps, every queued block
  // reported done at once.
  void Run(int64_t from, int64_t until, double divisor = 1.0) {
    for (int64_t t = from; t <= until; t += 30) {
      sound_->PlaySoundByTime(t, divisor);
      while (sound_->QueuedBlocks() > 0) sound_->OnBufferDone(nullptr, nullptr);
    }
  }

  // Which file block each piece the slot played comes from, by its bytes,
  // and where in it (bytes); -1 for none.
  std::pair<int, size_t> PieceOf(const std::vector<uint8_t>& piece) {
    for (size_t i = 0; i < fragment_.sounds.size(); ++i) {
      const std::vector<uint8_t> block = BlockBytes(i);
      const auto at = std::search(block.begin(), block.end(), piece.begin(), piece.end());
      if (at != block.end()) return {static_cast<int>(i), static_cast<size_t>(at - block.begin())};
    }
    return {-1, 0};
  }
  // The file blocks the pieces came from, each once in the order played.
  std::vector<int> PlayedBlocks() {
    std::vector<int> blocks;
    for (const auto& p : slot_.played) {
      const int block = PieceOf(p.bytes).first;
      if (blocks.empty() || blocks.back() != block) blocks.push_back(block);
    }
    return blocks;
  }
  // Everything the slot played, in order.
  std::vector<uint8_t> PlayedStream() {
    std::vector<uint8_t> all;
    for (const auto& p : slot_.played) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    return all;
  }
  // Blocks first to last of the file, from byte `from` of the first.
  std::vector<uint8_t> FileStream(size_t first, size_t last, size_t from = 0) {
    std::vector<uint8_t> all;
    for (size_t i = first; i <= last; ++i) {
      const std::vector<uint8_t> block = BlockBytes(i);
      all.insert(all.end(), block.begin() + static_cast<ptrdiff_t>(i == first ? from : 0), block.end());
    }
    return all;
  }

  // Moves every block from first on by ms.
  void Shift(int32_t first, int32_t ms) {
    for (int32_t i = first; i < v3_->GetTotalSound(); ++i) {
      v3_->SoundList.Update(i, [&](TSoundInfo& e) { e.DifTime += ms; });
    }
  }

  testing_support::TempFolder folder_;
  archive_gen::Fragment fragment_;
  std::unique_ptr<TFrameList> list_;
  TFrameList_v3* v3_ = nullptr;
  ScriptedSlot slot_;
  bool withHeaderReports_ = true;
  std::unique_ptr<FileSound> sound_;
};

TEST_F(FileSoundTest, PlaySoundOpensTheSlotForTheFirstBlockAndStopSoundClosesIt) {
  struct Case {
    SoundKind kind;
    int g726Bits;
    uint32_t sizeBuffer, bitsFormatTag;
  } cases[] = {
      {SoundKind::Pcm, 4, 3200, 16},
      {SoundKind::MuLaw, 4, 1600, 8 | (7u << 16)},
      // 400 bytes: the slot takes no less than 1024.
      {SoundKind::G726, 2, 1024, 2 | (69u << 16)},
      {SoundKind::G726, 4, 1024, 4 | (64u << 16)},
      // The decoded size of an IMA ADPCM block.
      {SoundKind::ImaAdpcm, 4, (800 + 16) * 4, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    slot_ = {};
    Open(c.kind, 1, c.g726Bits);
    EXPECT_TRUE(sound_->PlaySound(3));
    EXPECT_FALSE(sound_->PlaySound(3));
    ASSERT_EQ(slot_.inits, 1);
    const TPlayParam& p = slot_.lastInit;
    EXPECT_EQ(p.SndPlayId, 3u);
    EXPECT_EQ(p.CountBuffers, 8u);
    EXPECT_EQ(p.SizeBuffer, c.sizeBuffer);
    EXPECT_EQ(p.Play, 0u);
    EXPECT_EQ(p.Channels, 1u);
    EXPECT_EQ(p.SamplesPerSec, 8000u);
    EXPECT_EQ(p.BitsFormatTag, c.bitsFormatTag);
    EXPECT_EQ(p.CallbackData, 1475u);
    EXPECT_EQ(p.Volume, 0x80008000u);
    EXPECT_TRUE(platform::IsWindow(p.hWndCallback));
    EXPECT_TRUE(sound_->StopSound());
    EXPECT_FALSE(sound_->StopSound());
    EXPECT_EQ(slot_.dones, 1);
  }
}

// 16-bit samples at 8000 Hz: 16 bytes a millisecond.
constexpr size_t kPcmBytesPerMs = 16;

TEST_F(FileSoundTest, SoundStartsWithTheBlockDueAndGoesOnlyALittleAheadOfTheClock) {
  Open();
  ASSERT_TRUE(sound_->PlaySound(0));
  // 1010 ms lies in block 5 (1000..1200), little into it: the block from its
  // start, up to kSoundLeadMs past the clock.
  EXPECT_TRUE(sound_->PlaySoundByTime(1010, 1.0));
  ASSERT_EQ(slot_.played.size(), 1u);
  auto first = FileStream(5, 5);
  first.resize((10 + kSoundLeadMs) * kPcmBytesPerMs);
  EXPECT_EQ(PlayedStream(), first);
  // The first piece queued starts the output.
  EXPECT_EQ(slot_.calls, (std::vector<std::string>{"init", "play", "change"}));
  EXPECT_EQ(sound_->Param().Play, 1u);
  // Each step, the sound its time has brought.
  EXPECT_TRUE(sound_->PlaySoundByTime(1040, 1.0));
  EXPECT_TRUE(sound_->PlaySoundByTime(1070, 1.0));
  EXPECT_TRUE(sound_->PlaySoundByTime(1100, 1.0));
  EXPECT_EQ(sound_->QueuedBlocks(), kMaxQueuedSoundBlocks);
  // Four queued: nothing more until one is reported done.
  EXPECT_FALSE(sound_->PlaySoundByTime(1130, 1.0));
  sound_->OnBufferDone(nullptr, nullptr);
  sound_->OnBufferDone(nullptr, nullptr);
  EXPECT_TRUE(sound_->PlaySoundByTime(1160, 1.0));
  auto expected = FileStream(5, 6);
  expected.resize((1160 + kSoundLeadMs - 1000) * kPcmBytesPerMs);
  EXPECT_EQ(PlayedStream(), expected) << "the file's sound, in order, up to the clock and the lead";
}

TEST_F(FileSoundTest, SoundFarIntoItsBlockStartsAtTheClocksPlace) {
  Open();
  ASSERT_TRUE(sound_->PlaySound(0));
  // 1110 ms: 110 ms into block 5.
  EXPECT_TRUE(sound_->PlaySoundByTime(1110, 1.0));
  ASSERT_EQ(slot_.played.size(), 1u);
  EXPECT_EQ(PieceOf(slot_.played[0].bytes), std::make_pair(5, size_t{110 * kPcmBytesPerMs}));
  EXPECT_EQ(slot_.played[0].bytes.size(), kSoundLeadMs * kPcmBytesPerMs);
}

// A clock that stands (a port held by a slow one) gets no more sound than
// it is due: the slot runs dry, silent, instead of playing on ahead of the
// picture; when the clock goes on, the sound goes on where it stood.
TEST_F(FileSoundTest, AHeldClockGetsNoSoundBeyondItsLead) {
  Open();
  ASSERT_TRUE(sound_->PlaySound(0));
  for (int step = 0; step < 20; ++step) {
    sound_->PlaySoundByTime(1010, 1.0);
    while (sound_->QueuedBlocks() > 0) sound_->OnBufferDone(nullptr, nullptr);
  }
  auto expected = FileStream(5, 5);
  expected.resize((10 + kSoundLeadMs) * kPcmBytesPerMs);
  EXPECT_EQ(PlayedStream(), expected) << "nothing past the clock and the lead";
  Run(1040, 1400);
  expected = FileStream(5, 7);
  expected.resize((1400 + kSoundLeadMs - 1000) * kPcmBytesPerMs);
  EXPECT_EQ(PlayedStream(), expected) << "on from where it stood";
}

// A clock that jumps on or back: what the slot holds is dropped and the
// sound starts again at the clock's place.
TEST_F(FileSoundTest, AClockThatJumpsTakesTheSoundToItsPlace) {
  Open();
  ASSERT_TRUE(sound_->PlaySound(0));
  sound_->PlaySoundByTime(1010, 1.0);
  sound_->PlaySoundByTime(1040, 1.0);
  ASSERT_EQ(sound_->QueuedBlocks(), 2);
  struct Jump {
    int64_t to;
    int block;
    size_t at;  // ms into the block
  };
  for (const Jump jump : {Jump{2510, 12, 110}, Jump{610, 3, 10}}) {
    SCOPED_TRACE(jump.to);
    const size_t before = slot_.played.size();
    const int resets = slot_.resets;
    EXPECT_TRUE(sound_->PlaySoundByTime(jump.to, 1.0));
    EXPECT_EQ(slot_.resets, resets + 1) << "what the slot held is dropped";
    ASSERT_GT(slot_.played.size(), before);
    const auto [block, at] = PieceOf(slot_.played[before].bytes);
    EXPECT_EQ(block, jump.block);
    EXPECT_EQ(at, jump.at < kSoundBehindMs ? 0 : jump.at * kPcmBytesPerMs);
  }
}

TEST_F(FileSoundTest, AWholeRunPlaysEveryBlockOnceInOrderAndTheEndOnlyOnce) {
  Open(SoundKind::Pcm, 2);
  const int count = v3_->GetTotalSound();
  ASSERT_TRUE(sound_->PlaySound(0));
  // Well past the end: the last block must not come again every step.
  Run(0, 4000);
  EXPECT_EQ(PlayedStream(), FileStream(0, static_cast<size_t>(count - 1)));
  EXPECT_FALSE(sound_->SoundContinues(2000 - 200 + 200));
  EXPECT_TRUE(sound_->SoundContinues(1999));
}

TEST_F(FileSoundTest, OtherSpeedsAreSilentAndNormalSpeedRestartsAtTheBlockDue) {
  Open();
  ASSERT_TRUE(sound_->PlaySound(0));
  for (double divisor : {0.5, 2.0}) Run(0, 600, divisor);
  EXPECT_TRUE(slot_.played.empty());
  sound_->PlaySoundByTime(2210, 1.0);
  ASSERT_FALSE(slot_.played.empty());
  EXPECT_EQ(PieceOf(slot_.played.front().bytes), std::make_pair(11, size_t{0}));
}

TEST_F(FileSoundTest, ABlockFarFromTheOneBeforeIsNotStartedIntoButResumesOnTime) {
  Open();
  // One second of silence between blocks 5 and 6.
  Shift(6, 1000);
  ASSERT_TRUE(sound_->PlaySound(0));
  // In block 5, which does not run on into block 6: no start.
  Run(1110, 1190);
  EXPECT_TRUE(slot_.played.empty());
  // Block 6 starts at 2200: sound resumes there and runs on.
  Run(2210, 2210);
  ASSERT_FALSE(slot_.played.empty());
  EXPECT_EQ(PieceOf(slot_.played.front().bytes), std::make_pair(6, size_t{0}));
  // Streaming from before the gap stops at it.
  slot_ = {};
  sound_ = std::make_unique<FileSound>(*v3_, slot_.Services());
  ASSERT_TRUE(sound_->PlaySound(0));
  Run(810, 2100);
  EXPECT_EQ(PlayedStream(), FileStream(4, 5));
}

TEST_F(FileSoundTest, AFormatChangeBetweenBlocksChangesTheSlotBeforeTheBlock) {
  Open();
  ASSERT_TRUE(sound_->PlaySound(0));
  // Block 2's header must be read before the change is made to it.
  int32_t count = 2;
  ASSERT_TRUE(v3_->ReadSoundHeaders(1, &count));
  v3_->SoundList.Update(2, [](TSoundInfo& e) { e.SPS = 16000; });
  Run(10, 700);
  ASSERT_EQ(PlayedBlocks(), (std::vector<int>{0, 1, 2, 3}));
  for (const auto& p : slot_.played) EXPECT_EQ(p.rate, PieceOf(p.bytes).first == 2 ? 16000u : 8000u);
  EXPECT_EQ(slot_.changeRates, (std::vector<uint32_t>{8000, 16000, 8000}));  // start, block 2, block 3
}

TEST_F(FileSoundTest, ImaAdpcmBlocksAreDecodedBeforeTheyArePlayed) {
  Open(SoundKind::ImaAdpcm);
  ASSERT_TRUE(sound_->PlaySound(0));
  sound_->PlaySoundByTime(10, 1.0);
  ASSERT_EQ(slot_.played.size(), 1u);
  const std::vector<uint8_t> block = BlockBytes(0);
  // 1616 bytes of block: 1600 code bytes, 6400 bytes of 16-bit samples.
  ASSERT_EQ(block.size(), 816u);
  // The piece up to the clock and the lead, of the block decoded whole.
  EXPECT_EQ(slot_.played[0].bytes.size(), (10 + kSoundLeadMs) * kPcmBytesPerMs);
  EXPECT_EQ(slot_.played[0].bitsTag, 16u);

  // The same decode through a converter of its own.
  void* object = nullptr;
  ASSERT_EQ(slot_.Services().createConverter(DTC_IMA_ADPCM, &object), 0);
  auto* converter = static_cast<IImaAdpcmConvert*>(object);
  ASSERT_EQ(converter->fInitialize(16, 8000), 0);
  std::vector<uint8_t> pcm((block.size() - 16) * 4);
  ASSERT_EQ(converter->fDecodeRaw(block.data(), static_cast<int32_t>(block.size()), pcm.data(),
                                  static_cast<int32_t>(pcm.size())),
            0);
  converter->Release();
  pcm.resize(slot_.played[0].bytes.size());
  EXPECT_EQ(slot_.played[0].bytes, pcm);
}

TEST_F(FileSoundTest, BlocksTooShortForTheirHeaderAreDropped) {
  Open(SoundKind::ImaAdpcm);
  ASSERT_TRUE(sound_->PlaySound(0));
  v3_->SoundList.Update(0, [](TSoundInfo& e) { e.Size = 10; });
  Run(10, 5000);
  // Block 0 gives nothing; the others their 200 ms of 16-bit samples each.
  size_t played = 0;
  for (const auto& p : slot_.played) played += p.bytes.size();
  EXPECT_EQ(played, (fragment_.sounds.size() - 1) * 200 * kPcmBytesPerMs);
  EXPECT_GT(played, 0u);
}

TEST_F(FileSoundTest, ARefusedBlockResetsTheSlotAndIsNotCountedAsQueued) {
  Open();
  ASSERT_TRUE(sound_->PlaySound(0));
  slot_.refusePlay = true;
  sound_->PlaySoundByTime(10, 1.0);
  EXPECT_EQ(sound_->QueuedBlocks(), 0);
  // A few tries a step, not the whole file at once.
  EXPECT_LE(std::count(slot_.calls.begin(), slot_.calls.end(), "play"), kMaxQueuedSoundBlocks);
  EXPECT_GE(slot_.resets, 1);
  slot_.refusePlay = false;
  Run(300, 300);
  EXPECT_FALSE(slot_.played.empty());
}

using playback_testing::ThrowingConverter;

TEST_F(FileSoundTest, AConverterThatThrowsFailsItsBlockAndNotTheNext) {
  Open(SoundKind::ImaAdpcm, 1);
  const auto create = slot_.Services().createConverter;
  AdpcmBlockDecoder decoder([create](int32_t type, void** object) {
    const int32_t result = create(type, object);
    if (result == 0) *object = new ThrowingConverter(static_cast<IImaAdpcmConvert*>(*object), 0);
    return result;
  });
  int32_t count = 1;
  ASSERT_TRUE(v3_->ReadSoundHeaders(0, &count));
  const auto info = v3_->SoundList.At(0);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->PackType, kPackImaAdpcm);
  const std::vector<uint8_t> block = BlockBytes(0);
  std::vector<uint8_t> pcm(AdpcmBlockDecoder::DecodedBytes(block.size(), info->BPS));
  bool decoded = true;
  EXPECT_NO_THROW(decoded = decoder.Decode(block, pcm, *info));
  EXPECT_FALSE(decoded);
  EXPECT_TRUE(decoder.Decode(block, pcm, *info));
}

// A block whose decode, or a piece whose play, throws is lost; the step
// goes on with the sound after it.
TEST_F(FileSoundTest, ABlockThatThrowsIsLeftOutAndTheBlocksAfterItPlay) {
  struct Case {
    const char* what;
    SoundKind kind;
    bool converterThrows;
    size_t lostBytes;  // the second piece played (30 ms), or the second block
  };
  const Case cases[] = {
      {"the slot throws", SoundKind::Pcm, false, 30 * kPcmBytesPerMs},
      {"the converter throws", SoundKind::ImaAdpcm, true, 200 * kPcmBytesPerMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    slot_ = ScriptedSlot{};
    if (!c.converterThrows) slot_.throwAtPlay = 1;
    Open(c.kind, 2);
    if (c.converterThrows) {
      SoundServices services = slot_.Services();
      services.createConverter = [real = services.createConverter](int32_t type, void** object) {
        const int32_t result = real(type, object);
        if (result == 0) *object = new ThrowingConverter(static_cast<IImaAdpcmConvert*>(*object), 1);
        return result;
      };
      sound_ = std::make_unique<FileSound>(*v3_, services);
    }
    ASSERT_TRUE(sound_->PlaySound(0));
    for (int64_t t = 10; t <= 2100; t += 30) {
      EXPECT_NO_THROW(sound_->PlaySoundByTime(t, 1.0)) << t;
      while (sound_->QueuedBlocks() > 0) sound_->OnBufferDone(nullptr, nullptr);
    }
    const size_t blocks = fragment_.sounds.size();
    EXPECT_EQ(PlayedStream().size(), blocks * 200 * kPcmBytesPerMs - c.lostBytes);
    if (c.kind == SoundKind::Pcm) {
      auto expected = FileStream(0, blocks - 1);
      const auto lost = expected.begin() + (10 + kSoundLeadMs) * kPcmBytesPerMs;
      expected.erase(lost, lost + static_cast<ptrdiff_t>(c.lostBytes));
      EXPECT_EQ(PlayedStream(), expected);
    }
    sound_.reset();
  }
}

TEST_F(FileSoundTest, ReportsOfAClosedSlotAreNotCountedAgainstTheNewOne) {
  Open();
  ASSERT_TRUE(sound_->PlaySound(0));
  for (int64_t t : {10, 40, 70, 100}) sound_->PlaySoundByTime(t, 1.0);
  ASSERT_EQ(sound_->QueuedBlocks(), 4);
  // A seek: the slot is closed with four pieces in it and made again.
  ASSERT_TRUE(sound_->StopSound());
  ASSERT_TRUE(sound_->PlaySound(0));
  EXPECT_EQ(sound_->QueuedBlocks(), 0);
  for (int64_t t : {1010, 1040, 1070, 1100}) sound_->PlaySoundByTime(t, 1.0);
  ASSERT_EQ(sound_->QueuedBlocks(), 4);
  // The old slot's four reports arrive late.
  for (int i = 0; i < 4; ++i) sound_->OnBufferDone(nullptr, nullptr);
  EXPECT_EQ(sound_->QueuedBlocks(), 4);
  sound_->OnBufferDone(nullptr, nullptr);
  EXPECT_EQ(sound_->QueuedBlocks(), 3);
}

TEST_F(FileSoundTest, DoneMessagesReachTheSlotThroughOneWindowForTheFilesLife) {
  Open();
  ASSERT_TRUE(sound_->PlaySound(0));
  const platform::HWND window = sound_->Window();
  for (int64_t t : {10, 40, 70, 100}) sound_->PlaySoundByTime(t, 1.0);
  auto* device = reinterpret_cast<platform::HWAVEOUT>(uintptr_t{0x1234});
  platform::WAVEHDR header{};
  ASSERT_TRUE(platform::PostMessage(window, platform::MM_WOM_DONE, reinterpret_cast<platform::WPARAM>(device),
                                    reinterpret_cast<platform::LPARAM>(&header)));
  platform::PumpMessages();
  EXPECT_EQ(slot_.freeReports, 1);
  EXPECT_EQ(slot_.lastDevice, device);
  EXPECT_EQ(slot_.lastHeader, &header);
  EXPECT_EQ(sound_->QueuedBlocks(), 3);

  ASSERT_TRUE(sound_->StopSound());
  ASSERT_TRUE(sound_->PlaySound(0));
  EXPECT_EQ(sound_->Window(), window);
  sound_.reset();
  EXPECT_FALSE(platform::IsWindow(window));
}

TEST_F(FileSoundTest, WithoutHeaderReportsTheSlotIsToldOfEachDoneBlock) {
  withHeaderReports_ = false;
  Open();
  ASSERT_TRUE(sound_->PlaySound(0));
  sound_->PlaySoundByTime(10, 1.0);
  sound_->OnBufferDone(nullptr, nullptr);
  EXPECT_EQ(slot_.freeReports, 1);
  EXPECT_EQ(std::count(slot_.calls.begin(), slot_.calls.end(), "free"), 1);
}

}  // namespace
}  // namespace brisca
