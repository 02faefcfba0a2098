// TDataSet: the framework's record machinery over a cursor that a subclass
// implements. The subclass owns the cursor and the record-buffer layout; the
// framework owns the ring of record buffers, the state machine, fields,
// events and data-source notification.
//
// The ring: FBuffers holds BufferCount + 1 record buffers. [0, RecordCount)
// hold consecutive records of the cursor, ActiveRecord indexes the current one
// and CurrentRecord the one the subclass's cursor sits on (-1: unknown, set
// by CursorPosChanged; UpdateCursorPos puts the cursor back on the active
// record). The buffer at RecordCount is the spare (TempBuffer): fetches land
// there and are rotated into place. BufferCount is the largest BufferCount of
// the attached data links, at least 1.
//
// The subclass protocol: the pure virtuals below (AllocRecordBuffer ...
// SetFieldData). GetRecord moves the cursor by mode and fills a buffer,
// calling GetCalcFields for it; the Internal... operations act on the cursor;
// the bookmark operations keep BookmarkSize bytes and a TBookmarkFlag per
// buffer. Subclasses must Close in their own destructor (the base cannot
// reach their virtuals any more).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/Classes.h"
#include "host/DBTypes.h"
#include "host/FieldDefs.h"
#include "host/Fields.h"
#include "host/Variant.h"

namespace host {

class TDataSet;
class TDataSource;
class TDataLink;
class TParams;
class TIndexDef;
class TIndexDefs;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* AOwner);
  ~TDataSet() override;

  // ---- Opening and state ----
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool GetActive() const { return FState != dsInactive && FState != dsOpening; }
  // While the component is being read from a form, the value is kept and
  // applied by Loaded.
  void SetActive(bool Value);
  TDataSetState GetState() const { return FState; }
  bool GetModified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  bool GetBof() const { return FBOF; }
  bool GetEof() const { return FEOF; }
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  virtual bool GetCanModify() { return true; }
  // Whether RecNo and RecordCount can be trusted. Base: true.
  virtual bool IsSequenced() { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNo(int) {}
  bool GetAutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }

  // ---- Navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to Distance records; returns how many were moved (negative
  // backwards). Eof/Bof become true when the end is hit.
  int MoveBy(int Distance);
  void Refresh();
  // Rereads the buffers around the cursor's record. rmExact: that record must
  // still exist ("Record not found" otherwise); rmCenter: it becomes the
  // middle of the ring rather than keeping the active record's place.
  void Resync(TResyncMode Mode);
  void CursorPosChanged() { FCurrentRecord = -1; }
  void UpdateCursorPos();

  // ---- Editing ----
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Values go to the fields in order: Null clears a field, Empty leaves it
  // as the new record has it.
  void AppendRecord(const std::vector<Variant>& Values) { InsertRecordValues(Values, true); }
  void InsertRecord(const std::vector<Variant>& Values) { InsertRecordValues(Values, false); }
  // Posts or cancels a pending edit (cancels when nothing was modified).
  void CheckBrowseMode();
  // Lets the controls write their pending values (deUpdateRecord).
  void UpdateRecord();
  // Copies the cursor's current record into Buffer. Base: false.
  virtual bool GetCurrentRecord(TRecordBuffer Buffer);

  // ---- Bookmarks ----
  TBookmarkStr GetBookmark();  // empty when there is no current record
  void GotoBookmark(TBookmark Bookmark);
  void GotoBookmark(const TBookmarkStr& Bookmark) { GotoBookmark(BookmarkOf(Bookmark)); }
  void SetBookmark(const TBookmarkStr& Bookmark) { GotoBookmark(Bookmark); }
  // A subclass overriding it adds `using TDataSet::BookmarkValid;` to keep
  // the TBookmarkStr form visible.
  virtual bool BookmarkValid(TBookmark Bookmark);
  bool BookmarkValid(const TBookmarkStr& Bookmark) { return BookmarkValid(BookmarkOf(Bookmark)); }
  // <0, 0, >0. Base: nullptr sorts after everything, otherwise bytewise.
  virtual int CompareBookmarks(TBookmark Bookmark1, TBookmark Bookmark2);
  int GetBookmarkSize() const { return FBookmarkSize; }

  // ---- Fields ----
  TFields* GetFields() const { return FFields.get(); }
  TField* Fields(int Index) const { return FFields->GetField(Index); }
  int GetFieldCount() const { return FFields->GetCount(); }
  TFieldDefs* GetFieldDefs() const { return FFieldDefs.get(); }
  TField* FieldByName(std::string_view Name) const;  // EDatabaseError "Field '%s' not found"
  TField* FindField(std::string_view Name) const { return FFields->FindField(Name); }
  // "A;B" gives a variant array of both values; one name its value.
  Variant GetFieldValues(std::string_view FieldNames);
  void SetFieldValues(std::string_view FieldNames, const Variant& Value);
  // The fields named in "A;B", in that order (field-not-found error otherwise).
  void GetFieldList(TList* List, std::string_view FieldNames) const;
  std::vector<TField*> GetFieldList(std::string_view FieldNames) const;
  void GetFieldNames(TStrings& List) const { FFields->GetFieldNames(List); }
  bool GetDefaultFields() const { return FDefaultFields; }
  int GetCalcFieldsSize() const { return FCalcFieldsSize; }
  // Field access for the fields, in the buffer form of their types (see
  // host/Fields.h). Fields call them; so may subclasses of fields.
  virtual bool GetFieldData(TField* Field, void* Buffer) = 0;
  virtual void SetFieldData(TField* Field, const void* Buffer) = 0;
  // A stream over a blob field's value. Base: nullptr (no blob support).
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  // Copies Src to Dest (which may be Src) converting OEM <-> ANSI when the
  // dataset wants that; returns the length. Base: a plain copy.
  virtual int Translate(const char* Src, char* Dest, bool ToOem);

  // ---- Locate and lookup ----
  // Base: scans the cursor from the first record comparing field values
  // (loCaseInsensitive: ANSI case-insensitive text; loPartialKey: text
  // prefixes). KeyValues is one value or a variant array, one per field.
  virtual bool Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options);
  // The ResultFields values of the record that matches, Null when none;
  // the current record does not change.
  virtual Variant Lookup(std::string_view KeyFields, const Variant& KeyValues, std::string_view ResultFields);

  // ---- Controls and data sources ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }
  // Tells the dataset's data sources (and through them the links) of Event.
  // Info: the field for deFieldChange/deFocusControl, the scroll distance for
  // deDataSetScroll, 0 otherwise.
  virtual void DataEvent(TDataEvent Event, intptr_t Info);
  template <class F>
  requires std::is_base_of_v<TField, F>
  void DataEvent(TDataEvent Event, F* Field) {
    DataEvent(Event, reinterpret_cast<intptr_t>(static_cast<TField*>(Field)));
  }
  // The master data source (base: none).
  virtual TDataSource* GetDataSource() { return nullptr; }
  // True when following DataSource's chain of masters reaches this dataset.
  bool IsLinkedTo(TDataSource* DataSource);
  // The current record's buffer (nullptr while closed). On an empty dataset
  // it holds no record: check IsEmpty.
  TRecordBuffer ActiveBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[FActiveRecord]; }
  int GetBufferCount() const { return FBufferCount; }

  // ---- Provider support ----
  virtual void PSEndTransaction(bool Commit);
  virtual void PSExecute();  // base: EDatabaseError "Execute not supported"
  // Base: EDatabaseError "SQL not supported".
  virtual int PSExecuteStatement(const std::string& ASQL, TParams* AParams, TDataSet** ResultSet = nullptr);
  virtual void PSGetAttributes(TList* List);
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder();  // base: none
  virtual std::string PSGetKeyFields();                    // the fields with pfInKey, "A;B"
  virtual TParams* PSGetParams();                          // base: none
  virtual std::string PSGetQuoteChar();                    // base: a double quote
  virtual std::string PSGetTableName();                    // base: ""
  virtual TIndexDefs* PSGetIndexDefs();                    // base: none
  // Wraps E into an EUpdateError the caller owns. Base: E's message, no
  // context, code 0, Prev's code as the previous error.
  virtual std::unique_ptr<EUpdateError> PSGetUpdateException(Exception* E, EUpdateError* Prev);
  virtual bool PSInTransaction();
  virtual bool PSIsSQLBased();
  virtual bool PSIsSQLSupported();
  virtual void PSReset();
  virtual void PSSetCommandText(const std::string& CommandText);  // base: non-empty text refused
  virtual void PSSetParams(TParams* AParams);                     // base: parameters refused
  virtual void PSStartTransaction();
  virtual bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta);  // base: false

  // ---- Events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

  void Loaded() override;

 protected:
  friend class TField;
  friend class TFields;
  friend class TFieldDefs;
  friend class TDataLink;
  friend class TDataSource;

  // ---- The subclass protocol (slot order of the framework) ----
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  virtual void GetBookmarkData(TRecordBuffer Buffer, void* Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  // Start of the calculated-field area in a record buffer.
  virtual uint16_t GetRecordSize() = 0;
  virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append) = 0;
  virtual void InternalClose() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalGotoBookmark(TBookmark Bookmark) = 0;
  // Called with an exception being handled where the framework must not
  // let it escape (opening from a form while designing). Base: the
  // application's exception handler.
  virtual void InternalHandleException();
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
  virtual void InternalLast() = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalPost() {}
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
  virtual void SetBookmarkData(TRecordBuffer Buffer, const void* Data) = 0;
  // Optional steps; the base does nothing.
  virtual void InternalCancel() {}
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalRefresh() {}

  // ---- Hooks with a base behaviour ----
  // Base: InternalInitRecord, then bookmark flag bfInserted.
  virtual void InitRecord(TRecordBuffer Buffer);
  // Empties the calculated-field area of Buffer. Base: nothing.
  virtual void ClearCalcFields(TRecordBuffer) {}
  // Computes lookup values and runs OnCalcFields for CalcBuffer.
  virtual void CalculateFields(TRecordBuffer Buffer);
  // Computes the calculated fields of Buffer (in the calculated-fields state)
  // when the dataset has any. Subclasses call it from GetRecord.
  void GetCalcFields(TRecordBuffer Buffer) {
    if (FCalcFieldsSize != 0 || FInternalCalcFields) ComputeCalcFields(Buffer);
  }
  // Base: InfoQuery: InternalInitFieldDefs only; otherwise InternalOpen and
  // the first records.
  virtual void OpenCursor(bool InfoQuery);
  // Base: frees the record buffers and calls InternalClose.
  virtual void CloseCursor();
  // Fills the field definitions from the cursor (opening an information
  // cursor when closed).
  virtual void InitFieldDefs();
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }
  // Checks Required data fields before a post.
  virtual void CheckRequiredFields();
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // ---- Helpers for subclasses ----
  void CheckActive() const;  // "Cannot perform this operation on a closed dataset"
  void CheckInactive();      // "... on an open dataset"
  void CheckCanModify();     // "Cannot modify a read-only dataset"
  void SetState(TDataSetState Value);
  // A state entered for a moment (calculating, searching, old values); the
  // controls hear nothing of it and Modified survives it.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  void CreateFields();                    // default fields from the field definitions
  void DestroyFields();                   // the fields this dataset owns
  virtual void BindFields(bool Binding);  // field numbers, calculated-field layout
  void SetBookmarkSize(int Value) { FBookmarkSize = Value; }
  TRecordBuffer TempBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[FRecordCount]; }
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  TRecordBuffer GetBuffer(int Index) const { return FBuffers[Index]; }
  int GetRecordBufferCount() const { return FRecordCount; }
  int GetActiveRecord() const { return FActiveRecord; }
  void SetActiveRecord(int Value);  // for links drawing other rows of the ring
  bool GetInternalCalcFields() const { return FInternalCalcFields; }

 private:
  template <class E>
  void Fire(const E& Event) {
    if (Event) Event(this);
  }
  static TBookmark BookmarkOf(const TBookmarkStr& B) { return B.empty() ? nullptr : B.data(); }
  void DoInternalOpen();
  void MoveToEnd(bool ToLast);
  [[gnu::noinline]] void DispatchDataEvent(TDataEvent Event, intptr_t Info);
  void ComputeCalcFields(TRecordBuffer Buffer);
  void FreeBuffers();
  void SetBufferCount(int Value);
  void UpdateBufferCount();
  void ClearBuffers();
  void FreeFieldBuffers();
  void ActivateBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void SetCurrentRecord(int Index);
  // Puts the cursor where the buffer at Index (a record being inserted) goes.
  void SetCursorToInsertPosition(int Index);
  void MoveBuffer(int CurIndex, int NewIndex);
  void BeginInsertAppend();
  void EndInsertAppend();
  void InsertRecordValues(const std::vector<Variant>& Values, bool Append);
  void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
  void CalcLookupValue(TField* Field);
  bool ScanForRecord(const std::vector<TField*>& Fields, const Variant& KeyValues, TLocateOptions Options,
                     const std::vector<TField*>* ResultFields, Variant* Result);
  void AddDataSource(TDataSource* Source);
  void RemoveDataSource(TDataSource* Source);

  std::unique_ptr<TFields> FFields;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  std::vector<TDataSource*> FDataSources;
  std::vector<TRecordBuffer> FBuffers;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  TRecordBuffer FCalcBuffer = nullptr;
  int FBookmarkSize = 0;
  int FCalcFieldsSize = 0;
  int FDisableCount = 0;
  TDataSetState FState = dsInactive;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  TBookmarkStr FInsertBookmark;  // the record an inserted one precedes
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FAutoCalcFields = true;
  bool FDefaultFields = false;
  bool FInternalCalcFields = false;
  bool FStreamedActive = false;
  bool FInternalOpenComplete = false;
};

}  // namespace host
