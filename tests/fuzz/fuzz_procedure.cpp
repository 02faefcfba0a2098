// Fuzzes the dialect session over an in-memory SQLite database: statement
// plans, special statements, connection variables and the procedure language
// (parse, store, call, interpret). The input holds several statements
// separated by zero bytes and runs them in order on a fresh database, so a
// procedure created by one can be called by the next. Runaway loops are
// stopped by the cancel hook and SQLite's progress handler, as a user's
// cancel would stop them; the database must pass its integrity check at the end.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dblib/DialectSession.h"
#include "dblib/SqliteValue.h"
#include "tests/fuzz/FuzzInput.h"

using namespace dblib;

namespace {

constexpr const char *kSchema =
    "create table dept(id integer primary key, name varchar(20) not null);"
    "create table emp(id integer primary key, dept_id integer references dept(id), name varchar(20), photo long "
    "binary);"
    "insert into dept values (1, 'Sales'), (2, 'R&D');"
    "insert into emp values (1, 1, 'Ann', null), (2, 1, 'Bob', null), (3, 2, 'Cid', x'0102');";

int gSteps = 0;

int progress(void *) { return ++gSteps > 20000; }

void runOne(sqlite3 *db, DialectSession &s, const std::string &sql) {
  StatementPlan p = s.plan(sql);
  if (p.error) return;
  sqlite3_stmt *st = nullptr;
  int rc = sqlite3_prepare_v2(db, p.sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK && s.resolveMissingFunction(sqlite3_errmsg(db)))
    rc = sqlite3_prepare_v2(db, p.sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) return;
  // Host variables take small values of each kind.
  for (int k = 1; k <= sqlite3_bind_parameter_count(st); ++k) {
    switch (k % 4) {
      case 0: bindValue(st, k, Value{}); break;
      case 1: bindValue(st, k, Value::integer(k)); break;
      case 2: bindValue(st, k, Value::text("t")); break;
      default: bindValue(st, k, Value::blob(std::string("\0\1", 2))); break;
    }
  }
  std::vector<Value> first;
  int rows = 0;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW && rows < 1000) {
    if (rows++ == 0)
      for (int c = 0; c < sqlite3_column_count(st); ++c) first.push_back(columnValue(st, c));
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return;
  if (p.special()) {
    SpecialOutcome o = s.runSpecial(p, first);
    for (const ResultSet &r : o.results)
      for (size_t c = 0; c < r.names.size(); ++c) declaredTypeOf(r, c);
  } else {
    s.afterExecute(p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sqlite3 *db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
  sqlite3_progress_handler(db, 100, progress, nullptr);
  {
    DialectSession s(db);
    s.setUser(1, true);
    int checks = 0;
    s.isCancelled = [&checks] { return ++checks > 5000; };
    s.onMessage = [](int, const std::string &) {};
    s.onDebug = [](const std::string &) {};
    s.onGrantConnect = [](const std::string &, const std::string &) { return SqlError{}; };
    if (s.install()) std::abort();
    gSteps = 0;
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();

    for (const std::string &one : splitAtZero(data, size, 16)) {
      gSteps = 0;
      runOne(db, s, one);
    }
    gSteps = -1000000000;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) std::abort();
    if (sqlite3_step(st) != SQLITE_ROW ||
        std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok") != 0)
      std::abort();
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return 0;
}
