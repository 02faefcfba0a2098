// Connect, create a table, insert rows with parameters inside a transaction, and query them.
//
//   example_connect_query DATABASE [USER [PASSWORD]]
//
// DATABASE is a file made by `qorsql init` or `qorinit` (user dba, password sql by default).
// The session starts the engine in this process when no server runs it (stWorkgroup); the
// driver finds libdblib7.so beside its own library, or set LibraryPath.
#include <cstdlib>
#include <iostream>
#include <string>

#include "asa/QorAsa.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: example_connect_query DATABASE [USER [PASSWORD]]\n";
    return 2;
  }
  try {
    qor::TAsaSession session;
    session.SetLoginDatabase(argv[1]);
    session.SetLoginUser(argc > 2 ? argv[2] : "dba");
    session.SetLoginPassword(argc > 3 ? argv[3] : "sql");
    session.SetServerType(qor::stWorkgroup);
    session.SetWantExceptions(true);  // errors raise qor::EAsaException
    session.Open();
    std::cout << "connected to engine " << session.GetLibraryVersion() << "\n";

    qor::TAsaSQL sql;
    sql.SetSession(&session);
    sql.SetWantExceptions(true);
    sql.ExecuteImmediate("create table if not exists city (id int primary key, name varchar(40), people int)");

    // All three rows or none: the transaction is committed only when every insert worked.
    session.StartTransaction();
    try {
      const char* names[] = {"Lyon", "Porto", "Gdansk"};
      const int people[] = {522000, 232000, 486000};
      if (!sql.PrepareExecute("insert into city (id, name, people) values (:id, :name, :people)"))
        throw std::runtime_error(sql.GetLastError());
      for (int i = 0; i < 3; ++i)
        sql.ExecutePrepared({host::Variant(i + 1), host::Variant(names[i]), host::Variant(people[i])});
      session.Commit();
    } catch (...) {
      session.Rollback();
      throw;
    }

    // A parameterised query; the cursor is positioned on the first row when OpenRead returns true.
    int rows = 0;
    for (bool row =
             sql.OpenRead("select name, people from city where people > :min order by name", {host::Variant(300000)});
         row; row = sql.Next()) {
      std::cout << host::VarToStr(sql.GetFieldValue(host::Variant("name"))) << " "
                << host::VarToStr(sql.GetFieldValue(host::Variant("people"))) << "\n";
      ++rows;
    }
    sql.Close();

    // Errors a program can branch on: the SQLCODE by name and the SQLSTATE.
    try {
      sql.ExecuteImmediate("insert into city values (1, 'Lyon again', 0)");
    } catch (const qor::EAsaException& e) {
      if (e.ErrorCode == qor::SQLE_PRIMARY_KEY_NOT_UNIQUE)
        std::cout << "duplicate key refused (SQLSTATE " << e.SQLState << ")\n";
      else
        throw;
    }
    session.Rollback();
    session.Close();
    std::cout << rows << " rows\n";
    return rows == 2 ? EXIT_SUCCESS : EXIT_FAILURE;
  } catch (const std::exception& e) {
    std::cerr << "example_connect_query: " << e.what() << "\n";
    return EXIT_FAILURE;
  }
}
