// Field objects: one per column (data fields) or per computed value
// (calculated and lookup fields) of a dataset. A field reads and writes its
// value through the dataset in the field-buffer form of its type:
//
//   type                     DataSize  buffer
//   ftString, ftFixedChar    Size + 1  the characters, zero-terminated
//   ftSmallint / ftWord      2         int16_t / uint16_t
//   ftInteger, ftAutoInc     4         int32_t
//   ftLargeint               8         int64_t
//   ftBoolean                2         int16_t, 0 false, nonzero true
//   ftFloat, ftCurrency      8         double
//   ftDate                   8         first 4 bytes: int32_t day number (0001-01-01 is day 1)
//   ftTime                   8         first 4 bytes: int32_t milliseconds since midnight
//   ftDateTime               8         double: day number * 86400000 + milliseconds
//   ftBytes                  Size      the bytes
//   ftVarBytes               Size + 2  uint16_t length, then the bytes
//   blob types               0         none: read and written through CreateBlobStream
//
// Conversions that cannot be made raise EDatabaseError ("Cannot access field
// '%s' as type %s") or EConvertError for text that does not parse.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Classes.h"
#include "host/DBTypes.h"
#include "host/Variant.h"

namespace host {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField* Sender)>;
using TFieldGetTextEvent = std::function<void(TField* Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const std::string& Text)>;

class TField : public TComponent {
 public:
  explicit TField(TComponent* AOwner);
  ~TField() override;

  // The dataset the field belongs to. Joining an open dataset is refused.
  TDataSet* GetDataSet() const { return FDataSet; }
  virtual void SetDataSet(TDataSet* ADataSet);

  // Raw access in the buffer form of the type. GetData returns false for a
  // null value (Buffer untouched); Buffer may be nullptr to test for null.
  // SetData(nullptr) makes the value null.
  bool GetData(void* Buffer);
  void SetData(const void* Buffer);
  // Runs OnValidate with Buffer as the value the field reads meanwhile.
  virtual void Validate(const void* Buffer);

  // Typed access. The base raises the access error; each class overrides
  // what its type converts to.
  virtual std::string GetAsString();
  virtual void SetAsString(const std::string& Value);
  virtual int32_t GetAsInteger();
  virtual void SetAsInteger(int32_t Value);
  virtual int64_t GetAsLargeInt();
  virtual void SetAsLargeInt(int64_t Value);
  virtual double GetAsFloat();
  virtual void SetAsFloat(double Value);
  virtual double GetAsCurrency() { return GetAsFloat(); }
  virtual void SetAsCurrency(double Value) { SetAsFloat(Value); }
  virtual bool GetAsBoolean();
  virtual void SetAsBoolean(bool Value);
  virtual TDateTime GetAsDateTime();
  virtual void SetAsDateTime(TDateTime Value);
  // Null for a null value.
  virtual Variant GetAsVariant();
  // Null and Empty clear the field.
  virtual void SetAsVariant(const Variant& Value);
  Variant GetValue() { return GetAsVariant(); }
  void SetValue(const Variant& Value) { SetAsVariant(Value); }
  // Text for editing and for display, through OnGetText/OnSetText when set.
  std::string GetText();
  void SetText(const std::string& Value);
  std::string GetDisplayText();
  virtual bool GetIsNull();
  bool IsNull() { return GetIsNull(); }
  virtual void Clear();
  // Value as it was fetched / as being entered, through the dataset's
  // old-value and new-value states.
  Variant GetOldValue();
  Variant GetNewValue();
  void AssignValue(const Variant& Value) { SetAsVariant(Value); }
  void FocusControl();

  // Fields copy values from fields; TPersistent's error for anything else.
  void Assign(TPersistent* Source) override;

  const std::string& GetFieldName() const { return FFieldName; }
  void SetFieldName(const std::string& Value);  // only while the dataset is closed
  int GetFieldNo() const { return FFieldNo; }
  TFieldKind GetFieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  bool GetCalculated() const { return FFieldKind == fkCalculated; }
  bool GetLookup() const { return FFieldKind == fkLookup; }
  TFieldType GetDataType() const { return FDataType; }
  virtual int GetDataSize() const { return 0; }
  int32_t GetSize() const { return FSize; }
  virtual void SetSize(int32_t Value);
  // Offset of the field's slot in the calculated-field area of a record
  // buffer (calculated and lookup fields; set when the fields are bound).
  int GetOffset() const { return FOffset; }
  int GetIndex() const;
  bool GetIsBlob() const { return IsBlobType(FDataType); }

  std::string GetDisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  // The label as set ("" when the field name is shown).
  const std::string& GetDisplayLabelText() const { return FDisplayLabel; }
  void SetDisplayLabel(const std::string& Value) { FDisplayLabel = Value; }
  std::string GetDisplayName() const { return GetDisplayLabel(); }
  int GetDisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : DefaultDisplayWidth(); }
  void SetDisplayWidth(int Value) { FDisplayWidth = Value; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool GetRequired() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  // Text values pass through the dataset's Translate (OEM <-> ANSI).
  bool GetTransliterate() const { return FTransliterate; }
  void SetTransliterate(bool Value) { FTransliterate = Value; }
  TProviderFlags GetProviderFlags() const { return FProviderFlags; }
  void SetProviderFlags(TProviderFlags Value) { FProviderFlags = Value; }
  // Writable now: not read-only, the dataset can modify, a data field.
  bool GetCanModify();

  // Lookup fields: the value of LookupResultField in the LookupDataSet row
  // whose LookupKeyFields equal this dataset's KeyFields.
  TDataSet* GetLookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* Value);
  const std::string& GetKeyFields() const { return FKeyFields; }
  void SetKeyFields(const std::string& Value) { FKeyFields = Value; }
  const std::string& GetLookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const std::string& Value) { FLookupKeyFields = Value; }
  const std::string& GetLookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const std::string& Value) { FLookupResultField = Value; }

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

 protected:
  friend class TDataSet;
  friend class TFields;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Text of the value for GetText/GetDisplayText (base: GetAsString).
  virtual void DoGetText(std::string& Text, bool DisplayText);
  virtual int DefaultDisplayWidth() const { return 10; }
  [[noreturn]] void AccessError(const char* TypeName) const;
  [[noreturn]] void ConvertError(const char* Msg, const std::string& Text) const;
  void CheckDataSet() const {
    if (!FDataSet) [[unlikely]]
      NoDataSetError();
  }
  [[noreturn]] void NoDataSetError() const;
  // Sets the type; only the constructors of the field classes do.
  void SetDataType(TFieldType Value) { FDataType = Value; }
  // Called by the dataset after a field change.
  void Change();

  TDataSet* FDataSet = nullptr;
  std::string FFieldName;
  std::string FDisplayLabel;
  int FFieldNo = 0;
  TFieldKind FFieldKind = fkData;
  TFieldType FDataType = ftUnknown;
  int32_t FSize = 0;
  int FOffset = 0;
  int FDisplayWidth = 0;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FVisible = true;
  bool FTransliterate = false;
  TProviderFlags FProviderFlags{pfInUpdate, pfInWhere};
  TDataSet* FLookupDataSet = nullptr;
  std::string FKeyFields, FLookupKeyFields, FLookupResultField;

 private:
  Variant GetValueInState(TDataSetState State);
  bool FValidating = false;
  const void* FValueBuffer = nullptr;
};

// The fields of a dataset, in order. It references the fields; their owners
// (the dataset for default fields) destroy them.
class TFields : public TObject {
 public:
  explicit TFields(TDataSet* ADataSet) : FDataSet(ADataSet) {}
  ~TFields() override;

  int GetCount() const { return static_cast<int>(FList.size()); }
  TField* GetField(int Index) const;  // EDatabaseError "Field index out of range"
  TField* operator[](int Index) const { return GetField(Index); }
  TField* FindField(std::string_view Name) const;    // ignoring case; nullptr when absent
  TField* FieldByName(std::string_view Name) const;  // EDatabaseError "Field '%s' not found"
  TField* FieldByNumber(int FieldNo) const;          // nullptr when absent
  int IndexOf(const TField* Field) const;
  void Add(TField* Field);     // EDatabaseError for a duplicate or missing name
  void Remove(TField* Field);  // the field leaves the list (and its dataset)
  void Clear();                // every field leaves
  void GetFieldNames(TStrings& List) const;
  TDataSet* GetDataSet() const { return FDataSet; }
  const std::vector<TField*>& List() const { return FList; }

 private:
  TDataSet* FDataSet;
  std::vector<TField*> FList;
};

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* AOwner);
  int GetDataSize() const override { return FSize + 1; }
  std::string GetAsString() override;
  // Text longer than Size is refused (EDatabaseError) rather than cut, except
  // for search keys (set-key and filter states), which are cut to Size.
  void SetAsString(const std::string& Value) override;
  int32_t GetAsInteger() override;
  void SetAsInteger(int32_t Value) override;
  int64_t GetAsLargeInt() override;
  void SetAsLargeInt(int64_t Value) override;
  double GetAsFloat() override;
  void SetAsFloat(double Value) override;
  bool GetAsBoolean() override;
  void SetAsBoolean(bool Value) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime Value) override;
  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& Value) override;
  // The value (translated to ANSI when Transliterate is set); false when null.
  bool GetValue(std::string& Value);

 protected:
  int DefaultDisplayWidth() const override { return FSize; }

 private:
  template <class T, class F>
  T ParseValue(F Try, const char* Msg);
};

// Integer fields of every width share the range checks and conversions.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(TComponent* AOwner);
  int GetDataSize() const override;
  std::string GetAsString() override;
  void SetAsString(const std::string& Value) override;
  int32_t GetAsInteger() override;
  void SetAsInteger(int32_t Value) override;
  int64_t GetAsLargeInt() override;
  void SetAsLargeInt(int64_t Value) override;
  double GetAsFloat() override;
  void SetAsFloat(double Value) override;  // rounds to the nearest integer
  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& Value) override;
  // A range of 0..0 means the type's own range.
  int64_t GetMinValue() const { return FMinValue; }
  void SetMinValue(int64_t Value) { FMinValue = Value; }
  int64_t GetMaxValue() const { return FMaxValue; }
  void SetMaxValue(int64_t Value) { FMaxValue = Value; }
  bool GetValue(int64_t& Value);

 protected:
  TIntegerField(TComponent* AOwner, TFieldType Type, int64_t TypeMin, int64_t TypeMax);
  void SetValueChecked(int64_t Value);
  int64_t FMinValue = 0, FMaxValue = 0;
  int64_t FTypeMin, FTypeMax;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* AOwner);
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* AOwner);
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* AOwner);
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* AOwner);
};

class TFloatField : public TField {
 public:
  explicit TFloatField(TComponent* AOwner);
  int GetDataSize() const override { return 8; }
  std::string GetAsString() override;
  void SetAsString(const std::string& Value) override;
  int32_t GetAsInteger() override;  // rounded
  void SetAsInteger(int32_t Value) override;
  int64_t GetAsLargeInt() override;
  void SetAsLargeInt(int64_t Value) override;
  double GetAsFloat() override;
  void SetAsFloat(double Value) override;
  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& Value) override;
  // A range of 0..0 means no range.
  double GetMinValue() const { return FMinValue; }
  void SetMinValue(double Value) { FMinValue = Value; }
  double GetMaxValue() const { return FMaxValue; }
  void SetMaxValue(double Value) { FMaxValue = Value; }
  bool GetCurrency() const { return FCurrency; }
  void SetCurrency(bool Value) { FCurrency = Value; }
  int GetPrecision() const { return FPrecision; }
  void SetPrecision(int Value) { FPrecision = Value; }

 protected:
  TFloatField(TComponent* AOwner, TFieldType Type);
  bool FCurrency = false;
  double FMinValue = 0, FMaxValue = 0;
  int FPrecision = 15;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* AOwner);
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* AOwner);
  int GetDataSize() const override { return 2; }
  std::string GetAsString() override;  // the display values, "True" / "False" by default
  void SetAsString(const std::string& Value) override;
  bool GetAsBoolean() override;
  void SetAsBoolean(bool Value) override;
  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& Value) override;
  // "True;False": the texts for true and false, separated by ';'.
  const std::string& GetDisplayValues() const { return FDisplayValues; }
  void SetDisplayValues(const std::string& Value);

 private:
  std::string FDisplayValues = "True;False";
  std::string FTrueText = "True", FFalseText = "False";
};

// Date, time and date-time fields share their conversions; the buffer form
// depends on the type (see the table at the top).
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* AOwner);
  int GetDataSize() const override { return 8; }
  std::string GetAsString() override;
  void SetAsString(const std::string& Value) override;
  double GetAsFloat() override;
  void SetAsFloat(double Value) override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime Value) override;
  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& Value) override;
  bool GetValue(TDateTime& Value);

 protected:
  TDateTimeField(TComponent* AOwner, TFieldType Type);
  int DefaultDisplayWidth() const override { return 19; }
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* AOwner);
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* AOwner);
};

// Fixed-size (ftBytes) and length-prefixed (ftVarBytes) binary values. As a
// string the value is its bytes; as a variant a byte array.
class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* AOwner);
  int GetDataSize() const override;
  std::string GetAsString() override;
  void SetAsString(const std::string& Value) override;  // longer than Size: EDatabaseError
  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& Value) override;

 protected:
  TBytesField(TComponent* AOwner, TFieldType Type);
};

class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* AOwner);
};

// The field class for a field type (nullptr for a type without one).
using TFieldFactory = TField* (*)(TComponent* Owner);
TFieldFactory FieldFactoryFor(TFieldType Type);

}  // namespace host
