// What the Qt tests share: one QApplication on the offscreen platform, and
// in-memory datasets (sequenced, or learning their rows block by block).
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "tests/host/MemDataSet.h"

namespace qortest {

// The application every test runs in; widgets need it, and the offscreen
// platform needs no display.
inline QApplication& App() {
  static int Argc = 1;
  static char Name[] = "test_qt";
  static char* Argv[] = {Name, nullptr};
  static QApplication* A = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(Argc, Argv);
  }();
  return *A;
}

inline void ProcessEvents() {
  App();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A dataset that does not trust its record count (as a database dataset
// without exact row counts): the model learns its rows through fetchMore.
class TUnsequencedMemDataSet : public hosttest::TMemDataSet {
 public:
  using TMemDataSet::TMemDataSet;
  bool IsSequenced() override { return false; }
};

// id, name, qty: N rows "name<i>", qty i * 10.
template <class DS = hosttest::TMemDataSet>
std::unique_ptr<DS> NumberedDataSet(int Rows) {
  using namespace host;
  auto D = std::make_unique<DS>();
  D->SetColumns({{"id", ftInteger}, {"name", ftString, 20}, {"qty", ftInteger}});
  for (int i = 0; i < Rows; ++i) D->AddRow({Variant(i), Variant("name" + std::to_string(i)), Variant(i * 10)});
  return D;
}

}  // namespace qortest

// Readable test output for Qt's strings.
inline void PrintTo(const QString& S, std::ostream* Out) { *Out << '"' << S.toStdString() << '"'; }
inline void PrintTo(const QStringList& L, std::ostream* Out) {
  *Out << '{';
  for (const QString& S : L) *Out << " \"" << S.toStdString() << '"';
  *Out << " }";
}
