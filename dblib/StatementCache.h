/* StatementCache.h: statements a connection's client dropped, kept for the
 * next compile of the same text.
 *
 * Clients prepare, run and drop the same texts again and again (the driver
 * uploads a long value as a prepare, execute and drop per chunk), and
 * compiling a text (dialect rewrite, SQLite prepare, describe) costs far more
 * than running it. A kept statement is handed out again only for the very
 * text it was made from and only under the epoch it was made in: the
 * connection moves to a new epoch whenever anything a plan may depend on
 * changes (the schema, procedures, variables, another connection's commit, a
 * rollback, the user's authority), which empties the cache.
 */
#ifndef QOR_DBLIB_STATEMENTCACHE_H
#define QOR_DBLIB_STATEMENTCACHE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dblib/Statement.h"

namespace dblib {

class StatementCache {
 public:
  static constexpr size_t kCapacity = 16;

  /* Marks st as made from text in epoch, so that keep() may keep it. */
  static void tag(Statement &st, const std::string &text, uint64_t epoch);
  /* Keeps a dropped statement (the oldest goes when full); one not tagged is destroyed. */
  void keep(std::unique_ptr<Statement> st);
  /* The kept statement made from text in epoch, or null. */
  std::unique_ptr<Statement> take(const std::string &text, uint64_t epoch);
  void clear() { kept_.clear(); }
  size_t size() const { return kept_.size(); }

 private:
  std::vector<std::unique_ptr<Statement>> kept_;  // oldest first
};

}  // namespace dblib

#endif
