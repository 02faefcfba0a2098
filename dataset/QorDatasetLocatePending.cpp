// Stand-ins for the locate unit until it lands: the scan that relocates inserted rows, and the
// framework's own Locate and Lookup. The locate unit replaces this file.
#include <cstring>
#include <strings.h>

#include "dataset/QorDataset.h"
#if __has_include("dataset/QorIndexDefs.h")
#include "dataset/QorIndexDefs.h"
#else
#include "dataset/QorIndexDefsPending.h"
#endif

namespace qor {

using namespace host;

// Finds a row by key with a plain scan of the statement's rows; no index takes part, since
// MapsToIndex answers false and UpdateIndexFields just empties the order definitions.
// LocateRecordForKey fetches the rows and tests the key fields in turn, first with CompareNulls
// and, when both sides hold a value, with CompareValues. The first row that passes on the last key
// field ends the scan. Locate and Lookup go straight to the framework's versions.
void TQuorDataset::UpdateIndexFields() { OrderDefs->Clear(); }

bool TQuorDataset::MapsToIndex(TList*) { return false; }

// Gives 0 both when the two sides are null and when neither is, so the caller must look at
// BothNotNull before it takes 0 for a match.
int TQuorDataset::CompareNulls(const uint8_t* Key, const uint8_t* Row, bool& BothNotNull, TQuorFieldDef* FieldDef) {
  const bool KeyNull = Statement->GetNullIndicator(Key, FieldDef->FieldNo);
  const bool RowNull = Statement->GetNullIndicator(Row, FieldDef->FieldNo);
  BothNotNull = !KeyNull && !RowNull;
  if (KeyNull == RowNull) return 0;
  return KeyNull ? -1 : 1;
}

int TQuorDataset::CompareStringValue(const char* S1, const char* S2, bool CaseInsensitive, int32_t Length) {
  int C;
  // A negative length compares up to the zero byte; otherwise at most Length characters count, and
  // 0 makes any two strings equal.
  if (Length < 0)
    C = CaseInsensitive ? strcasecmp(S1, S2) : std::strcmp(S1, S2);
  else
    C = CaseInsensitive ? strncasecmp(S1, S2, static_cast<size_t>(Length))
                        : std::strncmp(S1, S2, static_cast<size_t>(Length));
  return C < 0 ? -1 : C > 0 ? 1 : 0;
}

int TQuorDataset::CompareValues(const uint8_t* Key, const uint8_t* Row, int32_t Length, TQuorFieldDef* FieldDef,
                                TFieldType FieldType, bool CaseInsensitive) {
  (void)FieldDef;
  switch (FieldType) {
    case ftString:
      return CompareStringValue(reinterpret_cast<const char*>(Key), reinterpret_cast<const char*>(Row),
                                CaseInsensitive, Length);
    default:
      // Answers equal or not equal over the field's full size; the 1 says nothing about order.
      return std::memcmp(Key, Row, static_cast<size_t>(FieldDef->Size)) == 0 ? 0 : 1;
  }
}

bool TQuorDataset::LocateRecordForKey(TList* Fields, TRecordBuffer KeyRecord, bool CaseInsensitive, bool PartialKey,
                                      bool Nearest, bool MoveCursor, bool CheckIndex, bool FromCurrent) {
  (void)Nearest;
  (void)CheckIndex;
  if (!Fields || Fields->GetCount() == 0 || !KeyRecord) return false;
  int32_t Found = -1;
  bool Have = false;
  if (FromCurrent) Have = Statement->Curr();
  if (!Have) {
    Statement->MoveToFirst();
    FromCurrent = false;
    Have = Statement->Next();
  }
  while (Have && Found < 0) {
    for (int i = 0; i < Fields->GetCount(); ++i) {
      auto* F = static_cast<TField*>(Fields->Get(i));
      TQuorFieldDef* Def = F->GetFieldNo() > 0 ? Statement->FieldDefs->GetItem(F->GetFieldNo() - 1) : nullptr;
      if (!Def) {
        Have = false;
        break;
      }
      const uint8_t* KeySlot = reinterpret_cast<const uint8_t*>(KeyRecord) + Def->Offset;
      int32_t Length = Def->Size;
      // A partial key counts up to its own length: "Sm" compares 2 characters and finds "Smith".
      if (F->GetDataType() == ftString)
        Length = PartialKey ? static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(KeySlot))) : -1;
      bool Both = false;
      int Cmp = CompareNulls(reinterpret_cast<const uint8_t*>(KeyRecord) + IndicatorOffset, Statement->Indicators,
                             Both, Def);
      if (Both) Cmp = CompareValues(KeySlot, Statement->RecordBuffer + Def->Offset, Length, Def, F->GetDataType(),
                                    CaseInsensitive);
      if (Cmp != 0) break;
      if (i == Fields->GetCount() - 1) Found = Statement->RecNo;
    }
    // The current row was tried first and failed, so the scan starts over from the first row;
    // clearing FromCurrent makes this happen once.
    if (FromCurrent && Found < 0 && Have) {
      Statement->MoveToFirst();
      FromCurrent = false;
    }
    if (Found < 0 && Have) Have = Statement->Next();
  }
  if (Found < 0) return false;
  if (MoveCursor) return Statement->MoveTo(Found);
  // The loop stopped without another Next, so the buffers still hold the matching row. It replaces
  // the key in KeyRecord.
  std::memcpy(KeyRecord, Statement->RecordBuffer, static_cast<size_t>(RowSize()));
  std::memcpy(KeyRecord + IndicatorOffset, Statement->Indicators, static_cast<size_t>(IndicatorBytes()));
  return true;
}

bool TQuorDataset::Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  return TDataSet::Locate(KeyFields, KeyValues, Options);
}

Variant TQuorDataset::Lookup(std::string_view KeyFields, const Variant& KeyValues, std::string_view ResultFields) {
  return TDataSet::Lookup(KeyFields, KeyValues, ResultFields);
}

}  // namespace qor
