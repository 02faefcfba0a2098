// The vocabulary every part of the library and every driver shares: the
// library's exception, the enumerations that cross unit boundaries (stored in
// one byte, ordinals fixed, member names used in form files), the exported
// texts, and the routines with which a driver binds the entry points of a
// dynamically loaded client library without ever jumping to a null address.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/Exceptions.h"
#include "host/Sets.h"

namespace qor {

// The library's exception: the message plus the failing database call's code
// (0 for errors the library detects itself). Drivers derive their own class
// from it without fields, so that users can catch driver errors separately.
class EQuorException : public host::Exception {
 public:
  // The third argument exists for the shape every raiser uses; it is not kept.
  EQuorException(const std::string& Message, int32_t AErrorCode, int32_t /*Reserved*/ = 0)
      : host::Exception(Message), ErrorCode(AErrorCode) {}

  int32_t ErrorCode = 0;
};

// The library's type of a result column or host variable.
enum TQuorFieldTypes : uint8_t {
  qtUnknown,
  qtString,
  qtInteger,
  qtFloat,
  qtCurrency,
  qtDate,
  qtTime,
  qtDateTime,
  qtBoolean,
  qtBinary,
  qtMemo,  // qtMemo and qtBlob keep their data in a blob stream, not in the row
  qtBlob,
  qtLargeInt,  // 64-bit integer (BIGINT), exact where a double would lose digits beyond 2^53
};

// True for the two types whose data lives in a blob stream.
constexpr bool QorIsBlobType(TQuorFieldTypes T) { return T == qtMemo || T == qtBlob; }

// Role of a result column in the row key.
enum TQuorKeyIndicator : uint8_t { kiRegularField, kiKeyField, kiHiddenKeyField };

// Picture format for moving graphics in and out of blob columns.
enum TQuorGraphicType : uint8_t { gtBitmap, gtMetafile, gtIcon };

enum TQuorLocateOption : uint8_t { qloCaseInsensitive, qloPartialKey };

// A set of locate options; no operation of the library takes them.
using TQuorLocateOptions = host::TSet<TQuorLocateOption>;

// Member names in ordinal order, as form files store the enumerations.
inline constexpr std::array<const char*, 13> kQuorFieldTypeNames = {
    "qtUnknown",  "qtString",  "qtInteger", "qtFloat", "qtCurrency", "qtDate",    "qtTime",
    "qtDateTime", "qtBoolean", "qtBinary",  "qtMemo",  "qtBlob",     "qtLargeInt"};
inline constexpr std::array<const char*, 3> kQuorKeyIndicatorNames = {"kiRegularField", "kiKeyField",
                                                                      "kiHiddenKeyField"};
inline constexpr std::array<const char*, 3> kQuorGraphicTypeNames = {"gtBitmap", "gtMetafile", "gtIcon"};
inline constexpr std::array<const char*, 2> kQuorLocateOptionNames = {"qloCaseInsensitive", "qloPartialKey"};

// Exported texts.
inline constexpr const char* szQuorLibraryShortName = "QOR";  // module name of driver statements
inline constexpr const char* szQuorLibraryName = "Quorbase";  // caption and product name
inline constexpr const char* szQuorDBVersion = "1.90";

// An untyped code pointer, the shape in which entry points are bound.
using QorProc = void (*)();

// Proc receives Address when it is not null, otherwise Default.
void QorAssignProcAddress(QorProc& Proc, QorProc Address, QorProc Default);
// The same for raw addresses as a dynamic loader returns them.
void QorAssignProcAddress(void*& Proc, void* Address, void* Default);

// Binds a typed entry point: Proc gets Address (from the loaded library) when
// it is not null, otherwise Default cast to Proc's type. Calling through a
// pointer of another signature is what the C calling convention allows: the
// stubs below take no arguments and the caller cleans up.
template <class Fn>
requires std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>
void QorAssignProcAddress(Fn& Proc, void* Address, QorProc Default) {
  QorProc Bound = nullptr;
  QorAssignProcAddress(Bound, reinterpret_cast<QorProc>(Address), Default);
  Proc = reinterpret_cast<Fn>(Bound);
}

// Stand-in for an entry point the loaded client library lacks: raises
// EQuorException "Function not supported by this version of the Database
// Interface library" with ErrorCode 0.
[[noreturn]] void QorDummyProc();
// Stand-in for an entry point whose absence is harmless: does nothing, returns 0.
int QorDummyProcNoExcept();

}  // namespace qor
