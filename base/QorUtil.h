// SQL text utilities shared by the statement, the dataset layer and the driver.
// A light tokenizer (not a parser) splits SQL into words and recognises a fixed
// set of keywords; three analyses are built on it: the table a query reads from,
// its ORDER BY columns with their directions, and the named parameters it uses.
// The string routines trim fetched text, cut file extensions and join lists.
#pragma once

#include <string>

namespace qor {

// The first table after FROM: an owner-qualified name gives the part after the
// dot, a quoted name its dequoted text, an alias is ignored. Empty without FROM.
std::string QorGetTableNameFromSQL(const std::string& SQL);

// The ORDER BY columns (or column numbers) separated by ";", and in Directions
// "ASC" or "DESC" for each of them in the same order. Both empty without ORDER BY.
std::string QorGetOrderByFromSQL(const std::string& SQL, std::string& Directions);

// The ":name" parameter markers in order of appearance, separated by ";"
// (repeated names repeated). Markers in FROM, in quoted text, in comments and
// the ":=" operator are not parameters.
std::string QorGetParamsFromSQL(const std::string& SQL);

// Cuts a zero-terminated buffer after its last character above code 32
// (bytes from 128 up count as above 32); returns the same buffer.
char* QorTrimTrailBlanks(char* Text);
// The same on a string, for callers that hold one.
std::string& QorTrimTrailBlanks(std::string& Text);

// The file name without its extension; the folder part stays. "/", "\" and
// ":" all end the extension search, so "dir.x/file" is returned unchanged.
std::string QorExtractFilePrefix(const std::string& FileName);

// Appends Separator (when S is not empty) and then Value.
void QorConcateField(std::string& S, const std::string& Separator, const std::string& Value);
// As QorConcateField, but an empty Value adds no separator.
void QorConcateEmptyField(std::string& S, const std::string& Separator, const std::string& Value);

// Case-insensitive equality over the ANSI (Windows-1252) character set, the
// comparison used for keywords and for names of columns and host variables.
bool QorSameText(const std::string& A, const std::string& B);

// The tokenizer itself. It belongs to this unit; it is declared here so that
// its classification can be checked directly.
namespace sqltoken {

enum TSqlTokenKind : unsigned char {
  skUnknown,    // never produced; the starting section
  skTableName,  // a word in the FROM section; a word or quoted name right before "."
  skFieldName,  // any other word; anything right after "."
  skAscending,
  skDescending,
  skSelect,  // skSelect .. skForUpdate are the section kinds
  skFrom,
  skWhere,
  skGroupBy,
  skHaving,
  skUnion,
  skPlan,
  skOrderBy,
  skForUpdate,
  skEnd,
  skPredicate,  // a run of "<", "=", ">"
  skValue,      // NULL, quoted text, a lone IS
  skIsNull,
  skIsNotNull,
  skLike,
  skAnd,
  skOr,
  skNumber,     // digits and dots starting with a digit
  skAllFields,  // "*" in the SELECT section
  skComment,
  skDistinct,  // DISTINCT in the SELECT section
  skAssign,    // ":="
};

inline bool IsSectionKind(TSqlTokenKind Kind) { return Kind >= skSelect && Kind <= skForUpdate; }

// Reads one token from the zero-terminated text at P and advances P past it.
// Section is the section in force; it decides how plain words are classified.
TSqlTokenKind NextSqlToken(const char*& P, std::string& Token, TSqlTokenKind Section);

}  // namespace sqltoken
}  // namespace qor
