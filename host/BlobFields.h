// Blob, memo and graphic fields. Their values live outside the record
// buffer: every read and write goes through a stream the dataset creates
// (TDataSet::CreateBlobStream). Writing a value marks the field Modified.
#pragma once

#include <memory>
#include <string>

#include "host/Fields.h"

namespace host {

class TGraphic;
class TPicture;

class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* AOwner);

  std::string GetAsString() override;  // the whole value
  void SetAsString(const std::string& Value) override;
  // A string for memos and blobs alike, so the value survives as text.
  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& Value) override;  // strings and byte arrays
  void Clear() override;                             // writes an empty value

  void LoadFromStream(TStream& Stream);  // the whole of Stream, from its start
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

  TFieldType GetBlobType() const { return FDataType; }
  void SetBlobType(TFieldType Value);  // a blob type only
  int64_t GetBlobSize();
  bool GetModified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }

  // From a blob field (its bytes) or a string list (its text); otherwise the
  // base rules.
  void Assign(TPersistent* Source) override;

 protected:
  TBlobField(TComponent* AOwner, TFieldType Type);
  void AssignTo(TPersistent* Dest) override;  // a string list receives the text
  // The dataset's stream for this field; EDatabaseError when it has none.
  std::unique_ptr<TStream> OpenBlob(TBlobStreamMode Mode);
  bool FModified = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* AOwner);
};

// A blob holding a picture in its file format (a BMP file for bitmaps).
class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* AOwner);
  // A picture or graphic is stored in its own file format; an empty
  // picture clears the field.
  void Assign(TPersistent* Source) override;

 protected:
  // A picture or bitmap receives the stored image; a null field empties it.
  void AssignTo(TPersistent* Dest) override;
};

}  // namespace host
