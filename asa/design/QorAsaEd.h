// Design-time editors of the SQL Anywhere components: the About verb of the
// session and the list of the database's stored procedures for a stored
// procedure's name. The registration units of the driver (QorAsa, QorAsaDS,
// QorAsaEd) run when a designer loads the driver's package "QorSa".
#pragma once

#include <string>

#include "design/QorProps.h"
#include "host/Designer.h"

namespace qor {

// Shows the about box "for Sybase SQL Anywhere".
class TAsaAboutComponentEditor : public TQuorAboutComponentEditor {
 public:
  using TQuorAboutComponentEditor::TQuorAboutComponentEditor;
  void Edit() override;
};

// The stored procedures of the database that the first edited component's
// session reaches, as a sorted value list offered for several selected
// stored procedures too. Errors (no session, no connection) propagate.
class TAsaStoredProcNameProperty : public host::TStringProperty {
 public:
  using host::TStringProperty::TStringProperty;
  host::TPropertyAttributes GetAttributes() override;
  void GetValues(const host::TGetStrProc& Proc) override;
};

inline constexpr const char* kAsaDatabaseName = "Sybase SQL Anywhere";
inline constexpr const char* kAsaStoredProcNamesSQL = "select proc_name from sys.sysprocedure order by 1";

}  // namespace qor
