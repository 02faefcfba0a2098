// Descriptions of result columns and host variables, shared by the statement,
// the dataset layer and the driver. A list fixes the row layout: values are
// packed one after another in list order, description i at Offset(i) = the sum
// of the sizes of descriptions 0..i-1 when it was added. The host-variable list
// also owns the zero-initialised block that holds the values in that layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/QorTypes.h"
#include "host/Classes.h"

namespace qor {

class TQuorFieldDefs;

// One column or host variable. A description with an owner is always in its
// owner's list; destroying it removes it from there.
class TQuorFieldDef : public host::TObject {
 public:
  // Appends itself to AOwner's list when AOwner is not null.
  TQuorFieldDef(TQuorFieldDefs* AOwner, const std::string& AName);
  ~TQuorFieldDef() override;
  TQuorFieldDef(const TQuorFieldDef&) = delete;
  TQuorFieldDef& operator=(const TQuorFieldDef&) = delete;

  TQuorFieldDefs* Owner = nullptr;
  std::string Name;
  int32_t FieldNo = 0;  // position when added; index of the driver's null indicator
  TQuorFieldTypes FieldType = qtUnknown;
  int32_t ExtType = 0;   // the driver's own type code
  int32_t Size = 0;      // bytes in a row or variable buffer
  int32_t Offset = 0;    // byte offset in a row or variable buffer
  int32_t Length = 0;    // length or precision reported by the driver
  int32_t Decimals = 0;  // scale reported by the driver
  bool Nulls = false;    // accepts null
  TQuorKeyIndicator KeyIndicator = kiRegularField;

 private:
  friend class TQuorFieldDefs;
};

// An ordered list of descriptions that owns its elements.
class TQuorFieldDefs : public host::TObject {
 public:
  TQuorFieldDefs() = default;
  ~TQuorFieldDefs() override;
  TQuorFieldDefs(const TQuorFieldDefs&) = delete;
  TQuorFieldDefs& operator=(const TQuorFieldDefs&) = delete;

  // Creates a description owned by this list with FieldNo = its position and
  // Offset = the current total size. Fill in Size before adding the next one.
  TQuorFieldDef* AddFieldDef(const std::string& Name);
  // Destroys the descriptions, last first.
  virtual void Clear();
  // Total bytes of one row: the sum of all sizes.
  int32_t Size() const;
  int32_t GetCount() const { return static_cast<int32_t>(List.size()); }
  // The description at Index, or null outside 0..Count-1.
  TQuorFieldDef* GetItem(int32_t Index) const;
  // First position whose name equals Name ignoring case; -1 when none.
  int32_t IndexOf(const std::string& Name) const;
  TQuorFieldDef* FieldByName(const std::string& Name) const;
  // At least one qtMemo or qtBlob description.
  bool AnyBlob() const;

  const std::vector<TQuorFieldDef*>& GetList() const { return List; }

 private:
  friend class TQuorFieldDef;
  std::vector<TQuorFieldDef*> List;  // owned; a description unlinks itself when destroyed
};

// Host variables: the descriptions plus the block holding their values.
class TQuorVariableDefs : public TQuorFieldDefs {
 public:
  TQuorVariableDefs() = default;
  ~TQuorVariableDefs() override;

  // Also frees the buffer and drops Bound, so the driver binds again.
  void Clear() override;
  // Zero-fills the buffer, when there is one.
  void ClearBuffer();
  // Replaces the buffer by a zero-filled block of Size bytes (none for 0).
  // A negative size is treated as 0.
  void SetBufSize(int32_t Size);

  uint8_t* GetBuffer() const { return Buffer.get(); }
  int32_t GetBufSize() const { return BufSize; }

  // The driver bound these descriptions and the buffer to its statement.
  bool Bound = false;

 private:
  std::unique_ptr<uint8_t[]> Buffer;
  int32_t BufSize = 0;
};

}  // namespace qor
