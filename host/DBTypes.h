// Vocabulary of the dataset framework: states, field types and kinds, the
// record-fetch protocol's modes and results, bookmark flags, data events and
// the framework's exceptions. Everything in host/DB.h speaks in these terms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/Exceptions.h"
#include "host/Sets.h"
#include "host/Text.h"

namespace host {

class TComponent;

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};

enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid
};

// "String", "Integer" ... as the field classes name their types in errors.
const char* FieldTypeName(TFieldType T);
inline bool IsBlobType(TFieldType T) {
  return T == ftBlob || T == ftMemo || T == ftGraphic || T == ftFmtMemo || T == ftParadoxOle || T == ftDBaseOle ||
         T == ftTypedBinary || T == ftOraBlob || T == ftOraClob;
}

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// Record fetching: the subclass moves its cursor by mode and says what it got.
enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };

// What a record buffer holds: a fetched row, a crack before the first or
// after the last row, or a record being inserted.
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TResyncModeItem : uint8_t { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeItem>;

enum TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;

// The answer of an OnEditError/OnPostError/OnDeleteError handler.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl
};

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// Provider update kinds and field flags.
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum TProviderFlag : uint8_t { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using TProviderFlags = TSet<TProviderFlag>;

enum TFieldAttribute : uint8_t { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSet<TFieldAttribute>;

// A record buffer: a block of the subclass's own layout, handed around by address.
using TRecordBuffer = char*;
// A bookmark as the subclass's virtuals see it: the address of BookmarkSize
// bytes, or nullptr for "no bookmark".
using TBookmark = const char*;
// A bookmark as callers keep it: an owned copy of BookmarkSize bytes, empty
// for "no bookmark".
using TBookmarkStr = std::string;

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// An error while a provider applies an update: the database's code, the code
// of the error before it, and the original exception's message. The original
// exception is referenced, not owned; it is valid while its thrower keeps it.
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(std::string Msg, std::string Context, int32_t ErrCode, int32_t PrevError, const Exception* Original);
  std::string Context;
  int32_t ErrorCode = 0;
  int32_t PreviousError = 0;
  const Exception* OriginalException = nullptr;
  std::string OriginalMessage;
};

// "A; B;;C" -> {"A", "B", "C"}: the names of a field or parameter list.
std::vector<std::string> SplitNameList(std::string_view Names);
// The next name of a ";"-separated list from Pos (0-based), trimmed; Pos
// moves past its separator. Empty items give "", so two lists walked side
// by side stay in step. Callers loop while Pos < Fields.size().
std::string ExtractFieldName(std::string_view Fields, size_t& Pos);

// Raises EDatabaseError with Msg; with a named component, "Name: Msg".
[[noreturn]] void DatabaseError(std::string_view Msg, const TComponent* Component = nullptr);

template <class... A>
[[noreturn]] void DatabaseErrorFmt(std::string_view Msg, const TComponent* Component, const A&... Args) {
  DatabaseError(Format(Msg, Args...), Component);
}
// DatabaseErrorFmt(Msg, Args...) without a component.
template <class... A>
[[noreturn]] void DatabaseErrorFmt(std::string_view Msg, const A&... Args) requires(
    (!std::is_convertible_v<const A&, const TComponent*>)&&...) {
  DatabaseError(Format(Msg, Args...), nullptr);
}

}  // namespace host
