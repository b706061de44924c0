/*
 * Checks what a message box answers when no one can click it, and how an installed hook takes
 * over. Without a hook, MessageBox writes caption and text to standard error and returns the
 * default button of its type; with one, the hook receives the arguments and its result becomes the
 * answer. The hook is a single setting for the process, and an empty function removes it.
 */
#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

struct DefaultCase {
  uint32_t type;
  int expected;
};

class HeadlessDefault : public ::testing::TestWithParam<DefaultCase> {};

// Removes any hook a test installed, so the next test starts headless.
class MessageBoxTest : public ::testing::Test {
 protected:
  void TearDown() override { SetMessageBoxHook({}); }
};

TEST_P(HeadlessDefault, AnswersTheDefaultButtonOfTheType) {
  EXPECT_EQ(DefaultButton(GetParam().type), GetParam().expected);
}

// MB_DEFBUTTON2 and MB_DEFBUTTON3 pick by position in the type's button row: MB_YESNOCANCEL has
// Yes, No, Cancel, so the second is IDNO and the third IDCANCEL.
INSTANTIATE_TEST_SUITE_P(
    Types, HeadlessDefault,
    ::testing::Values(DefaultCase{MB_OK, IDOK}, DefaultCase{MB_OKCANCEL, IDOK},
                      DefaultCase{MB_YESNO, IDYES}, DefaultCase{MB_YESNOCANCEL, IDYES},
                      DefaultCase{MB_RETRYCANCEL, IDRETRY}, DefaultCase{MB_ABORTRETRYIGNORE, IDABORT},
                      DefaultCase{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                      DefaultCase{MB_YESNO | MB_DEFBUTTON2, IDNO},
                      DefaultCase{MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
                      DefaultCase{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                      DefaultCase{MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
                      DefaultCase{MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
                      DefaultCase{MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
                      // icons do not change the answer
                      DefaultCase{MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
                      DefaultCase{MB_OKCANCEL | MB_ICONERROR, IDOK},
                      // a default past the last button falls back to the first
                      DefaultCase{MB_OK | MB_DEFBUTTON2, IDOK},
                      DefaultCase{MB_YESNO | MB_DEFBUTTON3, IDYES},
                      DefaultCase{MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY}));

TEST_F(MessageBoxTest, HeadlessLogsTheTextAndAnswersTheDefault) {
  ::testing::internal::CaptureStderr();
  // The Cyrillic text must reach the log byte for byte, as the search below looks for it
  // unchanged.
  const int answer = MessageBox(nullptr, "Удалить фрагмент?", "Veltro", MB_YESNO | MB_DEFBUTTON2);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDNO);
  EXPECT_NE(log.find("MessageBox [Veltro]: Удалить фрагмент?"), std::string::npos) << log;
}

TEST_F(MessageBoxTest, TheHookSeesTheBoxAndItsAnswerIsUsed) {
  HWND seenOwner = nullptr;
  std::string seenText;
  std::string seenCaption;
  uint32_t seenType = 0;
  // The views are copied into strings because they need not outlive the call.
  SetMessageBoxHook([&](HWND owner, std::string_view text, std::string_view caption, uint32_t type) {
    seenOwner = owner;
    seenText = text;
    seenCaption = caption;
    seenType = type;
    return IDCANCEL;
  });
  // An invented handle: it is only passed along and compared.
  HWND owner = reinterpret_cast<HWND>(uintptr_t{0x1234});
  EXPECT_EQ(MessageBox(owner, "text", "caption", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
  EXPECT_EQ(seenOwner, owner);
  EXPECT_EQ(seenText, "text");
  EXPECT_EQ(seenCaption, "caption");
  EXPECT_EQ(seenType, MB_OKCANCEL | MB_ICONWARNING);

  SetMessageBoxHook({});
  // IDCANCEL alone would not show that the hook is gone, since the hook gave the same answer; the
  // IDOK of the next call does.
  EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_OKCANCEL), IDOK) << "headless again";
}

TEST_F(MessageBoxTest, AHookMayReplaceItselfWhileItRuns) {
  int calls = 0;
  SetMessageBoxHook([&](HWND, std::string_view, std::string_view, uint32_t) {
    ++calls;
    SetMessageBoxHook({});  // no lock is held, and this hook stays alive until it returns
    return IDNO;
  });
  EXPECT_EQ(MessageBox(nullptr, "a", "b", MB_YESNO), IDNO);
  // The hook answered No once and removed itself, so this call gets the default, Yes, and the
  // count stays at 1.
  EXPECT_EQ(MessageBox(nullptr, "a", "b", MB_YESNO), IDYES);
  EXPECT_EQ(calls, 1);
}

}  // namespace
