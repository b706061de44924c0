// The program's daily system log: <program folder>\Config\Logs\System<mm_dd>.log,
// one numbered, timed line per call. The file stays open and is switched on
// the first line after the date changes. Serialised: safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// Appends "<n>  hh:nn:ss:zzz <text>\r\n". Every error is swallowed: a line
// that cannot be written is lost and the next line tries the file again.
void WriteSystemLog(std::string_view text);

// The folder the log lives under (the configuration's program folder).
// Until it is set, the log lives under the program file's folder.
void SetSystemLogFolder(std::string programFolder);

// Closes the file; the counter goes back to 1 (the end of the program's run).
void CloseSystemLog();

}  // namespace korvane
