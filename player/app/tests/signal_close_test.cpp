// SIGTERM and SIGINT close the running program as its Exit command does:
// the settings are written and it ends with status 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/registry.h"
#include "platform/threads.h"
#include "testing/temp_folder.h"
#include "veltro/settings.h"
#include "veltro/settings_folders.h"

extern char** environ;

namespace {

std::string ProgramFile() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Veltro").string();
}

// The exit status, or -1 when the child did not end in time (it is then killed).
int WaitForExit(pid_t child, uint32_t timeoutMs) {
  const uint64_t deadline = platform::MonotonicMs() + timeoutMs;
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (platform::MonotonicMs() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    platform::Sleep(20);
  }
}

}  // namespace

TEST(SignalCloseTest, ATerminationSignalClosesTheProgramAsExitDoes) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    testing_support::TempFolder folder;
    // The settings folder named by the recorder's key, on a drive of this
    // test's own store, so the program folder's file is left alone.
    std::filesystem::create_directories(folder / "settings");
    platform::DriveMapping drive;
    drive.letter = 'S';
    drive.folder = folder / "settings";
    ASSERT_TRUE(platform::SetDrive(drive));
    auto key = platform::RegistryKey::Create(platform::RootKey::LocalMachine, veltro::kSettingsRegistryKey);
    ASSERT_TRUE(key && key->writeString("path", "S:\\"));

    const std::string program = ProgramFile();
    std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen", "VELTRO_HEADLESS_BOXES=1",
                                            "KORVANE_REGISTRY=" + platform::RegistryFilePath()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (text.rfind("QT_QPA_PLATFORM=", 0) != 0 && text.rfind("KORVANE_REGISTRY=", 0) != 0) {
        environment.push_back(text);
      }
    }
    std::vector<char*> envp;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // The window stands once the image folder is made; a signal before that
    // closes the program as soon as it stands, which this test does not time.
    const uint64_t deadline = platform::MonotonicMs() + 60000;
    while (!std::filesystem::exists(folder / "settings/Image") && platform::MonotonicMs() < deadline) {
      platform::Sleep(20);
    }
    platform::Sleep(300);
    ASSERT_EQ(kill(child, signal), 0);
    EXPECT_EQ(WaitForExit(child, 60000), 0);
    const std::string ini = folder / "settings/Veltro.ini";
    ASSERT_TRUE(std::filesystem::exists(ini));
    EXPECT_GE(veltro::ReadSettings(ini).Width, 640) << "the window's own values were written";
  }
}
