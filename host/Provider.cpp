/*
 * Moves rows out of a dataset in packets and writes changes back as generated SQL. GetRecords
 * reads forward from the dataset's current position, and FStarted remembers between calls whether
 * reading has begun. For updates, ApplyUpdates passes each change to ApplyOne, which has BuildSQL
 * produce a statement with its parameters and runs it through the dataset's PS methods. Throughout
 * a change record an Empty new value means "not touched", while Null is a real value to store.
 * Failures are collected in FFailures, and the transaction is ended here only if it was started
 * here.
 */
#include "host/Provider.h"

#include <cctype>
#include <exception>

#include "host/DataSet.h"
#include "host/Fields.h"
#include "host/Params.h"

namespace host {

namespace {

constexpr const char* SProviderNoDataSet = "Missing data provider or data packet";
constexpr const char* SProviderNoTable = "Unable to resolve records: table name not found";
constexpr const char* SProviderNoKey = "Unable to find record. No key specified";
constexpr const char* SProviderRecordChanged = "Record not found or changed by another user";
constexpr const char* SProviderNotInserted = "Record not inserted";
constexpr const char* SProviderBadDelta = "Change %d does not match the dataset's fields";

// Accepts a letter or underscore followed by letters, digits or underscores: "ORDER_1" passes,
// "1ST", "A B" and "" do not. The casts matter because the ctype functions are undefined for
// negative char values.
bool IsPlainIdentifier(const std::string& S) {
  if (S.empty() || !(std::isalpha(static_cast<unsigned char>(S[0])) || S[0] == '_')) return false;
  for (char C : S)
    if (!(std::isalnum(static_cast<unsigned char>(C)) || C == '_')) return false;
  return true;
}

bool IsBlobValue(TField* F) { return F->GetIsBlob(); }

}  // namespace

TDataSetProvider::TDataSetProvider(TComponent* AOwner) : TComponent(AOwner) {}

// Detaching withdraws the free notification, so the dataset does not later notify a provider that
// is gone.
TDataSetProvider::~TDataSetProvider() { SetDataSet(nullptr); }

void TDataSetProvider::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (FDataSet) FDataSet->RemoveFreeNotification(this);
  FDataSet = Value;
  // A new dataset has not been read yet, so the next GetRecords must open or rewind it.
  FStarted = false;
  if (FDataSet) FDataSet->FreeNotification(this);
}

void TDataSetProvider::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSet) {
    // The dataset is being destroyed; dropping the pointer makes later calls raise the missing
    // dataset error instead of using freed memory.
    FDataSet = nullptr;
    FStarted = false;
  }
}

// Returns the next batch of rows. A negative Count reads to the end, and 0 returns the field names
// and types without rows. With 5 rows and a Count of 2, successive calls give 2, 2 and 1 rows, the
// last with Eof set.
TDataPacket TDataSetProvider::GetRecords(int Count) {
  if (!FDataSet) DatabaseError(SProviderNoDataSet, this);
  if (!FStarted) {
    if (!FDataSet->GetActive())
      FDataSet->Open();
    else
      FDataSet->First();
    FStarted = true;
  }
  TDataPacket Packet;
  std::vector<TField*> Fields;
  for (int I = 0; I < FDataSet->GetFieldCount(); ++I) {
    TField* F = FDataSet->Fields(I);
    Fields.push_back(F);
    Packet.FieldNames.push_back(F->GetFieldName());
    Packet.FieldTypes.push_back(F->GetDataType());
  }
  // Linked controls would otherwise follow every Next. The call must be paired with EnableControls
  // on both ways out, hence the catch that rethrows.
  FDataSet->DisableControls();
  try {
    while (!FDataSet->GetEof() && (Count < 0 || static_cast<int>(Packet.Rows.size()) < Count)) {
      std::vector<Variant> Row;
      Row.reserve(Fields.size());
      for (TField* F : Fields) Row.push_back(F->GetIsNull() ? Variant::Null() : F->GetAsVariant());
      Packet.Rows.push_back(std::move(Row));
      FDataSet->Next();
    }
  } catch (...) {
    FDataSet->EnableControls();
    throw;
  }
  FDataSet->EnableControls();
  Packet.Eof = FDataSet->GetEof();
  return Packet;
}

void TDataSetProvider::Reset() {
  // The next GetRecords starts again from the first row, even if the dataset is closed now.
  FStarted = false;
  if (FDataSet && FDataSet->GetActive()) FDataSet->PSReset();
}

void TDataSetProvider::Execute(const std::string& CommandText, TParams* Params) {
  if (!FDataSet) DatabaseError(SProviderNoDataSet, this);
  FDataSet->PSSetCommandText(CommandText);
  if (Params) FDataSet->PSSetParams(Params);
  FDataSet->PSExecute();
}

TParams* TDataSetProvider::GetParams() {
  if (!FDataSet) DatabaseError(SProviderNoDataSet, this);
  return FDataSet->PSGetParams();
}

// Wraps a name in the dataset's quote character, or returns it unchanged if there is none. With a
// double quote, a"b becomes "a""b".
std::string TDataSetProvider::Quote(const std::string& Name) const {
  const std::string Q = FDataSet->PSGetQuoteChar();
  if (Q.empty()) return Name;
  std::string Out = Q;
  for (char C : Name) {
    Out += C;
    if (std::string(1, C) == Q) Out += C;  // a quote inside the name is doubled
  }
  return Out + Q;
}

// Takes every field, calculated ones included, because a change record's values are matched to
// fields by index. Filtering here would shift those indexes; callers check the field kind instead.
std::vector<TField*> TDataSetProvider::DataFields() const {
  std::vector<TField*> Out;
  for (int I = 0; I < FDataSet->GetFieldCount(); ++I) Out.push_back(FDataSet->Fields(I));
  return Out;
}

// Decides whether a field helps to find the old row. Key fields take part in every update mode;
// the mode only governs the others, which also need pfInWhere. Under upWhereChanged a delete
// without new values is located by its key alone.
bool TDataSetProvider::InWhere(TField* Field, const TDeltaRecord& Change, size_t Index) const {
  if (Field->GetFieldKind() != fkData || IsBlobValue(Field)) return false;
  const TProviderFlags Flags = Field->GetProviderFlags();
  if (Flags.Contains(pfInKey)) return true;
  switch (FUpdateMode) {
    case upWhereKeyOnly: return false;
    case upWhereChanged:
      return Flags.Contains(pfInWhere) && Index < Change.NewValues.size() && !Change.NewValues[Index].IsEmpty();
    case upWhereAll:
    default: return Flags.Contains(pfInWhere);
  }
}

// Writes the statement for one change and fills Params to match. Changing NAME in table T with key
// ID gives: update "T" set "NAME" = :P1 where "ID" = :P2, with the new name in P1 and the old ID
// in P2.
std::string TDataSetProvider::BuildSQL(const TDeltaRecord& Change, TParams& Params) {
  if (!FDataSet) DatabaseError(SProviderNoDataSet, this);
  const std::vector<TField*> Fields = DataFields();
  const bool NeedsOld = Change.UpdateKind != ukInsert;
  const bool NeedsNew = Change.UpdateKind != ukDelete;
  // An insert needs new values, a delete old ones and a modification both, one per field. The
  // loops below index these vectors by field number and rely on this.
  if ((NeedsOld && Change.OldValues.size() != Fields.size()) || (NeedsNew && Change.NewValues.size() != Fields.size()))
    DatabaseErrorFmt(SProviderBadDelta, this, 0);

  std::string Table = FDataSet->PSGetTableName();
  if (Table.empty()) DatabaseError(SProviderNoTable, this);
  // owner.table keeps its dot; any other name is one quoted identifier.
  std::string QuotedTable;
  {
    // The split is at the first dot and both halves must be plain: A.B becomes "A"."B", but for
    // A.B.C the rest "B.C" is not plain, so the whole name is quoted as one.
    size_t Dot = Table.find('.');
    if (Dot != std::string::npos && IsPlainIdentifier(Table.substr(0, Dot)) && IsPlainIdentifier(Table.substr(Dot + 1)))
      QuotedTable = Quote(Table.substr(0, Dot)) + "." + Quote(Table.substr(Dot + 1));
    else
      QuotedTable = Quote(Table);
  }

  Params.Clear();
  int Marker = 0;
  // Values travel as parameters, never as text in the statement.
  auto AddParam = [&](const Variant& Value) {
    // Markers are numbered in the order they appear in the text, and ftUnknown lets SetValue take
    // the type from the value.
    TParam* P = Params.CreateParam(ftUnknown, "P" + std::to_string(++Marker), ptInput);
    P->SetValue(Value.IsEmpty() ? Variant::Null() : Value);
    return ":" + P->GetName();
  };
  auto Where = [&]() {
    std::string W;
    bool Any = false;
    for (size_t I = 0; I < Fields.size(); ++I) {
      if (!InWhere(Fields[I], Change, I)) continue;
      W += Any ? " and " : " where ";
      Any = true;
      const Variant& Old = Change.OldValues[I];
      // In SQL a comparison "= null" is never true, so a row with a null in this field would not
      // be found.
      if (Old.IsNull() || Old.IsEmpty())
        W += Quote(Fields[I]->GetFieldName()) + " is null";
      else
        W += Quote(Fields[I]->GetFieldName()) + " = " + AddParam(Old);
    }
    // Without a condition the update or delete would hit the whole table.
    if (!Any) DatabaseError(SProviderNoKey, this);
    return W;
  };

  std::string SQL;
  switch (Change.UpdateKind) {
    case ukInsert: {
      std::string Names, Values;
      for (size_t I = 0; I < Fields.size(); ++I) {
        TField* F = Fields[I];
        if (F->GetFieldKind() != fkData || !F->GetProviderFlags().Contains(pfInUpdate)) continue;
        // Leaving an untouched field out lets the database apply its default, whereas an explicit
        // Null is inserted as null.
        if (Change.NewValues[I].IsEmpty()) continue;
        if (!Names.empty()) {
          Names += ", ";
          Values += ", ";
        }
        Names += Quote(F->GetFieldName());
        Values += AddParam(Change.NewValues[I]);
      }
      SQL = "insert into " + QuotedTable +
            (Names.empty() ? " default values" : " (" + Names + ") values (" + Values + ")");
      break;
    }
    case ukModify: {
      std::string Set;
      for (size_t I = 0; I < Fields.size(); ++I) {
        TField* F = Fields[I];
        if (F->GetFieldKind() != fkData || !F->GetProviderFlags().Contains(pfInUpdate)) continue;
        if (Change.NewValues[I].IsEmpty()) continue;
        if (!Set.empty()) Set += ", ";
        Set += Quote(F->GetFieldName()) + " = " + AddParam(Change.NewValues[I]);
      }
      // This returns before Where, so an unchanged record raises no missing key error; ApplyOne
      // takes the empty text as success.
      if (Set.empty()) return {};  // nothing changed: nothing to run
      SQL = "update " + QuotedTable + " set " + Set;
      SQL += Where();
      break;
    }
    case ukDelete: SQL = "delete from " + QuotedTable + Where(); break;
  }
  return SQL;
}

void TDataSetProvider::ApplyOne(const TDeltaRecord& Change) {
  TParams Params;
  const std::string SQL = BuildSQL(Change, Params);
  if (SQL.empty()) return;
  // The handler gets the parameters before execution and can still adjust their values.
  if (BeforeExecute) BeforeExecute(this, SQL, &Params);
  const int Rows = FDataSet->PSExecuteStatement(SQL, &Params, nullptr);
  // Exactly one row must be affected. A count of 0 on an update or delete means no row matches the
  // key and old values any more.
  if (Rows != 1) DatabaseError(Change.UpdateKind == ukInsert ? SProviderNotInserted : SProviderRecordChanged);
}

// Applies the changes in order and returns the number that failed. A negative MaxErrors sets no
// limit, 0 stops at the first failure, and 2 tolerates two and stops at the third.
int TDataSetProvider::ApplyUpdates(const std::vector<TDeltaRecord>& Delta, int MaxErrors) {
  if (!FDataSet) DatabaseError(SProviderNoDataSet, this);
  FFailures.clear();
  // Inside a transaction the caller already opened, nothing is committed or rolled back here; that
  // stays with the caller.
  const bool OwnTransaction = !FDataSet->PSInTransaction();
  if (OwnTransaction) FDataSet->PSStartTransaction();
  int Errors = 0;
  bool Aborted = false;
  try {
    for (size_t I = 0; I < Delta.size() && !Aborted; ++I) {
      try {
        ApplyOne(Delta[I]);
      } catch (Exception& E) {
        ++Errors;
        TUpdateFailure Failure;
        Failure.Index = static_cast<int>(I);
        Failure.UpdateKind = Delta[I].UpdateKind;
        {
          // The statement is built again only for the failure report. BuildSQL may be what failed
          // in the first place, so a second exception is swallowed and SQL stays empty.
          TParams Scratch;
          try {
            Failure.SQL = BuildSQL(Delta[I], Scratch);
          } catch (Exception&) {
          }
        }
        // The previous error is held by a smart pointer, so its address stays valid when FFailures
        // grows.
        EUpdateError* Prev = FFailures.empty() ? nullptr : FFailures.back().Error.get();
        Failure.Error = FDataSet->PSGetUpdateException(&E, Prev);
        if (!Failure.Error) Failure.Error = std::make_unique<EUpdateError>(E.Message, std::string(), 0, 0, nullptr);
        // The original exception ends with this handler; keep its message, not its address.
        Failure.Error->OriginalException = nullptr;
        // Without a handler, or if it leaves the response alone, the change is skipped and the
        // loop goes on until the limit is passed.
        TResolverResponse Response = rrSkip;
        if (OnUpdateError) OnUpdateError(this, FDataSet, *Failure.Error, Delta[I].UpdateKind, Response);
        // The move has to follow the handler call, which still uses Failure.Error.
        FFailures.push_back(std::move(Failure));
        if (Response == rrAbort || (MaxErrors >= 0 && Errors > MaxErrors)) Aborted = true;
      }
    }
  } catch (...) {
    // Reached by exceptions not derived from Exception and by those raised while a failure is
    // handled, for example in OnUpdateError. Our own transaction is rolled back before passing
    // them on.
    if (OwnTransaction) FDataSet->PSEndTransaction(false);
    throw;
  }
  // Skipped failures within the limit still commit the rest: with a MaxErrors of 2, two failures
  // commit and a third rolls everything back.
  if (OwnTransaction) FDataSet->PSEndTransaction(!Aborted && (MaxErrors < 0 || Errors <= MaxErrors));
  return Errors;
}

}  // namespace host
