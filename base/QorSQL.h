// TQuorSQL: the abstract statement of the base. It keeps the state of two independent sides (a
// cursor with a block fetch buffer and a current/old row, and an execute side with input and output
// host variables), types host variables from variants, and reports errors through its session.
// Every database-specific step is a virtual a driver overrides (TAsaSQL); the dataset layer reads
// the row buffers directly. Slot contents are the driver's own representation: the base touches
// them only through GetFieldData/PutFieldData and the null indicators only through
// GetNullIndicator/PutNullIndicator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/QorFieldDefs.h"
#include "base/QorSession.h"
#include "base/QorTypes.h"
#include "host/Classes.h"
#include "host/Variant.h"

namespace host {
class TPicture;
class TGraphic;
}  // namespace host

namespace qor {

class TQuorSession;
class TQuorBlobStream;
class TQuorBlobManager;

// Values handed to an open or execute: one variant per host-variable marker, in text order.
using TQuorValues = std::vector<host::Variant>;

class TQuorSQL : public host::TComponent {
  friend class TQuorSession;  // AddQuery/RemoveQuery set the Session link

 public:
  explicit TQuorSQL(host::TComponent* AOwner = nullptr);
  ~TQuorSQL() override;

  TQuorSQL(const TQuorSQL&) = delete;
  TQuorSQL& operator=(const TQuorSQL&) = delete;

  // ---- The statement half of the driver contract, in slot order. -------------------------------
  // "Abstract" operations raise in the base when a driver did not override them.

  // 1: describe column Index of the driver's own descriptor into Defs (driver-internal).
  virtual bool InternalInitFieldDef(TQuorFieldDefs* Defs, int32_t Index, void* Descriptor, int32_t BlobSize);
  // 2: prepare SQL for Prepare (abstract).
  virtual bool InternalPrepare(const std::string& SQL);
  // 3: base records CursorSQL and CursorPrepared; a driver prepares, describes, allocates the
  // buffers and creates the blob streams first, then calls the base.
  virtual bool InternalPrepareOpen(const std::string& SQL);
  // 4: driver-internal describe step after preparing (abstract, never called by the base).
  virtual bool InternalDescribePrepare();
  // 5: bind CursorVariables to the prepared cursor (abstract). List is nil on this side.
  virtual bool InternalBindOpenVariables(host::TStrings* List);
  // 6: base resets the position and marks the cursor open; a driver opens first.
  virtual bool InternalOpen(bool AReadOnly);
  // 7: driver-internal describe step after opening (abstract, never called by the base).
  virtual bool InternalDescribeOpen(bool Flag);
  // 8: base resets the fetch state; a driver closes the cursor first. Runs also when not open.
  virtual void InternalClose();
  // 9: base frees the buffers and the column list; a driver drops its statement first.
  virtual void InternalUnprepareOpen();
  // 10: base records StatementSQL and StatementPrepared; a driver prepares first.
  virtual bool InternalPrepareExecute(const std::string& SQL);
  // 11: bind StatementVariables, describe and bind OutVariables (abstract); may add to List the
  // names of temporary server objects created for long values.
  virtual bool InternalBindExecVariables(host::TStrings* List);
  // 12: execute, SetRowsProcessed, InternalAutoCommit, drop the objects named in List (abstract).
  virtual bool InternalExecute(host::TStrings* List);
  // 13: base clears StatementSQL and StatementPrepared; a driver drops its statement first.
  virtual void InternalUnprepareExecute();
  // 14: buffer size of a host variable of that type (abstract).
  virtual int32_t InternalGetVariableLength(TQuorFieldTypes FieldType);
  // 15: driver type code of a host variable of that type (abstract).
  virtual int32_t InternalGetVariableExtType(TQuorFieldTypes FieldType);
  // 16, 17: driver-internal binding of variable lists (abstract, never called by the base).
  virtual bool InternalBindVariables(void* Statement, TQuorVariableDefs* Defs, void* Descriptor, host::TStrings* List);
  virtual bool InternalBindOutVariables(void* Statement, TQuorVariableDefs* Defs, void* Descriptor,
                                        host::TStrings* List);
  // 18-22: cursor movement (abstract); they maintain FetchIndex, FetchedRows, RecNo, Bof, Eof.
  virtual bool InternalFetchFirst();
  virtual bool InternalFetchNext();
  virtual bool InternalMoveToFirst();
  virtual bool InternalMoveToLast();
  virtual bool InternalMoveTo(int32_t ARecNo);
  // 23: create the driver's blob stream for the named column, registered in BlobManager.
  virtual TQuorBlobStream* InternalCreateBlobStream(const std::string& FieldName);
  // 24: base: false. True while a called procedure still has results to resume.
  virtual bool GetStillInProc();
  // 25: base: the table name parsed from CursorSQL.
  virtual std::string GetTableName();
  // 26, 27: slot <-> variant conversion (abstract); blob types go through the given stream.
  virtual host::Variant GetFieldData(const uint8_t* Buffer, int32_t Offset, int32_t Size, TQuorFieldTypes FieldType,
                                     TQuorBlobStream* Blob);
  virtual void PutFieldData(uint8_t* Buffer, int32_t Offset, int32_t Size, TQuorFieldTypes FieldType,
                            const host::Variant& Value, TQuorBlobStream* Blob);
  // 28: base: false. Continue a procedure call that returned a result set.
  virtual bool Resume();
  // 29-36: public cursor operations (abstract).
  virtual bool First();
  virtual bool Last();
  virtual bool Next();
  virtual bool Curr();
  virtual bool Prev();
  virtual bool Modify();
  virtual bool Append();
  virtual bool Delete();
  // 37, 38: the driver's null indicators (abstract).
  virtual bool GetNullIndicator(const uint8_t* IndicatorRow, int32_t FieldNo);
  virtual void PutNullIndicator(uint8_t* IndicatorRow, int32_t FieldNo, bool Null);

  // ---- Typed reads of the current row. -----------------------------------------------------------
  // The column's value converted to the type asked for, read straight from the slot where the
  // driver can (a driver overrides the ReadAs... steps below); no variant is made on that path.
  // A null column reads as 0, 0.0 or empty text (0.0 is 1899-12-30 as a date-time). A column that
  // cannot be found raises "Field "%s" not found"; a value that does not convert raises the host's
  // conversion error, as reading it through a variant would.
  int32_t GetFieldAsInteger(int32_t Index);
  int32_t GetFieldAsInteger(const std::string& Name);
  int64_t GetFieldAsLargeInt(int32_t Index);
  int64_t GetFieldAsLargeInt(const std::string& Name);
  double GetFieldAsDouble(int32_t Index);
  double GetFieldAsDouble(const std::string& Name);
  std::string GetFieldAsString(int32_t Index);
  std::string GetFieldAsString(const std::string& Name);
  host::TDateTime GetFieldAsDateTime(int32_t Index);
  host::TDateTime GetFieldAsDateTime(const std::string& Name);

  // ---- Cursor side. ------------------------------------------------------------------------------
  bool Prepare(std::string SQL);
  bool PrepareOpen(std::string SQL);
  bool Describe(std::string SQL);
  bool Open(std::string SQL, const TQuorValues& Values, bool AReadOnly);
  bool OpenRead(std::string SQL, const TQuorValues& Values);
  bool OpenWrite(std::string SQL, const TQuorValues& Values);
  bool OpenPrepared(const TQuorValues& Values, bool AReadOnly);
  bool OpenReadPrepared(const TQuorValues& Values);
  bool OpenWritePrepared(const TQuorValues& Values);
  void Close();
  void Unprepare();
  // Called by the session when it closes: closes and unprepares the cursor side.
  virtual void UnprepareOpen();
  bool MoveToFirst();
  bool MoveToLast();
  bool MoveTo(int32_t ARecNo);

  // ---- Execute side. -----------------------------------------------------------------------------
  bool PrepareExecute(std::string SQL);
  bool Execute(std::string SQL, const TQuorValues& Values);
  bool ExecutePrepared(const TQuorValues& Values);
  // Called by the session when it closes: unprepares the execute side.
  virtual void UnprepareExecute();
  void GetOutVar(const host::Variant& Name, host::Variant& Value);

  // ---- Session link and errors. ------------------------------------------------------------------
  TQuorSession* GetSessionObject() const { return Session; }
  // The session; raises QUOR_ERR_SESS_NIL when none is set (outside the designer).
  TQuorSession* GetSession();
  void SetSession(TQuorSession* Value);
  bool Check(void* Handle, int32_t Code1, int32_t Code2, bool RaiseError);
  // Records the error in the session, then raises E(Message, Code, 0).
  // In the designer without a session there is nothing to record it in: raised directly.
  template <class E = EQuorException>
  [[noreturn]] void RaiseLastError(const std::string& Message, int32_t Code) {
    if (TQuorSession* S = GetSession()) S->template RaiseLastError<E>(Message, Code);
    throw E(Message, Code, 0);
  }
  int32_t GetLastErrorCode();
  std::string GetLastError();
  void StatementToOem(std::string& SQL);

  // ---- Settings. ---------------------------------------------------------------------------------
  void SetRowsProcessed(int32_t Value) { RowsProcessed = Value; }
  int32_t GetRowsProcessed() const { return RowsProcessed; }
  void SetBlobSize(int32_t Value);
  int32_t GetBlobSize() const { return BlobSize; }
  void SetMaxFetchCount(int32_t Value);
  int32_t GetMaxFetchCount() const { return MaxFetchCount; }
  void SetUniDirectional(bool Value) { UniDirectional = Value; }
  bool GetUniDirectional() const { return UniDirectional; }
  void SetWantExceptions(bool Value) { WantExceptions = Value; }
  bool GetWantExceptions() const { return WantExceptions; }

  // ---- Row access of the current row. ------------------------------------------------------------
  // A designator of type varInteger is a position in FieldDefs; any other is a name (no case).
  TQuorFieldDef* GetField(const host::Variant& Field);
  bool FindField(const std::string& Name);
  int32_t GetFieldCount();
  std::string GetFieldName(int32_t Index);
  TQuorFieldTypes GetFieldType(const host::Variant& Field);
  int32_t GetFieldSize(const host::Variant& Field);
  int32_t GetFieldLength(const host::Variant& Field);
  int32_t GetFieldDecimals(const host::Variant& Field);
  bool GetFieldNulls(const host::Variant& Field);
  host::Variant GetFieldValue(const host::Variant& Field);
  host::Variant GetOldValue(const host::Variant& Field);
  void SetFieldValue(const host::Variant& Field, const host::Variant& Value);
  bool IsFieldNull(const host::Variant& Field);
  bool IsFieldDirty(const host::Variant& Field);
  bool IsDirty();
  bool CanModify() const { return CursorOpened && !ReadOnly; }
  void ClearField(const std::string& Name);
  void ClearFieldNotNull(const std::string& Name);
  void Clear();
  void ClearNotNull();

  // ---- Blob columns. -----------------------------------------------------------------------------
  void StreamToBlob(const host::Variant& Field, host::TStream* Stream);
  void BlobToStream(const host::Variant& Field, host::TStream* Stream);
  // Save the picture's bitmap, metafile or icon into the column / load it from the column.
  void GraphicToBlob(const host::Variant& Field, host::TPicture* Picture, TQuorGraphicType GraphicType);
  void BlobToGraphic(const host::Variant& Field, host::TPicture* Picture, TQuorGraphicType GraphicType);

  // ---- Conversions for drivers (no statement state; never raise). --------------------------------
  static std::string SetVarToStr(const host::Variant& Value);
  static int32_t SetVarToInt(const host::Variant& Value);
  static double SetVarToFloat(const host::Variant& Value);
  static bool SetVarToBoolean(const host::Variant& Value);
  static double SetVarToDateTime(const host::Variant& Value);
  static host::Variant StrToVarByte(const void* Data, int32_t Len);
  static host::Variant StreamToVarByte(host::TMemoryStream* Stream);
  static std::string StreamToStr(host::TMemoryStream* Stream);

  // ---- State (read by the dataset layer and the driver). -----------------------------------------
  uint8_t* FetchBuffer = nullptr;
  uint8_t* RecordBuffer = nullptr;
  uint8_t* OldRecordBuffer = nullptr;
  uint8_t* FetchIndicators = nullptr;
  uint8_t* Indicators = nullptr;
  uint8_t* OldIndicators = nullptr;
  bool ReadOnly = false;
  bool CursorPrepared = false;
  bool StatementPrepared = false;
  bool CursorOpened = false;
  std::string CursorSQL;
  std::string StatementSQL;
  // Owned; drivers and the dataset layer reach them through -> or .get().
  std::unique_ptr<TQuorFieldDefs> FieldDefs;
  std::unique_ptr<TQuorVariableDefs> CursorVariables;
  std::unique_ptr<TQuorVariableDefs> StatementVariables;
  std::unique_ptr<TQuorVariableDefs> OutVariables;
  int32_t FetchCount = 0;
  int32_t AllocatedFetchCount = 0;
  int32_t FetchIndex = 0;
  int32_t FetchedRows = 0;
  int32_t RecNo = 0;
  int32_t RecordSize = 0;
  int32_t IndicatorSize = 0;
  int32_t RecordCount = 0;
  bool Bof = false;
  bool Eof = false;
  bool UniDirectional = true;
  bool WantExceptions = false;
  std::unique_ptr<TQuorBlobManager> BlobManager;

  host::TNotifyEvent AfterOpen;
  host::TNotifyEvent BeforeOpen;
  host::TNotifyEvent AfterClose;
  host::TNotifyEvent BeforeClose;

 protected:
  TQuorSession* Session = nullptr;
  int32_t BlobSize = 0;
  int32_t RowsProcessed = 0;
  int32_t MaxFetchCount = 25;

  // Protected steps shared with drivers.
  TQuorFieldDef* InternalAddFieldDef(TQuorFieldDefs* Defs, const std::string& Name, TQuorFieldTypes FieldType,
                                     int32_t ExtType, int32_t Size, int32_t Length, int32_t Decimals, bool Nulls,
                                     TQuorKeyIndicator KeyIndicator);
  // Allocates the six row blocks once FetchCount, RecordSize and IndicatorSize are known.
  void InternalAllocOpenBuffer();
  // Destroys the blob streams and releases the row blocks.
  void InternalFreeOpenBuffer();
  // Commits when the session runs no user transaction and commits automatically.
  void InternalAutoCommit();
  // Takes the session's library reference (DBLIB is loaded for the first holder) before a driver call.
  void InternalLibraryHandleNeeded() {
    if (TQuorSession* S = GetSession()) S->InternalLibraryHandleNeeded();
  }
  host::Variant InternalCheckVarValues(const TQuorValues& Values);
  TQuorFieldTypes InternalGetVariableTypeAndLength(const host::Variant& Value, int32_t& Length);
  bool InternalNeedNewVariables(const host::Variant& Values, TQuorVariableDefs* Defs);
  void InternalSetVariables(const host::Variant& Values, TQuorVariableDefs* Defs);
  void InternalClearField(TQuorFieldDef* Column, bool SetNull);

  // Steps of the typed reads: convert the slot of Column (found in the current row, not null).
  // The base converts GetFieldData's variant; a driver reads its own slot forms directly.
  virtual int32_t ReadAsInteger(TQuorFieldDef* Column);
  virtual int64_t ReadAsLargeInt(TQuorFieldDef* Column);
  virtual double ReadAsDouble(TQuorFieldDef* Column);
  virtual std::string ReadAsString(TQuorFieldDef* Column);
  virtual host::TDateTime ReadAsDateTime(TQuorFieldDef* Column);
  // The current value of Column through the variant path.
  host::Variant ColumnValue(TQuorFieldDef* Column);

 private:
  // Owned storage behind the row-block pointers above.
  std::vector<uint8_t> FetchStore, RecordStore, OldRecordStore;
  std::vector<uint8_t> FetchIndicatorStore, IndicatorStore, OldIndicatorStore;

  void SetVariablesFrom(const TQuorValues& Values, TQuorVariableDefs* Defs);
  bool NeedNewVariables(const host::Variant* Items, int32_t Count, bool IsArray, TQuorVariableDefs* Defs);
  void SetVariables(const host::Variant* Items, int32_t Count, bool IsArray, TQuorVariableDefs* Defs);
  bool OpenCursor(std::string& SQL, const TQuorValues& Values, bool AReadOnly, bool ReprepareForUpdate);
  bool OpenPreparedCursor(const TQuorValues& Values, bool AReadOnly);
  // The first fetch after a successful open; AfterOpen fires only when it found a row.
  bool FirstFetch(bool Opened);
  bool AfterOpenIf(bool Result);
  bool RunExecute(const TQuorValues& Values, const std::string* SQL);
  void ClearFetchBlock();
  void CheckCursorOpened();
  void CheckWritable();
  TQuorFieldDef* FindFieldOrRaise(const host::Variant& Field);
  // The column of a typed read, or "Field not found"; nullptr when it is null in the current row.
  TQuorFieldDef* TypedColumn(int32_t Index);
  TQuorFieldDef* TypedColumn(const std::string& Name);
  TQuorBlobStream* BlobOf(TQuorFieldDef* Column);
  host::TGraphic* GraphicOf(host::TPicture* Picture, TQuorGraphicType GraphicType);
  bool SlotInRow(const TQuorFieldDef* Column) const;
  bool NullStateChanged(const TQuorFieldDef* Column);
  void ClearColumns(bool SetNull);
  [[noreturn]] void Abstract(const char* Operation);
};

}  // namespace qor
