/* Sqlda.cpp: SQLDA allocation.
 *
 * One block holds the SQLDA header, its sqln variables and, for alloc_sqlda,
 * sqln indicators right after the variables (each sqlind points at its own).
 * fill_sqlda gives every variable in use a data buffer sized for its type.
 * Every block and buffer handed out is remembered, so that a free of a pointer
 * this library did not allocate (or frees twice) is refused instead of
 * corrupting the heap.
 */
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "dblib/dblib.h"

// The client part reaches the engine only through its interface.
#ifdef SQLITE_VERSION
#error "the client part must not depend on SQLite"
#endif

namespace {

std::mutex gMutex;
std::unordered_set<const void *> &sqldaBlocks() {
  static std::unordered_set<const void *> s;
  return s;
}
std::unordered_set<const void *> &dataBlocks() {
  static std::unordered_set<const void *> s;
  return s;
}

size_t headerSize(unsigned count) { return offsetof(SQLDA, sqlvar) + sizeof(struct sqlvar) * (count ? count : 1); }

SQLDA *allocate(unsigned count, bool indicators) {
  if (count > 32767) return nullptr;
  size_t size = headerSize(count) + (indicators ? sizeof(int16_t) * count : 0);
  auto *block = static_cast<char *>(::operator new(size, std::nothrow));
  if (!block) return nullptr;
  std::memset(block, 0, size);
  auto *da = reinterpret_cast<SQLDA *>(block);
  std::memcpy(da->sqldaid, "SQLDA   ", 8);
  da->sqldabc = static_cast<int32_t>(size);
  da->sqln = static_cast<int16_t>(count);
  da->sqld = 0;
  if (indicators) {
    auto *ind = reinterpret_cast<int16_t *>(block + headerSize(count));
    for (unsigned i = 0; i < count; ++i) da->sqlvar[i].sqlind = &ind[i];
  }
  std::lock_guard<std::mutex> lock(gMutex);
  sqldaBlocks().insert(da);
  return da;
}

void release(SQLDA *da) {
  if (!da) return;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!sqldaBlocks().erase(da)) return;
  }
  ::operator delete(static_cast<void *>(da));
}

size_t dataSize(const struct sqlvar &v) {
  const size_t len = v.sqllen > 0 ? static_cast<size_t>(v.sqllen) : 1;
  switch (v.sqltype & DT_TYPES) {
    case DT_INT:
    case DT_UNSINT:
    case DT_FLOAT: return 4;
    case DT_SMALLINT:
    case DT_UNSSMALLINT: return 2;
    case DT_TINYINT:
    case DT_BIT: return 1;
    case DT_BIGINT:
    case DT_UNSBIGINT:
    case DT_DOUBLE: return 8;
    case DT_TIMESTAMP_STRUCT: return 14;
    case DT_VARCHAR:
    case DT_BINARY: return len + 2;
    case DT_LONGVARCHAR:
    case DT_LONGBINARY: return len + 12;
    case DT_DECIMAL: return 64;
    default: return len + 1;
  }
}

}  // namespace

extern "C" {

SQLDA *alloc_sqlda(unsigned count) { return allocate(count, true); }
SQLDA *alloc_sqlda_noind(unsigned count) { return allocate(count, false); }

SQLDA *fill_sqlda(SQLDA *da) {
  if (!da) return nullptr;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!sqldaBlocks().count(da)) return nullptr;
  }
  const int used = da->sqld < 0 ? 0 : (da->sqld > da->sqln ? da->sqln : da->sqld);
  for (int i = 0; i < used; ++i) {
    struct sqlvar &v = da->sqlvar[i];
    size_t size = dataSize(v);
    void *buf = ::operator new(size, std::nothrow);
    if (!buf) {
      for (int k = 0; k < i; ++k) {
        std::lock_guard<std::mutex> lock(gMutex);
        dataBlocks().erase(da->sqlvar[k].sqldata);
        ::operator delete(da->sqlvar[k].sqldata);
        da->sqlvar[k].sqldata = nullptr;
      }
      return nullptr;
    }
    std::memset(buf, 0, size);
    const int t = v.sqltype & DT_TYPES;
    if (t == DT_LONGVARCHAR || t == DT_LONGBINARY) {
      uint32_t cap = static_cast<uint32_t>(size - 12);
      std::memcpy(buf, &cap, 4);
    }
    v.sqldata = buf;
    std::lock_guard<std::mutex> lock(gMutex);
    dataBlocks().insert(buf);
  }
  return da;
}

void free_sqlda(SQLDA *da) { release(da); }
void free_sqlda_noind(SQLDA *da) { release(da); }

void free_filled_sqlda(SQLDA *da) {
  if (!da) return;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!sqldaBlocks().count(da)) return;
    for (int i = 0; i < da->sqln; ++i) {
      void *p = da->sqlvar[i].sqldata;
      if (p && dataBlocks().erase(p)) {
        ::operator delete(p);
        da->sqlvar[i].sqldata = nullptr;
      }
    }
  }
  release(da);
}

}  // extern "C"
