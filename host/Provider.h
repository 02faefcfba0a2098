// TDataSetProvider: the framework's data provider, small. It reads a dataset into packets of
// rows for a client and applies the client's changes back to the database as generated SQL,
// talking to the dataset only through its provider-support interface (PS...): the table name,
// the quote character, the key fields, statement execution and the transaction bracket. A
// failed change is reported as the dataset's EUpdateError, so a client can reconcile it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/Classes.h"
#include "host/DBTypes.h"
#include "host/Variant.h"

namespace host {

class TDataSet;
class TField;
class TParams;

// Rows as a client receives them: one value per field in field order, Null for a null value.
struct TDataPacket {
  std::vector<std::string> FieldNames;
  std::vector<TFieldType> FieldTypes;
  std::vector<std::vector<Variant>> Rows;
  bool Eof = false;  // the dataset had no more rows after these
};

// One change of a client, by field position. OldValues: the row as it was read (modify,
// delete). NewValues: the values to write (insert: every field, Empty for "not given";
// modify: Empty where the field did not change).
struct TDeltaRecord {
  TUpdateKind UpdateKind = ukModify;
  std::vector<Variant> OldValues;
  std::vector<Variant> NewValues;
};

// Which fields identify the row an update or delete changes.
enum TUpdateMode : uint8_t { upWhereAll, upWhereChanged, upWhereKeyOnly };

// What to do after a change failed: skip it and go on, or stop applying.
enum TResolverResponse : uint8_t { rrSkip, rrAbort };

// A failed change, with the statement that was tried.
struct TUpdateFailure {
  int Index = 0;  // position in the delta
  TUpdateKind UpdateKind = ukModify;
  std::string SQL;
  std::unique_ptr<EUpdateError> Error;
};

class TDataSetProvider : public TComponent {
 public:
  using TUpdateErrorEvent = std::function<void(TObject* Sender, TDataSet* DataSet, EUpdateError& E,
                                               TUpdateKind UpdateKind, TResolverResponse& Response)>;
  // Sees each generated statement and its parameters before it runs.
  using TBeforeExecuteEvent = std::function<void(TObject* Sender, const std::string& SQL, TParams* Params)>;

  explicit TDataSetProvider(TComponent* AOwner = nullptr);
  ~TDataSetProvider() override;

  TDataSet* GetDataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);
  TUpdateMode GetUpdateMode() const { return FUpdateMode; }
  void SetUpdateMode(TUpdateMode Value) { FUpdateMode = Value; }

  // The next Count rows (all remaining when Count < 0). The first call opens the dataset when
  // it is closed and starts at its first row; Reset starts over.
  TDataPacket GetRecords(int Count);
  // Back to the first packet; the dataset refreshes its cursor (PSReset).
  void Reset();

  // Applies Delta inside one transaction of the dataset's (unless one is running already).
  // MaxErrors: how many failures are tolerated before the whole batch is rolled back (-1: any
  // number; the changes that worked are committed). Returns the number of failures; Failures()
  // describes them.
  int ApplyUpdates(const std::vector<TDeltaRecord>& Delta, int MaxErrors);
  const std::vector<TUpdateFailure>& Failures() const { return FFailures; }

  // Runs a command through the dataset (PSSetCommandText, PSSetParams, PSExecute).
  void Execute(const std::string& CommandText, TParams* Params);
  // The dataset's parameters as the framework's list (PSGetParams), nullptr when none.
  TParams* GetParams();

  // The statement that a change would run, with its parameters filled; for tests and traces.
  std::string BuildSQL(const TDeltaRecord& Change, TParams& Params);

  TUpdateErrorEvent OnUpdateError;
  TBeforeExecuteEvent BeforeExecute;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::string Quote(const std::string& Name) const;
  std::vector<TField*> DataFields() const;
  bool InWhere(TField* Field, const TDeltaRecord& Change, size_t Index) const;
  void ApplyOne(const TDeltaRecord& Change);

  TDataSet* FDataSet = nullptr;
  TUpdateMode FUpdateMode = upWhereAll;
  bool FStarted = false;
  std::vector<TUpdateFailure> FFailures;
};

}  // namespace host
