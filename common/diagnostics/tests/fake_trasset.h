// A stand-in for Trasset, registered through the loader's fake modules as
// "Trasset.dll": it records every call it receives, with the exact text and
// all seven values after the format. One per test at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct OutputCall {
  std::string text;              // the format up to its first NUL
  bool secondNul = false;        // another NUL follows the terminating one
  std::array<int32_t, 7> values{};
};

struct AssertCall {
  int32_t code = -1;
  std::string expression;
  std::string file;
  int32_t line = 0;
};

class FakeTrasset {
 public:
  // Which functions the fake library exports.
  enum Functions : unsigned {
    kAssert = 1,
    kOutput = 2,
    kFilters = 4,  // the four exception-filter functions
    kMaxLength = 8,
    kAll = 15,
  };
  static constexpr int32_t kCreateResult = 11;
  static constexpr int32_t kSetResult = 12;
  static constexpr int32_t kDeleteResult = 13;
  static constexpr int32_t kMaxLengthResult = 4096;

  explicit FakeTrasset(unsigned functions = kAll);
  ~FakeTrasset();
  FakeTrasset(const FakeTrasset&) = delete;
  FakeTrasset& operator=(const FakeTrasset&) = delete;

  std::vector<OutputCall> outputs() const;
  std::vector<AssertCall> asserts() const;
  int maxLengthCalls() const;
  // The arguments SetSpecialExceptionsFilter received, in order.
  std::vector<int32_t> setFilterArguments() const;
  int loads() const;
  int frees() const;
};
