// Field definitions: what a dataset's cursor offers (name, type, size,
// number), filled by the dataset's InternalInitFieldDefs and turned into field
// objects by CreateField. FieldNo is 1-based and is how a data field finds its
// column; names are unique ignoring case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/Classes.h"
#include "host/DBTypes.h"

namespace host {

class TDataSet;
class TField;
class TFieldDefs;

class TFieldDef : public TPersistent {
 public:
  // Joins Owner (when given) at its end.
  TFieldDef(TFieldDefs* Owner, std::string Name, TFieldType DataType, int32_t Size, bool Required, int FieldNo);
  ~TFieldDef() override;

  const std::string& GetName() const { return FName; }
  void SetName(const std::string& Value);  // EDatabaseError when a sibling has the name
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType Value) { FDataType = Value; }
  int32_t GetSize() const { return FSize; }
  void SetSize(int32_t Value) { FSize = Value; }
  int32_t GetPrecision() const { return FPrecision; }
  void SetPrecision(int32_t Value) { FPrecision = Value; }
  TFieldAttributes GetAttributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value) { FAttributes = Value; }
  bool GetRequired() const { return FAttributes.Contains(faRequired); }
  void SetRequired(bool Value);
  int GetFieldNo() const { return FFieldNo; }
  void SetFieldNo(int Value) { FFieldNo = Value; }
  bool GetInternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool Value) { FInternalCalcField = Value; }
  TFieldDefs* GetCollection() const { return FOwner; }
  int GetIndex() const;

  // Creates the field object of the class that fits DataType, owned by Owner
  // and attached to DataSet (the definitions' dataset when nullptr).
  // EDatabaseError for a type no field class handles.
  TField* CreateField(TComponent* Owner, TDataSet* DataSet = nullptr);

  void Assign(TPersistent* Source) override;

 private:
  friend class TFieldDefs;
  TFieldDefs* FOwner = nullptr;
  std::string FName;
  TFieldType FDataType = ftUnknown;
  int32_t FSize = 0;
  int32_t FPrecision = 0;
  TFieldAttributes FAttributes;
  int FFieldNo = 0;
  bool FInternalCalcField = false;
};

class TFieldDefs : public TPersistent {
 public:
  explicit TFieldDefs(TDataSet* DataSet);
  ~TFieldDefs() override;

  // Adds a definition numbered Count + 1. EDatabaseError for an empty or
  // duplicate name.
  TFieldDef* Add(const std::string& Name, TFieldType DataType, int32_t Size = 0, bool Required = false);
  // Adds an unnamed definition numbered Count + 1 for the caller to fill.
  TFieldDef* AddFieldDef();
  void Clear();
  int GetCount() const { return static_cast<int>(FItems.size()); }
  TFieldDef* GetItem(int Index) const;  // EDatabaseError out of range
  TFieldDef* Items(int Index) const { return GetItem(Index); }
  TFieldDef* operator[](int Index) const { return GetItem(Index); }
  int IndexOf(std::string_view Name) const;      // ignoring case; -1 when absent
  TFieldDef* Find(std::string_view Name) const;  // EDatabaseError "Field '%s' not found"
  void GetItemNames(TStrings& List) const;

  // Definitions are rebuilt from the cursor (the dataset's InitFieldDefs) by
  // Update when they are not up to date.
  bool GetUpdated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  void Update();

  TDataSet* GetDataSet() const { return FDataSet; }
  TPersistent* GetOwner() const override;
  void Assign(TPersistent* Source) override;

 private:
  friend class TFieldDef;
  void CheckName(const std::string& Name, const TFieldDef* Except) const;
  void Remove(TFieldDef* Def);
  TDataSet* FDataSet;
  std::vector<TFieldDef*> FItems;  // owned
  bool FUpdated = false;
};

}  // namespace host
