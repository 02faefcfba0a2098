// Variant storage and the host's conversion rules.
#include "host/Variant.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "host/Text.h"

namespace host {

// Exactly one of the two vectors is in use, chosen by ElemType: Bytes for varByte, Elements for
// the rest. Packing bytes this way lets ByteData hand out one contiguous block. Code that reads or
// resizes the storage has to branch on ElemType first, as Count does.
struct Variant::ArrayData {
  int Low = 0;
  TVarType ElemType = varVariant;
  std::vector<uint8_t> Bytes;     // varByte elements
  std::vector<Variant> Elements;  // every other element type
  int Count() const { return static_cast<int>(ElemType == varByte ? Bytes.size() : Elements.size()); }
};

namespace {

// Being noreturn, it can end a switch case without a return and without falling into the next
// case; the conversions below rely on that.
[[noreturn]] void CastError(TVarType From, TVarType To) {
  throw EVariantTypeCastError(
      Format("Could not convert variant of type (%s) into type (%s)", VarTypeAsText(From), VarTypeAsText(To)));
}

[[noreturn]] void Overflow(TVarType From, TVarType To) {
  throw EVariantOverflowError(
      Format("Overflow while converting variant of type (%s) into type (%s)", VarTypeAsText(From), VarTypeAsText(To)));
}

// Codes with the varArray flag, varVariant and unlisted codes give false. Empty and Null count as
// scalars here, so VarArrayCreate has to refuse them separately.
bool IsScalarType(TVarType T) {
  switch (T) {
    case varEmpty:
    case varNull:
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varOleStr:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varString: return true;
  }
  return false;
}

// Rounds half to even, as the host's conversions of floats to integers do.
double RoundEven(double V) { return std::nearbyint(V); }

}  // namespace

Currency Currency::FromDouble(double V) {
  // A tie at the fourth decimal goes to the even neighbour: 0.03125 scales to 312.5 and is stored
  // as 312, that is 0.0312.
  double s = RoundEven(V * 10000.0);
  // The literal is 2^63 as a double. The upper test is >= because 2^63 itself does not fit
  // int64_t, while the lower is < because -2^63 does. NaN and infinities are stopped by isfinite,
  // as casting them to an integer is undefined.
  if (!std::isfinite(s) || s >= 9.2233720368547758e18 || s < -9.2233720368547758e18) Overflow(varDouble, varCurrency);
  return FromScaled(static_cast<int64_t>(s));
}

std::string Currency::ToString() const {
  // The magnitude is taken in unsigned arithmetic because negating INT64_MIN as a signed value
  // would overflow.
  uint64_t a = Scaled < 0 ? 0 - static_cast<uint64_t>(Scaled) : static_cast<uint64_t>(Scaled);
  std::string r = std::to_string(a / 10000);
  uint64_t frac = a % 10000;
  // For Scaled = 125000 the whole part is 12 and frac is 5000, which prints as "5000" and is
  // trimmed to "5", giving "12.5". The four-digit padding matters for small fractions: frac = 1
  // must become "0001", not "1".
  if (frac != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04llu", static_cast<unsigned long long>(frac));
    std::string f = buf;
    while (!f.empty() && f.back() == '0') f.pop_back();
    r += "." + f;
  }
  // The sign is added last because the whole part may be 0 and could not carry it, as in -0.0001.
  return Scaled < 0 ? "-" + r : r;
}

// i64 spans the union's eight bytes, so copying it carries the scalar whichever member Type
// selects.
Variant::Variant(const Variant& Other) : Type(Other.Type), i64(Other.i64), str(Other.str) {
  // Copying ArrayData copies its Elements through this same constructor, so nested arrays are
  // duplicated too and the two variants share no storage.
  if (Other.arr) arr.reset(new ArrayData(*Other.arr));
}

Variant::Variant(Variant&& Other) noexcept
    : Type(Other.Type), i64(Other.i64), str(std::move(Other.str)), arr(std::move(Other.arr)) {
  // The source has lost its array, so its tag must stop saying it holds one. Any scalar bits left
  // in i64 are ignored under varEmpty.
  Other.Type = varEmpty;
}

// The copy is completed before this object is touched, so an allocation failure leaves the old
// value in place.
Variant& Variant::operator=(const Variant& Other) {
  if (this != &Other) {
    Variant copy(Other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& Other) noexcept {
  // Without this test a self-move would end by marking the value varEmpty.
  if (this != &Other) {
    Type = Other.Type;
    i64 = Other.i64;
    str = std::move(Other.str);
    arr = std::move(Other.arr);
    Other.Type = varEmpty;
  }
  return *this;
}

Variant::~Variant() = default;

// Defined here because ArrayData is an incomplete type in the header, where delete could not run
// its destructor.
void Variant::ArrayDeleter::operator()(ArrayData* A) const noexcept { delete A; }

void Variant::Clear() {
  Type = varEmpty;
  i64 = 0;
  str.clear();
  arr.reset();
}

Variant Variant::Null() {
  Variant v;
  v.Type = varNull;
  return v;
}
Variant Variant::FromSmallint(int16_t V) {
  Variant v;
  v.Type = varSmallint;
  // The members share storage, so i64 has to be zeroed before the narrow member is written; the
  // reverse order would wipe the value. The other narrow factories keep the same order.
  v.i64 = 0;
  v.i16 = V;
  return v;
}
Variant Variant::FromByte(uint8_t V) {
  Variant v;
  v.Type = varByte;
  v.i64 = 0;
  v.u8 = V;
  return v;
}
Variant Variant::FromWord(uint16_t V) {
  Variant v;
  v.Type = varWord;
  v.i64 = 0;
  v.u16 = V;
  return v;
}
Variant Variant::FromLongWord(uint32_t V) {
  Variant v;
  v.Type = varLongWord;
  v.i64 = 0;
  v.u32 = V;
  return v;
}
Variant Variant::FromInt64(int64_t V) {
  Variant v;
  v.Type = varInt64;
  v.i64 = V;
  return v;
}
Variant Variant::FromDate(TDateTime V) {
  Variant v;
  v.Type = varDate;
  v.d = V;
  return v;
}
Variant Variant::FromOleStr(std::string V) {
  Variant v;
  v.Type = varOleStr;
  v.str = std::move(V);
  return v;
}

// The gate for array access by bounds, elements and redim. It is const yet returns a mutable
// reference, which lets GetElement and PutElement share it; const callers must not write through
// the result.
Variant::ArrayData& Variant::Array() const {
  if (!IsArray() || !arr) throw EVariantError("Variant is not an array");
  return *arr;
}

namespace {

// Exact integer value of an integer-kind variant type; false for others.
bool IntegerValue(TVarType T, const Variant& V, int64_t& Out);

}  // namespace

// The common path for integer reads: AsInteger, the narrow cases of AsType and the fallbacks of
// AsDouble, AsBoolean and AsString go through it. Null, arrays and unlisted types match no case
// and reach the CastError at the end.
int64_t Variant::AsInt64() const {
  switch (Type) {
    case varEmpty: return 0;
    case varSmallint: return i16;
    case varInteger: return i32;
    case varShortInt: return s8;
    case varByte: return u8;
    case varWord: return u16;
    case varLongWord: return u32;
    case varInt64: return i64;
    case varBoolean: return b ? -1 : 0;
    case varCurrency: {
      // Division truncates toward zero, so r has the sign of the amount and each sign needs its
      // own branch. 2.5 (25000) gives q = 2, r = 5000 and stays 2 because q is even; 3.5 gives q =
      // 3 and becomes 4; -3.5 gives q = -3, r = -5000 and becomes -4.
      int64_t q = i64 / 10000, r = i64 % 10000;
      // Half to even on the fourth decimal.
      if (r > 5000 || (r == 5000 && (q & 1)))
        ++q;
      else if (r < -5000 || (r == -5000 && (q & 1)))
        --q;
      return q;
    }
    case varSingle:
    case varDouble:
    case varDate: {
      double v = Type == varSingle ? static_cast<double>(f) : d;
      double r = RoundEven(v);
      // The range is tested after rounding and before the cast, with the same half-open 2^63
      // limits as Currency::FromDouble.
      if (!std::isfinite(r) || r >= 9.2233720368547758e18 || r < -9.2233720368547758e18) Overflow(Type, varInt64);
      return static_cast<int64_t>(r);
    }
    case varString:
    case varOleStr: {
      int64_t v;
      // Integer text is tried first so that large values keep every digit; a double is exact only
      // up to 2^53. Text such as "2.5" then goes through a temporary double variant and rounds to
      // 2. An overflow on that path names Double as the source type, not the string type.
      if (TryStrToInt64(str, v)) return v;
      double dv;
      if (TryStrToFloat(str, dv)) return Variant(dv).AsInt64();
      bool bv;
      if (TryStrToBool(str, bv)) return bv ? -1 : 0;
      CastError(Type, varInt64);
    }
  }
  CastError(Type, varInt64);
}

int32_t Variant::AsInteger() const {
  int64_t v = AsInt64();
  // A LongWord of 3000000000 is held correctly but raises here, since it exceeds the signed 32-bit
  // maximum.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) Overflow(Type, varInteger);
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  switch (Type) {
    case varSingle: return f;
    case varDouble:
    case varDate: return d;
    case varCurrency: return Currency::FromScaled(i64).ToDouble();
    case varString:
    case varOleStr: {
      double v;
      if (TryStrToFloat(str, v)) return v;
      bool bv;
      if (TryStrToBool(str, bv)) return bv ? -1.0 : 0.0;
      CastError(Type, varDouble);
    }
    case varNull: CastError(Type, varDouble);
    default:
      if (IsArray()) CastError(Type, varDouble);
      // Empty, Boolean and the integer kinds arrive here, giving 0, -1 or 0, and the number. Int64
      // values beyond 2^53 may be rounded.
      return static_cast<double>(AsInt64());
  }
}

bool Variant::AsBoolean() const {
  switch (Type) {
    case varEmpty: return false;
    case varBoolean: return b;
    case varString:
    case varOleStr: {
      bool v;
      if (TryStrToBool(str, v)) return v;
      CastError(Type, varBoolean);
    }
    case varSingle:
    case varDouble:
    case varDate:
    // Fractional types are tested as doubles because AsInt64 would round first: 0.4 is true here
    // but would become 0, and so false, as an integer.
    case varCurrency: return AsDouble() != 0;
    case varNull: CastError(Type, varBoolean);
    default:
      if (IsArray()) CastError(Type, varBoolean);
      return AsInt64() != 0;
  }
}

// Text is tried as a date before it is tried as a plain day number. Booleans are refused
// explicitly; the default branch would otherwise turn true into day -1. Empty reaches that branch
// and gives 0.
TDateTime Variant::AsDateTime() const {
  switch (Type) {
    case varDate: return d;
    case varString:
    case varOleStr: {
      TDateTime v;
      if (TryStrToDateTime(str, v)) return v;
      double dv;
      if (TryStrToFloat(str, dv)) return dv;
      CastError(Type, varDate);
    }
    case varBoolean:
    case varNull: CastError(Type, varDate);
    default:
      if (IsArray()) CastError(Type, varDate);
      return AsDouble();
  }
}

Currency Variant::AsCurrency() const {
  switch (Type) {
    case varCurrency: return Currency::FromScaled(i64);
    case varEmpty: return Currency();
    case varNull: CastError(Type, varCurrency);
    default: {
      int64_t iv;
      // Integer kinds are scaled in int64_t, not through a double, so large amounts stay exact.
      if (IntegerValue(Type, *this, iv)) {
        // The limit is tested before multiplying, because signed overflow is undefined. INT64_MAX
        // / 10000 is 922337203685477, so that amount is accepted and the next integer raises.
        if (iv > INT64_MAX / 10000 || iv < INT64_MIN / 10000) Overflow(Type, varCurrency);
        return Currency::FromScaled(iv * 10000);
      }
      if (IsArray()) CastError(Type, varCurrency);
      if (Type == varBoolean) return Currency::FromScaled(b ? -10000 : 0);
      double v = AsDouble();
      Currency c;
      try {
        c = Currency::FromDouble(v);
      } catch (const EVariantOverflowError&) {
        // FromDouble reports its source as Double; raising again here names the variant's actual
        // type in the message.
        Overflow(Type, varCurrency);
      }
      return c;
    }
  }
}

std::string Variant::AsString() const {
  switch (Type) {
    case varEmpty: return {};
    case varNull: CastError(Type, varString);
    case varString:
    case varOleStr: return str;
    case varBoolean: return b ? "True" : "False";
    case varSingle: return SingleToStr(f);
    case varDouble: return FloatToStr(d);
    case varCurrency: return Currency::FromScaled(i64).ToString();
    case varDate: return DateTimeToStr(d);
    default:
      if (IsArray()) CastError(Type, varString);
      return IntToStr(AsInt64());
  }
}

namespace {

// Boolean, Currency and the floating types are left out, so callers must handle them separately. T
// has to be V's own type, and Out is not written when the result is false.
bool IntegerValue(TVarType T, const Variant& V, int64_t& Out) {
  switch (T) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: Out = V.AsInt64(); return true;
  }
  return false;
}

// Both limits are compared as int64_t, so T must be a type whose range fits there; uint64_t would
// not work, as its maximum would turn into -1. For uint8_t, 255 passes while 256 and -1 raise.
template <class T>
T Narrow(int64_t v, TVarType From, TVarType To) {
  if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<int64_t>(std::numeric_limits<T>::max()))
    Overflow(From, To);
  return static_cast<T>(v);
}

}  // namespace

Variant Variant::AsType(TVarType To) const {
  // An equal type returns a plain copy before any check, which is the one way an array or a Null
  // asked for its own type succeeds.
  if (To == Type) return *this;
  if (IsArray() || (To & varArray)) CastError(Type, To);
  // Null may become only Empty or Null. Even varVariant is refused here, which is why PutElement
  // does not use AsType for variant elements.
  if (To != varEmpty && To != varNull && Type == varNull) CastError(Type, To);
  switch (To) {
    case varEmpty: return Variant();
    case varNull: return Null();
    case varSmallint: return FromSmallint(Narrow<int16_t>(AsInt64(), Type, To));
    case varInteger: return Variant(AsInteger());
    case varShortInt: {
      Variant v;
      v.Type = varShortInt;
      v.i64 = 0;
      v.s8 = Narrow<int8_t>(AsInt64(), Type, To);
      return v;
    }
    case varByte: return FromByte(Narrow<uint8_t>(AsInt64(), Type, To));
    case varWord: return FromWord(Narrow<uint16_t>(AsInt64(), Type, To));
    case varLongWord: return FromLongWord(Narrow<uint32_t>(AsInt64(), Type, To));
    case varInt64: return FromInt64(AsInt64());
    case varSingle: {
      double v = AsDouble();
      // Only finite values can overflow: 1e39 raises, while infinity and NaN pass on into the
      // float.
      if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) Overflow(Type, To);
      return Variant(static_cast<float>(v));
    }
    case varDouble: return Variant(AsDouble());
    case varCurrency: return Variant(AsCurrency());
    case varDate: return FromDate(AsDateTime());
    case varBoolean: return Variant(AsBoolean());
    case varString: return Variant(AsString());
    case varOleStr: return FromOleStr(AsString());
    case varVariant: return *this;
  }
  CastError(Type, To);
}

int Variant::ArrayLowBound() const { return Array().Low; }
// An array with no elements reports a high bound one below its low bound, so a loop from low to
// high runs zero times.
int Variant::ArrayHighBound() const { return Array().Low + Array().Count() - 1; }
int Variant::ArrayCount() const { return Array().Count(); }
TVarType Variant::ArrayElementType() const { return Array().ElemType; }

// The element is returned as a copy, nested arrays included; changes to it reach the array only
// through PutElement.
Variant Variant::GetElement(int Index) const {
  ArrayData& a = Array();
  // The offset is computed in 64 bits because Index - Low can exceed int, for example with Index
  // 2147483647 and Low -1.
  int64_t k = static_cast<int64_t>(Index) - a.Low;
  if (k < 0 || k >= a.Count()) throw EVariantBadIndexError("Variant or safe array index out of bounds");
  if (a.ElemType == varByte) return FromByte(a.Bytes[static_cast<size_t>(k)]);
  return a.Elements[static_cast<size_t>(k)];
}

void Variant::PutElement(int Index, const Variant& Value) {
  ArrayData& a = Array();
  int64_t k = static_cast<int64_t>(Index) - a.Low;
  if (k < 0 || k >= a.Count()) throw EVariantBadIndexError("Variant or safe array index out of bounds");
  if (a.ElemType == varByte) {
    // The conversion runs before the assignment, so a value that does not fit raises and leaves
    // the old element unchanged.
    a.Bytes[static_cast<size_t>(k)] = Value.AsType(varByte).u8;
  } else if (a.ElemType == varVariant) {
    // Stored as it is, because AsType would refuse Null and arrays, both of which a variant
    // element may hold.
    a.Elements[static_cast<size_t>(k)] = Value;
  } else {
    a.Elements[static_cast<size_t>(k)] = Value.AsType(a.ElemType);
  }
}

uint8_t* Variant::ByteData() {
  if (!IsArray() || !arr || arr->ElemType != varByte) return nullptr;
  return arr->Bytes.data();
}

const uint8_t* Variant::ByteData() const {
  if (!IsArray() || !arr || arr->ElemType != varByte) return nullptr;
  return arr->Bytes.data();
}

void Variant::ArrayRedim(int HighBound) {
  ArrayData& a = Array();
  int64_t n = static_cast<int64_t>(HighBound) - a.Low + 1;
  // A count of zero is allowed and empties the array. The upper limit keeps the count within int,
  // which Count returns. Resizing may move the storage, so pointers obtained from ByteData or
  // VarArrayLock must be fetched again.
  if (n < 0 || n > (int64_t{1} << 31) - 1) throw EVariantArrayCreateError("Unable to create variant array");
  if (a.ElemType == varByte)
    a.Bytes.resize(static_cast<size_t>(n));
  else
    a.Elements.resize(static_cast<size_t>(n));
}

// The order of tests matters: Null and Empty are settled first, so neither reaches the numeric
// conversions, where Empty would equal 0 and Null would raise. Arrays come next, then two strings,
// and the remaining pairs are compared as numbers.
bool operator==(const Variant& A, const Variant& B) {
  TVarType ta = A.Type, tb = B.Type;
  if (ta == varNull || tb == varNull) return ta == tb;
  if (ta == varEmpty || tb == varEmpty) return ta == tb;
  if (A.IsArray() || B.IsArray()) {
    if (!A.IsArray() || !B.IsArray()) return false;
    if (A.ArrayLowBound() != B.ArrayLowBound() || A.ArrayCount() != B.ArrayCount()) return false;
    // Two byte arrays are compared as blocks. Other pairs go element by element through this
    // operator, so a Byte array of 1, 2 equals an Integer array of 1, 2 with the same low bound,
    // and nested arrays are compared in depth.
    if (A.arr->ElemType == varByte && B.arr->ElemType == varByte) return A.arr->Bytes == B.arr->Bytes;
    for (int i = A.ArrayLowBound(); i <= A.ArrayHighBound(); ++i)
      if (!(A.GetElement(i) == B.GetElement(i))) return false;
    return true;
  }
  bool sa = VarIsStr(A), sb = VarIsStr(B);
  if (sa && sb) return A.str == B.str;
  try {
    int64_t ia, ib;
    // Integer pairs are compared exactly, since as doubles 9007199254740993 and 9007199254740992
    // would be equal. Mixed pairs fall through to AsDouble, where true counts as -1 and so equals
    // the integer -1 but not 1.
    if (IntegerValue(ta, A, ia) && IntegerValue(tb, B, ib)) return ia == ib;
    if (ta == varBoolean && tb == varBoolean) return A.b == B.b;
    if (ta == varCurrency && tb == varCurrency) return A.i64 == B.i64;
    return A.AsDouble() == B.AsDouble();
  } catch (const EVariantError&) {
    return false;  // a string that is not a number equals no number
  }
}

bool VarIsStr(const Variant& V) { return V.GetType() == varString || V.GetType() == varOleStr; }

bool VarIsOrdinal(const Variant& V) {
  switch (V.GetType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean: return true;
  }
  return false;
}

// Currency counts as a float here although it is stored as an integer. Dates do not count, so
// VarIsNumeric is false for them as well.
bool VarIsFloat(const Variant& V) {
  TVarType t = V.GetType();
  return t == varSingle || t == varDouble || t == varCurrency;
}

bool VarIsNumeric(const Variant& V) { return (VarIsOrdinal(V) && V.GetType() != varBoolean) || VarIsFloat(V); }

bool VarIsByteArray(const Variant& V) { return V.GetType() == (varArray | varByte); }

std::string VarToStr(const Variant& V) { return V.IsNull() ? std::string() : V.AsString(); }
// Default replaces Null only; an Empty variant still gives "".
std::string VarToStrDef(const Variant& V, const std::string& Default) { return V.IsNull() ? Default : V.AsString(); }
int32_t VarToInt(const Variant& V) { return V.AsInteger(); }
int64_t VarToInt64(const Variant& V) { return V.AsInt64(); }
double VarToFloat(const Variant& V) { return V.AsDouble(); }
bool VarToBoolean(const Variant& V) { return V.AsBoolean(); }
TDateTime VarToDateTime(const Variant& V) { return V.AsDateTime(); }
Variant VarFromDateTime(TDateTime V) { return Variant::FromDate(V); }
Variant VarAsType(const Variant& V, TVarType To) { return V.AsType(To); }

// The mask drops the array flag, which comes back as a prefix: 0x2011 becomes 0x0011, "Byte", and
// then "Array Byte". Unlisted codes are shown in hex after a '$', so the error helpers can
// describe any type code.
std::string VarTypeAsText(TVarType T) {
  std::string base;
  switch (T & varTypeMask) {
    case varEmpty: base = "Empty"; break;
    case varNull: base = "Null"; break;
    case varSmallint: base = "Smallint"; break;
    case varInteger: base = "Integer"; break;
    case varSingle: base = "Single"; break;
    case varDouble: base = "Double"; break;
    case varCurrency: base = "Currency"; break;
    case varDate: base = "Date"; break;
    case varOleStr: base = "OleStr"; break;
    case varBoolean: base = "Boolean"; break;
    case varVariant: base = "Variant"; break;
    case varShortInt: base = "ShortInt"; break;
    case varByte: base = "Byte"; break;
    case varWord: base = "Word"; break;
    case varLongWord: base = "LongWord"; break;
    case varInt64: base = "Int64"; break;
    case varString: base = "String"; break;
    default: base = "$" + IntToHex(T & varTypeMask, 4);
  }
  return (T & varArray) ? "Array " + base : base;
}

Variant VarArrayCreate(int LowBound, int HighBound, TVarType ElementType) {
  int64_t n = static_cast<int64_t>(HighBound) - LowBound + 1;
  // HighBound may be one below LowBound, which gives n = 0 and an empty array; bounds 5 and 3 give
  // -1 and raise. An ElementType that already carries the varArray flag fails IsScalarType.
  if (n < 0 || n > (int64_t{1} << 31) - 1 || (ElementType != varVariant && !IsScalarType(ElementType)) ||
      ElementType == varEmpty || ElementType == varNull)
    throw EVariantArrayCreateError("Unable to create variant array");
  Variant v;
  v.Type = varArray | ElementType;
  v.arr.reset(new Variant::ArrayData);
  v.arr->Low = LowBound;
  v.arr->ElemType = ElementType;
  if (ElementType == varByte) {
    v.arr->Bytes.resize(static_cast<size_t>(n));
  } else {
    // Elements start as the type's zero: 0, false, 1899-12-30, or "".
    Variant init;
    // The string types need their own start value because converting 0 would give "0". Elements of
    // a varVariant array keep the Empty value of init.
    if (ElementType == varString)
      init = Variant("");
    else if (ElementType == varOleStr)
      init = Variant::FromOleStr("");
    else if (ElementType != varVariant)
      init = Variant(0).AsType(ElementType);
    v.arr->Elements.assign(static_cast<size_t>(n), init);
  }
  return v;
}

Variant VarArrayOf(const std::vector<Variant>& Values) {
  // An empty list asks for bounds 0 and -1, which VarArrayCreate accepts.
  Variant v = VarArrayCreate(0, static_cast<int>(Values.size()) - 1, varVariant);
  for (size_t i = 0; i < Values.size(); ++i) v.PutElement(static_cast<int>(i), Values[i]);
  return v;
}

// Building a vector selects the other overload; passing Values on directly would call this
// function again.
Variant VarArrayOf(std::initializer_list<Variant> Values) { return VarArrayOf(std::vector<Variant>(Values)); }

// Dimensions are numbered from 1, and arrays here have just one.
int VarArrayLowBound(const Variant& V, int Dim) {
  if (Dim != 1) throw EVariantBadIndexError("Variant or safe array index out of bounds");
  return V.ArrayLowBound();
}
int VarArrayHighBound(const Variant& V, int Dim) {
  if (Dim != 1) throw EVariantBadIndexError("Variant or safe array index out of bounds");
  return V.ArrayHighBound();
}
Variant VarArrayGet(const Variant& A, int Index) { return A.GetElement(Index); }
void VarArrayPut(Variant& A, const Variant& Value, int Index) { A.PutElement(Index, Value); }
void VarArrayRedim(Variant& A, int HighBound) { A.ArrayRedim(HighBound); }

void* VarArrayLock(Variant& A) {
  uint8_t* p = A.ByteData();
  // A byte array with no elements may also have a null data pointer, so null is an error only when
  // the type is wrong too.
  if (!p && !(A.IsArray() && A.ArrayElementType() == varByte)) throw EVariantError("Variant is not a byte array");
  return p;
}
void VarArrayUnlock(Variant& A) {
  if (!A.IsArray()) throw EVariantError("Variant is not an array");
}

std::ostream& operator<<(std::ostream& Out, const Variant& V) {
  TVarType t = V.GetType();
  // Empty and Null are written by name alone, and this must come before AsString, which raises on
  // Null. Arrays print only their bounds for the same reason: AsString refuses them.
  if (t == varEmpty || t == varNull) return Out << VarTypeAsText(t);
  if (V.IsArray()) return Out << VarTypeAsText(t) << " [" << V.ArrayLowBound() << ".." << V.ArrayHighBound() << "]";
  Out << VarTypeAsText(t) << " ";
  return VarIsStr(V) ? Out << QuotedStr(V.AsString()) : Out << V.AsString();
}

Variant VarByteArrayOf(const void* Data, size_t Count) {
  // Tested before the cast to int below, which could otherwise turn a large size into a wrong
  // bound.
  if (Count > static_cast<size_t>(INT32_MAX)) throw EVariantArrayCreateError("Unable to create variant array");
  Variant v = VarArrayCreate(0, static_cast<int>(Count) - 1, varByte);
  // With a count of zero either pointer may be null, which memcpy does not allow, so the call is
  // skipped.
  if (Count) std::memcpy(v.ByteData(), Data, Count);
  return v;
}

Variant VarByteArrayOf(std::string_view Bytes) { return VarByteArrayOf(Bytes.data(), Bytes.size()); }

std::string VarByteArrayToString(const Variant& A) {
  if (!VarIsByteArray(A)) CastError(A.GetType(), varArray | varByte);
  // The length is passed explicitly, so zero bytes inside the blob are kept and do not end the
  // string.
  return std::string(reinterpret_cast<const char*>(A.ByteData()), static_cast<size_t>(A.ArrayCount()));
}

std::vector<uint8_t> VarByteArrayToBytes(const Variant& A) {
  if (!VarIsByteArray(A)) CastError(A.GetType(), varArray | varByte);
  const uint8_t* p = A.ByteData();
  return std::vector<uint8_t>(p, p + A.ArrayCount());
}

}  // namespace host
