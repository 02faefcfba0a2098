// Shared fixture pieces for the dataset tests: a dataset of N rows (ID 1..N,
// NAME "row<i>") and a data link that records what it is told.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/MemDataSet.h"

namespace hosttest {

inline std::unique_ptr<TMemDataSet> MakeRows(int N, int NameSize = 20) {
  auto DS = std::make_unique<TMemDataSet>();
  DS->SetColumns({{"ID", ftInteger}, {"NAME", ftString, NameSize}});
  for (int i = 1; i <= N; ++i) DS->AddRow({i, "row" + std::to_string(i)});
  return DS;
}

// The IDs of the ring's records, in ring order.
inline std::vector<int> RingIds(TMemDataSet& DS) {
  std::vector<int> Out;
  TField* Id = DS.FieldByName("ID");
  int Saved = DS.GetActiveRecord();
  // Read each buffer through the field, as a grid does.
  for (int i = 0; i < DS.GetRecordBufferCount(); ++i) {
    DS.SetActiveRecord(i);
    Out.push_back(Id->GetAsInteger());
  }
  DS.SetActiveRecord(Saved);
  return Out;
}

class TRecordingLink : public TDataLink {
 public:
  std::vector<std::string> Events;
  std::vector<int> Scrolls;
  void ActiveChanged() override { Events.push_back(GetActive() ? "active" : "inactive"); }
  int CheckBrowseCalls = 0;
  void CheckBrowseMode() override { ++CheckBrowseCalls; }
  void DataSetChanged() override { Events.push_back("changed"); }
  void DataSetScrolled(int Distance) override {
    Events.push_back("scrolled");
    Scrolls.push_back(Distance);
  }
  void EditingChanged() override { Events.push_back(GetEditing() ? "editing" : "notediting"); }
  void RecordChanged(TField* Field) override { Events.push_back(Field ? "field:" + Field->GetFieldName() : "record"); }
  void UpdateData() override { Events.push_back("updatedata"); }
  int Count(const std::string& E) const { return static_cast<int>(std::count(Events.begin(), Events.end(), E)); }
};

// A data source over DS with one recording link of BufferCount records, as
// a grid would attach. References: Src, Link.
struct TLinkedView {
  TDataSource Src{nullptr};
  TRecordingLink Link;
  explicit TLinkedView(TDataSet& DS, int BufferCount = 1) {
    Link.SetBufferCount(BufferCount);
    Link.SetDataSource(&Src);
    Src.SetDataSet(&DS);
  }
};

}  // namespace hosttest
