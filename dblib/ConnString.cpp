/* ConnString.cpp: parser of connection and engine parameter strings. */
#include "dblib/ConnString.h"

#include <algorithm>
#include <cctype>

#include "dblib/Errors.h"

namespace dblib {
namespace {

/* Long and short names of every key the engine knows, mapped to the short one. */
struct KeyAlias {
  const char *name;
  const char *key;
};

// Names must be in lower case, since parse() lowers the keyword and then compares exactly. A short
// name needs its own row, mapped to itself, or it would be unknown.
const KeyAlias kKeys[] = {
    {"eng", "eng"},
    {"enginename", "eng"},
    {"servername", "eng"},
    {"dbn", "dbn"},
    {"databasename", "dbn"},
    {"dbf", "dbf"},
    {"databasefile", "dbf"},
    {"uid", "uid"},
    {"userid", "uid"},
    {"pwd", "pwd"},
    {"password", "pwd"},
    {"con", "con"},
    {"connectionname", "con"},
    {"start", "start"},
    {"startline", "start"},
    {"astop", "astop"},
    {"autostop", "astop"},
    {"links", "links"},
    {"commlinks", "links"},
    {"debug", "debug"},
    {"dbg", "debug"},
    {"log", "log"},
    {"logfile", "log"},
    {"cs", "cs"},
    {"charset", "cs"},
    {"int", "int"},
    {"integrated", "int"},
    {"idle", "idle"},
    {"lto", "lto"},
    {"liveness", "lto"},
    {"comp", "comp"},
    {"compress", "comp"},
    {"enc", "enc"},
    {"encryption", "enc"},
    {"app", "app"},
    {"appinfo", "app"},
    {"dbs", "dbs"},
    {"databaseswitches", "dbs"},
    {"unc", "unc"},
    {"unconditional", "unc"},
    {"lang", "lang"},
    {"language", "lang"},
    {"dmrf", "dmrf"},
    {"disablemultirowfetch", "dmrf"},
    {"autostart", "astart"},
    {"astart", "astart"},
    {"prefetchrows", "prows"},
    {"prows", "prows"},
};

// The unsigned char parameter matters: tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A text of blanks alone gives an empty string; blanks inside the text stay.
std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

// Reads items from left to right, and a repeated key keeps its last value, whichever name it came
// under: dbn=a;DatabaseName=b leaves dbn as b. Empty items such as ;; are skipped.
ConnParams ConnParams::parse(const char *text) {
  ConnParams out;
  if (!text) return out;
  const std::string s(text);
  size_t i = 0;
  int item = 0;
  const size_t n = s.size();
  while (i < n) {
    // One "key=value" item up to the next ';' outside quotes.
    while (i < n && (s[i] == ';' || std::isspace(static_cast<unsigned char>(s[i])))) ++i;
    if (i >= n) break;
    ++item;
    // Stopping at either character catches an item without '='. In eng;dbn=x the ';' comes first,
    // so the text is refused and "eng;dbn" is not taken for a keyword.
    size_t eq = s.find_first_of("=;", i);
    if (eq == std::string::npos || s[eq] != '=') fail(SQLE_CONNECTION_PARSE_ERROR, "missing '=' after a keyword");
    std::string name = lower(trim(s.substr(i, eq - i)));
    if (name.empty()) fail(SQLE_CONNECTION_PARSE_ERROR, "empty keyword");
    const KeyAlias *alias = nullptr;
    for (const auto &k : kKeys)
      if (name == k.name) alias = &k;
    // Not echoed: after an unquoted ';' in a password the "keyword" is part of it.
    if (!alias) fail(SQLE_CONNECTION_PARSE_ERROR, "unknown keyword at item " + std::to_string(item));
    i = eq + 1;
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::string value;
    // A quoted value keeps its blanks and semicolons as written. The quote must be the first
    // character after the blanks; further in, it is an ordinary character.
    if (i < n && s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (s[i] == '"') {
          // Must be tested before the closing case, or "a""b" would end after a; here it yields
          // a"b.
          if (i + 1 < n && s[i + 1] == '"') {
            value += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += s[i++];
      }
      if (!closed) fail(SQLE_CONNECTION_PARSE_ERROR, "unterminated quoted value of '" + name + "'");
      while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i < n && s[i] != ';') fail(SQLE_CONNECTION_PARSE_ERROR, "text after the quoted value of '" + name + "'");
    } else {
      // Only ';' ends an unquoted value, so dbf=a=b stores a=b. An item such as eng= stores an
      // empty value, for which has() is true.
      size_t end = s.find(';', i);
      if (end == std::string::npos) end = n;
      value = trim(s.substr(i, end - i));
      i = end;
    }
    out.values_[alias->key] = value;
  }
  return out;
}

// The fallback serves a missing key only; a key stored with an empty value returns that empty
// value.
std::string ConnParams::get(const std::string &key, const std::string &fallback) const {
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

// A missing key reads as an empty text and so as false, as does any word not listed here. The
// value all also counts as true.
bool ConnParams::flag(const std::string &key) const {
  std::string v = lower(get(key));
  return v == "yes" || v == "on" || v == "true" || v == "1" || v == "all";
}

// Only the last extension goes: /a/b/sales.db.bak gives sales.db. A colon ends the folder part
// too, so C:sales.db gives sales.
std::string fileStem(const std::string &path) {
  size_t slash = path.find_last_of("/\\:");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = file.find_last_of('.');
  // A dot in first place is part of the name, so .profile stays whole and does not become empty.
  if (dot != std::string::npos && dot > 0) file = file.substr(0, dot);
  return file;
}

}  // namespace dblib
