// Fuzzes the dialect layer without a database: the lexer, the classifier of
// special statements, the rewriter (with a context that knows a few
// variables, columns and foreign keys), the redaction of secrets and the procedure
// parser. Besides not crashing, the lexer must give back every byte and a
// password of GRANT CONNECT must never survive redaction.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dblib/Dialect.h"
#include "dblib/DialectLexer.h"
#include "dblib/Procedure.h"

using namespace dblib;

namespace {

class ToyContext : public DialectContext {
 public:
  std::optional<std::string> variable(const std::string &name) const override {
    if (iequals(name, "v") || iequals(name, "total")) return "qor_var(" + quoteText(name) + ")";
    if (iequals(name, "p1")) return std::string("?1");
    return std::nullopt;
  }
  bool isLocal(const std::string &name) const override { return iequals(name, "p1"); }
  // Tables whose names start with t or c have columns, one of them named like a variable.
  std::optional<TableColumns> columns(const std::string &table) const override {
    if (table.empty()) return std::nullopt;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(table[0])));
    if (c != 't' && c != 'c') return std::nullopt;
    return TableColumns{{"id", "INT"}, {"v", "VARCHAR(10)"}, {"day", "DATE"}};
  }
  // Any two tables whose names start alike are joined on id.
  std::vector<std::pair<std::string, std::string>> keyJoin(const std::string &l, const std::string &r,
                                                           const std::string &, const std::string &) const override {
    if (!l.empty() && !r.empty() &&
        std::tolower(static_cast<unsigned char>(l[0])) == std::tolower(static_cast<unsigned char>(r[0])))
      return {{"id", l + "_id"}};
    return {};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view sql(reinterpret_cast<const char *>(data), size);

  Tokens toks = lex(sql);
  if (join(toks) != sql) std::abort();
  for (const SqlToken &t : toks) {
    if (t.text.empty()) std::abort();
    (void)t.name();
  }
  // A few groups only: matching every one would make the harness quadratic.
  for (size_t i = 0, groups = 0; i < toks.size() && groups < 8; ++i)
    if (toks[i].punct("(")) {
      matchParen(toks, i);
      ++groups;
    }
  splitTopLevel(solid(toks));

  Classified c = classify(sql);
  ToyContext ctx;
  Rewritten r = rewrite(sql, ctx);
  if (!r.error) lex(r.sql);

  std::string redacted = redactSecrets(sql);
  if (c.kind == StmtKind::GrantConnect && !c.error) {
    Tokens shown = solid(lex(redacted));
    // A quoted password becomes the literal '***', any other "***", which lexes as three stars.
    if (shown.size() < 7) std::abort();
    if (shown[6].kind == TokKind::String) {
      if (shown[6].text != "'***'") std::abort();
    } else {
      if (shown.size() < 9) std::abort();
      for (size_t k = 6; k < 9; ++k)
        if (!shown[k].punct("*")) std::abort();
    }
  }

  ParsedProcedure p = parseProcedure(sql);
  if (!p.error) p.def.mayReturnRows();
  return 0;
}
