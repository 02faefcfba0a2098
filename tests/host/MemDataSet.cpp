// The in-memory test dataset: the subclass protocol over a vector of rows.
#include "tests/host/MemDataSet.h"

#include <algorithm>
#include <cstring>

#include "host/System.h"

namespace hosttest {

namespace {

// A bookmark holds the row's Id in bytes 0 to 3 and its TBookmarkFlag in byte 4. It names the row
// by Id rather than by position, so it still finds its row after other rows are inserted or
// deleted.
constexpr int kBookmarkSize = 8;

// Bytes one cell takes in the packed row: a string has room for its terminating zero, ftVarBytes
// for a two-byte length in front. ID ftInteger and NAME ftString of 20 give 4 + 21 = 25 bytes.
int DataSizeOf(const TMemColumn& C) {
  switch (C.Type) {
    case ftString: return C.Size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc: return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime: return 8;
    case ftBytes: return C.Size;
    case ftVarBytes: return C.Size + 2;
    default: return 0;  // blobs live beside the row
  }
}

// Writes a value in the binary layout that GetFieldData later hands to the field unchanged. Nulls
// don't come here: the callers set the column's null flag instead. Every number goes through
// memcpy because cells are packed without padding, so an integer after a 21-byte string starts at
// an unaligned address.
void EncodeCell(const TMemColumn& C, const Variant& V, char* Dest) {
  switch (C.Type) {
    case ftString: {
      std::string S = V.AsString();
      // Cuts the value to the column's size, then clears the whole cell, so the terminator is
      // there and nothing of a longer earlier value remains. With Size 3, "abcd" is stored as
      // "abc" and a zero.
      S.resize(std::min<size_t>(S.size(), static_cast<size_t>(C.Size)));
      std::memset(Dest, 0, static_cast<size_t>(C.Size) + 1);
      std::memcpy(Dest, S.data(), S.size());
      break;
    }
    case ftSmallint: {
      int16_t x = static_cast<int16_t>(V.AsInteger());
      std::memcpy(Dest, &x, 2);
      break;
    }
    case ftWord: {
      uint16_t x = static_cast<uint16_t>(V.AsInteger());
      std::memcpy(Dest, &x, 2);
      break;
    }
    case ftBoolean: {
      int16_t x = V.AsBoolean() ? 1 : 0;
      std::memcpy(Dest, &x, 2);
      break;
    }
    case ftInteger:
    case ftAutoInc: {
      int32_t x = V.AsInteger();
      std::memcpy(Dest, &x, 4);
      break;
    }
    case ftLargeint: {
      int64_t x = V.AsInt64();
      std::memcpy(Dest, &x, 8);
      break;
    }
    case ftFloat:
    case ftCurrency: {
      double x = V.AsDouble();
      std::memcpy(Dest, &x, 8);
      break;
    }
    case ftDate: {
      // The day number fills only the first four of the cell's eight bytes; the rest is zeroed. A
      // time is stored likewise, as milliseconds, while a date with time is one double of
      // milliseconds.
      int32_t x = DateTimeToTimeStamp(V.AsDateTime()).Date;
      std::memset(Dest, 0, 8);
      std::memcpy(Dest, &x, 4);
      break;
    }
    case ftTime: {
      int32_t x = DateTimeToTimeStamp(V.AsDateTime()).Time;
      std::memset(Dest, 0, 8);
      std::memcpy(Dest, &x, 4);
      break;
    }
    case ftDateTime: {
      double x = TimeStampToMSecs(DateTimeToTimeStamp(V.AsDateTime()));
      std::memcpy(Dest, &x, 8);
      break;
    }
    case ftBytes:
    case ftVarBytes: {
      std::string S = VarIsByteArray(V) ? VarByteArrayToString(V) : V.AsString();
      S.resize(std::min<size_t>(S.size(), static_cast<size_t>(C.Size)));
      std::memset(Dest, 0, static_cast<size_t>(DataSizeOf(C)));
      if (C.Type == ftVarBytes) {
        // The length in front records how many bytes are real, as the zero padding behind them
        // can't be told from data.
        uint16_t L = static_cast<uint16_t>(S.size());
        std::memcpy(Dest, &L, 2);
        std::memcpy(Dest + 2, S.data(), S.size());
      } else {
        std::memcpy(Dest, S.data(), S.size());
      }
      break;
    }
    default: break;
  }
}

// The reverse of EncodeCell; each case must read the width and layout written there. The caller
// checks the null flag first, since a null cell has no marker of its own in its bytes.
Variant DecodeCell(const TMemColumn& C, const char* Src) {
  switch (C.Type) {
    case ftString: return Variant(std::string(Src, strnlen(Src, static_cast<size_t>(C.Size))));
    case ftSmallint: {
      int16_t x;
      std::memcpy(&x, Src, 2);
      return Variant(static_cast<int32_t>(x));
    }
    case ftWord: {
      uint16_t x;
      std::memcpy(&x, Src, 2);
      return Variant(static_cast<int32_t>(x));
    }
    case ftBoolean: {
      int16_t x;
      std::memcpy(&x, Src, 2);
      return Variant(x != 0);
    }
    case ftInteger:
    case ftAutoInc: {
      int32_t x;
      std::memcpy(&x, Src, 4);
      return Variant(x);
    }
    case ftLargeint: {
      int64_t x;
      std::memcpy(&x, Src, 8);
      return Variant::FromInt64(x);
    }
    case ftFloat:
    case ftCurrency: {
      double x;
      std::memcpy(&x, Src, 8);
      return Variant(x);
    }
    case ftDate: {
      TTimeStamp T;
      std::memcpy(&T.Date, Src, 4);
      T.Time = 0;
      return Variant::FromDate(TimeStampToDateTime(T));
    }
    case ftTime: {
      TTimeStamp T;
      std::memcpy(&T.Time, Src, 4);
      // A time stamp needs a day as well; DateDelta is day zero of the date-time scale, which
      // leaves just the fraction of the day.
      T.Date = DateDelta;
      return Variant::FromDate(TimeStampToDateTime(T));
    }
    case ftDateTime: {
      double x;
      std::memcpy(&x, Src, 8);
      return Variant::FromDate(TimeStampToDateTime(MSecsToTimeStamp(x)));
    }
    // Fixed bytes come back at full width with their padding, variable ones at their recorded
    // length: "ab" in a column of 4 reads as four bytes here, but as two from ftVarBytes.
    case ftBytes: return Variant(std::string(Src, static_cast<size_t>(C.Size)));
    case ftVarBytes: {
      uint16_t L;
      std::memcpy(&L, Src, 2);
      return Variant(std::string(Src + 2, std::min<size_t>(L, C.Size)));
    }
    default: return Null();
  }
}

}  // namespace

// A blob value of the active record: reads see what was written since the
// record was fetched, else the stored row's value; writes replace it until
// the record is posted or cancelled.
class TMemBlobStream : public TStream {
 public:
  // Chooses the starting content. bmWrite empties the pending value at once and sets the null
  // flag, so opening and closing such a stream without a write leaves the field null. The other
  // modes copy the pending value if there is one, else the blob of the stored row with the
  // buffer's Id; if neither exists, the content is empty.
  TMemBlobStream(TMemDataSet* DS, TField* Field, TBlobStreamMode Mode, TRecordBuffer Rec)
      : FDS(DS), FField(Field), FCol(Field->GetFieldNo() - 1), FMode(Mode), FRec(Rec) {
    auto P = DS->FPendingBlobs.find(FCol);
    if (Mode == bmWrite) {
      DS->FPendingBlobs[FCol].clear();
      FModified = true;
      SetNull(true);
    } else if (P != DS->FPendingBlobs.end()) {
      FData = P->second;
    } else if (Rec) {
      int i = DS->IndexOfId(DS->RowIdOf(Rec));
      if (i >= 0) {
        auto B = DS->FRows[i].Blobs.find(FCol);
        if (B != DS->FRows[i].Blobs.end()) FData = B->second;
      }
    }
  }
  // Reports the change once, when the stream is closed, not at each write. SetModified is also
  // what lets CreateBlobStream open the field for writing again. Exceptions from the event are
  // swallowed because one leaving a destructor would end the program.
  ~TMemBlobStream() override {
    if (!FModified) return;
    if (auto* B = dynamic_cast<TBlobField*>(FField)) B->SetModified(true);
    try {
      FDS->DataEvent(deFieldChange, FField);
    } catch (...) {
    }
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    const std::string& D = FMode == bmWrite ? FDS->FPendingBlobs[FCol] : FData;
    // Gives no more than what is left: at position 8 of 10 bytes, a request for 4 returns 2.
    int64_t N = std::max<int64_t>(0, std::min<int64_t>(Count, static_cast<int64_t>(D.size()) - FPos));
    std::memcpy(Buffer, D.data() + FPos, static_cast<size_t>(N));
    FPos += N;
    return N;
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (FMode == bmRead) return 0;
    std::string& D = FDS->FPendingBlobs[FCol];
    // The first write of a bmReadWrite stream starts from the existing value, so bytes it doesn't
    // touch survive: "J" written at the start of "hello" gives "Jello".
    if (FMode == bmReadWrite && !FModified) D = FData;
    // Only ever grows the value; a gap left by seeking past the end is filled with zero bytes.
    if (static_cast<int64_t>(D.size()) < FPos + Count) D.resize(static_cast<size_t>(FPos + Count));
    std::memcpy(D.data() + FPos, Buffer, static_cast<size_t>(Count));
    FPos += Count;
    FModified = true;
    SetNull(D.empty());
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t Size = static_cast<int64_t>((FMode == bmWrite ? FDS->FPendingBlobs[FCol] : FData).size());
    int64_t P = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : Size + Offset;
    if (P < 0) throw EStreamError("Seek before the start of a blob");
    return FPos = P;
  }

 private:
  void SetNull(bool Null) {
    if (FRec) FRec[FDS->FIndicatorOffset + FCol] = Null ? 1 : 0;
  }
  TMemDataSet* FDS;
  TField* FField;
  int FCol;
  TBlobStreamMode FMode;
  TRecordBuffer FRec;
  std::string FData;
  int64_t FPos = 0;
  bool FModified = false;
};

TMemDataSet::TMemDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

// Close has to run here, while this class still exists: once the base destructor runs, virtual
// calls no longer reach InternalClose and the other overrides.
TMemDataSet::~TMemDataSet() {
  Destroying();
  Close();
}

// Lays the columns out one after another and drops all rows, because their bytes follow the old
// layout. The dataset must be closed, as open buffers are sized from these offsets.
void TMemDataSet::SetColumns(std::vector<TMemColumn> Columns) {
  CheckInactive();
  FColumns = std::move(Columns);
  FOffsets.clear();
  FSizes.clear();
  FRowSize = 0;
  for (const auto& C : FColumns) {
    FOffsets.push_back(FRowSize);
    FSizes.push_back(DataSizeOf(C));
    FRowSize += FSizes.back();
  }
  FRows.clear();
  GetFieldDefs()->SetUpdated(false);
}

// A row's Data is the cells followed by one null flag per column: with 25 bytes of cells and two
// columns, the flags are bytes 25 and 26. Missing values become null and surplus ones are ignored.
void TMemDataSet::AddRow(const std::vector<Variant>& Values) {
  Row R{FNextId++, std::string(static_cast<size_t>(FRowSize) + FColumns.size(), '\0'), {}};
  for (size_t c = 0; c < FColumns.size(); ++c) {
    Variant V = c < Values.size() ? Values[c] : Null();
    bool IsNull = V.IsNull() || V.IsEmpty();
    R.Data[static_cast<size_t>(FRowSize) + c] = IsNull ? 1 : 0;
    if (IsNull) continue;
    if (IsBlobType(FColumns[c].Type))
      R.Blobs[static_cast<int>(c)] = V.AsString();
    else
      EncodeCell(FColumns[c], V, R.Data.data() + FOffsets[c]);
  }
  FRows.push_back(std::move(R));
}

// Reads the stored row directly, so changes not yet posted don't show. A row index out of range
// throws; the column index must be valid.
Variant TMemDataSet::StoredValue(int RowIndex, int Column) const {
  const Row& R = FRows.at(static_cast<size_t>(RowIndex));
  if (R.Data[static_cast<size_t>(FRowSize + Column)]) return Null();
  if (IsBlobType(FColumns[Column].Type)) {
    auto B = R.Blobs.find(Column);
    return Variant(B == R.Blobs.end() ? std::string() : B->second);
  }
  return DecodeCell(FColumns[Column], R.Data.data() + FOffsets[Column]);
}

// Changes the stored row behind the dataset's back: record buffers already fetched keep their copy
// until they are read again.
void TMemDataSet::SetStoredValue(int RowIndex, int Column, const Variant& Value) {
  Row& R = FRows.at(static_cast<size_t>(RowIndex));
  bool IsNull = Value.IsNull() || Value.IsEmpty();
  R.Data[static_cast<size_t>(FRowSize + Column)] = IsNull ? 1 : 0;
  if (!IsNull) EncodeCell(FColumns[Column], Value, R.Data.data() + FOffsets[Column]);
}

int TMemDataSet::ColumnSize(int Column) const { return FSizes[Column]; }

// Positions shift with each insert or delete, so they are looked up from the Id when needed.
// Returns -1 for a row that is gone or was never stored.
int TMemDataSet::IndexOfId(int32_t Id) const {
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Id == Id) return static_cast<int>(i);
  return -1;
}

int TMemDataSet::RowIdOf(TRecordBuffer Buffer) const {
  int32_t Id;
  std::memcpy(&Id, Buffer + FBookmarkOffset, 4);
  return Id;
}

// ---------------------------------------------------------------- buffers

TRecordBuffer TMemDataSet::AllocRecordBuffer() { return new char[static_cast<size_t>(FBufferSize)](); }

void TMemDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

void TMemDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  std::memcpy(Data, Buffer + FBookmarkOffset, kBookmarkSize);
}

// Overwrites the flag too, as it lies within the eight bytes; a flag that must differ has to be
// set after this call.
void TMemDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + FBookmarkOffset, Data, kBookmarkSize);
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[FBookmarkOffset + 4]);
}

void TMemDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[FBookmarkOffset + 4] = static_cast<char>(Value);
}

// A blank record is null in every column, not zero: each null flag is set to 1.
void TMemDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  std::memset(Buffer, 0, static_cast<size_t>(FRowSize));
  std::memset(Buffer + FIndicatorOffset, 1, FColumns.size());
}

void TMemDataSet::InitRecord(TRecordBuffer Buffer) {
  TDataSet::InitRecord(Buffer);
  // Id -1 marks a record with no stored row yet, so lookups by Id, such as those for the record
  // number or old values, report none.
  int32_t Id = -1;
  std::memcpy(Buffer + FBookmarkOffset, &Id, 4);
}

// A calculated field's slot starts with a byte that is 1 when it has a value, so zeroing makes
// them all null.
void TMemDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  std::memset(Buffer + FRowSize, 0, static_cast<size_t>(GetCalcFieldsSize()));
}

// ---------------------------------------------------------------- open / close

void TMemDataSet::InternalInitFieldDefs() {
  TFieldDefs* Defs = GetFieldDefs();
  Defs->Clear();
  // The order matters: elsewhere a field's number minus one is used as its column index.
  for (const auto& C : FColumns) Defs->Add(C.Name, C.Type, IsBlobType(C.Type) ? 0 : C.Size, C.Required);
}

// The order is fixed by the buffer layout: the fields must exist and be bound before the size of
// the calculated ones is known, and the offsets behind them depend on that size.
void TMemDataSet::InternalOpen() {
  FOpen = true;
  GetFieldDefs()->SetUpdated(false);
  GetFieldDefs()->Update();
  if (GetDefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(kBookmarkSize);
  // A buffer holds cells, calculated fields, bookmark, then null flags. With 25 bytes of cells,
  // two columns and no calculated fields, the bookmark is at 25, the flags at 33, and the size is
  // 35.
  FBookmarkOffset = FRowSize + GetCalcFieldsSize();
  FIndicatorOffset = FBookmarkOffset + kBookmarkSize;
  FBufferSize = FIndicatorOffset + static_cast<int>(FColumns.size());
  FOldBuffer.assign(static_cast<size_t>(FBufferSize), 0);
  // Before the first row, so that the first gmNext lands on row 0.
  FCursor = -1;
  FOpen = true;
}

void TMemDataSet::InternalClose() {
  FOpen = false;
  // Blob values that were written but not posted are lost on closing.
  FPendingBlobs.clear();
  BindFields(false);
  if (GetDefaultFields()) DestroyFields();
  FCursor = -1;
}

// ---------------------------------------------------------------- fetching

TGetResult TMemDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  ++GetRecordCalls;
  int N = static_cast<int>(FRows.size());
  switch (GetMode) {
    // The cursor stops one step outside the rows, at -1 or N. With 3 rows, repeated gmNext stays
    // at 3, and a single gmPrior then returns to row 2, the last.
    case gmNext: FCursor = std::min(FCursor + 1, N); break;
    case gmPrior: FCursor = std::max(FCursor - 1, -1); break;
    case gmCurrent: break;
  }
  TGetResult R = grOK;
  if (FCursor < 0)
    R = grBOF;
  else if (FCursor >= N)
    R = grEOF;
  else if (FCursor == FailAtRow)
    R = grError;
  // A failing row leaves the buffer untouched, but the cursor has already moved onto it.
  if (R == grError) {
    if (DoCheck) DatabaseError("Row " + IntToStr(FCursor) + " cannot be read");
    return R;
  }
  int32_t Id = -1;
  TBookmarkFlag Flag = R == grBOF ? bfBOF : R == grEOF ? bfEOF : bfCurrent;
  if (R == grOK) {
    const Row& Src = FRows[static_cast<size_t>(FCursor)];
    std::memcpy(Buffer, Src.Data.data(), static_cast<size_t>(FRowSize));
    std::memcpy(Buffer + FIndicatorOffset, Src.Data.data() + FRowSize, FColumns.size());
    Id = Src.Id;
  }
  std::memcpy(Buffer + FBookmarkOffset, &Id, 4);
  SetBookmarkFlag(Buffer, Flag);
  // Comes last because calculating reads the record's cells, and its Id for the record number,
  // from this buffer.
  if (R == grOK) GetCalcFields(Buffer);
  return R;
}

void TMemDataSet::InternalGotoBookmark(TBookmark Bookmark) {
  int32_t Id;
  std::memcpy(&Id, Bookmark, 4);
  int i = IndexOfId(Id);
  if (i < 0) DatabaseError(SRecordNotFound, this);
  FCursor = i;
}

void TMemDataSet::InternalSetToRecord(TRecordBuffer Buffer) { InternalGotoBookmark(Buffer + FBookmarkOffset); }

int TMemDataSet::GetRecordCount() {
  CheckActive();
  return static_cast<int>(FRows.size());
}

int TMemDataSet::GetRecNo() {
  CheckActive();
  // While fields are calculated, the record in question is the one in the calculation buffer,
  // which need not be the active one.
  TRecordBuffer B = GetState() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (!B || IsEmpty()) return -1;
  int i = IndexOfId(RowIdOf(B));
  return i < 0 ? -1 : i + 1;
}

void TMemDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  if (Value == GetRecNo() || Value < 1 || Value > static_cast<int>(FRows.size())) return;
  DoBeforeScroll();
  // FCursor is set directly here, so the base must first drop its own notion of where the cursor
  // stands; Resync then refills the buffers around the new row.
  CursorPosChanged();
  FCursor = Value - 1;
  Resync({rmCenter});
  DoAfterScroll();
}

bool TMemDataSet::BookmarkValid(TBookmark Bookmark) {
  CheckActive();
  if (!Bookmark) return false;
  int32_t Id;
  std::memcpy(&Id, Bookmark, 4);
  return IndexOfId(Id) >= 0;
}

// Orders by the rows' current positions, not by Id. A null bookmark sorts after any other, and one
// whose row was deleted sorts before the existing rows, as its position is -1.
int TMemDataSet::CompareBookmarks(TBookmark Bookmark1, TBookmark Bookmark2) {
  if (!Bookmark1 && !Bookmark2) return 0;
  if (!Bookmark1) return 1;
  if (!Bookmark2) return -1;
  int32_t A, B;
  std::memcpy(&A, Bookmark1, 4);
  std::memcpy(&B, Bookmark2, 4);
  int IA = IndexOfId(A), IB = IndexOfId(B);
  return IA < IB ? -1 : IA > IB ? 1 : 0;
}

bool TMemDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  // FCursor may stand elsewhere after buffers were fetched ahead; this brings it back to the
  // active record before it is used as an index.
  UpdateCursorPos();
  if (Buffer) std::memcpy(Buffer, FRows[static_cast<size_t>(FCursor)].Data.data(), static_cast<size_t>(FRowSize));
  return Buffer != nullptr;
}

int TMemDataSet::Translate(const char* Src, char* Dest, bool ToOem) {
  int N = TDataSet::Translate(Src, Dest, ToOem);
  if (OemConvert && N > 0) {
    if (ToOem)
      CharToOemBuff(Dest, Dest, static_cast<size_t>(N));
    else
      OemToCharBuff(Dest, Dest, static_cast<size_t>(N));
  }
  return N;
}

// ---------------------------------------------------------------- field values

TRecordBuffer TMemDataSet::GetActiveRecBuf() {
  // The state decides which buffer field reads and writes go to. Null means there is no record:
  // GetFieldData then reports null and SetFieldData does nothing.
  switch (GetState()) {
    case dsBrowse:
    case dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return SearchBuffer;
    // Old values are rebuilt from the stored row, which an edit leaves alone until it is posted.
    // Only cells and null flags are filled in. An inserted record has no stored row and so no old
    // values.
    case dsOldValue: {
      if (IsEmpty()) return nullptr;
      TRecordBuffer A = ActiveBuffer();
      int i = IndexOfId(RowIdOf(A));
      if (i < 0) return nullptr;
      std::memcpy(FOldBuffer.data(), FRows[static_cast<size_t>(i)].Data.data(), static_cast<size_t>(FRowSize));
      std::memcpy(FOldBuffer.data() + FIndicatorOffset, FRows[static_cast<size_t>(i)].Data.data() + FRowSize,
                  FColumns.size());
      return FOldBuffer.data();
    }
    default: return nullptr;
  }
}

// Returns false for a null value; without a Buffer it only answers whether there is a value.
bool TMemDataSet::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer Rec = GetActiveRecBuf();
  if (!Rec) return false;
  int No = Field->GetFieldNo();
  if (No > 0) {
    int Col = No - 1;
    if (Rec[FIndicatorOffset + Col]) return false;
    if (Buffer) std::memcpy(Buffer, Rec + Offset(Col), static_cast<size_t>(ColumnSize(Col)));
    return true;
  }
  // Fields without a column live in the calculated part. Their leading byte means the opposite of
  // a column's null flag: 1 says that a value is present.
  char* Slot = Rec + FRowSize + Field->GetOffset();
  if (!Slot[0]) return false;
  if (Buffer) std::memcpy(Buffer, Slot + 1, static_cast<size_t>(Field->GetDataSize()));
  return true;
}

// A null Buffer sets the field to null.
void TMemDataSet::SetFieldData(TField* Field, const void* Buffer) {
  TDataSetState S = GetState();
  if (S != dsEdit && S != dsInsert && S != dsCalcFields && S != dsFilter && S != dsSetKey && S != dsNewValue)
    DatabaseError(SNotEditing, this);
  TRecordBuffer Rec = GetActiveRecBuf();
  if (!Rec) return;
  int No = Field->GetFieldNo();
  if (No > 0) {
    if (S == dsCalcFields) DatabaseError(SNotEditing, this);
    // Validation comes before the record is touched, so an exception from it leaves the old value
    // in place.
    Field->Validate(Buffer);
    int Col = No - 1;
    Rec[FIndicatorOffset + Col] = Buffer ? 0 : 1;
    if (Buffer) std::memcpy(Rec + Offset(Col), Buffer, static_cast<size_t>(ColumnSize(Col)));
  } else {
    char* Slot = Rec + FRowSize + Field->GetOffset();
    Slot[0] = Buffer ? 1 : 0;
    if (Buffer) std::memcpy(Slot + 1, Buffer, static_cast<size_t>(Field->GetDataSize()));
  }
  // No change event while calculating or filtering, when the buffer written is not the user's
  // edit.
  if (S != dsCalcFields && S != dsFilter && S != dsNewValue) DataEvent(deFieldChange, Field);
}

std::unique_ptr<TStream> TMemDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (!Field || Field->GetFieldNo() <= 0 || !IsBlobType(FColumns[Field->GetFieldNo() - 1].Type)) return nullptr;
  // As a database dataset does: a field already written in this edit may be
  // written again without the editing checks.
  auto* Blob = dynamic_cast<TBlobField*>(Field);
  if (Mode != bmRead && !(Blob && Blob->GetModified()) && GetState() != dsEdit && GetState() != dsInsert)
    DatabaseError(SNotEditing, this);
  UpdateCursorPos();
  return std::make_unique<TMemBlobStream>(this, Field, Mode, GetActiveRecBuf());
}

// ---------------------------------------------------------------- changes

void TMemDataSet::InternalEdit() {
  if (OnInternalEdit) OnInternalEdit();
}

// The place is noted now, since the cursor can move before the post. The new row goes in front of
// the current one; a cursor before the first row counts as 0.
void TMemDataSet::InternalInsert() { FInsertAt = std::clamp(FCursor, 0, static_cast<int>(FRows.size())); }

// Closes the gap that calculated fields and bookmark leave in the buffer: the flags follow the
// cells directly in a row. Blobs without a pending value keep what is stored. An empty pending
// value removes the blob if the flag says null, else it is kept as an empty blob. The pending
// values are cleared so that the next record posted doesn't inherit them.
void TMemDataSet::StoreBuffer(Row& R, TRecordBuffer Buffer) {
  std::memcpy(R.Data.data(), Buffer, static_cast<size_t>(FRowSize));
  std::memcpy(R.Data.data() + FRowSize, Buffer + FIndicatorOffset, FColumns.size());
  for (auto& [Col, Value] : FPendingBlobs) {
    if (Value.empty() && Buffer[FIndicatorOffset + Col])
      R.Blobs.erase(Col);
    else
      R.Blobs[Col] = Value;
  }
  FPendingBlobs.clear();
}

// Gives the row a fresh Id and returns where it really went, which the callers take as the new
// cursor.
int TMemDataSet::InsertRow(TRecordBuffer Buffer, int At) {
  Row R{FNextId++, std::string(static_cast<size_t>(FRowSize) + FColumns.size(), '\0'), {}};
  StoreBuffer(R, Buffer);
  At = std::clamp(At, 0, static_cast<int>(FRows.size()));
  FRows.insert(FRows.begin() + At, std::move(R));
  return At;
}

void TMemDataSet::InternalPost() {
  // The hook runs before anything is stored, so an exception from it leaves the rows and the
  // pending blobs as they were.
  if (OnInternalPost) OnInternalPost();
  TRecordBuffer B = ActiveBuffer();
  if (GetState() == dsEdit) {
    // Found by Id rather than by FCursor, which fetching may have moved since the edit began.
    int i = IndexOfId(RowIdOf(B));
    if (i < 0) DatabaseError(SRecordNotFound, this);
    StoreBuffer(FRows[static_cast<size_t>(i)], B);
    FCursor = i;
  } else {
    // An appended record carries the bfEOF flag and goes behind the last row; others go to the
    // place noted by InternalInsert.
    bool Append = GetBookmarkFlag(B) == bfEOF;
    FCursor = InsertRow(B, Append ? static_cast<int>(FRows.size()) : FInsertAt);
  }
}

void TMemDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  if (OnInternalPost) OnInternalPost();
  FCursor = InsertRow(Buffer, Append ? static_cast<int>(FRows.size()) : std::max(FCursor, 0));
}

void TMemDataSet::InternalDelete() {
  if (OnInternalDelete) OnInternalDelete();
  if (FCursor < 0 || FCursor >= static_cast<int>(FRows.size())) DatabaseError(SRecordNotFound, this);
  // FCursor keeps its number and so points at the row that followed: after deleting row 1 of 0 to
  // 2, the former row 2 is at 1. After the last row is deleted, it equals the row count, which is
  // the end position.
  FRows.erase(FRows.begin() + FCursor);
}

}  // namespace hosttest
