// Trasset through its exports, as callers bind them: lines reach the sink
// exactly, formats from the caller never read more than integers, and lines
// from many threads stay whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/temp_folder.h"

extern "C" {
int32_t DiagAssertA(int32_t code, const char* expression, const char* file, int32_t line);
int32_t DiagOutputA(const char* format, ...);
int32_t CreateExceptionFilterObject();
int32_t SetSpecialExceptionsFilter(int32_t mode);
int32_t DeleteExceptionFilterObject();
int32_t GetMaxLengthDiagString();
int32_t RemoveAllExceptions();
}

namespace {

// The line end is dropped from each entry, and a final '\n' adds no empty entry, so the size
// equals the number of lines the sink wrote.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Points the sink at a file of the test's own temporary folder.
class Sink : public ::testing::Test {
 protected:
  // The sink compares TRASSET_LOG with its open path on each line, so the first line after this
  // call closes the previous test's file and opens the new one.
  void SetUp() override { setenv("TRASSET_LOG", (temp_ / "trasset.log").c_str(), 1); }
  void TearDown() override {
    unsetenv("TRASSET_LOG");
    unsetenv("TRASSET_DEBUG_BREAK");
  }
  // Needs no flush or close first: the sink hands each line straight to write().
  std::string written() const { return temp_.read("trasset.log"); }

  testing_support::TempFolder temp_;
};

TEST_F(Sink, FormatsOnlyIntegerConversions) {
  struct Case {
    const char* format;
    // Values a row leaves out are zero. Seven matches kMaxValues, so an eighth %d has nothing to
    // take and is expected back as text.
    int32_t values[7];
    std::string line;
  } cases[] = {
      {"abc\r\n", {}, "abc"},
      {"Port %d - %d\r\n", {4, -10}, "Port 4 - -10"},
      {"%i %u", {-3, -1}, "-3 4294967295"},
      {"%x %X %08X", {255, 255, 0xBEEF}, "ff FF 0000BEEF"},
      {"[%-4d][%4d][%.3d]", {7, 7, 5}, "[7   ][   7][005]"},
      {"%c%c%c", {'o', 'k', 10}, "ok?"},
      {"100%% done", {}, "100% done"},
      {"%s and %n and %p then %d", {5}, "%s and %n and %p then 5"},
      {"%ld %lld %hd", {1, 2, 3}, "%ld %lld %hd"},
      {"%d%d%d%d%d%d%d%d", {1, 2, 3, 4, 5, 6, 7}, "1234567%d"},
      {"trailing %", {}, "trailing %"},
      {"%-", {}, "%-"},
      {"two\r\nlines\n", {}, "two  lines"},
      {"%99999999999d|", {5}, std::string(63, ' ') + "5|"},
  };
  for (const Case& c : cases) {
    const int32_t* v = c.values;
    // All seven values are passed whatever the format takes; the ones it doesn't reach are simply
    // not read.
    DiagOutputA(c.format, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
  }
  std::vector<std::string> lines = Lines(written());
  // Fatal on a mismatch, because the loop below uses the line number as an index into cases.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].line) << cases[i].format;
}

TEST_F(Sink, ConsumesNoValueForPointerConversionsButTakesAFinishedLine) {
  // "%s" alone carries a finished line (the database engine's form); any
  // other pointer conversion is printed as it stands and reads nothing.
  DiagOutputA("%s", "Success Loading Dorrel.dll \r\n");
  // A null value for the lone "%s" comes out as "(null)" instead of being dereferenced.
  DiagOutputA("%s", nullptr);
  // Six conversions but only two values: this format is not exactly "%s", so it goes to the
  // formatter, which must take none of them.
  DiagOutputA("%s%s%s%s%n%n", nullptr, nullptr);
  EXPECT_EQ(Lines(written()), (std::vector<std::string>{"Success Loading Dorrel.dll ", "(null)", "%s%s%s%s%n%n"}));
}

TEST_F(Sink, LongTextIsCutAtTheMaximumLength) {
  // Checked before the cast, since a negative length would turn into a huge size_t.
  ASSERT_GT(GetMaxLengthDiagString(), 0);
  const size_t maximum = static_cast<size_t>(GetMaxLengthDiagString());
  std::string format(maximum + 100, 'x');
  // The result counts the cut text without its line end: with a maximum of 4096, the file holds
  // 4097 bytes.
  EXPECT_EQ(DiagOutputA(format.c_str(), 0, 0, 0, 0, 0, 0, 0), static_cast<int32_t>(maximum));
  EXPECT_EQ(written(), std::string(maximum, 'x') + "\n");
  EXPECT_EQ(DiagOutputA(nullptr), 0);
}

TEST_F(Sink, AssertionIsOneLineAndBreaksOnlyWhenAsked) {
  EXPECT_EQ(DiagAssertA(0, "count > 0", "/src/uTypes.cpp", 57), 0);
  // Null texts print as "(null)", and the code is appended only because it isn't 0.
  EXPECT_EQ(DiagAssertA(7, nullptr, nullptr, -1), 0);
  // Being set is not enough; only the exact text "1" makes the result 1.
  setenv("TRASSET_DEBUG_BREAK", "0", 1);
  EXPECT_EQ(DiagAssertA(0, "x", "f", 1), 0);
  setenv("TRASSET_DEBUG_BREAK", "1", 1);
  EXPECT_EQ(DiagAssertA(0, "x\ny", "f", 2), 1);
  std::vector<std::string> lines = Lines(written());
  // The '\n' inside "x\ny" must become a space, or there would be five lines here.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Assertion failed: count > 0, file /src/uTypes.cpp, line 57");
  EXPECT_EQ(lines[1], "Assertion failed: (null), file (null), line -1, code 7");
  EXPECT_EQ(lines[3], "Assertion failed: x y, file f, line 2");
}

TEST_F(Sink, LinesFromEightThreadsStayWholeAndInOrder) {
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  const std::string padding(300, '.');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; padding can be a reference because the
    // threads are joined before it goes out of scope.
    threads.emplace_back([t, &padding] {
      const std::string format = "thread %d line %d " + padding + "\r\n";
      for (int i = 0; i < kLines; ++i) DiagOutputA(format.c_str(), t, i, 0, 0, 0, 0, 0);
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<std::string> lines = Lines(written());
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  // next[t] is the number expected in the next line of thread t. Lines of different threads may
  // mix freely, but each thread's own must count 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    int thread = -1;
    int number = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &thread, &number), 2) << line;
    // Guards the index into next below.
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
    EXPECT_EQ(number, next[thread]++) << line;
    EXPECT_EQ(line, "thread " + std::to_string(thread) + " line " + std::to_string(number) + " " + padding);
  }
}

TEST_F(Sink, UnwritableLogFallsBackToStandardError) {
  // Opening with O_CREAT makes a file but not its folders, so the open fails and this line goes to
  // standard error.
  setenv("TRASSET_LOG", (temp_ / "missing/folder/trasset.log").c_str(), 1);
  testing::internal::CaptureStderr();
  DiagOutputA("to stderr %d", 1, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr 1\n");
}

TEST(ExceptionFilters, BelongToTheThreadThatCreatedThem) {
  // A fresh thread starts without an object, whatever other tests did on the main thread.
  std::thread([] {
    EXPECT_EQ(SetSpecialExceptionsFilter(0), 0);
    EXPECT_EQ(DeleteExceptionFilterObject(), 0);
    EXPECT_EQ(CreateExceptionFilterObject(), 1);
    // A second create also answers 1 but adds no second object, so the one delete below leaves
    // none.
    EXPECT_EQ(CreateExceptionFilterObject(), 1);
    EXPECT_EQ(SetSpecialExceptionsFilter(0), 1);
    std::thread([] { EXPECT_EQ(SetSpecialExceptionsFilter(0), 0); }).join();
    EXPECT_EQ(DeleteExceptionFilterObject(), 1);
    EXPECT_EQ(DeleteExceptionFilterObject(), 0);
  }).join();
}

TEST(ExceptionFilters, RemoveAllForgetsEveryThreadsObject) {
  // Clears objects left by earlier tests, so that the count below is exactly 2.
  RemoveAllExceptions();
  EXPECT_EQ(CreateExceptionFilterObject(), 1);
  // This thread ends without deleting its object, which stays counted: 1 here and 1 on the main
  // thread make 2.
  std::thread([] { EXPECT_EQ(CreateExceptionFilterObject(), 1); }).join();
  EXPECT_EQ(RemoveAllExceptions(), 2);
  EXPECT_EQ(SetSpecialExceptionsFilter(0), 0);
  EXPECT_EQ(DeleteExceptionFilterObject(), 0);
}

}  // namespace
