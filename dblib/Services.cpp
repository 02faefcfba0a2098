// Services: online backup through SQLite's backup API.
#include "dblib/Services.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dblib/Authorization.h"

namespace dblib {

namespace fs = std::filesystem;

namespace {

// Takes private temporary copies of a database and its write-ahead log and serves them in
// page-sized pieces. start() fills db_ and log_ and sets started_ last; open() marks a copy
// readable and reports its page count; read() needs both flags, copies one piece out and can
// restart the live log after the log's last piece. end() deletes the copies, and start() and the
// destructor call it too. Db closes its SQLite handle on whichever path a method returns.
struct Db {
  sqlite3 *db = nullptr;
  ~Db() { sqlite3_close(db); }
};

SqlError failure(const std::string &what) { return {SQLE_ERROR, what}; }

// A new empty file in the temporary folder that only this process uses.
bool tempFile(std::string &path) {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) return false;
  std::string pattern = (dir / "qor-backup-XXXXXX").string();
  // mkstemp writes the final name over the X's, so it needs a writable, null-terminated copy. It
  // also creates the file, which reserves the name.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) return false;
  ::close(fd);
  path = buf.data();
  return true;
}

std::string fileName(const std::string &path) { return fs::path(path).filename().string(); }

}  // namespace

Backup::~Backup() { end(); }

SqlError Backup::start(const std::string &path, int &pageSize) {
  // Drops the copies of an earlier backup, so a second start() leaves no temporary files behind.
  end();
  if (path.empty() || path == ":memory:") return failure("The database has no file to back up");
  Db src, dst;
  // A failed open normally still yields a handle, which holds the message and is closed by Db.
  if (sqlite3_open_v2(path.c_str(), &src.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return failure(std::string("Cannot read the database: ") + sqlite3_errmsg(src.db));
  hardenHandle(src.db);
  sqlite3_busy_timeout(src.db, 5000);
  if (!tempFile(db_.temp)) return failure("Cannot create a temporary file for the backup");
  if (sqlite3_open(db_.temp.c_str(), &dst.db) != SQLITE_OK) {
    end();
    return failure("Cannot open the backup snapshot");
  }
  // One step copies every page inside one read transaction: a consistent snapshot.
  sqlite3_backup *b = sqlite3_backup_init(dst.db, "main", src.db, "main");
  // -1 copies all remaining pages. A null b means the backup could not begin; the reason is then
  // in dst, as it is after a failed step.
  int rc = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
  if (b) sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    std::string msg = sqlite3_errmsg(dst.db);
    end();
    return {rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? SQLE_LOCKED : SQLE_ERROR, "Backup snapshot failed: " + msg};
  }
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(dst.db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    pageSize_ = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  // 32765 bytes plus the 2-byte length make 32767, the largest signed 16-bit number. A database
  // with 65536-byte pages is served in pieces of 4096; read() only slices the file by offset, so
  // the two sizes need not agree.
  if (pageSize_ <= 0 || pageSize_ > 32765) pageSize_ = 4096;
  sqlite3_close(dst.db);
  // Keeps Db from closing the handle a second time.
  dst.db = nullptr;
  std::error_code ec;
  db_.size = static_cast<int64_t>(fs::file_size(db_.temp, ec));
  // For /data/sales.db the reported names are sales.db and sales.log.
  db_.name = fileName(path);
  // The log as it stood; its frames are already part of the snapshot.
  log_.name = fs::path(path).stem().string() + ".log";
  log_.size = 0;
  if (ec || db_.size <= 0) {
    end();
    return failure("Cannot read the backup snapshot");
  }
  // A log that could not be copied would be a short copy reported as whole.
  if (!tempFile(log_.temp)) {
    end();
    return failure("Cannot create a temporary file for the transaction log");
  }
  const fs::path wal = path + "-wal";
  // Without a -wal file the log stays an empty copy: open() reports 0 pages and the first read
  // answers 100.
  if (fs::exists(wal, ec)) {
    // tempFile() has already created the target, so the copy must be allowed to overwrite it.
    fs::copy_file(wal, log_.temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) log_.size = static_cast<int64_t>(fs::file_size(log_.temp, ec));
    if (ec) {
      end();
      return failure("Cannot copy the transaction log: " + ec.message());
    }
  }
  source_ = path;
  started_ = true;
  logRetries_ = 0;
  pageSize = pageSize_;
  return {};
}

Backup::File *Backup::find(int file) {
  // The database entry is found even before start(), so callers check started_ or open as well;
  // the log is found only while its copy exists.
  if (file == kBackupDatabaseFile) return &db_;
  if (file == kBackupLogFile && !log_.temp.empty()) return &log_;
  return nullptr;
}

SqlError Backup::open(int file, int32_t &pages, std::string &name) {
  if (!started_) return {SQLE_ERROR, "No backup is running"};
  File *f = find(file);
  if (!f) return {SQLE_ERROR, "The database has no backup file " + std::to_string(file)};
  f->open = true;
  // Rounds up: 10000 bytes in pages of 4096 give 3, the last one short.
  pages = static_cast<int32_t>((f->size + pageSize_ - 1) / pageSize_);
  name = f->name;
  return {};
}

SqlError Backup::read(int file, uint32_t page, SQLDA *da, bool renameLog) {
  File *f = find(file);
  if (!started_ || !f || !f->open) return {SQLE_ERROR, "The backup file is not open"};
  if (!da || da->sqld < 1 || !da->sqlvar[0].sqldata || (da->sqlvar[0].sqltype & DT_TYPES) != DT_BINARY ||
      da->sqlvar[0].sqllen < pageSize_ + 2)
    return {SQLE_INVALID_SQLDA, "Invalid descriptor for a backup page"};
  // Widened before multiplying, so a high page number cannot overflow 32 bits.
  int64_t at = static_cast<int64_t>(page) * pageSize_;
  if (at >= f->size) return {100, "Row not found"};
  // For 10000 bytes, page 2 starts at 8192 and has 1808 bytes left, stored as the length bytes
  // 0x10 and 0x07.
  int len = static_cast<int>(std::min<int64_t>(pageSize_, f->size - at));
  unsigned char *out = static_cast<unsigned char *>(da->sqlvar[0].sqldata);
  std::ifstream in(f->temp, std::ios::binary);
  in.seekg(at);
  in.read(reinterpret_cast<char *>(out + 2), len);
  if (in.gcount() != len) return {SQLE_ERROR, "Cannot read the backup snapshot"};
  out[0] = static_cast<unsigned char>(len & 0xff);
  out[1] = static_cast<unsigned char>(len >> 8);
  if (da->sqlvar[0].sqlind) *da->sqlvar[0].sqlind = 0;
  bool last = at + len >= f->size;
  // The page is already in the caller's buffer here. After a busy answer the caller asks for the
  // same page again, which copies it again and retries the checkpoint.
  if (renameLog && file == kBackupLogFile && last) {
    Db db;
    int rc = sqlite3_open_v2(source_.c_str(), &db.db, SQLITE_OPEN_READWRITE, nullptr);
    int logFrames = -1, done = -1;
    // A fresh connection learns that the database is in WAL mode only once it reads it.
    if (rc == SQLITE_OK) rc = sqlite3_exec(db.db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_wal_checkpoint_v2(db.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &done);
    // An OK result still counts as busy when not all frames were moved. Outside WAL mode both
    // counts are -1, which passes as done.
    if (rc == SQLITE_BUSY || (rc == SQLITE_OK && logFrames != done)) {
      // Ten busy answers are allowed and the eleventh is an error; only start() sets the count
      // back.
      if (++logRetries_ > kMaxLogRetries)
        return {SQLE_ERROR, "The transaction log could not be restarted: other connections keep it in use"};
      return {SQLE_LOG_BUSY, "The transaction log cannot be restarted yet"};
    }
    if (rc != SQLITE_OK) return {SQLE_ERROR, "The transaction log could not be restarted"};
  }
  return {};
}

void Backup::close(int file) {
  if (File *f = find(file)) f->open = false;
}

void Backup::end() {
  std::error_code ec;
  for (File *f : {&db_, &log_}) {
    // Removal errors are ignored. The emptied entry has no temp name, so calling end() again does
    // nothing.
    if (!f->temp.empty()) fs::remove(f->temp, ec);
    *f = File{};
  }
  started_ = false;
}

SqlError writeText(sqlvar &v, const std::string &text) {
  int type = v.sqltype & DT_TYPES;
  if (!v.sqldata || v.sqllen <= 0) return {SQLE_INVALID_SQLDA, "Invalid descriptor"};
  size_t cap = static_cast<size_t>(v.sqllen);
  char *out = static_cast<char *>(v.sqldata);
  if (type == DT_STRING || type == DT_FIXCHAR) {
    // Text that does not fit is cut without an error: with sqllen 5, four characters and the null
    // are written.
    size_t n = std::min(text.size(), cap - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  } else if (type == DT_VARCHAR && cap > 2) {
    // The first two bytes hold the length in the machine's own byte order, and no null follows.
    // With sqllen 12 at most 10 characters fit.
    size_t n = std::min(text.size(), cap - 2);
    uint16_t len = static_cast<uint16_t>(n);
    std::memcpy(out, &len, 2);
    std::memcpy(out + 2, text.data(), n);
  } else {
    return {SQLE_INVALID_SQLDA, "Invalid descriptor"};
  }
  if (v.sqlind) *v.sqlind = 0;
  return {};
}

}  // namespace dblib
