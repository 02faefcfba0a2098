// The application object, as far as a library without a user interface of its
// own needs one: a modal message box whose answer comes from a pluggable
// handler (a test or a tool supplies it), the handling of exceptions that
// reach the top of an event, and the help-keyword hook.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "host/Classes.h"

namespace host {

// Message box flags and answers, numbered as the host environment numbers them.
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_OKCANCEL = 0x01;
inline constexpr int MB_ABORTRETRYIGNORE = 0x02;
inline constexpr int MB_YESNOCANCEL = 0x03;
inline constexpr int MB_YESNO = 0x04;
inline constexpr int MB_RETRYCANCEL = 0x05;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONSTOP = MB_ICONERROR;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;
inline constexpr int MB_DEFBUTTON1 = 0x000;
inline constexpr int MB_DEFBUTTON2 = 0x100;
inline constexpr int MB_DEFBUTTON3 = 0x200;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class TApplication : public TComponent {
 public:
  using TMessageBoxHandler = std::function<int(const std::string& Text, const std::string& Caption, int Flags)>;
  using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;
  using THelpHandler = std::function<bool(const std::string& Keyword)>;

  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  // Shows a modal message box. With OnMessageBox set, its answer is returned;
  // without, the text goes to standard error and the default button answers.
  int MessageBox(const std::string& Text, const std::string& Caption, int Flags);
  // The answer of the default button of a box with these flags.
  static int DefaultAnswer(int Flags);

  // Handles the exception being handled (or E): OnException when set,
  // otherwise ShowException. EAbort is silent.
  void HandleException(TObject* Sender);
  void HandleException(TObject* Sender, const std::exception& E);
  // A message box with the exception's message, the application's title and
  // an error icon.
  void ShowException(const std::exception& E);

  // Asks the help hook for Keyword; false when none is set or it declines.
  bool HelpKeyword(const std::string& Keyword);
  bool HelpContext(int Context);

  std::string GetTitle() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }

  TMessageBoxHandler OnMessageBox;
  TExceptionEvent OnException;
  THelpHandler OnHelp;
  std::function<bool(int Context)> OnHelpContext;

 private:
  std::string FTitle = "Application";
};

// The process's application object.
extern TApplication* const Application;

}  // namespace host
