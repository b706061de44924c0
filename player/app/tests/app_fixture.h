// The main window over a fake or the real playback library, in a temporary
// program folder with a registry store of its own; message boxes are
// recorded instead of shown. The test's thread is the GUI thread.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main_form.h"
#include "testing/temp_folder.h"

struct FakeBriscaCalls {
  std::vector<std::string> calls;  // "SetDirectXMode(1)", ...
  uint8_t directXMode = 1;         // what GetDirectXMode answers
  uint8_t setDirectXResult = 1;    // what SetDirectXMode answers
};

class AppTest : public ::testing::Test {
 protected:
  AppTest();
  ~AppTest() override;

  // Registers "Brisca.dll" as a fake with every bound name but missing.
  static void RegisterFakeBrisca(const std::string& missing = {});
  static FakeBriscaCalls& Calls();

  // A main window on the test's folder (the catalogue's watcher off).
  std::unique_ptr<veltro::TfmMain> MakeMain();
  // Makes the window, follows its steps and creates it; the result of Create.
  bool StartMain();
  // Closes the window as the Exit command does.
  void CloseMain();

  bool WaitFor(const std::function<bool()>& predicate, uint32_t timeoutMs = 60000);
  // Triggers aPrev or aNext and waits until the step or move it asks has
  // been made, once the input queued before it has been handled.
  bool TriggerJump(const char* action);
  std::string SettingsFile() const { return folder_ / "Veltro.ini"; }

  testing_support::TempFolder folder_;
  std::vector<std::string> boxes_;
  std::vector<QString> steps_;
  std::unique_ptr<veltro::TfmMain> main_;
  // The diagram's clock for the windows made after it is set; the platform's when empty.
  std::function<uint32_t()> diagramTicks_;
  // Changes the options of the windows made after it is set.
  std::function<void(veltro::MainFormOptions&)> adjustOptions_;
};

// The program's captions are Russian: expected texts are written as UTF-8.
inline QString U(const char* text) { return QString::fromUtf8(text); }
