// Fuzzes our DBLIB end to end through its C interface: every input gets a
// fresh database file in a temporary folder, a connection, and its
// statements (separated by zero bytes) run as they would from an
// application: prepared, described, fetched through a cursor when they
// return rows, executed immediately otherwise. Afterwards the file must pass
// SQLite's integrity check and open as an engine database again. A request
// still running after a wait callback is cancelled, as a user would cancel it.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dblib/Users.h"
#include "dblib/dblib.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

std::filesystem::path gDir;
std::string gTemplate;  // a fresh database, copied for every input: creating one costs more than a run
std::string gEngine;
SQLCA gCa{};
int gRun = 0;

void onWait(SQLCA *ca) { db_cancel_request(ca); }
void onMessage(SQLCA *, unsigned short, int32_t, unsigned short, char *) {}

void fetchAll(SQLCA &ca, const char *cursor) {
  SQLDA *cols = alloc_sqlda(1);
  dbpp_describe_cursor(&ca, cursor, cols, 1);
  int n = ca.sqlcode == 0 ? cols->sqld : 0;
  free_sqlda(cols);
  if (n <= 0 || n > 64) return;
  SQLDA *d = alloc_sqlda(static_cast<unsigned>(n));
  dbpp_describe_cursor(&ca, cursor, d, 1);
  std::vector<std::vector<char>> bufs(static_cast<size_t>(n), std::vector<char>(40));
  for (int i = 0; i < n; ++i) {
    d->sqlvar[i].sqltype = DT_STRING;
    d->sqlvar[i].sqllen = 40;
    d->sqlvar[i].sqldata = bufs[static_cast<size_t>(i)].data();
  }
  for (int sets = 0; sets < 4; ++sets) {
    for (int rows = 0; rows < 50; ++rows) {
      dbpp_fetch(&ca, cursor, 2, 1, d, nullptr, 0);
      if (ca.sqlcode != 0 && ca.sqlcode != 101) break;
    }
    dbpp_resume(&ca, cursor);
    if (ca.sqlcode != 0) break;
  }
  free_sqlda(d);
}

void runOne(SQLCA &ca, const std::string &sql) {
  int16_t st = 0;
  dbpp_prepare(&ca, nullptr, "QOR", &st, sql.c_str(), nullptr, 1);
  if (ca.sqlcode < 0) return;
  SQLDA *out = alloc_sqlda(1);
  dbpp_describe(&ca, nullptr, "QOR", &st, out, 1);
  bool rows = ca.sqlcode >= 0 && out->sqld > 0;
  free_sqlda(out);
  if (rows) {
    dbpp_declare(&ca, "fz", nullptr, "QOR", &st, 0);
    dbpp_open(&ca, "fz", nullptr, "QOR", &st, nullptr, nullptr, 0, 0);
    if (ca.sqlcode >= 0) fetchAll(ca, "fz");
    dbpp_close(&ca, "fz");
  }
  dbpp_dropstmt(&ca, nullptr, "QOR", &st);
  if (!rows) dbpp_execute_imm(&ca, sql.c_str(), 2);
}

bool intact(const std::string &file) {
  sqlite3 *db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt *st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
       sqlite3_step(st) == SQLITE_ROW &&
       std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok") == 0;
  sqlite3_finalize(st);
  ok = ok && dblib::isEngineDatabase(db);
  sqlite3_close(db);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gDir = std::filesystem::temp_directory_path() / ("qorfuzz" + std::to_string(::getpid()));
  std::filesystem::create_directories(gDir);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
  });
  gTemplate = (gDir / "template.db").string();
  if (!dblib::createDatabase(gTemplate, "dba", "sql", 1000).empty()) std::abort();
  gEngine = "fuzz" + std::to_string(::getpid());
  if (!db_init(&gCa)) std::abort();
  db_start_engine(&gCa, ("eng=" + gEngine).c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string dbn = "d" + std::to_string(gRun++);
  const std::string file = (gDir / (dbn + ".db")).string();
  std::error_code copied;
  if (!std::filesystem::copy_file(gTemplate, file, std::filesystem::copy_options::overwrite_existing, copied))
    std::abort();
  db_start_database(&gCa, ("eng=" + gEngine + ";dbf=" + file + ";dbn=" + dbn).c_str());
  if (gCa.sqlcode != 0) std::abort();
  SQLCA ca{};
  db_init(&ca);
  db_string_connect(&ca, ("eng=" + gEngine + ";dbn=" + dbn + ";uid=dba;pwd=sql").c_str());
  if (ca.sqlcode != 0) std::abort();
  db_register_a_callback(&ca, DB_CALLBACK_WAIT, reinterpret_cast<SQL_CALLBACK>(&onWait));
  db_register_a_callback(&ca, DB_CALLBACK_MESSAGE, reinterpret_cast<SQL_CALLBACK>(&onMessage));

  for (const std::string &one : splitAtZero(data, size, 16)) runOne(ca, one);
  dbpp_commit(&ca, 0);
  db_string_disconnect(&ca, nullptr);
  db_fini(&ca);
  db_stop_database(&gCa, ("eng=" + gEngine + ";dbn=" + dbn).c_str());
  if (!intact(file)) std::abort();
  std::error_code ec;
  for (const char *suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(file + suffix, ec);
  return 0;
}
