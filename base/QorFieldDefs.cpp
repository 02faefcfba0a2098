// Column and host-variable descriptions and the packed row layout.
#include "base/QorFieldDefs.h"

#include <algorithm>
#include <cstring>

#include "base/QorUtil.h"

namespace qor {

// Keeps owned lists of descriptions whose byte offsets are running sums of the sizes before them.
// Linking is done by the element itself: its constructor appends it to the owner and its
// destructor takes it out, so the list code only creates and deletes. The variable list adds one
// value block, which its user sizes once the descriptions are complete.
TQuorFieldDef::TQuorFieldDef(TQuorFieldDefs* AOwner, const std::string& AName) : Owner(AOwner), Name(AName) {
  if (Owner) Owner->List.push_back(this);
}

TQuorFieldDef::~TQuorFieldDef() {
  if (!Owner) return;
  auto& L = Owner->List;
  // Clear destroys from the back, so search from there.
  const auto It = std::find(L.rbegin(), L.rend(), this);
  // A reverse iterator's base() lies one element further on, hence std::next: for the last of
  // three, the result is index 2.
  if (It != L.rend()) L.erase(std::next(It).base());
}

TQuorFieldDefs::~TQuorFieldDefs() { TQuorFieldDefs::Clear(); }

TQuorFieldDef* TQuorFieldDefs::AddFieldDef(const std::string& Name) {
  // With sizes 4 and 10 already filled in, the third description starts at 14.
  const int32_t Offset = Size();
  auto* Def = new TQuorFieldDef(this, Name);
  Def->FieldNo = GetCount() - 1;
  Def->Offset = Offset;
  return Def;
}

// Each delete shrinks List through the element's destructor, which is what ends the loop.
void TQuorFieldDefs::Clear() {
  while (!List.empty()) delete List.back();
}

int32_t TQuorFieldDefs::Size() const {
  int32_t Total = 0;
  for (const TQuorFieldDef* Def : List) Total += Def->Size;
  return Total;
}

TQuorFieldDef* TQuorFieldDefs::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return List[static_cast<size_t>(Index)];
}

int32_t TQuorFieldDefs::IndexOf(const std::string& Name) const {
  for (size_t I = 0; I < List.size(); ++I)
    if (QorSameText(List[I]->Name, Name)) return static_cast<int32_t>(I);
  return -1;
}

// IndexOf's -1 for an unknown name is outside GetItem's range and so becomes null.
TQuorFieldDef* TQuorFieldDefs::FieldByName(const std::string& Name) const { return GetItem(IndexOf(Name)); }

bool TQuorFieldDefs::AnyBlob() const {
  return std::any_of(List.begin(), List.end(), [](const TQuorFieldDef* Def) { return QorIsBlobType(Def->FieldType); });
}

TQuorVariableDefs::~TQuorVariableDefs() { TQuorVariableDefs::Clear(); }

void TQuorVariableDefs::Clear() {
  TQuorFieldDefs::Clear();
  Buffer.reset();
  BufSize = 0;
  Bound = false;
}

void TQuorVariableDefs::ClearBuffer() {
  if (Buffer) std::memset(Buffer.get(), 0, static_cast<size_t>(BufSize));
}

void TQuorVariableDefs::SetBufSize(int32_t Size) {
  Buffer.reset();
  // Reset before allocating, so a throwing make_unique leaves no block and size 0.
  BufSize = 0;
  if (Size <= 0) return;
  Buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(Size));  // value-initialised: zero-filled
  BufSize = Size;
}

}  // namespace qor
