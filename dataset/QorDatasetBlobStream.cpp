// The dataset's blob field stream over the statement's blob stream of the column.
#include "dataset/QorDatasetBlobStream.h"

#include <algorithm>
#include <vector>

#include "base/QorBlob.h"
#include "base/QorMessages.h"
#include "base/QorSQL.h"
#include "dataset/QorDataset.h"
#include "host/DBConsts.h"
#include "host/Forms.h"

namespace qor {

TQuorDatasetBlobStream::TQuorDatasetBlobStream(host::TField* AField, host::TBlobStreamMode AMode)
    : Field(dynamic_cast<host::TBlobField*>(AField)), Mode(AMode) {
  if (!Field) throw host::EInvalidCast(host::SInvalidCast);
  DataSet = dynamic_cast<TQuorDataset*>(Field->GetDataSet());
  if (!DataSet) throw host::EInvalidCast(host::SInvalidCast);
  FieldNo = Field->GetFieldNo();
  if (!DataSet->GetActiveRecBuf(RecordPtr)) return;
  if (DataSet->GetState() == host::dsFilter)
    host::DatabaseError(QorFmtLoadStr(SQorNoFieldAccess, Field->GetDisplayName()));
  if (!Field->GetModified() && Mode == host::bmWrite) {
    if (Field->GetReadOnly()) host::DatabaseErrorFmt(host::SFieldReadOnly, Field->GetDisplayName());
    if (DataSet->GetState() != host::dsEdit && DataSet->GetState() != host::dsInsert)
      host::DatabaseError(host::SNotEditing);
  }
  TQuorSQL* sql = DataSet->Statement;
  if (!sql || !sql->BlobManager) {
    // No statement blob streams at all: the same refusal as a column without one.
    throw EQuorException(QorFmtLoadStr(QUOR_ERR_BLOB_REQUIRED, Field->GetFieldName()), 0, 0);
  }
  BlobStream = sql->BlobManager->BlobByName(Field->GetFieldName());
  Opened = true;
  if (Mode == host::bmWrite) {
    BlobStream->Truncate();
    SetIsNull(BlobStream->Empty);
  } else {
    Seek(0, host::soBeginning);
  }
}

TQuorDatasetBlobStream::~TQuorDatasetBlobStream() {
  if (!Attached() || Mode == host::bmRead || !BlobStream->Modified) return;
  Field->SetModified(true);
  try {
    DataSet->DataEvent(host::deFieldChange, Field);
  } catch (const std::exception& E) {
    host::Application->HandleException(this, E);
  }
}

bool TQuorDatasetBlobStream::Attached() const {
  if (!Opened || !BlobStream || !DataSet->Statement || !DataSet->Statement->BlobManager) return false;
  const auto& blobs = DataSet->Statement->BlobManager->Blobs;
  return std::find(blobs.begin(), blobs.end(), BlobStream) != blobs.end();
}

bool TQuorDatasetBlobStream::GetIsNull() {
  return DataSet->Statement->GetNullIndicator(reinterpret_cast<const uint8_t*>(RecordPtr + DataSet->IndicatorOffset),
                                              FieldNo - 1);
}

void TQuorDatasetBlobStream::SetIsNull(bool Value) {
  DataSet->Statement->PutNullIndicator(reinterpret_cast<uint8_t*>(RecordPtr + DataSet->IndicatorOffset), FieldNo - 1,
                                       Value);
}

int64_t TQuorDatasetBlobStream::Read(void* Buffer, int64_t Count) {
  if (!Attached() || GetIsNull()) return 0;
  int64_t n = BlobStream->Read(Buffer, Count);
  TQuorSession* session = DataSet->Statement->GetSessionObject();
  if (n > 0 && Field->GetTransliterate() && session) {
    char* text = static_cast<char*>(Buffer);
    session->TranslateChar(text, text, static_cast<int32_t>(n), false);
  }
  return n;
}

// A stream opened for reading, or one outliving the edit it was opened in, would change the
// current row's value behind the dataset's back: that value would then be taken for the row's
// and sent with the next post of any field.
void TQuorDatasetBlobStream::CheckWritable() {
  if (Mode == host::bmRead) host::DatabaseErrorFmt(host::SFieldReadOnly, Field->GetDisplayName());
  const host::TDataSetState State = DataSet->GetState();
  if (State != host::dsEdit && State != host::dsInsert) host::DatabaseError(host::SNotEditing);
  if (!Field->GetModified() && Field->GetReadOnly())
    host::DatabaseErrorFmt(host::SFieldReadOnly, Field->GetDisplayName());
}

int64_t TQuorDatasetBlobStream::Write(const void* Buffer, int64_t Count) {
  if (!Attached()) return 0;
  CheckWritable();
  // A write into the value where it stands: the value is read first, so the bytes around the
  // written ones stay (only bmWrite starts from an empty value).
  if (!BlobStream->Modified && !GetIsNull()) BlobStream->GetBlobSize();
  TQuorSession* session = DataSet->Statement->GetSessionObject();
  int64_t n;
  if (Count > 0 && Field->GetTransliterate() && session && session->GetOEMConvert()) {
    // Converted on a copy: the caller's buffer stays as it was.
    std::vector<char> copy(static_cast<const char*>(Buffer), static_cast<const char*>(Buffer) + Count);
    session->TranslateChar(copy.data(), copy.data(), static_cast<int32_t>(Count), true);
    n = BlobStream->Write(copy.data(), Count);
  } else {
    n = BlobStream->Write(Buffer, Count);
  }
  SetIsNull(BlobStream->Empty);
  return n;
}

int64_t TQuorDatasetBlobStream::Seek(int64_t Offset, host::TSeekOrigin Origin) {
  if (!Attached()) return 0;
  if (Origin == host::soEnd && GetIsNull()) return 0;
  return BlobStream->Seek(Offset, Origin);
}

void TQuorDatasetBlobStream::Truncate() {
  if (!Attached()) return;
  CheckWritable();
  BlobStream->Truncate();
  SetIsNull(BlobStream->Empty);
}

}  // namespace qor
