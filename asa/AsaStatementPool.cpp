// The statement-number pool of one TAsaSession; see AsaStatementPool.h.
#include "asa/AsaStatementPool.h"

#include "asa/AsaDblib.h"

namespace qor {

// Keeps statement numbers in a vector that Find and Next scan in insertion order; Use and Drop
// flip an entry's flag, and entries leave only through Clear.
TAsaStatementPool::TAsaStatementPool(std::size_t Capacity) { Items.reserve(Capacity); }

TAsaStatementPool::~TAsaStatementPool() { Clear(); }

TAsaStatement* TAsaStatementPool::Find(int32_t Number) const {
  for (const auto& item : Items)
    if (item->StatementNumber == Number) return item.get();
  return nullptr;
}

int32_t TAsaStatementPool::Next() const {
  for (const auto& item : Items)
    if (!item->InUse) return item->StatementNumber;
  return 0;
}

void TAsaStatementPool::Use(int32_t Number) {
  // Handles a number offered by Next and one newly allocated alike.
  if (TAsaStatement* item = Find(Number))
    item->InUse = true;
  else if (DblibVersion >= 6)
    Items.push_back(std::make_unique<TAsaStatement>(Number));
}

void TAsaStatementPool::Drop(int32_t Number) {
  // The entry stays in Items so that Next can offer its number.
  if (TAsaStatement* item = Find(Number)) item->InUse = false;
}

void TAsaStatementPool::Clear() {
  while (!Items.empty()) Items.pop_back();
}

}  // namespace qor
