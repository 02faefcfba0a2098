// A small dataset over a vector of rows, written for the framework's tests
// and benchmark. It implements the subclass protocol the way a database
// dataset does: its own record-buffer layout, a cursor with cracks before the
// first and after the last row, bookmarks, blobs through streams, and hooks
// that let a test make a step fail.
//
// Record buffer: [row area: each column's field buffer at its offset]
// [calculated fields: flag byte + DataSize per field] [bookmark: int32 row
// id, int32 flag] [null indicators: one byte per column, 1 = null].
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/DB.h"

namespace hosttest {

using namespace host;

struct TMemColumn {
  std::string Name;
  TFieldType Type;
  int32_t Size = 0;
  bool Required = false;
};

class TMemDataSet : public TDataSet {
 public:
  explicit TMemDataSet(TComponent* AOwner = nullptr);
  ~TMemDataSet() override;

  // Columns may be changed only while closed.
  void SetColumns(std::vector<TMemColumn> Columns);
  // Adds a row of values (Null for a null cell) while closed or open; an
  // open dataset does not see it until it rereads.
  void AddRow(const std::vector<Variant>& Values);
  int RowCountStored() const { return static_cast<int>(FRows.size()); }
  void ClearRows() { FRows.clear(); }
  // The stored value of a cell, Null when null (what a post wrote).
  Variant StoredValue(int Row, int Column) const;
  void SetStoredValue(int Row, int Column, const Variant& Value);

  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // Translate maps ANSI <-> OEM when set.
  bool OemConvert = false;

  // Test hooks: each runs at the start of its step and may raise.
  std::function<void()> OnInternalEdit, OnInternalPost, OnInternalDelete, OnInternalRefresh;
  // Runs in OpenCursor before the framework's part, where a database
  // dataset opens its statement; it may raise.
  std::function<void()> OnOpenCursor;
  // The record the filter state reads and writes (a key record), and a way
  // to initialise one as the framework does for new records.
  TRecordBuffer SearchBuffer = nullptr;
  void InitKeyRecord(TRecordBuffer Buffer) { InitRecord(Buffer); }
  // How often the overrides were reached.
  int CloseCursorCalls = 0, DoBeforeEditCalls = 0, LookupCalls = 0;
  // GetRecord fails (grError, raising when asked to check) on this row index.
  int FailAtRow = -1;
  int GetRecordCalls = 0;

  // Protocol members the tests look at directly.
  using TDataSet::ActiveBuffer;
  using TDataSet::GetActiveRecord;
  using TDataSet::GetBuffer;
  using TDataSet::GetRecordBufferCount;
  using TDataSet::Resync;
  using TDataSet::SetActiveRecord;
  using TDataSet::TempBuffer;
  int RowIdOf(TRecordBuffer Buffer) const;
  TBookmarkFlag FlagOf(TRecordBuffer Buffer) { return GetBookmarkFlag(Buffer); }
  int CursorIndex() const { return FCursor; }

  // The master source this dataset follows (for IsLinkedTo).
  TDataSource* MasterSource = nullptr;
  TDataSource* GetDataSource() override { return MasterSource; }
  using TComponent::SetComponentStateFlag;
  using TDataSet::GetCalcFields;
  using TDataSet::RestoreState;
  using TDataSet::SetTempState;

  bool GetCanModify() override { return !FReadOnly; }
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNo(int Value) override;
  bool GetFieldData(TField* Field, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  using TDataSet::BookmarkValid;
  bool BookmarkValid(TBookmark Bookmark) override;
  int CompareBookmarks(TBookmark Bookmark1, TBookmark Bookmark2) override;
  bool GetCurrentRecord(TRecordBuffer Buffer) override;
  int Translate(const char* Src, char* Dest, bool ToOem) override;
  Variant Lookup(std::string_view KeyFields, const Variant& KeyValues, std::string_view ResultFields) override {
    ++LookupCalls;
    return TDataSet::Lookup(KeyFields, KeyValues, ResultFields);
  }

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  uint16_t GetRecordSize() override { return static_cast<uint16_t>(FRowSize); }
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalClose() override;
  void InternalDelete() override;
  void InternalFirst() override { FCursor = -1; }
  void InternalGotoBookmark(TBookmark Bookmark) override;
  void InternalInitFieldDefs() override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InternalLast() override { FCursor = static_cast<int>(FRows.size()); }
  void InternalOpen() override;
  void InternalPost() override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  bool IsCursorOpen() override { return FOpen; }
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  void InternalCancel() override { FPendingBlobs.clear(); }
  void InternalEdit() override;
  void InternalRefresh() override {
    if (OnInternalRefresh) OnInternalRefresh();
  }
  void OpenCursor(bool InfoQuery) override {
    if (OnOpenCursor && !InfoQuery) OnOpenCursor();
    TDataSet::OpenCursor(InfoQuery);
  }
  void CloseCursor() override {
    ++CloseCursorCalls;
    TDataSet::CloseCursor();
  }
  void DoBeforeEdit() override {
    ++DoBeforeEditCalls;
    TDataSet::DoBeforeEdit();
  }
  void InternalInsert() override;
  void InitRecord(TRecordBuffer Buffer) override;
  void ClearCalcFields(TRecordBuffer Buffer) override;

 private:
  friend class TMemBlobStream;
  struct Row {
    int32_t Id;
    std::string Data;  // row area then indicators
    std::map<int, std::string> Blobs;
  };
  TRecordBuffer GetActiveRecBuf();
  int IndexOfId(int32_t Id) const;
  int Offset(int Column) const { return FOffsets[Column]; }
  int ColumnSize(int Column) const;
  void StoreBuffer(Row& R, TRecordBuffer Buffer);
  int InsertRow(TRecordBuffer Buffer, int At);

  std::vector<TMemColumn> FColumns;
  std::vector<int> FOffsets;
  std::vector<int> FSizes;
  std::vector<Row> FRows;
  std::map<int, std::string> FPendingBlobs;  // column -> value written since the record was fetched
  std::vector<char> FOldBuffer;
  int FRowSize = 0;
  int FBookmarkOffset = 0;
  int FIndicatorOffset = 0;
  int FBufferSize = 0;
  int FCursor = -1;
  int FInsertAt = 0;
  int32_t FNextId = 1;
  bool FOpen = false;
  bool FReadOnly = false;
};

}  // namespace hosttest
