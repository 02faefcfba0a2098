// TAsaDataset: TAsaSQL as the dataset's statement, the slot <-> field buffer conversions with the
// SQL Anywhere date-time record, and the key-column catalogue query.
#include "asa/AsaDataset.h"

#include <cmath>
#include <cstring>

#include "asa/AsaSession.h"
#include "asa/AsaTimeStamp.h"
#include "host/DBConsts.h"
#include "host/Streaming.h"

namespace qor {

using namespace host;

HOST_REGISTER_CLASS(TAsaDataset, TQuorCustomDataset) {
  // No declared default: always written.
  cls.Enum("CursorType", &TAsaDataset::GetCursorType, &TAsaDataset::SetCursorType,
           {"actDefault", "actFixedScroll", "actInsensitive", "actUnique"});
}

namespace {

template <class T>
T Load(const void* P) {
  T V;
  std::memcpy(&V, P, sizeof V);
  return V;
}

template <class T>
void Store(void* P, T V) {
  std::memcpy(P, &V, sizeof V);
}

// The time stamp of the record straight from its fields, as GetAsaTimeStamp reads them (an invalid
// date part is the day 1899-12-30, an invalid time part midnight) but without the round trip
// through a floating-point date-time: exact, and cheap enough for every fetched row.
TTimeStamp SlotTimeStamp(const uint8_t* Slot) {
  const Tsqldatetime R = Load<Tsqldatetime>(Slot);
  TTimeStamp S;
  const int Y = R.year, M = R.month + 1, D = R.day;
  if (Y >= 1 && Y <= 9999 && M >= 1 && M <= 12 && D >= 1 && D <= DaysInAMonth(Y, M)) {
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int Y1 = Y - 1;
    S.Date = Y1 * 365 + Y1 / 4 - Y1 / 100 + Y1 / 400 + kBefore[M - 1] + (M > 2 && IsLeapYear(Y) ? 1 : 0) + D;
  } else {
    S.Date = DateDelta;
  }
  const int32_t MSec = R.microsecond / 1000;
  if (R.hour < 24 && R.minute < 60 && R.second < 60 && MSec >= 0 && MSec < 1000)
    S.Time = ((R.hour * 60 + R.minute) * 60 + R.second) * 1000 + MSec;
  return S;
}

// The record of a time stamp; one the host cannot turn into a date-time is refused rather than
// stored as some other instant.
void PutTimeStamp(TQuorFieldDef* Def, bool DateAlways, const TTimeStamp& S, uint8_t* Slot) {
  TDateTime DT;
  try {
    DT = TimeStampToDateTime(S);
  } catch (const EConvertError&) {
    DatabaseErrorFmt(SInvalidTimeStamp, Def->Name);
  }
  Tsqldatetime Record{};
  PutAsaTimeStamp(DateAlways, DT, Record);
  Store(Slot, Record);
}

}  // namespace

void AsaRecBufToField(TQuorFieldDef* Def, const uint8_t* Slot, void* Buffer) {
  auto* Dest = static_cast<uint8_t*>(Buffer);
  switch (Def->FieldType) {
    case qtString:
    case qtInteger:
    case qtLargeInt:
    case qtFloat:
    case qtCurrency: std::memcpy(Dest, Slot, static_cast<size_t>(Def->Size)); break;
    case qtDate: {
      std::memset(Dest, 0, 8);
      Store<int32_t>(Dest, SlotTimeStamp(Slot).Date);
      break;
    }
    case qtTime: {
      std::memset(Dest, 0, 8);
      Store<int32_t>(Dest, SlotTimeStamp(Slot).Time);
      break;
    }
    case qtDateTime: {
      const TTimeStamp S = SlotTimeStamp(Slot);
      Store<double>(Dest, static_cast<double>(S.Date) * MSecsPerDay + S.Time);
      break;
    }
    case qtBoolean: Store<int16_t>(Dest, *Slot != 0 ? 1 : 0); break;
    case qtBinary:
      if (Def->Size > 2) std::memcpy(Dest, Slot + 2, static_cast<size_t>(Def->Size - 2));
      break;
    case qtMemo:
    case qtBlob:
    case qtUnknown: break;
  }
}

void AsaFieldToRecBuf(TQuorFieldDef* Def, uint8_t* Slot, const void* Buffer) {
  const auto* Src = static_cast<const uint8_t*>(Buffer);
  switch (Def->FieldType) {
    case qtString:
      // The slot's last byte is its terminator and stays as it is.
      if (Def->Size > 1) std::memcpy(Slot, Src, static_cast<size_t>(Def->Size - 1));
      break;
    case qtInteger:
    case qtLargeInt:
    case qtFloat:
    case qtCurrency: std::memcpy(Slot, Src, static_cast<size_t>(Def->Size)); break;
    case qtDate: PutTimeStamp(Def, true, TTimeStamp{0, Load<int32_t>(Src)}, Slot); break;
    case qtTime: PutTimeStamp(Def, false, TTimeStamp{Load<int32_t>(Src), DateDelta}, Slot); break;
    case qtDateTime: {
      const double MSecs = Load<double>(Src);
      TTimeStamp S{0, 0};
      bool Ok = std::isfinite(MSecs);
      if (Ok) {
        try {
          S = MSecsToTimeStamp(std::round(MSecs));
        } catch (const EConvertError&) {
          Ok = false;
        }
      }
      if (!Ok) DatabaseErrorFmt(SInvalidTimeStamp, Def->Name);
      PutTimeStamp(Def, false, S, Slot);
      break;
    }
    case qtBoolean: *Slot = Load<int16_t>(Src) != 0 ? 1 : 0; break;
    case qtBinary:
      if (Def->Size >= 2) {
        Store<uint16_t>(Slot, static_cast<uint16_t>(Def->Size - 2));
        std::memcpy(Slot + 2, Src, static_cast<size_t>(Def->Size - 2));
      }
      break;
    case qtMemo:
    case qtBlob:
    case qtUnknown: break;
  }
}

bool AsaIsSequenced(const TQuorDataset* DataSet) {
  auto* S = dynamic_cast<TAsaSession*>(DataSet->GetSession());
  return S && S->GetWantRowCounts();
}

TAsaDataset::TAsaDataset(TComponent* AOwner) : TQuorCustomDataset(AOwner) { InitStatement(); }

TAsaDataset::~TAsaDataset() {
  Destroying();
  try {
    Disconnect();
  } catch (...) {
    // nothing may escape a destructor
  }
}

bool TAsaDataset::IsSequenced() { return AsaIsSequenced(this); }

// Owned by the dataset through its Statement field rather than as a child component, so that a
// form file holds the dataset alone.
TQuorSQL* TAsaDataset::CreateQuorSQL() {
  auto* S = new TAsaSQL(nullptr);
  S->SetUniDirectional(false);
  S->SetWantExceptions(false);
  return S;
}

void TAsaDataset::RecBufToField(TQuorFieldDef* FieldDef, const uint8_t* RecBuf, void* Buffer) {
  AsaRecBufToField(FieldDef, RecBuf, Buffer);
}

void TAsaDataset::FieldToRecBuf(TQuorFieldDef* FieldDef, uint8_t* RecBuf, const void* Buffer) {
  AsaFieldToRecBuf(FieldDef, RecBuf, Buffer);
}

std::string TAsaDataset::QueryUniqueFields() { return kAsaQueryUniqueFields; }

TAsaSQL* TAsaDataset::GetAsaStatement() const { return static_cast<TAsaSQL*>(Statement); }

TAsaCursorType TAsaDataset::GetCursorType() const { return GetAsaStatement()->GetCursorType(); }

void TAsaDataset::SetCursorType(TAsaCursorType Value) {
  if (Value == GetCursorType()) return;
  CheckInactive();
  GetAsaStatement()->SetCursorType(Value);
}

}  // namespace qor
