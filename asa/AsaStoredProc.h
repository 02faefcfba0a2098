// TAsaStoredProc: the SQL Anywhere stored procedure dataset. It plugs TAsaSQL into the stored
// procedure dataset: the statement, the row slot <-> field buffer conversions it shares with
// TAsaDataset, the catalogue query of a procedure's parameters and the CALL syntax.
#pragma once

#include <string>

#include "asa/AsaDataset.h"
#include "dataset/QorStoredProc.h"

namespace qor {

// The catalogue query of a procedure's parameters, in order; its one input value is the
// procedure name without owner.
inline constexpr const char* kAsaQuerySPParamList =
    "select parm_name, (if (parm_mode_in='Y' and parm_mode_out='N' and parm_type=0) then 1 else (if "
    "(parm_mode_in='Y' and parm_mode_out='Y' and parm_type=0) then 2 else (if (parm_mode_in='N' and "
    "parm_mode_out='Y' and parm_type=0) then 3 else (if (parm_mode_in='N' and parm_mode_out='Y' and parm_type=4) "
    "then 4 else 0 endif) endif) endif) endif) as parm_type, domain_id as data_type from sys.sysprocparm join "
    "sys.sysprocedure where proc_name=:proc_name order by parm_id";

class TAsaStoredProc : public TQuorCustomStoredProc {
 public:
  explicit TAsaStoredProc(host::TComponent* AOwner = nullptr);
  ~TAsaStoredProc() override;

  // ---- Overrides, in slot order. ----
  // True when the session counts rows exactly (WantRowCounts).
  bool IsSequenced() override;
  // A TAsaSQL able to move backwards that reports errors as results, not exceptions.
  TQuorSQL* CreateQuorSQL() override;
  void RecBufToField(TQuorFieldDef* FieldDef, const uint8_t* RecBuf, void* Buffer) override;
  void FieldToRecBuf(TQuorFieldDef* FieldDef, uint8_t* RecBuf, const void* Buffer) override;
  std::string QuerySPParamList() override;
  // "[ResultParam = ]call <name>(ParamList)". Each part of the owner-qualified name that is not
  // a plain identifier or a complete quoted one is quoted, so the name never changes the
  // statement beyond itself.
  void BuildSPCallStatement(const std::string& ResultParam, const std::string& ParamList) override;
  // Result sets of procedures are read only: no key columns.
  std::string QueryUniqueFields() override;

  // The procedure name as the call writes it.
  static std::string QuoteProcName(const std::string& Name);
  TAsaSQL* GetAsaStatement() const;
};

}  // namespace qor
