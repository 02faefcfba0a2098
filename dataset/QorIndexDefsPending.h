// Placeholder of the ORDER BY index definitions until their own unit lands; only what the
// records and the lifecycle need of them.
#pragma once

#include <string>
#include <vector>

#include "host/DB.h"

namespace qor {

class TQuorIndexDefs : public host::TObject {
 public:
  explicit TQuorIndexDefs(host::TDataSet* ADataSet) : DataSet(ADataSet) {}
  ~TQuorIndexDefs() override { Clear(); }
  void Clear() {
    Names.clear();
    Fields.Clear();
  }
  int GetCount() const { return static_cast<int>(Names.size()); }

  host::TDataSet* DataSet = nullptr;
  std::vector<std::string> Names;
  host::TList Fields;
};

}  // namespace qor
