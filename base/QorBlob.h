// Blob streams: the value of a memo or blob column lives in one in-memory stream per column of a
// statement, not in the row. TQuorBlobStream is the base (it knows its column and whether it was
// written); a driver overrides Read and GetBlobSize to load the current row's value on demand.
// TQuorBlobManager is the statement's registry of them, looked up by column name ignoring case.
// The driver empties every stream (ClearBlobs) whenever the current row changes, so a stream's
// data always belongs to the current row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Classes.h"

namespace qor {

class TQuorSQL;
class TQuorBlobManager;

class TQuorBlobStream : public host::TStream {
 public:
  // Registers itself with AManager when it is not null.
  TQuorBlobStream(TQuorBlobManager* AManager, const std::string& AFieldName);
  // Unregisters itself from its manager.
  ~TQuorBlobStream() override;

  // Base: reads from the held data; a driver loads the data first when it holds none.
  int64_t Read(void* Dest, int64_t Count) override;
  // Appends at the position (a write elsewhere stays inside the block, growing it as needed);
  // returns 0 when the block cannot be obtained.
  int64_t Write(const void* Data, int64_t Count) override;
  // Positions are not clamped; from the end means from GetBlobSize.
  int64_t Seek(int64_t Offset, host::TSeekOrigin Origin) override;
  int64_t GetSize() override { return GetBlobSize(); }
  // The size of the value: Size when Modified or when data is held, else 0. A driver loads the
  // current row's value when this base result is 0 and the stream is not modified.
  virtual int32_t GetBlobSize();

  // Empties the stream and counts it as changed: an explicitly emptied value is a change.
  void Truncate();
  // Releases the data: Size and Position 0, not modified, Empty.
  void Clear();
  // The column's FieldNo / ExtType in the manager's statement, -1 without manager or column.
  int32_t GetFieldNo();
  int32_t GetFieldExtType();

  TQuorBlobManager* Manager = nullptr;
  std::string FieldName;
  int32_t Size = 0;             // bytes held in Buffer
  std::vector<uint8_t> Buffer;  // the data; empty stands for "no block"
  int32_t Position = 0;
  bool Modified = false;  // written or truncated since the last Clear
  bool Empty = false;     // found itself without data after its last Clear, write or read

 protected:
  bool HasBuffer() const { return !Buffer.empty(); }
};

class TQuorBlobManager : public host::TObject {
 public:
  explicit TQuorBlobManager(TQuorSQL* ASQL);
  ~TQuorBlobManager() override;

  void AddBlob(TQuorBlobStream* Blob);
  void RemoveBlob(TQuorBlobStream* Blob);
  int32_t Count() const { return static_cast<int32_t>(Blobs.size()); }
  // Destroys every stream, last first.
  void Clear();
  // Empties every stream; they stay registered.
  void ClearBlobs();
  // BlobByName of the name of the stream at Index.
  TQuorBlobStream* GetBlob(uint16_t Index);
  // First stream of that column name ignoring case; raises QUOR_ERR_BLOB_REQUIRED when none.
  TQuorBlobStream* BlobByName(const std::string& Name);

  TQuorSQL* SQL = nullptr;
  std::vector<TQuorBlobStream*> Blobs;  // owned
};

}  // namespace qor
