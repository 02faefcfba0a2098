// Catalog helpers for applications: the databases that the sessions on the
// application's forms and data modules point to, the session of a database
// by that name, and the base tables and stored procedures of such a
// database. A database is named after the file of its session's
// LoginDatabase, without folder and extension; the helpers use the sessions
// that exist and create none of their own. The database name only selects a
// session: it never reaches SQL.
#pragma once

#include <string>

#include "host/Classes.h"

namespace qor {

class TQuorSession;
class TQuorCustomDataset;

// A class reference to a driver's query dataset class: makes one with the
// given owner (TAsaDataset: QorDatasetClass<TAsaDataset>).
using TQuorCustomDatasetClass = TQuorCustomDataset* (*)(host::TComponent* Owner);
template <class T>
TQuorCustomDataset* QorCreateDataset(host::TComponent* Owner) {
  return new T(Owner);
}
template <class T>
constexpr TQuorCustomDatasetClass QorDatasetClass() {
  return &QorCreateDataset<T>;
}

// The catalogue queries, line by line.
inline constexpr const char* kQorTableNamesSQL = "select table_name from sys.systable where table_type='BASE'";
inline constexpr const char* kQorTableNamesUserSQL = " and creator=1";
inline constexpr const char* kQorTableNamesOrderSQL = " order by 1";
inline constexpr const char* kQorStoredProcNamesSQL = "select proc_name from sys.sysprocedure order by 1";

// Replaces List with the database names of the sessions owned by the
// screen's forms (in the screen's order, then component order), then by its
// data modules, sorted ignoring case, each with its session as the line's
// object. A name found twice (ignoring case) keeps the first session; a
// session with a blank LoginDatabase has no name.
void QorGetDatabaseNames(host::TStrings* List);
// The session of the database Name (ignoring case), or nullptr.
TQuorSession* QorFindDatabase(const std::string& Name);
// Fills List with the base tables of database DatabaseName, in name order:
// with SystemTables false only those of user 1, with true all of them. An
// unknown name leaves List empty. The session is opened for the query and
// closed after it (disconnecting unless it keeps its connection); errors
// propagate after that, with the names read so far left in List.
// EQuorException when DatasetClass is nil.
void QorGetTableNames(const std::string& DatabaseName, bool SystemTables, host::TStrings* List,
                      TQuorCustomDatasetClass DatasetClass);
// The same for the stored procedures.
void QorGetStoredProcNames(const std::string& DatabaseName, host::TStrings* List, TQuorCustomDatasetClass DatasetClass);

}  // namespace qor
