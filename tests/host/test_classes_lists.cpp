// TList and the string lists: sorting, duplicates, case, text forms, events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Classes.h"

using namespace host;

namespace {

// Exercises the pointer lists and TStringList: index limits, sorting, duplicates, text forms, name
// and value pairs, and change events. Lines copies the strings into a vector so that a test can
// compare a whole list in one step; an empty list gives an empty vector. The pointer lists hold
// addresses of the tests' locals and not copies, so those locals must live as long as the list
// uses them.
std::vector<std::string> Lines(const TStrings& L) {
  std::vector<std::string> r;
  for (int i = 0; i < L.GetCount(); ++i) r.push_back(L[i]);
  return r;
}

TEST(List, IndexesOutsideTheListRaise) {
  TList l;
  int a = 1, b = 2, c = 3;
  l.Add(&a);
  l.Add(&b);
  // Inserting at 0 shifts a from index 0 to 1. The valid indexes are now 0 to 2.
  l.Insert(0, &c);
  EXPECT_EQ(l.IndexOf(&a), 1);
  EXPECT_THROW(l.Get(3), EListError);
  EXPECT_THROW(l.Get(-1), EListError);
  EXPECT_THROW(l.Insert(4, &a), EListError);
  EXPECT_THROW(l.Delete(3), EListError);
  try {
    l.Get(7);
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "List index out of bounds (7)");
  }
  TList empty;
  EXPECT_THROW(empty.First(), EListError);
  EXPECT_THROW(empty.Last(), EListError);
}

TEST(List, MoveExchangePackAndSortRearrangeItems) {
  TListOf<int> l;
  int v[5] = {4, 1, 3, 0, 2};
  for (int& x : v) l.Add(&x);
  // Takes the 4 out and puts it at the end: {4,1,3,0,2} becomes {1,3,0,2,4}. The Exchange below
  // then makes it {3,1,0,2,4}.
  l.Move(0, 4);
  EXPECT_EQ(*l[4], 4);
  l.Exchange(0, 1);
  EXPECT_EQ(*l[0], 3);
  l.Sort([](void* a, void* b) { return *static_cast<int*>(a) - *static_cast<int*>(b); });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*l[i], i);
  // Pack drops the null and leaves 0, 1, 3, 4. v[0] is the 4, so Remove returns its index, 3;
  // Extract then finds nothing and returns null.
  l.Put(2, nullptr);
  l.Pack();
  EXPECT_EQ(l.GetCount(), 4);
  EXPECT_EQ(l.Remove(&v[0]), 3);
  EXPECT_EQ(l.Extract(&v[0]), nullptr);
  // Growing from 3 to 6 items fills the new places with null.
  l.SetCount(6);
  EXPECT_EQ(l.Get(5), nullptr);
}

TEST(StringList, SortedListKeepsOrderAndRefusesPositionalWrites) {
  TStringList l;
  l.SetSorted(true);
  for (const char* s : {"pear", "Apple", "banana", "cherry"}) l.Add(s);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"Apple", "banana", "cherry", "pear"}));
  // A write at a chosen position could break the order, so a sorted list refuses it; Add finds the
  // place itself.
  EXPECT_THROW(l.Insert(0, "x"), EStringListError);
  EXPECT_THROW(l.Put(0, "x"), EStringListError);
  int i = -1;
  EXPECT_TRUE(l.Find("BANANA", i));
  EXPECT_EQ(i, 1);
  // On a miss Find still sets i, to where the string would go: "date" belongs between "cherry" at
  // 2 and "pear" at 3.
  EXPECT_FALSE(l.Find("date", i));
  EXPECT_EQ(i, 3);
  EXPECT_EQ(l.IndexOf("CHERRY"), 2);
  EXPECT_EQ(l.IndexOf("date"), -1);
}

TEST(StringList, TurningSortedOnSortsWhatIsThere) {
  TStringList l;
  for (const char* s : {"c", "a", "b"}) l.Add(s);
  l.SetSorted(true);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "b", "c"}));
}

struct DuplicatesCase {
  const char* Name;
  TDuplicates Dup;
  bool CaseSensitive;
  std::vector<std::string> Want;  // empty when the second add raises
};

class StringListDuplicates : public testing::TestWithParam<DuplicatesCase> {};

TEST_P(StringListDuplicates, AddFollowsTheDuplicatesRuleAndCase) {
  const DuplicatesCase& c = GetParam();
  TStringList l;
  // This decides whether "alpha" counts as a duplicate of "Alpha" at all; only if it does is the
  // duplicates rule applied.
  l.SetCaseSensitive(c.CaseSensitive);
  l.SetSorted(true);
  l.SetDuplicates(c.Dup);
  l.Add("b");
  l.Add("Alpha");
  if (c.Want.empty()) {
    EXPECT_THROW(l.Add("alpha"), EStringListError);
    EXPECT_EQ(l.GetCount(), 2);
    return;
  }
  l.Add("alpha");
  EXPECT_EQ(Lines(l), c.Want);
}

// With case counted, "alpha" sorts before "Alpha", so the order is not that of the bytes, where
// 'A' comes first. ErrorSensitive expects no exception because the two strings then differ.
INSTANTIATE_TEST_SUITE_P(Table, StringListDuplicates,
                         testing::Values(DuplicatesCase{"IgnoreInsensitive", dupIgnore, false, {"Alpha", "b"}},
                                         DuplicatesCase{"AcceptInsensitive", dupAccept, false, {"Alpha", "alpha", "b"}},
                                         DuplicatesCase{"ErrorInsensitive", dupError, false, {}},
                                         DuplicatesCase{"IgnoreSensitive", dupIgnore, true, {"alpha", "Alpha", "b"}},
                                         DuplicatesCase{"ErrorSensitive", dupError, true, {"alpha", "Alpha", "b"}}),
                         [](const testing::TestParamInfo<DuplicatesCase>& I) { return std::string(I.param.Name); });

TEST(StringList, UnsortedIndexOfIgnoresCaseUnlessCaseSensitive) {
  TStringList l;
  l.Add("Hello");
  EXPECT_EQ(l.IndexOf("HELLO"), 0);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("HELLO"), -1);
  EXPECT_EQ(l.IndexOf("Hello"), 0);
}

TEST(StringList, ObjectsTravelWithTheirStringsWhenSorting) {
  TStringList l;
  TComponent a(nullptr), b(nullptr);
  l.AddObject("z", &a);
  l.AddObject("y", &b);
  // The order is now y with &b, then z with &a. An object left behind would belong to the wrong
  // string.
  l.Sort();
  EXPECT_EQ(l.Objects(0), &b);
  EXPECT_EQ(l.IndexOfObject(&a), 1);
  l.Exchange(0, 1);
  EXPECT_EQ(l.Objects(0), &a);
}

TEST(StringList, TextSplitsAtEveryLineBreakKind) {
  TStringList l;
  // "\r\n" counts as one break and not two, while "\n\n" gives an empty line.
  l.SetText("one\r\ntwo\nthree\rfour\n\nsix");
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"one", "two", "three", "four", "", "six"}));
  // GetText ends every line with "\n", the last one too. SetText therefore takes a final break as
  // the end of a line and not as the start of an empty one.
  EXPECT_EQ(l.GetText(), "one\ntwo\nthree\nfour\n\nsix\n");
  l.SetText("");
  EXPECT_EQ(l.GetCount(), 0);
  l.SetText("last\n");
  EXPECT_EQ(l.GetCount(), 1);
}

TEST(StringList, CommaTextQuotesWhatNeedsIt) {
  TStringList l;
  l.Add("plain");
  l.Add("with space");
  l.Add("with,comma");
  l.Add("say \"hi\"");
  std::string t = l.GetCommaText();
  // A quote inside a quoted item is doubled, so that SetCommaText can tell it from the closing
  // one.
  EXPECT_EQ(t, "plain,\"with space\",\"with,comma\",\"say \"\"hi\"\"\"");
  TStringList back;
  back.SetCommaText(t);
  EXPECT_TRUE(back.Equals(l));
  // Outside quotes a space separates items just as a comma does, and the comma followed by a space
  // does not produce an empty item.
  back.SetCommaText("a b, c");
  EXPECT_EQ(Lines(back), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StringList, NameValuePairs) {
  TStringList l;
  l.Add("eng=server");
  l.Add("DBN=demo");
  EXPECT_EQ(l.GetValue("dbn"), "demo");
  EXPECT_EQ(l.IndexOfName("ENG"), 0);
  // An unknown name is appended as a new line; a known one is changed where it stands.
  l.SetValue("uid", "dba");
  EXPECT_EQ(l[2], "uid=dba");
  l.SetValue("eng", "other");
  EXPECT_EQ(l[0], "eng=other");
  // An empty value deletes the line, so "DBN=demo" moves up to index 0.
  l.SetValue("eng", "");
  EXPECT_EQ(l.GetCount(), 2);
  EXPECT_EQ(l.GetName(0), "DBN");
  EXPECT_EQ(l.GetValueFromIndex(0), "demo");
}

TEST(StringList, OnChangeFiresOncePerUpdateAndOnlyWhenSomethingChanged) {
  TStringList l;
  int changes = 0, changing = 0;
  l.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &l);
    ++changes;
  };
  l.OnChanging = [&](TObject*) { ++changing; };
  l.Add("a");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(changing, 1);
  l.BeginUpdate();
  // Updates nest. Only the EndUpdate that matches the first BeginUpdate fires OnChange, once for
  // both additions.
  l.BeginUpdate();
  l.Add("b");
  l.Add("c");
  l.EndUpdate();
  EXPECT_EQ(changes, 1);
  l.EndUpdate();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(changing, 2);
  // An update block without edits fires no OnChange.
  l.BeginUpdate();
  l.EndUpdate();
  EXPECT_EQ(changes, 2);
  l.EndUpdate();  // unbalanced: ignored
  // The count stops at zero; a negative one would upset the pairing of later updates.
  EXPECT_EQ(l.GetUpdateCount(), 0);
}

TEST(StringList, AssignCopiesLinesAndObjects) {
  TStringList a, b;
  TComponent o(nullptr);
  a.AddObject("x", &o);
  a.Add("y");
  b.Add("old");
  b.Assign(&a);
  EXPECT_TRUE(b.Equals(a));
  EXPECT_EQ(b.Objects(0), &o);
  // Assigning a list to itself must not clear it before copying, or both lines would be lost.
  b.Assign(&b);
  EXPECT_EQ(b.GetCount(), 2);
}

TEST(StringList, MoveKeepsTheObject) {
  TStringList l;
  TComponent o(nullptr);
  l.Add("a");
  l.AddObject("b", &o);
  l.Add("c");
  // The target is the index after the item has been taken out: "b" leaves {a,b,c} and lands at 2
  // in {a,c,b}.
  l.Move(1, 2);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(l.Objects(2), &o);
}

TEST(StringList, CustomSortUsesTheCallersOrder) {
  TStringList l;
  for (const char* s : {"ccc", "a", "bb"}) l.Add(s);
  // The comparer gets indexes and not strings, so it reads the items through L. The sizes are cast
  // before subtracting because the unsigned 1 - 3 would wrap round instead of giving -2.
  l.CustomSort(
      [](TStringList& L, int i, int j) { return static_cast<int>(L[i].size()) - static_cast<int>(L[j].size()); });
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "bb", "ccc"}));
}

}  // namespace
