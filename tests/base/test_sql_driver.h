// A small statement driver over rows held in memory, and a session for it, so that the
// statement core can be tested without a client library. The driver keeps its own slot
// representation (below) and records the calls the base makes to it.
//
// Slots: qtString Size bytes, zero-terminated, cut to Size-1; qtInteger int32; qtFloat,
// qtDate, qtTime, qtDateTime double; qtCurrency int64 scaled by 10000; qtBoolean int16;
// qtBinary uint16 length + at most Size-2 bytes; qtMemo/qtBlob int32 length, data in the
// column's blob stream. Indicators: one int16 per column at FieldNo, -1 null, 0 not null.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/QorBlob.h"
#include "base/QorMessages.h"
#include "base/QorSQL.h"
#include "base/QorSession.h"

namespace qortest {

using namespace qor;
using host::Variant;

// The message of the EQuorException F raises, or a marker when it raises none.
inline std::string MessageOf(const std::function<void()>& F) {
  // Only EQuorException is caught; an exception of another type leaves the helper and fails the
  // test instead of being taken for the marker text.
  try {
    F();
  } catch (const EQuorException& E) {
    return E.Message;
  }
  return "(nothing raised)";
}

// The library and connection hooks do nothing or report success, so a statement can be attached
// without loading anything. Commits are counted and have no other effect.
class TTestSession : public TQuorSession {
 public:
  explicit TTestSession(host::TComponent* Owner = nullptr) : TQuorSession(Owner) {}
  // DestroySession is called here because virtual calls made from it still reach the overrides of
  // this class; from the base destructor they no longer would.
  ~TTestSession() override { DestroySession(); }

  int Commits = 0;
  int AutoCommits = 0;

  int32_t GetLibraryReferenceCount() override { return RefCount; }
  void SetLibraryReferenceCount(int32_t V) override { RefCount = V; }
  std::string GetLibraryPathInUse() override { return {}; }
  void SetLibraryPathInUse(const std::string&) override {}
  void InternalLoadLibrary() override {}
  void InternalUnLoadLibrary() override {}
  void InternalLoadProcs() override {}
  void InternalUnloadLoadProcs() override {}
  // The session serves as its own handle, which gives a non-null value without a real connection.
  void InternalOpenDatabase(void*& AHandle) override { AHandle = this; }
  void InternalCloseDatabase() override {}
  void InternalSetHandle(void*) override {}
  bool Check(void*, int32_t, int32_t, bool) override { return true; }
  // Automatic and explicit commits go to separate counters, so a test can tell which path caused
  // one.
  void InternalCommit(bool Auto) override { (Auto ? AutoCommits : Commits)++; }
  void InternalRollback() override {}
  std::string GetLibraryVersion() override { return "test"; }
  bool Stop() override { return false; }

  // Lets tests flip the flags the automatic commit depends on.
  void SetInTransaction(bool V) { InTransaction = V; }

 private:
  // Static, so the count is shared by all test sessions in the process and outlives each of them.
  static inline int32_t RefCount = 0;
};

// The order of the columns matters: Land indexes a TMemRow by FieldNo without a check, so a row
// needs one value per column, with null where there is none.
struct TMemColumn {
  std::string Name;
  TQuorFieldTypes Type;
  int32_t Size;
  TQuorKeyIndicator Key = kiRegularField;
};

using TMemRow = std::vector<Variant>;

// Declared ahead because the stream's GetBlobSize needs the complete statement class and is
// therefore defined at the end of the header.
class TMemSQL;

// Loads the current row's value on demand, like a driver that reads it from the server.
class TMemBlobStream : public TQuorBlobStream {
 public:
  TMemBlobStream(TQuorBlobManager* M, const std::string& Name) : TQuorBlobStream(M, Name) {}
  int32_t GetBlobSize() override;
  int64_t Read(void* Dest, int64_t Count) override {
    // Asking for the size is what loads the value, so a read that comes before any size query
    // still finds data.
    if (!HasBuffer()) GetBlobSize();
    return TQuorBlobStream::Read(Dest, Count);
  }
  int Loads = 0;
};

// Rows plays the server's table. Land copies a block of it into the fetch buffers, Convert copies
// one row of that block into the record buffers, and Modify or Append turns the record back into a
// row.
class TMemSQL : public TQuorSQL {
 public:
  explicit TMemSQL(host::TComponent* Owner = nullptr) : TQuorSQL(Owner) {}
  ~TMemSQL() override {
    // Closing and unpreparing happen here, while the overrides below and the members they use,
    // such as Calls, still exist. In the base destructor both would be gone.
    Destroying();
    UnprepareOpen();
    UnprepareExecute();
  }

  // The result every cursor statement describes, and its rows.
  std::vector<TMemColumn> Columns;
  // Modify, Append and Delete change this table directly, so a test can check their effect here.
  std::vector<TMemRow> Rows;
  // Output variables the executed statement describes, with the values it returns.
  std::vector<TMemColumn> OutColumns;
  // May be shorter than OutColumns; variables without a value are then left as they are.
  TMemRow OutValues;

  // What the base asked of the driver.
  std::vector<std::string> Calls;
  int Prepares = 0, Unprepares = 0, OpenBinds = 0, ExecBinds = 0, Executes = 0;
  std::vector<TMemRow> Executed;       // values of StatementVariables at each execution
  std::vector<std::string> TempNames;  // the list InternalExecute received, last call
  int32_t StringLength = 21;           // driver's length of string variables
  int32_t BinaryLength = 10;           // driver's length of binary variables

  int CountCalls(const std::string& Name) const {
    return static_cast<int>(std::count(Calls.begin(), Calls.end(), Name));
  }

  // The value of blob column FieldNo in the current row (for the blob stream).
  Variant CurrentValue(int32_t FieldNo) const {
    if (RecNo < 0 || RecNo >= static_cast<int32_t>(Rows.size())) return host::Null();
    return Rows[RecNo][FieldNo];
  }

  // ---- Cursor side. -----------------------------------------------------------------------------
  bool InternalPrepareOpen(const std::string& SQL) override {
    // Recorded before the failure test, so a refused statement shows up in Calls but not in
    // Prepares.
    Calls.push_back("PrepareOpen");
    // This text lets a test make the driver refuse a statement.
    if (SQL == "fail") return false;
    ++Prepares;
    for (const TMemColumn& C : Columns) {
      InternalAddFieldDef(FieldDefs.get(), C.Name, C.Type, 100 + C.Type, C.Size, C.Size, 0, true, C.Key);
    }
    // Both sizes must be set before the buffers are allocated, since Land fills FetchCount times
    // each of them. Five columns give an IndicatorSize of 10.
    RecordSize = FieldDefs->Size();
    IndicatorSize = 2 * FieldDefs->GetCount();
    FetchCount = MaxFetchCount;
    InternalAllocOpenBuffer();
    // Streams from an earlier prepare are dropped before each memo or blob column gets its own, so
    // none stays behind for a column that no longer exists.
    BlobManager->Clear();
    for (TQuorFieldDef* D : FieldDefs->GetList())
      if (QorIsBlobType(D->FieldType)) InternalCreateBlobStream(D->Name);
    return TQuorSQL::InternalPrepareOpen(SQL);
  }
  bool InternalBindOpenVariables(host::TStrings*) override {
    ++OpenBinds;
    CursorVariables->Bound = true;
    return true;
  }
  bool InternalOpen(bool RO) override {
    Calls.push_back(RO ? "OpenRead" : "OpenWrite");
    TQuorSQL::InternalOpen(RO);
    // Set after the base step, so the number of rows is what stands whatever the base stored
    // there.
    RecordCount = static_cast<int32_t>(Rows.size());
    return true;
  }
  void InternalClose() override {
    // Tested before the base step, while the flag still tells the state on entry. Closing a cursor
    // that is not open records no "Close" and requests no commit.
    if (CursorOpened) {
      Calls.push_back("Close");
      InternalAutoCommit();
    }
    TQuorSQL::InternalClose();
  }
  void InternalUnprepareOpen() override {
    ++Unprepares;
    TQuorSQL::InternalUnprepareOpen();
  }
  bool InternalPrepare(const std::string& SQL) override {
    // One text prepares both sides. If the cursor side refuses it, the execute side is not
    // touched.
    return InternalPrepareOpen(SQL) && TQuorSQL::InternalPrepareExecute(SQL);
  }
  TQuorBlobStream* InternalCreateBlobStream(const std::string& Name) override {
    return new TMemBlobStream(BlobManager.get(), Name);
  }

  // ---- Movement: blocks of FetchCount rows from BlockStart. --------------------------------------
  bool InternalFetchFirst() override {
    Calls.push_back("FetchFirst");
    return Land(0, 0);
  }
  bool InternalFetchNext() override {
    Calls.push_back("FetchNext");
    // Inside the block only the index moves; at its end a new block starts at the next row. With
    // FetchCount 2, the move from row 1 has FetchIndex 1 and FetchedRows 2, so it calls Land(2,
    // 0).
    if (FetchIndex + 1 < FetchedRows) return Step(+1);
    return Land(RecNo + 1, 0);
  }
  // The same move as InternalFetchFirst, but it requires an open cursor and leaves no entry in
  // Calls.
  bool First() override {
    CheckOpen();
    return Land(0, 0);
  }
  bool Next() override {
    CheckOpen();
    return InternalFetchNext();
  }
  bool Prev() override {
    CheckOpen();
    if (FetchIndex > 0 && FetchedRows > 0) return Step(-1);
    // On or before the first row nothing is loaded and the position stays; only Bof reports the
    // failed move.
    if (RecNo <= 0) {
      Bof = true;
      return false;
    }
    // The new block is placed so that it ends at the previous row where possible. With FetchCount
    // 3 and RecNo 5 at index 0, Start is 2 and the index is 2, which is row 4.
    const int32_t Start = std::max(0, RecNo - FetchCount);
    return Land(Start, RecNo - 1 - Start);
  }
  bool Last() override {
    CheckOpen();
    const int32_t N = static_cast<int32_t>(Rows.size());
    // Loads the final block. With no rows Start is 0 and the index is -1, so Land sets both Bof
    // and Eof and returns false.
    const int32_t Start = std::max(0, N - FetchCount);
    return Land(Start, N - 1 - Start);
  }
  bool Curr() override {
    CheckOpen();
    if (RecNo < 0 || RecNo >= static_cast<int32_t>(Rows.size())) return false;
    // RecNo - FetchIndex is the start of the present block, so the same rows are read again from
    // Rows. Edits in the record buffer that were not saved by Modify are overwritten.
    return Land(RecNo - FetchIndex, FetchIndex);
  }
  bool InternalMoveToFirst() override {
    // Stands before the first row with an empty block, so the next InternalFetchNext loads from
    // RecNo + 1, which is row 0.
    RecNo = -1;
    FetchedRows = 0;
    FetchIndex = 0;
    Bof = true;
    return true;
  }
  bool InternalMoveToLast() override {
    // Stands one past the last row with an empty block, so Prev takes the loading path and lands
    // on the last row.
    RecNo = static_cast<int32_t>(Rows.size());
    FetchedRows = 0;
    FetchIndex = 0;
    Eof = true;
    return true;
  }
  bool InternalMoveTo(int32_t N) override {
    if (N < 0 || N >= static_cast<int32_t>(Rows.size())) {
      // A target outside the table empties the block but keeps RecNo, so Curr can still reload the
      // row it points to.
      FetchedRows = 0;
      FetchIndex = 0;
      return false;
    }
    return Land(N, 0);
  }

  // ---- Row changes. -----------------------------------------------------------------------------
  bool Modify() override {
    CheckOpen();
    // Tested before the position, so a read-only cursor raises even when there is no current row.
    if (ReadOnly) RaiseLastError(QorLoadStr(QUOR_ERR_CURS_READ_ONLY), 0);
    if (RecNo < 0 || RecNo >= static_cast<int32_t>(Rows.size())) return false;
    // The whole record is converted back, so columns that were not edited are rewritten from their
    // slots as well.
    Rows[RecNo] = CurrentRecord();
    InternalAutoCommit();
    return true;
  }
  bool Append() override {
    CheckOpen();
    // The row goes to the end of the table and the cursor does not move to it; the block shows it
    // only after a later Land.
    Rows.push_back(CurrentRecord());
    InternalAutoCommit();
    return true;
  }
  bool Delete() override {
    CheckOpen();
    if (RecNo < 0 || RecNo >= static_cast<int32_t>(Rows.size())) return false;
    // Later rows move down by one while RecNo and the block stay as they are. Curr then loads the
    // row that followed the deleted one, or returns false if there was none.
    Rows.erase(Rows.begin() + RecNo);
    InternalAutoCommit();
    return true;
  }

  // ---- Execute side. ----------------------------------------------------------------------------
  bool InternalBindExecVariables(host::TStrings* List) override {
    ++ExecBinds;
    // Each bind describes the output variables anew; without clearing, a second bind would add
    // them twice.
    OutVariables->Clear();
    for (const TMemColumn& C : OutColumns)
      InternalAddFieldDef(OutVariables.get(), C.Name, C.Type, 100 + C.Type, C.Size, C.Size, 0, true, kiRegularField);
    // The buffer can be sized only after the last variable is added, because the total is not
    // known earlier.
    OutVariables->SetBufSize(OutVariables->Size());
    for (TQuorFieldDef* D : StatementVariables->GetList())
      if (QorIsBlobType(D->FieldType)) List->Add("blobparam" + std::to_string(D->FieldNo));
    StatementVariables->Bound = true;
    return true;
  }
  bool InternalExecute(host::TStrings* List) override {
    ++Executes;
    // The values are read back from the variable buffer, so Executed shows what reached the slots,
    // for example a text already cut to its length. Null indicators are not consulted.
    TMemRow Values;
    for (TQuorFieldDef* D : StatementVariables->GetList())
      Values.push_back(GetFieldData(StatementVariables->GetBuffer(), D->Offset, D->Size, D->FieldType, nullptr));
    Executed.push_back(Values);
    // Stops at the shorter of the two lists, so a surplus value has no variable to overrun.
    for (size_t I = 0; I < OutValues.size() && I < OutVariables->GetList().size(); ++I) {
      TQuorFieldDef* D = OutVariables->GetItem(static_cast<int32_t>(I));
      PutFieldData(OutVariables->GetBuffer(), D->Offset, D->Size, D->FieldType, OutValues[I], nullptr);
    }
    TempNames.clear();
    for (int I = 0; I < List->GetCount(); ++I) TempNames.push_back(List->Get(I));
    // Reports the number of statement variables, a figure a test can predict: three variables give
    // 3.
    SetRowsProcessed(static_cast<int32_t>(Values.size()));
    InternalAutoCommit();
    return true;
  }
  int32_t InternalGetVariableLength(TQuorFieldTypes T) override {
    switch (T) {
      case qtString: return StringLength;
      case qtInteger: return 4;
      case qtBoolean: return 2;
      case qtBinary: return BinaryLength;
      case qtUnknown: return 0;
      default: return 8;
    }
  }
  int32_t InternalGetVariableExtType(TQuorFieldTypes T) override { return 100 + T; }

  // ---- Slots. -----------------------------------------------------------------------------------
  Variant GetFieldData(const uint8_t* Buffer, int32_t Offset, int32_t Size, TQuorFieldTypes T,
                       TQuorBlobStream* Blob) override {
    const uint8_t* P = Buffer + Offset;
    switch (T) {
      case qtString:
        // The length search stops at Size, so a slot without a terminator is not read past its
        // end.
        return Variant(std::string(reinterpret_cast<const char*>(P), strnlen(reinterpret_cast<const char*>(P), Size)));
      case qtInteger: return Variant(Load<int32_t>(P));
      case qtFloat: return Variant(Load<double>(P));
      case qtCurrency: return Variant(host::Currency::FromScaled(Load<int64_t>(P)));
      case qtDate:
      case qtTime:
      case qtDateTime: return Variant::FromDate(Load<double>(P));
      case qtBoolean: return Variant(Load<int16_t>(P) != 0);
      case qtBinary: {
        // The stored length is capped by the room after the two-byte prefix: a slot of 10 yields
        // at most 8 bytes. Length 0 comes back as null, because StrToVarByte returns null for it.
        const int32_t N = std::min<int32_t>(Load<uint16_t>(P), Size - 2);
        return StrToVarByte(P + 2, N);
      }
      case qtMemo:
      case qtBlob: {
        if (!Blob) {  // a long host variable holds its bytes in the slot
          if (T == qtMemo) return Variant(std::string(reinterpret_cast<const char*>(P), Size));
          return StrToVarByte(P, Size);
        }
        // The size is asked first because that loads the value. Position then goes back to 0,
        // since an earlier read may have left it further on.
        std::string Data(static_cast<size_t>(Blob->GetBlobSize()), '\0');
        Blob->Position = 0;
        Blob->Read(Data.data(), static_cast<int64_t>(Data.size()));
        return T == qtMemo ? Variant(Data) : StrToVarByte(Data.data(), static_cast<int32_t>(Data.size()));
      }
      default: return host::Null();
    }
  }
  void PutFieldData(uint8_t* Buffer, int32_t Offset, int32_t Size, TQuorFieldTypes T, const Variant& V,
                    TQuorBlobStream* Blob) override {
    uint8_t* P = Buffer + Offset;
    switch (T) {
      case qtString: {
        const std::string S = SetVarToStr(V);
        // Clearing the whole slot supplies the terminator and gives equal texts equal bytes, with
        // no remains of a longer text behind them.
        std::memset(P, 0, Size);
        if (Size > 0) std::memcpy(P, S.data(), std::min<size_t>(S.size(), Size - 1));
        break;
      }
      case qtInteger: Store(P, SetVarToInt(V)); break;
      case qtFloat: Store(P, SetVarToFloat(V)); break;
      // The amount is kept as a whole number of ten-thousandths: 12.5 is stored as 125000.
      case qtCurrency: Store(P, static_cast<int64_t>(SetVarToFloat(V) * 10000)); break;
      case qtDate:
      case qtTime:
      case qtDateTime: Store(P, SetVarToDateTime(V)); break;
      case qtBoolean: Store(P, static_cast<int16_t>(SetVarToBoolean(V) ? 1 : 0)); break;
      case qtBinary: {
        const std::string S = Bytes(V);
        // Two bytes of the slot belong to the length, so a slot of 10 takes 8 data bytes and the
        // rest of a longer value is dropped.
        const uint16_t N = static_cast<uint16_t>(std::min<size_t>(S.size(), Size - 2));
        Store(P, N);
        std::memcpy(P + 2, S.data(), N);
        break;
      }
      case qtMemo:
      case qtBlob: {
        const std::string S = Bytes(V);
        // Without a stream the bytes go straight into the slot, cut to Size and with no length in
        // front, which is how GetFieldData reads them back.
        if (!Blob) {
          std::memcpy(P, S.data(), std::min<size_t>(S.size(), Size));
          break;
        }
        // The stream is emptied first so that a shorter value keeps no tail of the old one. The
        // slot receives only the length.
        Blob->Clear();
        Blob->Write(S.data(), static_cast<int64_t>(S.size()));
        Store(P, static_cast<int32_t>(S.size()));
        break;
      }
      default: break;
    }
  }
  bool GetNullIndicator(const uint8_t* Row, int32_t FieldNo) override {
    // A column whose indicator lies outside the row counts as null. With IndicatorSize 10, column
    // 4 ends exactly at byte 10 and is read, while column 5 would end at 12.
    if (!Row || FieldNo < 0 || 2 * FieldNo + 2 > IndicatorSize) return true;
    return Load<int16_t>(Row + 2 * FieldNo) == -1;
  }
  void PutNullIndicator(uint8_t* Row, int32_t FieldNo, bool Null) override {
    if (!Row || FieldNo < 0 || 2 * FieldNo + 2 > IndicatorSize) return;
    Store(Row + 2 * FieldNo, static_cast<int16_t>(Null ? -1 : 0));
  }

  // Exposes the protected steps to tests.
  using TQuorSQL::InternalAddFieldDef;
  using TQuorSQL::InternalCheckVarValues;
  using TQuorSQL::InternalGetVariableTypeAndLength;
  using TQuorSQL::InternalNeedNewVariables;
  using TQuorSQL::InternalSetVariables;

 private:
  template <class T>
  static T Load(const uint8_t* P) {
    T V;
    // A slot need not be aligned for T, so the value is copied bytewise; reading through a cast
    // pointer would be undefined behaviour.
    std::memcpy(&V, P, sizeof V);
    return V;
  }
  template <class T>
  static void Store(uint8_t* P, T V) {
    std::memcpy(P, &V, sizeof V);
  }
  static std::string Bytes(const Variant& V) {
    // Byte arrays keep their raw content, zero bytes included; other values go through their text
    // form.
    if (host::VarIsByteArray(V)) return host::VarByteArrayToString(V);
    return SetVarToStr(V);
  }
  void CheckOpen() {
    if (!CursorOpened) RaiseLastError(QorLoadStr(QUOR_ERR_CURS_NOT_OPENED), 0);
  }

  // Fills the block with the rows from Start and makes row Start+Index current.
  bool Land(int32_t Start, int32_t Index) {
    const int32_t N = static_cast<int32_t>(Rows.size());
    if (FetchBuffer) std::memset(FetchBuffer, 0, static_cast<size_t>(FetchCount) * RecordSize);
    // Filling with 0xFF makes each int16 indicator read as -1, so rows the loop does not reach
    // count as null.
    if (FetchIndicators) std::memset(FetchIndicators, 0xFF, static_cast<size_t>(FetchCount) * IndicatorSize);
    // The last block may be short: 5 rows, Start 3 and FetchCount 3 give 2. A Start beyond the
    // table gives 0, not a negative count.
    FetchedRows = std::clamp(N - Start, 0, FetchCount);
    for (int32_t R = 0; R < FetchedRows; ++R) {
      for (TQuorFieldDef* D : FieldDefs->GetList()) {
        const Variant& V = Rows[Start + R][D->FieldNo];
        uint8_t* Row = FetchBuffer + R * RecordSize;
        uint8_t* Ind = FetchIndicators + R * IndicatorSize;
        PutNullIndicator(Ind, D->FieldNo, V.IsNull());
        // The slot of a null column keeps the zero bytes written above.
        if (V.IsNull()) continue;
        // A block holds only the length of a memo or blob; the data waits until a stream asks for
        // it. PutFieldData without a stream would copy the data itself into the slot.
        if (QorIsBlobType(D->FieldType))
          Store(Row + D->Offset, static_cast<int32_t>(Bytes(V).size()));
        else
          PutFieldData(Row, D->Offset, D->Size, D->FieldType, V, nullptr);
      }
    }
    // A failed move keeps RecNo. When the block is empty, Convert then leaves a record of zero
    // bytes with all columns null.
    if (Index < 0 || Index >= FetchedRows) {
      if (Start >= N) Eof = true;
      if (Start + Index < 0) Bof = true;
      FetchIndex = 0;
      Convert();
      return false;
    }
    FetchIndex = Index;
    RecNo = Start + Index;
    Bof = Eof = false;
    Convert();
    return true;
  }
  bool Step(int32_t By) {
    // There is no range test here; InternalFetchNext and Prev make sure first that the target lies
    // in the block.
    FetchIndex += By;
    RecNo += By;
    Convert();
    return true;
  }
  void Convert() {
    if (!RecordBuffer || !Indicators) return;
    std::memcpy(RecordBuffer, FetchBuffer + FetchIndex * RecordSize, RecordSize);
    // The old copies are taken from the fresh record, so directly after a move no column differs
    // from its old value.
    std::memcpy(OldRecordBuffer, RecordBuffer, RecordSize);
    std::memcpy(Indicators, FetchIndicators + FetchIndex * IndicatorSize, IndicatorSize);
    std::memcpy(OldIndicators, Indicators, IndicatorSize);
    // The streams still hold data of the row just left; emptying them makes the next size query
    // load from the new one.
    BlobManager->ClearBlobs();
  }
  TMemRow CurrentRecord() {
    TMemRow Row;
    // Null is asked first, because the zero bytes of a null slot would otherwise come back as 0 or
    // an empty text.
    for (TQuorFieldDef* D : FieldDefs->GetList())
      Row.push_back(GetNullIndicator(Indicators, D->FieldNo) ? host::Null() : GetFieldValue(Variant(D->FieldNo)));
    return Row;
  }
};

inline int32_t TMemBlobStream::GetBlobSize() {
  const int32_t Base = TQuorBlobStream::GetBlobSize();
  // A size above zero means the value is loaded already. Modified protects a stream that was
  // emptied on purpose from being refilled. An unmodified empty or null value is looked up again,
  // and counted in Loads, on each call.
  if (Base > 0 || Modified) return Base;
  Clear();
  ++Loads;
  auto* SQL = static_cast<TMemSQL*>(Manager->SQL);
  const Variant V = SQL->CurrentValue(GetFieldNo());
  if (V.IsNull()) return 0;
  const std::string Data = host::VarIsByteArray(V) ? host::VarByteArrayToString(V) : host::VarToStr(V);
  Buffer.assign(Data.begin(), Data.end());
  // Size is set by hand because assigning to the buffer does not update it.
  Size = static_cast<int32_t>(Data.size());
  return Size;
}

}  // namespace qortest
