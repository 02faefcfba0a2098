// What the benchmarks share: a temporary folder with a database made by qorinit and a session on
// it, and a raw SQLite connection opened as the engine opens its own, so that every figure is a
// ratio to the same physical limit.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "asa/QorAsa.h"
#include "host/System.h"

namespace bench {

struct TBenchWorld {
  std::filesystem::path Folder;
  std::unique_ptr<qor::TAsaSession> Session;
  sqlite3* Raw = nullptr;

  // Prefix names the temporary folder, DbName the database file in it.
  TBenchWorld(const std::string& Prefix, const std::string& DbName) {
    std::string tmpl = "/tmp/" + Prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder");
    Folder = tmpl;
    const std::string db = (Folder / DbName).string();
    if (host::RunProgram({std::string(QOR_BIN_DIR) + "/qorinit", db, "--user", "dba", "--password", "sql"}) != 0)
      throw std::runtime_error("qorinit failed");
    Session = std::make_unique<qor::TAsaSession>();
    Session->SetLibraryFile("libdblib7.so");
    Session->SetLibraryPath(QOR_LIB_DIR);
    Session->SetLoginDatabase(db);
    Session->SetLoginUser("dba");
    Session->SetLoginPassword("sql");
    Session->SetServerType(qor::stWorkgroup);
    Session->SetWantExceptions(true);
    Session->Open();
  }
  ~TBenchWorld() {
    Session.reset();
    sqlite3_close(Raw);
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
  TBenchWorld(const TBenchWorld&) = delete;
  TBenchWorld& operator=(const TBenchWorld&) = delete;

  // As the engine opens a connection: read-write without SQLite's own mutex (one request at a
  // time per connection), extended result codes, a WAL journal, foreign keys on.
  void OpenRaw() {
    const std::string raw = (Folder / "raw.sqlite").string();
    if (sqlite3_open_v2(raw.c_str(), &Raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
      throw std::runtime_error("sqlite");
    sqlite3_extended_result_codes(Raw, 1);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA foreign_keys=ON");
  }
  // Runs Sql on the raw connection.
  void Exec(const char* Sql) {
    char* err = nullptr;
    if (sqlite3_exec(Raw, Sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(m);
    }
  }
};

}  // namespace bench
