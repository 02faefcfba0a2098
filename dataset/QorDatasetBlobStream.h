// TQuorDatasetBlobStream: the stream the framework reads and writes a memo or
// blob field through (TQuorDataset::CreateBlobStream). It is a window onto the
// statement's blob stream of the column, which holds the current row's value
// and sends it with the row when it is posted; this stream adds the checks of
// the dataset's state, keeps the record's null indicator in step with the
// value, converts text between the OEM and ANSI code pages when the session
// asks for it, and tells the dataset when the field changed.
#pragma once

#include <cstdint>

#include "host/BlobFields.h"
#include "host/DB.h"

namespace qor {

class TQuorDataset;
class TQuorBlobStream;

class TQuorDatasetBlobStream : public host::TStream {
 public:
  // Attaches to the statement's blob stream of the field's column when the
  // dataset has an active record; without one the stream reads and writes
  // nothing. Refused in the filter state, and for writing a read-only field or
  // outside the edit and insert states (unless the field is already modified).
  // bmWrite empties the value. AField must be a blob field of a TQuorDataset
  // (the host's invalid-cast error otherwise).
  TQuorDatasetBlobStream(host::TField* AField, host::TBlobStreamMode AMode);
  // A written value marks the field modified and signals the field change; an
  // error of that signal goes to the application's handler.
  ~TQuorDatasetBlobStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, host::TSeekOrigin Origin) override;

  // The record's null indicator of the field.
  bool GetIsNull();
  void SetIsNull(bool Value);
  // Write and Truncate change the value only while the dataset edits or
  // inserts and the stream was not opened for reading (the framework's
  // read-only and not-editing errors otherwise). Writing into a value opened
  // with bmReadWrite keeps the bytes not written over.
  // Empties the value (a change) and marks the field null.
  void Truncate();

  host::TBlobField* Field = nullptr;
  TQuorDataset* DataSet = nullptr;
  host::TRecordBuffer RecordPtr = nullptr;
  host::TBlobStreamMode Mode = host::bmRead;
  int32_t FieldNo = 0;
  bool Opened = false;
  TQuorBlobStream* BlobStream = nullptr;  // the statement's; not owned

 private:
  // Opened, and the statement still holds the blob stream (a close of the
  // dataset destroys the statement's streams).
  bool Attached() const;
  void CheckWritable();
};

}  // namespace qor
