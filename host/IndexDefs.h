// Index definitions: a name, the fields ("A;B") with their descending and
// case-insensitive subsets, and options. A definition may stand alone (the
// provider's default order) or belong to a dataset's TIndexDefs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/Classes.h"
#include "host/DBTypes.h"

namespace host {

class TDataSet;
class TIndexDefs;

enum TIndexOption : uint8_t { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TSet<TIndexOption>;

class TIndexDef : public TPersistent {
 public:
  // Joins Owner (when given) at its end.
  explicit TIndexDef(TIndexDefs* Owner = nullptr, std::string Name = {}, std::string Fields = {},
                     TIndexOptions Options = {});
  ~TIndexDef() override;

  const std::string& GetName() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  const std::string& GetFields() const { return FFields; }
  void SetFields(const std::string& Value) { FFields = Value; }
  const std::string& GetDescFields() const { return FDescFields; }
  void SetDescFields(const std::string& Value) { FDescFields = Value; }
  const std::string& GetCaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(const std::string& Value) { FCaseInsFields = Value; }
  const std::string& GetExpression() const { return FExpression; }
  void SetExpression(const std::string& Value) { FExpression = Value; }
  const std::string& GetSource() const { return FSource; }
  void SetSource(const std::string& Value) { FSource = Value; }
  TIndexOptions GetOptions() const { return FOptions; }
  void SetOptions(TIndexOptions Value) { FOptions = Value; }
  int GetGroupingLevel() const { return FGroupingLevel; }
  void SetGroupingLevel(int Value) { FGroupingLevel = Value; }
  TIndexDefs* GetCollection() const { return FOwner; }

  void Assign(TPersistent* Source) override;

 private:
  friend class TIndexDefs;
  TIndexDefs* FOwner = nullptr;
  std::string FName, FFields, FDescFields, FCaseInsFields, FExpression, FSource;
  TIndexOptions FOptions;
  int FGroupingLevel = 0;
};

class TIndexDefs : public TPersistent {
 public:
  explicit TIndexDefs(TDataSet* DataSet = nullptr) : FDataSet(DataSet) {}
  ~TIndexDefs() override;

  TIndexDef* Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
  TIndexDef* AddIndexDef();
  void Clear();
  int GetCount() const { return static_cast<int>(FItems.size()); }
  TIndexDef* GetItem(int Index) const;  // EListError out of range
  TIndexDef* Items(int Index) const { return GetItem(Index); }
  TIndexDef* operator[](int Index) const { return GetItem(Index); }
  int IndexOf(std::string_view Name) const;      // ignoring case
  TIndexDef* Find(std::string_view Name) const;  // EDatabaseError "Index '%s' not found"
  // The first index whose fields start with Fields ("A;B"), ignoring case.
  TIndexDef* FindIndexForFields(std::string_view Fields) const;
  TDataSet* GetDataSet() const { return FDataSet; }
  void Assign(TPersistent* Source) override;

 private:
  friend class TIndexDef;
  TDataSet* FDataSet;
  std::vector<TIndexDef*> FItems;  // owned
};

}  // namespace host
