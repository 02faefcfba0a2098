/* StatementCache.cpp: see StatementCache.h. */
#include "dblib/StatementCache.h"

#include <algorithm>

namespace dblib {

// Keeps dropped statements for reuse: tag() stamps a new one with its text and epoch, keep() files
// it at the back of kept_, and take() moves it out again, so a statement belongs either to the
// cache or to a caller.
void StatementCache::tag(Statement &st, const std::string &text, uint64_t epoch) {
  st.reuse.text = text;
  st.reuse.epoch = epoch;
  st.reuse.allowed = true;
}

void StatementCache::keep(std::unique_ptr<Statement> st) {
  if (!st || !st->reuse.allowed) return;
  st->release();
  // Only the latest of a text is handed out: an older one would never be.
  kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                             [&](const std::unique_ptr<Statement> &k) { return k->reuse.text == st->reuse.text; }),
              kept_.end());
  if (kept_.size() >= kCapacity) kept_.erase(kept_.begin());
  kept_.push_back(std::move(st));
}

std::unique_ptr<Statement> StatementCache::take(const std::string &text, uint64_t epoch) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if ((*it)->reuse.text != text) continue;
    std::unique_ptr<Statement> st = std::move(*it);
    // Removed even when the epoch differs: the outdated statement is then destroyed with st on
    // return.
    kept_.erase(it);
    if (st->reuse.epoch == epoch) return st;
    return nullptr;
  }
  return nullptr;
}

}  // namespace dblib
