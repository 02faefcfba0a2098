// TAsaStatementPool: the DBLIB statement numbers prepared on one connection and whether a
// prepared statement still holds each. A dropped number is handed to the next prepare, so
// DBLIB reuses it instead of allocating a new one. Owned by TAsaSession, emptied on disconnect;
// the statement layer calls Next before dbpp_prepare, Use after it succeeds, Drop before
// dbpp_dropstmt. Lookups scan from the front: the first free entry is reused first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qor {

class TAsaStatement {
 public:
  explicit TAsaStatement(int32_t Number) : StatementNumber(Number) {}
  int32_t StatementNumber;
  bool InUse = true;
};

class TAsaStatementPool {
 public:
  // Reserves room for Capacity entries up front; the pool can still grow beyond it.
  explicit TAsaStatementPool(std::size_t Capacity);
  ~TAsaStatementPool();
  TAsaStatementPool(const TAsaStatementPool&) = delete;
  TAsaStatementPool& operator=(const TAsaStatementPool&) = delete;

  // First entry for Number, or null.
  TAsaStatement* Find(int32_t Number) const;
  // Number of the first free entry, 0 when none is free (DBLIB then allocates one).
  int32_t Next() const;
  // Marks Number in use; unknown numbers are added only at interface level 6 and above,
  // where DBLIB accepts a number handed in.
  void Use(int32_t Number);
  // Marks Number free; unknown numbers are ignored.
  void Drop(int32_t Number);
  // Forgets every entry, last first.
  void Clear();

  std::size_t Count() const { return Items.size(); }
  std::size_t Capacity() const { return Items.capacity(); }

 private:
  std::vector<std::unique_ptr<TAsaStatement>> Items;
};

}  // namespace qor
