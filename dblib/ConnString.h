/* ConnString.h: connection and engine parameter strings.
 *
 * "key=value;key=value": keys are case-insensitive and known in a short and a
 * long form (eng/EngineName ...), stored under the short form. A value may be
 * enclosed in double quotes with "" standing for one quote, so any password
 * can be passed. Malformed text and unknown keys raise SQLE_CONNECTION_PARSE_ERROR
 * without echoing the value (it may be a password).
 */
#ifndef QOR_DBLIB_CONNSTRING_H
#define QOR_DBLIB_CONNSTRING_H

#include <map>
#include <string>

namespace dblib {

class ConnParams {
 public:
  /* Parses text (null means empty). Throws SqlError on malformed input. */
  static ConnParams parse(const char *text);

  bool has(const std::string &key) const { return values_.count(key) != 0; }
  /* Value of a short key ("eng", "dbn", "dbf", "uid", "pwd" ...), or fallback. */
  std::string get(const std::string &key, const std::string &fallback = std::string()) const;
  /* True for yes/on/true/1 values of key. */
  bool flag(const std::string &key) const;
  void set(const std::string &key, const std::string &value) { values_[key] = value; }

 private:
  std::map<std::string, std::string> values_;
};

/* File name of a path without folder and extension ("/a/b/sales.db" -> "sales"). */
std::string fileStem(const std::string &path);

}  // namespace dblib

#endif
