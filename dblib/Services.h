// Services: online backup and server location.
//
// A backup runs between operation 1 (start) and 5 (end) on one SQLCA. At the
// start a consistent snapshot of the database is copied, through SQLite's
// online backup API on a connection of its own (so it holds only committed
// data, while other connections go on writing), into a private temporary file,
// together with a copy of the write-ahead log as it stood. The driver then reads
// both page by page:
//   file 0   the database snapshot, named after the database file
//   file -2  the transaction log (the write-ahead log), named NAME.log
//   other    no such file (the numbered dbspaces and the write file do not exist)
// A page read returns, in the caller's DT_BINARY variable, a 16-bit
// little-endian length followed by that many bytes. Operation 6 reads a log page
// and, after the last one, restarts the log (a TRUNCATE checkpoint); while other
// connections keep the log busy it answers -242 so the caller retries.
#ifndef QOR_DBLIB_SERVICES_H
#define QOR_DBLIB_SERVICES_H

#include <cstdint>
#include <string>
#include <vector>

#include "dblib/Dialect.h"
#include "dblib/dblib.h"

namespace dblib {

constexpr int kBackupStart = 1, kBackupOpenFile = 2, kBackupReadPage = 3, kBackupCloseFile = 4, kBackupEnd = 5,
              kBackupReadRenameLog = 6;
constexpr int kBackupDatabaseFile = 0, kBackupLogFile = -2;

class Backup {
 public:
  Backup() = default;
  ~Backup();
  Backup(const Backup &) = delete;
  Backup &operator=(const Backup &) = delete;

  // Snapshot of the database file at path; pageSize is what each read returns at most.
  SqlError start(const std::string &path, int &pageSize);
  SqlError open(int file, int32_t &pages, std::string &name);
  // Reads one page into the variable; renameLog restarts the log after its last page.
  SqlError read(int file, uint32_t page, SQLDA *da, bool renameLog);
  void close(int file);
  void end();
  bool started() const { return started_; }

  // How often a busy log may answer -242 before the restart is given up as an error.
  static constexpr int kMaxLogRetries = 10;

 private:
  struct File {
    std::string temp;  // private copy
    std::string name;  // name reported to the caller
    int64_t size = 0;
    bool open = false;
  };
  File *find(int file);

  bool started_ = false;
  std::string source_;  // the database file
  int pageSize_ = 4096;
  File db_, log_;
  int logRetries_ = 0;
};

// Copies text into a DT_STRING/DT_VARCHAR/DT_FIXCHAR variable; -641 for others.
SqlError writeText(sqlvar &v, const std::string &text);

}  // namespace dblib

#endif
