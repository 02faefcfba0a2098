// TQuorDataset: finding records by scanning the statement's cursor. One search routine,
// LocateRecordForKey, serves Locate and Lookup, the key searches (FindKey, FindNearest, GotoKey,
// GotoNearest) and the relocation of inserted rows. Values are compared in the row-slot form in
// which the statement holds them, the key coming from a record buffer filled through the fields.
// When the rows come ordered by the searched fields (the ORDER BY items of the query, kept in
// OrderDefs), a scan stops at the first row the key sorts before.
#include <algorithm>
#include <cstring>
#include <locale>
#include <string>

#include "base/QorMessages.h"
#include "base/QorUtil.h"
#include "dataset/QorDataset.h"
#include "dataset/QorIndexDefs.h"

namespace qor {

using namespace host;

namespace {

template <class T>
T Load(const uint8_t* P) {
  T V;
  std::memcpy(&V, P, sizeof V);
  return V;
}

template <class T>
int Sign(T A, T B) {
  return A < B ? -1 : B < A ? 1 : 0;
}

// The user's default locale (from the environment), read once; the classic one when the
// environment names a locale this system does not have.
const std::locale& UserLocale() {
  static const std::locale Loc = [] {
    try {
      return std::locale("");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }();
  return Loc;
}

// Runs its action when the scope ends, however it ends: the temporary states are left so.
template <class F>
class TOnExit {
 public:
  explicit TOnExit(F AAction) : Action(std::move(AAction)) {}
  ~TOnExit() { Action(); }
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;

 private:
  F Action;
};

// Whether V is a text longer than the string field F holds. The field cuts such a key to its
// size in the filter state, where it would then match a row holding only the first characters.
bool LongerThanField(const TField* F, const Variant& V) {
  if (F->GetDataType() != ftString || VarIsNull(V) || VarIsEmpty(V)) return false;
  const auto* S = dynamic_cast<const TStringField*>(F);
  return S && VarToStr(V).size() > static_cast<size_t>(std::max(S->GetSize(), 0));
}

}  // namespace

// ---- Index definitions. -----------------------------------------------------------------------

void TQuorDataset::UpdateIndexFields() {
  OrderDefs->Clear();
  std::string Directions;
  const std::string Names = QorGetOrderByFromSQL(SQLText, Directions);
  size_t NamePos = 0, DirectionPos = 0;
  while (NamePos < Names.size()) {
    const std::string Name = ExtractFieldName(Names, NamePos);
    const std::string Direction = ExtractFieldName(Directions, DirectionPos);
    // Expressions and columns outside the select list are no fields: skipped with their direction.
    if (!Name.empty() && FindField(Name))
      OrderDefs->Add(Name, SameText(Direction, "DESC"));
    else
      OrderDefs->AddGap();
  }
}

bool TQuorDataset::MapsToIndex(TList* Fields) {
  if (!Fields || OrderDefs->GetCount() < Fields->GetCount()) return false;
  for (int i = 0; i < Fields->GetCount(); ++i) {
    const auto* F = static_cast<const TField*>(Fields->Get(i));
    if (!AnsiSameText(F->GetFieldName(), OrderDefs->GetItem(i)->Name)) return false;
  }
  return true;
}

// ---- Comparisons. -----------------------------------------------------------------------------

int TQuorDataset::CompareNulls(const uint8_t* Key, const uint8_t* Row, bool& BothNotNull, TQuorFieldDef* FieldDef) {
  const bool KeyNull = Statement->GetNullIndicator(Key, FieldDef->FieldNo);
  const bool RowNull = Statement->GetNullIndicator(Row, FieldDef->FieldNo);
  BothNotNull = !KeyNull && !RowNull;
  if (KeyNull == RowNull) return 0;
  return KeyNull ? -1 : 1;
}

int TQuorDataset::CompareStringValue(const char* S1, const char* S2, bool CaseInsensitive, int32_t Length) {
  // Length is how many characters of each text take part; a text ends earlier at its terminator.
  auto Part = [Length](const char* S) {
    return Length < 0 ? std::string(S) : std::string(S, strnlen(S, static_cast<size_t>(Length)));
  };
  std::string A = Part(S1), B = Part(S2);
  const std::locale& Loc = UserLocale();
  if (CaseInsensitive) {
    const auto& Type = std::use_facet<std::ctype<char>>(Loc);
    Type.tolower(A.data(), A.data() + A.size());
    Type.tolower(B.data(), B.data() + B.size());
  }
  const int C =
      std::use_facet<std::collate<char>>(Loc).compare(A.data(), A.data() + A.size(), B.data(), B.data() + B.size());
  return C < 0 ? -1 : C > 0 ? 1 : 0;
}

int TQuorDataset::CompareValues(const uint8_t* Key, const uint8_t* Row, int32_t Length, TQuorFieldDef* FieldDef,
                                TFieldType FieldType, bool CaseInsensitive) {
  switch (FieldType) {
    case ftString:
    case ftWideString: {
      // Never past the slot, whatever its bytes hold.
      const int32_t Room = std::max(FieldDef->Size, 0);
      return CompareStringValue(reinterpret_cast<const char*>(Key), reinterpret_cast<const char*>(Row), CaseInsensitive,
                                Length < 0 ? Room : std::min(Length, Room));
    }
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: return Sign(Load<int32_t>(Key), Load<int32_t>(Row));
    case ftBoolean: return Sign(Key[0], Row[0]);
    case ftFloat:
    case ftCurrency:
    case ftBCD: return Sign(Load<double>(Key), Load<double>(Row));
    case ftDate:
    case ftTime:
    case ftDateTime: {
      // Compared in the field-buffer form: day number, milliseconds of the day, or both in one.
      alignas(8) uint8_t K[16] = {}, R[16] = {};
      RecBufToField(FieldDef, Key, K);
      RecBufToField(FieldDef, Row, R);
      if (FieldType == ftDateTime) return Sign(Load<double>(K), Load<double>(R));
      return Sign(Load<int32_t>(K), Load<int32_t>(R));
    }
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftMemo:
    case ftGraphic:
      // Equal or not; bytes have no order.
      return Length <= 0 || std::memcmp(Key, Row, static_cast<size_t>(Length)) == 0 ? 0 : 1;
    case ftLargeint: return Sign(Load<int64_t>(Key), Load<int64_t>(Row));
    default: return 0;
  }
}

// ---- The search. ------------------------------------------------------------------------------

// Whether the rows after the current one cannot match either, now that the key sorts before it
// in field I. That holds only where the rows are sorted by field I: it must be one of the ORDER BY
// items before the first that is no field, and the fields before it must have matched byte for
// byte (rows sorted by "n1", "n10" ... are not sorted by a second field among those that start
// with "n1"). Text is sorted by the engine byte for byte: letters that match regardless of case
// may stand anywhere, and the key must sort first by bytes too.
static bool MayStop(int SortedCount, bool Exact, int I, bool Text, bool CaseInsensitive, bool Descending,
                    const uint8_t* KeySlot, const uint8_t* RowSlot, int32_t Length, int32_t Size) {
  if (!Exact || I >= SortedCount) return false;
  if (!Text) return true;
  if (CaseInsensitive) return false;
  const size_t Room = static_cast<size_t>(std::max(Size, 0));
  const size_t N = Length < 0 ? Room : std::min(static_cast<size_t>(Length), Room);
  const int C = std::strncmp(reinterpret_cast<const char*>(KeySlot), reinterpret_cast<const char*>(RowSlot), N);
  return Descending ? C > 0 : C < 0;
}

bool TQuorDataset::LocateRecordForKey(TList* Fields, TRecordBuffer KeyRecord, bool CaseInsensitive, bool PartialKey,
                                      bool Nearest, bool MoveCursor, bool CheckIndex, bool FromCurrent) {
  if (!Fields || Fields->GetCount() == 0 || !KeyRecord) return false;
  const bool Ordered = !CheckIndex || MapsToIndex(Fields);
  const auto* Key = reinterpret_cast<const uint8_t*>(KeyRecord);
  int32_t Found = -1;
  bool Have = false;
  if (FromCurrent) Have = Statement->Curr();
  if (!Have) {
    Statement->MoveToFirst();
    FromCurrent = false;
    Have = Statement->Next();
  }
  while (Have && Found < 0) {
    // The fields before this one matched byte for byte: the rows from here on are sorted by it.
    bool Exact = true;
    for (int i = 0; i < Fields->GetCount(); ++i) {
      auto* F = static_cast<TField*>(Fields->Get(i));
      TQuorFieldDef* Def = ColumnOf(F);
      if (!Def) {
        Have = false;  // a field with no column: nothing can match
        break;
      }
      const uint8_t* KeySlot = Key + Def->Offset;
      const uint8_t* RowSlot = Statement->RecordBuffer + Def->Offset;
      int32_t Length = Def->Size;
      if (F->GetDataType() == ftString)
        Length = PartialKey ? static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(KeySlot),
                                                           static_cast<size_t>(std::max(Def->Size, 0))))
                            : -1;
      bool BothNotNull = false;
      int Cmp = CompareNulls(Key + IndicatorOffset, Statement->Indicators, BothNotNull, Def);
      if (BothNotNull) Cmp = CompareValues(KeySlot, RowSlot, Length, Def, F->GetDataType(), CaseInsensitive);
      // A key cut to the field's size equals the row's text only in its first characters: it sorts after.
      if (Cmp == 0 && BothNotNull && CutKeyFields && static_cast<size_t>(i) < CutKeyFields->size() &&
          (*CutKeyFields)[static_cast<size_t>(i)])
        Cmp = 1;
      const bool Descending = Ordered && i < OrderDefs->GetCount() && OrderDefs->GetItem(i)->Descending;
      if (Descending) Cmp = -Cmp;
      const bool Text = F->GetDataType() == ftString;
      if (Cmp < 0 && BothNotNull) {
        // The key sorts before this row: it is the nearest one, or on ordered rows no later row
        // can match (unless this was the current row, which may stand anywhere).
        if (Nearest)
          Found = Statement->RecNo;
        else if (Ordered && !FromCurrent &&
                 MayStop(OrderDefs->GetSortedCount(), Exact, i, Text, CaseInsensitive, Descending, KeySlot, RowSlot,
                         Length, Def->Size))
          Have = false;
        break;
      }
      if (Cmp != 0) break;
      if (Text && (PartialKey || CaseInsensitive)) Exact = false;
      if (i == Fields->GetCount() - 1) Found = Statement->RecNo;
    }
    // The current row did not match: the scan starts again at the first row.
    if (FromCurrent && Found < 0 && Have) {
      Statement->MoveToFirst();
      FromCurrent = false;
    }
    if (Found < 0 && Have) Have = Statement->Next();
  }
  if (Found < 0) return false;
  if (MoveCursor) return Statement->MoveTo(Found);
  if (RowSize() > 0) std::memcpy(KeyRecord, Statement->RecordBuffer, static_cast<size_t>(RowSize()));
  if (IndicatorBytes() > 0)
    std::memcpy(KeyRecord + IndicatorOffset, Statement->Indicators, static_cast<size_t>(IndicatorBytes()));
  return true;
}

bool TQuorDataset::LocateRecord(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options,
                                bool MoveCursor) {
  CheckBrowseMode();
  CursorPosChanged();
  if (MoveCursor) UpdateCursorPos();  // the search starts at the active record
  TRecordBuffer Buffer = TempBuffer();
  TList Fields;
  GetFieldList(&Fields, KeyFields);
  bool TooLong = false;
  {
    const TRecordBuffer SavedSearch = SearchBuffer;
    const TDataSetState Saved = SetTempState(dsFilter);
    TOnExit Browse([&] {
      RestoreState(Saved);
      SearchBuffer = SavedSearch;
    });
    SearchBuffer = Buffer;
    InitRecord(Buffer);
    if (Fields.GetCount() == 1) {
      auto* F = static_cast<TField*>(Fields.Get(0));
      F->SetAsVariant(KeyValues);
      TooLong = LongerThanField(F, KeyValues);
    } else {
      for (int i = 0; i < Fields.GetCount(); ++i) {
        auto* F = static_cast<TField*>(Fields.Get(i));
        const Variant V = KeyValues.GetElement(KeyValues.ArrayLowBound() + i);
        F->SetAsVariant(V);
        TooLong = TooLong || LongerThanField(F, V);
      }
    }
  }
  const bool Result = !TooLong && LocateRecordForKey(&Fields, Buffer, Options.Contains(loCaseInsensitive),
                                                     Options.Contains(loPartialKey), false, MoveCursor, true, true);
  // The scan moved the statement away from the record the framework thinks it is on.
  CursorPosChanged();
  return Result;
}

bool TQuorDataset::Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  DoBeforeScroll();
  const bool Result = LocateRecord(KeyFields, KeyValues, Options, true);
  if (Result) {
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  } else if (AtEnd) {
    Statement->MoveToLast();
  }
  return Result;
}

Variant TQuorDataset::Lookup(std::string_view KeyFields, const Variant& KeyValues, std::string_view ResultFields) {
  Variant Result = Null();
  if (LocateRecord(KeyFields, KeyValues, {}, false)) {
    // The temporary buffer holds the found row: its calculated fields are computed, then read.
    const TDataSetState Saved = SetTempState(dsCalcFields);
    TOnExit Browse([&] { RestoreState(Saved); });
    CalculateFields(TempBuffer());
    Result = GetFieldValues(ResultFields);
  }
  if (AtEnd) Statement->MoveToLast();
  return Result;
}

// ---- Keys. ------------------------------------------------------------------------------------

void TQuorDataset::SetKeyFields(const std::vector<Variant>& KeyValues) {
  if (OrderDefs->GetCount() == 0) DatabaseError(QorLoadStr(SQorNoMissingOrderBy));
  KeyValuesStore.assign(static_cast<size_t>(std::max(RecordBufferSize, 1)), 0);
  KeyValuesBuffer = KeyValuesStore.data();
  KeyCut.assign(static_cast<size_t>(OrderDefs->GetCount()), false);
  const TRecordBuffer SavedSearch = SearchBuffer;
  const TDataSetState Saved = SetTempState(dsFilter);
  TOnExit Browse([&] {
    RestoreState(Saved);
    SearchBuffer = SavedSearch;
  });
  SearchBuffer = KeyValuesBuffer;
  InitRecord(KeyValuesBuffer);
  // Items past the last value stay null.
  const int Count = std::min(OrderDefs->GetCount(), static_cast<int>(KeyValues.size()));
  for (int i = 0; i < Count; ++i) {
    TField* F = FieldByName(OrderDefs->GetItem(i)->Name);
    F->AssignValue(KeyValues[i]);
    KeyCut[static_cast<size_t>(i)] = LongerThanField(F, KeyValues[i]);
  }
}

bool TQuorDataset::FindKey(const std::vector<Variant>& KeyValues) {
  CheckBrowseMode();
  SetKeyFields(KeyValues);
  return GotoKey();
}

void TQuorDataset::FindNearest(const std::vector<Variant>& KeyValues) {
  CheckBrowseMode();
  SetKeyFields(KeyValues);
  GotoNearest();
}

bool TQuorDataset::GotoKey() {
  CheckBrowseMode();
  CursorPosChanged();
  const bool Cut = std::find(KeyCut.begin(), KeyCut.end(), true) != KeyCut.end();
  const bool Result =
      !Cut && LocateRecordForKey(OrderDefs->GetFields(), KeyValuesBuffer, false, false, false, true, false, false);
  if (Result)
    Resync({rmExact, rmCenter});
  else if (AtEnd)
    Statement->MoveToLast();
  return Result;
}

void TQuorDataset::GotoNearest() {
  CheckBrowseMode();
  CursorPosChanged();
  {
    CutKeyFields = &KeyCut;
    TOnExit Whole([&] { CutKeyFields = nullptr; });
    LocateRecordForKey(OrderDefs->GetFields(), KeyValuesBuffer, false, false, true, true, false, false);
  }
  Resync({rmCenter});
}

}  // namespace qor
