// Parameters of queries and stored procedures. A TQuorParam is one named, typed
// value (a variant) with a null flag, a "bound" flag (a value was given
// explicitly) and a kind (input, output ...). TQuorParams is the ordered
// collection every dataset owns as its Params: it converts to and from the
// framework's TParams, builds the variant array of input values a statement is
// opened with, and stores itself in form files as the binary pseudo-property
// "Data" whose layout is fixed (see QorParams.cpp): a file written by one
// build is read by the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/QorTypes.h"
#include "host/Classes.h"
#include "host/Variant.h"

namespace host {
class TField;
class TFiler;
}  // namespace host

namespace qor {

// Kind of a parameter. Ordinals are stored in the "Data" stream.
enum TQuorParamType : uint8_t { qptUnknown, qptInput, qptInputOutput, qptOutput, qptResult };

inline constexpr std::array<const char*, 5> kQuorParamTypeNames = {"qptUnknown", "qptInput", "qptInputOutput",
                                                                   "qptOutput", "qptResult"};

// qtUnknown .. qtBlob: every field type is a parameter type.
using TQuorParamDataType = TQuorFieldTypes;
// qtMemo .. qtBlob: the types a parameter loaded from a stream or file takes.
using TQuorParamBlobType = TQuorFieldTypes;

class TQuorParams;

class TQuorParam : public host::TPersistent {
 public:
  // Joins AOwner (when given) through its AddParam. A new parameter has type
  // qtUnknown, value 0, not null, not bound, kind qptUnknown.
  TQuorParam(TQuorParams* AOwner, const std::string& AName);
  // Leaves its owner.
  ~TQuorParam() override;

  // Value := 0, DataType := T; IsNull and Bound stay.
  void SetDataType(TQuorParamDataType T);
  TQuorParamDataType GetDataType() const { return DataType; }
  // Bound := true, IsNull := false; every value setter starts with it.
  void InitValue();
  // IsNull := true, Value := 0; DataType and Bound stay.
  void Clear();

  const std::string& GetName() const { return Name; }
  void SetName(const std::string& V) { Name = V; }
  const std::string& GetAlias() const { return Alias; }
  void SetAlias(const std::string& V) { Alias = V; }
  const host::Variant& GetValue() const { return Value; }
  bool GetIsNull() const { return IsNull; }
  void SetIsNull(bool V) { IsNull = V; }
  bool GetBound() const { return Bound; }
  void SetBound(bool V) { Bound = V; }
  TQuorParamType GetParamType() const { return ParamType; }
  void SetParamType(TQuorParamType V) { ParamType = V; }
  TQuorParams* GetCollection() const { return Owner; }

  // Typed values. Setters bind the parameter and set its type.
  std::string GetAsString() const;  // "" when null; dates as text; booleans "True"/"False"
  void SetAsString(const std::string& S);
  int32_t GetAsInteger() const;
  void SetAsInteger(int32_t N);
  double GetAsFloat() const;
  void SetAsFloat(double D);
  double GetAsCurrency() const { return GetAsFloat(); }
  void SetAsCurrency(double D);
  host::TDateTime GetAsDate() const { return GetAsDateTime(); }
  void SetAsDate(host::TDateTime DT);  // time part dropped
  host::TDateTime GetAsTime() const { return GetAsDateTime(); }
  void SetAsTime(host::TDateTime DT);     // time of day on 1899-12-30
  host::TDateTime GetAsDateTime() const;  // 0 when null
  void SetAsDateTime(host::TDateTime DT);
  bool GetAsBoolean() const;
  void SetAsBoolean(bool B);
  std::string GetAsMemo() const;
  void SetAsMemo(const std::string& S);
  std::string GetAsBinary() const { return GetAsMemo(); }
  void SetAsBinary(const std::string& S);
  std::string GetAsBlob() const { return GetAsMemo(); }
  void SetAsBlob(const std::string& S);
  // Binary and blob as a byte array; otherwise a copy of Value.
  host::Variant GetAsVariant() const;
  // The type follows the variant's type; unsupported types make the
  // parameter null with type qtUnknown (the variant is still stored).
  void SetAsVariant(const host::Variant& V);
  // Null for an empty value, otherwise a byte array 0..length-1.
  host::Variant GetAsByteArray() const;
  // Text converted in place to the parameter's type (qtUnknown becomes
  // qtString); a failed conversion leaves the integer 0, not null.
  void SetText(const std::string& S);

  // The data representation of the value, by type (see QorParams.cpp).
  int32_t GetDataSize() const;
  // Writes GetDataSize() bytes into Buffer.
  void GetData(void* Buffer) const;
  // The same representation as bytes.
  std::string GetDataBytes() const;
  // Reads a representation of the current DataType through its typed setter.
  // Strings and memos end at their zero byte: the caller guarantees one.
  void SetData(const void* Buffer);
  // The same, never reading past Size bytes: a string or memo without a
  // zero byte in them ends at Size; a fixed-size type that needs more bytes
  // than given raises EReadError.
  void SetData(const void* Buffer, size_t Size);
  // Count bytes through SetAsBlob (so the type becomes qtBlob).
  void SetBlobData(const void* Buffer, int32_t Count);
  // The whole stream (from position 0) becomes the value; DataType := BlobType.
  void LoadFromStream(host::TStream& Stream, TQuorParamBlobType BlobType);
  void LoadFromFile(const std::string& FileName, TQuorParamBlobType BlobType);

  // From a parameter, a field, a string list (as memo), a bitmap or a picture
  // holding one (as blob); otherwise the host's conversion error.
  void Assign(host::TPersistent* Source) override;
  void AssignParam(const TQuorParam* P);
  void AssignField(host::TField* Field);
  void AssignFieldValue(host::TField* Field, const host::Variant& V);
  bool IsEqual(const TQuorParam* P) const;

  TQuorParams* Owner = nullptr;
  std::string Name;
  std::string Alias;
  TQuorParamDataType DataType = qtUnknown;
  host::Variant Value;
  bool IsNull = false;
  bool Bound = false;
  TQuorParamType ParamType = qptUnknown;

 protected:
  // A field receives Value; otherwise inherited.
  void AssignTo(host::TPersistent* Dest) override;
};

class TQuorParams : public host::TPersistent {
 public:
  explicit TQuorParams(host::TComponent* AOwner);
  ~TQuorParams() override;

  host::TPersistent* GetOwner() const override;

  void AddParam(TQuorParam* P);     // appends and takes ownership
  void RemoveParam(TQuorParam* P);  // gives it up
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  int32_t GetCount() const { return Count(); }
  // Deletes every member, last first.
  void Clear();
  // ParamByName of the name of the member at Index: members sharing a name
  // all resolve to the first of them. EListError out of range.
  TQuorParam* GetParam(uint16_t Index) const;
  // First member of that name ignoring case; EQuorException
  // QUOR_ERR_PARAM_NOT_FOUND when none.
  TQuorParam* ParamByName(const std::string& AName) const;
  TQuorParam* ParamByAlias(const std::string& AAlias) const;
  bool IsEqual(const TQuorParams* Other) const;
  // Each member takes over the first member of Other with exactly its name.
  void AssignValues(const TQuorParams* Other);
  // From another TQuorParams or from the framework's TParams; otherwise inherited.
  void Assign(host::TPersistent* Source) override;
  // The input values (kinds below qptOutput) as a variant array in order;
  // Null when there are none.
  host::Variant GetParamValues() const;

  // The "Data" stream. Reading refuses a malformed, truncated or oversized
  // stream with EReadError and leaves the collection as it was.
  void ReadBinaryData(host::TStream& Stream);
  void WriteBinaryData(host::TStream& Stream) const;
  static constexpr int32_t GetVersion() { return Version; }

  static constexpr int32_t Version = 0x7FFFFF01;
  // A value longer than this is cut to it in the stream.
  static constexpr int32_t MaxDataSize = 2048;

  host::TComponent* Owner = nullptr;
  std::vector<TQuorParam*> Items;  // owned, in order

 protected:
  void AssignTo(host::TPersistent* Dest) override;
  void DefineProperties(host::TFiler& Filer) override;
};

}  // namespace qor
