// The application object: message boxes answered by a handler, exception
// handling and the help hook.
#include "host/Forms.h"

#include <cstdio>

namespace host {

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}
TApplication::~TApplication() = default;

int TApplication::DefaultAnswer(int Flags) {
  static const int kButtons[6][3] = {{IDOK, IDOK, IDOK},         {IDOK, IDCANCEL, IDCANCEL},
                                     {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
                                     {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL}};
  int kind = Flags & 0x0F;
  if (kind > 5) kind = 0;
  int def = (Flags >> 8) & 0x0F;
  if (def > 2) def = 0;
  return kButtons[kind][def];
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, int Flags) {
  if (OnMessageBox) return OnMessageBox(Text, Caption, Flags);
  std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Text.c_str());
  return DefaultAnswer(Flags);
}

void TApplication::HandleException(TObject* Sender) {
  std::exception_ptr e = std::current_exception();
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    HandleException(Sender, ex);
  } catch (...) {
    HandleException(Sender, Exception("Unknown exception"));
  }
}

void TApplication::HandleException(TObject* Sender, const std::exception& E) {
  if (dynamic_cast<const EAbort*>(&E)) return;
  if (OnException) {
    OnException(Sender, E);
  } else {
    ShowException(E);
  }
}

void TApplication::ShowException(const std::exception& E) {
  std::string msg = E.what();
  if (!msg.empty() && msg.back() != '.') msg += '.';
  MessageBox(msg, FTitle, MB_OK | MB_ICONERROR);
}

bool TApplication::HelpKeyword(const std::string& Keyword) { return OnHelp ? OnHelp(Keyword) : false; }

bool TApplication::HelpContext(int Context) { return OnHelpContext ? OnHelpContext(Context) : false; }

namespace {
TApplication gApplication(nullptr);
}  // namespace

// Constant-initialized, so valid even during other libraries' static setup.
TApplication* const Application = &gApplication;

}  // namespace host
