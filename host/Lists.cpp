// TList, TStrings and TStringList.
#include "host/Lists.h"

#include <algorithm>

#include "host/Stream.h"
#include "host/Streaming.h"
#include "host/Text.h"

namespace host {

// ---- TList ----------------------------------------------------------------

void TList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", Index));
}

int TList::Add(void* Item) {
  FItems.push_back(Item);
  return GetCount() - 1;
}

// Index may equal the count, which appends.
void TList::Insert(int Index, void* Item) {
  if (Index < 0 || Index > GetCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  FItems.insert(FItems.begin() + Index, Item);
}

void TList::Delete(int Index) {
  CheckIndex(Index);
  FItems.erase(FItems.begin() + Index);
}

int TList::Remove(void* Item) {
  int i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

void* TList::Extract(void* Item) { return Remove(Item) >= 0 ? Item : nullptr; }

// Drops the pointers without freeing what they point to, and asks the vector to give its memory
// back.
void TList::Clear() {
  FItems.clear();
  FItems.shrink_to_fit();
}

int TList::IndexOf(void* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
}

// NewIndex is the position in the finished list: moving 0 to 2 in A, B, C gives B, C, A. Equal
// indexes return before the range checks.
void TList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  void* item = FItems[static_cast<size_t>(CurIndex)];
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, item);
}

// Removes null entries and keeps the order of the rest, so later items move to lower indexes.
void TList::Pack() { FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end()); }

// Compare returns a negative number when its first argument goes first. The sort is stable, so
// items that compare equal keep their order.
void TList::Sort(const TListSortCompare& Compare) {
  std::stable_sort(FItems.begin(), FItems.end(), [&](void* a, void* b) { return Compare(a, b) < 0; });
}

void* TList::First() const {
  CheckIndex(0);
  return FItems.front();
}

// On an empty list the index checked is -1, so this throws EListError instead of reading past the
// vector.
void* TList::Last() const {
  CheckIndex(GetCount() - 1);
  return FItems.back();
}

// Growing fills the new places with nullptr. Shrinking drops the tail without freeing the items.
void TList::SetCount(int NewCount) {
  if (NewCount < 0) throw EListError(Format("List count out of bounds (%d)", NewCount));
  FItems.resize(static_cast<size_t>(NewCount), nullptr);
}

// A capacity below the count is refused. One below the current reservation has no effect, since
// reserve does not shrink.
void TList::SetCapacity(int NewCapacity) {
  if (NewCapacity < GetCount()) throw EListError(Format("List capacity out of bounds (%d)", NewCapacity));
  FItems.reserve(static_cast<size_t>(NewCapacity));
}

void* TList::Get(int Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)];
}

void TList::Put(int Index, void* Item) {
  CheckIndex(Index);
  FItems[static_cast<size_t>(Index)] = Item;
}

// ---- TStrings -------------------------------------------------------------

void TStrings::Put(int Index, const std::string& S) {
  // The object must be read before Delete removes the entry it belongs to. It is then put back
  // with the new text.
  TObject* obj = GetObject(Index);
  Delete(Index);
  InsertObject(Index, S, obj);
}

// The base class keeps no objects: reading gives nullptr and PutObject drops its argument. A list
// that stores objects has to replace both.
TObject* TStrings::GetObject(int) const { return nullptr; }
void TStrings::PutObject(int, TObject*) {}

void TStrings::InsertObject(int Index, const std::string& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

int TStrings::Add(const std::string& S) {
  int i = GetCount();
  Insert(i, S);
  return i;
}

int TStrings::AddObject(const std::string& S, TObject* AObject) {
  int i = Add(S);
  // Uses the index Add returned, not the old count, because a list may place the string somewhere
  // other than the end.
  PutObject(i, AObject);
  return i;
}

int TStrings::CompareStrings(const std::string& A, const std::string& B) const { return AnsiCompareText(A, B); }

int TStrings::IndexOf(const std::string& S) const {
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

// Both strings and both objects are read before the first write, since each write destroys one of
// the old values.
void TStrings::Exchange(int Index1, int Index2) {
  BeginUpdate();
  try {
    std::string s1 = Get(Index1), s2 = Get(Index2);
    TObject* o1 = GetObject(Index1);
    TObject* o2 = GetObject(Index2);
    Put(Index1, s2);
    PutObject(Index1, o2);
    Put(Index2, s1);
    PutObject(Index2, o1);
  } catch (...) {
    // The update count must be balanced on failure too, or the list would stay in its updating
    // state. The other methods that use BeginUpdate follow the same pattern.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Every string is followed by a line break, the last one too, so a list holding one empty string
// differs from an empty list.
std::string TStrings::GetText() const {
  std::string r;
  for (int i = 0, n = GetCount(); i < n; ++i) {
    r += Get(i);
    r += sLineBreak;
  }
  return r;
}

// Replaces the contents, taking CR, LF or CR LF as one line end. "a", CR LF, CR LF, "b" gives "a",
// "", "b". A break at the very end adds no extra empty string, so text from GetText comes back
// with the same count.
void TStrings::SetText(std::string_view Text) {
  BeginUpdate();
  try {
    Clear();
    size_t i = 0;
    while (i < Text.size()) {
      size_t j = i;
      while (j < Text.size() && Text[j] != '\n' && Text[j] != '\r') ++j;
      Add(std::string(Text.substr(i, j - i)));
      // Steps onto the LF of a CR LF pair, so that the pair does not count as two breaks.
      if (j < Text.size() && Text[j] == '\r' && j + 1 < Text.size() && Text[j + 1] == '\n') ++j;
      i = j + 1;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::AddStrings(const TStrings& Strings) {
  BeginUpdate();
  try {
    // The count is taken once before the loop, so it still ends when a list is added to itself.
    for (int i = 0, n = Strings.GetCount(); i < n; ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// As in TList, NewIndex counts positions after the item has been taken out. Text and object are
// saved first because Delete discards them.
void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  BeginUpdate();
  try {
    std::string s = Get(CurIndex);
    TObject* o = GetObject(CurIndex);
    Delete(CurIndex);
    InsertObject(NewIndex, s, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// The name ends at the first separator: with '=' as separator, "a=b=c" has the name "a" and the
// value "b=c". A line without a separator has neither, and both getters return an empty string.
std::string TStrings::GetName(int Index) const {
  std::string s = Get(Index);
  size_t p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::GetValueFromIndex(int Index) const {
  std::string s = Get(Index);
  size_t p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

int TStrings::IndexOfName(const std::string& Name) const {
  for (int i = 0, n = GetCount(); i < n; ++i) {
    std::string s = Get(i);
    size_t p = s.find(NameValueSeparator);
    // A line without a separator is skipped even when its whole text equals Name.
    if (p != std::string::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

// Searching for nullptr finds the first string that has no object.
int TStrings::IndexOfObject(const TObject* AObject) const {
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

// A missing name and an empty value both give an empty string. Use IndexOfName to tell them apart.
std::string TStrings::GetValue(const std::string& Name) const {
  int i = IndexOfName(Name);
  return i < 0 ? std::string() : GetValueFromIndex(i);
}

// An empty Value deletes the line instead of storing "Name=". Otherwise the first line with that
// name is replaced in place, or a new one is added. Later lines with the same name are left alone.
void TStrings::SetValue(const std::string& Name, const std::string& Value) {
  int i = IndexOfName(Name);
  if (Value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i >= 0) {
    Put(i, Name + NameValueSeparator + Value);
  } else {
    Add(Name + NameValueSeparator + Value);
  }
}

// Compares the text exactly, case included, and ignores the objects.
bool TStrings::Equals(const TStrings& Other) const {
  int n = GetCount();
  if (n != Other.GetCount()) return false;
  for (int i = 0; i < n; ++i)
    if (Get(i) != Other.Get(i)) return false;
  return true;
}

// Calls nest. Only the outermost one reports true to SetUpdateState, and it does so before the
// count rises.
void TStrings::BeginUpdate() {
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

// An unmatched call is ignored. The count is already 0 when SetUpdateState(false) runs, which lets
// TStringList::Changed fire OnChange there instead of only noting the change.
void TStrings::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) SetUpdateState(false);
}

namespace {

std::string JoinDelimited(const TStrings& L, char Delim, char Quote, bool QuoteBlanks) {
  std::string r;
  for (int i = 0, n = L.GetCount(); i < n; ++i) {
    std::string s = L.Get(i);
    // A lone empty string is quoted, because bare it would give the same text as an empty list.
    // Among several items it can stay bare: "a", "", "b" becomes a,,b.
    bool needs = s.empty() && n == 1;
    for (char c : s)
      if (c == Delim || c == Quote || (QuoteBlanks && static_cast<unsigned char>(c) <= ' ')) needs = true;
    if (i) r += Delim;
    r += needs ? QuotedStr(s, Quote) : s;
  }
  return r;
}

// Replaces L with the items of T, which are separated by Delim or, with BlankSeparates, by blanks
// and control characters. With a comma and double quotes, the text a, "b c",,d gives four items:
// a, then b c, then an empty one, then d.
void SplitDelimited(TStrings& L, std::string_view T, char Delim, char Quote, bool BlankSeparates) {
  L.BeginUpdate();
  try {
    L.Clear();
    size_t i = 0;
    auto sep = [&](char c) { return c == Delim || (BlankSeparates && static_cast<unsigned char>(c) <= ' ' && c != 0); };
    while (i < T.size() && BlankSeparates && static_cast<unsigned char>(T[i]) <= ' ') ++i;
    while (i < T.size()) {
      std::string item;
      if (T[i] == Quote) {
        ++i;
        while (i < T.size()) {
          if (T[i] == Quote) {
            // Two quotes in a row inside a quoted item stand for one quote character and do not
            // close it.
            if (i + 1 < T.size() && T[i + 1] == Quote) {
              item += Quote;
              i += 2;
              continue;
            }
            // Closes the quoted part. Characters that follow directly, up to the next separator,
            // still join the item, so "a"b gives ab.
            ++i;
            break;
          }
          // Without a closing quote the item runs to the end of the text.
          item += T[i++];
        }
        while (i < T.size() && !sep(T[i])) item += T[i++];
      } else {
        while (i < T.size() && !sep(T[i])) item += T[i++];
      }
      L.Add(item);
      while (i < T.size() && BlankSeparates && static_cast<unsigned char>(T[i]) <= ' ' && T[i] != Delim) ++i;
      // Takes one delimiter per item, so a second one straight after it yields an empty item.
      // Blanks on either side are absorbed: with a comma, "a , b" gives two items, not three.
      if (i < T.size() && T[i] == Delim) {
        ++i;
        // A delimiter as the last character stands before one more, empty item: "a," gives "a" and
        // "". The main loop would end without adding it.
        if (i == T.size()) L.Add("");
        while (i < T.size() && BlankSeparates && static_cast<unsigned char>(T[i]) <= ' ') ++i;
      }
    }
  } catch (...) {
    L.EndUpdate();
    throw;
  }
  L.EndUpdate();
}

}  // namespace

// Comma text fixes the delimiter and quote, while delimited text uses the list's Delimiter and
// QuoteChar. All four treat blanks as separators, so items containing them are quoted on output.
std::string TStrings::GetCommaText() const { return JoinDelimited(*this, ',', '"', true); }
void TStrings::SetCommaText(std::string_view Text) { SplitDelimited(*this, Text, ',', '"', true); }
std::string TStrings::GetDelimitedText() const { return JoinDelimited(*this, Delimiter, QuoteChar, true); }
void TStrings::SetDelimitedText(std::string_view Text) { SplitDelimited(*this, Text, Delimiter, QuoteChar, true); }

void TStrings::LoadFromStream(TStream& Stream) {
  // Reads from the current position, not from the start. A position beyond the end counts as no
  // data, and SetText then still clears the list.
  int64_t size = Stream.GetSize() - Stream.GetPosition();
  std::string data(static_cast<size_t>(size < 0 ? 0 : size), '\0');
  if (!data.empty()) Stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  SetText(data);
}

void TStrings::SaveToStream(TStream& Stream) const {
  std::string t = GetText();
  Stream.WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
}

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TStrings::SaveToFile(const std::string& FileName) const {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

void TStrings::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TStrings*>(Source)) {
    // Assigning a list to itself must stop here, since Clear would erase the source before it is
    // copied.
    if (src == this) return;
    BeginUpdate();
    try {
      Clear();
      AddStrings(*src);
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  TPersistent::Assign(Source);
}

// The last argument says whether there is anything to store, so an empty list writes no "Strings"
// property.
void TStrings::DefineProperties(TFiler& Filer) {
  Filer.DefineProperty(
      "Strings", [this](TReader& R) { ReadData(R); }, [this](TWriter& W) { WriteData(W); }, GetCount() > 0);
}

// Replaces the contents with the stored strings. Objects are not part of the stored form, so
// WriteData leaves them out.
void TStrings::ReadData(TReader& Reader) {
  BeginUpdate();
  try {
    Clear();
    Reader.ReadListBegin();
    while (!Reader.EndOfList()) Add(Reader.ReadString());
    Reader.ReadListEnd();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::WriteData(TWriter& Writer) const {
  Writer.WriteListBegin();
  for (int i = 0, n = GetCount(); i < n; ++i) Writer.WriteString(Get(i));
  Writer.WriteListEnd();
}

// ---- TStringList ----------------------------------------------------------

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= GetCount()) throw EStringListError(Format("List index out of bounds (%d)", Index));
}

// While updating, OnChanging fires before the first change and OnChange once
// at the final EndUpdate, and only when something changed.
void TStringList::Changing() {
  // The flag tested here is set by Changed, so a method that modifies the list calls Changing,
  // makes its edit, then calls Changed, and does its checks before all three.
  if ((FUpdateCount == 0 || !FChangedWhileUpdating) && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (FUpdateCount == 0) {
    if (OnChange) OnChange(this);
  } else {
    FChangedWhileUpdating = true;
  }
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating) {
    FChangedWhileUpdating = false;
  } else if (FChangedWhileUpdating) {
    // Cleared before the call so the next update starts fresh. Changed then finds the update count
    // at 0 and fires OnChange.
    FChangedWhileUpdating = false;
    Changed();
  }
}

std::string TStringList::Get(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)].S;
}

void TStringList::Put(int Index, const std::string& S) {
  // New text could break the order that Find's binary search depends on. Use Delete and Add to
  // change a string in a sorted list.
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(Index);
  Changing();
  FList[static_cast<size_t>(Index)].S = S;
  Changed();
}

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)].Obj;
}

// Allowed on a sorted list, because objects play no part in the order.
void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  Changing();
  FList[static_cast<size_t>(Index)].Obj = AObject;
  Changed();
}

// Checks neither the index nor FSorted, so callers must do that first. AddObject uses it to insert
// into a sorted list, which InsertObject refuses.
void TStringList::InsertItem(int Index, const std::string& S, TObject* AObject) {
  Changing();
  FList.insert(FList.begin() + Index, Item{S, AObject});
  Changed();
}

void TStringList::Insert(int Index, const std::string& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int Index, const std::string& S, TObject* AObject) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  if (Index < 0 || Index > GetCount()) throw EStringListError(Format("List index out of bounds (%d)", Index));
  InsertItem(Index, S, AObject);
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  FList.erase(FList.begin() + Index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list changes nothing and fires no events.
  if (FList.empty()) return;
  Changing();
  FList.clear();
  Changed();
}

int TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

// On an unsorted list the string goes to the end and FDuplicates is not consulted. On a sorted one
// Find supplies the insertion index even when it returns false.
int TStringList::AddObject(const std::string& S, TObject* AObject) {
  int index;
  if (!FSorted) {
    index = GetCount();
  } else if (Find(S, index)) {
    switch (FDuplicates) {
      // Returns the index of the string already there. Its object stays and AObject is dropped.
      case dupIgnore: return index;
      case dupError: throw EStringListError("String list does not allow duplicates");
      case dupAccept:
        // After the equal run, so equal strings keep the order they came in.
        while (index < GetCount() && CompareStrings(FList[static_cast<size_t>(index)].S, S) == 0) ++index;
        break;
    }
  }
  InsertItem(index, S, AObject);
  return index;
}

int TStringList::CompareStrings(const std::string& A, const std::string& B) const {
  return FCaseSensitive ? AnsiCompareStr(A, B) : AnsiCompareText(A, B);
}

// Binary search for the first string not below S, valid only while the list is ordered by
// CompareStrings. Index is set either way: in a, b, b, d, searching b gives true and 1, while c
// gives false and 3, the place to insert it.
bool TStringList::Find(const std::string& S, int& Index) const {
  int lo = 0, hi = GetCount() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = CompareStrings(FList[static_cast<size_t>(mid)].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;  // keep going left: the first of equal strings
    }
  }
  Index = lo;
  return found;
}

int TStringList::IndexOf(const std::string& S) const {
  if (!FSorted) return TStrings::IndexOf(S);
  int i;
  return Find(S, i) ? i : -1;
}

// Swaps text and object together as one change, where the base version makes four separate writes.
void TStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(FList[static_cast<size_t>(Index1)], FList[static_cast<size_t>(Index2)]);
  Changed();
}

void TStringList::SortItems(const std::function<bool(const Item&, const Item&)>& Less) {
  Changing();
  std::stable_sort(FList.begin(), FList.end(), Less);
  Changed();
}

void TStringList::Sort() {
  SortItems([this](const Item& a, const Item& b) { return CompareStrings(a.S, b.S) < 0; });
}

// Compare receives indexes into the list, so the items must not move while sorting. For b, c, a in
// alphabetical order the permutation becomes 2, 0, 1, and copying in that order gives a, b, c. A
// sorted list is left as it is.
void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  if (FSorted || GetCount() < 2) return;
  // Sort a permutation with the caller's index-based comparison, then apply it.
  std::vector<int> order(FList.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(FList.size());
  for (int i : order) sorted.push_back(FList[static_cast<size_t>(i)]);
  Changing();
  FList.swap(sorted);
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // Sorts before the flag is set, so Find never relies on an order not yet made. Duplicates
  // already present are kept, and turning the flag off leaves the order alone.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  // The new setting changes how strings compare, so a sorted list must be reordered for Find to
  // work. FCaseSensitive is set first because Sort compares with it.
  if (FSorted) Sort();
}

void TStringList::SetText(std::string_view Text) { TStrings::SetText(Text); }

}  // namespace host
