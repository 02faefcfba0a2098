// Lists of the host environment. TList is an ordered list of untyped pointers
// (TListOf<T> the typed view used by most code); TStrings is the abstract list
// of strings with an object per line, TStringList the concrete one, backed by
// a vector, with sorting, duplicates control and case sensitivity. A bad index
// raises EListError ("List index out of bounds (%d)") or EStringListError.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Component.h"

namespace host {

class TStream;

class TList : public TObject {
 public:
  using TListSortCompare = std::function<int(void* A, void* B)>;

  TList() = default;
  ~TList() override = default;

  int Add(void* Item);  // index of the new item
  void Insert(int Index, void* Item);
  void Delete(int Index);
  int Remove(void* Item);     // index it had, or -1
  void* Extract(void* Item);  // removes, returns Item or nullptr
  void Clear();
  int IndexOf(void* Item) const;
  void Exchange(int Index1, int Index2);
  void Move(int CurIndex, int NewIndex);
  void Pack();                                 // drops nullptr items
  void Sort(const TListSortCompare& Compare);  // stable
  void* First() const;
  void* Last() const;

  int GetCount() const { return static_cast<int>(FItems.size()); }
  void SetCount(int NewCount);  // new slots are nullptr
  int GetCapacity() const { return static_cast<int>(FItems.capacity()); }
  void SetCapacity(int NewCapacity);
  void* Get(int Index) const;
  void Put(int Index, void* Item);
  void* Items(int Index) const { return Get(Index); }
  void* operator[](int Index) const { return Get(Index); }
  std::vector<void*>& List() { return FItems; }
  const std::vector<void*>& List() const { return FItems; }

 private:
  void CheckIndex(int Index) const;
  std::vector<void*> FItems;
};

template <class T>
class TListOf : public TList {
 public:
  int Add(T* Item) { return TList::Add(Item); }
  void Insert(int Index, T* Item) { TList::Insert(Index, Item); }
  int Remove(T* Item) { return TList::Remove(Item); }
  T* Extract(T* Item) { return static_cast<T*>(TList::Extract(Item)); }
  int IndexOf(T* Item) const { return TList::IndexOf(Item); }
  T* Get(int Index) const { return static_cast<T*>(TList::Get(Index)); }
  T* Items(int Index) const { return Get(Index); }
  T* operator[](int Index) const { return Get(Index); }
  T* First() const { return static_cast<T*>(TList::First()); }
  T* Last() const { return static_cast<T*>(TList::Last()); }
  void Put(int Index, T* Item) { TList::Put(Index, Item); }
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TPersistent {
 public:
  TStrings() = default;
  ~TStrings() override = default;

  // The storage protocol a concrete list implements.
  virtual int GetCount() const = 0;
  virtual std::string Get(int Index) const = 0;
  virtual void Put(int Index, const std::string& S);    // base: Delete + Insert keeping the object
  virtual TObject* GetObject(int Index) const;          // base: nullptr
  virtual void PutObject(int Index, TObject* AObject);  // base: ignored
  virtual void Insert(int Index, const std::string& S) = 0;
  virtual void InsertObject(int Index, const std::string& S, TObject* AObject);
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;
  virtual int Add(const std::string& S);
  virtual int AddObject(const std::string& S, TObject* AObject);
  virtual int IndexOf(const std::string& S) const;  // ignoring case unless the list says otherwise
  virtual void Exchange(int Index1, int Index2);
  virtual std::string GetText() const;          // every line followed by sLineBreak
  virtual void SetText(std::string_view Text);  // splits at \r\n, \n or \r
  virtual void SetUpdateState(bool) {}
  virtual int CompareStrings(const std::string& A, const std::string& B) const;  // AnsiCompareText

  void Append(const std::string& S) { Add(S); }
  void AddStrings(const TStrings& Strings);
  void Move(int CurIndex, int NewIndex);
  int IndexOfName(const std::string& Name) const;
  int IndexOfObject(const TObject* AObject) const;
  bool Equals(const TStrings& Other) const;  // same lines in the same order
  void BeginUpdate();
  void EndUpdate();
  int GetUpdateCount() const { return FUpdateCount; }

  std::string Strings(int Index) const { return Get(Index); }
  std::string operator[](int Index) const { return Get(Index); }
  TObject* Objects(int Index) const { return GetObject(Index); }
  std::string GetName(int Index) const;  // part before NameValueSeparator
  std::string GetValueFromIndex(int Index) const;
  std::string GetValue(const std::string& Name) const;
  void SetValue(const std::string& Name, const std::string& Value);  // "" deletes
  std::string GetCommaText() const;
  void SetCommaText(std::string_view Text);
  std::string GetDelimitedText() const;
  void SetDelimitedText(std::string_view Text);
  char Delimiter = ',';
  char QuoteChar = '"';
  char NameValueSeparator = '=';

  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

  void Assign(TPersistent* Source) override;  // from another TStrings: lines and objects

 protected:
  // Stored in form files as "Strings = ( 'line' ... )".
  void DefineProperties(TFiler& Filer) override;
  int FUpdateCount = 0;

 private:
  void ReadData(TReader& Reader);
  void WriteData(TWriter& Writer) const;
};

class TStringList : public TStrings {
 public:
  using TStringListSortCompare = std::function<int(TStringList& List, int Index1, int Index2)>;

  TStringList() = default;
  ~TStringList() override = default;

  int GetCount() const override { return static_cast<int>(FList.size()); }
  std::string Get(int Index) const override;
  void Put(int Index, const std::string& S) override;  // EStringListError on a sorted list
  TObject* GetObject(int Index) const override;
  void PutObject(int Index, TObject* AObject) override;
  void Insert(int Index, const std::string& S) override;  // EStringListError on a sorted list
  void InsertObject(int Index, const std::string& S, TObject* AObject) override;
  void Delete(int Index) override;
  void Clear() override;
  int Add(const std::string& S) override;
  int AddObject(const std::string& S, TObject* AObject) override;
  int IndexOf(const std::string& S) const override;  // binary search when sorted
  void Exchange(int Index1, int Index2) override;
  void SetUpdateState(bool Updating) override;
  int CompareStrings(const std::string& A, const std::string& B) const override;
  void SetText(std::string_view Text) override;

  // Binary search of a sorted list: true and the index when found, otherwise
  // false and the insertion point.
  bool Find(const std::string& S, int& Index) const;
  void Sort();
  void CustomSort(const TStringListSortCompare& Compare);

  bool GetSorted() const { return FSorted; }
  void SetSorted(bool Value);  // sorting now when turned on
  TDuplicates GetDuplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool GetCaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);  // re-sorts a sorted list
  void SetCapacity(int NewCapacity) { FList.reserve(NewCapacity < 0 ? 0 : NewCapacity); }

  TNotifyEvent OnChange;    // after each change (once at EndUpdate while updating)
  TNotifyEvent OnChanging;  // before each change

 protected:
  virtual void Changed();
  virtual void Changing();

 private:
  struct Item {
    std::string S;
    TObject* Obj = nullptr;
  };
  void CheckIndex(int Index) const;
  void InsertItem(int Index, const std::string& S, TObject* AObject);
  void SortItems(const std::function<bool(const Item&, const Item&)>& Less);
  std::vector<Item> FList;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = dupIgnore;
  bool FChangedWhileUpdating = false;
};

}  // namespace host
