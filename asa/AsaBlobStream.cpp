// Reading a long value in pieces: each dbpp_get_data delivers a 16-bit byte count and up to 32765
// bytes into a one-variable DT_BINARY descriptor; SQLCODE 101 says more follows, 0 ends the value.
#include "asa/AsaBlobStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "asa/AsaSQL.h"

namespace qor {

namespace {
constexpr int16_t kPieceRoom = 32767;
constexpr int32_t kPieceBytes = kPieceRoom - 2;
constexpr int kCodeTruncated = 101;
}  // namespace

TAsaBlobStream::TAsaBlobStream(TQuorBlobManager* AManager, const std::string& AFieldName)
    : TQuorBlobStream(AManager, AFieldName) {}

int32_t TAsaBlobStream::GetBlobSize() {
  int32_t Result = TQuorBlobStream::GetBlobSize();
  if (Result > 0 || Modified) return Result;
  if (HasBuffer()) return Size;  // fetched once per row: the value is already here
  auto* SQL = Manager ? dynamic_cast<TAsaSQL*>(Manager->SQL) : nullptr;
  if (!SQL) return Result;
  // A position set before the value was loaded still counts once it is.
  const int32_t Keep = Position;
  Clear();

  TAsaSqldaGuard D(TAsaSqldaGuard::skIndicators, TDblib::alloc_sqlda(1));
  if (!D.Get()) return 0;
  std::vector<uint8_t> Piece(kPieceRoom, 0);
  std::vector<uint8_t> Gathered;
  D->sqld = D->sqln;
  sqlvar& V = SqlVar(D.Get(), 0);
  V.sqltype = DT_BINARY;
  V.sqllen = kPieceRoom;
  V.sqldata = Piece.data();

  SQLCA* Ca = SQL->Ca();
  const int Column = GetFieldNo() + 1;
  int64_t Total = 0;
  int32_t Got = 0;
  int32_t Offset = 0;
  int Code = 0;
  do {
    Offset += Got;
    TDblib::dbpp_get_data(Ca, SQL->CursorName, Column, Offset, D.Get(), 0);
    Code = Ca->sqlcode;
    Got = 0;
    if (Code == 0 || Code == kCodeTruncated) {
      uint16_t Count = 0;
      std::memcpy(&Count, Piece.data(), sizeof Count);
      Got = std::min<int32_t>(Count, kPieceBytes);
      Total += Got;
      if (Total > INT32_MAX) break;
      Gathered.insert(Gathered.end(), Piece.begin() + 2, Piece.begin() + 2 + Got);
    }
    // A piece that says more follows but brings nothing would never end.
  } while (Code == kCodeTruncated && Got > 0);
  V.sqldata = nullptr;  // the piece buffer is ours, not DBLIB's

  if (Code == 0 && Total <= INT32_MAX) {
    Buffer = std::move(Gathered);
    Size = static_cast<int32_t>(Buffer.size());
    Empty = Buffer.empty();
    Position = Keep;
    return Size;
  }
  Clear();
  return 0;
}

int64_t TAsaBlobStream::Read(void* Dest, int64_t Count) {
  if (!HasBuffer()) GetBlobSize();
  Empty = !HasBuffer();
  if (Empty) return 0;
  const int64_t End = std::min<int64_t>(Size, static_cast<int64_t>(Buffer.size()));
  if (Position < 0 || Position >= End || Count <= 0) return 0;
  const int64_t N = std::min(Count, End - Position);
  std::memcpy(Dest, Buffer.data() + Position, static_cast<size_t>(N));
  Position += static_cast<int32_t>(N);
  return N;
}

}  // namespace qor
