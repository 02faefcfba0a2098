// The catalog helpers.
#include "base/QorApp.h"

#include <initializer_list>
#include <memory>

#include "base/QorSession.h"
#include "base/QorUtil.h"
#include "dataset/QorCustomDataset.h"
#include "host/Forms.h"
#include "host/System.h"

namespace qor {

namespace {

// Adds the named sessions Owner owns directly, in component order.
void AddSessions(host::TComponent* Owner, host::TStringList& Names) {
  for (int i = 0; i < Owner->GetComponentCount(); ++i) {
    auto* session = dynamic_cast<TQuorSession*>(Owner->GetComponent(i));
    if (!session || host::Trim(session->GetLoginDatabase()).empty()) continue;
    // A LoginDatabase file Sales.db is listed as "Sales". The session travels as the line's
    // object, which QorFindDatabase casts back.
    Names.AddObject(QorExtractFilePrefix(host::ExtractFileName(session->GetLoginDatabase())), session);
  }
}

// Runs one catalogue query on the database's session and adds column Column
// of each row to List (steps shared by the table and procedure lists).
void ReadNames(const std::string& DatabaseName, std::initializer_list<const char*> Lines, const char* Column,
               host::TStrings* List, TQuorCustomDatasetClass DatasetClass) {
  // Thrown before BeginUpdate, so no EndUpdate is owed.
  if (!List) throw EQuorException("No list to fill", 0, 0);
  List->BeginUpdate();
  try {
    List->Clear();
    TQuorSession* session = QorFindDatabase(DatabaseName);
    if (session) {
      // Checked only once a session is found: an unknown database gives an empty list even without
      // a class.
      if (!DatasetClass) throw EQuorException("No dataset class to read the catalogue with", 0, 0);
      // Stays outside the inner try, as a session that failed to open must not be closed there.
      session->OpenSession();
      try {
        // Lives inside the inner block, so it is destroyed before CloseSession runs, on success
        // and on error alike.
        std::unique_ptr<TQuorCustomDataset> dataset(DatasetClass(nullptr));
        dataset->SetSession(session);
        for (const char* line : Lines) dataset->GetSQL()->Add(line);
        dataset->Open();
        while (!dataset->GetEof()) {
          List->Add(dataset->FieldByName(Column)->GetAsString());
          dataset->Next();
        }
        dataset->Close();
      } catch (...) {
        session->CloseSession();
        throw;
      }
      session->CloseSession();
    }
  } catch (...) {
    // Balances BeginUpdate on the error path; otherwise the list would stay in its updating state.
    List->EndUpdate();
    throw;
  }
  List->EndUpdate();
}

}  // namespace

void QorGetDatabaseNames(host::TStrings* List) {
  host::TStringList names;
  // Duplicates are ignored only in a sorted list, so both settings are needed for the first
  // session of a name to win.
  names.SetSorted(true);
  names.SetDuplicates(host::dupIgnore);
  for (int i = 0; i < host::Screen->GetFormCount(); ++i) AddSessions(host::Screen->Forms(i), names);
  for (int i = 0; i < host::Screen->GetDataModuleCount(); ++i) AddSessions(host::Screen->DataModules(i), names);
  if (List) List->Assign(&names);
}

TQuorSession* QorFindDatabase(const std::string& Name) {
  // The list is temporary, but the sessions it refers to belong to their forms and data modules,
  // so the result outlives it.
  host::TStringList names;
  QorGetDatabaseNames(&names);
  for (int i = 0; i < names.GetCount(); ++i)
    if (host::SameText(names[i], Name)) return static_cast<TQuorSession*>(names.Objects(i));
  return nullptr;
}

void QorGetTableNames(const std::string& DatabaseName, bool SystemTables, host::TStrings* List,
                      TQuorCustomDatasetClass DatasetClass) {
  if (SystemTables) {
    ReadNames(DatabaseName, {kQorTableNamesSQL, kQorTableNamesOrderSQL}, "table_name", List, DatasetClass);
  } else {
    // The user filter extends the where clause and must therefore come before the order by line.
    ReadNames(DatabaseName, {kQorTableNamesSQL, kQorTableNamesUserSQL, kQorTableNamesOrderSQL}, "table_name", List,
              DatasetClass);
  }
}

void QorGetStoredProcNames(const std::string& DatabaseName, host::TStrings* List,
                           TQuorCustomDatasetClass DatasetClass) {
  ReadNames(DatabaseName, {kQorStoredProcNamesSQL}, "proc_name", List, DatasetClass);
}

}  // namespace qor
