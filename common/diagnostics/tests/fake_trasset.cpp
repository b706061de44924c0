#include "fake_trasset.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "platform/loader.h"

namespace {

struct Recorded {
  std::mutex mutex;
  std::vector<OutputCall> outputs;
  std::vector<AssertCall> asserts;
  std::vector<int32_t> setFilterArguments;
  int maxLengthCalls = 0;
};

Recorded& Record() {
  static Recorded recorded;
  return recorded;
}

int32_t DiagAssertA(int32_t code, const char* expression, const char* file, int32_t line) {
  std::lock_guard lock(Record().mutex);
  Record().asserts.push_back({code, expression, file, line});
  return 0;
}

int32_t DiagOutputA(const char* format, ...) {
  OutputCall call;
  size_t length = std::strlen(format);
  call.text.assign(format, length);
  call.secondNul = format[length + 1] == '\0';
  va_list values;
  va_start(values, format);
  for (int32_t& value : call.values) value = va_arg(values, int32_t);
  va_end(values);
  std::lock_guard lock(Record().mutex);
  Record().outputs.push_back(std::move(call));
  return 0;
}

int32_t CreateExceptionFilterObject() { return FakeTrasset::kCreateResult; }

int32_t SetSpecialExceptionsFilter(int32_t argument) {
  std::lock_guard lock(Record().mutex);
  Record().setFilterArguments.push_back(argument);
  return FakeTrasset::kSetResult;
}

int32_t DeleteExceptionFilterObject() { return FakeTrasset::kDeleteResult; }

int32_t RemoveAllExceptions() { return 0; }

int32_t GetMaxLengthDiagString() {
  std::lock_guard lock(Record().mutex);
  ++Record().maxLengthCalls;
  return FakeTrasset::kMaxLengthResult;
}

template <class Function>
void* Address(Function function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

FakeTrasset::FakeTrasset(unsigned functions) {
  {
    std::lock_guard lock(Record().mutex);
    Record().outputs.clear();
    Record().asserts.clear();
    Record().setFilterArguments.clear();
    Record().maxLengthCalls = 0;
  }
  std::map<std::string, void*> exports;
  if (functions & kAssert) exports["DiagAssertA"] = Address(&DiagAssertA);
  if (functions & kOutput) exports["DiagOutputA"] = Address(&DiagOutputA);
  if (functions & kFilters) {
    exports["CreateExceptionFilterObject"] = Address(&CreateExceptionFilterObject);
    exports["SetSpecialExceptionsFilter"] = Address(&SetSpecialExceptionsFilter);
    exports["DeleteExceptionFilterObject"] = Address(&DeleteExceptionFilterObject);
    exports["RemoveAllExceptions"] = Address(&RemoveAllExceptions);
  }
  if (functions & kMaxLength) exports["GetMaxLengthDiagString"] = Address(&GetMaxLengthDiagString);
  platform::fake_modules::Register("Trasset.dll", std::move(exports));
}

FakeTrasset::~FakeTrasset() { platform::fake_modules::Remove("Trasset.dll"); }

std::vector<OutputCall> FakeTrasset::outputs() const {
  std::lock_guard lock(Record().mutex);
  return Record().outputs;
}

std::vector<AssertCall> FakeTrasset::asserts() const {
  std::lock_guard lock(Record().mutex);
  return Record().asserts;
}

int FakeTrasset::maxLengthCalls() const {
  std::lock_guard lock(Record().mutex);
  return Record().maxLengthCalls;
}

std::vector<int32_t> FakeTrasset::setFilterArguments() const {
  std::lock_guard lock(Record().mutex);
  return Record().setFilterArguments;
}

int FakeTrasset::loads() const { return platform::fake_modules::LoadCount("Trasset.dll"); }

int FakeTrasset::frees() const { return platform::fake_modules::FreeCount("Trasset.dll"); }
