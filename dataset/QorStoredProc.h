// TQuorCustomStoredProc: a dataset that calls a stored procedure by name. It finds the
// procedure's parameters in the catalogue (a query the driver supplies), writes the call
// statement (through the driver), runs it with the input values and copies output, input/output
// and result values back into its parameters. A procedure with a result set is opened like any
// dataset; one without is run with ExecProc. The result sets are read only.
#pragma once

#include <string>

#include "dataset/QorDataset.h"

namespace qor {

class TQuorCustomStoredProc : public TQuorDataset {
 public:
  explicit TQuorCustomStoredProc(host::TComponent* AOwner = nullptr);

  const std::string& GetStoredProcName() const { return StoredProcName; }
  // While a form is read the name is only stored; otherwise the dataset must be closed, and a
  // different name (trimmed) unprepares it and empties Params and SQL.
  void SetProcName(const std::string& Value);
  void SetStoredProcName(const std::string& Value) { SetProcName(Value); }

  // Runs the procedure without a cursor; output values land in Params.
  void ExecProc();
  // Fills Value with the procedure's parameters, discovering them (and connecting) when the
  // dataset is neither prepared nor has parameters; it is left as unprepared as it was.
  void CopyParams(TQuorParams* Value);
  // Copies the statement's output values into the output, input/output and result parameters.
  void GetResults();

  // ---- Overrides of TQuorDataset. ----
  // Refuses parameters without a type or a kind, and more than one result parameter.
  void PrepareSQL(const char* Text) override;
  // The text of SQL only: a call statement has no parameter markers to scan.
  void QueryChanged(host::TObject* Sender) override;
  // Replaces the whole parameter list (re-preparing when prepared).
  void SetParamsList(TQuorParams* Value) override;
  void CreateCursor(bool WantCursor) override;
  // Parameters from the catalogue query (QuerySPParamList), then the call statement.
  void CreateParamDesc() override;
  // The call statement from the parameters (BuildSPCallStatement).
  void SetServerParams() override;
  void GetCursor(bool WantCursor) override;

  // ---- Provider support. ----
  void PSExecute() override;
  std::string PSGetTableName() override;
  void PSSetCommandText(const std::string& CommandText) override;

  // ---- Virtual operations introduced here, in slot order. ----
  // Abstract: SQL with one input host variable (the procedure name without owner) returning a
  // row per parameter in order with "parm_name", "parm_type" (1 in, 2 in/out, 3 out, 4 result,
  // 0 skip) and "data_type" (a catalogue type code).
  virtual std::string QuerySPParamList() = 0;
  // Abstract: adds the call of StoredProcName to SQL (which the caller emptied). ResultParam is
  // empty or one ":name" marker for the function result; ParamList is empty or ":name" markers
  // joined by commas.
  virtual void BuildSPCallStatement(const std::string& ResultParam, const std::string& ParamList) = 0;

  // The parameter type of a catalogue type code (taken modulo 256).
  static TQuorFieldTypes ParamTypeOfCatalogCode(int32_t Code);

 protected:
  std::string StoredProcName;
};

}  // namespace qor
