// Field type names and the framework's error raising.
#include "host/DBTypes.h"

#include "host/Component.h"

namespace host {

// Provides field type names, the update error's construction, parsing of semicolon-separated name
// lists and the raising of database errors. SplitNameList drives ExtractFieldName, which carries
// the position from one name to the next.
const char* FieldTypeName(TFieldType T) {
  // Indexed by the enum's numeric value, so the order must follow TFieldType; index 3 gives
  // Integer.
  static const char* const Names[] = {
      "Unknown", "String",     "SmallInt", "Integer",     "Word",     "Boolean",   "Float",      "Currency",  "BCD",
      "Date",    "Time",       "DateTime", "Bytes",       "VarBytes", "AutoInc",   "Blob",       "Memo",      "Graphic",
      "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor",   "FixedChar", "WideString", "LargeInt",  "ADT",
      "Array",   "Reference",  "DataSet",  "OraBlob",     "OraClob",  "Variant",   "Interface",  "IDispatch", "Guid"};
  auto i = static_cast<size_t>(T);
  // The unsigned cast turns a negative value into a huge index, so one test covers both ends.
  return i < sizeof Names / sizeof Names[0] ? Names[i] : "Unknown";
}

EUpdateError::EUpdateError(std::string Msg, std::string AContext, int32_t ErrCode, int32_t PrevError,
                           const Exception* Original)
    : EDatabaseError(std::move(Msg)),
      Context(std::move(AContext)),
      ErrorCode(ErrCode),
      PreviousError(PrevError),
      OriginalException(Original),
      OriginalMessage(Original ? Original->Message : std::string()) {}

std::string ExtractFieldName(std::string_view Fields, size_t& Pos) {
  if (Pos >= Fields.size()) {
    Pos = Fields.size();
    return {};
  }
  size_t End = Fields.find(';', Pos);
  if (End == std::string_view::npos) End = Fields.size();
  std::string Name = Trim(Fields.substr(Pos, End - Pos));
  // Steps over the separator. With "ID; NAME" the first call returns ID and sets Pos to 3; the
  // second returns NAME and sets Pos to 8, the end.
  Pos = End < Fields.size() ? End + 1 : End;
  return Name;
}

std::vector<std::string> SplitNameList(std::string_view Names) {
  std::vector<std::string> Out;
  size_t Pos = 0;
  while (Pos < Names.size()) {
    std::string Name = ExtractFieldName(Names, Pos);
    // Empty entries are dropped, so "A;;B;" yields A and B.
    if (!Name.empty()) Out.push_back(std::move(Name));
  }
  return Out;
}

void DatabaseError(std::string_view Msg, const TComponent* Component) {
  if (Component && !Component->GetName().empty()) throw EDatabaseError(Component->GetName() + ": " + std::string(Msg));
  throw EDatabaseError(std::string(Msg));
}

}  // namespace host
