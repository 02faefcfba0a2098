// Blob, memo and graphic fields: every value moves through the dataset's blob
// stream for the field.
#include "host/BlobFields.h"

#include "host/DBConsts.h"
#include "host/DataSet.h"
#include "host/Graphics.h"
#include "host/Streaming.h"

namespace host {

// Implements blob, memo and graphic fields, whose values travel through a stream obtained from the
// dataset. OpenBlob is the single gateway: it requires a dataset and turns a missing stream into a
// database error. String, variant, file and assignment access are all built on it, with ReadAll
// draining a read stream. Each successful write sets FModified last.
HOST_REGISTER_CLASS(TBlobField, TField) {
  cls.Boolean("Transliterate", &TBlobField::GetTransliterate, &TBlobField::SetTransliterate, false);
}
HOST_REGISTER_CLASS(TMemoField, TBlobField) {}
HOST_REGISTER_CLASS(TGraphicField, TBlobField) {}

namespace {
std::string ReadAll(TStream& S) {
  std::string Out;
  char Chunk[8192];
  for (;;) {
    // A short read does not end the loop; only zero or a negative count does. A 20000-byte value
    // arrives as 8192, 8192 and 3616 bytes, then 0.
    int64_t N = S.Read(Chunk, sizeof Chunk);
    if (N <= 0) break;
    Out.append(Chunk, static_cast<size_t>(N));
  }
  return Out;
}
}  // namespace

TBlobField::TBlobField(TComponent* AOwner) : TBlobField(AOwner, ftBlob) {}

TBlobField::TBlobField(TComponent* AOwner, TFieldType Type) : TField(AOwner) { SetDataType(Type); }

TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner, ftMemo) { FTransliterate = true; }

TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner, ftGraphic) {}

std::unique_ptr<TStream> TBlobField::OpenBlob(TBlobStreamMode Mode) {
  CheckDataSet();
  std::unique_ptr<TStream> S = FDataSet->CreateBlobStream(this, Mode);
  if (!S) DatabaseErrorFmt(SNoBlobStream, GetDisplayName());
  return S;
}

std::string TBlobField::GetAsString() {
  auto S = OpenBlob(bmRead);
  return ReadAll(*S);
}

void TBlobField::SetAsString(const std::string& Value) {
  auto S = OpenBlob(bmWrite);
  S->WriteBuffer(Value.data(), static_cast<int64_t>(Value.size()));
  // The stream is destroyed before the flag is set, so its closing work is done by then; an
  // exception in opening or writing leaves FModified as it was.
  S.reset();
  FModified = true;
}

Variant TBlobField::GetAsVariant() {
  // Keeps a null field distinct from an empty string, which GetAsString alone could not show.
  if (GetIsNull()) return Null();
  return Variant(GetAsString());
}

void TBlobField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty())
    Clear();
  else if (VarIsByteArray(Value))
    SetAsString(VarByteArrayToString(Value));
  else
    SetAsString(Value.AsString());
}

void TBlobField::Clear() {
  // Opening for writing and closing at once, with no bytes written, is what stores the empty
  // value.
  OpenBlob(bmWrite).reset();
  FModified = true;
}

void TBlobField::LoadFromStream(TStream& Stream) {
  auto S = OpenBlob(bmWrite);
  // A count of 0 asks for the whole source from its start, so Assign need not rewind its memory
  // stream after filling it.
  S->CopyFrom(Stream, 0);
  S.reset();
  FModified = true;
}

void TBlobField::SaveToStream(TStream& Stream) {
  auto S = OpenBlob(bmRead);
  std::string Data = ReadAll(*S);
  Stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
}

void TBlobField::LoadFromFile(const std::string& FileName) {
  // The file is opened first, so one that cannot be opened raises before the field's blob is
  // touched.
  TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(F);
}

void TBlobField::SaveToFile(const std::string& FileName) {
  TFileStream F(FileName, fmCreate);
  SaveToStream(F);
}

void TBlobField::SetBlobType(TFieldType Value) {
  if (!IsBlobType(Value)) DatabaseErrorFmt(SNotBlobField, GetDisplayName());
  // A field without a dataset, or with a closed one, may change type; an active dataset refuses.
  if (FDataSet && FDataSet->GetActive()) DatabaseError(SDataSetOpen, FDataSet);
  SetDataType(Value);
}

int64_t TBlobField::GetBlobSize() {
  auto S = OpenBlob(bmRead);
  return S->GetSize();
}

void TBlobField::Assign(TPersistent* Source) {
  if (auto* B = dynamic_cast<TBlobField*>(Source)) {
    // The copy in memory lets the read stream close before the write stream opens, which also
    // covers a field assigned to itself.
    TMemoryStream M;
    B->SaveToStream(M);
    LoadFromStream(M);
    return;
  }
  if (auto* L = dynamic_cast<TStrings*>(Source)) {
    SetAsString(L->GetText());
    return;
  }
  TField::Assign(Source);
}

void TBlobField::AssignTo(TPersistent* Dest) {
  if (auto* L = dynamic_cast<TStrings*>(Dest)) {
    L->SetText(GetAsString());
    return;
  }
  TField::AssignTo(Dest);
}

void TGraphicField::Assign(TPersistent* Source) {
  TGraphic* G = dynamic_cast<TGraphic*>(Source);
  if (auto* P = dynamic_cast<TPicture*>(Source)) G = P->GetGraphic();
  // The second test catches a picture that holds no graphic: G is null there, yet the field must
  // be cleared instead of falling through to the blob rules.
  if (G || dynamic_cast<TPicture*>(Source)) {
    if (!G || G->GetEmpty()) {
      Clear();
      return;
    }
    TMemoryStream M;
    G->SaveToStream(M);
    LoadFromStream(M);
    return;
  }
  TBlobField::Assign(Source);
}

void TGraphicField::AssignTo(TPersistent* Dest) {
  auto* P = dynamic_cast<TPicture*>(Dest);
  auto* G = dynamic_cast<TGraphic*>(Dest);
  if (!P && !G) {
    TBlobField::AssignTo(Dest);
    return;
  }
  // Null is handled apart so that no image loader is given an empty stream to parse.
  if (GetIsNull()) {
    if (P)
      P->SetGraphic(nullptr);
    else
      G->Assign(nullptr);
    return;
  }
  TStringStream S(GetAsString());
  if (P)
    P->LoadFromStream(S);
  else
    G->LoadFromStream(S);
}

}  // namespace host
