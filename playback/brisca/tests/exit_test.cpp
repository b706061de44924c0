// The process ends cleanly while the library is loaded and a file plays: a
// child program loads the library (through the platform loader or a plain
// dlopen), plays a generated fragment into a window for a few frames and
// ends the process without unloading it, by returning from main or by
// exit() from another thread. The library's stop then runs during the
// process's exit, after the static objects of every library are gone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ostream>
#include <string>

#include "fragment_builder.h"
#include "platform/files.h"
#include "testing/temp_folder.h"

namespace {

using archive_gen::FrameKind;

struct ExitCase {
  const char* mode;
  FrameKind kind;
  const char* name;
};

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Runs the child program and answers its wait status.
int RunChild(const std::string& mode, const std::string& fragment) {
  const std::string program = platform::ProgramFolder() + "/brisca_exit_child";
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), mode.c_str(), fragment.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return status;
}

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class ProcessExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessExit, EndsWithStatusZeroWhilePlaying) {
  const ExitCase& c = GetParam();
  archive_gen::FragmentSpec spec;
  spec.version = 3;
  spec.kind = c.kind;
  spec.frames = 12;
  spec.frameIntervalMs = 400;  // still playing when the process ends
  spec.text = true;
  spec.startMs = 3'982'000'000'000LL;
  std::string error;
  const auto fragment = archive_gen::BuildFragment(spec, &error);
  ASSERT_TRUE(fragment) << error;
  testing_support::TempFolder folder;
  const std::string path = folder / "playing.frg";
  ASSERT_TRUE(archive_gen::WriteBytes(path, fragment->bytes));

  const int status = RunChild(c.mode, path);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.mode << ": " << Describe(status);
}

INSTANTIATE_TEST_SUITE_P(Ways, ProcessExit,
                         ::testing::Values(ExitCase{"loader", FrameKind::JpegColour, "loader_jpeg"},
                                           ExitCase{"loader", FrameKind::WaveletColour, "loader_wavelet"},
                                           ExitCase{"loader", FrameKind::H264, "loader_h264"},
                                           ExitCase{"dlopen", FrameKind::JpegColour, "dlopen_jpeg"},
                                           ExitCase{"dlopen", FrameKind::H264, "dlopen_h264"},
                                           ExitCase{"exit-thread", FrameKind::JpegColour, "exit_thread_jpeg"},
                                           ExitCase{"exit-thread", FrameKind::WaveletColour, "exit_thread_wavelet"},
                                           ExitCase{"exit-thread", FrameKind::H264, "exit_thread_h264"}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

}  // namespace
