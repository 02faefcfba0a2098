// TQuorDataset, the editing side: the check that refuses to edit a row another user changed,
// post as a positioned update or an insert, delete, cancel and refresh, and the reopening and
// repositioning of the cursor after each of them (by row number, or by the key columns of a row
// just inserted).
#include <cstring>
#include <memory>

#include "base/QorBlob.h"
#include "base/QorMessages.h"
#include "dataset/QorDataset.h"
#include "dataset/QorDatasetError.h"
#include "dataset/QorParams.h"

namespace qor {

using namespace host;

bool TQuorDataset::GetCanModify() { return TDataSet::GetCanModify() && !ReadOnly && !ProcRunning; }

void TQuorDataset::SetReadOnly(bool Value) {
  if (Value == ReadOnly) return;
  CheckUnPrepared();
  ReadOnly = Value;
}

void TQuorDataset::SetSyncInserts(bool Value) {
  if (Value == SyncInserts) return;
  CheckInactive();
  SyncInserts = Value;
}

void TQuorDataset::DoBeforeEdit() {
  EditChecked = false;
  TDataSet::DoBeforeEdit();
}

void TQuorDataset::InternalEdit() {
  if (EditChecked) return;  // a retry asked for by the edit-error handler
  TRecordBuffer B = ActiveBuffer();
  if (!B || IsEmpty()) return;
  const int32_t R = RecNoOf(B);
  if (R == -1) return;
  Check(Statement->MoveTo(R));
  Check(Statement->Curr());
  const bool SameRow =
      RowSize() == 0 || (Statement->RecordBuffer && std::memcmp(Statement->RecordBuffer, B, RowSize()) == 0);
  const bool SameNulls =
      IndicatorBytes() == 0 ||
      (Statement->Indicators && std::memcmp(Statement->Indicators, IndicatorsOf(B), IndicatorBytes()) == 0);
  if (SameRow && SameNulls) return;
  EditChecked = true;
  DatabaseError(QorLoadStr(SQorRowChanged));
}

void TQuorDataset::InternalPost() {
  BufferToStatement(ActiveBuffer());
  if (GetState() == dsEdit) {
    try {
      Check(Statement->Modify());
    } catch (EQuorDatasetError&) {
      // The cursor is reopened on the same row before the error reaches the post-error handling.
      try {
        RefreshCursor(nullptr, nullptr, bfCurrent);
      } catch (...) {
      }
      throw;
    }
    RefreshCursor(nullptr, nullptr, bfCurrent);
  } else {
    Check(Statement->Append());
    SynchronizeCursor(GetBookmarkFlag(ActiveBuffer()) == bfEOF);
  }
}

void TQuorDataset::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  BufferToStatement(Buffer);
  Check(Statement->Append());
  SynchronizeCursor(Append);
}

void TQuorDataset::InternalDelete() {
  Check(Statement->Delete());
  RefreshCursor(nullptr, nullptr, bfCurrent);
}

void TQuorDataset::InternalCancel() { Statement->BlobManager->ClearBlobs(); }

void TQuorDataset::InternalRefresh() {
  if (GetStillInProc()) DatabaseError(QorLoadStr(SQorStoredProcRefresh));
  RefreshCursor(nullptr, nullptr, bfCurrent);
}

void TQuorDataset::SynchronizeCursor(bool AtEnd) {
  const TBookmarkFlag Flag = AtEnd ? bfEOF : bfCurrent;
  if (SyncInserts) {
    TRecordBuffer Key = TempBuffer();
    StatementToBuffer(Key);
    RefreshCursor(InsertKeyFields, Key, Flag);
  } else {
    RefreshCursor(nullptr, nullptr, Flag);
  }
}

// One reopen and one repositioning: a new cursor stands before its first row, so a row in the
// first half is reached from there directly, and one in the second half (when the count is known)
// or after a move to the end from the end.
void TQuorDataset::RefreshCursor(TList* Fields, TRecordBuffer KeyRecord, TBookmarkFlag Flag) {
  const int32_t Target = Flag == bfCurrent ? GetRecNo() - 1 : 0;
  {
    host::TNotifyEvent Hook = Statement->AfterClose;
    Statement->AfterClose = nullptr;
    try {
      Statement->Close();
    } catch (...) {
      Statement->AfterClose = Hook;
      throw;
    }
    Statement->AfterClose = Hook;
  }
  GetCursor(true);
  bool Moved = false;  // the statement is no longer before its first row
  if (Fields && Fields->GetCount() > 0 && KeyRecord) {
    Check(Statement->MoveToLast());
    Moved = true;
    if (Statement->Prev() && LocateRecordForKey(Fields, KeyRecord, false, false, false, true, true, true)) return;
  }
  switch (Flag) {
    case bfCurrent:
      if (Target < 0) {
        if (Moved) Check(Statement->MoveToFirst());
      } else {
        if (AtEnd || (IsSequenced() && Statement->RecordCount / 2 < Target))
          Check(Statement->MoveToLast());
        else if (Moved)
          Check(Statement->MoveToFirst());
        Check(Statement->MoveTo(Target));
      }
      break;
    case bfBOF:
      if (Moved) Check(Statement->MoveToFirst());
      break;
    case bfEOF: Check(Statement->MoveToLast()); break;
    case bfInserted: break;
  }
}

void TQuorDataset::UpdateKeyFields() {
  InsertKeyFields->Clear();
  if (!Designing() && SyncInserts && GetCanModify()) {
    std::unique_ptr<TQuorSQL> Keys(CreateQuorSQL());
    Keys->SetSession(GetSession());
    const std::string TableName = Statement->GetTableName();
    if (!TableName.empty()) {
      for (bool Have = Keys->OpenRead(QueryUniqueFields(), {host::Variant(TableName)}); Have; Have = Keys->Next()) {
        const std::string Name = VarToStr(Keys->GetFieldValue(host::Variant(std::string("column_name"))));
        if (TField* F = FindField(Name)) InsertKeyFields->Add(F);
      }
      Keys->Close();
    }
  }
  // Without key columns every data field identifies the row (calculated and lookup fields
  // are not in the row and could never match).
  if (InsertKeyFields->GetCount() == 0)
    for (TField* F : GetFields()->List())
      if (F->GetFieldKind() == fkData && F->GetFieldNo() > 0) InsertKeyFields->Add(F);
}

}  // namespace qor
