/* Connection.cpp: statements, cursors, options, connection variables and
 * callbacks of one connection, whatever backend runs it. */
#include "dblib/Connection.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "dblib/Cursor.h"
#include "dblib/Errors.h"

namespace dblib {
namespace {

// The kind selects the check and the canonical form that normalizeOption applies to a value.
enum class OptKind { OnOff, Isolation, Count, Text };
struct OptionDef {
  const char *name;
  OptKind kind;
  // Copied by the constructor without a check, so it must already be in canonical form. The
  // constructor sets only the text: where Options also has a typed field, as for blocking or
  // chained, that field's own default must agree with this one.
  const char *initial;
};

const OptionDef kOptions[] = {
    {"isolation_level", OptKind::Isolation, "0"},
    {"row_counts", OptKind::OnOff, "OFF"},
    {"blocking", OptKind::OnOff, "ON"},
    {"blocking_timeout", OptKind::Count, "0"},
    {"chained", OptKind::OnOff, "ON"},
    {"quoted_identifier", OptKind::OnOff, "ON"},
    {"ansinull", OptKind::OnOff, "ON"},
    {"ansi_blanks", OptKind::OnOff, "OFF"},
    {"close_on_endtrans", OptKind::OnOff, "OFF"},
    {"conversion_error", OptKind::OnOff, "ON"},
    {"escape_character", OptKind::OnOff, "ON"},
    {"wait_for_commit", OptKind::OnOff, "OFF"},
    {"date_format", OptKind::Text, "YYYY-MM-DD"},
    {"time_format", OptKind::Text, "HH:NN:SS.SSS"},
    {"timestamp_format", OptKind::Text, "YYYY-MM-DD HH:NN:SS.SSS"},
    {"date_order", OptKind::Text, "YMD"},
    {"precision", OptKind::Count, "30"},
    {"scale", OptKind::Count, "6"},
    {"max_cursor_count", OptKind::Count, "50"},
    {"max_statement_count", OptKind::Count, "50"},
    {"login_mode", OptKind::Text, "Standard"},
};

// Returns null for an unknown name. The entry found also supplies the spelling under which the
// value is stored.
const OptionDef *findOption(const std::string &name) {
  for (const auto &o : kOptions)
    if (strcasecmp(o.name, name.c_str()) == 0) return &o;
  return nullptr;
}

}  // namespace

Connection::Connection(SqlcaState &state, std::shared_ptr<Database> db, std::string user, std::string name)
    : state_(state), database_(std::move(db)), user_(std::move(user)), name_(std::move(name)) {
  for (const auto &o : kOptions) options_.values[o.name] = o.initial;
}

// Defined here, where Cursor is a complete type; the header only declares it, and the map of
// unique_ptr<Cursor> needs the full type to destroy its entries.
Connection::~Connection() = default;

// A positive offered number is used as it is and replaces the statement stored under it. Zero or a
// negative number asks for a free one, searched from where the last search stopped.
int16_t Connection::addStatement(int16_t offered, std::unique_ptr<Statement> st) {
  int16_t number = offered;
  if (number <= 0) {
    for (int tries = 0; tries < 32767; ++tries) {
      int16_t candidate = nextNumber_;
      // Numbers stay within 1 to 32767: after 32767 comes 1, so the int16_t never overflows and
      // zero keeps its meaning of no number. The 32767 tries go round the range exactly once.
      nextNumber_ = static_cast<int16_t>(nextNumber_ == 32767 ? 1 : nextNumber_ + 1);
      if (!statements_.count(candidate)) {
        number = candidate;
        break;
      }
    }
    if (number <= 0) fail(SQLE_MEMORY_ERROR, "too many prepared statements");
  }
  // The new statement is in its slot before the old one is retired, so the map is complete when
  // the hook runs. For an unused number the replaced pointer is null, so an override of
  // retireStatement must accept null.
  std::unique_ptr<Statement> &slot = statements_[number];
  std::unique_ptr<Statement> replaced = std::move(slot);
  slot = std::move(st);
  retireStatement(std::move(replaced));
  return number;
}

Statement &Connection::statement(int16_t number) {
  auto it = statements_.find(number);
  if (it == statements_.end())
    fail(SQLE_STATEMENT_NOT_PREPARED, "statement " + std::to_string(number) + " is not prepared");
  return *it->second;
}

void Connection::dropStatement(int16_t number) {
  auto it = statements_.find(number);
  if (it == statements_.end())
    fail(SQLE_STATEMENT_NOT_PREPARED, "statement " + std::to_string(number) + " is not prepared");
  // Ownership is taken out of the map before the erase, which would otherwise destroy the
  // statement before retireStatement could keep it.
  std::unique_ptr<Statement> st = std::move(it->second);
  statements_.erase(it);
  retireStatement(std::move(st));
}

// A name already declared, in whatever letter case, reuses its Cursor object, so references and
// lastCursor_ stay valid across a new declaration.
Cursor &Connection::declareCursor(const std::string &name, int16_t statement, int options) {
  if (name.empty() || name.size() > 128) fail(SQLE_CURSOR_NOT_DECLARED, "invalid cursor name");
  // Called only for its check: it throws when no statement has this number, before any cursor is
  // touched.
  this->statement(statement);
  if (Cursor *found = findCursor(name)) {
    found->redeclare(statement, options);
    return *found;
  }
  auto c = std::make_unique<Cursor>(*this, name, statement, options);
  // Taken before the move, which leaves c null. The object itself stays where it is on the heap.
  Cursor &ref = *c;
  cursors_[name] = std::move(c);
  return ref;
}

Cursor *Connection::findCursor(const std::string &name) {
  // A program works one cursor through declare, open, fetches and close: the
  // one found last is asked first. Cursors live as long as the connection.
  if (lastCursor_ && strcasecmp(lastCursor_->name().c_str(), name.c_str()) == 0) return lastCursor_;
  auto it = cursors_.find(name);
  if (it == cursors_.end()) return nullptr;
  lastCursor_ = it->second.get();
  return lastCursor_;
}

Cursor &Connection::cursor(const std::string &name) {
  Cursor *c = findCursor(name);
  if (!c) fail(SQLE_CURSOR_NOT_DECLARED, name.substr(0, 128));
  return *c;
}

// The cursors stay in the map after closing, so their names can still be found.
void Connection::closeAllCursors() {
  for (auto &kv : cursors_) kv.second->close();
}

int64_t Connection::execute(Statement &st, const std::vector<Value> &in, std::vector<Value> *out, int32_t *code) {
  return st.execute(in, out, code);
}

std::vector<Value> Connection::inputValues(const SQLDA *da, const Statement &st) {
  std::vector<Value> out;
  // Must come before sqld is used below as a count and converted to an unsigned size.
  if (da) checkDescriptor(da);
  // Output-only markers of a CALL at the end need no value.
  const std::vector<ParamDesc> &params = st.params();
  const size_t markers = params.size();
  size_t needed = markers;
  while (needed > 0 && !(params[needed - 1].direction & kParamIn)) --needed;
  // A missing value would bind as NULL and a surplus one be ignored: both
  // would report a statement the caller did not mean as done.
  const size_t given = da ? static_cast<size_t>(da->sqld) : 0;
  // With directions in, out, in, out there are 4 markers and 3 are needed: only the last may be
  // left off. Descriptors of 3 or 4 values pass, while 2 or 5 fail.
  if (given < needed)
    fail(SQLE_NOT_ENOUGH_HOST_VARS, std::to_string(needed) + " needed, " + std::to_string(given) + " given");
  if (given > markers)
    fail(SQLE_NOT_ENOUGH_HOST_VARS, "the descriptor holds " + std::to_string(given) + " values for " +
                                        std::to_string(markers) + " host variables");
  // A null descriptor gets this far only when no input value is needed.
  if (!da) return out;
  out.reserve(static_cast<size_t>(da->sqld));
  for (int i = 0; i < da->sqld; ++i) {
    Value v = readVar(da->sqlvar[i]);
    // A value as given is moved, not copied: a long one is read once.
    out.push_back(v.kind == ValueKind::Variable ? resolve(v) : std::move(v));
  }
  return out;
}

// Follows one reference only: a plain value comes back unchanged, and a variable's content is
// returned without being resolved again.
Value Connection::resolve(const Value &v) const {
  if (v.kind != ValueKind::Variable) return v;
  auto it = variables_.find(v.s);
  if (it == variables_.end()) fail(SQLE_VARIABLE_NOT_FOUND, "'" + v.s.substr(0, 128) + "'");
  // When bytes is set, the stored value has the type but no content, so the result must be built
  // from the cell, which points at the real buffer.
  if (it->second.bytes) return Value::of(it->second.cell());
  return it->second.value;
}

// Returns the table's spelling of the name with the checked value: Blocking and yes become
// blocking and ON. It is static and changes no connection, so a setting can be checked before it
// is stored anywhere.
std::pair<std::string, std::string> Connection::normalizeOption(const std::string &name, const std::string &value) {
  const OptionDef *o = findOption(name);
  if (!o) fail(SQLE_INVALID_OPTION, "'" + name.substr(0, 128) + "'");
  std::string v = value;
  // Names the option but not the refused value. It relies on fail() throwing, since the cases go
  // on to their break after calling it.
  auto bad = [&]() { fail(SQLE_INVALID_OPTION_SETTING, "'" + std::string(o->name) + "'"); };
  switch (o->kind) {
    case OptKind::OnOff: {
      std::string u;
      for (char ch : v) u += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (u == "ON" || u == "YES" || u == "TRUE" || u == "1")
        v = "ON";
      else if (u == "OFF" || u == "NO" || u == "FALSE" || u == "0")
        v = "OFF";
      else
        bad();
      break;
    }
    case OptKind::Isolation:
      if (v.size() != 1 || v[0] < '0' || v[0] > '3') bad();
      break;
    case OptKind::Count:
      // Nine digits at most keep std::stoi in setOption within range: 999999999 still fits a
      // 32-bit int.
      if (v.empty() || v.size() > 9 ||
          !std::all_of(v.begin(), v.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
        bad();
      break;
    case OptKind::Text:
      if (v.size() > 128) bad();
      break;
  }
  return {o->name, v};
}

// The value is normalized first, so a bad one throws before anything changes. Options with a typed
// field are then written twice, as text for getOption and in the field; a new typed option needs
// its own branch here.
void Connection::setOption(const std::string &name, const std::string &value) {
  const auto [n, v] = normalizeOption(name, value);
  options_.values[n] = v;
  if (n == "isolation_level")
    options_.isolation = v[0] - '0';
  else if (n == "row_counts")
    options_.rowCounts = v == "ON";
  else if (n == "close_on_endtrans")
    options_.closeOnEndTrans = v == "ON";
  else if (n == "blocking")
    options_.blocking = v == "ON";
  else if (n == "blocking_timeout")
    options_.blockingTimeout = std::stoi(v);
  else if (n == "chained") {
    options_.chained = v == "ON";
    if (!options_.chained) commit();  // leaving chained mode ends the open transaction
  }
}

std::string Connection::getOption(const std::string &name) const {
  const OptionDef *o = findOption(name);
  if (!o) fail(SQLE_INVALID_OPTION, "'" + name.substr(0, 128) + "'");
  // at() finds an entry for each known option, because the constructor stored one for every row of
  // kOptions.
  return options_.values.at(o->name);
}

SQL_CALLBACK Connection::callback(int kind) const {
  // The bounds match the 16 slots of SqlcaState::callbacks; a kind outside them counts as not
  // registered.
  if (kind < 0 || kind >= 16) return nullptr;
  return state_.callbacks[kind];
}

void Connection::fireMessage(unsigned short type, int32_t code, const std::string &text) {
  SQL_CALLBACK fn = callback(DB_CALLBACK_MESSAGE);
  if (!fn) return;
  // The callback takes a writable char pointer, so it gets a copy with a closing zero. The copy
  // lives only until the call returns.
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back(0);
  // The length parameter has 16 bits: a text of 70000 bytes is reported as 65535 and not as the
  // wrapped 4464, while the buffer still holds all of it.
  const auto len = static_cast<unsigned short>(std::min<size_t>(text.size(), 65535));
  // Callbacks are stored under one general function type and must be cast back to the exact
  // signature of their kind; calling through another signature is undefined.
  reinterpret_cast<void (*)(SQLCA *, unsigned short, int32_t, unsigned short, char *)>(fn)(state_.ca, type, code, len,
                                                                                           buf.data());
}

// Sends nothing unless a callback is registered and setDebug(true) was called.
void Connection::fireDebug(const std::string &text) {
  SQL_CALLBACK fn = callback(DB_CALLBACK_DEBUG_MESSAGE);
  if (!fn || !debug_) return;
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back(0);
  reinterpret_cast<void (*)(SQLCA *, char *)>(fn)(state_.ca, buf.data());
}

}  // namespace dblib
