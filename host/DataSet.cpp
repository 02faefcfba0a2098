// TDataSet: the record-buffer ring, navigation, editing with its events and
// error answers, calculated and lookup fields, default locate and lookup,
// control notification and the provider-support defaults.
#include "host/DataSet.h"

#include <algorithm>
#include <cstring>

#include "host/BlobFields.h"
#include "host/DBConsts.h"
#include "host/DataSource.h"
#include "host/Forms.h"
#include "host/IndexDefs.h"
#include "host/Params.h"
#include "host/Streaming.h"

namespace host {

namespace {

// Runs a callable when the scope ends. Run() runs it on the normal path,
// where it may raise; on an exception path the destructor runs it and
// swallows what it raises, so the first error is the one that propagates.
template <class F>
class TFinally {
 public:
  explicit TFinally(F Fn) : FFn(std::move(Fn)) {}
  ~TFinally() {
    if (FDone) return;
    try {
      FFn();
    } catch (...) {
    }
  }
  void Run() {
    // The flag is set before the call, so a callable that raises here is not run a second time by
    // the destructor while the stack unwinds.
    FDone = true;
    FFn();
  }
  // A copy would carry its own FDone and run the callable twice.
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

 private:
  F FFn;
  bool FDone = false;
};

}  // namespace

HOST_REGISTER_CLASS(TDataSet, TComponent) {
  // While the component is being streamed in, the setter only stores the value; Loaded performs
  // the actual open.
  cls.Boolean("Active", &TDataSet::GetActive, &TDataSet::SetActive, false);
  cls.Boolean("AutoCalcFields", &TDataSet::GetAutoCalcFields, &TDataSet::SetAutoCalcFields, true);
}

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), FFields(std::make_unique<TFields>(this)), FFieldDefs(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
  Destroying();
  // A subclass closes itself; if it did not, its virtuals are gone and the
  // buffers cannot be released through it any more.
  if (FState != dsInactive) {
    FState = dsInactive;
    FBuffers.clear();
  }
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
  // Removes and deletes only the fields this dataset owns. Fields with another owner are still
  // listed afterwards, and the Clear below drops them from the list.
  DestroyFields();
  FFields->Clear();
}

// ---------------------------------------------------------------- open / close

void TDataSet::SetActive(bool Value) {
  // An open in the middle of streaming could run before the properties and components it depends
  // on have been read, so the wish is only remembered here.
  if (HasState(csReading) || HasState(csLoading)) {
    FStreamedActive = Value;
    return;
  }
  if (GetActive() == Value) return;
  if (Value) {
    // Runs outside the try block: a handler that raises here leaves the dataset closed, and there
    // is no cursor to clean up yet.
    DoBeforeOpen();
    try {
      // Two steps below depend on this state: InitFieldDefs then asks the subclass directly
      // instead of opening a second cursor, and SetBufferCount fetches the first records.
      FState = dsOpening;
      OpenCursor(false);
    } catch (...) {
      // The state is assigned directly, so listeners hear nothing of the failed attempt. An error
      // from CloseCursor is swallowed because the one that broke the open is what the caller
      // needs.
      FState = dsInactive;
      try {
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    FState = dsInactive;
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    bool Destroying = HasState(csDestroying);
    if (!Destroying) DoBeforeClose();
    // Listeners are told while the buffers are still allocated, but with the state already
    // dsInactive; CloseCursor releases the buffers only after that.
    SetState(dsInactive);
    CloseCursor();
    if (!Destroying) DoAfterClose();
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (!FStreamedActive) return;
  // Cleared before the attempt, so a failed open is not repeated by a later call.
  FStreamedActive = false;
  try {
    SetActive(true);
  } catch (...) {
    // In the designer the error is reported and loading goes on, so a form whose data cannot be
    // reached can still be edited. At run time the error goes to whoever loads the component.
    if (HasState(csDesigning))
      InternalHandleException();
    else
      throw;
  }
}

void TDataSet::InternalHandleException() { Application->HandleException(this); }

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Sampled before InternalOpen, because fields created during the open would otherwise count as
  // ones set up beforehand.
  FDefaultFields = GetFieldCount() == 0;
  // While this is false UpdateBufferCount returns at once, so a data source attached during
  // InternalOpen cannot cause buffers to be allocated before the subclass has finished opening.
  FInternalOpenComplete = false;
  InternalOpen();
  FInternalOpenComplete = true;
  // A count of zero never equals a requested one, which is at least 1, so SetBufferCount cannot
  // take its early exit.
  FBufferCount = 0;
  ClearBuffers();
  UpdateBufferCount();
  // Fetching the first record went through ActivateBuffers, which clears both end flags, so BOF
  // has to be set again. On an empty set both flags are still true from ClearBuffers.
  FBOF = true;
}

void TDataSet::CloseCursor() {
  FInternalOpenComplete = false;
  // The subclass frees its own buffers, so this happens before InternalClose tears down what it
  // opened.
  FreeBuffers();
  InternalClose();
  FDefaultFields = false;
}

void TDataSet::FreeBuffers() {
  for (TRecordBuffer& B : FBuffers)
    if (B) FreeRecordBuffer(B);
  FBuffers.clear();
  FBufferCount = 0;
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  // It may point at one of the buffers just released.
  FCalcBuffer = nullptr;
  FBOF = FEOF = true;
}

void TDataSet::InitFieldDefs() {
  // While opening, the subclass asks from InternalOpen: its cursor is there.
  if (FState == dsOpening || IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    try {
      // With InfoQuery true only the field definitions are read; no buffers are made and the state
      // does not change. The cursor is closed again on success as well as on failure.
      OpenCursor(true);
    } catch (...) {
      try {
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    CloseCursor();
  }
  // Reached only when the definitions were read without an error. A dePropertyChange event marks
  // them out of date again.
  FFieldDefs->SetUpdated(true);
}

void TDataSet::CheckActive() const {
  if (!GetActive()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() {
  if (GetActive()) DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
}

void TDataSet::SetState(TDataSetState Value) {
  // Setting the same state again is a no-op, which also keeps FModified. A real change of state
  // clears it.
  if (FState == Value) return;
  FState = Value;
  FModified = false;
  if (Value == dsBrowse || Value == dsInactive) FreeFieldBuffers();
  DataEvent(deUpdateState, 0);
}

void TDataSet::FreeFieldBuffers() {
  // A blob written during the edit that just ended is no longer pending:
  // the next write must pass the editing checks again.
  for (TField* F : FFields->List())
    if (auto* B = dynamic_cast<TBlobField*>(F)) B->SetModified(false);
}

TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  TDataSetState Old = FState;
  FState = Value;
  // Raising the count holds back events to the data sources, except deUpdateRecord and
  // deCheckBrowseMode, while the state is borrowed. FDisableState is not touched, and RestoreState
  // lowers the count without sending anything, so controls never learn of the detour. Each call
  // needs its RestoreState, on exception paths too.
  ++FDisableCount;
  return Old;
}

void TDataSet::RestoreState(TDataSetState Value) {
  FState = Value;
  --FDisableCount;
}

// ---------------------------------------------------------------- fields

void TDataSet::CreateFields() {
  for (int i = 0; i < FFieldDefs->GetCount(); ++i) {
    TFieldDef* D = FFieldDefs->GetItem(i);
    // A column whose type has no field class is skipped rather than failing the open; the dataset
    // simply has no field for it.
    if (D->GetDataType() == ftUnknown || FieldFactoryFor(D->GetDataType()) == nullptr) continue;
    D->CreateField(this, this);
  }
}

void TDataSet::DestroyFields() {
  // Collected first because Remove changes the list that would otherwise be walked.
  std::vector<TField*> Owned;
  for (TField* F : FFields->List())
    if (F->GetOwner() == this) Owned.push_back(F);
  for (TField* F : Owned) {
    FFields->Remove(F);
    delete F;
  }
}

void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  FInternalCalcFields = false;
  for (TField* F : FFields->List()) {
    if (!Binding) {
      F->FFieldNo = 0;
      continue;
    }
    switch (F->GetFieldKind()) {
      case fkCalculated:
      case fkLookup:
        // A lookup field needs all four parts: the other dataset, the key fields here, the key
        // fields there and the result field.
        if (F->GetLookup()) {
          if (!F->FLookupDataSet || F->FKeyFields.empty() || F->FLookupKeyFields.empty() ||
              F->FLookupResultField.empty())
            DatabaseErrorFmt(SLookupInfoError, this, F->GetDisplayName());
          // A lookup scans the other dataset from its first record. On this dataset it would move
          // the very cursor whose record is being calculated, and calculate again for the rows it
          // reads.
          if (F->FLookupDataSet == this) DatabaseError(SCircularDataLink, this);
          // Called only for its check: a key name without a field raises SFieldNotFound at bind
          // time instead of at the first calculation. The returned list is dropped.
          GetFieldList(F->FKeyFields);
        }
        F->FFieldNo = -1;
        // Calculated and lookup values lie one after another in their own area, each taking its
        // data size plus one byte. Two fields of sizes 4 and 8 get offsets 0 and 5, and
        // FCalcFieldsSize ends at 14.
        F->FOffset = FCalcFieldsSize;
        FCalcFieldsSize += F->GetDataSize() + 1;
        break;
      case fkAggregate: F->FFieldNo = -1; break;
      default: {
        TFieldDef* D = FFieldDefs->Find(F->GetFieldName());
        TFieldType Want = D->GetDataType(), Have = F->GetDataType();
        // Types are compared by family, so a ftInteger field may bind to a ftAutoInc column and a
        // ftMemo field to a ftFmtMemo one. Types not listed stand for themselves: ftSmallint
        // against ftInteger raises the mismatch error.
        auto Family = [](TFieldType T) {
          switch (T) {
            case ftFixedChar:
            case ftWideString: return ftString;
            case ftAutoInc: return ftInteger;
            case ftFmtMemo:
            case ftOraClob: return ftMemo;
            case ftTypedBinary:
            case ftOraBlob:
            case ftParadoxOle:
            case ftDBaseOle: return ftBlob;
            default: return T;
          }
        };
        if (Family(Want) != Family(Have))
          DatabaseErrorFmt(SFieldTypeMismatch, this, F->GetDisplayName(), FieldTypeName(Have), FieldTypeName(Want));
        // The buffer the cursor fills is sized by its own definition.
        switch (Have) {
          case ftString:
          case ftFixedChar:
          case ftWideString:
          case ftBytes:
          case ftVarBytes: F->FSize = D->GetSize(); break;
          default: break;
        }
        F->FFieldNo = D->GetFieldNo();
        if (F->GetFieldKind() == fkInternalCalc) FInternalCalcFields = true;
        break;
      }
    }
  }
}

TField* TDataSet::FieldByName(std::string_view Name) const {
  TField* F = FFields->FindField(Name);
  if (!F) DatabaseErrorFmt(SFieldNotFound, this, Name);
  return F;
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view FieldNames) const {
  std::vector<TField*> Out;
  for (const std::string& N : SplitNameList(FieldNames)) Out.push_back(FieldByName(N));
  return Out;
}

void TDataSet::GetFieldList(TList* List, std::string_view FieldNames) const {
  for (TField* F : GetFieldList(FieldNames)) List->Add(F);
}

Variant TDataSet::GetFieldValues(std::string_view FieldNames) {
  std::vector<TField*> L = GetFieldList(FieldNames);
  // One name gives the plain value; several give a variant array in the order of the names.
  if (L.size() == 1) return L[0]->GetAsVariant();
  std::vector<Variant> Values;
  for (TField* F : L) Values.push_back(F->GetAsVariant());
  return VarArrayOf(Values);
}

void TDataSet::SetFieldValues(std::string_view FieldNames, const Variant& Value) {
  std::vector<TField*> L = GetFieldList(FieldNames);
  if (L.size() == 1 && !Value.IsArray()) {
    L[0]->SetAsVariant(Value);
    return;
  }
  // Elements are matched by position from the array's own lower bound: for "A;B" and an array
  // starting at 1, A takes element 1 and B element 2. Surplus elements are ignored. A single field
  // given an array takes its first element.
  for (size_t i = 0; i < L.size(); ++i)
    L[i]->SetAsVariant(Value.GetElement(Value.ArrayLowBound() + static_cast<int>(i)));
}

void TDataSet::CheckRequiredFields() {
  for (TField* F : FFields->List()) {
    if (F->GetRequired() && !F->GetReadOnly() && F->GetFieldKind() == fkData && F->GetIsNull()) {
      // Focus moves first because the raise below ends the loop: only the first missing field is
      // reported, and the user lands on it.
      F->FocusControl();
      DatabaseErrorFmt(SFieldRequired, F->GetDisplayName());
    }
  }
}

// The base class has no blob storage, so callers get nullptr unless a subclass overrides this.
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

int TDataSet::Translate(const char* Src, char* Dest, bool) {
  // The default translates nothing. The copy includes the terminator while the result does not:
  // "abc" moves 4 bytes and returns 3. memmove allows the two buffers to overlap.
  size_t N = std::strlen(Src);
  if (Src != Dest) std::memmove(Dest, Src, N + 1);
  return static_cast<int>(N);
}

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  // The default for a new record. Append and the appending form of InsertRecordValues overwrite it
  // with bfEOF afterwards, so it must be set before they do.
  SetBookmarkFlag(Buffer, bfInserted);
}

// ---------------------------------------------------------------- calculated fields

void TDataSet::ComputeCalcFields(TRecordBuffer Buffer) {
  // CalcBuffer stays on Buffer afterwards: a caller may read the values it
  // just computed in a calculated-fields state of its own.
  TDataSetState Saved = SetTempState(dsCalcFields);
  // There is no Run here: restoring cannot raise, so the destructor does it both on return and
  // when an OnCalcFields handler throws.
  TFinally Restore([&] { RestoreState(Saved); });
  FCalcBuffer = Buffer;
  CalculateFields(Buffer);
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  FCalcBuffer = Buffer;
  // For internally calculated fields only the handler runs; the calculated area is not cleared and
  // lookups are not evaluated.
  if (FState != dsInternalCalc) {
    ClearCalcFields(Buffer);
    // Lookup fields are filled before the handler runs, so OnCalcFields can use their values.
    for (TField* F : FFields->List())
      if (F->GetFieldKind() == fkLookup) CalcLookupValue(F);
  }
  DoOnCalcFields();
}

void TDataSet::CalcLookupValue(TField* Field) {
  TDataSet* L = Field->FLookupDataSet;
  // With no open lookup dataset the field keeps the cleared value that CalculateFields gave it.
  if (!L || !L->GetActive()) return;
  Variant Key = GetFieldValues(Field->FKeyFields);
  // This scans the other dataset and first brings it to browse mode, so an edit pending there is
  // posted or cancelled. Without a match the result is Null.
  Variant V = L->Lookup(Field->FLookupKeyFields, Key, Field->FLookupResultField);
  Field->SetAsVariant(V);
}

// ---------------------------------------------------------------- the ring

void TDataSet::ClearBuffers() {
  // Only the counters are reset; the buffers stay allocated for reuse. Slots 0 to FRecordCount - 1
  // hold records, and slot FRecordCount is the scratch buffer the next read goes into.
  // FCurrentRecord is the slot the cursor stands on, -1 when none matches.
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = FEOF = false;
}

void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  TRecordBuffer B = FBuffers[CurIndex];
  // Only pointers move, never record contents. With A B C D, moving 3 to 1 gives A D B C, and
  // moving 0 to 2 gives B C A D.
  if (CurIndex < NewIndex) {
    std::copy(FBuffers.begin() + CurIndex + 1, FBuffers.begin() + NewIndex + 1, FBuffers.begin() + CurIndex);
  } else {
    std::copy_backward(FBuffers.begin() + NewIndex, FBuffers.begin() + CurIndex, FBuffers.begin() + CurIndex + 1);
  }
  FBuffers[NewIndex] = B;
}

void TDataSet::UpdateBufferCount() {
  if (!FInternalOpenComplete) return;
  // The ring is as large as the largest window any attached link asks for, and holds one record
  // when nobody is attached.
  int Max = 1;
  for (TDataSource* S : FDataSources)
    for (TDataLink* L : S->FDataLinks)
      if (L->FBufferCount > Max) Max = L->FBufferCount;
  SetBufferCount(Max);
}

void TDataSet::SetBufferCount(int Value) {
  if (Value < 1) Value = 1;
  // The vector's size is checked as well, because an AllocRecordBuffer that raised part-way leaves
  // FBufferCount at its old value with a different number of buffers.
  if (FBufferCount == Value && static_cast<int>(FBuffers.size()) == Value + 1) return;
  if (FRecordCount > Value) {
    // Keep the active record: drop records before it first, then after it.
    int Drop = std::max(0, FActiveRecord - (Value - 1));
    // With 5 records, the active one at 4 and a new size of 3, Drop is 2: the rotation brings
    // records 2, 3 and 4 to the front and the active index becomes 2. The dropped buffers move
    // behind them for reuse or release. Each link's first row shifts by the same amount so that it
    // stays on the same record.
    if (Drop > 0) {
      std::rotate(FBuffers.begin(), FBuffers.begin() + Drop, FBuffers.begin() + FRecordCount);
      FActiveRecord -= Drop;
      FRecordCount -= Drop;
      if (FCurrentRecord >= 0) FCurrentRecord = FCurrentRecord >= Drop ? FCurrentRecord - Drop : -1;
      for (TDataSource* S : FDataSources)
        for (TDataLink* L : S->FDataLinks) L->FFirstRecord = std::max(0, L->FFirstRecord - Drop);
    }
    if (FRecordCount > Value) {
      FRecordCount = Value;
      if (FCurrentRecord >= Value) FCurrentRecord = -1;
    }
  }
  // One more than the visible count, so that GetRecord has a scratch slot to read into even when
  // the ring is full.
  int Want = Value + 1;
  while (static_cast<int>(FBuffers.size()) > Want) {
    TRecordBuffer B = FBuffers.back();
    FBuffers.pop_back();
    if (B) FreeRecordBuffer(B);
  }
  // Reserving first means push_back cannot fail after AllocRecordBuffer has returned, which would
  // lose the new buffer.
  FBuffers.reserve(Want);
  while (static_cast<int>(FBuffers.size()) < Want) FBuffers.push_back(AllocRecordBuffer());
  FBufferCount = Value;
  // A larger ring is filled at once, but only while opening or browsing. During an edit or insert
  // the cursor must stay where the operation put it.
  if (FState == dsOpening || (FState == dsBrowse && FRecordCount > 0)) GetNextRecords();
  for (TDataSource* S : FDataSources)
    for (TDataLink* L : S->FDataLinks) L->UpdateRange();
}

void TDataSet::SetCurrentRecord(int Index) {
  // The cursor is moved lazily: navigation inside the ring changes only FActiveRecord, and the
  // cursor catches up when an operation needs it.
  if (FCurrentRecord == Index) return;
  TRecordBuffer B = FBuffers[Index];
  switch (GetBookmarkFlag(B)) {
    case bfCurrent: InternalSetToRecord(B); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
    case bfInserted: SetCursorToInsertPosition(Index); break;
  }
  FCurrentRecord = Index;
}

void TDataSet::SetCursorToInsertPosition(int Index) {
  // An appended record goes after the last one; an inserted one before the
  // record that was current when it was inserted.
  if (GetBookmarkFlag(FBuffers[Index]) == bfEOF) {
    InternalLast();
    return;
  }
  if (!FInsertBookmark.empty()) {
    try {
      InternalGotoBookmark(FInsertBookmark.data());
      return;
    } catch (const EDatabaseError&) {
    }
  }
  // Reached when no bookmark was kept, as after inserting into an empty dataset, or when the
  // bookmarked record can no longer be found.
  InternalFirst();
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  TGetMode Mode = gmNext;
  if (FRecordCount > 0) {
    // The cursor must stand on the last buffered record for gmNext to deliver the one after it.
    SetCurrentRecord(FRecordCount - 1);
    if (FState == dsInsert && FCurrentRecord == FActiveRecord && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      Mode = gmCurrent;
  }
  bool Ok;
  try {
    Ok = GetRecord(FBuffers[FRecordCount], Mode, true) == grOK;
  } catch (...) {
    CursorPosChanged();  // the cursor moved; no buffer says where to
    throw;
  }
  if (Ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else {
      // With room left, the scratch slot simply becomes the last record. In a full ring the oldest
      // buffer becomes the new scratch: A B C plus D read into the fourth slot turns into B C D
      // with A behind.
      if (FRecordCount < FBufferCount)
        ++FRecordCount;
      else
        MoveBuffer(0, FRecordCount);
      FCurrentRecord = FRecordCount - 1;
    }
  } else {
    CursorPosChanged();
  }
  return Ok;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  bool Ok;
  try {
    Ok = GetRecord(FBuffers[FRecordCount], gmPrior, true) == grOK;
  } catch (...) {
    CursorPosChanged();
    throw;
  }
  if (Ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else {
      // The row read into the scratch slot goes to the front. In a full ring the last record drops
      // into the scratch slot: A B C plus a new Z becomes Z A B with C behind. FActiveRecord is
      // left alone, so a caller that wants to stay on the same record must add one itself.
      MoveBuffer(FRecordCount, 0);
      if (FRecordCount < FBufferCount) ++FRecordCount;
      FCurrentRecord = 0;
    }
  } else {
    CursorPosChanged();
  }
  return Ok;
}

int TDataSet::GetNextRecords() {
  int N = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++N;
  return N;
}

int TDataSet::GetPriorRecords() {
  int N = 0;
  while (FRecordCount < FBufferCount) {
    bool WasEmpty = FRecordCount == 0;
    if (!GetPriorRecord()) break;
    // The rows shifted down by one, so the index follows its record. In an empty ring the first
    // row read becomes the active one instead. After Last with 3 buffers, C, B and A are read in
    // turn and the active index ends at 2, on C.
    if (!WasEmpty) ++FActiveRecord;
    ++N;
  }
  return N;
}

void TDataSet::SetActiveRecord(int Value) {
  // An index out of range is ignored. Index 0 is accepted even when the ring is empty.
  if (Value >= 0 && Value < std::max(FRecordCount, 1)) FActiveRecord = Value;
}

// ---------------------------------------------------------------- navigation

void TDataSet::First() { MoveToEnd(false); }

void TDataSet::Last() { MoveToEnd(true); }

void TDataSet::MoveToEnd(bool ToLast) {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  {
    // The end flag is set after fetching because ActivateBuffers clears both flags with the first
    // row. Controls are told even if the fetch fails, since the old rows are already gone.
    TFinally Done([&] {
      (ToLast ? FEOF : FBOF) = true;
      DataEvent(deDataSetChange, 0);
    });
    if (ToLast) {
      InternalLast();
      GetPriorRecords();
    } else {
      InternalFirst();
      GetNextRecords();
    }
    Done.Run();
  }
  DoAfterScroll();
}

int TDataSet::MoveBy(int Distance) {
  CheckBrowseMode();
  int Result = 0;
  // At the end it is asked to move past, the call returns 0 without any scroll events.
  if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
    DoBeforeScroll();
    FBOF = FEOF = false;
    int OldRecordCount = FRecordCount;
    int ScrollCount = 0;
    {
      TFinally Notify([&] {
        if (FRecordCount != OldRecordCount)
          DataEvent(deDataSetChange, 0);
        else
          DataEvent(deDataSetScroll, ScrollCount);
      });
      while (Distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else {
          // Fullness must be read before the fetch changes the count. In a full ring the rows
          // slide up under a fixed active index: 3 buffers, active 2, MoveBy(2) with two more rows
          // gives ScrollCount -2 and result 2. With only one more row the result is 1 and FEOF is
          // set.
          bool Full = FRecordCount == FBufferCount;
          if (!GetNextRecord()) {
            FEOF = true;
            break;
          }
          if (Full)
            --ScrollCount;
          else
            ++FActiveRecord;
        }
        --Distance;
        ++Result;
      }
      while (Distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else {
          // The new row arrives at index 0, where the active index already stands, so only the
          // scroll count changes.
          if (!GetPriorRecord()) {
            FBOF = true;
            break;
          }
          ++ScrollCount;
        }
        ++Distance;
        --Result;
      }
      Notify.Run();
    }
    DoAfterScroll();
  }
  return Result;
}

void TDataSet::Resync(TResyncMode Mode) {
  if (FBuffers.empty()) return;
  // With rmExact the cursor's own record must still exist, otherwise this raises. Without it the
  // following record, then the preceding one, will do, and if neither is there the dataset shows
  // as empty.
  if (Mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(FBuffers[FRecordCount], gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(FBuffers[FRecordCount], gmCurrent, false) != grOK &&
             GetRecord(FBuffers[FRecordCount], gmNext, false) != grOK &&
             GetRecord(FBuffers[FRecordCount], gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of rows wanted above the record: half the window with rmCenter (2 of 5 buffers),
  // otherwise the old active index, so the record keeps its row on screen. It must be read before
  // ActivateBuffers resets that index.
  int Count = Mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  TFinally Notify([&] { DataEvent(deDataSetChange, 0); });
  while (Count > 0 && GetPriorRecord()) {
    --Count;
    ++FActiveRecord;
  }
  // Rows below are filled first, then any space left is filled from above. For the last record,
  // centred in 5 buffers: two rows come before it, none after, then two more before, and the
  // active index ends at 4.
  GetNextRecords();
  GetPriorRecords();
  Notify.Run();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // Puts the cursor on the active record, so the reread afterwards is built around it and not
  // around the last row fetched.
  UpdateCursorPos();
  {
    // A refresh that fails part-way may have moved or reopened the cursor:
    // the buffers are reread either way so they never show a stale cursor.
    TFinally Reread([this] { Resync({}); });
    InternalRefresh();
    Reread.Run();
  }
  DoAfterRefresh();
}

// ---------------------------------------------------------------- bookmarks

TBookmarkStr TDataSet::GetBookmark() {
  if (FBookmarkSize <= 0 || FRecordCount == 0 || FState == dsInactive) return {};
  TRecordBuffer B = ActiveBuffer();
  // A record being inserted or a crack has no place in the data yet, so it yields the empty
  // bookmark.
  if (GetBookmarkFlag(B) != bfCurrent) return {};
  TBookmarkStr S(static_cast<size_t>(FBookmarkSize), '\0');
  GetBookmarkData(B, S.data());
  return S;
}

void TDataSet::GotoBookmark(TBookmark Bookmark) {
  if (!Bookmark) return;
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();  // the cursor moves, and may stop anywhere if the jump fails
  InternalGotoBookmark(Bookmark);
  // A record that is gone raises SRecordNotFound here, and DoAfterScroll is then not reached.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(TBookmark) { return false; }

// Absent bookmarks sort after present ones and two absent ones are equal. Otherwise the order is
// that of the raw bytes, which need not be the order of the records.
int TDataSet::CompareBookmarks(TBookmark Bookmark1, TBookmark Bookmark2) {
  if (Bookmark1 == Bookmark2) return 0;
  if (!Bookmark1) return 1;
  if (!Bookmark2) return -1;
  int C = std::memcmp(Bookmark1, Bookmark2, static_cast<size_t>(std::max(FBookmarkSize, 0)));
  return C < 0 ? -1 : (C > 0 ? 1 : 0);
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      // Repeated on each attempt, because the failed operation or the handler may have moved the
      // cursor.
      UpdateCursorPos();
      Operation();
      return;
    } catch (EDatabaseError& E) {
      TDataAction Action = daFail;
      if (ErrorEvent) ErrorEvent(this, E, Action);
      // daFail, also the answer when there is no handler, passes the original error on. daAbort
      // ends the operation through Abort, and daRetry goes round again. Exceptions other than
      // EDatabaseError never reach the handler.
      if (Action == daFail) throw;
      if (Action == daAbort) Abort();
    }
  }
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // The state changes only after InternalEdit succeeds, so a refused edit leaves the dataset
  // browsing.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  // A pending edit is posted or cancelled first. The events below come before the ring is touched,
  // so a handler can veto the insert by raising.
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // An OnNewRecord handler that raises undoes the insert: the cursor returns to the insert
    // position, and the resync replaces the ring that held the new row.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Defaults set by OnNewRecord do not count as changes, so leaving an untouched new record
  // cancels it instead of posting it.
  FModified = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  UpdateCursorPos();  // the cursor marks where the new record goes
  // Taken before the ring changes, while the active buffer is still the record the new one goes in
  // front of.
  FInsertBookmark = GetBookmark();
  // The scratch buffer becomes the new row and the current record moves down. With 3 buffers
  // holding A B C and B active, the ring becomes A, new, B, and C falls into the scratch slot.
  MoveBuffer(FRecordCount, FActiveRecord);
  TRecordBuffer B = ActiveBuffer();
  InitRecord(B);
  if (FRecordCount < FBufferCount) ++FRecordCount;
  FCurrentRecord = FActiveRecord;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  FInsertBookmark.clear();
  ClearBuffers();
  TRecordBuffer B = FBuffers[0];
  InitRecord(B);
  // This flag makes SetCurrentRecord go to the end, so the GetPriorRecords below starts with the
  // last existing record. With 5 buffers it shows up to four of those with the new row beneath
  // them.
  SetBookmarkFlag(B, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  // Fetching the rows above moved the cursor back, so it returns to the end before InternalInsert.
  InternalLast();
  FCurrentRecord = FActiveRecord;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::InsertRecordValues(const std::vector<Variant>& Values, bool Append) {
  if (static_cast<int>(Values.size()) > GetFieldCount())
    DatabaseErrorFmt(SFieldCountMismatch, this, static_cast<int>(Values.size()), GetFieldCount());
  BeginInsertAppend();
  if (!Append) UpdateCursorPos();
  DisableControls();
  TFinally Enable([this] { EnableControls(); });
  // The scratch buffer is lent to the new record without raising FRecordCount, as the row is never
  // shown while being filled. On failure the reverse move puts it back.
  MoveBuffer(FRecordCount, FActiveRecord);
  try {
    TRecordBuffer B = ActiveBuffer();
    InitRecord(B);
    if (Append) SetBookmarkFlag(B, bfEOF);
    // Assigned directly so that no deUpdateState goes out: controls see only the finished result.
    FState = dsInsert;
    try {
      DoOnNewRecord();
      DoAfterInsert();
      for (size_t i = 0; i < Values.size(); ++i) {
        // An empty variant leaves the field as OnNewRecord set it, while Null clears it.
        if (Values[i].IsEmpty()) continue;
        TField* F = Fields(static_cast<int>(i));
        if (Values[i].IsNull())
          F->Clear();
        else
          F->SetAsVariant(Values[i]);
      }
      DoBeforePost();
      CheckRequiredFields();
      InternalAddRecord(B, Append);
    } catch (...) {
      FreeFieldBuffers();
      FState = dsBrowse;
      FModified = false;
      throw;
    }
    FreeFieldBuffers();
    FState = dsBrowse;
    FModified = false;
  } catch (...) {
    MoveBuffer(FActiveRecord, FRecordCount);
    CursorPosChanged();
    throw;
  }
  Resync({});
  // Controls are enabled after the resync and before DoAfterPost, so the handler runs with the
  // display up to date.
  Enable.Run();
  DoAfterPost();
}

void TDataSet::Post() {
  // Raises unless the dataset is editing, inserting or setting a key, and otherwise lets controls
  // write their pending input into the fields.
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) {
    if (FState == dsSetKey) SetState(dsBrowse);
    return;
  }
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation(
      [this] {
        // Checked inside the operation, so OnPostError also hears of missing values and a retry
        // checks them again. If the post fails, the dataset stays in its editing state with the
        // entered values.
        CheckRequiredFields();
        InternalPost();
      },
      OnPostError);
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState == dsSetKey) {
    SetState(dsBrowse);
    return;
  }
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  bool WasInsert = FState == dsInsert;
  UpdateCursorPos();
  InternalCancel();
  if (WasInsert) {
    // Back onto the record the new one was to precede.
    SetCursorToInsertPosition(FActiveRecord);
    // The abandoned row's buffer becomes scratch again and the rows behind it close up: A, new, B
    // with C in the scratch slot turns back into A B C, with the count lowered by one.
    MoveBuffer(FActiveRecord, FRecordCount);
    if (FRecordCount > 0) --FRecordCount;
    if (FActiveRecord >= FRecordCount && FRecordCount > 0) FActiveRecord = FRecordCount - 1;
    FCurrentRecord = -2;  // the cursor is on a record no buffer shows yet
  }
  SetState(dsBrowse);
  Resync({});
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  // A record not yet posted has nothing to delete, so it is cancelled instead.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  CheckCanModify();
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(dsBrowse);
  // The deleted record can no longer be read, so the resync settles on the one after it, else the
  // one before, else an empty dataset.
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      // Controls hand over their input before FModified is tested; otherwise text still held in a
      // control would be cancelled instead of posted.
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::UpdateRecord() {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

// ---------------------------------------------------------------- locate / lookup

bool TDataSet::ScanForRecord(const std::vector<TField*>& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                             const std::vector<TField*>* ResultFields, Variant* Result) {
  auto KeyAt = [&](size_t i) -> Variant {
    // A single key may be given as a plain value; several keys need an array with one element per
    // field.
    if (KeyFields.size() == 1 && !KeyValues.IsArray()) return KeyValues;
    return KeyValues.GetElement(KeyValues.ArrayLowBound() + static_cast<int>(i));
  };
  auto Matches = [&]() {
    for (size_t i = 0; i < KeyFields.size(); ++i) {
      TField* F = KeyFields[i];
      Variant K = KeyAt(i);
      bool KeyNull = K.IsNull() || K.IsEmpty();
      // Null matches only null. An empty variant counts as a null key.
      if (F->GetIsNull() || KeyNull) {
        if (F->GetIsNull() != KeyNull) return false;
        continue;
      }
      // A text key forces a text comparison even on a numeric field, so "12" finds the integer 12.
      if (VarIsStr(K) || F->GetDataType() == ftString || F->GetDataType() == ftMemo) {
        std::string V = F->GetAsString(), KS = VarToStr(K);
        // Only the field's value is shortened, so the key "Smith" finds "Smithson" but not "Smi".
        if (Options.Contains(loPartialKey) && V.size() > KS.size()) V.resize(KS.size());
        bool Same = Options.Contains(loCaseInsensitive) ? AnsiSameText(V, KS) : V == KS;
        if (!Same) return false;
      } else if (!(F->GetAsVariant() == K)) {
        return false;
      }
    }
    return true;
  };

  CheckBrowseMode();
  // The scan moves the cursor without touching the ring, so the next operation on the active
  // record has to reposition it.
  CursorPosChanged();
  TRecordBuffer Buffer = TempBuffer();
  bool Found = false;
  {
    TRecordBuffer SavedCalc = FCalcBuffer;
    TDataSetState Saved = SetTempState(dsCalcFields);
    // Field reads during the scan go through FCalcBuffer. It is put back along with the state,
    // because a lookup can run while this dataset is itself calculating another record.
    TFinally Restore([&] {
      RestoreState(Saved);
      FCalcBuffer = SavedCalc;
    });
    InternalFirst();
    while (GetRecord(Buffer, gmNext, true) == grOK) {
      // Set again for each row, since calculating fields inside GetRecord may point it elsewhere.
      FCalcBuffer = Buffer;
      if (Matches()) {
        Found = true;
        break;
      }
    }
    if (Found && ResultFields && Result) {
      FCalcBuffer = Buffer;
      if (ResultFields->size() == 1) {
        *Result = (*ResultFields)[0]->GetAsVariant();
      } else {
        std::vector<Variant> Values;
        for (TField* F : *ResultFields) Values.push_back(F->GetAsVariant());
        *Result = VarArrayOf(Values);
      }
    }
  }
  return Found;
}

bool TDataSet::Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  std::vector<TField*> Fields = GetFieldList(KeyFields);
  if (Fields.empty()) return false;
  DoBeforeScroll();
  bool Found = ScanForRecord(Fields, KeyValues, Options, nullptr, nullptr);
  if (Found) {
    // The scan left the cursor on the match, so an exact resync builds the ring around it. Without
    // a match the ring still shows the old record.
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  return Found;
}

Variant TDataSet::Lookup(std::string_view KeyFields, const Variant& KeyValues, std::string_view ResultFields) {
  CheckBrowseMode();
  std::vector<TField*> Keys = GetFieldList(KeyFields);
  std::vector<TField*> Results = GetFieldList(ResultFields);
  Variant Result = Null();
  if (Keys.empty()) return Result;
  // Empty options mean a whole-value, case-sensitive comparison. The ring and the scroll events
  // are left out of it, so the visible record does not change.
  ScanForRecord(Keys, KeyValues, {}, &Results, &Result);
  return Result;
}

// ---------------------------------------------------------------- controls

void TDataSet::DisableControls() {
  // Only the outermost call records the state; nested calls just count.
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  // The events held back are summed up: one for a changed state, then one for the data, or for the
  // layout if deLayoutChange came in meanwhile.
  if (FDisableState != FState) DataEvent(deUpdateState, 0);
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  // Scrolling in code with nobody listening stays cheap.
  if (FDataSources.empty() && Event != deFieldChange && Event != dePropertyChange) return;
  DispatchDataEvent(Event, Info);
}

void TDataSet::DispatchDataEvent(TDataEvent Event, intptr_t Info) {
  TField* Field = Event == deFieldChange ? reinterpret_cast<TField*>(Info) : nullptr;
  switch (Event) {
    case deFieldChange:
      if (Field->GetFieldKind() == fkData || Field->GetFieldKind() == fkInternalCalc) FModified = true;
      // Only data fields trigger recalculation; if calculated fields did too, filling them would
      // start it over again.
      if ((FState == dsEdit || FState == dsInsert) && FAutoCalcFields && FCalcFieldsSize > 0 &&
          Field->GetFieldKind() == fkData)
        GetCalcFields(ActiveBuffer());
      break;
    case dePropertyChange: FFieldDefs->SetUpdated(false); break;
    default: break;
  }
  // Pending edits must reach the dataset whatever the controls' state.
  bool Always = Event == deUpdateRecord || Event == deCheckBrowseMode;
  if (FDataSources.empty()) {
    // Nothing to tell (the common case while scrolling in code).
  } else if (FDisableCount == 0 || Always) {
    // Works on a copy and rechecks membership before each call, because a handler may attach or
    // detach data sources.
    std::vector<TDataSource*> Sources = FDataSources;
    for (TDataSource* S : Sources)
      if (std::find(FDataSources.begin(), FDataSources.end(), S) != FDataSources.end()) S->DataEvent(Event, Info);
  } else if (Event == deLayoutChange) {
    FEnableEvent = deLayoutChange;
  }
  // The field's own change notification comes after calculated fields and controls are up to date.
  // It is skipped in the calculated-fields state.
  if (Field && (FState == dsEdit || FState == dsInsert || FState == dsSetKey)) Field->Change();
}

bool TDataSet::IsLinkedTo(TDataSource* DataSource) {
  int Guard = 0;
  // Follows the chain of master datasets. The limit ends the walk if the chain loops without
  // passing through this dataset.
  while (DataSource && ++Guard < 10000) {
    TDataSet* D = DataSource->GetDataSet();
    if (!D) break;
    if (D == this) return true;
    DataSource = D->GetDataSource();
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* Source) {
  FDataSources.push_back(Source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* Source) {
  auto it = std::find(FDataSources.begin(), FDataSources.end(), Source);
  if (it != FDataSources.end()) FDataSources.erase(it);
  // During destruction a resize would call the subclass's buffer virtuals, which are no longer
  // there.
  if (!HasState(csDestroying)) UpdateBufferCount();
}

void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Clears references to a lookup dataset being freed. CalcLookupValue then does nothing for those
  // fields, and binding them again raises SLookupInfoError.
  for (TField* F : FFields->List())
    if (F->FLookupDataSet == AComponent) F->FLookupDataSet = nullptr;
}

// ---------------------------------------------------------------- provider support

void TDataSet::PSEndTransaction(bool) {}
void TDataSet::PSExecute() { DatabaseErrorFmt(SProviderExecuteNotSupported, this, GetName()); }
int TDataSet::PSExecuteStatement(const std::string&, TParams*, TDataSet**) {
  DatabaseErrorFmt(SProviderSQLNotSupported, this, GetName());
}
void TDataSet::PSGetAttributes(TList*) {}
std::unique_ptr<TIndexDef> TDataSet::PSGetDefaultOrder() { return nullptr; }

std::string TDataSet::PSGetKeyFields() {
  std::string Out;
  for (TField* F : FFields->List()) {
    // Joins the names of fields flagged pfInKey in field order, as in "A;B", the form GetFieldList
    // accepts. With no such field the result is empty.
    if (!F->GetProviderFlags().Contains(pfInKey)) continue;
    if (!Out.empty()) Out += ';';
    Out += F->GetFieldName();
  }
  return Out;
}

TParams* TDataSet::PSGetParams() { return nullptr; }
std::string TDataSet::PSGetQuoteChar() { return "\""; }
std::string TDataSet::PSGetTableName() { return {}; }
TIndexDefs* TDataSet::PSGetIndexDefs() { return nullptr; }

std::unique_ptr<EUpdateError> TDataSet::PSGetUpdateException(Exception* E, EUpdateError* Prev) {
  if (!E) return nullptr;
  // The general exception carries no database code, so the new error gets 0 and takes the previous
  // error's code from Prev. E is only referenced, so it has to outlive the use of
  // OriginalException.
  return std::make_unique<EUpdateError>(E->Message, std::string(), 0, Prev ? Prev->ErrorCode : 0, E);
}

bool TDataSet::PSInTransaction() { return false; }
bool TDataSet::PSIsSQLBased() { return false; }
bool TDataSet::PSIsSQLSupported() { return false; }
void TDataSet::PSReset() {}

void TDataSet::PSSetCommandText(const std::string& CommandText) {
  // Clearing the text is accepted; only real command text is refused.
  if (!CommandText.empty()) DatabaseErrorFmt(SProviderSQLNotSupported, this, GetName());
}

void TDataSet::PSSetParams(TParams* AParams) {
  if (AParams && AParams->GetCount() > 0) DatabaseErrorFmt(SProviderNoParams, this, GetName());
}

void TDataSet::PSStartTransaction() {}
// False reports that the dataset did not apply the update itself.
bool TDataSet::PSUpdateRecord(TUpdateKind, TDataSet*) { return false; }

}  // namespace host
