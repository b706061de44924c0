// Each deliverable's bridge copy keeps its own state: binding Trasset in one
// library does not bind it in another loaded into the same process.
#include <gtest/gtest.h>

#include "fake_trasset.h"
#include "platform/loader.h"

namespace {

// The function pointers lead into the module, so they may be called only until it is freed. They
// stay null when the module did not load, or where a name was not found.
struct Copy {
  platform::ModuleHandle module = nullptr;
  void (*load)() = nullptr;
  void (*free)() = nullptr;
  void (*output)(const char*) = nullptr;
  void (*assertion)(const char*) = nullptr;
};

Copy LoadCopy(const char* name) {
  Copy copy;
  copy.module = platform::LoadLibrary(name);
  if (copy.module == nullptr) return copy;
  copy.load = platform::GetProc<void (*)()>(copy.module, "DiagCopyLoad");
  copy.free = platform::GetProc<void (*)()>(copy.module, "DiagCopyFree");
  copy.output = platform::GetProc<void (*)(const char*)>(copy.module, "DiagCopyOutput");
  copy.assertion = platform::GetProc<void (*)(const char*)>(copy.module, "DiagCopyAssert");
  return copy;
}

}  // namespace

TEST(BridgeCopies, KeepSeparateState) {
  Copy first = LoadCopy("DiagCopyA.dll");
  Copy second = LoadCopy("DiagCopyB.dll");
  ASSERT_NE(first.module, nullptr);
  ASSERT_NE(second.module, nullptr);
  ASSERT_TRUE(first.load && first.free && first.output && first.assertion);
  ASSERT_TRUE(second.load && second.free && second.output && second.assertion);
  // An exported DiagOutputLine would show that the bridge functions are visible outside the
  // library, where copies could be mixed up.
  EXPECT_EQ(platform::GetProcAddress(first.module, "DiagOutputLine"), nullptr) << "the bridge stays hidden";

  {
    FakeTrasset trasset;
    first.load();
    EXPECT_EQ(trasset.loads(), 1);
    // The block comes after the first copy has bound its functions and before the second looks for
    // the library, so only the first one is connected.
    platform::fake_modules::Block("Trasset.dll");
    second.load();

    first.output("from the first");
    second.output("from the second");
    first.assertion("first assertion");
    second.assertion("second assertion");

    // Both copies sent a line and an assertion; one of each arrives, since the second copy's slots
    // are null.
    std::vector<OutputCall> outputs = trasset.outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].text, "from the first\r\n");
    std::vector<AssertCall> asserts = trasset.asserts();
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(asserts[0].expression, "first assertion");

    // The second copy has no library handle, so this free only resets its own state. The line sent
    // next proves that the first copy's slots were not touched.
    second.free();
    first.output("first still bound");
    EXPECT_EQ(trasset.outputs().size(), 2u) << "freeing one copy leaves the other bound";
    // Unbinds the first copy while the fake library still exists.
    first.free();
  }
  platform::fake_modules::Clear();
  // Unloaded last, because load, free and the other pointers run code inside these modules.
  platform::FreeLibrary(second.module);
  platform::FreeLibrary(first.module);
}
