// qorbrowse: a small data browser over a database file. Tables and procedures
// on the left, the chosen table in an editable grid, the database's messages
// in the status line.
//
//   qorbrowse [DATABASE [USER]] [--lib-path FOLDER]
//
// The password is typed into the window; it is never taken from the command line.
#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <string>

#include "base/QorTypes.h"

#include "tools/qorbrowse_window.h"

int main(int argc, char** argv) {
  // Answered before any window system is needed.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: qorbrowse [DATABASE [USER]] [--lib-path FOLDER]\n"
          "The password is typed into the window; it is never taken from the command line.\n");
      return 0;
    }
    if (a == "--version") {
      std::printf("qorbrowse (Quorbase) %s\n", qor::szQuorDBVersion);
      return 0;
    }
  }
  QApplication App(argc, argv);
  QStringList Args = QCoreApplication::arguments().mid(1);
  TQorBrowser W;
  int Lib = static_cast<int>(Args.indexOf(QStringLiteral("--lib-path")));
  if (Lib >= 0) {
    if (Lib + 1 < Args.size()) W.SetLibraryPath(Args[Lib + 1]);
    Args.remove(Lib, std::min<qsizetype>(2, Args.size() - Lib));
  }
  W.SetConnection(Args.value(0), Args.value(1, QStringLiteral("dba")), QString());
  W.show();
  return App.exec();
}
