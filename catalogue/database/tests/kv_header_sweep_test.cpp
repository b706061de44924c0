// Every bit of a database's header flipped in turn: the disk's database is
// then opened as it stands or deleted and made anew, never kept for good.
// The one flip that keeps the file is a changed owner name: the database
// then belongs to another server.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/disk_message.h"
#include "catalogue/header_params.h"
#include "database_fixture.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/threads.h"

using namespace korvane;

namespace {

constexpr size_t kSweptBytes = kHeaderSectorSize;
constexpr size_t kOwnerNameAt = 48 + 4 * kParamOwnerName;
constexpr int32_t kSeededChannel = 3;
constexpr ArcTime kSeededNewest = At(101, 2);
// Drives swept side by side, each on its own thread with its own database:
// lane k takes the bytes k, k + lanes, ...
constexpr size_t kLanes = 8;

using Sectors = std::array<uint8_t, 2 * kHeaderSectorSize>;

bool Posted(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class HeaderSweepTest : public DatabaseTest {
 protected:
  class SweepLane;
};

// One drive with its database, its disk and its event log.
class HeaderSweepTest::SweepLane {
 public:
  SweepLane(const std::string& folder, char letter)
      : drive_(std::string(1, letter) + ":"),
        file_(drive_ + "\\KORVANE\\DORREL.VAB"),
        disk_(drive_),
        log_(nullptr, letter - 'A', [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return true; }) {
    std::filesystem::create_directories(folder);
    platform::DriveMapping drive;
    drive.letter = letter;
    drive.folder = folder;
    drive.volumeSerial = HeaderSweepTest::kSerial;
    drive.clusterSize = HeaderSweepTest::kCluster;
    EXPECT_TRUE(platform::SetDrive(drive));
  }

  // Sweeps the lane's bytes; what did not end usable goes to unusable.
  void Sweep(size_t lane, std::vector<std::string>& unusable) {
    TKVDataBase made(&log_, 1);
    if (Open(made) != 0) {
      unusable.push_back(drive_ + " was not created");
      return;
    }
    made.Close(0);
    Seed();
    for (size_t byte = lane; byte < kSweptBytes; byte += kLanes) {
      for (size_t bit = 8 * byte; bit < 8 * byte + 8; ++bit) FlipAndOpen(bit, unusable);
    }
  }

 private:
  int32_t Open(TKVDataBase& db) {
    return db.Open(drive_ + "\\Korvane\\", HeaderSweepTest::kCluster, disk_, paths_, HeaderSweepTest::kPort,
                   HeaderSweepTest::kOwnIp, HeaderSweepTest::kServer, HeaderSweepTest::kSerial);
  }

  std::vector<std::string> TakeTexts() {
    std::vector<std::string> texts;
    while (auto event = log_.Pop()) {
      texts.push_back(event->text);
      log_.Release(std::move(event));
    }
    return texts;
  }

  std::string HostFile() const { return platform::ResolvePath(file_).value_or(""); }

  // Records in the database, closed cleanly; its first two sectors become
  // the ones each flip starts from.
  void Seed() {
    CDataBase* engine = nullptr;
    std::string path = file_;
    ASSERT_EQ(wrapped_engine::RealOpenDB()(path.data(), 0, nullptr, &engine), 0);
    WriteChannel(*engine, kSeededChannel,
                 {{Fragment(At(100, 1), 1), Fragment(At(100, 2), 2), Fragment(kSeededNewest, 1)},
                  {DayRecord(At(100, 2), 2), DayRecord(kSeededNewest, 1)},
                  {PathRecord(0, "\\KORVANE\\")}});
    EXPECT_EQ(engine->Release(), 0);
    std::ifstream file(HostFile(), std::ios::binary);
    file.read(reinterpret_cast<char*>(pristine_.data()), static_cast<std::streamsize>(pristine_.size()));
    EXPECT_TRUE(file);
    TakeTexts();
  }

  Sectors Flipped(size_t bit) const {
    Sectors sectors = pristine_;
    sectors[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    return sectors;
  }

  // The owner name the flipped header carries when it is not ours.
  std::optional<std::string> AnotherOwner(const Sectors& sectors) const {
    std::array<uint32_t, kOwnerNameWords> words{};
    for (size_t i = 0; i < kMaxOwnerNameLength; ++i) {
      words[i / 4] |= uint32_t{sectors[kOwnerNameAt + i]} << (8 * (i % 4));
    }
    const std::string name = UnpackOwnerName(words);
    if (platform::SameTextIgnoreCase(name, HeaderSweepTest::kServer)) return std::nullopt;
    return name;
  }

  void FlipAndOpen(size_t bit, std::vector<std::string>& unusable) {
    const std::string where = "bit " + std::to_string(bit % 8) + " of byte " + std::to_string(bit / 8) + ": ";
    const Sectors flipped = Flipped(bit);
    {
      std::fstream file(HostFile(), std::ios::in | std::ios::out | std::ios::binary);
      file.write(reinterpret_cast<const char*>(flipped.data()), static_cast<std::streamsize>(flipped.size()));
    }
    disk_.waits.clear();
    // Open retries another owner's database: the first retry sees the stop.
    disk_.stopAfterWaits = 0;
    TKVDataBase db(&log_, 1);
    const int32_t first = Open(db);
    ArcTime newest = 0;
    if (first == 0) db.GetLastTime(kSeededChannel, newest);
    db.Close(first);

    if (const std::optional<std::string> owner = AnotherOwner(flipped)) {
      const bool kept = first == kResultStopped && platform::FileExists(file_) &&
                        Posted(TakeTexts(), DiskMessageText(kMsgForeignDatabase, {file_, *owner}));
      if (!kept) unusable.push_back(where + "another owner's database, " + std::to_string(first));
      return;
    }
    // As the disk thread does: a failed open's close, then the next open.
    const int32_t second = first == 0 ? 0 : Open(db);
    db.Close(second);
    const std::vector<std::string> texts = TakeTexts();
    const bool openedAsItStands = first == 0 && newest == kSeededNewest;
    const bool madeAnew = first != 0 && second == 0 && disk_.waits.empty() &&
                          Posted(texts, DiskMessageText(kMsgDatabaseDeleted, {file_, first}));
    if (!openedAsItStands && !madeAnew) {
      unusable.push_back(where + std::to_string(first) + " then " + std::to_string(second) +
                         (texts.empty() ? std::string() : ", " + texts.back()));
    }
    if (madeAnew) Seed();
  }

  const std::string drive_;
  const std::string file_;
  FakeDisk disk_;
  TDiskEventLog log_;
  TArchivePathList paths_;
  Sectors pristine_{};
};

TEST_F(HeaderSweepTest, EveryFlippedBitEndsWithTheDatabaseOpenedOrMadeAnewButAnotherOwnersName) {
  std::vector<std::unique_ptr<SweepLane>> lanes;
  for (size_t k = 0; k < kLanes; ++k) {
    lanes.push_back(std::make_unique<SweepLane>(folder_ / ("lane" + std::to_string(k)), static_cast<char>('E' + k)));
  }
  std::array<std::vector<std::string>, kLanes> unusable;
  {
    std::vector<std::unique_ptr<platform::Thread>> threads;
    for (size_t k = 0; k < kLanes; ++k) {
      threads.push_back(std::make_unique<platform::Thread>([&, k] { lanes[k]->Sweep(k, unusable[k]); }));
      threads.back()->resume();
    }
    for (auto& thread : threads) thread->join(platform::kInfinite);
  }
  for (size_t k = 0; k < kLanes; ++k) EXPECT_EQ(unusable[k], std::vector<std::string>{}) << "lane " << k;
}

}  // namespace
