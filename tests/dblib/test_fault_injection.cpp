// Fault injection: the engine's Nth file operation fails, for N = 1, 2, 3 ...
// until a run completes without reaching the fault. A shim VFS, registered as
// SQLite's default, wraps the real one; the engine in this process opens every
// file through it. Each step of a run must end in success or a negative SQLCODE
// with a message. After the run the database is reopened without the fault and
// must pass PRAGMA integrity_check and hold exactly what a clean run of the
// same plan (the steps that reported success, the transactions that reported
// their commit) holds; what a step read or backed up must match that clean run.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "tests/dblib/DblibFixture.h"

using dbtest::Sqlda;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The shim VFS.

enum class Target { ReadWrite, Open };

struct Fault {
  std::atomic<bool> armed{false};
  Target target = Target::ReadWrite;
  int code = SQLITE_IOERR;  // SQLITE_FULL hits writes only, as a full disk does
  bool persistent = false;  // every operation from the Nth on fails
  long nth = 0;
  std::atomic<long> seen{0};
  std::atomic<bool> hit{false};

  // The code the operation answers; ioCode is its extended I/O error.
  int check(Target t, int ioCode, bool isWrite) {
    if (!armed || t != target) return SQLITE_OK;
    if (code == SQLITE_FULL && !isWrite) return SQLITE_OK;
    const long n = ++seen;
    if (n == nth || (persistent && n > nth)) {
      hit = true;
      return code == SQLITE_FULL ? SQLITE_FULL : ioCode;
    }
    return SQLITE_OK;
  }
};

Fault gFault;
sqlite3_vfs *gReal = nullptr;

struct ShimFile {
  sqlite3_file base;
  sqlite3_file *real;
};

sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<ShimFile *>(f)->real; }

int shimClose(sqlite3_file *f) {
  sqlite3_file *r = real(f);
  return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int shimRead(sqlite3_file *f, void *buf, int n, sqlite3_int64 at) {
  if (int rc = gFault.check(Target::ReadWrite, SQLITE_IOERR_READ, false)) return rc;
  return real(f)->pMethods->xRead(real(f), buf, n, at);
}
int shimWrite(sqlite3_file *f, const void *buf, int n, sqlite3_int64 at) {
  if (int rc = gFault.check(Target::ReadWrite, SQLITE_IOERR_WRITE, true)) return rc;
  return real(f)->pMethods->xWrite(real(f), buf, n, at);
}
int shimTruncate(sqlite3_file *f, sqlite3_int64 size) {
  if (int rc = gFault.check(Target::ReadWrite, SQLITE_IOERR_TRUNCATE, true)) return rc;
  return real(f)->pMethods->xTruncate(real(f), size);
}
int shimSync(sqlite3_file *f, int flags) {
  if (int rc = gFault.check(Target::ReadWrite, SQLITE_IOERR_FSYNC, false)) return rc;
  return real(f)->pMethods->xSync(real(f), flags);
}
int shimFileSize(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
int shimLock(sqlite3_file *f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int shimUnlock(sqlite3_file *f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int shimCheckReserved(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int shimFileControl(sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int shimSectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int shimDevice(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shimShmMap(sqlite3_file *f, int pg, int sz, int extend, void volatile **pp) {
  return real(f)->pMethods->xShmMap(real(f), pg, sz, extend, pp);
}
int shimShmLock(sqlite3_file *f, int off, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), off, n, flags);
}
void shimShmBarrier(sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shimShmUnmap(sqlite3_file *f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); }

// Version 2: no memory-mapped reads, so every page read passes xRead.
const sqlite3_io_methods kShimMethods = {
    2,           shimClose,      shimRead,          shimWrite,       shimTruncate,   shimSync,   shimFileSize,
    shimLock,    shimUnlock,     shimCheckReserved, shimFileControl, shimSectorSize, shimDevice, shimShmMap,
    shimShmLock, shimShmBarrier, shimShmUnmap,      nullptr,         nullptr};

constexpr int kRealOffset = (sizeof(ShimFile) + 15) & ~15;

int shimOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags) {
  auto *s = reinterpret_cast<ShimFile *>(f);
  s->base.pMethods = nullptr;
  s->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(f) + kRealOffset);
  s->real->pMethods = nullptr;
  if (int rc = gFault.check(Target::Open, SQLITE_CANTOPEN, false)) return rc;
  int rc = gReal->xOpen(gReal, name, s->real, flags, outFlags);
  // SQLite closes a file whose methods are set even when the open failed.
  if (s->real->pMethods) s->base.pMethods = &kShimMethods;
  return rc;
}
int shimDelete(sqlite3_vfs *, const char *n, int sync) { return gReal->xDelete(gReal, n, sync); }
int shimAccess(sqlite3_vfs *, const char *n, int flags, int *out) { return gReal->xAccess(gReal, n, flags, out); }
int shimFullPathname(sqlite3_vfs *, const char *n, int size, char *out) {
  return gReal->xFullPathname(gReal, n, size, out);
}
void *shimDlOpen(sqlite3_vfs *, const char *n) { return gReal->xDlOpen(gReal, n); }
void shimDlError(sqlite3_vfs *, int n, char *msg) { gReal->xDlError(gReal, n, msg); }
void (*shimDlSym(sqlite3_vfs *, void *h, const char *s))(void) { return gReal->xDlSym(gReal, h, s); }
void shimDlClose(sqlite3_vfs *, void *h) { gReal->xDlClose(gReal, h); }
int shimRandomness(sqlite3_vfs *, int n, char *out) { return gReal->xRandomness(gReal, n, out); }
int shimSleep(sqlite3_vfs *, int us) { return gReal->xSleep(gReal, us); }
int shimCurrentTime(sqlite3_vfs *, double *t) { return gReal->xCurrentTime(gReal, t); }
int shimLastError(sqlite3_vfs *, int n, char *msg) { return gReal->xGetLastError(gReal, n, msg); }
int shimCurrentTime64(sqlite3_vfs *, sqlite3_int64 *t) { return gReal->xCurrentTimeInt64(gReal, t); }

sqlite3_vfs gShim;

void installShim() {
  gReal = sqlite3_vfs_find(nullptr);
  ASSERT_NE(gReal, nullptr);
  ASSERT_GE(gReal->iVersion, 2);
  gShim = sqlite3_vfs{};
  gShim.iVersion = 2;
  gShim.szOsFile = kRealOffset + gReal->szOsFile;
  gShim.mxPathname = gReal->mxPathname;
  gShim.zName = "qor-fault-shim";
  gShim.xOpen = shimOpen;
  gShim.xDelete = shimDelete;
  gShim.xAccess = shimAccess;
  gShim.xFullPathname = shimFullPathname;
  gShim.xDlOpen = shimDlOpen;
  gShim.xDlError = shimDlError;
  gShim.xDlSym = shimDlSym;
  gShim.xDlClose = shimDlClose;
  gShim.xRandomness = shimRandomness;
  gShim.xSleep = shimSleep;
  gShim.xCurrentTime = shimCurrentTime;
  gShim.xGetLastError = shimLastError;
  gShim.xCurrentTimeInt64 = shimCurrentTime64;
  ASSERT_EQ(sqlite3_vfs_register(&gShim, 1), SQLITE_OK);
}

void removeShim() {
  gFault.armed = false;
  if (!gReal) return;
  sqlite3_vfs_register(gReal, 1);
  sqlite3_vfs_unregister(&gShim);
}

// ---------------------------------------------------------------------------
// A connection and what a scenario's steps do with it.

struct Session {
  SQLCA ca{};
  bool connected = false;

  std::string message() {
    char buf[512] = {};
    sqlerror_message(&ca, buf, sizeof buf);
    return buf;
  }
  int connect(const std::string &file, const std::string &engine) {
    db_init(&ca);
    db_string_connect(&ca, ("eng=" + engine + ";dbf=" + file + ";uid=dba;pwd=sql").c_str());
    connected = ca.sqlcode == 0;
    return ca.sqlcode;
  }
  void disconnect() {
    if (connected) db_string_disconnect(&ca, nullptr);
    connected = false;
    db_fini(&ca);
  }
  int exec(const std::string &sql) {
    dbpp_execute_imm(&ca, sql.c_str(), 2);
    return ca.sqlcode;
  }
  // Prepares, executes with the input descriptor and drops; the first failure.
  std::pair<int, std::string> run(const std::string &sql, SQLDA *in) {
    int16_t st = 0;
    dbpp_prepare(&ca, nullptr, "QOR", &st, sql.c_str(), nullptr, 1);
    if (ca.sqlcode < 0) return {ca.sqlcode, message()};
    dbpp_execute_into(&ca, nullptr, "QOR", &st, in, nullptr);
    std::pair<int, std::string> out{ca.sqlcode, ca.sqlcode < 0 ? message() : ""};
    dbpp_dropstmt(&ca, nullptr, "QOR", &st);
    if (out.first >= 0 && ca.sqlcode < 0) out = {ca.sqlcode, message()};
    return out;
  }
  // One text column of the first row.
  int text(const std::string &sql, std::string &out) {
    int16_t st = 0;
    dbpp_prepare(&ca, nullptr, "QOR", &st, sql.c_str(), nullptr, 1);
    if (ca.sqlcode < 0) return ca.sqlcode;
    Sqlda da(1);
    std::vector<char> buf(4000);
    dbtest::bindString(da[0], buf.data(), static_cast<int>(buf.size()));
    da->sqld = 1;
    dbpp_execute_into(&ca, nullptr, "QOR", &st, nullptr, da.get());
    const int code = ca.sqlcode;
    dbpp_dropstmt(&ca, nullptr, "QOR", &st);
    out = buf.data();
    return code;
  }
};

// Everything a database holds outside the engine's own tables, as text, read
// with SQLite itself on the real VFS; integrity (when asked) is PRAGMA integrity_check.
std::string contents(const std::string &file, std::string *integrity) {
  sqlite3 *db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, gReal->zName) != SQLITE_OK) {
    sqlite3_close(db);
    if (integrity) *integrity = "cannot open";
    return out;
  }
  auto each = [&](const std::string &sql, const std::function<void(sqlite3_stmt *)> &row) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      out += "<" + std::string(sqlite3_errmsg(db)) + ">";
      return;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
    if (rc != SQLITE_DONE) out += "<" + std::string(sqlite3_errmsg(db)) + ">";
    sqlite3_finalize(st);
  };
  if (integrity) {
    integrity->clear();
    each("PRAGMA integrity_check",
         [&](sqlite3_stmt *st) { *integrity += reinterpret_cast<const char *>(sqlite3_column_text(st, 0)); });
  }
  std::vector<std::string> tables;
  each(
      "SELECT type, name, tbl_name, sql FROM sqlite_schema WHERE name NOT LIKE 'qor_sys%' AND name NOT LIKE "
      "'sqlite_%' ORDER BY type, name",
      [&](sqlite3_stmt *st) {
        for (int i = 0; i < 4; ++i) {
          const unsigned char *t = sqlite3_column_text(st, i);
          out += t ? reinterpret_cast<const char *>(t) : "NULL";
          out += '|';
        }
        out += '\n';
        if (std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "table") == 0)
          tables.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
      });
  for (const std::string &t : tables) {
    out += "[" + t + "]\n";
    each("SELECT * FROM \"" + t + "\" ORDER BY rowid", [&](sqlite3_stmt *st) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const int type = sqlite3_column_type(st, i);
        if (type == SQLITE_BLOB) {
          const auto *p = static_cast<const unsigned char *>(sqlite3_column_blob(st, i));
          const int n = sqlite3_column_bytes(st, i);
          // Length and a position-weighted sum stand for the bytes.
          uint64_t sum = 0;
          for (int k = 0; k < n; ++k) sum = sum * 131 + p[k];
          out += "x" + std::to_string(n) + ":" + std::to_string(sum);
        } else if (type == SQLITE_NULL) {
          out += "NULL";
        } else {
          out += reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        }
        out += '|';
      }
      out += '\n';
    });
  }
  sqlite3_close(db);
  return out;
}

// ---------------------------------------------------------------------------
// Steps. A step is one unit of work that either happens or not; what it read
// (seen) is compared with a clean run, steps that only write leave it empty.

struct Outcome {
  int code = 0;
  std::string message;
};

Outcome outcomeOf(Session &s, int code) { return {code, code < 0 ? s.message() : std::string()}; }
Outcome outcomeOf(std::pair<int, std::string> r) { return {r.first, std::move(r.second)}; }

using StepFn = std::function<Outcome(Session &, const fs::path &dir, std::string &seen)>;

struct Step {
  std::string what;
  StepFn run;
  bool commitsItself = false;  // a schema change
};

Step sql(std::string text) {
  return {text.substr(0, 60),
          [text](Session &s, const fs::path &, std::string &) { return outcomeOf(s, s.exec(text)); }};
}

Step ddl(std::string text) {
  Step s = sql(std::move(text));
  s.commitsItself = true;
  return s;
}

// Reads (INT, text) rows through a no-scroll cursor in array fetches of 25 rows.
Step readCursor(std::string query) {
  return {"read " + query.substr(0, 50), [query](Session &s, const fs::path &, std::string &seen) {
            constexpr int kBlock = 25;
            int16_t st = 0;
            dbpp_prepare(&s.ca, nullptr, "QOR", &st, query.c_str(), nullptr, 1);
            if (s.ca.sqlcode < 0) return outcomeOf(s, s.ca.sqlcode);
            Outcome o;
            dbpp_declare(&s.ca, "faultcur", nullptr, "QOR", &st, 0x0004);
            if (s.ca.sqlcode >= 0) dbpp_open(&s.ca, "faultcur", nullptr, "QOR", &st, nullptr, nullptr, 0, 0x0004);
            if (s.ca.sqlcode < 0) {
              o = outcomeOf(s, s.ca.sqlcode);
            } else {
              Sqlda da(2 * kBlock);
              int32_t ids[kBlock];
              char names[kBlock][61];
              for (int r = 0; r < kBlock; ++r) {
                dbtest::bindInt(da[2 * r], &ids[r]);
                dbtest::bindString(da[2 * r + 1], names[r], sizeof names[r]);
              }
              da->sqld = 2 * kBlock;
              uint64_t sum = 0;
              long rows = 0;
              do {
                dbpp_fetch_array(&s.ca, "faultcur", 2, 1, da.get(), nullptr, 0, kBlock);
                for (int r = 0; s.ca.sqlcode == 0 && r < s.ca.sqlerrd[2]; ++r, ++rows) {
                  sum = sum * 31 + static_cast<uint32_t>(ids[r]);
                  for (const char *p = names[r]; *p; ++p) sum = sum * 131 + static_cast<unsigned char>(*p);
                }
              } while (s.ca.sqlcode == 0);
              o = outcomeOf(s, s.ca.sqlcode == 100 ? 0 : s.ca.sqlcode);
              seen = std::to_string(rows) + " rows, sum " + std::to_string(sum);
              dbpp_close(&s.ca, "faultcur");
              if (o.code >= 0 && s.ca.sqlcode < 0) o = outcomeOf(s, s.ca.sqlcode);
            }
            dbpp_dropstmt(&s.ca, nullptr, "QOR", &st);
            return o;
          }};
}

// Inserts one row through a prepared statement with host variables.
Step insertRow(int id) {
  return {"insert bound row " + std::to_string(id), [id](Session &s, const fs::path &, std::string &) {
            Sqlda in(3);
            int32_t key = id, n = id % 17;
            char name[61];
            std::snprintf(name, sizeof name, "bound %d %040d", id, id);
            dbtest::bindInt(in[0], &key);
            dbtest::bindString(in[1], name, sizeof name);
            dbtest::bindInt(in[2], &n);
            for (int i = 0; i < 3; ++i) *in[i].sqlind = 0;
            in->sqld = 3;
            return outcomeOf(s.run("INSERT INTO t VALUES (?, ?, ?)", in.get()));
          }};
}

// Makes da one variable of the given type over data.
void bindOne(Sqlda &da, int16_t type, size_t len, void *data) {
  da[0].sqltype = type;
  da[0].sqllen = static_cast<int16_t>(len);
  da[0].sqldata = data;
  if (da[0].sqlind) *da[0].sqlind = 0;
  da->sqld = 1;
}

// Stores a long binary value of size bytes in row id: sent in chunks into a
// connection variable, which the INSERT takes as a DT_VARIABLE binding.
Step longValue(std::string table, int id, size_t size, char fill) {
  return {"long value " + std::to_string(id), [=](Session &s, const fs::path &, std::string &) {
            const std::string var = "longv" + std::to_string(id);
            Outcome o = outcomeOf(s, s.exec("CREATE VARIABLE " + var + " LONG BINARY"));
            if (o.code >= 0) o = outcomeOf(s, s.exec("SET " + var + " = ''"));
            constexpr size_t kChunk = 30000;
            std::vector<char> buf(kChunk + 2);
            for (size_t at = 0; o.code >= 0 && at < size; at += kChunk) {
              const uint16_t n = static_cast<uint16_t>(std::min(kChunk, size - at));
              std::memcpy(buf.data(), &n, 2);
              for (uint16_t k = 0; k < n; ++k) buf[2 + k] = static_cast<char>(fill + (at + k) % 23);
              Sqlda in(1);
              bindOne(in, DT_BINARY, n + 2u, buf.data());
              o = outcomeOf(s.run("SET " + var + " = " + var + " || ?", in.get()));
            }
            if (o.code >= 0) {
              Sqlda in(1);
              std::string name = var;
              bindOne(in, DT_VARIABLE, name.size(), name.data());
              o = outcomeOf(s.run("INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", ?)", in.get()));
            }
            s.exec("DROP VARIABLE " + var);
            return o;
          }};
}

// An online backup as the driver runs it: file 0 written into a folder, the
// transaction log read with the log restart (nothing written), -242 retried.
// What it saw is the copy's integrity and contents, read with the fault paused.
Step backup() {
  return {"backup", [](Session &s, const fs::path &dir, std::string &seen) {
            const fs::path target = dir / "copy";
            fs::create_directories(target);
            db_backup(&s.ca, 1, 0, 0, nullptr);
            if (s.ca.sqlcode < 0) return outcomeOf(s, s.ca.sqlcode);
            const int pageSize = s.ca.sqlerrd[2];
            std::vector<unsigned char> buf(static_cast<size_t>(pageSize) + 2);
            Sqlda da(1);
            bindOne(da, DT_BINARY, buf.size(), buf.data());
            Outcome o;
            std::string copy;
            for (int file : {0, -2}) {
              db_backup(&s.ca, 2, file, 0, nullptr);
              if (s.ca.sqlcode < 0) {
                if (file == 0) o = outcomeOf(s, s.ca.sqlcode);
                break;
              }
              const int pages = s.ca.sqlerrd[2];
              const std::string name(s.ca.sqlerrmc, strnlen(s.ca.sqlerrmc, sizeof s.ca.sqlerrmc));
              std::ofstream out;
              if (file == 0) {
                copy = (target / name).string();
                out.open(copy, std::ios::binary | std::ios::trunc);
              }
              for (int p = 0; p < pages && o.code >= 0; ++p) {
                // The engine gives up a busy log after a bounded number of answers.
                int tries = 0;
                do db_backup(&s.ca, file == -2 ? 6 : 3, file, static_cast<uint32_t>(p), da.get());
                while (s.ca.sqlcode == -242 && ++tries < 50);
                if (s.ca.sqlcode < 0)
                  o = outcomeOf(s, s.ca.sqlcode);
                else if (out.is_open())
                  out.write(reinterpret_cast<char *>(buf.data() + 2), buf[0] | (buf[1] << 8));
              }
              db_backup(&s.ca, 4, file, 0, nullptr);
              if (o.code < 0) break;
            }
            db_backup(&s.ca, 5, 0, 0, nullptr);
            if (o.code >= 0) {
              const bool armed = gFault.armed.exchange(false);
              std::string integrity;
              seen = contents(copy, &integrity);
              seen += "integrity: " + integrity;
              gFault.armed = armed;
            }
            return o;
          }};
}

// ---------------------------------------------------------------------------
// Scenarios and runs.

struct Txn {
  std::vector<Step> steps;  // then a commit
};

struct Scenario {
  const char *name;
  std::vector<std::string> prep;  // run before the fault is armed
  std::vector<Txn> txns;
};

// What a run did: the steps that reported success, the commits that did.
struct Plan {
  std::vector<std::vector<bool>> ran;
  std::vector<bool> committed;
  std::string key() const {
    std::string k;
    for (size_t i = 0; i < ran.size(); ++i) {
      for (bool b : ran[i]) k += b ? '1' : '0';
      k += committed[i] ? "C|" : "R|";
    }
    return k;
  }
};

struct RunResult {
  Plan plan;
  std::vector<std::vector<std::string>> seen;
  std::string contents, apiIntegrity;
  std::vector<std::string> problems;
};

std::string gTemplate;  // a fresh database, copied for every run

// Runs the scenario once in dir. With a plan, only its steps run and only its
// commits happen, without faults, and every one of them must succeed.
RunResult runOnce(const Scenario &sc, const fs::path &dir, const Plan *clean) {
  RunResult r;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  const std::string file = (dir / "test.db").string();
  fs::copy_file(gTemplate, file);
  const std::string engine = dbtest::uniqueName("fault");
  Session s;
  if (s.connect(file, engine) != 0) {
    r.problems.push_back("connect: " + s.message());
    s.disconnect();
    return r;
  }
  for (const std::string &q : sc.prep)
    if (s.exec(q) < 0) r.problems.push_back("prep " + q + ": " + s.message());
  dbpp_commit(&s.ca, 0);
  if (!clean) gFault.armed = true;
  for (size_t i = 0; i < sc.txns.size(); ++i) {
    const Txn &t = sc.txns[i];
    r.plan.ran.emplace_back(t.steps.size(), false);
    r.seen.emplace_back(t.steps.size());
    for (size_t j = 0; j < t.steps.size(); ++j) {
      if (clean && !clean->ran[i][j]) continue;
      const Outcome o = t.steps[j].run(s, dir, r.seen[i][j]);
      if (o.code < 0 && o.message.empty())
        r.problems.push_back(t.steps[j].what + ": error " + std::to_string(o.code) + " without a message");
      if (o.code < 0 && clean) r.problems.push_back("clean run: " + t.steps[j].what + ": " + o.message);
      r.plan.ran[i][j] = o.code >= 0;
      if (o.code < 0) r.seen[i][j].clear();
    }
    bool committed = false;
    if (clean && !clean->committed[i]) {
      dbpp_rollback(&s.ca, 0);
    } else {
      dbpp_commit(&s.ca, 0);
      committed = s.ca.sqlcode >= 0;
      if (!committed) {
        if (s.message().empty()) r.problems.push_back("commit: error without a message");
        if (clean) r.problems.push_back("clean run: commit: " + s.message());
        dbpp_rollback(&s.ca, 0);
      }
    }
    r.plan.committed.push_back(committed);
  }
  // The fault stays armed through the disconnect: the checkpoint on close is a fault point too.
  s.disconnect();
  gFault.armed = false;
  Session v;
  if (v.connect(file, engine) != 0) {
    r.problems.push_back("reconnect: " + v.message());
  } else if (v.text("PRAGMA integrity_check", r.apiIntegrity) != 0) {
    r.problems.push_back("integrity check: " + v.message());
  }
  v.disconnect();
  r.contents = contents(file, nullptr);
  return r;
}

struct FaultKind {
  const char *name;
  Target target;
  int code;
  bool persistent;
  int stride;  // every how many operations a fault is placed
};

// A persistent fault fails everything after its first operation, so its
// neighbouring points differ little; every third one keeps the suite fast.
const FaultKind kFaultKinds[] = {
    {"IoErrorOnce", Target::ReadWrite, SQLITE_IOERR, false, 1},
    {"DiskFullOnce", Target::ReadWrite, SQLITE_FULL, false, 1},
    {"IoErrorFromThenOn", Target::ReadWrite, SQLITE_IOERR, true, 3},
    {"OpenFailsOnce", Target::Open, SQLITE_CANTOPEN, false, 1},
};

// Each scenario needs a few hundred file operations; the cap only guards
// against a loop that never ends should a fault keep a run from finishing.
constexpr long kMaxFaultPoints = 3000;

std::string firstDifference(const std::string &a, const std::string &b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i > 60 ? i - 60 : 0;
  return "at byte " + std::to_string(i) + ":\n  got      ..." + a.substr(from, 160) + "\n  expected ..." +
         b.substr(from, 160);
}

std::string rowsSql(int from, int to, const std::string &label) {
  return "WITH RECURSIVE s(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM s WHERE i < " +
         std::to_string(to) + ") INSERT INTO t SELECT i, '" + label + " ' || i || ' ' || hex(i * i), i % 97 FROM s";
}

std::vector<Scenario> scenarios() {
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(60), n INT)";
  std::vector<Step> mixed = {sql("UPDATE t SET name = name || ' changed', n = n + 1 WHERE id <= 400"),
                             sql("DELETE FROM t WHERE id BETWEEN 401 AND 600"),
                             readCursor("SELECT id, name FROM t WHERE id % 7 = 0 ORDER BY id"),
                             sql(rowsSql(3001, 3150, "later"))};
  for (int id = 5001; id <= 5005; ++id) mixed.push_back(insertRow(id));
  mixed.push_back(sql("UPDATE t SET n = -n WHERE id > 3000"));
  return {
      {"CommittedRowsThenMixedTransaction",
       // A small page cache makes statements in the middle of the transaction
       // read and spill pages, so faults reach them and not only the commit.
       {table, "CREATE INDEX tn ON t(n)", "PRAGMA cache_size = 8"},
       {{{sql(rowsSql(1, 900, "first"))}}, {mixed}}},
      {"LongValueThroughVariable",
       {"CREATE TABLE blobs (id INT PRIMARY KEY, data LONG BINARY)"},
       {{{longValue("blobs", 1, 200000, 'a')}},
        {{longValue("blobs", 2, 45000, 'k'), sql("DELETE FROM blobs WHERE id = 1"),
          readCursor("SELECT id, length(data) || ':' || hex(substr(data, 23456, 8)) FROM blobs ORDER BY id")}}}},
      {"SchemaChanges",
       {},
       {{{ddl("CREATE TABLE s (id INT PRIMARY KEY, a VARCHAR(40), b INT)")}},
        {{sql("WITH RECURSIVE q(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM q WHERE i < 800) "
              "INSERT INTO s SELECT i, 'value ' || (i * 7919 % 800), i FROM q")}},
        {{ddl("CREATE INDEX sa ON s(a)")}},
        {{ddl("CREATE UNIQUE INDEX sb ON s(b, a)")}},
        {{ddl("DROP INDEX sa")}},
        {{ddl("CREATE TABLE s2 (id INT PRIMARY KEY, sid INT REFERENCES s(id))")}}}},
      {"OnlineBackup",
       {table, rowsSql(1, 800, "first")},
       {{{sql("UPDATE t SET name = 'before backup ' || id WHERE id % 3 = 0")}},
        {{backup()}},
        {{sql(rowsSql(2001, 2150, "after"))}}}},
  };
}

struct Case {
  const Scenario *scenario;
  const FaultKind *fault;
};

class FaultInjection : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    const fs::path dir = fs::temp_directory_path() / dbtest::uniqueName("qorfault-template");
    fs::create_directories(dir);
    gTemplate = (dir / "template.db").string();
    ASSERT_EQ(dblib::createDatabase(gTemplate, "dba", "sql", 1000), "");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(fs::path(gTemplate).parent_path(), ec);
  }
  void SetUp() override {
    // A memory-backed folder where there is one: thousands of runs, each with its syncs.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    dir_ = base / dbtest::uniqueName("qorfault");
    installShim();
  }
  void TearDown() override {
    removeShim();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_P(FaultInjection, EveryFaultPointLeavesAnIntactDatabaseWithExactlyTheReportedWork) {
  const Scenario &sc = *GetParam().scenario;
  const FaultKind &fk = *GetParam().fault;
  std::map<std::string, RunResult> clean;
  long n = 1, points = 0;
  bool finished = false;
  for (; n <= kMaxFaultPoints && !finished; n += fk.stride, ++points) {
    SCOPED_TRACE("fault at operation " + std::to_string(n));
    gFault.target = fk.target;
    gFault.code = fk.code;
    gFault.persistent = fk.persistent;
    gFault.nth = n;
    gFault.seen = 0;
    gFault.hit = false;
    const RunResult r = runOnce(sc, dir_, nullptr);
    finished = !gFault.hit;
    for (const std::string &p : r.problems) ADD_FAILURE() << p;
    auto cleanRun = [&](const Plan &plan) -> const RunResult & {
      auto it = clean.find(plan.key());
      if (it == clean.end()) it = clean.emplace(plan.key(), runOnce(sc, dir_, &plan)).first;
      for (const std::string &p : it->second.problems) ADD_FAILURE() << "plan " << plan.key() << ": " << p;
      return it->second;
    };
    const RunResult *ref = &cleanRun(r.plan);
    // A commit whose log write reached the file but whose sync failed is
    // reported failed, yet recovery finds it on reopening: either outcome is
    // sound for the first failed commit (or schema change, which commits
    // itself), as long as it is all or nothing.
    for (size_t i = 0; i < r.plan.committed.size() && r.contents != ref->contents; ++i) {
      Plan alt = r.plan;
      bool failed = !alt.committed[i] && std::find(alt.ran[i].begin(), alt.ran[i].end(), true) != alt.ran[i].end();
      for (size_t j = 0; !failed && j < alt.ran[i].size(); ++j)
        if (sc.txns[i].steps[j].commitsItself && !alt.ran[i][j]) failed = alt.ran[i][j] = true;
      if (!failed) continue;
      alt.committed[i] = true;
      const RunResult &other = cleanRun(alt);
      if (other.contents == r.contents) ref = &other;
      break;
    }
    EXPECT_EQ(r.apiIntegrity, "ok");
    EXPECT_TRUE(r.contents == ref->contents) << "plan " << r.plan.key() << ": contents differ from a clean run "
                                             << firstDifference(r.contents, ref->contents);
    for (size_t i = 0; i < r.seen.size(); ++i) {
      for (size_t j = 0; j < r.seen[i].size(); ++j) {
        if (!r.plan.ran[i][j]) continue;
        EXPECT_EQ(r.seen[i][j], ref->seen[i][j]) << sc.txns[i].steps[j].what;
      }
    }
    if (HasFailure()) break;
  }
  if (!HasFailure()) {
    EXPECT_TRUE(finished) << "the scenario still reached the fault after " << kMaxFaultPoints << " points";
  }
  RecordProperty("fault_points", static_cast<int>(points));
  std::printf("[ fault    ] %s/%s: %ld runs, %zu distinct outcomes\n", sc.name, fk.name, points, clean.size());
}

std::vector<Case> cases() {
  static const std::vector<Scenario> all = scenarios();
  std::vector<Case> out;
  for (const Scenario &s : all)
    for (const FaultKind &f : kFaultKinds) out.push_back({&s, &f});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultInjection, ::testing::ValuesIn(cases()), [](const auto &info) {
  return std::string(info.param.scenario->name) + "_" + info.param.fault->name;
});

}  // namespace
