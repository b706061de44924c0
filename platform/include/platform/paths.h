// Paths. Inside the system paths keep their Windows form ("X:\Korvane\...");
// the resolver maps them onto host paths through the drive map, matching each
// existing component without regard to case and never leaving the drive's
// folder. Absolute POSIX paths pass through, with any backslash taken as a
// separator. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The host path of a system path, or nullopt when the path is neither a
// drive path ("X:\..." or "X:/...") nor absolute ("/..."), names ".." or an
// empty drive letter, holds a NUL, or its drive is unmapped, absent or its
// folder gone. Components that do not exist yet keep their spelling (so new
// files can be created); the result has no trailing separator.
std::optional<std::string> ResolvePath(std::string_view path);

// 'C'..'Z' for "X:..." paths, else nullopt.
std::optional<char> DriveLetterOf(std::string_view path);

// Windows-form helpers: everything up to and including the last '\' (or
// '/'; for "X:name", the "X:"), and the rest.
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileName(std::string_view path);
// Appends a backslash when the path does not end in one.
std::string IncludeTrailingBackslash(std::string_view path);
std::string ExcludeTrailingBackslash(std::string_view path);

}  // namespace platform
