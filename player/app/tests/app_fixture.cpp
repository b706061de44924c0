/*
 * Runs the program's main window for the tests and stands in for the playback library with fake
 * functions backed by one shared record. The constructor empties that record and takes over
 * message boxes, StartMain makes and creates the window, and the destructor takes these down in a
 * fixed order. Waiting goes through WaitFor, which pumps Qt events, since the window lives on the
 * test's own thread and would otherwise stand still.
 */
#include "app_fixture.h"

#include <QAction>
#include <QCoreApplication>
#include <map>

#include "brisca/brisca_api.h"
#include "platform/clock.h"
#include "platform/loader.h"
#include "platform/messagebox.h"
#include "platform/threads.h"
#include "testing/qt_pump.h"
#include "veltro/playback_library.h"

namespace {

using brisca_api::Bool;

// Process-wide because the fakes are bare function pointers with no object to carry state.
FakeBriscaCalls g_calls;

void Record(const std::string& call) { g_calls.calls.push_back(call); }

Bool FakeSetDebugWindow(brisca_api::HWND) {
  Record("SetDebugWindow");
  return 1;
}
Bool FakeSetDirectXMode(int32_t mode) {
  Record("SetDirectXMode(" + std::to_string(mode) + ")");
  return g_calls.setDirectXResult;
}
// Leaves no entry in calls, so a test's expected call list does not depend on how often the mode
// is read.
Bool FakeGetDirectXMode() { return g_calls.directXMode; }
Bool FakeSetFullFrameMode(int32_t port, int32_t mode) {
  Record("SetFullFrameMode(" + std::to_string(port) + "," + std::to_string(mode) + ")");
  return 1;
}
Bool FakeSetDeinterlacingMode(int32_t port, int32_t mode) {
  Record("SetDeinterlacingMode(" + std::to_string(port) + "," + std::to_string(mode) + ")");
  return 1;
}
Bool FakeFast(int32_t port) {
  Record("Fast(" + std::to_string(port) + ")");
  return 1;
}
Bool FakeSlow(int32_t port) {
  Record("Slow(" + std::to_string(port) + ")");
  return 1;
}
// Stands for every export the program binds but these tests never reach.
void NeverCalled() { ADD_FAILURE() << "a fake playback function without a body was called"; }

}  // namespace

FakeBriscaCalls& AppTest::Calls() { return g_calls; }

void AppTest::RegisterFakeBrisca(const std::string& missing) {
  const std::map<std::string, void*> bodies = {
      {"Korv_Play_SetDebugWindow", reinterpret_cast<void*>(&FakeSetDebugWindow)},
      {"Korv_Play_SetDirectXMode", reinterpret_cast<void*>(&FakeSetDirectXMode)},
      {"Korv_Play_GetDirectXMode", reinterpret_cast<void*>(&FakeGetDirectXMode)},
      {"Korv_Play_SetFullFrameMode", reinterpret_cast<void*>(&FakeSetFullFrameMode)},
      {"Korv_Play_SetDeinterlacingMode", reinterpret_cast<void*>(&FakeSetDeinterlacingMode)},
      {"Korv_Play_Fast", reinterpret_cast<void*>(&FakeFast)},
      {"Korv_Play_Slow", reinterpret_cast<void*>(&FakeSlow)},
  };
  std::map<std::string, void*> functions;
  for (const std::string_view name : veltro::kPlaybackFunctionNames) {
    if (name == missing) continue;
    const auto body = bodies.find(std::string(name));
    // A name without a body still gets an address, so it can be bound, and only an actual call
    // fails the test.
    functions[std::string(name)] = body != bodies.end() ? body->second : reinterpret_cast<void*>(&NeverCalled);
  }
  platform::fake_modules::Register(veltro::kPlaybackLibraryName, std::move(functions));
}

AppTest::AppTest() {
  g_calls = {};
  platform::SetMessageBoxHook([this](platform::HWND, std::string_view text, std::string_view, uint32_t type) {
    boxes_.emplace_back(text);
    return platform::DefaultButton(type);
  });
}

AppTest::~AppTest() {
  // A test may have set an observer that refers to its own local variables, which are gone by now,
  // so it is taken off before the close can report a step.
  if (main_ != nullptr) main_->SetStepObserver({});
  if (main_ != nullptr && main_->isVisible()) CloseMain();
  // The window is destroyed while the hook and the fake module are still registered.
  main_.reset();
  platform::SetMessageBoxHook({});
  platform::fake_modules::Remove(veltro::kPlaybackLibraryName);
}

std::unique_ptr<veltro::TfmMain> AppTest::MakeMain() {
  veltro::MainFormOptions options;
  options.programFolder = folder_.path();
  options.monitor.driveWatchMs = 0;
  options.diagramTicks = diagramTicks_;
  if (adjustOptions_) adjustOptions_(options);
  return std::make_unique<veltro::TfmMain>(options);
}

bool AppTest::StartMain() {
  steps_.clear();
  main_ = MakeMain();
  // Set between construction and Create, so that the steps of Create are recorded too.
  main_->SetStepObserver([this](const QString& step) { steps_.push_back(step); });
  return main_->Create();
}

void AppTest::CloseMain() {
  main_->close();
  QCoreApplication::processEvents();
}

bool AppTest::WaitFor(const std::function<bool()>& predicate, uint32_t timeoutMs) {
  return testing_support::PumpQtUntil(predicate, timeoutMs);
}

// True means that no jump is outstanding, not that the time moved; the wait has the default limit
// of 60 seconds.
bool AppTest::TriggerJump(const char* action) {
  main_->Action(action)->trigger();
  return WaitFor([&] { return !main_->Play().JumpAsked(); });
}
