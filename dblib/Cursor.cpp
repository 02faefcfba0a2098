/* Cursor.cpp: movement, array fetches, long values in pieces and positioned
 * changes of the engine's cursors. */
#include "dblib/Cursor.h"

#include <algorithm>
#include <cstring>

#include "dblib/Connection.h"
#include "dblib/Errors.h"

// The client part reaches the engine only through its interface.
#ifdef SQLITE_VERSION
#error "the client part must not depend on SQLite"
#endif

namespace dblib {

Cursor::Cursor(Connection &conn, std::string name, int16_t statement, int options)
    : conn_(conn), name_(std::move(name)), statement_(statement), options_(options) {}

Cursor::~Cursor() = default;

void Cursor::redeclare(int16_t statement, int options) {
  if (open_) fail(SQLE_CURSOR_ALREADY_OPEN, name_);
  statement_ = statement;
  options_ = options;
}

int64_t Cursor::open(Statement &st, const std::vector<Value> &in, int options) {
  if (open_) fail(SQLE_CURSOR_ALREADY_OPEN, name_);
  if (options) options_ = options;
  pos_ = 0;
  count_ = -1;
  rowKeyRead_ = -1;
  int64_t result = 0;
  // Scroll cursors over one table's rows are value-sensitive: they keep the
  // keys and read the rows again, as for update and unique ones do.
  // Only a result of plain columns reads the same by key as in order (an
  // expression such as NUMBER(*) counts the rows it is computed for).
  const bool changes = options_ & (kOpenForUpdate | kOpenUnique);
  const std::vector<ColumnDesc> &given = st.columns();
  const bool plain = !given.empty() && std::all_of(given.begin(), given.end(), [&](const ColumnDesc &c) {
    return !c.origin.empty() && c.table == given[0].table;
  });
  if (changes || (plain && !(options_ & (kOpenNoScroll | kOpenInsensitive)))) keyed_ = st.openKeyed(in);
  if (keyed_) {
    kind_ = Kind::Keyed;
    cols_ = keyed_->columns();
    count_ = static_cast<int64_t>(keyed_->keys().size());
    removed_.assign(static_cast<size_t>(count_), false);
    updatable_ = changes && !(options_ & kOpenReadOnly);
    result = count_;
  } else {
    updatable_ = false;
    src_ = st.open(in);
    cols_ = src_->columns();
    try {
      if (options_ & kOpenNoScroll) {
        kind_ = Kind::Stream;
        result = openStream(st, in);
      } else {
        kind_ = Kind::Static;
        materialize(*src_);
        result = count_;
      }
    } catch (...) {
      src_.reset();  // gives the statement back at once: the next open reuses it
      throw;
    }
  }
  open_ = true;
  return result;
}

/* The first row is read at open, so that the count or estimate runs inside the
 * read the cursor holds instead of beginning one of its own. With row counts
 * on, the cursor keeps a copy of that row and looks one row further: a result
 * of one row (a lookup by key) is then counted without a count statement. */
namespace {
constexpr int kAheadBytes = 4096;  // the longest value the first row may hold to be copied
}  // namespace

int64_t Cursor::openStream(Statement &st, const std::vector<Value> &in) {
  srcPos_ = 0;
  aheadPos_ = 0;
  if (!src_->next()) {
    count_ = 0;
    srcPos_ = 1;
    return conn_.options().rowCounts ? 0 : -st.estimateRows();
  }
  srcPos_ = 1;
  if (!conn_.options().rowCounts) return -st.estimateRows();
  const size_t n = cols_.size();
  ahead_.resize(n);
  Cell c;
  for (size_t i = 0; i < n; ++i) {
    src_->cell(static_cast<int>(i), c);
    // A long value is not copied to save a count: the count statement runs instead.
    if ((c.kind == ValueKind::Text || c.kind == ValueKind::Blob) && c.n > kAheadBytes) return st.countRows(in);
    refill(ahead_[i], c);
  }
  aheadPos_ = 1;
  srcPos_ = 2;
  if (!src_->next()) {
    count_ = 1;
    return 1;
  }
  return st.countRows(in);
}

void Cursor::refill(Value &v, const Cell &c) {
  // The copy is taken at every open: the value's own buffer is refilled, so short
  // texts and numbers cost no allocation once the cursor has been opened.
  v.kind = c.kind;
  v.i = c.i;
  v.d = c.d;
  if (c.kind == ValueKind::Text || c.kind == ValueKind::Blob)
    v.s.assign(c.p ? c.p : "", static_cast<size_t>(c.n));
  else
    v.s.clear();
}

bool Cursor::resume(int64_t &count) {
  requireOpen();
  if (!src_) return false;
  std::unique_ptr<RowSource> next = src_->nextResultSet();
  if (!next) return false;
  src_ = std::move(next);
  cols_ = src_->columns();
  pos_ = 0;
  count_ = -1;
  srcPos_ = 0;
  aheadPos_ = 0;
  if (kind_ == Kind::Static) {
    materialize(*src_);
    count = count_;
  } else {
    count = -1;
  }
  return true;
}

void Cursor::close() {
  src_.reset();
  aheadPos_ = 0;
  keyed_.reset();
  cells_.clear();
  cells_.shrink_to_fit();
  cellCount_ = 0;
  chunks_.clear();
  chunks_.shrink_to_fit();
  current_ = nullptr;
  chunkUsed_ = 0;
  chunkBytes_ = 0;
  row_.clear();
  open_ = false;
}

size_t Cursor::heldBytes() const {
  size_t n = cells_.size() * kCellBlock * sizeof(Stored) + chunkBytes_;
  if (keyed_) n += keyed_->keys().capacity() * sizeof(int64_t) + removed_.capacity() / 8;
  return n;
}

const std::vector<ColumnDesc> &Cursor::columns() const { return cols_; }

std::string Cursor::tableName() const {
  if (keyed_) return keyed_->tableName();
  if (src_) return src_->tableName();
  return std::string();
}

void Cursor::requireOpen() const {
  if (!open_) fail(SQLE_CURSOR_NOT_OPEN, name_);
}

void Cursor::requireUpdatable() const {
  requireOpen();
  if (!updatable_) fail(SQLE_NOT_UPDATABLE_CURSOR, name_);
}

const char *Cursor::keep(const char *p, int n) {
  const size_t len = static_cast<size_t>(n);
  if (len > kChunk / 4) {
    // A long value gets a chunk of its own; the chunk being filled stays current.
    chunks_.push_back(std::make_unique<char[]>(len));
    chunkBytes_ += len;
    std::memcpy(chunks_.back().get(), p, len);
    return chunks_.back().get();
  }
  if (!current_ || chunkUsed_ + len > kChunk) {
    chunks_.push_back(std::make_unique<char[]>(kChunk));
    chunkBytes_ += kChunk;
    current_ = chunks_.back().get();
    chunkUsed_ = 0;
  }
  char *dst = current_ + chunkUsed_;
  if (len) std::memcpy(dst, p, len);
  chunkUsed_ += len;
  return dst;
}

void Cursor::materialize(RowSource &src) {
  cells_.clear();
  cellCount_ = 0;
  chunks_.clear();
  current_ = nullptr;
  chunkUsed_ = 0;
  chunkBytes_ = 0;
  const size_t c = cols_.size();
  int64_t rows = 0;
  Cell cell;
  while (src.next()) {
    for (size_t i = 0; i < c; ++i) {
      src.cell(static_cast<int>(i), cell);
      if (cellCount_ % kCellBlock == 0) cells_.push_back(std::make_unique<Stored[]>(kCellBlock));
      Stored &s = cells_.back()[cellCount_ % kCellBlock];
      ++cellCount_;
      s.kind = cell.kind;
      s.n = cell.n;
      switch (cell.kind) {
        case ValueKind::Int: s.i = cell.i; break;
        case ValueKind::Real: s.d = cell.d; break;
        case ValueKind::Text:
        case ValueKind::Blob: s.p = keep(cell.p ? cell.p : "", cell.n); break;
        default: s.i = 0; break;
      }
    }
    ++rows;
  }
  count_ = rows;
}

int64_t Cursor::count() {
  if (count_ >= 0) return count_;
  // Only a stream does not know its length: read it to the end.
  while (src_->next()) ++srcPos_;
  count_ = srcPos_;
  srcPos_ = count_ + 1;
  return count_;
}

Cursor::Seek Cursor::seek(int64_t k) {
  if (k < 1) return Seek::Outside;
  if (count_ >= 0 && k > count_) {
    // Past the end of a stream that stands on a row after moving back: its read ends now.
    if (kind_ == Kind::Stream && srcPos_ >= 1 && srcPos_ <= count_) {
      src_->rewind();
      srcPos_ = 0;
      aheadPos_ = 0;
    }
    return Seek::Outside;
  }
  switch (kind_) {
    case Kind::Static: return Seek::Found;
    case Kind::Keyed: {
      if (removed_[static_cast<size_t>(k - 1)]) return Seek::Vanished;
      if (!keyed_->read(keyed_->keys()[static_cast<size_t>(k - 1)], row_)) {
        removed_[static_cast<size_t>(k - 1)] = true;
        return Seek::Vanished;
      }
      rowKeyRead_ = k;
      return Seek::Found;
    }
    case Kind::Stream:
      if (k == srcPos_ || k == aheadPos_) return Seek::Found;
      if (k < srcPos_) {
        src_->rewind();
        srcPos_ = 0;
        aheadPos_ = 0;  // the query runs again: the copy belongs to the run before
      }
      while (srcPos_ < k) {
        if (!src_->next()) {
          count_ = srcPos_;
          srcPos_ = count_ + 1;
          return Seek::Outside;
        }
        ++srcPos_;
      }
      return Seek::Found;
  }
  return Seek::Outside;
}

void Cursor::cell(int col, Cell &c) {
  switch (kind_) {
    case Kind::Static: {
      const size_t idx = static_cast<size_t>(pos_ - 1) * cols_.size() + static_cast<size_t>(col);
      const Stored &s = cells_[idx / kCellBlock][idx % kCellBlock];
      c.kind = s.kind;
      c.n = s.n;
      switch (s.kind) {
        case ValueKind::Int: c.i = s.i; break;
        case ValueKind::Real: c.d = s.d; break;
        case ValueKind::Text:
        case ValueKind::Blob: c.p = s.p; break;
        default: break;
      }
      return;
    }
    case Kind::Keyed:
      if (rowKeyRead_ != pos_ && seek(pos_) != Seek::Found) fail(SQLE_NO_CURRENT_ROW);
      // A long value left in the table comes in whole only when all of it is wanted.
      if (keyed_->deferredLength(col) >= 0) keyed_->load(col, row_[static_cast<size_t>(col)]);
      c = row_[static_cast<size_t>(col)].cell();
      return;
    case Kind::Stream:
      if (pos_ == aheadPos_) {
        c = ahead_[static_cast<size_t>(col)].cell();
        return;
      }
      if (srcPos_ != pos_ && seek(pos_) != Seek::Found) fail(SQLE_NO_CURRENT_ROW);
      src_->cell(col, c);
      return;
  }
}

void Cursor::writeRow(SQLDA *da, int row, bool &truncated) {
  const size_t c = cols_.size();
  const size_t first = static_cast<size_t>(row) * c;
  const size_t room = static_cast<size_t>(da->sqld);
  if (c == 0 || first >= room) return;
  const size_t n = std::min(c, room - first);
  sqlvar *vars = da->sqlvar + first;
  Cell cell;
  if (kind_ == Kind::Stream) {
    if (pos_ == aheadPos_) {
      for (size_t i = 0; i < n; ++i)
        if (writeCell(ahead_[i].cell(), vars[i])) truncated = true;
      return;
    }
    // The stream stands on the row for all its cells: check the position once.
    if (srcPos_ != pos_ && seek(pos_) != Seek::Found) fail(SQLE_NO_CURRENT_ROW);
    if (src_->writeCells(vars, n)) truncated = true;
    return;
  }
  if (kind_ == Kind::Keyed && !keyed_->defers()) {
    // Every value of the row is at hand: check the position once, write the values as read.
    if (rowKeyRead_ != pos_ && seek(pos_) != Seek::Found) fail(SQLE_NO_CURRENT_ROW);
    for (size_t i = 0; i < n; ++i)
      if (writeCell(row_[i].cell(), vars[i])) truncated = true;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    if (kind_ == Kind::Keyed)
      keyedCell(static_cast<int>(i), vars[i], cell);
    else
      this->cell(static_cast<int>(i), cell);
    if (writeCell(cell, vars[i])) truncated = true;
  }
}

namespace {

/* The bytes of a text or binary value host variable v takes at most; -1 when
 * its conversion needs the whole value (numbers, date-time records). */
int64_t roomOf(const sqlvar &v) {
  if (!v.sqldata) return 0;
  const int len = v.sqllen;
  switch (v.sqltype & DT_TYPES) {
    case DT_STRING:
    case DT_DATE:
    case DT_TIME:
    case DT_TIMESTAMP: return len > 0 ? len - 1 : 0;
    case DT_FIXCHAR: return std::max(len, 0);
    case DT_VARCHAR:
    case DT_BINARY: return std::max(len - 2, 0);
    case DT_LONGVARCHAR:
    case DT_LONGBINARY: {
      uint32_t cap;
      std::memcpy(&cap, v.sqldata, 4);
      return cap;
    }
    default: return -1;
  }
}

}  // namespace

void Cursor::keyedCell(int col, const sqlvar &v, Cell &c) {
  if (rowKeyRead_ != pos_ && seek(pos_) != Seek::Found) fail(SQLE_NO_CURRENT_ROW);
  const int64_t total = keyed_->deferredLength(col);
  const int64_t room = roomOf(v);
  if (total < 0 || room < 0 || total <= room) {
    cell(col, c);
    return;
  }
  // Only the bytes the variable takes are read; the cell still tells the whole
  // length, as it is stored now (the row may have changed since it was read).
  keyed_->readDeferred(col, 0, room, piece_);
  c.kind = row_[static_cast<size_t>(col)].kind;
  c.p = piece_.data();
  c.n = static_cast<int>(std::min<int64_t>(keyed_->deferredLength(col), INT32_MAX));
}

int32_t Cursor::fetch(int kind, int32_t offset, SQLDA *da, int count, int options, int32_t &rows, bool &truncated) {
  requireOpen();
  if (options & kFetchLock) conn_.lockForWrite();
  const bool data = da != nullptr;
  // Without a descriptor a fetch only positions: one row.
  int maxRows = count < 1 || !data ? 1 : count;
  if (data) {
    checkDescriptor(da);
    const int fit = cols_.empty() ? 1 : std::max(1, da->sqld / static_cast<int>(cols_.size()));
    maxRows = std::min(maxRows, fit);
  }
  int64_t target;
  if (kind == kFetchAbsolute) {
    if (offset > 0)
      target = offset;
    else if (offset == 0)
      target = 0;
    else
      target = this->count() + 1 + offset;
  } else if (kind == kFetchRelative) {
    target = pos_ + offset;
  } else {
    fail(SQLE_INVALID_STATEMENT, "unknown fetch kind " + std::to_string(kind));
  }
  if (target < 1) {
    pos_ = 0;
    rows = -1;
    return SQLE_NOTFOUND;
  }
  // The rows of an array fetch by key are read together, within this request.
  struct EndBatch {
    KeyedRows *k;
    ~EndBatch() {
      if (k) k->prefetch(nullptr, 0);
    }
  } endBatch{nullptr};
  if (kind_ == Kind::Keyed && data && maxRows > 1) {
    const std::vector<int64_t> &keys = keyed_->keys();
    std::vector<int64_t> next;
    for (int64_t t = target; t <= count_ && static_cast<int>(next.size()) < maxRows; ++t)
      if (!removed_[static_cast<size_t>(t - 1)]) next.push_back(keys[static_cast<size_t>(t - 1)]);
    if (!next.empty()) {
      keyed_->prefetch(next.data(), next.size());
      endBatch.k = keyed_.get();
    }
  }
  Seek s = seek(target);
  if (s == Seek::Vanished) {
    if (kind == kFetchRelative && offset == 0) fail(SQLE_NO_CURRENT_ROW, "the row was deleted");
    const int dir = kind == kFetchRelative && offset < 0 ? -1 : 1;
    while (s == Seek::Vanished) {
      target += dir;
      if (target < 1) {
        pos_ = 0;
        rows = -1;
        return SQLE_NOTFOUND;
      }
      s = seek(target);
    }
  }
  if (s == Seek::Outside) {
    pos_ = count_ >= 0 ? count_ + 1 : target;
    rows = 1;
    return SQLE_NOTFOUND;
  }
  pos_ = target;
  if (data) writeRow(da, 0, truncated);
  int got = 1;
  while (got < maxRows) {
    int64_t t = pos_ + 1;
    Seek n = seek(t);
    while (n == Seek::Vanished) n = seek(++t);
    if (n != Seek::Found) break;
    pos_ = t;
    writeRow(da, got, truncated);
    ++got;
  }
  rows = got;
  return SQLE_NOERROR;
}

int32_t Cursor::getData(int col, int64_t offset, SQLDA *da) {
  requireOpen();
  if (!da) fail(SQLE_INVALID_SQLDA, "no descriptor");
  checkDescriptor(da);
  if (da->sqld < 1) fail(SQLE_INVALID_SQLDA, "the descriptor holds no variable");
  if (col < 0 || col >= static_cast<int>(cols_.size()))
    fail(SQLE_COLUMN_NOT_FOUND, "column " + std::to_string(col + 1) + " of cursor " + name_);
  if (offset < 0) fail(SQLE_INVALID_STATEMENT, "negative offset");
  if (pos_ < 1 || (count_ >= 0 && pos_ > count_)) fail(SQLE_NO_CURRENT_ROW);
  sqlvar &v = da->sqlvar[0];
  Cell c;
  cell(col, c);
  if (c.kind == ValueKind::Null) {
    if (v.sqlind)
      *v.sqlind = -1;
    else
      fail(SQLE_NO_INDICATOR);
    return SQLE_NOERROR;
  }
  std::string scratch;
  if (c.kind == ValueKind::Int)
    scratch = std::to_string(c.i);
  else if (c.kind == ValueKind::Real)
    scratch = formatDouble(c.d);
  const char *p = scratch.empty() ? c.p : scratch.data();
  const int64_t total = scratch.empty() ? c.n : static_cast<int64_t>(scratch.size());
  const int64_t start = std::min(offset, total);
  Cell piece;
  piece.kind = c.kind == ValueKind::Blob ? ValueKind::Blob : ValueKind::Text;
  piece.p = p ? p + start : "";
  piece.n = static_cast<int>(total - start);
  const bool cut = writeCell(piece, v);
  if (v.sqlind) *v.sqlind = cut ? static_cast<int16_t>(std::min<int64_t>(total, 32767)) : 0;
  return cut ? SQLE_TRUNCATED : SQLE_NOERROR;
}

void Cursor::namedValues(const SQLDA *values, std::vector<Value> &held, std::vector<Cell> &cells,
                         std::vector<bool> &set) const {
  // Only variables that carry a name take part in a positioned change.
  held.assign(cols_.size(), Value());
  cells.assign(cols_.size(), Cell());
  set.assign(cols_.size(), false);
  for (size_t i = 0; i < cols_.size() && i < static_cast<size_t>(values->sqld); ++i) {
    const sqlvar &v = values->sqlvar[i];
    if (v.sqlname.length <= 0) continue;
    set[i] = true;
    held[i] = readVar(v);
    if (held[i].kind != ValueKind::Variable) {
      cells[i] = held[i].cell();
      continue;
    }
    // A long value uploaded into a connection variable is bound from there.
    const auto &vars = conn_.variables();
    auto it = vars.find(held[i].s);
    if (it == vars.end()) {
      held[i] = conn_.resolve(held[i]);  // raises -260 for a variable that does not exist
      cells[i] = held[i].cell();
      continue;
    }
    cells[i] = it->second.cell();
  }
}

int64_t Cursor::currentKey() const {
  if (pos_ < 1 || pos_ > count_ || removed_[static_cast<size_t>(pos_ - 1)]) fail(SQLE_NO_CURRENT_ROW);
  return keyed_->keys()[static_cast<size_t>(pos_ - 1)];
}

void Cursor::update(const SQLDA *values) {
  requireUpdatable();
  if (!values) fail(SQLE_INVALID_SQLDA, "no descriptor");
  checkDescriptor(values);
  const int64_t key = currentKey();
  std::vector<Value> held;
  std::vector<Cell> cells;
  std::vector<bool> set;
  namedValues(values, held, cells, set);
  keyed_->update(key, cells, set);
  rowKeyRead_ = -1;
}

void Cursor::remove() {
  requireUpdatable();
  const int64_t key = currentKey();
  keyed_->remove(key);
  removed_[static_cast<size_t>(pos_ - 1)] = true;
  rowKeyRead_ = -1;
}

int32_t Cursor::putInto(const SQLDA *values, SQLDA *into, int32_t &rows, bool &truncated) {
  requireUpdatable();
  if (!values) fail(SQLE_INVALID_SQLDA, "no descriptor");
  checkDescriptor(values);
  if (into) checkDescriptor(into);
  std::vector<Value> held;
  std::vector<Cell> cells;
  std::vector<bool> set;
  namedValues(values, held, cells, set);
  const int64_t key = keyed_->insert(cells, set);
  keyed_->appendKey(key);
  removed_.push_back(false);
  count_ = static_cast<int64_t>(keyed_->keys().size());
  pos_ = count_;
  rowKeyRead_ = -1;
  rows = 1;
  if (!into) return SQLE_NOERROR;
  if (seek(pos_) == Seek::Found) {
    writeRow(into, 0, truncated);
    return SQLE_NOERROR;
  }
  // The new row lies outside the cursor's condition: hand back the row as the
  // table stores it (defaults included); expressions keep the values sent.
  std::vector<Value> stored(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) stored[i] = Value::of(cells[i]);
  keyed_->readStored(key, stored);
  for (size_t i = 0; i < cols_.size() && i < static_cast<size_t>(into->sqld); ++i)
    if (writeCell(stored[i].cell(), into->sqlvar[i])) truncated = true;
  return SQLE_NOERROR;
}

}  // namespace dblib
