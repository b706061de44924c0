// The program-wide texts of the archive catalogue: the archive dialog's
// captions, the four disk state texts and the 39 disk messages (format
// strings, indexed as the disks post them). TConfig fills them once at
// start; they are read-only afterwards.
#pragma once

#include <array>
#include <string>

namespace korvane {

constexpr int kDiskMessageCount = 39;
constexpr int kDiskStateTextCount = 4;

struct ProgramTexts {
  std::string archiveCaption;
  std::string diskFoldersCaption;
  std::string diskEventsCaption;
  std::string keepFreeCaption;
  std::array<std::string, kDiskStateTextCount> diskStates;
  std::array<std::string, kDiskMessageCount> diskMessages;
};

// Empty until the configuration has been created.
const ProgramTexts& Texts();
// Fills the tables; called by TConfig's creation.
void FillProgramTexts();

}  // namespace korvane
