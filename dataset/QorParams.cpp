// Parameters and their collection, and the "Data" stream in which a collection
// stores itself in form files.
//
// Data representation of one value, by DataType (GetData, SetData, GetDataSize;
// integers little-endian; "length" is that of the value as a string):
//   qtUnknown   nothing                                                  0
//   qtString    the characters and one zero byte                         length + 1
//   qtInteger   int32                                                    4
//   qtFloat     IEEE double                                              8
//   qtCurrency  IEEE double                                              8
//   qtDate      int32 time-stamp day (days since 0001-01-01, plus one)   4
//   qtTime      int32 milliseconds since midnight                        4
//   qtDateTime  double: day * 86400000 + milliseconds                    8
//   qtBoolean   int16, 1 true, 0 false                                   2
//   qtBinary    the bytes                                                length
//   qtMemo      the characters and one zero byte                         length + 1
//   qtBlob      the bytes                                                length
//
// The "Data" stream:
//   int32  0x7FFFFF01 (version marker)
//   int32  N, the number of records
//   N records, one per Items[i]:
//     int32 L1, L1 bytes   Name
//     int32 L2, L2 bytes   Alias
//     uint8                DataType (0..11)
//     when DataType != 0:  int32 LV = min(GetDataSize, 2048), then the first LV
//                          bytes of the data representation
//     uint8 IsNull, uint8 Bound, uint8 ParamType (0..4)
// The older layout has no marker (the stream starts with N) and no flag bytes.
// A binary parameter comes back as qtBlob. The reader refuses anything that is
// not such a stream (EReadError) and then leaves the collection untouched.
#include "dataset/QorParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/QorMessages.h"
#include "host/DB.h"
#include "host/Graphics.h"
#include "host/Params.h"
#include "host/Streaming.h"

namespace qor {

using host::Variant;

namespace {

// The value as a string; a byte array gives its bytes (binary and blob
// parameters hold one after AssignParam).
std::string ValueText(const Variant& V) {
  if (host::VarIsByteArray(V)) return host::VarByteArrayToString(V);
  return host::VarToStr(V);
}

void PutLE32(std::string& Out, uint32_t V) {
  // Shifts instead of copying memory, so the bytes come out the same on any machine: 300 (0x12C)
  // gives 2C 01 00 00.
  for (int i = 0; i < 4; ++i) Out += static_cast<char>((V >> (8 * i)) & 0xFF);
}

uint32_t GetLE32(const uint8_t* P) {
  // The casts come before the shifts: a byte of 0x80 or more moved up by 24 would not fit a signed
  // int.
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
         (static_cast<uint32_t>(P[3]) << 24);
}

void PutLE16(std::string& Out, uint16_t V) {
  Out += static_cast<char>(V & 0xFF);
  Out += static_cast<char>(V >> 8);
}

void PutDouble(std::string& Out, double D) {
  uint64_t bits;
  // Takes the bit pattern of the double, not its value, and stores the low half first; GetDouble
  // joins the halves in the same order.
  std::memcpy(&bits, &D, sizeof bits);
  PutLE32(Out, static_cast<uint32_t>(bits));
  PutLE32(Out, static_cast<uint32_t>(bits >> 32));
}

double GetDouble(const uint8_t* P) {
  uint64_t bits = static_cast<uint64_t>(GetLE32(P)) | (static_cast<uint64_t>(GetLE32(P + 4)) << 32);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Bytes a fixed-size representation needs; 0 for the variable ones.
size_t FixedDataSize(TQuorParamDataType T) {
  switch (T) {
    case qtInteger:
    case qtDate:
    case qtTime: return 4;
    case qtFloat:
    case qtCurrency:
    case qtDateTime: return 8;
    case qtBoolean: return 2;
    default: return 0;
  }
}

}  // namespace

// ---- TQuorParam ---------------------------------------------------------------

TQuorParam::TQuorParam(TQuorParams* AOwner, const std::string& AName) {
  // Joining the list comes first, so the parameter is a member before it has its name. Without an
  // owner it stands alone and whoever created it must free it.
  if (AOwner) AOwner->AddParam(this);
  Name = AName;
  SetDataType(qtUnknown);
  ParamType = qptUnknown;
  Bound = false;
}

TQuorParam::~TQuorParam() {
  // Leaving the owner here is what lets TQuorParams::Clear finish: its loop runs until the list is
  // empty.
  if (Owner) Owner->RemoveParam(this);
}

// Resets Value to 0, so a caller must set the type before it stores the value. IsNull and Bound
// stay as they were.
void TQuorParam::SetDataType(TQuorParamDataType T) {
  Value = 0;
  DataType = T;
}

// Marks the parameter as bound and not null without touching Value; the typed setters start with
// it.
void TQuorParam::InitValue() {
  Bound = true;
  IsNull = false;
}

// Null is the flag, not the content: Value becomes a plain 0, and DataType and Bound are kept.
void TQuorParam::Clear() {
  IsNull = true;
  Value = 0;
}

void TQuorParam::SetAsString(const std::string& S) {
  InitValue();
  DataType = qtString;
  Value = S;
}

void TQuorParam::SetAsInteger(int32_t N) {
  InitValue();
  DataType = qtInteger;
  Value = N;
}

void TQuorParam::SetAsFloat(double D) {
  InitValue();
  DataType = qtFloat;
  Value = D;
}

void TQuorParam::SetAsCurrency(double D) {
  // SetAsFloat sets the type to qtFloat, so qtCurrency has to be put in afterwards.
  SetAsFloat(D);
  DataType = qtCurrency;
}

void TQuorParam::SetAsDate(host::TDateTime DT) {
  InitValue();
  DataType = qtDate;
  host::TTimeStamp ts = host::DateTimeToTimeStamp(DT);
  // Drops the time of day: 14:30 on some day is stored as midnight of that day.
  ts.Time = 0;
  Value = Variant::FromDate(host::TimeStampToDateTime(ts));
}

void TQuorParam::SetAsTime(host::TDateTime DT) {
  InitValue();
  DataType = qtTime;
  host::TTimeStamp ts = host::DateTimeToTimeStamp(DT);
  // DateDelta is the time-stamp day of date-time 0, so the value keeps just the fraction of a day:
  // 06:00 becomes 0.25.
  ts.Date = host::DateDelta;
  Value = Variant::FromDate(host::TimeStampToDateTime(ts));
}

void TQuorParam::SetAsDateTime(host::TDateTime DT) {
  InitValue();
  DataType = qtDateTime;
  Value = Variant::FromDate(DT);
}

void TQuorParam::SetAsBoolean(bool B) {
  InitValue();
  DataType = qtBoolean;
  Value = B;
}

void TQuorParam::SetAsMemo(const std::string& S) {
  InitValue();
  DataType = qtMemo;
  Value = S;
}

void TQuorParam::SetAsBinary(const std::string& S) {
  InitValue();
  SetDataType(qtBinary);
  Value = S;
}

void TQuorParam::SetAsBlob(const std::string& S) {
  InitValue();
  SetDataType(qtBlob);
  Value = S;
}

// Reads Value without a look at IsNull; after Clear that gives 0.
int32_t TQuorParam::GetAsInteger() const { return host::VarToInt(Value); }

double TQuorParam::GetAsFloat() const { return host::VarToFloat(Value); }

bool TQuorParam::GetAsBoolean() const { return host::VarToBoolean(Value); }

std::string TQuorParam::GetAsMemo() const { return ValueText(Value); }

host::TDateTime TQuorParam::GetAsDateTime() const {
  if (IsNull) return 0;
  return host::VarToDateTime(Value);
}

std::string TQuorParam::GetAsString() const {
  if (IsNull) return {};
  switch (DataType) {
    case qtDate:
    case qtTime:
    // Going through a date variant gives the date's own text rather than its number. A value that
    // does not convert gives an empty string instead of an exception.
    case qtDateTime: try { return host::VarToStr(host::VarFromDateTime(host::VarToDateTime(Value)));
      } catch (const host::Exception&) {
        return {};
      }
    case qtBoolean: return QorLoadStr(host::VarToBoolean(Value) ? QUOR_TXT_TRUE : QUOR_TXT_FALSE);
    default: return ValueText(Value);
  }
}

Variant TQuorParam::GetAsByteArray() const {
  std::string s = ValueText(Value);
  // An empty value comes back as Null, not as an array of no bytes.
  if (s.empty()) return host::Null();
  return host::VarByteArrayOf(s);
}

Variant TQuorParam::GetAsVariant() const {
  if (DataType == qtBinary || DataType == qtBlob) return GetAsByteArray();
  return Value;
}

void TQuorParam::SetAsVariant(const Variant& V) {
  Variant v = V;  // V may be our own Value, which Clear overwrites
  InitValue();
  switch (host::VarType(v)) {
    case host::varSmallint:
    case host::varInteger: DataType = qtInteger; break;
    case host::varSingle:
    case host::varDouble: DataType = qtFloat; break;
    case host::varCurrency: DataType = qtCurrency; break;
    case host::varDate: DataType = qtDateTime; break;
    case host::varOleStr:
    case host::varString: DataType = qtString; break;
    case host::varBoolean: DataType = qtBoolean; break;
    // A Null variant ends here: Clear takes back the not-null mark that InitValue set, but Bound
    // stays true. Value still receives the variant as given after the switch.
    default:
      Clear();
      DataType = qtUnknown;
      break;
  }
  Value = std::move(v);
}

// Unlike SetAsString this keeps the declared type and converts the text to it: "42" in a qtInteger
// parameter becomes the number 42. A parameter without a type becomes a string.
void TQuorParam::SetText(const std::string& S) {
  InitValue();
  if (DataType == qtUnknown) DataType = qtString;
  Value = S;
  try {
    switch (DataType) {
      case qtInteger: Value = Value.AsInteger(); break;
      case qtFloat:
      case qtCurrency: Value = Value.AsDouble(); break;
      case qtDate:
      case qtTime:
      case qtDateTime: Value = Variant::FromDate(Value.AsDateTime()); break;
      case qtBoolean: Value = Value.AsBoolean(); break;
      default: break;
    }
  } catch (const host::Exception&) {
    Value = 0;  // text that is not of the type gives 0, not null
  }
}

// The room GetData needs, equal to the length of what GetDataBytes builds: the string "abc" takes
// 4 with its zero byte, the blob "abc" takes 3.
int32_t TQuorParam::GetDataSize() const {
  switch (DataType) {
    case qtUnknown: return 0;
    case qtString:
    case qtMemo: return static_cast<int32_t>(ValueText(Value).size() + 1);
    case qtBinary:
    case qtBlob: return static_cast<int32_t>(ValueText(Value).size());
    default: return static_cast<int32_t>(FixedDataSize(DataType));
  }
}

std::string TQuorParam::GetDataBytes() const {
  std::string out;
  switch (DataType) {
    // Parameters take the types of their values and of the catalog, never the 64-bit one:
    // 64-bit values travel as their decimal text.
    case qtUnknown:
    case qtLargeInt: break;
    case qtString:
    case qtMemo:
      out = ValueText(Value);
      out += '\0';
      break;
    case qtBinary:
    case qtBlob: out = ValueText(Value); break;
    case qtInteger: PutLE32(out, static_cast<uint32_t>(host::VarToInt(Value))); break;
    case qtFloat:
    case qtCurrency: PutDouble(out, host::VarToFloat(Value)); break;
    // GetAsDateTime gives 0 for a null parameter, so a null date is written as day DateDelta. The
    // bytes alone do not show the null; the stream keeps a flag for it.
    case qtDate: PutLE32(out, static_cast<uint32_t>(host::DateTimeToTimeStamp(GetAsDateTime()).Date)); break;
    case qtTime: PutLE32(out, static_cast<uint32_t>(host::DateTimeToTimeStamp(GetAsDateTime()).Time)); break;
    case qtDateTime: PutDouble(out, host::TimeStampToMSecs(host::DateTimeToTimeStamp(GetAsDateTime()))); break;
    case qtBoolean: PutLE16(out, host::VarToBoolean(Value) ? 1 : 0); break;
  }
  return out;
}

// Takes no size, so Buffer must have room for GetDataSize bytes. When there is no data, Buffer is
// not touched.
void TQuorParam::GetData(void* Buffer) const {
  std::string bytes = GetDataBytes();
  if (!bytes.empty()) std::memcpy(Buffer, bytes.data(), bytes.size());
}

void TQuorParam::SetData(const void* Buffer) {
  // DataType must be set beforehand, as it decides how much is read. Text must end in a zero byte;
  // binary and blob values have no length here and need SetBlobData.
  size_t size = FixedDataSize(DataType);
  if (DataType == qtString || DataType == qtMemo) size = std::strlen(static_cast<const char*>(Buffer)) + 1;
  SetData(Buffer, size);
}

void TQuorParam::SetData(const void* Buffer, size_t Size) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  size_t need = FixedDataSize(DataType);
  // Checked before anything is decoded: a qtInteger with 2 bytes raises and the parameter keeps
  // its old value. Surplus bytes are ignored, and types of variable length pass with any size.
  if (Size < need)
    throw host::EReadError(host::Format("A %s value needs %d bytes, %d given", kQuorFieldTypeNames[DataType],
                                        static_cast<int64_t>(need), static_cast<int64_t>(Size)));
  switch (DataType) {
    case qtString:
    case qtMemo: {
      // The search stays within Size. Text ends at the first zero byte, and without one all Size
      // bytes are taken, which happens when WriteBinaryData has cut a long text.
      const void* zero = Size ? std::memchr(p, 0, Size) : nullptr;
      std::string s(reinterpret_cast<const char*>(p), zero ? static_cast<const uint8_t*>(zero) - p : Size);
      if (DataType == qtString)
        SetAsString(s);
      else
        SetAsMemo(s);
      break;
    }
    case qtInteger: SetAsInteger(static_cast<int32_t>(GetLE32(p))); break;
    case qtFloat: SetAsFloat(GetDouble(p)); break;
    case qtCurrency: SetAsCurrency(GetDouble(p)); break;
    case qtDate: {
      host::TTimeStamp ts;
      ts.Date = static_cast<int32_t>(GetLE32(p));
      ts.Time = 0;
      SetAsDate(host::TimeStampToDateTime(ts));
      break;
    }
    case qtTime: {
      host::TTimeStamp ts;
      ts.Date = host::DateDelta;
      ts.Time = static_cast<int32_t>(GetLE32(p));
      SetAsTime(host::TimeStampToDateTime(ts));
      break;
    }
    // Rounded to whole milliseconds before the split into day and time: 172800999.6 becomes
    // 172801000, which is day 2 and 1000 ms.
    case qtDateTime: SetAsDateTime(host::TimeStampToDateTime(host::MSecsToTimeStamp(std::round(GetDouble(p))))); break;
    case qtBoolean: SetAsBoolean((p[0] | p[1]) != 0); break;
    // Binary, blob and untyped parameters get an empty value here, whatever the buffer holds.
    default: SetText(std::string()); break;
  }
}

void TQuorParam::SetBlobData(const void* Buffer, int32_t Count) {
  std::string s;
  // A count of 0 or less gives an empty blob that is not null, and Buffer is not read.
  if (Count > 0) s.assign(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
  SetAsBlob(s);
}

void TQuorParam::LoadFromStream(host::TStream& Stream, TQuorParamBlobType BlobType) {
  InitValue();
  DataType = BlobType;
  // Reads the whole stream from its start, wherever it stood. Assign counts on this: after
  // SaveToStream its memory stream stands at the end.
  Stream.SetPosition(0);
  int64_t size = Stream.GetSize();
  std::string s(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  if (!s.empty()) Stream.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
  Value = std::move(s);
}

void TQuorParam::LoadFromFile(const std::string& FileName, TQuorParamBlobType BlobType) {
  // Others may read the file meanwhile but not write to it, so its size and content stay together.
  host::TFileStream fs(FileName, host::fmOpenRead | host::fmShareDenyWrite);
  LoadFromStream(fs, BlobType);
}

// The kind of source picks the conversion. What fits none of them, a null source included, goes to
// the inherited Assign.
void TQuorParam::Assign(host::TPersistent* Source) {
  if (auto* p = dynamic_cast<TQuorParam*>(Source)) {
    AssignParam(p);
  } else if (auto* f = dynamic_cast<host::TField*>(Source)) {
    AssignField(f);
  } else if (auto* s = dynamic_cast<host::TStrings*>(Source)) {
    SetAsMemo(s->GetText());
  } else {
    const host::TBitmap* bmp = dynamic_cast<host::TBitmap*>(Source);
    // A picture counts only when its graphic is a bitmap; with another graphic, or none, bmp is
    // null and the inherited Assign takes over.
    if (auto* pic = dynamic_cast<host::TPicture*>(Source)) bmp = dynamic_cast<host::TBitmap*>(pic->GetGraphic());
    if (bmp) {
      host::TMemoryStream ms;
      bmp->SaveToStream(ms);
      LoadFromStream(ms, qtBlob);
    } else {
      host::TPersistent::Assign(Source);
    }
  }
}

void TQuorParam::AssignParam(const TQuorParam* P) {
  if (!P || P == this) return;
  // Must come before the value is copied, since it resets Value to 0.
  SetDataType(P->DataType);
  if (P->IsNull) {
    Clear();
  } else {
    InitValue();
    Value = P->GetAsVariant();
  }
  // Copied after InitValue, which would otherwise leave the parameter bound even when P is not.
  Bound = P->Bound;
  Name = P->Name;
  Alias = P->Alias;
  // A direction already set here wins; the source's is taken only while ours is qptUnknown.
  if (ParamType == qptUnknown) ParamType = P->ParamType;
}

// Takes the field's name for both Name and Alias. A null field leaves DataType as it was,
// otherwise the type follows from the field's value.
void TQuorParam::AssignField(host::TField* Field) {
  if (!Field) return;
  Name = Field->GetFieldName();
  Alias = Field->GetFieldName();
  if (Field->IsNull()) {
    Clear();
  } else {
    InitValue();
    SetAsVariant(Field->GetValue());
  }
  // Needed for the null case, because Clear does not mark the parameter as bound.
  Bound = true;
}

void TQuorParam::AssignFieldValue(host::TField* Field, const Variant& V) {
  if (!Field) return;
  // The field's own state decides about null; V is used only when the field holds a value. Name
  // and Alias are left alone.
  if (Field->IsNull()) {
    Clear();
  } else {
    InitValue();
    SetAsVariant(V);
  }
  Bound = true;
}

void TQuorParam::AssignTo(host::TPersistent* Dest) {
  if (auto* f = dynamic_cast<host::TField*>(Dest)) {
    f->SetValue(Value);
  } else {
    host::TPersistent::AssignTo(Dest);
  }
}

bool TQuorParam::IsEqual(const TQuorParam* P) const {
  // The variant types are compared first, so an integer 1 and a floating-point 1 differ even where
  // their values compare equal. Names must match in case too, unlike in ParamByName.
  return P && host::VarType(Value) == host::VarType(P->Value) && Value == P->Value && Name == P->Name &&
         Alias == P->Alias && DataType == P->DataType && IsNull == P->IsNull && Bound == P->Bound &&
         ParamType == P->ParamType;
}

// ---- TQuorParams --------------------------------------------------------------

TQuorParams::TQuorParams(host::TComponent* AOwner) : Owner(AOwner) {}

TQuorParams::~TQuorParams() { Clear(); }

host::TPersistent* TQuorParams::GetOwner() const { return Owner; }

// Makes this list the owner, which frees the parameter in Clear. Adding a parameter that is
// already here does nothing.
void TQuorParams::AddParam(TQuorParam* P) {
  if (!P || P->Owner == this) return;
  // Must come before the new owner is set, because RemoveParam sets Owner to null.
  if (P->Owner) P->Owner->RemoveParam(P);
  Items.push_back(P);
  P->Owner = this;
}

// Takes the parameter out without freeing it; from then on the caller owns it. One that is not in
// the list is ignored.
void TQuorParams::RemoveParam(TQuorParam* P) {
  auto it = std::find(Items.begin(), Items.end(), P);
  if (it == Items.end()) return;
  Items.erase(it);
  P->Owner = nullptr;
}

void TQuorParams::Clear() {
  while (!Items.empty()) delete Items.back();  // each member leaves the list as it goes
}

// The index picks a name and the name picks the parameter, so a repeated name leads to its first
// holder. With the names a, b, A, index 2 gives the parameter at index 0, and callers that walk by
// index see the first one's value at each repeat.
TQuorParam* TQuorParams::GetParam(uint16_t Index) const {
  if (Index >= Items.size()) throw host::EListError(host::Format("List index out of bounds (%d)", Index));
  return ParamByName(Items[Index]->Name);
}

// Ignores case, takes the first match and raises when there is none, so it does not return null.
TQuorParam* TQuorParams::ParamByName(const std::string& AName) const {
  for (TQuorParam* p : Items)
    if (host::AnsiCompareText(p->Name, AName) == 0) return p;
  throw EQuorException(QorFmtLoadStr(QUOR_ERR_PARAM_NOT_FOUND, AName), 0, 0);
}

TQuorParam* TQuorParams::ParamByAlias(const std::string& AAlias) const {
  for (TQuorParam* p : Items)
    if (host::AnsiCompareText(p->Alias, AAlias) == 0) return p;
  throw EQuorException(QorFmtLoadStr(QUOR_ERR_PARAM_NOT_FOUND, AAlias), 0, 0);
}

// Order counts: the same parameters in another sequence are not equal.
bool TQuorParams::IsEqual(const TQuorParams* Other) const {
  if (!Other || Other->Count() != Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!GetParam(static_cast<uint16_t>(i))->IsEqual(Other->GetParam(static_cast<uint16_t>(i)))) return false;
  return true;
}

void TQuorParams::AssignValues(const TQuorParams* Other) {
  if (!Other || Other == this) return;
  for (int32_t i = 0; i < Count(); ++i) {
    TQuorParam* mine = GetParam(static_cast<uint16_t>(i));
    const std::string& name = Items[static_cast<size_t>(i)]->Name;
    for (int32_t j = 0; j < Other->Count(); ++j) {
      // Matches names by exact case and stops at the first hit. Own parameters without a partner
      // keep their values; the others also take type, alias and bound state through Assign.
      if (Other->Items[static_cast<size_t>(j)]->Name == name) {
        mine->Assign(Other->GetParam(static_cast<uint16_t>(j)));
        break;
      }
    }
  }
}

void TQuorParams::Assign(host::TPersistent* Source) {
  if (auto* src = dynamic_cast<TQuorParams*>(Source)) {
    // Has to stand before Clear, which would free the very parameters to be copied.
    if (src == this) return;
    Clear();
    for (int32_t i = 0; i < src->Count(); ++i) {
      // Created without a name and with an unknown direction, so that the Assign below fills in
      // both from the source.
      auto* p = new TQuorParam(this, std::string());
      p->Assign(src->GetParam(static_cast<uint16_t>(i)));
    }
  } else if (auto* vcl = dynamic_cast<host::TParams*>(Source)) {
    Clear();
    for (int i = 0; i < vcl->GetCount(); ++i) {
      host::TParam* v = vcl->GetItem(i);
      auto* p = new TQuorParam(this, v->GetName());
      p->Alias = p->Name;
      switch (v->GetParamType()) {
        case host::ptInput: p->ParamType = qptInput; break;
        case host::ptOutput: p->ParamType = qptOutput; break;
        case host::ptInputOutput: p->ParamType = qptInputOutput; break;
        case host::ptResult: p->ParamType = qptResult; break;
        default: p->ParamType = qptUnknown; break;
      }
      // The framework's declared data type is not carried over; the type comes from the value, and
      // a Null value gives a null qtUnknown parameter.
      p->SetAsVariant(v->GetValue());
    }
  } else {
    host::TPersistent::Assign(Source);
  }
}

void TQuorParams::AssignTo(host::TPersistent* Dest) {
  if (auto* d = dynamic_cast<TQuorParams*>(Dest)) {
    d->Assign(this);
  } else {
    host::TPersistent::AssignTo(Dest);
  }
}

Variant TQuorParams::GetParamValues() const {
  std::vector<Variant> values;
  for (int32_t i = 0; i < Count(); ++i) {
    const TQuorParam* p = GetParam(static_cast<uint16_t>(i));
    // Relies on the order of the enumeration: kinds from qptOutput upwards are left out. They
    // leave no gap, so with the second of three skipped the array has two values and its positions
    // are not parameter indexes.
    if (p->ParamType >= qptOutput) continue;
    // The flag must be asked first, since a cleared parameter holds 0 and not a null variant.
    values.push_back(p->IsNull ? host::Null() : p->GetAsVariant());
  }
  if (values.empty()) return host::Null();
  return host::VarArrayOf(values);
}

void TQuorParams::DefineProperties(host::TFiler& Filer) {
  host::TPersistent::DefineProperties(Filer);
  bool hasData;
  // An inherited form stores its parameters only where they differ from the ancestor's. An empty
  // list against a filled ancestor also differs and is written with a count of 0, so that it comes
  // back empty.
  if (auto* ancestor = dynamic_cast<TQuorParams*>(Filer.GetAncestor()))
    hasData = !IsEqual(ancestor);
  else
    hasData = Count() > 0;
  Filer.DefineBinaryProperty(
      "Data", [this](host::TStream& S) { ReadBinaryData(S); }, [this](host::TStream& S) { WriteBinaryData(S); },
      hasData);
}

// Builds everything in memory and writes it in one call. An integer parameter with name and alias
// "ID" takes 6 + 6 + 1 + 8 + 3 = 24 bytes after the 8 of the header.
void TQuorParams::WriteBinaryData(host::TStream& Stream) const {
  std::string out;
  PutLE32(out, static_cast<uint32_t>(GetVersion()));
  PutLE32(out, static_cast<uint32_t>(Count()));
  for (int32_t i = 0; i < Count(); ++i) {
    const TQuorParam* p = GetParam(static_cast<uint16_t>(i));
    PutLE32(out, static_cast<uint32_t>(p->Name.size()));
    out += p->Name;
    PutLE32(out, static_cast<uint32_t>(p->Alias.size()));
    out += p->Alias;
    out += static_cast<char>(p->DataType);
    if (p->DataType != qtUnknown) {
      std::string data = p->GetDataBytes();
      // Longer values are cut: a memo of 3000 characters keeps its first 2048 bytes and loses its
      // closing zero byte, which SetData accepts.
      size_t lv = std::min<size_t>(data.size(), MaxDataSize);
      PutLE32(out, static_cast<uint32_t>(lv));
      out.append(data, 0, lv);
    }
    out += static_cast<char>(p->IsNull ? 1 : 0);
    out += static_cast<char>(p->Bound ? 1 : 0);
    out += static_cast<char>(p->ParamType);
  }
  Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

namespace {

// Reads the "Data" stream with every length checked against the bytes the
// stream still has, so that nothing is read past its end and nothing is
// allocated beyond what it holds.
class TDataReader {
 public:
  explicit TDataReader(host::TStream& S) : S(S) {
    int64_t size = S.GetSize(), pos = S.GetPosition();
    // Counts from where the stream stands, and Offset starts at 0 there, so the positions in
    // messages are relative to this data and not to the file around it.
    Remaining = size > pos ? size - pos : 0;
  }

  [[noreturn]] void Fail(const std::string& What) const {
    throw host::EReadError(host::Format("Invalid parameter data at byte %d: %s", Offset, What));
  }
  void Need(int64_t N, const char* What) const {
    if (N > Remaining) Fail(host::Format("the data ends inside %s", What));
  }
  void Bytes(void* Dest, int64_t N, const char* What) {
    Need(N, What);
    // An empty value has nothing to fetch, and its Dest may be null.
    if (N == 0) return;
    if (S.Read(Dest, N) != N) Fail(host::Format("the data ends inside %s", What));
    Remaining -= N;
    Offset += N;
  }
  int32_t Int32(const char* What) {
    uint8_t b[4];
    Bytes(b, 4, What);
    return static_cast<int32_t>(GetLE32(b));
  }
  uint8_t Byte(const char* What) {
    uint8_t b;
    Bytes(&b, 1, What);
    return b;
  }
  std::string String(const char* What) {
    int32_t len = Int32(What);
    // Needs its own test, because a negative length would pass Need, which only looks for too many
    // bytes.
    if (len < 0) Fail(host::Format("negative length %d of %s", len, What));
    // Asked before the string is created: a length of a million with 20 bytes left fails without
    // the memory being taken.
    Need(len, What);
    std::string s(static_cast<size_t>(len), '\0');
    Bytes(s.data(), len, What);
    return s;
  }
  bool Flag(const char* What) {
    uint8_t b = Byte(What);
    if (b > 1) Fail(host::Format("%s flag is %d, not 0 or 1", What, b));
    return b != 0;
  }

  int64_t Remaining = 0;
  int64_t Offset = 0;

 private:
  host::TStream& S;
};

}  // namespace

// Reads into a collection of its own, so an exception at any point frees the half-read parameters
// and leaves this one as it was.
void TQuorParams::ReadBinaryData(host::TStream& Stream) {
  TDataReader r(Stream);
  TQuorParams scratch(nullptr);  // swapped in only when the whole stream was read
  int32_t count = r.Int32("the header");
  // The first number is either the version marker or, in the older layout, already the count.
  bool current = count == GetVersion();
  if (current) count = r.Int32("the parameter count");
  if (count < 0) r.Fail(host::Format("negative parameter count %d", count));
  // A record takes at least its two lengths, its type and (now) its flags.
  const int64_t minRecord = current ? 12 : 9;
  // Stops an absurd count before the loop: with 100 bytes left, 100 / 12 allows at most 8 records
  // in the current layout and 100 / 9 allows 11 in the older one.
  if (count > r.Remaining / minRecord)
    r.Fail(host::Format("%d parameters cannot fit in the %d bytes left", count, r.Remaining));
  std::vector<uint8_t> data;
  for (int32_t i = 0; i < count; ++i) {
    // Belongs to scratch from the start, so a Fail further down does not leak it.
    auto* p = new TQuorParam(&scratch, std::string());
    p->Name = r.String("a parameter name");
    p->Alias = r.String("a parameter alias");
    uint8_t type = r.Byte("a parameter type");
    if (type > qtBlob) r.Fail(host::Format("unknown data type %d of parameter \"%s\"", type, p->Name));
    // Set before the value is read, since SetData decodes by it.
    p->DataType = static_cast<TQuorParamDataType>(type);
    if (p->DataType != qtUnknown) {
      int32_t lv = r.Int32("a value length");
      if (lv < 0 || lv > MaxDataSize)
        r.Fail(host::Format("value length %d of parameter \"%s\" is outside 0..%d", lv, p->Name, MaxDataSize));
      r.Need(lv, "a parameter value");
      data.resize(static_cast<size_t>(lv));
      r.Bytes(data.data(), lv, "a parameter value");
      try {
        if (p->DataType == qtBinary || p->DataType == qtBlob)
          p->SetBlobData(data.data(), lv);
        else
          p->SetData(data.data(), data.size());
      } catch (const host::Exception& e) {
        // Turns a decoding error, such as an integer stored in 2 bytes, into the reader's own
        // EReadError with the position and the parameter's name.
        r.Fail(host::Format("bad %s value of parameter \"%s\": %s", kQuorFieldTypeNames[type], p->Name, e.Message));
      }
    }
    if (current) {
      // The flags come after the value because the setters mark the parameter as bound and not
      // null; read earlier, they would be overwritten. In the older layout those marks of the
      // setters stand.
      p->IsNull = r.Flag("the null");
      p->Bound = r.Flag("the bound");
      uint8_t kind = r.Byte("a parameter kind");
      if (kind > qptResult) r.Fail(host::Format("unknown kind %d of parameter \"%s\"", kind, p->Name));
      p->ParamType = static_cast<TQuorParamType>(kind);
    }
  }
  Clear();
  // After the swap scratch is empty, so its destructor frees nothing.
  Items.swap(scratch.Items);
  // The parameters still point to scratch, which ends with this method; without a new owner their
  // destructors would call into a collection that is gone.
  for (TQuorParam* p : Items) p->Owner = this;
}

}  // namespace qor
