// Running a command-line tool from a test (ffprobe, ffmpeg) and reading
// what it prints.
#pragma once

#include <string>

namespace testing_support {

// Standard output of a shell command; *status gets its exit status (-1 when
// it could not run).
std::string CommandOutput(const std::string& command, int* status = nullptr);

}  // namespace testing_support
