// TQuorDataset: the host framework's dataset over one TQuorSQL statement. The statement does the
// fetching and the positioned changes; this class maps the framework's record protocol onto it,
// keeps a record buffer per framework buffer, and holds the session open while it needs it.
//   QorDataset.cpp        records, bookmarks, navigation, field values, field definitions
//   QorDatasetEdit.cpp    the changed-record check, post, insert, delete, refresh, repositioning
//   QorDatasetCursor.cpp  prepare, open, close, usage flags, errors, resume, session
//   QorDatasetLocate.cpp  locate, lookup, keys and the ORDER BY index definitions
// The driver supplies the statement (CreateQuorSQL) and the conversions between its row slots and
// the framework's field buffers (RecBufToField, FieldToRecBuf).
//
// Record buffer, RecordBufferSize bytes:
//   0                  row          statement RecordSize bytes, laid out like its RecordBuffer
//   RecordSize         calculated   CalcFieldsSize bytes: per calculated/lookup field at its
//                                   Offset a flag byte (nonzero: has a value), then DataSize bytes
//   BookmarkOffset     bookmark     8 bytes: int32 RecNo (0-based statement row, -1 none), then
//                                   the TBookmarkFlag byte at +4, three bytes of zero
//   IndicatorOffset    indicators   statement IndicatorSize bytes, read and written only through
//                                   the statement's GetNullIndicator / PutNullIndicator
// A framework bookmark is a copy of the 8-byte bookmark area.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/QorFieldDefs.h"
#include "base/QorSQL.h"
#include "base/QorSession.h"
#include "host/DB.h"

namespace qor {

class TQuorParams;
class TQuorParam;
class TQuorDataLink;
class TQuorIndexDefs;
class TQuorDatasetBlobStream;

// The bookmark area of a record buffer.
struct TQuorBookmark {
  int32_t RecNo;
  uint8_t Flag;  // host::TBookmarkFlag
  uint8_t Reserved[3];
};
static_assert(sizeof(TQuorBookmark) == 8, "the framework's BookmarkSize is 8");

// A concrete dataset calls InitStatement() in its constructor (CreateQuorSQL is virtual).
class TQuorDataset : public host::TDataSet {
  friend class TQuorDataLink;
  friend class TQuorDatasetBlobStream;

 public:
  explicit TQuorDataset(host::TComponent* AOwner = nullptr);
  ~TQuorDataset() override;

  // ---- Overrides of the framework's dataset (public part). ----
  bool GetCanModify() override;
  host::TDataSource* GetDataSource() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNo(int Value) override;
  using host::TDataSet::BookmarkValid;
  bool BookmarkValid(host::TBookmark Bookmark) override;
  int CompareBookmarks(host::TBookmark Bookmark1, host::TBookmark Bookmark2) override;
  // Base: nullptr until the dataset blob stream is available.
  std::unique_ptr<host::TStream> CreateBlobStream(host::TField* Field, host::TBlobStreamMode Mode) override;
  bool GetCurrentRecord(host::TRecordBuffer Buffer) override;
  bool GetFieldData(host::TField* Field, void* Buffer) override;
  void SetFieldData(host::TField* Field, const void* Buffer) override;
  bool Locate(std::string_view KeyFields, const host::Variant& KeyValues, host::TLocateOptions Options) override;
  host::Variant Lookup(std::string_view KeyFields, const host::Variant& KeyValues,
                       std::string_view ResultFields) override;
  int Translate(const char* Src, char* Dest, bool ToOem) override;

  // ---- Provider support (QorDatasetProvider.cpp). ----
  void PSEndTransaction(bool Commit) override;
  void PSGetAttributes(host::TList* List) override;
  host::TParams* PSGetParams() override;
  std::string PSGetQuoteChar() override;
  std::unique_ptr<host::EUpdateError> PSGetUpdateException(host::Exception* E, host::EUpdateError* Prev) override;
  bool PSInTransaction() override;
  bool PSIsSQLBased() override;
  bool PSIsSQLSupported() override;
  void PSReset() override;
  void PSSetParams(host::TParams* AParams) override;
  void PSStartTransaction() override;

  // ---- Query text and parameters. ----
  host::TStringList* GetSQL() const { return SQL; }
  // Writer of SQL: a different text disconnects, then replaces the lines in one update bracket.
  void SetQuery(host::TStrings* Value);
  const std::string& GetSQLText() const { return SQLText; }
  TQuorParams* GetParams() const { return Params; }
  // Scans Text for ":name" markers: "::" becomes ":" in place, each other marker outside a
  // literal gives a parameter in List (when given). Text is zero-terminated and changed in place.
  void CreateParams(TQuorParams* List, char* Text);
  // The same on a string (the text is rewritten in place).
  void CreateParams(TQuorParams* List, std::string& Text);
  void ResetParamsList();
  TQuorParam* ParamByName(const std::string& Name);
  int GetParamsCount();
  int32_t GetRowsAffected();
  bool GetParamCheck() const { return ParamCheck; }
  void SetParamCheck(bool Value) { ParamCheck = Value; }
  bool GetReadOnly() const { return ReadOnly; }
  void SetReadOnly(bool Value);
  bool GetSyncInserts() const { return SyncInserts; }
  void SetSyncInserts(bool Value);

  // ---- Master/detail. ----
  void SetDataSource(host::TDataSource* Value);
  void SetParamsFromCursor();
  void RefreshParams();

  // ---- Lifecycle. ----
  void Prepare();
  void UnPrepare();
  void SetPrepare(bool Value);
  bool GetPrepared() const { return Prepared; }
  void SetPrepared(bool Value);
  TQuorSession* GetSession() const;
  void SetSession(TQuorSession* Value);
  bool GetStillInProc();
  void Resume();
  // Statement call results: false with a negative last error code raises EQuorDatasetError.
  void Check(bool Value);
  uint8_t GetUsageFlags() const { return UsageFlags; }
  bool GetAtEnd() const { return AtEnd; }
  TQuorSQL* GetStatement() const { return Statement; }
  TQuorIndexDefs* GetOrderDefs() const { return OrderDefs; }
  host::TList* GetInsertKeyFields() const { return InsertKeyFields; }
  int32_t GetIndicatorOffset() const { return IndicatorOffset; }
  int32_t GetBookmarkOffset() const { return BookmarkOffset; }
  int32_t GetRecordBufferSize() const { return RecordBufferSize; }

  // ---- Locate and keys. ----
  void UpdateIndexFields();
  bool MapsToIndex(host::TList* Fields);
  int CompareNulls(const uint8_t* Key, const uint8_t* Row, bool& BothNotNull, TQuorFieldDef* FieldDef);
  int CompareStringValue(const char* S1, const char* S2, bool CaseInsensitive, int32_t Length);
  int CompareValues(const uint8_t* Key, const uint8_t* Row, int32_t Length, TQuorFieldDef* FieldDef,
                    host::TFieldType FieldType, bool CaseInsensitive);
  bool LocateRecordForKey(host::TList* Fields, host::TRecordBuffer KeyRecord, bool CaseInsensitive, bool PartialKey,
                          bool Nearest, bool MoveCursor, bool CheckIndex, bool FromCurrent);
  bool LocateRecord(std::string_view KeyFields, const host::Variant& KeyValues, host::TLocateOptions Options,
                    bool MoveCursor);
  void SetKeyFields(const std::vector<host::Variant>& KeyValues);
  bool FindKey(const std::vector<host::Variant>& KeyValues);
  void FindNearest(const std::vector<host::Variant>& KeyValues);
  bool GotoKey();
  void GotoNearest();

  // ---- Editing helpers. ----
  void RefreshCursor(host::TList* Fields, host::TRecordBuffer KeyRecord, host::TBookmarkFlag Flag);
  void SynchronizeCursor(bool AtEnd);
  void UpdateKeyFields();

  void Loaded() override;

  // ---- Virtual operations introduced here, in slot order. ----
  virtual void PrepareSQL(const char* Text);
  virtual void QueryChanged(host::TObject* Sender);
  virtual void SetParamsList(TQuorParams* Value);
  // Abstract: a new statement owned by the dataset, able to move backwards.
  virtual TQuorSQL* CreateQuorSQL() = 0;
  // Abstract: the column value at RecBuf (the column's slot) into the field buffer at Buffer.
  virtual void RecBufToField(TQuorFieldDef* FieldDef, const uint8_t* RecBuf, void* Buffer) = 0;
  // Abstract: the field buffer at Buffer into the column's slot at RecBuf.
  virtual void FieldToRecBuf(TQuorFieldDef* FieldDef, uint8_t* RecBuf, const void* Buffer) = 0;
  virtual void CreateHandle();
  virtual void CreateCursor(bool WantCursor);
  // Base: nothing (stored procedures discover their parameters here).
  virtual void CreateParamDesc();
  // Base: nothing (stored procedures write their call statement here).
  virtual void SetServerParams();
  virtual void Disconnect();
  virtual bool SetDBFlag(int32_t Flag, bool Value);
  virtual void GetCursor(bool WantCursor);
  virtual void CheckUnPrepared();
  // Abstract: SQL with one input host variable (a table name) returning its key columns in
  // "column_name".
  virtual std::string QueryUniqueFields() = 0;

 protected:
  // ---- Overrides of the framework's dataset, in its slot order. ----
  void ClearCalcFields(host::TRecordBuffer Buffer) override;
  void CloseCursor() override;
  void DoBeforeEdit() override;
  void InitRecord(host::TRecordBuffer Buffer) override;
  void InternalCancel() override;
  void InternalEdit() override;
  void InternalRefresh() override;
  void OpenCursor(bool InfoQuery) override;
  host::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(host::TRecordBuffer& Buffer) override;
  void GetBookmarkData(host::TRecordBuffer Buffer, void* Data) override;
  host::TBookmarkFlag GetBookmarkFlag(host::TRecordBuffer Buffer) override;
  uint16_t GetRecordSize() override;
  void InternalAddRecord(host::TRecordBuffer Buffer, bool Append) override;
  void InternalDelete() override;
  void InternalFirst() override;
  void InternalGotoBookmark(host::TBookmark Bookmark) override;
  void InternalInitRecord(host::TRecordBuffer Buffer) override;
  void InternalLast() override;
  void InternalPost() override;
  void InternalSetToRecord(host::TRecordBuffer Buffer) override;
  void SetBookmarkFlag(host::TRecordBuffer Buffer, host::TBookmarkFlag Value) override;
  void SetBookmarkData(host::TRecordBuffer Buffer, const void* Data) override;
  host::TGetResult GetRecord(host::TRecordBuffer Buffer, host::TGetMode GetMode, bool DoCheck) override;
  void InternalClose() override;
  void InternalHandleException() override;
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  bool IsCursorOpen() override;

  // ---- Helpers. ----
  // Creates the statement through CreateQuorSQL, which the base constructor cannot reach: every
  // concrete dataset's constructor calls it first thing.
  void InitStatement();
  // The statement's row and indicator sizes (0 while it has none).
  int32_t RowSize() const;
  int32_t IndicatorBytes() const;
  bool GetActiveRecBuf(host::TRecordBuffer& RecBuf);
  host::TRecordBuffer GetOldRecord();
  void FreeStatement();
  void FDoAfterClose(host::TObject* Sender);
  // The statement column of a data field; nullptr for other fields or a missing column.
  TQuorFieldDef* ColumnOf(const host::TField* Field) const {
    const int No = Field ? Field->GetFieldNo() : 0;
    if (No <= 0 || !Statement) return nullptr;
    const std::vector<TQuorFieldDef*>& List = Statement->FieldDefs->GetList();
    return static_cast<size_t>(No) <= List.size() ? List[static_cast<size_t>(No - 1)] : nullptr;
  }
  // The bookmark area sits at any byte offset: read and written by copy, never by reference.
  int32_t RecNoOf(host::TRecordBuffer Buffer) const {
    int32_t R;
    std::memcpy(&R, Buffer + BookmarkOffset, sizeof R);
    return R;
  }
  uint8_t* IndicatorsOf(host::TRecordBuffer Buffer) const {
    return reinterpret_cast<uint8_t*>(Buffer + IndicatorOffset);
  }
  // Copies the row and indicator areas of Buffer into the statement's current row.
  void BufferToStatement(host::TRecordBuffer Buffer);
  // Copies the statement's current row into the row and indicator areas of Buffer.
  void StatementToBuffer(host::TRecordBuffer Buffer);
  bool Designing() const { return HasState(host::csDesigning); }
  bool Reading() const { return HasState(host::csLoading) || HasState(host::csReading); }

  // ---- Fields, in order. ----
  TQuorSQL* Statement = nullptr;
  host::TStringList* SQL = nullptr;
  std::string SQLText;
  bool ParamCheck = true;
  bool Prepared = false;
  host::TRecordBuffer SearchBuffer = nullptr;
  host::TRecordBuffer OldValuesBuffer = nullptr;
  int32_t RecordBufferSize = 0;
  bool ReadOnly = true;
  int32_t BookmarkOffset = 0;
  int32_t IndicatorOffset = 0;
  TQuorParams* Params = nullptr;
  TQuorDataLink* DataLink = nullptr;
  uint8_t UsageFlags = 0;  // bit n: usage flag n held
  bool AtEnd = false;
  bool ParamsOnly = false;
  bool Resuming = false;
  bool ProcRunning = false;
  bool EditChecked = false;
  bool SyncInserts = false;
  host::TList* InsertKeyFields = nullptr;  // of host::TField
  TQuorIndexDefs* OrderDefs = nullptr;
  host::TRecordBuffer KeyValuesBuffer = nullptr;
  host::TParams* ProviderParams = nullptr;

 private:
  std::vector<char> OldValuesStore;
  // The key record of SetKeyFields, owned here: the framework's spare buffer, which it would
  // otherwise be, takes the next fetched row and is freed at close.
  std::vector<char> KeyValuesStore;
  // Per ORDER BY item: the key value of SetKeyFields was longer than its string field and holds
  // only its first characters. No row can equal such a key, and every row that equals the cut
  // text sorts before it.
  std::vector<bool> KeyCut;
  // The search of GotoNearest reads KeyCut through this; every other search has whole keys.
  const std::vector<bool>* CutKeyFields = nullptr;
  // The statement is closing from outside and calls FDoAfterClose: the dataset's own close must
  // not close it again.
  bool ClosingFromStatement = false;
};

}  // namespace qor
