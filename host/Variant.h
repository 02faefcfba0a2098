// Variant: the host environment's tagged value. Scalars are stored inline;
// strings in a std::string; arrays (one dimension, with bounds) own their
// elements and are copied with the variant, like the host's variant arrays.
// Conversions follow the host's rules: Empty reads as 0, "" or false; Null
// reads as "" through VarToStr but cannot become a number, a boolean or a
// date; text parses as a number, boolean ("True"/"False") or date; true is -1
// as a number. A conversion that cannot be made raises EVariantTypeCastError
// (EVariantOverflowError, a subclass, when the value does not fit).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/DateTime.h"
#include "host/Exceptions.h"

namespace host {

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

// A fixed-point amount with four decimals, stored as value * 10000.
struct Currency {
  int64_t Scaled = 0;

  constexpr Currency() = default;
  static constexpr Currency FromScaled(int64_t V) {
    Currency C;
    C.Scaled = V;
    return C;
  }
  static Currency FromDouble(double V);  // rounds to 4 decimals; EVariantOverflowError when too big
  double ToDouble() const { return static_cast<double>(Scaled) / 10000.0; }
  std::string ToString() const;  // "12.5", "-0.0001", "3"
  friend bool operator==(Currency A, Currency B) { return A.Scaled == B.Scaled; }
};

class Variant {
 public:
  Variant() noexcept {}  // varEmpty
  Variant(const Variant& Other);
  Variant(Variant&& Other) noexcept;
  Variant& operator=(const Variant& Other);
  Variant& operator=(Variant&& Other) noexcept;
  ~Variant();

  // bool -> varBoolean; integers that fit 32 bits -> varInteger; wider -> varInt64.
  template <class T>
  requires std::integral<T> Variant(T V) {
    if constexpr (std::same_as<T, bool>) {
      Type = varBoolean, b = V;
    } else if constexpr ((std::is_signed_v<T> && sizeof(T) <= 4) || (!std::is_signed_v<T> && sizeof(T) < 4)) {
      Type = varInteger, i32 = static_cast<int32_t>(V);
    } else {
      Type = varInt64, i64 = static_cast<int64_t>(V);
    }
  }
  // Scalars are assigned in the body so the whole inline storage starts zeroed.
  Variant(double V) : Type(varDouble) { d = V; }
  Variant(float V) : Type(varSingle) { f = V; }
  Variant(Currency V) : Type(varCurrency), i64(V.Scaled) {}
  Variant(std::nullptr_t) = delete;  // say Null() or Variant() instead
  Variant(const char* V) : Type(varString), str(V ? V : "") {}
  Variant(std::string V) : Type(varString), str(std::move(V)) {}
  Variant(std::string_view V) : Type(varString), str(V) {}

  static Variant Null();
  static Variant FromSmallint(int16_t V);
  static Variant FromByte(uint8_t V);
  static Variant FromWord(uint16_t V);
  static Variant FromLongWord(uint32_t V);
  static Variant FromInt64(int64_t V);
  static Variant FromDate(TDateTime V);
  static Variant FromOleStr(std::string V);

  TVarType GetType() const { return Type; }
  bool IsEmpty() const { return Type == varEmpty; }
  bool IsNull() const { return Type == varNull; }
  bool IsArray() const { return (Type & varArray) != 0; }
  void Clear();  // back to varEmpty

  // Conversions with the host's rules (see the top of this file).
  std::string AsString() const;  // Null raises; use VarToStr for "" on Null
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  Currency AsCurrency() const;
  // The value converted to another scalar type (varString, varInteger, ...).
  Variant AsType(TVarType To) const;

  // Arrays (one dimension). Indexes are in [LowBound, HighBound].
  int ArrayLowBound() const;  // EVariantError when not an array
  int ArrayHighBound() const;
  int ArrayCount() const;  // HighBound - LowBound + 1
  TVarType ArrayElementType() const;
  Variant GetElement(int Index) const;               // EVariantBadIndexError out of bounds
  void PutElement(int Index, const Variant& Value);  // converted to the element type
  // Byte arrays keep their elements contiguous; nullptr for other variants.
  uint8_t* ByteData();
  const uint8_t* ByteData() const;
  void ArrayRedim(int HighBound);  // keeps the low bound and the kept elements

  // Same value: numbers by value across types, strings exactly, Null only
  // equals Null and Empty only Empty, arrays element by element. A string and
  // a number compare by the number the string converts to (unequal if it
  // does not convert).
  friend bool operator==(const Variant& A, const Variant& B);

 private:
  struct ArrayData;
  struct ArrayDeleter {
    void operator()(ArrayData* A) const noexcept;
  };
  TVarType Type = varEmpty;
  union {
    bool b;
    int32_t i32;
    int64_t i64 = 0;  // also varCurrency (scaled)
    double d;         // also varDate
    float f;
    int16_t i16;
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    int8_t s8;
  };
  std::string str;
  std::unique_ptr<ArrayData, ArrayDeleter> arr;

  ArrayData& Array() const;
  friend Variant VarArrayCreate(int LowBound, int HighBound, TVarType ElementType);
};

inline Variant Null() { return Variant::Null(); }
inline Variant Unassigned() { return Variant(); }

inline TVarType VarType(const Variant& V) { return V.GetType(); }
inline bool VarIsNull(const Variant& V) { return V.IsNull(); }
inline bool VarIsEmpty(const Variant& V) { return V.IsEmpty(); }
inline bool VarIsClear(const Variant& V) { return V.IsEmpty(); }
inline bool VarIsArray(const Variant& V) { return V.IsArray(); }
bool VarIsStr(const Variant& V);
bool VarIsNumeric(const Variant& V);  // integer kinds, floats, currency
bool VarIsOrdinal(const Variant& V);  // integer kinds and boolean
bool VarIsFloat(const Variant& V);
bool VarIsByteArray(const Variant& V);  // varArray | varByte

// VarToStr gives "" for Null; the rest follow the variant's own rules.
std::string VarToStr(const Variant& V);
std::string VarToStrDef(const Variant& V, const std::string& Default);
int32_t VarToInt(const Variant& V);
int64_t VarToInt64(const Variant& V);
double VarToFloat(const Variant& V);
bool VarToBoolean(const Variant& V);
TDateTime VarToDateTime(const Variant& V);
Variant VarFromDateTime(TDateTime V);
Variant VarAsType(const Variant& V, TVarType To);
std::string VarTypeAsText(TVarType T);  // "Integer", "String", "Array Byte" ...

// Arrays: bounds inclusive; elements start Empty (zero for byte arrays).
// ElementType is a scalar type, or varVariant for an array of variants.
Variant VarArrayCreate(int LowBound, int HighBound, TVarType ElementType);
Variant VarArrayOf(std::initializer_list<Variant> Values);  // varArray|varVariant, low bound 0
Variant VarArrayOf(const std::vector<Variant>& Values);
inline int VarArrayDimCount(const Variant& V) { return V.IsArray() ? 1 : 0; }
int VarArrayLowBound(const Variant& V, int Dim = 1);
int VarArrayHighBound(const Variant& V, int Dim = 1);
Variant VarArrayGet(const Variant& A, int Index);
void VarArrayPut(Variant& A, const Variant& Value, int Index);
void VarArrayRedim(Variant& A, int HighBound);
// Direct access to an array's storage (byte arrays only). Unlock is a no-op
// kept for the host's protocol; the pointer is valid until the variant changes.
void* VarArrayLock(Variant& A);
void VarArrayUnlock(Variant& A);

// "Integer 5", "String 'x'", "Null", "Array Byte [0..2]": for diagnostics and
// test output.
std::ostream& operator<<(std::ostream& Out, const Variant& V);

// Byte arrays (blobs): bounds 0 .. Count-1.
Variant VarByteArrayOf(const void* Data, size_t Count);
Variant VarByteArrayOf(std::string_view Bytes);
std::string VarByteArrayToString(const Variant& A);  // EVariantTypeCastError unless a byte array
std::vector<uint8_t> VarByteArrayToBytes(const Variant& A);

}  // namespace host
