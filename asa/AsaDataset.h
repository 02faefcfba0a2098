// TAsaDataset: the SQL Anywhere query dataset. It plugs TAsaSQL into the dataset layer: creates
// it as its statement, converts column values between the statement's row slots and the
// framework's field buffers, and supplies the catalogue query of a table's key columns.
//
// Field buffers as the conversions produce and take them, by column type (row slots: AsaSQL.h):
//   qtString              the characters, zero-terminated, Size bytes in all
//   qtInteger             int32          qtFloat, qtCurrency   double
//   qtDate                8 bytes, the first 4 the int32 day number (0001-01-01 is day 1)
//   qtTime                8 bytes, the first 4 the int32 milliseconds since midnight
//   qtDateTime            double: day number * 86400000 + milliseconds
//   qtBoolean             int16, 1 true, 0 false
//   qtBinary              the Size - 2 bytes of the declared width
//   qtMemo, qtBlob        none (blob streams)
#pragma once

#include <string>

#include "asa/AsaSQL.h"
#include "dataset/QorCustomDataset.h"

namespace qor {

// The catalogue query of a table's primary-key columns; its one input value is the table name.
inline constexpr const char* kAsaQueryUniqueFields =
    "select column_name from sys.syscolumn, sys.systable where "
    "(sys.systable.table_id=sys.syscolumn.table_id) and (sys.systable.table_name=:table_name) and (pkey='Y')";

class TAsaDataset : public TQuorCustomDataset {
 public:
  explicit TAsaDataset(host::TComponent* AOwner = nullptr);
  ~TAsaDataset() override;

  // ---- Overrides, in slot order. ----
  // Runs SQL with Params on a dataset of its own: opened and handed over through ResultSet when
  // given (the caller frees it), executed and freed otherwise. Returns the rows affected.
  int PSExecuteStatement(const std::string& ASQL, host::TParams* AParams,
                         host::TDataSet** ResultSet = nullptr) override;
  // True when the session counts rows exactly (WantRowCounts): record numbers can be trusted.
  bool IsSequenced() override;
  // A TAsaSQL able to move backwards that reports errors as results, not exceptions.
  TQuorSQL* CreateQuorSQL() override;
  void RecBufToField(TQuorFieldDef* FieldDef, const uint8_t* RecBuf, void* Buffer) override;
  void FieldToRecBuf(TQuorFieldDef* FieldDef, uint8_t* RecBuf, const void* Buffer) override;
  std::string QueryUniqueFields() override;

  TAsaCursorType GetCursorType() const;
  // Only while closed; the statement takes it at its next open.
  void SetCursorType(TAsaCursorType Value);
  TAsaSQL* GetAsaStatement() const;
};

// Row slot <-> field buffer conversions shared by the driver's datasets.
void AsaRecBufToField(TQuorFieldDef* FieldDef, const uint8_t* RecBuf, void* Buffer);
void AsaFieldToRecBuf(TQuorFieldDef* FieldDef, uint8_t* RecBuf, const void* Buffer);
// True when DataSet's session is a TAsaSession that counts rows.
bool AsaIsSequenced(const TQuorDataset* DataSet);

}  // namespace qor
