// CatalogCreators: keeps qor_catalog_creator in step with statements that drop
// or rename tables and views, so that no creator outlives its table and a new
// table of a dropped one's name never shows the old creator.
#ifndef QOR_DBLIB_CATALOGCREATORS_H
#define QOR_DBLIB_CATALOGCREATORS_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dblib/Dialect.h"

namespace dblib {

// True for a DROP or ALTER of a TABLE or VIEW (SQLite's or the dialect's text).
bool dropsOrAltersTable(std::string_view sql);
// The name a CREATE TABLE / VIEW text (not TEMP) creates; empty for any other text.
std::string createdTable(std::string_view sql);

// Made before such a statement runs; apply() after it succeeded deletes the
// creators of tables and views that are gone and moves those of renamed ones.
class CreatorFollower {
 public:
  explicit CreatorFollower(sqlite3 *db);
  SqlError apply();

 private:
  sqlite3 *db_;
  std::vector<std::pair<int64_t, std::string>> before_;  // schema row, name
};

}  // namespace dblib

#endif
