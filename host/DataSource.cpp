// Data sources and data links: the dataset's events fanned out to the links,
// the links' windows onto the record ring.
#include "host/DataSource.h"

#include <algorithm>

#include "host/DBConsts.h"
#include "host/DataSet.h"
#include "host/Streaming.h"

namespace host {

// Relays what a dataset reports to the objects that display or edit it, and gives each of them a
// window onto the dataset's ring of records. A source mirrors the dataset's state in FState and
// passes each event to its links, which turn it into virtual calls. State changes travel by their
// own path: UpdateState recomputes the state from the source downwards, and other events are
// dropped while the source is inactive. In the other direction, a link's Edit goes through its
// source to the dataset, and its buffer count feeds the size of the ring.
HOST_REGISTER_CLASS(TDataSource, TComponent) {
  cls.Boolean("AutoEdit", &TDataSource::GetAutoEdit, &TDataSource::SetAutoEdit, true);
  cls.Component("DataSet", &TDataSource::GetDataSet, &TDataSource::SetDataSet);
  cls.Boolean("Enabled", &TDataSource::GetEnabled, &TDataSource::SetEnabled, true);
}

// ---------------------------------------------------------------- TDataSource

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  Destroying();
  OnStateChange = nullptr;
  OnDataChange = nullptr;
  OnUpdateData = nullptr;
  // Done while the links are still attached, so they go inactive through the usual state change.
  // The loop below ends because SetDataSource(nullptr) erases the link from FDataLinks.
  SetDataSet(nullptr);
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* ADataSet) {
  if (ADataSet == FDataSet) return;
  // ADataSet's chain of masters must not pass through this source.
  int Guard = 0;
  // Runs before anything is changed, so a refused dataset leaves the old connection intact. Guard
  // ends the walk if the masters form a loop that does not include this source.
  for (TDataSource* S = ADataSet ? ADataSet->GetDataSource() : nullptr; S && ++Guard < 10000;
       S = S->FDataSet ? S->FDataSet->GetDataSource() : nullptr)
    if (S == this) DatabaseError(SCircularDataLink, this);
  if (FDataSet) {
    TDataSet* Old = FDataSet;
    // Cleared before the old dataset is told, so code that calls back into this source finds no
    // dataset.
    FDataSet = nullptr;
    Old->RemoveDataSource(this);
    RemoveFreeNotification(Old);
  }
  FDataSet = ADataSet;
  if (ADataSet) {
    FreeNotification(ADataSet);
    ADataSet->AddDataSource(this);
  }
  UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  UpdateState();
}

void TDataSource::Edit() {
  if (FAutoEdit && FState == dsBrowse && FDataSet) FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet* DataSet) const {
  int Guard = 0;
  const TDataSource* S = this;
  // A source without a dataset ends the walk before the comparison, so a null DataSet gives false.
  while (S && ++Guard < 10000) {
    TDataSet* D = S->FDataSet;
    if (!D) break;
    if (D == DataSet) return true;
    S = D->GetDataSource();
  }
  return false;
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSet) SetDataSet(nullptr);
}

void TDataSource::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  // FState is already stored, because links read it back through GetState instead of receiving it.
  NotifyDataLinks(deUpdateState, 0);
  if (!HasState(csDestroying) && OnStateChange) OnStateChange(this);
}

void TDataSource::UpdateState() {
  // A dataset that is still opening counts as inactive, so links activate only once it has reached
  // its next state.
  if (FEnabled && FDataSet)
    SetState(FDataSet->GetState() == dsOpening ? dsInactive : FDataSet->GetState());
  else
    SetState(dsInactive);
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
  // Handled before the inactive test, since this event is what brings an inactive source to life.
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == dsInactive) return;
  NotifyDataLinks(Event, Info);
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, Event == deFieldChange ? reinterpret_cast<TField*>(Info) : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default: break;
  }
}

void TDataSource::NotifyDataLinks(TDataEvent Event, intptr_t Info) {
  // Links may leave while they are told; tell those still attached.
  std::vector<TDataLink*> Links = FDataLinks;
  // A link destroyed by an earlier one is still in the copy, but its pointer is only compared, not
  // followed.
  for (TDataLink* L : Links)
    if (std::find(FDataLinks.begin(), FDataLinks.end(), L) != FDataLinks.end()) L->DataEvent(Event, Info);
}

void TDataSource::AddDataLink(TDataLink* Link) {
  FDataLinks.push_back(Link);
  Link->FDataSource = this;
  if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
  auto it = std::find(FDataLinks.begin(), FDataLinks.end(), Link);
  if (it != FDataLinks.end()) FDataLinks.erase(it);
  Link->FDataSource = nullptr;
  if (FDataSet && !FDataSet->HasState(csDestroying)) FDataSet->UpdateBufferCount();
}

// ---------------------------------------------------------------- TDataLink

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
  // Detaches directly instead of through SetDataSource, whose UpdateState would call virtuals on a
  // half-destroyed link.
  if (FDataSource) FDataSource->RemoveDataLink(this);
}

TDataSet* TDataLink::GetDataSet() const { return FDataSource ? FDataSource->GetDataSet() : nullptr; }

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  if (FDataSource) FDataSource->RemoveDataLink(this);
  // The dataset is asked to resize its ring here, before UpdateState activates the link and
  // UpdateRange measures against it.
  if (Value) Value->AddDataLink(this);
  UpdateState();
}

void TDataLink::SetReadOnly(bool Value) {
  if (FReadOnly == Value) return;
  FReadOnly = Value;
  UpdateState();
}

void TDataLink::SetBufferCount(int Value) {
  if (Value < 1) Value = 1;
  if (FBufferCount == Value) return;
  FBufferCount = Value;
  if (TDataSet* D = GetDataSet()) D->UpdateBufferCount();
  UpdateRange();
}

int TDataLink::GetActiveRecord() const {
  TDataSet* D = GetDataSet();
  if (!FActive || !D) return 0;
  return D->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int Value) {
  TDataSet* D = GetDataSet();
  if (FActive && D) D->SetActiveRecord(Value + FFirstRecord);
}

int TDataLink::GetRecordCount() const {
  TDataSet* D = GetDataSet();
  if (!FActive || !D) return 0;
  // The window can reach past the last record: with 5 rows from index 9 and 12 records in the
  // ring, the result is 3.
  return std::max(0, std::min(FBufferCount, D->FRecordCount - FFirstRecord));
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  // FEditing is set by the state event that the dataset sends during the call. It stays false when
  // AutoEdit is off or the link is read-only.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While set, DataEvent skips RecordChanged for field and record changes, so the link's own write
  // does not make it reload. It must be reset on an exception too, or the link would stay deaf to
  // them.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::DataSetChanged() { RecordChanged(nullptr); }
void TDataLink::DataSetScrolled(int) { DataSetChanged(); }
void TDataLink::LayoutChanged() { DataSetChanged(); }

void TDataLink::UpdateRange() {
  TDataSet* D = GetDataSet();
  if (!FActive || !D) {
    FFirstRecord = 0;
    return;
  }
  // Min puts the active record on the last row, and Max keeps it at or below the first row with
  // the window inside the ring. With 5 rows, a ring of 12 and active record 8, Min is 4 and Max is
  // 7, so a first record of 2 becomes 4.
  int Min = std::max(0, D->FActiveRecord - FBufferCount + 1);
  int Max = std::max(0, std::min(D->FActiveRecord, D->FBufferCount - FBufferCount));
  if (FFirstRecord < Min) FFirstRecord = Min;
  if (FFirstRecord > Max) FFirstRecord = Max;
}

void TDataLink::SetActive(bool Value) {
  if (FActive == Value) return;
  FActive = Value;
  FFirstRecord = 0;
  // The window is placed before ActiveChanged, so an override can already read it.
  if (Value) UpdateRange();
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (FEditing == Value) return;
  FEditing = Value;
  EditingChanged();
}

void TDataLink::UpdateState() {
  TDataSetState S = FDataSource ? FDataSource->GetState() : dsInactive;
  SetActive(S != dsInactive);
  SetEditing((S == dsEdit || S == dsInsert || S == dsSetKey) && !FReadOnly);
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
  switch (Event) {
    case deUpdateState: UpdateState(); break;
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(Event == deFieldChange ? reinterpret_cast<TField*>(Info) : nullptr);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int Moved = 0;
      if (Event == deDataSetScroll) {
        // The window first follows the scroll, then UpdateRange corrects it, and Moved is that
        // correction. With 5 rows in a ring of 5, Info -1 takes 0 to -1, the clamp returns it to
        // 0, and DataSetScrolled gets 1.
        int Shifted = FFirstRecord + static_cast<int>(Info);
        FFirstRecord = Shifted;
        UpdateRange();
        Moved = FFirstRecord - Shifted;
      } else {
        UpdateRange();
      }
      if (Event == deDataSetScroll)
        DataSetScrolled(Moved);
      else if (Event == deDataSetChange)
        DataSetChanged();
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: {
      auto* F = reinterpret_cast<TField*>(Info);
      FocusControl(&F);
      break;
    }
    default: break;
  }
}

}  // namespace host
