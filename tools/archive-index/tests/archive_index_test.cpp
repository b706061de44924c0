// archive-index on generated archive disks: what it prints, what it leaves
// on the disk, and its exit status.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/disk_message.h"
#include "index_run.h"
#include "layout_writer.h"
#include "platform/drives.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "private_drive_map.h"
#include "testing/temp_folder.h"

namespace {

struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;  // standard output
  std::string errors;              // standard error
};

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class ArchiveIndexTest : public ::testing::Test {
 protected:
  ToolRun RunTool(const std::vector<std::string>& arguments) {
    // A run that does not end fails its test rather than holding up the suite.
    std::string command = "timeout 600 " + Quoted(platform::ProgramFolder() + "/archive-index");
    for (const std::string& argument : arguments) command += " " + Quoted(argument);
    command += " 2>" + Quoted(folder_ / "stderr.txt");
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::string output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int wait = pclose(pipe);
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) run.lines.push_back(line);
    run.errors = folder_.read("stderr.txt");
    return run;
  }

  void TearDown() override { platform::SetFileFaultHook({}); }

  // Every look into folder is refused while folderDenied_ holds.
  void DenyFolder(const std::string& folder) {
    platform::SetFileFaultHook([this, folder](platform::FileQuery, const std::string& hostPath) {
      const bool inside = hostPath == folder || hostPath.rfind(folder + "/", 0) == 0;
      return folderDenied_ && inside ? platform::ERROR_ACCESS_DENIED : platform::ERROR_SUCCESS;
    });
  }

  void WriteDisk(const archive_gen::LayoutSpec& spec) {
    std::string error;
    ASSERT_TRUE(archive_gen::WriteLayout(disk_, spec, nullptr, &error)) << error;
  }

  static std::vector<std::string> Starting(const ToolRun& run, const std::string& prefix) {
    std::vector<std::string> lines;
    std::copy_if(run.lines.begin(), run.lines.end(), std::back_inserter(lines),
                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    return lines;
  }

  static int Count(const ToolRun& run, const std::string& line) {
    return static_cast<int>(std::count(run.lines.begin(), run.lines.end(), line));
  }

  testing_support::TempFolder folder_;
  std::string disk_ = folder_ / "disk";
  std::atomic<bool> folderDenied_{true};
};

archive_gen::LayoutSpec TwoCamerasTwoDays() {
  archive_gen::LayoutSpec spec;
  spec.cameras = {1, 1002};
  spec.days = 2;
  return spec;
}

TEST_F(ArchiveIndexTest, IndexesAGeneratedDiskPrintsItsChannelsAndClosesTheDatabase) {
  WriteDisk(TwoCamerasTwoDays());
  const std::vector<std::string> channels = {
      "channel 1 fragments 6 first 2014-05-21 08:00:00 last 2014-05-22 08:20:00 days 2",
      "channel 1002 fragments 6 first 2014-05-21 08:00:00 last 2014-05-22 08:20:00 days 2"};

  const ToolRun first = RunTool({disk_, "--keep-free", "0"});
  EXPECT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(Starting(first, "channel "), channels);
  EXPECT_EQ(Count(first, "event 4 0 Запуск Сканирования"), 1);
  EXPECT_EQ(Count(first, "event 100 0 Диск доступен"), 1);
  ASSERT_FALSE(first.lines.empty());
  EXPECT_EQ(first.lines.back(), "event -100 -31 Диск остановлен(-31)");
  EXPECT_TRUE(std::filesystem::exists(disk_ + "/Korvane/DORREL.VAB"));

  // Closed cleanly: the next run opens it at once and has nothing to scan.
  const ToolRun second = RunTool({disk_, "--keep-free", "0"});
  EXPECT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(Starting(second, "channel "), channels);
  EXPECT_EQ(Count(second, "event 4 0 Запуск Сканирования"), 0);
}

// More to delete than one cleaner step does: the worker is started again
// until a step deletes nothing; a channel's newest fragment always stays.
TEST_F(ArchiveIndexTest, RunsPassesUntilTheCleanerHasNothingLeftOrThePassLimit) {
  archive_gen::LayoutSpec spec;
  spec.fragmentsPerDay = 40;
  WriteDisk(spec);
  const std::string keepAll = "4294967295";  // more than any disk has free

  const ToolRun limited = RunTool({disk_, "--keep-free", keepAll, "--passes", "1"});
  EXPECT_EQ(limited.status, 0) << limited.errors;
  EXPECT_EQ(Starting(limited, "event 1 0 Получение информации о диске").size(), 1u);

  const ToolRun run = RunTool({disk_, "--keep-free", keepAll});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_GT(Starting(run, "event 1 0 Получение информации о диске").size(), 1u);
  EXPECT_EQ(Starting(run, "channel "),
            std::vector<std::string>{"channel 1 fragments 1 first 2014-05-21 14:30:00 last 2014-05-21 14:30:00 days 1"});
}

TEST_F(ArchiveIndexTest, ADiskItCannotOpenEndsAfterThePassLimitWithoutSuccess) {
  WriteDisk(TwoCamerasTwoDays());
  folder_.write("disk/Korvane/Dorrel.ini", "[Arhive]\r\nServerName=ANOTHER\r\n");
  const ToolRun run = RunTool({disk_, "--passes", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Starting(run, "channel ").empty());
  EXPECT_NE(run.errors.find("gave up after 2 passes:"), std::string::npos) << run.errors;
  EXPECT_FALSE(std::filesystem::exists(disk_ + "/Korvane/DORREL.VAB"));
}

// The worker keeps a database made for another cluster size than the
// run's drive map sets, and waits for the volume to change, which nothing
// in the run does: the run ends at its pass or time limit and says why.
TEST_F(ArchiveIndexTest, ARunWhoseDiskWaitsForItsVolumeEndsAtItsLimitAndSaysWhy) {
  WriteDisk(TwoCamerasTwoDays());
  {
    archive_index::PrivateDriveMap drive(disk_);
    ASSERT_TRUE(drive.ok()) << drive.error();
    std::optional<platform::DriveMapping> mapping = platform::GetDrive(archive_index::PrivateDriveMap::kLetter);
    ASSERT_TRUE(mapping);
    mapping->clusterSize = 65536;
    ASSERT_TRUE(platform::SetDrive(*mapping));
    archive_index::EngineBinding engine;
    ASSERT_TRUE(engine.ok());
    const auto quiet = [](const std::string&) {};
    ASSERT_EQ(archive_index::RunIndex(drive, {}, quiet, quiet).exitStatus, 0) << "made for 64 KiB clusters";
  }
  const struct {
    std::vector<std::string> limit;
    std::string said;
  } cases[] = {
      {{"--passes", "2"}, "gave up after 2 passes: the database was made for another cluster size"},
      {{"--seconds", "4"}, "gave up after 4 s ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> arguments = {disk_};
    arguments.insert(arguments.end(), c.limit.begin(), c.limit.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Starting(run, "channel ").empty());
    EXPECT_NE(run.errors.find("archive-index: gave up after "), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("waits for the volume to change"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("not closed cleanly"), std::string::npos) << run.errors;
  }
  EXPECT_TRUE(std::filesystem::exists(disk_ + "/Korvane/DORREL.VAB")) << "kept";
}

// A date folder the worker may not read keeps the scan of the channels it
// may hold from completing, whatever the pass limit: the run lists what the
// index holds, names the folder and ends without success.
TEST_F(ArchiveIndexTest, ARunWhoseScanCouldNotReadAFolderNamesItAndEndsWithoutSuccess) {
  archive_gen::LayoutSpec spec = TwoCamerasTwoDays();
  spec.days = 3;
  WriteDisk(spec);
  const std::string folder = disk_ + "/Korvane/events/2014_05_22";
  DenyFolder(folder);
  archive_index::PrivateDriveMap drive(disk_);
  ASSERT_TRUE(drive.ok()) << drive.error();
  archive_index::EngineBinding engine;
  ASSERT_TRUE(engine.ok());
  for (const int passes : {1, 2}) {
    SCOPED_TRACE(passes);
    archive_index::IndexOptions options;
    options.passes = passes;
    std::string errors;
    const archive_index::IndexResult result = archive_index::RunIndex(
        drive, options, [](const std::string&) {}, [&](const std::string& line) { errors += line + "\n"; });
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_FALSE(result.finished);
    EXPECT_NE(errors.find("the scan is not complete: it could not read " + folder + "\n"), std::string::npos)
        << errors;
    ASSERT_EQ(result.channels.size(), 2u);
    // The first and the third day; the second waits for its folder.
    for (const archive_index::ChannelSummary& channel : result.channels) EXPECT_EQ(channel.fragments, 6);
  }
}

// The folder reads at the worker's first retry, and that retry is the last
// pass the run allows: the run waits for the scan in place that follows,
// lists every recording and ends with success. The worker goes on with the
// scan only once the run has heard that the folder reads.
TEST_F(ArchiveIndexTest, ARunWhoseLastPassIsTheRetryThatReadsTheFolderEndsWithSuccess) {
  archive_gen::LayoutSpec spec = TwoCamerasTwoDays();
  spec.days = 3;
  WriteDisk(spec);
  const std::string folder = disk_ + "/Korvane/events/2014_05_22";
  DenyFolder(folder);
  archive_index::PrivateDriveMap drive(disk_);
  ASSERT_TRUE(drive.ok()) << drive.error();
  archive_index::EngineBinding engine;
  ASSERT_TRUE(engine.ok());
  const std::string readAgain =
      korvane::DiskMessageText(korvane::kMsgFolderReadAgain, {drive.drive() + "\\Korvane\\events\\2014_05_22"});
  std::mutex lock;
  std::condition_variable heard;
  bool runHeard = false;
  archive_index::IndexOptions options;
  options.passes = 2;
  options.passObserver = [&](const korvane::TPassReport& report) {
    if (report.stage == korvane::TPassStage::Available) folderDenied_ = false;
    if (report.stage != korvane::TPassStage::FolderRetry) return;
    std::unique_lock hold(lock);
    heard.wait_for(hold, std::chrono::seconds(60), [&] { return runHeard; });
  };
  std::string errors;
  const archive_index::IndexResult result = archive_index::RunIndex(
      drive, options,
      [&](const std::string& line) {
        if (line.size() < readAgain.size() || line.compare(line.size() - readAgain.size(), readAgain.size(), readAgain) != 0) {
          return;
        }
        {
          std::lock_guard hold(lock);
          runHeard = true;
        }
        heard.notify_all();
      },
      [&](const std::string& line) { errors += line + "\n"; });
  EXPECT_EQ(result.exitStatus, 0) << errors;
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.passes, 2);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(result.channels.size(), 2u);
  for (const archive_index::ChannelSummary& channel : result.channels) EXPECT_EQ(channel.fragments, 9);
}

TEST_F(ArchiveIndexTest, BadArgumentsAreRefused) {
  const struct {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{}, 2},
      {{"--passes", "-1", "x"}, 2},
      {{"x", "--keep-free"}, 2},
      {{"x", "--wipe"}, 2},
      {{"x", "y"}, 2},
      {{folder_ / "missing"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(RunTool(c.arguments).status, c.status);
  }
}

}  // namespace
