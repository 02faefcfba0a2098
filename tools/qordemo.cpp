// qordemo: the program behind `./quor demo`. It creates the demo database with qorinit when the
// file is missing and fills it from the demo script, connects to it with a TAsaSession that
// starts the engine in this process, prints the engine version and the connection information,
// then runs the demo's queries through a TAsaSQL and prints their rows. It shows the orders of
// each customer through a master/detail pair of TAsaDatasets, edits an order, and shows how an
// edit is refused when a second connection changed the order first. Last it calls the demo's
// stored procedure through a TAsaStoredProc (output parameters, then its result set) and lists
// the database's tables and procedures with the catalog helpers, which find the session on the
// program's data module.
//
//   qordemo DATABASE DEMO_SQL LIBRARY_FOLDER [USER [PASSWORD]]
//
// USER and PASSWORD default to those qorinit gives a new database's first user.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "asa/QorAsa.h"
#include "asa/QorAsaDS.h"
#include "base/QorApp.h"
#include "base/QorUtil.h"
#include "dataset/QorBasDS.h"
#include "host/Forms.h"
#include "host/System.h"

namespace {

// The folder of this program: qorinit is built beside it.
std::string ProgramFolder() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  return host::ExtractFilePath(std::string(buf.data(), static_cast<std::size_t>(n)));
}

// The script's statements: separated by lines that hold only "go"; comment lines dropped.
std::vector<std::string> ReadScript(const std::string& Path) {
  std::ifstream in(Path);
  if (!in) throw std::runtime_error("cannot read " + Path);
  std::vector<std::string> statements;
  std::string line, current;
  auto flush = [&] {
    if (current.find_first_not_of(" \t\r\n") != std::string::npos) statements.push_back(current);
    current.clear();
  };
  while (std::getline(in, line)) {
    std::string t = host::Trim(line);
    if (host::SameText(t, "go")) {
      flush();
    } else if (t.rfind("--", 0) != 0) {
      current += line + "\n";
    }
  }
  flush();
  return statements;
}

// Whether the catalogue query Text (one input value, Name) counts a row.
bool InCatalog(qor::TAsaSession& Session, const char* Text, const std::string& Name) {
  qor::TAsaSQL query;
  query.SetSession(&Session);
  query.SetWantExceptions(true);
  bool found = query.OpenRead(Text, {host::Variant(Name)}) && host::VarToInt(query.GetFieldValue(host::Variant(0))) > 0;
  query.Close();
  return found;
}

bool HasDemoTables(qor::TAsaSession& Session) {
  return InCatalog(Session, "select count(*) from sys.systable where table_name = :name", "sales_order");
}

bool HasDemoProcedure(qor::TAsaSession& Session) {
  return InCatalog(Session, "select count(*) from sys.sysprocedure where proc_name = :name", "customer_orders");
}

bool IsProcedureStatement(const std::string& Statement) {
  const std::string t = host::UpperCase(host::Trim(Statement));
  return t.rfind("CREATE PROCEDURE", 0) == 0;
}

// Runs the statements of the demo script that Wanted picks, all or nothing; returns how many ran.
template <class Pick>
std::size_t RunScript(qor::TAsaSession& Session, const std::string& Path, Pick Wanted) {
  qor::TAsaSQL script;
  script.SetSession(&Session);
  script.SetWantExceptions(true);
  Session.StartTransaction();
  std::size_t count = 0;
  try {
    for (const std::string& statement : ReadScript(Path)) {
      if (!Wanted(statement)) continue;
      script.ExecuteImmediate(statement);
      ++count;
    }
    Session.Commit();
  } catch (...) {
    Session.Rollback();
    throw;
  }
  return count;
}

std::string CellText(const host::Variant& V) { return host::VarIsNull(V) ? "NULL" : host::VarToStr(V); }

// Runs a query and prints its rows as an aligned table.
void PrintQuery(qor::TAsaSession& Session, const std::string& Title, const std::string& SQL,
                const qor::TQuorValues& Values) {
  qor::TAsaSQL query;
  query.SetSession(&Session);
  query.SetWantExceptions(true);
  std::vector<std::vector<std::string>> rows;
  for (bool more = query.OpenRead(SQL, Values); more; more = query.Next()) {
    std::vector<std::string> row;
    for (int32_t c = 0; c < query.GetFieldCount(); ++c) row.push_back(CellText(query.GetFieldValue(host::Variant(c))));
    rows.push_back(std::move(row));
  }
  std::vector<std::string> header;
  for (int32_t c = 0; c < query.GetFieldCount(); ++c) header.push_back(query.GetFieldName(c));
  query.Close();

  std::vector<std::size_t> width(header.size());
  for (std::size_t c = 0; c < header.size(); ++c) {
    width[c] = header[c].size();
    for (const auto& r : rows) width[c] = std::max(width[c], r[c].size());
  }
  auto print = [&](const std::vector<std::string>& r) {
    std::cout << " ";
    for (std::size_t c = 0; c < r.size(); ++c) {
      std::cout << " " << r[c];
      if (c + 1 < r.size()) std::cout << std::string(width[c] - r[c].size(), ' ') << " |";
    }
    std::cout << "\n";
  };
  std::cout << "\n" << Title << "\n";
  print(header);
  std::size_t total = header.empty() ? 0 : header.size() * 3 - 1;
  for (std::size_t w : width) total += w;
  std::cout << "  " << std::string(total, '-') << "\n";
  for (const auto& r : rows) print(r);
  std::cout << "  (" << rows.size() << (rows.size() == 1 ? " row)" : " rows)") << "\n";
}

// Customers and, for each, its orders: the detail dataset follows the master's record.
void PrintCustomersWithOrders(qor::TAsaDataset& Customers, qor::TAsaDataset& Orders) {
  std::cout << "\nOrders by customer (master/detail):\n";
  for (Customers.First(); !Customers.GetEof(); Customers.Next()) {
    std::cout << "  " << Customers.FieldByName("name")->GetAsString() << " ("
              << Customers.FieldByName("city")->GetAsString() << ")\n";
    if (Orders.IsEmpty()) std::cout << "      no orders\n";
    for (Orders.First(); !Orders.GetEof(); Orders.Next())
      std::cout << "      order " << Orders.FieldByName("id")->GetAsString() << ": "
                << Orders.FieldByName("quantity")->GetAsString() << " x product "
                << Orders.FieldByName("product_id")->GetAsString() << ", ordered "
                << Orders.FieldByName("ordered")->GetAsString() << "\n";
  }
}

void DatasetDemo(qor::TAsaSession& Session) {
  qor::TAsaDataset customers;
  customers.SetSession(&Session);
  customers.GetSQL()->SetText("select id, name, city from customer order by id");
  host::TDataSource source(nullptr);
  source.SetDataSet(&customers);
  qor::TAsaDataset orders;
  orders.SetSession(&Session);
  orders.SetReadOnly(false);
  orders.GetSQL()->SetText(
      "select id, product_id, quantity, ordered from sales_order where customer_id = :id order by id");
  orders.SetDataSource(&source);
  customers.Open();
  orders.Open();
  PrintCustomersWithOrders(customers, orders);

  // Edit the first order of the first customer, then change it from a second connection.
  customers.First();
  orders.First();
  const int32_t order = orders.FieldByName("id")->GetAsInteger();
  const int32_t quantity = orders.FieldByName("quantity")->GetAsInteger();
  orders.Edit();
  orders.FieldByName("quantity")->SetAsInteger(quantity + 1);
  orders.Post();
  std::cout << "\nEdited order " << order << ": quantity " << quantity << " -> "
            << orders.FieldByName("quantity")->GetAsInteger() << "\n";

  qor::TAsaSession other;
  other.SetLibraryPath(Session.GetLibraryPath());
  other.SetLoginDatabase(Session.GetLoginDatabase());
  other.SetLoginUser(Session.GetLoginUser());
  other.SetLoginPassword(Session.GetLoginPassword());
  other.SetServerType(qor::stWorkgroup);
  other.SetWantExceptions(true);
  other.Open();
  {
    qor::TAsaSQL change;
    change.SetSession(&other);
    change.SetWantExceptions(true);
    change.ExecuteImmediate("update sales_order set quantity = quantity + 5 where id = " + std::to_string(order));
  }
  std::cout << "A second connection added 5 to the quantity of order " << order << "\n";
  try {
    orders.Edit();
    orders.Cancel();
    std::cout << "  the edit went through (unexpected)\n";
  } catch (const host::EDatabaseError& e) {
    std::cout << "  editing it again is refused: " << e.Message << "\n";
  }
  orders.Refresh();
  std::cout << "  after a refresh it shows quantity " << orders.FieldByName("quantity")->GetAsInteger()
            << "; putting back " << quantity << "\n";
  orders.Edit();
  orders.FieldByName("quantity")->SetAsInteger(quantity);
  orders.Post();
  other.Close();
  orders.Close();
  customers.Close();
}

std::string Money(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", Value);
  return text;
}

const char* KindName(qor::TQuorParamType Kind) {
  switch (Kind) {
    case qor::qptInput: return "in";
    case qor::qptInputOutput: return "in/out";
    case qor::qptOutput: return "out";
    case qor::qptResult: return "result";
    default: return "?";
  }
}

// The demo procedure through a TAsaStoredProc: its parameters come from the catalogue; ExecProc
// gives the output values, Open the result set.
void StoredProcDemo(qor::TAsaSession& Session) {
  qor::TAsaStoredProc proc;
  proc.SetSession(&Session);
  proc.SetProcName("customer_orders");
  proc.Prepare();
  std::cout << "\nStored procedure customer_orders (TAsaStoredProc):\n  parameters:";
  for (const qor::TQuorParam* p : proc.GetParams()->Items)
    std::cout << " " << p->Name << " (" << KindName(p->ParamType) << ", " << qor::kQuorFieldTypeNames[p->DataType]
              << ")";
  std::cout << "\n  call: " << host::Trim(proc.GetSQLText()) << "\n";
  for (int customer : {1, 3}) {
    proc.ParamByName("customer")->SetAsInteger(customer);
    proc.ExecProc();
    std::cout << "  customer " << customer << ": orders = " << proc.ParamByName("orders")->GetAsInteger()
              << ", amount = " << Money(proc.ParamByName("amount")->GetAsFloat()) << "\n";
  }
  proc.ParamByName("customer")->SetAsInteger(1);
  proc.Open();
  std::cout << "  result set of customer 1:\n";
  for (proc.First(); !proc.GetEof(); proc.Next()) {
    std::cout << "   ";
    for (int i = 0; i < proc.GetFieldCount(); ++i) {
      host::TField* f = proc.Fields(i);
      const std::string value = f->GetFieldName() == "amount" ? Money(f->GetAsFloat()) : f->GetAsString();
      std::cout << " " << f->GetFieldName() << "=" << value;
    }
    std::cout << "\n";
  }
  proc.Close();
  proc.UnPrepare();
}

// The catalog helpers: the database is found by its name among the sessions of the screen's
// forms and data modules.
void CatalogDemo(const std::string& DatabaseFile) {
  host::TStringList names;
  qor::QorGetDatabaseNames(&names);
  const std::string database = qor::QorExtractFilePrefix(host::ExtractFileName(DatabaseFile));
  std::cout << "\nDatabases of the screen's sessions (QorGetDatabaseNames):";
  for (int i = 0; i < names.GetCount(); ++i) std::cout << " " << names[i];
  host::TStringList list;
  qor::QorGetTableNames(database, false, &list, qor::QorDatasetClass<qor::TAsaDataset>());
  std::cout << "\nTables of " << database << " (QorGetTableNames):";
  for (int i = 0; i < list.GetCount(); ++i) std::cout << " " << list[i];
  qor::QorGetStoredProcNames(database, &list, qor::QorDatasetClass<qor::TAsaDataset>());
  std::cout << "\nStored procedures of " << database << " (QorGetStoredProcNames):";
  for (int i = 0; i < list.GetCount(); ++i) std::cout << " " << list[i];
  std::cout << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: qordemo DATABASE DEMO_SQL LIBRARY_FOLDER [USER [PASSWORD]]\n";
    return 2;
  }
  // Absolute, so that the messages name the file that was used.
  const std::string database = std::filesystem::absolute(argv[1]).string();
  const std::string libraryFolder = argv[3];
  const std::string user = argc > 4 ? argv[4] : "dba";
  const std::string password = argc > 5 ? argv[5] : "sql";

  if (!host::FileExists(database)) {
    const std::string init = ProgramFolder() + "qorinit";
    std::cout << "Creating " << database << std::endl;
    // A file name starting with "-" would read as an option.
    const std::string file = database.rfind('-', 0) == 0 ? "./" + database : database;
    if (host::RunProgram({init, file, "--user", user, "--password", password}) != 0) {
      std::cerr << "qordemo: " << init << " could not create " << database << "\n";
      return 1;
    }
  }

  try {
    // The session lives on a data module, as an application places it: the catalog helpers
    // find it there.
    host::TDataModule module(nullptr);
    module.SetName("DemoData");
    qor::TAsaSession& session = *new qor::TAsaSession(&module);
    session.SetName("DemoSession");
    session.SetLibraryPath(libraryFolder);
    session.SetLoginDatabase(database);
    session.SetLoginUser(user);
    session.SetLoginPassword(password);
    session.SetServerType(qor::stWorkgroup);
    session.SetWantExceptions(true);
    session.Open();

    std::string engine, name;
    session.GetConnectionInfo(qor::ciEngineName, engine);
    session.GetConnectionInfo(qor::ciDatabaseName, name);
    std::cout << "Connected with " << qor::szQuorLibraryName << " " << qor::szQuorDBVersion << "\n"
              << "  engine version: " << session.GetLibraryVersion() << "\n"
              << "  engine name:    " << engine << "\n"
              << "  database name:  " << name << "\n"
              << "  database file:  " << database << "\n";

    // Fill the database from the demo script, all or nothing, so that a run that failed halfway
    // is simply repeated by the next one. A database made by an older demo gets what it lacks.
    if (!HasDemoTables(session)) {
      const std::size_t count = RunScript(session, argv[2], [](const std::string&) { return true; });
      std::cout << "Loaded the demo script: " << count << " statements\n";
    } else if (!HasDemoProcedure(session)) {
      const std::size_t count = RunScript(session, argv[2], IsProcedureStatement);
      std::cout << "Added the demo script's procedures: " << count << " statements\n";
    }

    PrintQuery(session, "Orders:",
               "select o.id, c.name as customer, p.name as product, o.quantity,"
               " p.price * o.quantity as amount, o.ordered"
               " from sales_order o join customer c on c.id = o.customer_id"
               " join product p on p.id = o.product_id order by o.id",
               {});
    PrintQuery(session, "Customers with a credit above 1000:",
               "select name, city, credit, since from customer where credit > :min order by name",
               {host::Variant(1000)});
    DatasetDemo(session);
    StoredProcDemo(session);
    CatalogDemo(database);
    session.Close();
  } catch (const std::exception& e) {
    std::cerr << "qordemo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
