// qorsql's result printers (aligned table, CSV, JSON, one value per line), the CSV reader of
// .import and the cell conversion from a statement's current row.
#include <algorithm>
#include <cstdio>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>

#include "host/DateTime.h"
#include "tools/qorsql.h"

namespace qorsql {

// Matches the exact lower-case spelling, so "CSV" gives nullopt, which .mode answers with its
// usage text. A new mode needs its name both here and in ModeName, or .mode would print a name it
// does not accept.
std::optional<TMode> ModeFromName(const std::string& Name) {
  if (Name == "table") return TMode::Table;
  if (Name == "csv") return TMode::Csv;
  if (Name == "json") return TMode::Json;
  if (Name == "line") return TMode::Line;
  return std::nullopt;
}

// The return after the switch is reached just for a value outside the enum.
const char* ModeName(TMode Mode) {
  switch (Mode) {
    case TMode::Table: return "table";
    case TMode::Csv: return "csv";
    case TMode::Json: return "json";
    case TMode::Line: return "line";
  }
  return "table";
}

// Serves two readers: CellOf picks the conversion by it, and the printer picks JSON form and table
// alignment. Dates and times fall into Text by default, which is why CellOf looks at the type
// itself for those.
TCellKind KindOf(qor::TQuorFieldTypes Type) {
  switch (Type) {
    case qor::qtInteger:
    case qor::qtLargeInt:
    case qor::qtFloat:
    case qor::qtCurrency: return TCellKind::Number;
    case qor::qtBoolean: return TCellKind::Boolean;
    case qor::qtBinary:
    case qor::qtBlob: return TCellKind::Binary;
    default: return TCellKind::Text;
  }
}

namespace {

std::string Hex(const host::Variant& V) {
  std::vector<uint8_t> bytes;
  // A binary value that does not arrive as a byte array is taken as text and its bytes are written
  // out. With no bytes at all the result is just "0x".
  if (host::VarIsByteArray(V))
    bytes = host::VarByteArrayToBytes(V);
  else {
    const std::string s = host::VarToStr(V);
    bytes.assign(s.begin(), s.end());
  }
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (uint8_t b : bytes) {
    // High half first, so the byte 0x1F becomes "1F".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Display width of UTF-8 or single-byte text: continuation bytes take no column.
std::size_t Width(const std::string& S) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx are skipped: "é" in UTF-8 is C3 A9 and counts as 1. FlushTable and
  // line mode pad by this number, not by size().
  for (unsigned char c : S) n += (c & 0xC0) != 0x80;
  return n;
}

// Control characters would break the table's lines: shown escaped.
std::string TableText(const std::string& S) {
  std::string out;
  for (unsigned char c : S) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20) {
      char buf[8];
      // Four characters and the terminating zero, as in \x1B, so the eight bytes suffice.
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

TCell CellOf(qor::TAsaSQL& Sql, int32_t Column, qor::TQuorFieldTypes Type) {
  const host::Variant col(Column);
  // NULL is settled before any conversion, since the printers tell it from empty text by the
  // nullopt alone.
  if (Sql.IsFieldNull(col)) return std::nullopt;
  host::Variant v = Sql.GetFieldValue(col);
  if (host::VarIsNull(v) || host::VarIsEmpty(v)) return std::nullopt;
  switch (KindOf(Type)) {
    case TCellKind::Binary: return Hex(v);
    // The JSON printer compares with this "1" to write true or false; change both together.
    case TCellKind::Boolean: return host::VarToBoolean(v) ? "1" : "0";
    default: break;
  }
  // A time travels as a date-time on 1899-12-30, a date as one at midnight: shown as typed.
  if (Type == qor::qtTime) return host::TimeToStr(host::VarToDateTime(v));
  if (Type == qor::qtDate) return host::DateToStr(host::VarToDateTime(v));
  return host::VarToStr(v);
}

std::string CsvField(const std::string& Text) {
  // Blanks at either end also force quotes, so that a reader which trims fields keeps them. Inner
  // quotes are doubled: a"b becomes "a""b".
  if (Text.find_first_of(",\"\r\n") == std::string::npos &&
      (Text.empty() || (Text.front() != ' ' && Text.back() != ' ')))
    return Text;
  std::string out = "\"";
  for (char c : Text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Resets all that belongs to one result set, so a printer can be used again after End. JSON opens
// its array here and End closes it, so the two calls must come in pairs.
void TPrinter::Begin(const std::vector<std::string>& ANames, const std::vector<TCellKind>& AKinds) {
  Names = ANames;
  Kinds = AKinds;
  Rows = 0;
  Buffered.clear();
  if (Mode == TMode::Csv && Headers) {
    for (std::size_t i = 0; i < Names.size(); ++i) Out << (i ? "," : "") << CsvField(Names[i]);
    Out << "\n";
  } else if (Mode == TMode::Json) {
    Out << "[";
  }
}

// Cells must follow the order and number of the Names given to Begin, as the modes index one by
// the other.
void TPrinter::Row(const std::vector<TCell>& Cells) {
  ++Rows;
  switch (Mode) {
    case TMode::Table: Buffered.push_back(Cells); break;
    case TMode::Csv:
      for (std::size_t i = 0; i < Cells.size(); ++i) Out << (i ? "," : "") << (Cells[i] ? CsvField(*Cells[i]) : "");
      Out << "\n";
      break;
    case TMode::Json: {
      // The ordered variant keeps the columns in select order; the plain json object would sort
      // them by name.
      nlohmann::ordered_json row = nlohmann::ordered_json::object();
      for (std::size_t i = 0; i < Cells.size(); ++i) {
        auto& slot = row[Names[i]];
        if (!Cells[i]) {
          slot = nullptr;
        } else if (Kinds[i] == TCellKind::Boolean) {
          slot = *Cells[i] == "1";
        } else if (Kinds[i] == TCellKind::Number) {
          // Written as the engine's text of the number, so no digit is lost on the way.
          try {
            std::size_t used = 0;
            // Text without a point or exponent tries the integer route first: "42" becomes 42,
            // while "2.5" goes on to stod. A number either function finds out of range throws, and
            // the cell is then written as a string.
            if (Cells[i]->find_first_of(".eE") == std::string::npos) {
              long long n = std::stoll(*Cells[i], &used);
              // Both parsers stop quietly at the first character they cannot use, so the count
              // must cover the whole text before the result is accepted.
              if (used == Cells[i]->size()) {
                slot = n;
                continue;
              }
            }
            double d = std::stod(*Cells[i], &used);
            if (used == Cells[i]->size()) {
              slot = d;
              continue;
            }
          } catch (const std::exception&) {
          }
          slot = *Cells[i];
        } else {
          // Text is bytes: invalid UTF-8 is replaced rather than refused.
          slot = *Cells[i];
        }
      }
      // Rows already counts this row, so the first one gets no comma and every later one is
      // preceded by it. End then needs no knowledge of which row was last.
      Out << (Rows > 1 ? ",\n " : "\n ") << row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      break;
    }
    case TMode::Line: {
      std::size_t w = 0;
      // The longest name sets the column, which keeps the subtraction below from going under zero.
      for (const auto& n : Names) w = std::max(w, Width(n));
      if (Rows > 1) Out << "\n";
      for (std::size_t i = 0; i < Cells.size(); ++i)
        Out << std::string(w - Width(Names[i]), ' ') << Names[i] << " = " << (Cells[i] ? *Cells[i] : "NULL") << "\n";
      break;
    }
  }
}

void TPrinter::FlushTable() {
  const std::size_t n = Names.size();
  std::vector<std::vector<std::string>> text;
  std::vector<std::size_t> width(n, 0);
  // Without headers the names take no part, and the columns are as narrow as their cells allow.
  for (std::size_t c = 0; c < n; ++c) width[c] = Headers ? Width(Names[c]) : 0;
  for (const auto& r : Buffered) {
    std::vector<std::string> t;
    for (std::size_t c = 0; c < n; ++c) {
      // Measured after escaping, because a line feed shown as \n takes two columns.
      t.push_back(r[c] ? TableText(*r[c]) : "NULL");
      width[c] = std::max(width[c], Width(t.back()));
    }
    text.push_back(std::move(t));
  }
  auto line = [&](const std::vector<std::string>& cells, bool header) {
    std::string s;
    for (std::size_t c = 0; c < n; ++c) {
      const std::size_t pad = width[c] - Width(cells[c]);
      // Numbers are set to the right so their digits line up; their headers stay on the left.
      const bool right = !header && Kinds[c] == TCellKind::Number;
      s += c ? " | " : " ";
      if (right) s += std::string(pad, ' ');
      s += cells[c];
      // The last column gets no padding on its right, which avoids trailing blanks.
      if (!right && c + 1 < n) s += std::string(pad, ' ');
    }
    Out << s << "\n";
  };
  if (Headers) {
    line(Names, true);
    std::string rule;
    // Two more dashes than the width cover the blank on each side of a cell. With widths 3 and 5
    // the "+" is the sixth character, right under the "|".
    for (std::size_t c = 0; c < n; ++c) rule += (c ? "+" : "") + std::string(width[c] + 2, '-');
    Out << rule << "\n";
  }
  for (const auto& t : text) line(t, false);
  Out << "(" << Rows << (Rows == 1 ? " row)" : " rows)") << "\n";
}

int64_t TPrinter::End() {
  if (Mode == TMode::Table)
    FlushTable();
  else if (Mode == TMode::Json)
    Out << (Rows ? "\n]\n" : "]\n");
  Out.flush();
  Buffered.clear();
  return Rows;
}

bool TCsvReader::Next(std::vector<std::string>& Fields) {
  Fields.clear();
  int c = In.get();
  // End of input counts only before a record has begun, so a final line break adds no empty
  // record.
  if (c == EOF) return false;
  Line = NextLine;
  std::string field;
  bool quoted = false, wasQuoted = false;
  for (;; c = In.get()) {
    if (quoted) {
      if (c == EOF) throw std::runtime_error("line " + std::to_string(Line) + ": a quoted field is not closed");
      if (c == '"') {
        // Two quotes in a row stand for one; a single one closes the field.
        if (In.peek() == '"') {
          In.get();
          field += '"';
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++NextLine;
        field += static_cast<char>(c);
      }
      continue;
    }
    if (c == EOF || c == '\n' || c == '\r') {
      // CR LF is taken as one line end, and a lone CR also ends the record.
      if (c == '\r' && In.peek() == '\n') In.get();
      if (c != EOF) ++NextLine;
      // The last field has no comma after it and is added here. An empty line therefore yields one
      // empty field, which .import recognises as blank.
      Fields.push_back(std::move(field));
      return true;
    }
    if (c == ',') {
      Fields.push_back(std::move(field));
      field.clear();
      wasQuoted = false;
    } else if (c == '"' && field.empty() && !wasQuoted) {
      // A quote opens quoting just at the start of a field; in ab"c it is an ordinary character.
      quoted = wasQuoted = true;
    } else {
      field += static_cast<char>(c);
    }
  }
}

}  // namespace qorsql
