// TAsaSQL: the SQL Anywhere statement and cursor, the concrete TQuorSQL of the driver. Every
// abstract step of the base is carried out with DBLIB calls on the session's SQLCA in use:
//   AsaSQL.cpp       prepare, describe with the type mapping, declare/open, close, execute
//   AsaFetch.cpp     block fetch forwards and backwards, positioning, resume, explain
//   AsaRowData.cpp   slot <-> variant conversions, null indicators, positioned changes
//   AsaHostVars.cpp  host-variable binding and long values through temporary SQL variables
// The fetch descriptor holds FetchCount x column-count variables, row after row, each pointing
// straight into FetchBuffer / FetchIndicators, so one array fetch fills the whole block.
// Every column is fetched in one of seven forms: 390 (the Tsqldatetime record), 460 (zero-terminated
// text, also the first bytes of memo and blob columns), 480 (double), 496 (int32), 524 (uint16
// length then bytes), 608 (int64, BIGINT columns) and 624 (one byte, 0 or 1).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "asa/AsaDblib.h"
#include "asa/AsaSession.h"
#include "asa/AsaStatementPool.h"
#include "base/QorSQL.h"

namespace qor {

class TAsaSession;
class TQuorBlobStream;

enum TAsaCursorType : uint8_t { actDefault, actFixedScroll, actInsensitive, actUnique };

// Owns one DBLIB descriptor and releases it, on every path, with the routine that matches how it
// was allocated (alloc_sqlda, alloc_sqlda_noind, or filled by fill_sqlda).
class TAsaSqldaGuard {
 public:
  enum TKind { skIndicators, skNoIndicators, skFilled };
  explicit TAsaSqldaGuard(TKind AKind, SQLDA* APtr = nullptr) : Kind(AKind), Ptr(APtr) {}
  ~TAsaSqldaGuard() { Reset(); }
  TAsaSqldaGuard(const TAsaSqldaGuard&) = delete;
  TAsaSqldaGuard& operator=(const TAsaSqldaGuard&) = delete;

  SQLDA* Get() const { return Ptr; }
  SQLDA* operator->() const { return Ptr; }
  void Reset(SQLDA* P = nullptr) {
    if (Ptr) Free(Kind, Ptr);
    Ptr = P;
  }
  void SetKind(TKind AKind) { Kind = AKind; }
  // Releases D, when not null, with the routine of Kind.
  static void Free(TKind Kind, SQLDA* D);
  // Free, then null the field that held it.
  static void Release(TKind Kind, SQLDA*& D) {
    Free(Kind, D);
    D = nullptr;
  }

 private:
  TKind Kind;
  SQLDA* Ptr;
};

// Variable I of a descriptor (the SQLDA's variables run past its declared one-element array).
inline sqlvar& SqlVar(SQLDA* D, int32_t I) { return (&D->sqlvar[0])[I]; }

class TAsaSQL : public TQuorSQL {
 public:
  explicit TAsaSQL(host::TComponent* AOwner = nullptr);
  ~TAsaSQL() override;

  // ---- Overrides of the statement contract, in slot order. --------------------------------------
  // Descriptor is the SQLDA* whose variable Index is described; its sqltype and sqllen become the
  // fetch form and slot size of the mapping.
  bool InternalInitFieldDef(TQuorFieldDefs* Defs, int32_t Index, void* Descriptor, int32_t LongSize) override;
  bool InternalPrepare(const std::string& SQL) override;
  bool InternalPrepareOpen(const std::string& SQL) override;
  bool InternalDescribePrepare() override;
  bool InternalBindOpenVariables(host::TStrings* List) override;
  bool InternalOpen(bool AReadOnly) override;
  bool InternalDescribeOpen(bool AReadOnly) override;
  void InternalClose() override;
  void InternalUnprepareOpen() override;
  bool InternalPrepareExecute(const std::string& SQL) override;
  bool InternalBindExecVariables(host::TStrings* List) override;
  bool InternalExecute(host::TStrings* List) override;
  void InternalUnprepareExecute() override;
  int32_t InternalGetVariableLength(TQuorFieldTypes FieldType) override;
  int32_t InternalGetVariableExtType(TQuorFieldTypes FieldType) override;
  // Statement is an int16_t* statement number, Descriptor an SQLDA** that receives the descriptor.
  bool InternalBindVariables(void* Statement, TQuorVariableDefs* Variables, void* Descriptor,
                             host::TStrings* List) override;
  bool InternalBindOutVariables(void* Statement, TQuorVariableDefs* Variables, void* Descriptor,
                                host::TStrings* List) override;
  bool InternalFetchFirst() override;
  bool InternalFetchNext() override;
  bool InternalMoveToFirst() override;
  bool InternalMoveToLast() override;
  bool InternalMoveTo(int32_t ARecNo) override;
  TQuorBlobStream* InternalCreateBlobStream(const std::string& FieldName) override;
  bool GetStillInProc() override { return StillInProc; }
  std::string GetTableName() override;
  host::Variant GetFieldData(const uint8_t* Buffer, int32_t Offset, int32_t Size, TQuorFieldTypes FieldType,
                             TQuorBlobStream* Blob) override;
  void PutFieldData(uint8_t* Buffer, int32_t Offset, int32_t Size, TQuorFieldTypes FieldType,
                    const host::Variant& Value, TQuorBlobStream* Blob) override;
  bool Resume() override;
  bool First() override;
  bool Last() override;
  bool Next() override;
  bool Curr() override;
  bool Prev() override;
  bool Modify() override;
  bool Append() override;
  bool Delete() override;
  bool GetNullIndicator(const uint8_t* IndicatorRow, int32_t FieldNo) override;
  void PutNullIndicator(uint8_t* IndicatorRow, int32_t FieldNo, bool Null) override;

  // ---- Services of the SQL Anywhere statement. ---------------------------------------------------
  // Re-fetches the current row with the lock option (raises on a read-only or closed cursor).
  bool Lock();
  // The access plan of the open cursor as text.
  std::string Explain();
  // Runs SQL once without preparing it; RowsProcessed and the automatic commit follow.
  bool ExecuteImmediate(const std::string& SQL);
  // The current row's slot does not hold the stream's whole value.
  bool IsBlobTruncated(TQuorBlobStream* Stream);
  // Copies block row FetchIndex to the current and old row and empties the blob streams.
  void ConvertFetchedBuffers();
  // Cuts trailing blanks of the string columns of the fetched rows (memo columns keep theirs).
  void TrimFetchBuffer();
  // Releases the number in the pool and drops the DBLIB statement; Number keeps its value.
  void InternalDropStatement(int16_t& Number);
  // One statement on its own: immediate when Params is Null, otherwise prepared on a temporary
  // statement number with Params bound as host variables. Neither commits nor counts rows.
  bool InternalLocalExecute(const std::string& SQL, const host::Variant& Params);
  // InternalLocalExecute with the host variables already described in Variables: Fill (when
  // given) sets their values once the statement is prepared.
  bool LocalExecuteWith(const std::string& SQL, TQuorVariableDefs* Variables, const std::function<void()>& Fill);
  // Creates the LONG BINARY connection variable Name and fills it with Length bytes of Data in
  // chunks of at most 32765 bytes. Name is quoted unless it is a plain identifier.
  bool InternalCreateBlobVariable(const std::string& Name, const void* Data, int32_t Length);
  // Drops every variable named in List; the results are not looked at.
  void InternalDropBlobVariables(host::TStrings* List);

  // The text Name stands for in SQL: unchanged when it is a plain identifier, otherwise in double
  // quotes with embedded quotes doubled, so that no name changes the statement it is put into.
  // Always quotes when Always is set (a reserved word is a plain identifier but no name).
  static std::string QuoteVariableName(const std::string& Name, bool Always = false);

  // ---- Published properties. ---------------------------------------------------------------------
  TAsaCursorType GetCursorType() const { return CursorType; }
  void SetCursorType(TAsaCursorType Value) {
    if (Value != CursorType) CursorType = Value;
  }
  TAsaTransIsolation GetTransIsolation() const { return TransIsolation; }
  void SetTransIsolation(TAsaTransIsolation Value) {
    if (Value != TransIsolation) TransIsolation = Value;
  }
  const char* GetCursorName() const { return CursorName; }

  // ---- Fields (read by the dataset layer and the tests). ----------------------------------------
  SQLDA* FetchSqlda = nullptr;   // without indicators; FetchCount x columns, into the block
  SQLDA* CursorSqlda = nullptr;  // input host variables of the cursor
  int16_t CursorStatement = 0;
  SQLDA* ExecSqlda = nullptr;     // input host variables of the executed statement
  SQLDA* ExecOutSqlda = nullptr;  // its output values; null when it returns none
  int16_t ExecStatement = 0;
  bool VariableResult = false;  // the cursor is described at every open
  bool TrimFetched = false;     // the session's TrimBlanks as it was at the open
  char CursorName[31] = {};     // "QOR-<CursorStatement>"
  int16_t CursorNamed = 0;      // the statement CursorName was made for
  TAsaCursorType CursorType = actDefault;
  TAsaTransIsolation TransIsolation = atUnchanged;
  bool StillInProc = false;
  bool FirstFetchPending = false;

 protected:
  // Typed reads straight from the fetch forms; other slot types go through the base's variant.
  std::string SlotText(const uint8_t* P, int32_t Size);
  int32_t ReadAsInteger(TQuorFieldDef* Column) override;
  int64_t ReadAsLargeInt(TQuorFieldDef* Column) override;
  double ReadAsDouble(TQuorFieldDef* Column) override;
  std::string ReadAsString(TQuorFieldDef* Column) override;
  host::TDateTime ReadAsDateTime(TQuorFieldDef* Column) override;

 private:
  friend class TAsaBlobStream;

  // Names of the temporary variables of long parameters: the bound descriptor points at them
  // from the bind until the execute (a deque keeps their addresses while it grows).
  std::deque<std::string> LongParamNames;

  // The session as the driver's own; raises the missing-session error like GetSession.
  TAsaSession* AsaSession();
  SQLCA* Ca();
  TAsaStatementPool& Pool();
  // The session's Check with raise = WantExceptions.
  bool Checked();
  int32_t SqlCount();
  [[noreturn]] void RaiseAsa(int32_t MessageId);
  void CheckOpened();
  void CheckWritable();
  void NeedLibrary();

  // Column build shared by the describe at prepare and at open, for C columns.
  void BuildColumns(int32_t C, bool CursorForm);
  // Restores column names longer than the describe could carry.
  void RestoreLongNames(int32_t C, bool CursorForm);
  // Describes the cursor or statement into a fresh descriptor of Count variables.
  SQLDA* DescribeInto(SQLDA* Old, int32_t Count, bool CursorForm, bool Check);

  // Fetching.
  void ClearBlock();
  void FetchArray(int Kind, int32_t Offset);
  void Position(int Kind, int32_t Offset);
  void SetFetchedRows(int32_t Rows);
  void FetchEpilogue();
  void ShrinkAfterOpen();

  // Positioned changes: the upload of a changed memo or blob column, bound into Var.
  bool BindLongColumn(TQuorFieldDef* Def, sqlvar& Var, host::TStrings* Names);
  std::string LongColumnVariable(const TQuorFieldDef* Def) const;
  void RefreshRecordCount();
  void DropSide(bool Prepared, int16_t& Mine, int16_t& Other);
  // Describes the statement's input (Kind 2) or output (Kind 1) variables: once for the count,
  // then into Sqlda at full size. False when the first describe fails. With no variables Sqlda
  // is left null unless KeepEmpty.
  bool DescribeVariables(int16_t* Number, SQLDA*& Sqlda, int Kind, bool KeepEmpty);
  // Name as it goes into the SQL of the temporary variables: quoted unless a plain identifier
  // that DBLIB does not take for a keyword.
  std::string VariableInSql(const std::string& Name);

  // Runs F (dropping temporary variables) and then puts the SQLCA back as the statement before it
  // left it, so that the check that follows judges that statement, its message included.
  template <class Fn>
  void KeepingOutcome(Fn&& F) {
    SQLCA* C = Ca();
    const SQLCA Saved = *C;
    F();
    *C = Saved;
  }
};

}  // namespace qor
