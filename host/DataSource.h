// TDataSource connects one dataset to any number of data links (controls,
// detail datasets); TDataLink is one such connection. The dataset's
// DataEvent reaches every link of every source; a link turns it into its
// virtuals (ActiveChanged, RecordChanged, DataSetChanged, ...). A link's
// BufferCount asks the dataset for that many record buffers, so a link can
// show a window of records (FirstRecord .. FirstRecord + BufferCount - 1).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/Classes.h"
#include "host/DBTypes.h"

namespace host {

class TDataSet;
class TDataLink;
class TField;

using TDataChangeEvent = std::function<void(TObject* Sender, TField* Field)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* AOwner);
  ~TDataSource() override;

  TDataSet* GetDataSet() const { return FDataSet; }
  // EDatabaseError "Circular datalinks are not allowed" when ADataSet is
  // this source's own master chain.
  void SetDataSet(TDataSet* ADataSet);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool GetAutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool Value) { FAutoEdit = Value; }
  // The dataset's state as the links see it (inactive while disabled).
  TDataSetState GetState() const { return FState; }
  // Puts the dataset into edit mode when AutoEdit allows it.
  void Edit();
  // True when DataSet is this source's dataset or one of its masters.
  bool IsLinkedTo(TDataSet* DataSet) const;
  int GetDataLinkCount() const { return static_cast<int>(FDataLinks.size()); }

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent Event, intptr_t Info);
  void NotifyDataLinks(TDataEvent Event, intptr_t Info);
  void AddDataLink(TDataLink* Link);
  void RemoveDataLink(TDataLink* Link);
  void SetState(TDataSetState Value);
  void UpdateState();

  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FDataLinks;
  TDataSetState FState = dsInactive;
  bool FEnabled = true;
  bool FAutoEdit = true;
};

class TDataLink : public TPersistent {
 public:
  TDataLink();
  ~TDataLink() override;

  TDataSource* GetDataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* Value);
  TDataSet* GetDataSet() const;
  // The link hears of an open dataset through an enabled source.
  bool GetActive() const { return FActive; }
  bool GetEditing() const { return FEditing; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // Records this link wants to see at once; the dataset grows its ring to
  // the largest of its links.
  int GetBufferCount() const { return FBufferCount; }
  void SetBufferCount(int Value);
  // The active record's place in the link's window, and the number of
  // records in the window.
  int GetActiveRecord() const;
  void SetActiveRecord(int Value);
  int GetRecordCount() const;
  int GetFirstRecord() const { return FFirstRecord; }
  // Puts the dataset into edit mode (through the source's AutoEdit rules);
  // returns whether the link is editing.
  bool Edit();
  // Asks the link to write its pending value (UpdateData).
  void UpdateRecord();

 protected:
  // Reactions to the dataset, in the framework's slot order. Bases:
  // DataSetChanged calls RecordChanged(nullptr); DataSetScrolled and
  // LayoutChanged call DataSetChanged; the others do nothing.
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged();
  virtual void DataSetScrolled(int Distance);
  virtual void FocusControl(TField** Field) { (void)Field; }
  virtual void EditingChanged() {}
  virtual void LayoutChanged();
  virtual void RecordChanged(TField* Field) { (void)Field; }
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent Event, intptr_t Info);
  void UpdateState();
  void SetActive(bool Value);
  void SetEditing(bool Value);
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  int FFirstRecord = 0;
  int FBufferCount = 1;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
};

}  // namespace host
