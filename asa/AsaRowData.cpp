// TAsaSQL, the row side: conversions between the six fetch forms of a slot and variants, the
// 16-bit null indicators, whether a long column's slot holds its whole value, and the positioned
// changes of the current row (lock, update, insert, delete) through the open cursor.
#include <algorithm>
#include <cstring>

#include "asa/AsaSQL.h"
#include "asa/AsaTimeStamp.h"
#include "base/QorBlob.h"
#include "base/QorMessages.h"
#include "host/Lists.h"

namespace qor {

namespace {

// SlotText cuts a longer text to this many bytes before it converts the character set.
constexpr int32_t kMaxStringValue = 32767;

// Slots are packed one after another without padding, so an integer behind a one-byte boolean sits
// at an odd address. Copying with memcpy avoids the misaligned access that a pointer cast would
// make.
template <class T>
T Load(const uint8_t* P) {
  T V;
  std::memcpy(&V, P, sizeof V);
  return V;
}

// The counterpart of Load, with the same freedom from alignment. T must match the slot's width,
// because exactly sizeof V bytes are overwritten.
template <class T>
void Store(uint8_t* P, T V) {
  std::memcpy(P, &V, sizeof V);
}

// The whole value of a long column, read through its stream from the start.
std::string ReadWhole(TQuorBlobStream* Blob) {
  // A negative size counts as an empty value.
  const int32_t N = std::max(Blob->GetBlobSize(), 0);
  std::string Value(static_cast<size_t>(N), '\0');
  Blob->Seek(0, host::soBeginning);
  const int64_t Got = N > 0 ? Blob->Read(Value.data(), N) : 0;
  // A short read trims the text to what arrived, and a negative read result gives an empty string
  // instead of a huge size.
  Value.resize(static_cast<size_t>(std::clamp<int64_t>(Got, 0, N)));
  return Value;
}

// A 64-bit value for a BIGINT slot: a boolean gives 1 or 0, anything else converts with the
// host's rules; what does not convert gives 0, as the other SetVarTo... routines do.
int64_t VarToLargeInt(const host::Variant& Value) {
  try {
    if (host::VarType(Value) == host::varBoolean) return Value.AsBoolean() ? 1 : 0;
    return host::VarToInt64(Value);
  } catch (const host::Exception&) {
    return 0;
  }
}

}  // namespace

// The text of a string slot: up to its first zero, at most what one value carries, converted from
// the OEM set when the session asks for it.
std::string TAsaSQL::SlotText(const uint8_t* P, int32_t Size) {
  // The search for the zero stops at Size, so a slot filled to its last byte is not read past its
  // end.
  const size_t Len = Size > 0 ? strnlen(reinterpret_cast<const char*>(P), static_cast<size_t>(Size)) : 0;
  std::string S(reinterpret_cast<const char*>(P), std::min<size_t>(Len, kMaxStringValue));
  GetSession()->TranslateChar(S.data(), S.data(), static_cast<int32_t>(S.size()), false);
  return S;
}

// The choice follows the field type that InternalInitFieldDef assigned, not the column's SQL type.
// The null indicator is not looked at here, so a null column yields whatever bytes its slot holds.
host::Variant TAsaSQL::GetFieldData(const uint8_t* Buffer, int32_t Offset, int32_t Size, TQuorFieldTypes FieldType,
                                    TQuorBlobStream* Blob) {
  const uint8_t* P = Buffer + Offset;
  auto Text = [&]() { return host::Variant(SlotText(P, Size)); };
  switch (FieldType) {
    case qtString: return Text();
    case qtInteger: return host::Variant(Load<int32_t>(P));
    case qtLargeInt: return host::Variant::FromInt64(Load<int64_t>(P));
    case qtFloat:
    case qtCurrency: return host::Variant(Load<double>(P));
    case qtDate:
    case qtTime:
    // Date, time and timestamp columns are all fetched as the same timestamp structure, so one
    // conversion serves the three.
    case qtDateTime: return host::Variant::FromDate(GetAsaTimeStamp(Load<Tsqldatetime>(P)));
    case qtBoolean: return host::Variant(*P != 0);
    case qtBinary: return StrToVarByte(P + 2, Size - 2);
    case qtMemo:
      // The slot is enough when the whole value fitted. Otherwise the stream supplies it, and the
      // character conversion that SlotText would do has to be repeated here.
      if (Blob && IsBlobTruncated(Blob)) {
        std::string S = ReadWhole(Blob);
        GetSession()->TranslateChar(S.data(), S.data(), static_cast<int32_t>(S.size()), false);
        return host::Variant(std::move(S));
      }
      return Text();
    case qtBlob:
      // The slot holds the value as text, which cannot tell where binary data ends: a column's
      // value always comes from its stream.
      if (Blob) {
        const std::string S = ReadWhole(Blob);
        return StrToVarByte(S.data(), static_cast<int32_t>(S.size()));
      }
      return StrToVarByte(P, Size);
    case qtUnknown: break;
  }
  return host::Null();
}

// The inverse of GetFieldData: writes one value into its slot, or into the stream for long columns
// that have one. It does not set the null indicator.
void TAsaSQL::PutFieldData(uint8_t* Buffer, int32_t Offset, int32_t Size, TQuorFieldTypes FieldType,
                           const host::Variant& Value, TQuorBlobStream* Blob) {
  uint8_t* P = Buffer + Offset;
  switch (FieldType) {
    case qtString: {
      if (Size <= 0) break;
      const std::string S = SetVarToStr(Value);
      // One byte is kept for the closing zero: "abcdef" in a slot of 4 is stored as "abc" and a
      // zero.
      const size_t N = std::min<size_t>(S.size(), static_cast<size_t>(Size - 1));
      std::memcpy(P, S.data(), N);
      P[N] = 0;
      char* C = reinterpret_cast<char*>(P);
      // Converts in place after the cut. The flag is true for writing and false in SlotText for
      // reading, so the two must stay opposite.
      GetSession()->TranslateChar(C, C, static_cast<int32_t>(N), true);
      break;
    }
    case qtInteger: Store<int32_t>(P, SetVarToInt(Value)); break;
    case qtLargeInt: Store<int64_t>(P, VarToLargeInt(Value)); break;
    case qtFloat:
    case qtCurrency: Store<double>(P, SetVarToFloat(Value)); break;
    case qtDate:
    case qtTime:
    case qtDateTime: {
      Tsqldatetime Record;
      PutAsaTimeStamp(FieldType == qtDate, SetVarToDateTime(Value), Record);
      Store(P, Record);
      break;
    }
    case qtBoolean: *P = SetVarToBoolean(Value) ? 1 : 0; break;
    case qtBinary: {
      // A value that is not a byte array, or a slot too small for the length word, leaves the slot
      // as it was.
      if (!host::VarIsByteArray(Value) || Size < 2) break;
      // The slot starts with a 16-bit length, then the bytes. With Size 10, an array of 12 bytes
      // is cut to 8 and the length word says 8.
      const int32_t N = std::clamp(Value.ArrayCount(), 0, Size - 2);
      Store<uint16_t>(P, static_cast<uint16_t>(N));
      if (N > 0) std::memcpy(P + 2, Value.ByteData(), static_cast<size_t>(N));
      break;
    }
    case qtMemo: {
      if (!host::VarIsStr(Value)) break;
      std::string S = Value.AsString();
      GetSession()->TranslateChar(S.data(), S.data(), static_cast<int32_t>(S.size()), true);
      // With a stream the new text replaces the old content entirely and the row slot is left
      // untouched, so later code has to take the value from the stream.
      if (Blob) {
        Blob->Clear();
        Blob->Write(S.data(), static_cast<int64_t>(S.size()));
      } else if (Size > 0) {
        std::memcpy(P, S.data(), std::min<size_t>(S.size(), static_cast<size_t>(Size)));
      }
      break;
    }
    case qtBlob: {
      if (!host::VarIsByteArray(Value)) break;
      const int32_t N = std::max(Value.ArrayCount(), 0);
      // Clear comes first, so an empty array leaves an empty stream and not the previous value.
      if (Blob) {
        Blob->Clear();
        Blob->Write(Value.ByteData(), N);
      } else if (Size > 0 && N > 0) {
        std::memcpy(P, Value.ByteData(), static_cast<size_t>(std::min(N, Size)));
      }
      break;
    }
    case qtUnknown: break;
  }
}

// ---- Typed reads. -----------------------------------------------------------------------------

int32_t TAsaSQL::ReadAsInteger(TQuorFieldDef* Column) {
  // Reads straight from the current row without building a variant. Only the types handled here
  // take the short way; the others go through the base class.
  const uint8_t* P = RecordBuffer + Column->Offset;
  if (Column->FieldType == qtInteger) return Load<int32_t>(P);
  if (Column->FieldType == qtLargeInt) {
    const int64_t V = Load<int64_t>(P);
    // A BIGINT is narrowed only when it fits. 3000000000 fails this test and falls through to the
    // base class.
    if (V >= INT32_MIN && V <= INT32_MAX) return static_cast<int32_t>(V);
  }
  return TQuorSQL::ReadAsInteger(Column);  // converts, or raises the host's overflow error
}

int64_t TAsaSQL::ReadAsLargeInt(TQuorFieldDef* Column) {
  const uint8_t* P = RecordBuffer + Column->Offset;
  if (Column->FieldType == qtLargeInt) return Load<int64_t>(P);
  if (Column->FieldType == qtInteger) return Load<int32_t>(P);
  return TQuorSQL::ReadAsLargeInt(Column);
}

double TAsaSQL::ReadAsDouble(TQuorFieldDef* Column) {
  const uint8_t* P = RecordBuffer + Column->Offset;
  switch (Column->FieldType) {
    case qtFloat:
    case qtCurrency: return Load<double>(P);
    case qtInteger: return Load<int32_t>(P);
    // The double is exact only up to 53 bits, so large BIGINT values are rounded. Use
    // ReadAsLargeInt where every digit counts.
    case qtLargeInt: return static_cast<double>(Load<int64_t>(P));
    default: return TQuorSQL::ReadAsDouble(Column);
  }
}

std::string TAsaSQL::ReadAsString(TQuorFieldDef* Column) {
  // Only strings held in the row slot take this way. Memo columns go to the base class, since
  // their slot may hold just a part of the value.
  if (Column->FieldType == qtString) return SlotText(RecordBuffer + Column->Offset, Column->Size);
  return TQuorSQL::ReadAsString(Column);
}

host::TDateTime TAsaSQL::ReadAsDateTime(TQuorFieldDef* Column) {
  switch (Column->FieldType) {
    case qtDate:
    case qtTime:
    case qtDateTime: return GetAsaTimeStamp(Load<Tsqldatetime>(RecordBuffer + Column->Offset));
    default: return TQuorSQL::ReadAsDateTime(Column);
  }
}

bool TAsaSQL::GetNullIndicator(const uint8_t* IndicatorRow, int32_t FieldNo) {
  // Each field has two bytes, so field 3 is read at offset 6. Only -1 means null: a positive
  // indicator marks a value that did not fit its slot, which IsBlobTruncated tests.
  return Load<int16_t>(IndicatorRow + 2 * FieldNo) == -1;
}

void TAsaSQL::PutNullIndicator(uint8_t* IndicatorRow, int32_t FieldNo, bool Null) {
  Store<int16_t>(IndicatorRow + 2 * FieldNo, Null ? -1 : 0);
}

bool TAsaSQL::IsBlobTruncated(TQuorBlobStream* Stream) {
  const int32_t FieldNo = Stream->GetFieldNo();
  // Whenever the indicator cannot be consulted the answer is true, which makes GetFieldData read
  // the stream instead of relying on a slot that may be incomplete.
  if (BlobSize == 0 || !FetchSqlda || !Indicators || FieldNo < 0 || FieldNo >= FieldDefs->GetCount()) return true;
  // Zero means the whole value is in the slot. A null column has -1 and therefore does not count
  // as truncated.
  return Load<int16_t>(Indicators + 2 * FieldNo) > 0;
}

// ---- Positioned changes. ----------------------------------------------------------------------

bool TAsaSQL::Lock() {
  CheckWritable();
  CheckOpened();
  TDblib::dbpp_fetch(Ca(), CursorName, 2, 0, nullptr, nullptr, 8);
  Checked();
  // Only a negative code fails the lock; zero and positive codes return true.
  return GetLastErrorCode() >= 0;
}

// Sends a long value by way of a DBLIB variable named after the column: the variable is created
// from the stream's buffer and the descriptor entry refers to it by name. Names collects what was
// created, so that the caller can drop the variables after its statement.
bool TAsaSQL::BindLongColumn(TQuorFieldDef* Def, sqlvar& Var, host::TStrings* Names) {
  TQuorBlobStream* Stream = BlobManager->BlobByName(Def->Name);
  const void* Data = Stream->Buffer.empty() ? nullptr : Stream->Buffer.data();
  // Takes the smaller of the stated size and the bytes actually buffered, so the copy cannot run
  // past the buffer.
  const int32_t Length = std::min<int32_t>(Stream->Size, static_cast<int32_t>(Stream->Buffer.size()));
  if (!InternalCreateBlobVariable(Def->Name, Data, Length)) return false;
  Names->Add(Def->Name);
  Var.sqltype = DT_VARIABLE;
  Var.sqldata = const_cast<char*>(Def->Name.c_str());  // the variable's name, alive with the def
  return true;
}

// Updates the row the cursor stands on with the dirty fields only. Entries point directly into
// RecordBuffer, so the row must not move or change until dbpp_update returns. Without a dirty
// field no DBLIB call is made and the result is true.
bool TAsaSQL::Modify() {
  CheckOpened();
  CheckWritable();
  bool Result = true;
  const int32_t Count = FieldDefs->GetCount();
  // The descriptor comes with indicators because an update must be able to set a column to null.
  // The guard kind has to match the allocator.
  TAsaSqldaGuard U(TAsaSqldaGuard::skIndicators, TDblib::alloc_sqlda(static_cast<unsigned>(Count)));
  if (!U.Get()) return false;
  U->sqld = U->sqln;
  host::TStringList Names;
  bool Changed = false;
  uint8_t* P = RecordBuffer;
  for (int32_t i = 0; i < Count && i < U->sqln; ++i) {
    TQuorFieldDef* Def = FieldDefs->GetItem(i);
    if (IsFieldDirty(host::Variant(i))) {
      sqlvar& V = SqlVar(U.Get(), i);
      const sqlvar& F = SqlVar(FetchSqlda, i);
      // The name copied from the fetch descriptor tells DBLIB which column the entry changes.
      V.sqlname = F.sqlname;
      int16_t Indicator = 0;
      if (IsFieldNull(host::Variant(i))) {
        // A null needs no data: the indicator alone carries it.
        Indicator = -1;
      } else if (!QorIsBlobType(Def->FieldType)) {
        V.sqltype = F.sqltype;
        V.sqllen = F.sqllen;
        V.sqldata = P;
      } else {
        BindLongColumn(Def, V, &Names);
      }
      if (V.sqlind) *V.sqlind = Indicator;
      Changed = true;
    }
    // Advances for clean fields as well, since the slots follow each other in column order as
    // BuildColumns laid them out.
    P += Def->Size;
  }
  if (Changed) {
    TDblib::dbpp_update(Ca(), CursorName, U.Get());
    // The variables must exist until the update has read them, and must be gone before Checked,
    // which can raise and would then leave them behind.
    KeepingOutcome([&] { InternalDropBlobVariables(&Names); });
    Result = Checked();
    if (Result) {
      // After a successful update the current row becomes the old row, so later comparisons start
      // from what the database now holds. On failure both copies and the pending long values stay.
      if (RecordSize > 0) std::memcpy(OldRecordBuffer, RecordBuffer, RecordSize);
      if (IndicatorSize > 0) std::memcpy(OldIndicators, Indicators, IndicatorSize);
      BlobManager->ClearBlobs();
    }
    InternalAutoCommit();
  }
  return Result;
}

// Inserts the current row through the cursor and reads the stored row back into the fetch block.
// Unlike Modify it describes every column, dirty or not.
bool TAsaSQL::Append() {
  CheckOpened();
  CheckWritable();
  const int32_t Count = FieldDefs->GetCount();
  TAsaSqldaGuard A(TAsaSqldaGuard::skNoIndicators, TDblib::alloc_sqlda_noind(static_cast<unsigned>(Count)));
  if (!A.Get()) return false;
  A->sqld = A->sqln;
  host::TStringList Names;
  uint8_t* P = RecordBuffer;
  for (int32_t i = 0; i < Count && i < A->sqln; ++i) {
    TQuorFieldDef* Def = FieldDefs->GetItem(i);
    sqlvar& V = SqlVar(A.Get(), i);
    const sqlvar& F = SqlVar(FetchSqlda, i);
    V.sqlname = F.sqlname;
    const bool Long = QorIsBlobType(Def->FieldType);
    if (!Long) {
      V.sqltype = F.sqltype;
      V.sqllen = F.sqllen;
    }
    // The descriptor has no indicators, so a null column is marked by getting no data pointer.
    if (!IsFieldNull(host::Variant(i))) {
      if (!Long)
        V.sqldata = P;
      else
        BindLongColumn(Def, V, &Names);
    }
    P += Def->Size;
  }
  // FetchSqlda is the output side of the call: the row as stored overwrites the fetch block.
  TDblib::dbpp_put_into(Ca(), CursorName, A.Get(), FetchSqlda);
  KeepingOutcome([&] { InternalDropBlobVariables(&Names); });
  const int32_t Code = Ca()->sqlcode;
  // Code 100 is SQL's "no row", so nothing came back and the block counts as empty. Otherwise the
  // count is taken from the SQLCA, and trimming runs only when the call did not fail.
  if (Code != 100) {
    SetFetchedRows(SqlCount());
    if (TrimFetched && Code >= 0) TrimFetchBuffer();
  } else {
    FetchedRows = 0;
  }
  FetchIndex = 0;  // the stored row comes back into the block's first row
  ConvertFetchedBuffers();
  // Checked can raise, so it comes after the block's row count and index are consistent again.
  const bool Result = Checked();
  InternalAutoCommit();
  return Result;
}

// Removes the row the cursor stands on. RecordBuffer and the fetch block are left as they are.
bool TAsaSQL::Delete() {
  CheckOpened();
  CheckWritable();
  TDblib::dbpp_delete(Ca(), CursorName, nullptr, 0);
  const bool Result = Checked();
  InternalAutoCommit();
  return Result;
}

}  // namespace qor
