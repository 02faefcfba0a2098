// The base blob stream and the statement's blob registry. The stream is an in-memory block that
// grows as it is written; its size as a stream is always GetBlobSize, so a driver that loads the
// value on demand (overriding GetBlobSize and Read) is asked exactly when a reader needs it.
#include "base/QorBlob.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/QorMessages.h"
#include "base/QorSQL.h"

namespace qor {

// ---- TQuorBlobStream. -----------------------------------------------------------------------------

TQuorBlobStream::TQuorBlobStream(TQuorBlobManager* AManager, const std::string& AFieldName) : FieldName(AFieldName) {
  if (AManager) AManager->AddBlob(this);
}

TQuorBlobStream::~TQuorBlobStream() {
  if (Manager) Manager->RemoveBlob(this);
}

// Held data counts whether it was written or loaded by a driver: the streams are emptied on every
// row change, so what they hold is the current row's, and a loaded value is not fetched again.
int32_t TQuorBlobStream::GetBlobSize() { return (Modified || HasBuffer()) ? Size : 0; }

int64_t TQuorBlobStream::Seek(int64_t Offset, host::TSeekOrigin Origin) {
  int64_t NewPosition = Position;
  switch (Origin) {
    case host::soBeginning: NewPosition = Offset; break;
    case host::soCurrent: NewPosition = static_cast<int64_t>(Position) + Offset; break;
    case host::soEnd: NewPosition = Offset + GetBlobSize(); break;
    default: break;
  }
  // Positions are 32-bit like the sizes; one that does not fit stays where it was.
  if (NewPosition >= INT32_MIN && NewPosition <= INT32_MAX) Position = static_cast<int32_t>(NewPosition);
  return Position;
}

int64_t TQuorBlobStream::Read(void* Dest, int64_t Count) {
  Empty = !HasBuffer();
  if (Empty || Count <= 0 || Position < 0 || Position >= Size) return 0;
  const int64_t N = std::min<int64_t>(Count, static_cast<int64_t>(Size) - Position);
  std::memcpy(Dest, Buffer.data() + Position, static_cast<size_t>(N));
  Position += static_cast<int32_t>(N);
  return N;
}

int64_t TQuorBlobStream::Write(const void* Data, int64_t Count) {
  // Writers append to a cleared stream (position = size): the block grows by Count. A write
  // elsewhere grows the block to cover it, never beyond, and a negative position writes nothing.
  if (Count < 0 || Position < 0) return 0;
  const int64_t Target = std::max<int64_t>(Size, static_cast<int64_t>(Position) + Count);
  if (Target > INT32_MAX) return 0;
  try {
    Buffer.resize(static_cast<size_t>(Target));
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  Size = static_cast<int32_t>(Target);
  Empty = !HasBuffer();
  if (Empty) return 0;  // nothing to hold: a zero-byte write to an empty stream changes nothing
  if (Count > 0) std::memcpy(Buffer.data() + Position, Data, static_cast<size_t>(Count));
  Position += static_cast<int32_t>(Count);
  Modified = true;
  return Count;
}

void TQuorBlobStream::Truncate() {
  Clear();
  Modified = true;
}

void TQuorBlobStream::Clear() {
  std::vector<uint8_t>().swap(Buffer);
  Size = 0;
  Position = 0;
  Modified = false;
  Empty = true;
}

int32_t TQuorBlobStream::GetFieldNo() {
  if (!Manager || !Manager->SQL) return -1;
  TQuorFieldDef* D = Manager->SQL->GetField(host::Variant(FieldName));
  return D ? D->FieldNo : -1;
}

int32_t TQuorBlobStream::GetFieldExtType() {
  if (!Manager || !Manager->SQL) return -1;
  TQuorFieldDef* D = Manager->SQL->GetField(host::Variant(FieldName));
  return D ? D->ExtType : -1;
}

// ---- TQuorBlobManager. ----------------------------------------------------------------------------

TQuorBlobManager::TQuorBlobManager(TQuorSQL* ASQL) : SQL(ASQL) {}

TQuorBlobManager::~TQuorBlobManager() { Clear(); }

void TQuorBlobManager::AddBlob(TQuorBlobStream* Blob) {
  if (!Blob) return;
  if (Blob->Manager && Blob->Manager != this) Blob->Manager->RemoveBlob(Blob);
  if (std::find(Blobs.begin(), Blobs.end(), Blob) == Blobs.end()) Blobs.push_back(Blob);
  Blob->Manager = this;
}

void TQuorBlobManager::RemoveBlob(TQuorBlobStream* Blob) {
  if (!Blob) return;
  Blobs.erase(std::remove(Blobs.begin(), Blobs.end(), Blob), Blobs.end());
  if (Blob->Manager == this) Blob->Manager = nullptr;
}

void TQuorBlobManager::Clear() {
  // Each stream unregisters itself as it is destroyed.
  while (!Blobs.empty()) delete Blobs.back();
}

void TQuorBlobManager::ClearBlobs() {
  for (TQuorBlobStream* Blob : Blobs) Blob->Clear();
}

TQuorBlobStream* TQuorBlobManager::GetBlob(uint16_t Index) {
  if (Index >= Blobs.size()) {
    const std::string Text = std::to_string(Index);
    if (SQL) SQL->RaiseLastError(QorFmtLoadStr(QUOR_ERR_BLOB_REQUIRED, Text), 0);
    throw EQuorException(QorFmtLoadStr(QUOR_ERR_BLOB_REQUIRED, Text), 0, 0);
  }
  return BlobByName(Blobs[Index]->FieldName);
}

TQuorBlobStream* TQuorBlobManager::BlobByName(const std::string& Name) {
  for (TQuorBlobStream* Blob : Blobs)
    if (host::AnsiSameText(Blob->FieldName, Name)) return Blob;
  const std::string Message = QorFmtLoadStr(QUOR_ERR_BLOB_REQUIRED, Name);
  if (SQL) SQL->RaiseLastError(Message, 0);
  throw EQuorException(Message, 0, 0);
}

}  // namespace qor
