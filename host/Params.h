// TParams: the framework's list of named, typed values (query parameters,
// provider parameters). A TParam holds a variant value, a field type, a kind
// (input, output ...) and whether a value was given (Bound). The list owns its
// parameters; a parameter deleted on its own leaves the list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/Classes.h"
#include "host/DBTypes.h"
#include "host/Variant.h"

namespace host {

class TField;
class TParams;

class TParam : public TPersistent {
 public:
  // Joins Owner (when given) at its end.
  explicit TParam(TParams* Owner = nullptr, TParamType ParamType = ptUnknown);
  ~TParam() override;

  const std::string& GetName() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType Value);  // converts a value that is there to the type
  TParamType GetParamType() const { return FParamType; }
  void SetParamType(TParamType Value) { FParamType = Value; }
  bool GetBound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }
  bool GetIsNull() const { return FValue.IsNull() || FValue.IsEmpty(); }
  bool IsNull() const { return GetIsNull(); }
  TParams* GetCollection() const { return FOwner; }
  int GetIndex() const;

  // Setting a value binds the parameter; an unknown type is taken from the
  // variant.
  Variant GetValue() const { return FValue; }
  void SetValue(const Variant& Value);
  Variant GetAsVariant() const { return FValue; }
  void SetAsVariant(const Variant& Value) { SetValue(Value); }
  void Clear();  // Null, type and binding kept

  std::string GetAsString() const { return VarToStr(FValue); }
  void SetAsString(const std::string& Value) { SetTyped(ftString, Value); }
  int32_t GetAsInteger() const { return GetIsNull() ? 0 : FValue.AsInteger(); }
  void SetAsInteger(int32_t Value) { SetTyped(ftInteger, Value); }
  void SetAsSmallInt(int32_t Value) { SetTyped(ftSmallint, Value); }
  void SetAsWord(int32_t Value) { SetTyped(ftWord, Value); }
  double GetAsFloat() const { return GetIsNull() ? 0 : FValue.AsDouble(); }
  void SetAsFloat(double Value) { SetTyped(ftFloat, Value); }
  double GetAsCurrency() const { return GetAsFloat(); }
  void SetAsCurrency(double Value) { SetTyped(ftCurrency, Value); }
  bool GetAsBoolean() const { return GetIsNull() ? false : FValue.AsBoolean(); }
  void SetAsBoolean(bool Value) { SetTyped(ftBoolean, Value); }
  TDateTime GetAsDateTime() const { return GetIsNull() ? 0 : FValue.AsDateTime(); }
  void SetAsDateTime(TDateTime Value) { SetTyped(ftDateTime, Variant::FromDate(Value)); }
  void SetAsDate(TDateTime Value);
  void SetAsTime(TDateTime Value);
  std::string GetAsMemo() const { return GetAsString(); }
  void SetAsMemo(const std::string& Value) { SetTyped(ftMemo, Value); }
  std::string GetAsBlob() const;
  void SetAsBlob(const std::string& Value) { SetTyped(ftBlob, Value); }

  // Name, type and value of the field (Null when the field is null).
  void AssignField(TField* Field);
  void AssignFieldValue(TField* Field, const Variant& Value);
  // From a parameter or a field; otherwise the base rules.
  void Assign(TPersistent* Source) override;
  bool IsEqual(const TParam& Other) const;
  TPersistent* GetOwner() const override;

 protected:
  void AssignTo(TPersistent* Dest) override;  // a field receives the value

 private:
  friend class TParams;
  void SetTyped(TFieldType Type, const Variant& Value);
  TParams* FOwner = nullptr;
  std::string FName;
  TFieldType FDataType = ftUnknown;
  TParamType FParamType = ptUnknown;
  bool FBound = false;
  Variant FValue;
};

class TParams : public TPersistent {
 public:
  explicit TParams(TPersistent* Owner = nullptr) : FOwner(Owner) {}
  ~TParams() override;

  TParam* CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType);
  void AddParam(TParam* Value);     // takes ownership
  void RemoveParam(TParam* Value);  // gives it up
  void Clear();
  int GetCount() const { return static_cast<int>(FItems.size()); }
  TParam* GetItem(int Index) const;  // EListError out of range
  TParam* Items(int Index) const { return GetItem(Index); }
  TParam* operator[](int Index) const { return GetItem(Index); }
  TParam* FindParam(std::string_view Name) const;    // ignoring case
  TParam* ParamByName(std::string_view Name) const;  // EDatabaseError "Parameter '%s' not found"
  // "A;B": a variant array of the values (one name: its value).
  Variant GetParamValues(std::string_view ParamNames) const;
  void SetParamValues(std::string_view ParamNames, const Variant& Value);
  // Values of same-named parameters of Value (ignoring case) are taken over.
  void AssignValues(const TParams& Value);
  bool IsEqual(const TParams& Other) const;

  void Assign(TPersistent* Source) override;
  TPersistent* GetOwner() const override { return FOwner; }

 protected:
  void AssignTo(TPersistent* Dest) override;

 private:
  TPersistent* FOwner;
  std::vector<TParam*> FItems;  // owned
};

}  // namespace host
