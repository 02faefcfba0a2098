// The application object: message boxes answered by a handler, exception
// handling and help.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/Forms.h"

using namespace host;

namespace {

// Checks how the global Application object answers message boxes, reports exceptions and passes on
// help requests. Each test sets lambdas as hooks, calls a method and compares what the lambda
// captured with what came back; calls made with no hook set check the fallback. The lambdas
// capture the test's locals by reference while Application lives on, so TearDown must clear all
// four hooks. A hook left set would write to dead variables when a later test reached it.
class ApplicationHooks : public testing::Test {
 protected:
  void TearDown() override {
    Application->OnMessageBox = nullptr;
    Application->OnException = nullptr;
    Application->OnHelp = nullptr;
    Application->OnHelpContext = nullptr;
  }
};

TEST_F(ApplicationHooks, MessageBoxAsksTheHandlerAndReturnsItsAnswer) {
  std::string text, caption;
  int flags = -1;
  Application->OnMessageBox = [&](const std::string& T, const std::string& C, int F) {
    text = T;
    caption = C;
    flags = F;
    return IDNO;
  };
  EXPECT_EQ(Application->MessageBox("Delete?", "Quorbase", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(text, "Delete?");
  EXPECT_EQ(caption, "Quorbase");
  EXPECT_EQ(flags, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(ApplicationHooks, WithoutAHandlerTheDefaultButtonAnswers) {
  struct Row {
    int Flags, Answer;
  } rows[] = {{MB_OK, IDOK},
              {MB_OKCANCEL, IDOK},
              {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
              {MB_YESNO, IDYES},
              {MB_YESNO | MB_DEFBUTTON2, IDNO},
              {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
              {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
              {MB_RETRYCANCEL, IDRETRY}};
  // The default button goes by its position in the button set. MB_YESNOCANCEL offers Yes, No,
  // Cancel, so MB_DEFBUTTON3 gives IDCANCEL; with no MB_DEFBUTTON flag the first button answers,
  // so MB_RETRYCANCEL gives IDRETRY.
  for (const Row& r : rows) EXPECT_EQ(TApplication::DefaultAnswer(r.Flags), r.Answer) << r.Flags;
  // With no handler the text goes to stderr, so capturing has to start before the call.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Application->MessageBox("hello", "cap", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("hello"), std::string::npos);
}

TEST_F(ApplicationHooks, HandleExceptionShowsTheMessageWithAnErrorIcon) {
  std::string text;
  int flags = 0;
  Application->OnMessageBox = [&](const std::string& T, const std::string&, int F) {
    text = T;
    flags = F;
    return IDOK;
  };
  try {
    throw EConvertError("Bad value");
  } catch (...) {
    // HandleException is not passed the exception, so it must be called while a catch block is
    // active. It closes the message with a full stop: "Bad value" is shown as "Bad value."
    Application->HandleException(nullptr);
  }
  EXPECT_EQ(text, "Bad value.");
  EXPECT_EQ(flags, MB_OK | MB_ICONERROR);
}

TEST_F(ApplicationHooks, HandleExceptionPrefersOnExceptionAndIgnoresAbort) {
  int boxes = 0;
  std::string seen;
  TObject sender;
  TObject* seenSender = nullptr;
  Application->OnMessageBox = [&](const std::string&, const std::string&, int) { return ++boxes, IDOK; };
  Application->OnException = [&](TObject* S, const std::exception& E) {
    seenSender = S;
    seen = E.what();
  };
  try {
    throw std::runtime_error("boom");
  } catch (...) {
    Application->HandleException(&sender);
  }
  EXPECT_EQ(seen, "boom");
  EXPECT_EQ(seenSender, &sender);
  // Cleared so that an Abort reaching OnException would leave a trace in seen.
  seen.clear();
  try {
    Abort();
  } catch (...) {
    Application->HandleException(nullptr);
  }
  EXPECT_EQ(seen, "");
  EXPECT_EQ(boxes, 0);
}

TEST_F(ApplicationHooks, HelpGoesToTheHookWhenThereIsOne) {
  EXPECT_FALSE(Application->HelpKeyword("TAsaSession"));
  std::string asked;
  Application->OnHelp = [&](const std::string& K) {
    asked = K;
    return true;
  };
  EXPECT_TRUE(Application->HelpKeyword("TAsaSession"));
  EXPECT_EQ(asked, "TAsaSession");
  // OnHelp answers keywords only; a context number needs OnHelpContext.
  EXPECT_FALSE(Application->HelpContext(5));
  Application->OnHelpContext = [](int C) { return C == 5; };
  EXPECT_TRUE(Application->HelpContext(5));
}

}  // namespace
