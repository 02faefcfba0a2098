// Building blocks of DBLIB connection and parameter strings: "key=value" pieces joined with
// ";", values quoted when DBLIB would otherwise split or misread them, and the database name
// derived from a database file. TAsaSession's parameter-string builders are made of these.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qor {

// Text without leading and trailing blanks (spaces, tabs, line breaks).
std::string AsaTrim(std::string_view Text);
// Joins pieces with ";": a piece is added (after a ";" when text precedes it) only when it
// is not empty.
std::string AsaJoinParams(std::initializer_list<std::string> Pieces);
// "key=value"; the value is enclosed in double quotes (a quote doubled) when it contains
// ";" or a double quote, so that any value, a password above all, reaches DBLIB whole.
std::string AsaParam(std::string_view Key, std::string_view Value);
std::string AsaQuoteParamValue(std::string_view Value);
// File-name part of a path: after the last "\", "/" or ":".
std::string AsaFileNamePart(std::string_view Path);
// The database name of a database file: its file-name part without the extension.
std::string AsaDatabaseName(std::string_view LoginDatabase);
// Value of Key in a connection string (keys ignoring case), quotes removed; empty when absent.
std::string AsaFindParam(std::string_view Params, std::string_view Key);
// The connection string with the value of every pwd= piece replaced by "***".
std::string AsaMaskPassword(std::string_view Params);

}  // namespace qor
