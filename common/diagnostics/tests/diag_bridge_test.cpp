// The library copy of the bridge: output lines and assertions reach Trasset
// exactly as bound, and nothing happens when it or a function is missing.
#include "diagnostics/diag_bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "fake_trasset.h"
#include "platform/loader.h"
#include "testing/temp_folder.h"

namespace {

using Values = std::array<int32_t, 7>;

// Loads the bridge for one test and frees it afterwards.
class BridgeLoaded {
 public:
  // Ties one load to one free. In the tests it is declared after FakeTrasset, so it is destroyed
  // first and the bridge lets go of the library while the fake still exists.
  BridgeLoaded() { LoadDiagLibrary(); }
  ~BridgeLoaded() { FreeDiagLibrary(); }
  // A copy would free once more without having loaded, and so upset the start count.
  BridgeLoaded(const BridgeLoaded&) = delete;
  BridgeLoaded& operator=(const BridgeLoaded&) = delete;
};

class Bridge : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are gone, so a BridgeLoaded there has already freed the
  // library.
  void TearDown() override { platform::fake_modules::Clear(); }
};

TEST_F(Bridge, OutputLinesCarryLineEndExtraNulAndEightArguments) {
  struct Case {
    std::function<void()> call;
    const char* text;
    // What follows the format: up to five values from the caller, then zeros up to seven, which
    // makes eight arguments with the format.
    Values values;
  } cases[] = {
      {[] { DiagOutputLine("abc"); }, "abc\r\n", {0, 0, 0, 0, 0, 0, 0}},
      {[] { DiagOutputLine1("one %d", -1); }, "one %d\r\n", {-1, 0, 0, 0, 0, 0, 0}},
      {[] { DiagOutputLine2("%d %d", 1, 2); }, "%d %d\r\n", {1, 2, 0, 0, 0, 0, 0}},
      {[] { DiagOutputLine3("t", 5, 6, 7); }, "t\r\n", {5, 6, 7, 0, 0, 0, 0}},
      {[] { DiagOutputLine4("t", 1, 2, 3, 4); }, "t\r\n", {1, 2, 3, 4, 0, 0, 0}},
      {[] { DiagOutputLine5("t", INT32_MIN, 2, 3, 4, INT32_MAX); }, "t\r\n", {INT32_MIN, 2, 3, 4, INT32_MAX, 0, 0}},
      {[] { DiagOutputLine(""); }, "\r\n", {0, 0, 0, 0, 0, 0, 0}},
      {[] { DiagOutputLine(nullptr); }, "\r\n", {0, 0, 0, 0, 0, 0, 0}},
  };
  FakeTrasset trasset;
  BridgeLoaded bridge;
  for (const Case& c : cases) c.call();

  std::vector<OutputCall> outputs = trasset.outputs();
  // The loop below indexes outputs and cases in step, so a lost or extra line has to stop the test
  // here.
  ASSERT_EQ(outputs.size(), std::size(cases));
  for (size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_EQ(outputs[i].text, cases[i].text) << i;
    EXPECT_TRUE(outputs[i].secondNul) << i;
    EXPECT_EQ(outputs[i].values, cases[i].values) << i;
  }
}

TEST_F(Bridge, TextWithoutValuesNeverActsAsAFormat) {
  FakeTrasset trasset;
  BridgeLoaded bridge;
  // The text has four percent signs, and %s and %n would make a formatter use arguments as
  // pointers. The fake records the format as it arrives, so each sign is expected doubled.
  DiagOutputLine("100% of D:\\Arch%d\\%s%n.frg");
  DiagOutputLine1("kept %d%%", 3);
  std::vector<OutputCall> outputs = trasset.outputs();
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].text, "100%% of D:\\Arch%%d\\%%s%%n.frg\r\n");
  EXPECT_EQ(outputs[1].text, "kept %d%%\r\n") << "a text with values is the caller's format";
}

TEST_F(Bridge, AssertionsReachDiagAssertAWithCodeZero) {
  FakeTrasset trasset;
  BridgeLoaded bridge;
  int reached = 0;
  // The assertion must stay on the very next line, or the expected line number no longer fits.
  const int line = __LINE__ + 1;
  DIAG_ASSERT(1 + 1 == 3);
  reached = 1;
  DIAG_ASSERT_MSG(false, "channel out of range");
  DIAG_ASSERT_MSG(false, nullptr);
  DIAG_ASSERT_MSG(false, "");
  DIAG_ASSERT(true);
  EXPECT_EQ(reached, 1) << "execution goes on after an assertion";

  std::vector<AssertCall> asserts = trasset.asserts();
  // Four of the five assertions fail; the true condition never reaches the hook.
  ASSERT_EQ(asserts.size(), 4u);
  EXPECT_EQ(asserts[0].code, 0);
  // The macro turns the condition into text, so the spacing here follows the source.
  EXPECT_EQ(asserts[0].expression, "1 + 1 == 3");
  EXPECT_EQ(asserts[0].file, __FILE__);
  EXPECT_EQ(asserts[0].line, line);
  EXPECT_EQ(asserts[1].expression, "channel out of range");
  EXPECT_EQ(asserts[2].expression, "Assertion failure");
  EXPECT_EQ(asserts[3].expression, "Assertion failure");
}

TEST_F(Bridge, FiltersPassResultsOnAndSetPassesZero) {
  FakeTrasset trasset;
  BridgeLoaded bridge;
  EXPECT_EQ(CreateDiagExceptionFilter(), FakeTrasset::kCreateResult);
  EXPECT_EQ(SetDiagExceptionsFilter(), FakeTrasset::kSetResult);
  EXPECT_EQ(DeleteDiagExceptionFilter(), FakeTrasset::kDeleteResult);
  // One call was made, and the filter function got 0 as its argument.
  EXPECT_EQ(trasset.setFilterArguments(), std::vector<int32_t>{0});
}

TEST_F(Bridge, MissingLibraryMakesEveryWrapperNeutral) {
  platform::fake_modules::Block("Trasset.dll");
  BridgeLoaded bridge;
  EXPECT_EQ(CreateDiagExceptionFilter(), 0);
  EXPECT_EQ(SetDiagExceptionsFilter(), 0);
  EXPECT_EQ(DeleteDiagExceptionFilter(), 0);
  EXPECT_TRUE(DiagOutputLine("dropped"));
  // Output lines answer true even when dropped, so the result does not tell whether a line
  // arrived.
  EXPECT_TRUE(DiagOutputLine3("dropped %d %d %d", 1, 2, 3));
  DIAG_ASSERT(false);
}

TEST_F(Bridge, OutputOnlyLibraryStillGetsLinesAndDropsAssertions) {
  FakeTrasset trasset(FakeTrasset::kOutput);
  BridgeLoaded bridge;
  DIAG_ASSERT(false);
  DiagOutputLine1("after %d", 9);
  EXPECT_EQ(CreateDiagExceptionFilter(), 0);
  ASSERT_EQ(trasset.outputs().size(), 1u);
  EXPECT_EQ(trasset.outputs()[0].text, "after %d\r\n");
  EXPECT_TRUE(trasset.asserts().empty());
  // The maximum length is asked for only through a bound function, and this fake offers nothing
  // but output.
  EXPECT_EQ(trasset.maxLengthCalls(), 0);
}

TEST_F(Bridge, LoadsOncePerProcessAndAsksTheMaximumLengthOnce) {
  FakeTrasset trasset;
  LoadDiagLibrary();
  // Raises the count to 2 without a second look for the library. The first free brings it to 1 and
  // the line after it still arrives; the second reaches 0 and unloads.
  LoadDiagLibrary();
  EXPECT_EQ(trasset.loads(), 1);
  EXPECT_EQ(trasset.maxLengthCalls(), 1);
  FreeDiagLibrary();
  EXPECT_EQ(trasset.frees(), 0) << "the inner free only counts down";
  DiagOutputLine("still bound");
  FreeDiagLibrary();
  EXPECT_EQ(trasset.frees(), 1);
  // The count is already 0, so this returns before touching the handle.
  FreeDiagLibrary();
  EXPECT_EQ(trasset.frees(), 1) << "an unbalanced free does nothing";
  EXPECT_EQ(trasset.outputs().size(), 1u);
}

TEST_F(Bridge, FreeClearsEntryPointsSoLaterCallsGoNowhere) {
  FakeTrasset trasset;
  {
    // The inner scope frees the bridge while the fake lives on, so its records can show that
    // nothing arrived afterwards.
    BridgeLoaded bridge;
    DiagOutputLine("before");
  }
  DiagOutputLine("after");
  DiagOutputLine2("after %d %d", 1, 2);
  DIAG_ASSERT(false);
  EXPECT_EQ(CreateDiagExceptionFilter(), 0);
  EXPECT_EQ(SetDiagExceptionsFilter(), 0);
  EXPECT_EQ(DeleteDiagExceptionFilter(), 0);
  ASSERT_EQ(trasset.outputs().size(), 1u);
  EXPECT_EQ(trasset.outputs()[0].text, "before\r\n");
  EXPECT_TRUE(trasset.asserts().empty());
}

TEST_F(Bridge, RealTrassetWritesLinesAndIsSafeAfterItIsUnloaded) {
  testing_support::TempFolder temp;
  const std::string log = temp / "trasset.log";
  // Set before the bridge loads the library, so that the path is in place from its first moment.
  ASSERT_EQ(setenv("TRASSET_LOG", log.c_str(), 1), 0);
  {
    BridgeLoaded bridge;
    DiagOutputLine3("Port %d - %d/%d", 4, 10, 20);
    // Goes the whole way round: the bridge doubles the percent sign and the library's formatting
    // makes it single again, which is why the log is searched for "50% done".
    DiagOutputLine("50% done");
    DIAG_ASSERT_MSG(false, "bad frame");
  }
  // The library is unmapped now: a wrapper that kept its entry point would crash.
  DiagOutputLine("gone");
  DIAG_ASSERT(false);
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  unsetenv("TRASSET_LOG");

  // Read after the bridge has freed the library. The three messages sent while it was loaded must
  // be there, and "gone", sent afterwards, must not.
  std::string written = temp.read("trasset.log");
  EXPECT_NE(written.find("Port 4 - 10/20\n"), std::string::npos) << written;
  EXPECT_NE(written.find("50% done\n"), std::string::npos) << written;
  EXPECT_NE(written.find("bad frame"), std::string::npos) << written;
  EXPECT_EQ(written.find("gone"), std::string::npos) << written;
}

}  // namespace
