// The class registry and the text form reader and writer.
//
// Reading runs in two steps: the whole text is parsed into a tree of object
// nodes first (so a syntax error touches nothing), then the tree is applied:
// components are created, properties set, references collected and resolved
// at the end, and Loaded called. Any failure deletes what the read created.
#include "host/Streaming.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace host {

// ---- registry ---------------------------------------------------------------

namespace {

// Turns form text into live components and back, driven by a registry that maps class names and
// C++ types to property tables. Reading goes from FormParser's nodes to TFormReader, which creates
// components, sets values through TPropInfo or, for unregistered names, DefineProperties, and
// resolves references last. Writing walks the live tree with TFormWriter and appends text the
// parser accepts. TReader and TWriter carry the current property's state while an object's own
// DefineProperties runs. The registry is shared by the whole process under one lock, which is
// recursive because lookups holding it call Parent, which locks again.
struct Registry {
  std::recursive_mutex Lock;
  std::vector<std::unique_ptr<TClassInfo>> Classes;
  std::map<std::string, TClassInfo*> ByName;  // upper-case names
  std::map<std::type_index, TClassInfo*> ByType;
  std::map<std::type_index, const TClassInfo*> Nearest;  // cache of FindClassInfo
};

// The local static is built on first use, so a caller that runs during static initialization finds
// it ready.
Registry& TheRegistry() {
  static Registry r;
  return r;
}

}  // namespace

// Adds or replaces the entry for Name and returns it for the caller to fill in. Names are matched
// without regard to case. The entries are held by unique_ptr, so their addresses stay put when the
// vector grows.
TClassInfo& detail::RegisterClassInfo(std::string Name, std::type_index Type, std::type_index Parent) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> g(r.Lock);
  std::string key = UpperCase(Name);
  TClassInfo* info;
  auto it = r.ByName.find(key);
  if (it != r.ByName.end()) {
    // Re-registration replaces the entry in place so earlier pointers stay valid.
    info = it->second;
    // Must come before the entry is wiped, since the old type is the key to remove.
    r.ByType.erase(info->Type);
    *info = TClassInfo();
  } else {
    r.Classes.push_back(std::make_unique<TClassInfo>());
    info = r.Classes.back().get();
    r.ByName[key] = info;
  }
  info->Name = std::move(Name);
  info->Type = Type;
  info->ParentType = Parent;
  r.ByType[Type] = info;
  // A new class may be a closer match for types already cached, including those cached as having
  // none.
  r.Nearest.clear();
  return *info;
}

// A parent of typeid(void) marks the top of a chain. A parent that is not registered also gives
// nullptr, so the walk ends there.
const TClassInfo* TClassInfo::Parent() const {
  if (ParentType == typeid(void)) return nullptr;
  return FindClassInfo(ParentType);
}

// Lists the inherited properties first, then the class's own. A redeclared property takes the
// place of the inherited one: a base with A, B and a subclass with B, C give A, the subclass's B,
// C. The writer emits properties in this order.
std::vector<const TPropInfo*> TClassInfo::Properties() const {
  std::vector<const TClassInfo*> chain;
  // The length limit ends the walk even if the parent links form a ring.
  for (const TClassInfo* c = this; c && chain.size() < 256; c = c->Parent()) chain.push_back(c);
  std::vector<const TPropInfo*> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const TPropInfo& p : (*it)->OwnProps) {
      auto same = std::find_if(out.begin(), out.end(), [&](const TPropInfo* q) { return SameText(q->Name, p.Name); });
      if (same != out.end())
        *same = &p;
      else
        out.push_back(&p);
    }
  }
  return out;
}

// Walks from the class upwards, so a redeclared property hides the inherited one, in line with
// Properties.
const TPropInfo* TClassInfo::FindProperty(std::string_view Name) const {
  for (const TClassInfo* c = this; c; c = c->Parent())
    for (const TPropInfo& p : c->OwnProps)
      if (SameText(p.Name, Name)) return &p;
  return nullptr;
}

// A class counts as inheriting from itself. Entries are compared by address, which works because
// each name has a single entry.
bool TClassInfo::InheritsFrom(const TClassInfo* Other) const {
  for (const TClassInfo* c = this; c; c = c->Parent())
    if (c == Other) return true;
  return false;
}

const TClassInfo* FindClassInfo(std::type_index Type) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> g(r.Lock);
  auto it = r.ByType.find(Type);
  return it == r.ByType.end() ? nullptr : it->second;
}

// Finds the entry for an object whose exact class may not be registered: first by exact type, then
// from the cache, then by asking each class whether the object is an instance of it.
const TClassInfo* FindClassInfo(const TObject* Obj) {
  if (!Obj) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> g(r.Lock);
  std::type_index t = typeid(*Obj);
  if (auto it = r.ByType.find(t); it != r.ByType.end()) return it->second;
  if (auto it = r.Nearest.find(t); it != r.Nearest.end()) return it->second;
  // The deepest registered class the object is an instance of.
  const TClassInfo* best = nullptr;
  // Depth is the number of entries up to the top of the chain, so a subclass beats its parent. On
  // a tie the class registered first stays.
  size_t bestDepth = 0;
  for (const auto& c : r.Classes) {
    if (!c->IsInstance || !c->IsInstance(Obj)) continue;
    size_t depth = 0;
    for (const TClassInfo* p = c.get(); p && depth < 256; p = p->Parent()) ++depth;
    if (!best || depth > bestDepth) best = c.get(), bestDepth = depth;
  }
  // A miss is cached as nullptr too, so the scan is not repeated for that type until the next
  // registration.
  r.Nearest[t] = best;
  return best;
}

const TClassInfo* GetClass(std::string_view ClassName) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> g(r.Lock);
  auto it = r.ByName.find(UpperCase(ClassName));
  return it == r.ByName.end() ? nullptr : it->second;
}

// The raising form of GetClass, for callers that cannot go on without the class.
const TClassInfo& FindClass(std::string_view ClassName) {
  const TClassInfo* c = GetClass(ClassName);
  if (!c) throw EClassNotFound(Format("Class %s not found", ClassName));
  return *c;
}

// A null object or an unregistered class gives nullptr, the same as an unknown property.
const TPropInfo* GetPropInfo(const TObject* Obj, std::string_view Name) {
  const TClassInfo* c = FindClassInfo(Obj);
  return c ? c->FindProperty(Name) : nullptr;
}

// A property is read-only when the setter for its kind is empty. Sub-objects are never read-only
// here, because reading enters them and sets their own properties. Integers, booleans,
// enumerations and sets share the ordinal setter.
bool TPropInfo::IsReadOnly() const {
  switch (Kind) {
    case TPropKind::Float: return !SetFloat;
    case TPropKind::String: return !SetStr;
    case TPropKind::Component: return !SetComp;
    case TPropKind::Persistent: return false;
    default: return !SetOrd;
  }
}

// An ordinal without a declared default never counts as default and so is written whatever its
// value. For references the default is null.
bool TPropInfo::IsDefaultValue(const TObject& Obj) const {
  switch (Kind) {
    case TPropKind::Float: return GetFloat(Obj) == FloatDefault;
    case TPropKind::String: return GetStr(Obj) == StrDefault;
    case TPropKind::Component: return GetComp(Obj) == nullptr;
    case TPropKind::Persistent: return false;
    default: return HasDefault && GetOrd(Obj) == OrdDefault;
  }
}

// Decides whether the writer visits a property. A read-only value is left out because SetValue
// would refuse it on reading.
bool TPropInfo::IsStored(const TObject& Obj) const {
  if (NeverStored || (StoredFn && !StoredFn(Obj))) return false;
  // A sub-object is always visited; its own properties decide what is written.
  if (Kind == TPropKind::Persistent) return true;
  return !IsReadOnly() && !IsDefaultValue(Obj);
}

// The classes of the host layer itself.
HOST_REGISTER_CLASS(TPersistent, void) {}
// With 0 as its default, Tag appears in the text only when it was changed.
HOST_REGISTER_CLASS(TComponent, TPersistent) { cls.Integer("Tag", &TComponent::GetTag, &TComponent::SetTag, 0); }
HOST_REGISTER_CLASS(TStrings, TPersistent) {}
HOST_REGISTER_CLASS(TStringList, TStrings) {}

// ---- the parsed form --------------------------------------------------------

struct TFormValue {
  // The order is free, since values are compared only by name here.
  enum Kind { Integer, Float, String, Ident, Set, List, Binary };
  Kind kind = Integer;
  int Line = 0;
  int64_t I = 0;
  double F = 0;
  std::string S;                   // string bytes, identifier (dotted), binary bytes
  std::vector<std::string> Names;  // set members
  std::vector<TFormValue> Items;   // list items
};

struct TFormProp {
  std::string Name;  // dotted path
  int Line = 0;
  TFormValue Value;
};

// One object of the text with its properties and nested objects in reading order. Name is empty
// when the text gives only a class, as in "object TFoo".
struct TFormNode {
  std::string Name, ClassName;
  int Line = 0;
  std::vector<TFormProp> Props;
  std::vector<TFormNode> Children;
};

namespace {

// The common exit for errors that belong to a place in the text. An empty Prop leaves the property
// out of the message.
[[noreturn]] void ReadFail(int Line, std::string_view Prop, std::string_view Reason) {
  if (Prop.empty()) throw EReadError(Format("Line %d: %s", Line, Reason));
  throw EReadError(Format("Line %d, property %s: %s", Line, Prop, Reason));
}

const char* KindText(TFormValue::Kind K) {
  switch (K) {
    case TFormValue::Integer: return "an integer";
    case TFormValue::Float: return "a number";
    case TFormValue::String: return "a string";
    case TFormValue::Ident: return "an identifier";
    case TFormValue::Set: return "a set";
    case TFormValue::List: return "a list";
    case TFormValue::Binary: return "binary data";
  }
  return "a value";
}

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything that is not a hexadecimal digit, which also ends the digit loops.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A recursive-descent parser of the text form.
class FormParser {
 public:
  // The parser keeps a view, so the text must outlive it.
  explicit FormParser(std::string_view Text) : T(Text) {}

  // One object is the whole text; anything but blanks after its end is an error.
  TFormNode ParseRoot() {
    SkipBlanks();
    TFormNode root = ParseObject(0);
    SkipBlanks();
    if (P < T.size()) Fail("end of text expected after the last 'end'");
    return root;
  }

 private:
  std::string_view T;
  // Never runs past T.size(), which the subtraction in AtKeyword depends on.
  size_t P = 0;
  int Line = 1;
  std::string Prop;  // the property being parsed, for messages

  [[noreturn]] void Fail(std::string_view Reason) { ReadFail(Line, Prop, Reason); }

  // Counts the lines it passes. Code that steps over a newline elsewhere has to count it itself,
  // as BinaryValue does.
  void SkipBlanks() {
    while (P < T.size()) {
      char c = T[P];
      if (c == '\n') {
        ++Line;
        ++P;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++P;
      } else {
        break;
      }
    }
  }

  // Skips blanks even when the character does not match, so P and Line may move on a false result
  // too.
  bool Peek(char c) {
    SkipBlanks();
    return P < T.size() && T[P] == c;
  }

  void Expect(char c) {
    if (!Peek(c)) Fail(Format("'%s' expected", std::string(1, c)));
    ++P;
  }

  std::string Ident() {
    SkipBlanks();
    if (P >= T.size() || !IsIdentStart(T[P])) Fail("identifier expected");
    size_t s = P;
    while (P < T.size() && IsIdentChar(T[P])) ++P;
    return std::string(T.substr(s, P - s));
  }

  // Identifiers joined by dots: "Lines.Strings", "Form1.Session1".
  std::string DottedIdent() {
    std::string r = Ident();
    while (P < T.size() && T[P] == '.') {
      ++P;
      // Checked here because Ident skips blanks first and would otherwise accept "Lines. Strings".
      if (P >= T.size() || !IsIdentStart(T[P])) Fail("identifier expected after '.'");
      r += '.';
      r += Ident();
    }
    return r;
  }

  // Tests for a whole word without consuming it, ignoring case. The check on the next character
  // keeps a property named "EndLine" from being taken for "end".
  bool AtKeyword(std::string_view K) {
    SkipBlanks();
    if (T.size() - P < K.size()) return false;
    if (!SameText(T.substr(P, K.size()), K)) return false;
    return P + K.size() == T.size() || !IsIdentChar(T[P + K.size()]);
  }

  // Parses from "object" through the matching "end". Depth counts the enclosing objects, and the
  // limit bounds the recursion and with it the stack.
  TFormNode ParseObject(int Depth) {
    if (Depth >= MaxFormNesting) Fail("objects nested too deeply");
    TFormNode node;
    node.Line = Line;
    if (AtKeyword("inherited") || AtKeyword("inline")) Fail("inherited forms are not supported");
    if (!AtKeyword("object")) Fail("'object' expected");
    // The length of "object", which AtKeyword matched but did not consume.
    P += 6;
    // Whether this is a name or a class is known only once a colon follows: "Box1: TBox" gives
    // both, "TBox" alone only the class.
    std::string first = Ident();
    if (Peek(':')) {
      ++P;
      node.Name = first;
      node.ClassName = Ident();
    } else {
      node.ClassName = first;
    }
    for (;;) {
      SkipBlanks();
      // AtKeyword is false at the end of the text, so a missing "end" must be caught before the
      // property branch.
      if (P >= T.size()) Fail("'end' expected");
      if (AtKeyword("end")) {
        P += 3;
        return node;
      }
      if (AtKeyword("object")) {
        node.Children.push_back(ParseObject(Depth + 1));
        continue;
      }
      if (AtKeyword("inherited") || AtKeyword("inline")) Fail("inherited forms are not supported");
      TFormProp prop;
      prop.Line = Line;
      if (P < T.size() && !IsIdentStart(T[P])) Fail("property name expected");
      prop.Name = DottedIdent();
      // Set so that Fail can name the property, and cleared after the value so that later errors
      // are not blamed on it.
      Prop = (node.Name.empty() ? node.ClassName : node.Name) + "." + prop.Name;
      Expect('=');
      prop.Value = ParseValue(Depth + 1);
      Prop.clear();
      node.Props.push_back(std::move(prop));
    }
  }

  // The first character selects the kind. Depth goes on from the enclosing object, so nested
  // objects and nested lists share one limit.
  TFormValue ParseValue(int Depth) {
    if (Depth >= MaxFormNesting) Fail("values nested too deeply");
    SkipBlanks();
    if (P >= T.size()) Fail("value expected");
    TFormValue v;
    v.Line = Line;
    char c = T[P];
    if (c == '\'' || c == '#') {
      v.kind = TFormValue::String;
      v.S = StringValue();
    } else if (IsDigit(c) || c == '-' || c == '+' || c == '$') {
      NumberValue(v);
    } else if (IsIdentStart(c)) {
      v.kind = TFormValue::Ident;
      v.S = DottedIdent();
    } else if (c == '[') {
      ++P;
      v.kind = TFormValue::Set;
      // "[]" is an empty set. After a comma another name is required, so "[a,]" fails.
      if (!Peek(']')) {
        for (;;) {
          v.Names.push_back(Ident());
          if (Peek(']')) break;
          Expect(',');
        }
      }
      Expect(']');
    } else if (c == '(') {
      ++P;
      v.kind = TFormValue::List;
      // List items are separated by blanks alone, and each may be a list again.
      while (!Peek(')')) {
        if (P >= T.size()) Fail("')' expected");
        v.Items.push_back(ParseValue(Depth + 1));
      }
      ++P;
    } else if (c == '{') {
      ++P;
      v.kind = TFormValue::Binary;
      BinaryValue(v.S);
    } else if (c == '<') {
      Fail("collections are not supported");
    } else {
      Fail(Format("invalid character '%s'", std::string(1, c)));
    }
    return v;
  }

  // 'text'#13#10'more' + (newline) 'continued'
  std::string StringValue() {
    std::string r;
    for (;;) {
      SkipBlanks();
      if (P < T.size() && (T[P] == '\'' || T[P] == '#')) {
        while (P < T.size() && (T[P] == '\'' || T[P] == '#')) {
          if (T[P] == '\'') {
            ++P;
            for (;;) {
              // A quoted piece must close on its own line; longer text has to use '+'.
              if (P >= T.size() || T[P] == '\n' || T[P] == '\r') Fail("unterminated string");
              if (T[P] == '\'') {
                // A doubled quote stands for one quote character: 'it''s' gives it's.
                if (P + 1 < T.size() && T[P + 1] == '\'') {
                  r += '\'';
                  P += 2;
                  continue;
                }
                ++P;
                break;
              }
              r += T[P++];
            }
          } else {
            ++P;
            // The digit loops below stop once code reaches 0x1000, so it cannot overflow however
            // many digits follow, and the range check then rejects it.
            int code = 0;
            size_t s = P;
            if (P < T.size() && T[P] == '$') {
              ++P;
              while (P < T.size() && HexDigit(T[P]) >= 0 && code < 0x1000) code = code * 16 + HexDigit(T[P++]);
            } else {
              while (P < T.size() && IsDigit(T[P]) && code < 0x1000) code = code * 10 + (T[P++] - '0');
            }
            // Rejects a bare '#' and a '#$' without digits.
            if (P == s || (T[s] == '$' && P == s + 1)) Fail("character code expected after '#'");
            if (code > 255) Fail("character code out of range");
            r += static_cast<char>(code);
          }
        }
      } else {
        Fail("string expected");
      }
      // A '+' continues the string on the next line.
      size_t save = P;
      int saveLine = Line;
      SkipBlanks();
      if (P < T.size() && T[P] == '+') {
        ++P;
        SkipBlanks();
        if (P < T.size() && (T[P] == '\'' || T[P] == '#')) continue;
        Fail("string expected after '+'");
      }
      P = save;
      Line = saveLine;
      return r;
    }
  }

  // Reads a signed hexadecimal or decimal number; a point or an exponent makes it a Float. P is on
  // a sign, a digit or '$' when it is called.
  void NumberValue(TFormValue& v) {
    size_t s = P;
    bool neg = false;
    if (T[P] == '-' || T[P] == '+') {
      neg = T[P] == '-';
      ++P;
    }
    if (P < T.size() && T[P] == '$') {
      ++P;
      size_t hs = P;
      uint64_t u = 0;
      while (P < T.size() && HexDigit(T[P]) >= 0) {
        // Sixteen digits fill 64 bits, so this check before each step keeps u from overflowing.
        // $1F gives 1 * 16 + 15 = 31, and sixteen F digits give -1.
        if (P - hs >= 16) Fail("integer out of range");
        u = u * 16 + static_cast<uint64_t>(HexDigit(T[P++]));
      }
      if (P == hs) Fail("hexadecimal digits expected");
      v.kind = TFormValue::Integer;
      v.I = neg ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
      CheckNumberEnd();
      return;
    }
    size_t ds = P;
    while (P < T.size() && IsDigit(T[P])) ++P;
    if (P == ds) Fail("number expected");
    bool isFloat = false;
    if (P < T.size() && T[P] == '.') {
      isFloat = true;
      ++P;
      while (P < T.size() && IsDigit(T[P])) ++P;
    }
    if (P < T.size() && (T[P] == 'e' || T[P] == 'E')) {
      isFloat = true;
      ++P;
      if (P < T.size() && (T[P] == '+' || T[P] == '-')) ++P;
      size_t es = P;
      while (P < T.size() && IsDigit(T[P])) ++P;
      if (P == es) Fail("exponent expected");
    }
    // Runs before conversion so that "12ab" or "1.2.3" is an error instead of a number followed by
    // stray text.
    CheckNumberEnd();
    std::string_view text = T.substr(s, P - s);
    if (isFloat) {
      double d;
      // A literal too large for a double is refused, as FormFloat could not write it back.
      if (!TryStrToFloat(text, d) || !std::isfinite(d)) Fail("invalid number");
      v.kind = TFormValue::Float;
      v.F = d;
    } else {
      int64_t i;
      if (!TryStrToInt64(text, i)) Fail("integer out of range");
      v.kind = TFormValue::Integer;
      v.I = i;
    }
  }

  void CheckNumberEnd() {
    if (P < T.size() && (IsIdentChar(T[P]) || T[P] == '.')) Fail("invalid number");
  }

  // Collects pairs of digits up to '}', with blanks and newlines allowed even inside a pair. high
  // holds the first digit of a pair, or -1 between pairs: "4A" gives 4 * 16 + 10 = 74.
  void BinaryValue(std::string& Out) {
    int high = -1;
    for (;;) {
      if (P >= T.size()) Fail("'}' expected");
      char c = T[P++];
      if (c == '}') break;
      if (c == '\n') {
        ++Line;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') continue;
      int h = HexDigit(c);
      if (h < 0) Fail("hexadecimal digit expected in binary data");
      if (high < 0) {
        high = h;
      } else {
        Out += static_cast<char>(high * 16 + h);
        high = -1;
      }
    }
    // A digit still waiting for its partner means half a byte was given.
    if (high >= 0) Fail("odd number of hexadecimal digits in binary data");
  }
};

}  // namespace

// ---- TReader ----------------------------------------------------------------

struct TReader::State {
  std::string PropName;  // the last segment being matched by DefineProperties
  // Points into the parsed tree, so it is valid only while that tree lives.
  const TFormValue* Value = nullptr;
  // Set once a definition took the value, so a second one with the same name is ignored.
  bool Matched = false;
  // The property's value has been handed out; a second read outside a list then fails.
  bool TopTaken = false;
  // The open lists, innermost last, each with the index of its next item.
  std::vector<std::pair<const TFormValue*, size_t>> Lists;
};

TReader::TReader() : S(std::make_unique<State>()) {}
TReader::~TReader() = default;

// An object's DefineProperties calls this for each property it offers, and only the one named in
// the text runs its ReadData. Flags for writing are ignored here.
void TReader::DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc&, bool) {
  if (S->Matched || !S->Value || !SameText(Name, S->PropName) || !ReadData) return;
  S->Matched = true;
  ReadData(*this);
  // ReadData must take the value and close every list it opened; anything less means the text and
  // the component disagree on the format.
  if (!S->TopTaken || !S->Lists.empty()) throw EReadError("Invalid property value");
}

// Hands the bytes to ReadData as a stream. The reader does not check that they are all read.
void TReader::DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData, const TStreamProc&, bool) {
  if (S->Matched || !S->Value || !SameText(Name, S->PropName) || !ReadData) return;
  S->Matched = true;
  if (S->Value->kind != TFormValue::Binary)
    throw EReadError(Format("Binary data expected, found %s", KindText(S->Value->kind)));
  TMemoryStream ms;
  if (!S->Value->S.empty()) ms.WriteBuffer(S->Value->S.data(), static_cast<int64_t>(S->Value->S.size()));
  // Writing left the position at the end, so ReadData would find nothing without this.
  ms.SetPosition(0);
  S->TopTaken = true;
  ReadData(ms);
}

// The source of values for the Read methods: the next item of the innermost open list, or else the
// property's single value, once. The index is bound by reference, so taking an item advances the
// list.
const TFormValue& TReader::Next() {
  if (!S->Lists.empty()) {
    auto& [list, idx] = S->Lists.back();
    if (idx >= list->Items.size()) throw EReadError("Unexpected end of list");
    return list->Items[idx++];
  }
  if (S->TopTaken || !S->Value) throw EReadError("Invalid property value");
  S->TopTaken = true;
  return *S->Value;
}

// Opens a list value; the caller then reads items until EndOfList and closes with ReadListEnd. A
// list inside a list is opened the same way and goes on top of the stack.
void TReader::ReadListBegin() {
  const TFormValue& v = Next();
  if (v.kind != TFormValue::List) throw EReadError(Format("A list expected, found %s", KindText(v.kind)));
  S->Lists.emplace_back(&v, 0);
}

bool TReader::EndOfList() {
  if (S->Lists.empty()) throw EReadError("Not reading a list");
  auto& [list, idx] = S->Lists.back();
  return idx >= list->Items.size();
}

// Items left unread are an error, so a reader cannot drop part of a list unnoticed.
void TReader::ReadListEnd() {
  if (!EndOfList()) throw EReadError("End of list expected");
  S->Lists.pop_back();
}

std::string TReader::ReadString() {
  const TFormValue& v = Next();
  if (v.kind != TFormValue::String) throw EReadError(Format("A string expected, found %s", KindText(v.kind)));
  return v.S;
}

int64_t TReader::ReadInt64() {
  const TFormValue& v = Next();
  if (v.kind != TFormValue::Integer) throw EReadError(Format("An integer expected, found %s", KindText(v.kind)));
  return v.I;
}

// Narrows after the value was taken, so text holding 3000000000 raises instead of wrapping.
int32_t TReader::ReadInteger() {
  int64_t v = ReadInt64();
  if (v < INT32_MIN || v > INT32_MAX) throw EReadError("Integer out of range");
  return static_cast<int32_t>(v);
}

double TReader::ReadFloat() {
  const TFormValue& v = Next();
  // A whole number is parsed as Integer, and FormFloat may write 5.0 as "5", so both kinds must be
  // accepted.
  if (v.kind == TFormValue::Integer) return static_cast<double>(v.I);
  if (v.kind != TFormValue::Float) throw EReadError(Format("A number expected, found %s", KindText(v.kind)));
  return v.F;
}

// The parser has no boolean kind; True and False arrive as identifiers, in any case.
bool TReader::ReadBoolean() {
  const TFormValue& v = Next();
  if (v.kind == TFormValue::Ident && SameText(v.S, "True")) return true;
  if (v.kind == TFormValue::Ident && SameText(v.S, "False")) return false;
  throw EReadError("True or False expected");
}

std::string TReader::ReadIdent() {
  const TFormValue& v = Next();
  if (v.kind != TFormValue::Ident) throw EReadError(Format("An identifier expected, found %s", KindText(v.kind)));
  return v.S;
}

// ---- applying a parsed form ----------------------------------------------

class TFormReader {
 public:
  TFormReader(TComponent* Owner) : Owner(Owner) {}

  // Applies the tree to Instance, or to a new root owned by Owner when Instance is null, and
  // returns the root. One TFormReader serves one read, since Loading, Fixes and the root belong to
  // it.
  TComponent* Read(const TFormNode& RootNode, TComponent* Instance) {
    std::vector<TComponent*> createdTop;  // deleted on failure (their trees with them)
    TComponent* root = Instance;
    try {
      if (!root) {
        root = Create(RootNode, Owner);
        createdTop.push_back(root);
      } else {
        CheckClass(RootNode, root);
        Begin(root);
      }
      Reader.FRoot = root;
      // A root made here takes its whole tree along when deleted. On a given Instance the new
      // direct children must be recorded one by one instead.
      Apply(RootNode, root, Instance ? &createdTop : nullptr);
      // Waits for the full tree, so a property may name a component that comes later in the text.
      Fixups();
      // Reading ends for the whole tree before the first Loaded call, while csLoading stays set on
      // each component until its own Loaded returned.
      for (TComponent* c : Loading) c->SetComponentStateFlag(csReading, false);
    } catch (const EReadError&) {
      Abandon(createdTop);
      throw;
    } catch (const std::exception& e) {
      Abandon(createdTop);
      // Callers get EReadError whatever standard exception a setter or constructor threw.
      throw EReadError(e.what());
    } catch (...) {
      Abandon(createdTop);
      throw;
    }
    // Loaded runs on the complete tree; a failure there (a component that
    // cannot start) still leaves nothing of the read behind.
    try {
      // The loop walks a copy because Loading shrinks as it goes. What remains in Loading is what
      // Abandon must still reset.
      std::vector<TComponent*> list = Loading;
      for (TComponent* c : list) {
        c->Loaded();
        c->SetComponentStateFlag(csLoading, false);
        Loading.erase(std::find(Loading.begin(), Loading.end(), c));
      }
    } catch (...) {
      Abandon(createdTop);
      throw;
    }
    return root;
  }

 private:
  // A reference waiting for its target, with the label and line for an error message. Obj and Prop
  // are borrowed and must stay alive until Fixups has run.
  struct Fixup {
    TObject* Obj;
    const TPropInfo* Prop;
    std::string Target, Where;
    int Line;
  };

  TComponent* Owner;
  TReader Reader;
  std::vector<TComponent*> Loading;  // root first, then reading order
  std::vector<Fixup> Fixes;

  // Undoes a failed read. Flags are cleared before anything is deleted, because Loading points to
  // the same components. An Instance supplied by the caller is not in Created and stays.
  void Abandon(std::vector<TComponent*>& Created) {
    for (TComponent* c : Loading) {
      c->SetComponentStateFlag(csReading, false);
      c->SetComponentStateFlag(csLoading, false);
    }
    Loading.clear();
    for (auto it = Created.rbegin(); it != Created.rend(); ++it) delete *it;
    Created.clear();
  }

  void Begin(TComponent* C) {
    C->Loading();
    C->SetComponentStateFlag(csReading, true);
    Loading.push_back(C);
  }

  // The text may name the instance's class or a registered ancestor of it. Equal names pass
  // without a look at the registry.
  void CheckClass(const TFormNode& N, TComponent* Instance) {
    if (SameText(N.ClassName, Instance->ClassName())) return;
    const TClassInfo* want = GetClass(N.ClassName);
    const TClassInfo* have = FindClassInfo(Instance);
    if (!want || !have || !have->InheritsFrom(want))
      ReadFail(N.Line, "", Format("a %s cannot be read into a %s", N.ClassName, Instance->ClassName()));
  }

  // Makes one component, puts it in the loading state and names it. A class without a Create
  // function is registered but cannot be made from text.
  TComponent* Create(const TFormNode& N, TComponent* AOwner) {
    const TClassInfo* ci = GetClass(N.ClassName);
    if (!ci) ReadFail(N.Line, "", Format("Class %s not found", N.ClassName));
    if (!ci->Create) ReadFail(N.Line, "", Format("Class %s cannot be created by name", N.ClassName));
    // Created with its owner, as constructors may look at it; a clashing
    // name deletes it again, which takes it out of the owner.
    TComponent* c = ci->Create(AOwner);
    try {
      // Comes before SetName, so the component is already marked as loading when its name changes.
      Begin(c);
      if (!N.Name.empty()) c->SetName(N.Name);
    } catch (const std::exception& e) {
      // Must leave the list before it is deleted, or Abandon would touch a dead component.
      Loading.pop_back();
      delete c;
      ReadFail(N.Line, "Name", e.what());
    }
    return c;
  }

  // Sets the component's properties, then creates and fills its children in text order. CreatedTop
  // is passed only for a root supplied by the caller.
  void Apply(const TFormNode& N, TComponent* C, std::vector<TComponent*>* CreatedTop) {
    if (CreatedTop == nullptr || C != Reader.FRoot) {
      // Created components were named by Create.
    } else if (!N.Name.empty() && N.Name != C->GetName()) {
      try {
        C->SetName(N.Name);
      } catch (const std::exception& e) {
        ReadFail(N.Line, "Name", e.what());
      }
    }
    // The label for messages; an unnamed component goes by its class.
    std::string where = C->GetName().empty() ? C->ClassName() : C->GetName();
    for (const TFormProp& p : N.Props) SetProperty(C, where, p);
    for (const TFormNode& child : N.Children) {
      TComponent* k = Create(child, C);
      // Recorded before its own contents are read, so a failure inside it still deletes it. Deeper
      // components go with their owner, hence the nullptr below.
      if (CreatedTop && C == Reader.FRoot) CreatedTop->push_back(k);
      Apply(child, k, nullptr);
    }
  }

  // Follows the dotted name to the object that holds the last segment, then sets the value there.
  // For "Lines.Strings" the first pass moves from the component to its Lines object and the second
  // sets Strings on it.
  void SetProperty(TComponent* C, const std::string& Where, const TFormProp& P) {
    std::string label = Where + "." + P.Name;
    try {
      TObject* obj = C;
      std::string_view path = P.Name;
      for (;;) {
        size_t dot = path.find('.');
        std::string_view seg = path.substr(0, dot);
        const TClassInfo* ci = FindClassInfo(obj);
        const TPropInfo* pi = ci ? ci->FindProperty(seg) : nullptr;
        if (dot == std::string_view::npos) {
          // A registered property wins; DefineProperties is asked only for names the registry does
          // not know, and only for the last segment.
          if (pi) {
            SetValue(obj, *pi, P.Value, label, P.Line);
          } else {
            SetDefined(obj, std::string(seg), P.Value, label, P.Line);
          }
          return;
        }
        if (!pi) ReadFail(P.Line, label, Format("Property %s does not exist", seg));
        if (pi->Kind != TPropKind::Persistent)
          ReadFail(P.Line, label, Format("Property %s has no sub-properties", seg));
        TPersistent* sub = pi->GetObj(*obj);
        // Sub-objects are not created by reading; the owner must already have one.
        if (!sub) ReadFail(P.Line, label, Format("Property %s is not assigned", seg));
        obj = sub;
        path = path.substr(dot + 1);
      }
    } catch (const EReadError&) {
      throw;
    } catch (const std::exception& e) {
      ReadFail(P.Line, label, e.what());
    }
  }

  // Offers the value to the object's DefineProperties through a fresh reader state, and reports an
  // unknown property when no definition took it.
  void SetDefined(TObject* Obj, const std::string& Name, const TFormValue& V, const std::string& Label, int Line) {
    auto* per = dynamic_cast<TPersistent*>(Obj);
    if (per) {
      Reader.S = std::make_unique<TReader::State>();
      Reader.S->PropName = Name;
      Reader.S->Value = &V;
      try {
        per->DefineProperties(Reader);
      } catch (const std::exception& e) {
        Reader.S = std::make_unique<TReader::State>();
        ReadFail(Line, Label, e.what());
      }
      // Read before the state is replaced. The reset drops the pointer to V and whatever lists
      // were left open.
      bool matched = Reader.S->Matched;
      Reader.S = std::make_unique<TReader::State>();
      if (matched) return;
    }
    ReadFail(Line, Label, Format("Property %s does not exist", Name));
  }

  static void Expect(const TFormValue& V, TFormValue::Kind K, const char* What, const std::string& Label) {
    if (V.kind != K) ReadFail(V.Line, Label, Format("%s expected, found %s", What, KindText(V.kind)));
  }

  // A member's position in MemberNames is its ordinal: with names a, b, c, "C" gives 2. It does
  // not return when the name is missing.
  static int64_t MemberIndex(const TPropInfo& P, const std::string& Name, const std::string& Label, int Line) {
    for (size_t i = 0; i < P.MemberNames.size(); ++i)
      if (SameText(P.MemberNames[i], Name)) return static_cast<int64_t>(i);
    ReadFail(Line, Label, Format("%s is not a member of the property's type", Name));
  }

  // Checks the value's kind against the property's and passes it to the matching setter. No
  // conversion takes place apart from Integer to Float.
  void SetValue(TObject* Obj, const TPropInfo& P, const TFormValue& V, const std::string& Label, int Line) {
    if (P.IsReadOnly()) ReadFail(Line, Label, "Property is read-only");
    switch (P.Kind) {
      case TPropKind::Integer:
        Expect(V, TFormValue::Integer, "An integer", Label);
        // Setters take 64 bits, so the 32-bit range has to be checked here.
        if (V.I < INT32_MIN || V.I > INT32_MAX) ReadFail(Line, Label, "Integer out of range");
        P.SetOrd(*Obj, V.I);
        return;
      case TPropKind::Int64:
        Expect(V, TFormValue::Integer, "An integer", Label);
        P.SetOrd(*Obj, V.I);
        return;
      case TPropKind::Float:
        if (V.kind == TFormValue::Integer) {
          P.SetFloat(*Obj, static_cast<double>(V.I));
          return;
        }
        Expect(V, TFormValue::Float, "A number", Label);
        P.SetFloat(*Obj, V.F);
        return;
      case TPropKind::String:
        Expect(V, TFormValue::String, "A string", Label);
        P.SetStr(*Obj, V.S);
        return;
      case TPropKind::Boolean:
        Expect(V, TFormValue::Ident, "True or False", Label);
        if (SameText(V.S, "True"))
          P.SetOrd(*Obj, 1);
        else if (SameText(V.S, "False"))
          P.SetOrd(*Obj, 0);
        else
          ReadFail(Line, Label, "True or False expected");
        return;
      case TPropKind::Enumeration:
        Expect(V, TFormValue::Ident, "An identifier", Label);
        P.SetOrd(*Obj, MemberIndex(P, V.S, Label, Line));
        return;
      case TPropKind::Set: {
        Expect(V, TFormValue::Set, "A set", Label);
        // Builds the same mask layout as TSet: members 0 and 3 give 1 + 8 = 9. Naming a member
        // twice changes nothing.
        uint64_t bits = 0;
        for (const std::string& m : V.Names) {
          int64_t k = MemberIndex(P, m, Label, Line);
          // A shift by 64 or more would be undefined.
          if (k >= 64) ReadFail(Line, Label, "Set member out of range");
          bits |= uint64_t{1} << k;
        }
        P.SetOrd(*Obj, static_cast<int64_t>(bits));
        return;
      }
      case TPropKind::Component:
        Expect(V, TFormValue::Ident, "A component name", Label);
        if (SameText(V.S, "nil")) {
          P.SetComp(*Obj, nullptr);
        } else {
          // The target may not exist yet, so Fixups sets it later; nil needs no target and is set
          // at once.
          Fixes.push_back({Obj, &P, V.S, Label, Line});
        }
        return;
      case TPropKind::Persistent: ReadFail(Line, Label, "A value cannot be assigned to an object property");
    }
  }

  // Steps down one owner level per segment. An empty path gives Base itself, and a missing segment
  // gives nullptr.
  static TComponent* FindPath(TComponent* Base, std::string_view Path) {
    TComponent* c = Base;
    while (c && !Path.empty()) {
      size_t dot = Path.find('.');
      c = c->FindComponent(std::string(Path.substr(0, dot)));
      Path = dot == std::string_view::npos ? std::string_view() : Path.substr(dot + 1);
    }
    return c;
  }

  // Depth-first search in component order; a component is tested before the ones it owns, and the
  // first match wins.
  static TComponent* FindDeep(TComponent* Base, const std::string& Name) {
    for (int i = 0; i < Base->GetComponentCount(); ++i) {
      TComponent* c = Base->GetComponent(i);
      if (SameText(c->GetName(), Name)) return c;
      if (TComponent* d = FindDeep(c, Name)) return d;
    }
    return nullptr;
  }

  // Tries the nearest meaning first: a path below the root, then the root's own name alone or
  // leading a path, then a bare name at any depth, and last a path from the root's owner. The
  // order decides when a name occurs more than once.
  TComponent* Resolve(const std::string& Target) {
    TComponent* root = Reader.FRoot;
    if (TComponent* c = FindPath(root, Target)) return c;
    std::string_view t = Target;
    size_t dot = t.find('.');
    std::string first(t.substr(0, dot));
    if (SameText(first, root->GetName())) {
      if (dot == std::string_view::npos) return root;
      if (TComponent* c = FindPath(root, t.substr(dot + 1))) return c;
    }
    if (dot == std::string_view::npos)
      if (TComponent* c = FindDeep(root, Target)) return c;
    if (TComponent* o = root->GetOwner()) return FindPath(o, Target);
    return nullptr;
  }

  void Fixups() {
    for (const Fixup& f : Fixes) {
      TComponent* target = Resolve(f.Target);
      if (!target) ReadFail(f.Line, f.Where, Format("Component %s not found", f.Target));
      // Checked before the setter runs, so a component of the wrong class never reaches it.
      if (!f.Prop->AcceptsComp(target))
        ReadFail(f.Line, f.Where, Format("%s is a %s, which the property cannot hold", f.Target, target->ClassName()));
      try {
        f.Prop->SetComp(*f.Obj, target);
      } catch (const std::exception& e) {
        ReadFail(f.Line, f.Where, e.what());
      }
    }
  }
};

namespace {

// Takes the text from the stream's current position to its end.
TFormNode ParseStream(TStream& Stream) {
  int64_t size = Stream.GetSize() - Stream.GetPosition();
  if (size < 0) size = 0;
  // Tested before the buffer is allocated.
  if (static_cast<uint64_t>(size) > MaxFormTextSize) throw EReadError("Form text is too large");
  std::string text(static_cast<size_t>(size), '\0');
  if (size) Stream.ReadBuffer(text.data(), size);
  // The nodes hold copies of names and values, so they stay valid after text is gone.
  return FormParser(text).ParseRoot();
}

}  // namespace

TComponent* ReadComponent(TStream& Stream, TComponent* Owner) {
  TFormNode root = ParseStream(Stream);
  return TFormReader(Owner).Read(root, nullptr);
}

TComponent* StringToComponent(std::string_view Text, TComponent* Owner) {
  // The braces matter: with parentheses this line would declare a function.
  TStringStream s{std::string(Text)};
  return ReadComponent(s, Owner);
}

void ReadComponentInto(TStream& Stream, TComponent* Instance) {
  if (!Instance) throw EReadError("No component to read into");
  // Parsing comes first, so a syntax error leaves Instance as it was.
  TFormNode root = ParseStream(Stream);
  TFormReader(Instance->GetOwner()).Read(root, Instance);
}

// ---- TWriter ----------------------------------------------------------------

struct TWriter::State {
  std::string* Out = nullptr;
  // The column of the property's line; values on later lines are indented from it.
  int Indent = 0;
  std::string Prefix;  // "Lines." while writing a sub-object
  int ListDepth = 0;
  // Counts only outside lists, where a list counts as one value.
  int Values = 0;  // top-level values written for the current property
};

TWriter::TWriter() : S(std::make_unique<State>()) {}
TWriter::~TWriter() = default;

namespace {

std::string Spaces(int N) { return std::string(static_cast<size_t>(N < 0 ? 0 : N), ' '); }

// 'text', with control and non-ASCII bytes as #n so the file stays 7-bit.
// Long strings are split with '+' at IndentWidth.
std::string QuoteFormString(std::string_view S, int Indent) {
  if (S.empty()) return "''";
  std::string r;
  bool inQuote = false;
  size_t lineStart = 0;
  for (unsigned char c : S) {
    // Tested before each byte, so a line may run slightly past 64. An open quote is closed first,
    // since the parser needs every piece complete on its line.
    if (r.size() - lineStart > 64) {
      if (inQuote) r += '\'';
      inQuote = false;
      r += " +\n" + Spaces(Indent);
      lineStart = r.size();
    }
    if (c >= 32 && c < 127) {
      if (!inQuote) r += '\'';
      inQuote = true;
      r += static_cast<char>(c);
      // Doubled, as the parser takes a single quote for the end of the piece.
      if (c == '\'') r += '\'';
    } else {
      if (inQuote) r += '\'';
      inQuote = false;
      // One code per byte: A, newline, B becomes 'A'#10'B', and a two-byte character becomes two
      // codes.
      r += '#' + std::to_string(c);
    }
  }
  if (inQuote) r += '\'';
  return r;
}

std::string FormFloat(double V) {
  if (!std::isfinite(V)) throw EWriteError("A float property holds no finite value");
  char buf[64];
  // Seventeen significant digits are enough to bring any finite double back exactly.
  std::snprintf(buf, sizeof buf, "%.17G", V);
  // Prefer the shorter text when it reads back the same.
  std::string s = FloatToStr(V);
  return StrToFloat(s) == V ? s : buf;
}

}  // namespace

// A value of a list goes on a line of its own; a top-level value follows "= ".
void TWriter::BeginValue() {
  if (S->ListDepth == 0)
    ++S->Values;
  else
    *S->Out += "\n" + Spaces(S->Indent + 2 * S->ListDepth);
}

void TWriter::WriteListBegin() {
  // Runs before the depth rises, so the list itself is placed and counted as a value of its
  // surroundings.
  BeginValue();
  *S->Out += "(";
  ++S->ListDepth;
}

void TWriter::WriteListEnd() {
  if (S->ListDepth == 0) throw EWriteError("List end without a list");
  --S->ListDepth;
  *S->Out += ")";
}

// Continuation lines of a long string are set two columns deeper than the value.
void TWriter::WriteString(std::string_view Str) {
  BeginValue();
  *S->Out += QuoteFormString(Str, S->Indent + 2 * S->ListDepth + 2);
}

void TWriter::WriteInteger(int64_t V) {
  BeginValue();
  *S->Out += std::to_string(V);
}

void TWriter::WriteFloat(double V) {
  BeginValue();
  *S->Out += FormFloat(V);
}

void TWriter::WriteBoolean(bool V) { WriteIdent(V ? "True" : "False"); }

void TWriter::WriteIdent(std::string_view Ident) {
  BeginValue();
  *S->Out += std::string(Ident);
}

// Writes one property line, with WriteData supplying the value through the Write methods. A
// property without data leaves no line.
void TWriter::DefineProperty(const std::string& Name, const TReaderProc&, const TWriterProc& WriteData, bool HasData) {
  if (!HasData || !WriteData) return;
  std::string& out = *S->Out;
  // The length to cut back to, so a failing WriteData leaves no half-written line in the output.
  size_t mark = out.size();
  out += Spaces(S->Indent) + S->Prefix + Name + " = ";
  S->Values = 0;
  S->ListDepth = 0;
  try {
    WriteData(*this);
  } catch (...) {
    out.resize(mark);
    throw;
  }
  // The parser reads exactly one value after '='. Two WriteString calls outside a list make Values
  // 2 and raise; inside one list they count as 1.
  if (S->Values != 1 || S->ListDepth != 0) {
    out.resize(mark);
    throw EWriteError(Format("Property %s wrote %d values instead of one", Name, S->Values));
  }
  out += "\n";
}

void TWriter::DefineBinaryProperty(const std::string& Name, const TStreamProc&, const TStreamProc& WriteData,
                                   bool HasData) {
  if (!HasData || !WriteData) return;
  TMemoryStream ms;
  // The data is collected first, so a failure in WriteData leaves the output untouched.
  WriteData(ms);
  std::string& out = *S->Out;
  out += Spaces(S->Indent) + S->Prefix + Name + " = {";
  const auto& bytes = ms.Bytes();
  static const char* kHex = "0123456789ABCDEF";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Starts a new line every 32 bytes, which is 64 digits. Empty data gives "{}", which reads
    // back as empty.
    if (i % 32 == 0) out += "\n" + Spaces(S->Indent + 2);
    // High half first, as BinaryValue expects: byte 167 is 10 * 16 + 7 and gives A7.
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  out += "}\n";
}

class TFormWriter {
 public:
  explicit TFormWriter(TComponent* Root) : Root(Root) {
    W.FRoot = Root;
    // The writer shares this object's string, so lines from DefineProperties land in order among
    // the others. It also ties W to this object's address.
    W.S->Out = &Out;
  }

  // Marks the tree as writing for the duration, also when it fails. The text is moved out, so an
  // object writes once.
  std::string Write() {
    MarkWriting(Root, true);
    try {
      WriteObject(Root, 0);
    } catch (...) {
      MarkWriting(Root, false);
      throw;
    }
    MarkWriting(Root, false);
    return std::move(Out);
  }

 private:
  TComponent* Root;
  TWriter W;
  std::string Out;

  // Covers every owned component, including those WriteObject leaves out.
  static void MarkWriting(TComponent* C, bool On) {
    C->SetComponentStateFlag(csWriting, On);
    for (int i = 0; i < C->GetComponentCount(); ++i) MarkWriting(C->GetComponent(i), On);
  }

  void WriteObject(TComponent* C, int Indent) {
    // Each level indents by 2, so Indent / 2 is the nesting depth. The limit matches the parser's,
    // so what is written can be read.
    if (Indent / 2 >= MaxFormNesting) throw EWriteError("Components nested too deeply");
    const TClassInfo* ci = FindClassInfo(C);
    // FindClassInfo may return an ancestor's entry; its name is used only when the type is exact,
    // or the object would be written as another class.
    std::string cls = ci && ci->Type == std::type_index(typeid(*C)) ? ci->Name : C->ClassName();
    Out += Spaces(Indent) + "object ";
    if (!C->GetName().empty()) Out += C->GetName() + ": ";
    Out += cls + "\n";
    WriteProperties(C, Indent + 2, "", 0);
    for (int i = 0; i < C->GetComponentCount(); ++i) {
      TComponent* k = C->GetComponent(i);
      // Skips these components along with everything they own.
      if (k->GetComponentStyle().Contains(csSubComponent) || k->GetComponentStyle().Contains(csTransient)) continue;
      WriteObject(k, Indent + 2);
    }
    Out += Spaces(Indent) + "end\n";
  }

  // Builds a name that Resolve can find again. For a target Edit1 owned by Panel1 in the root, the
  // walk collects Edit1, Panel1 and joins them backwards to "Panel1.Edit1".
  std::string ReferenceName(TComponent* Target) {
    if (Target == Root) return Root->GetName();
    // The path of names from the root, when the target is in the root's tree.
    std::vector<std::string> names;
    for (TComponent* c = Target; c; c = c->GetOwner()) {
      if (c == Root) {
        std::string r;
        for (auto it = names.rbegin(); it != names.rend(); ++it) r += (r.empty() ? "" : ".") + *it;
        return r;
      }
      names.push_back(c->GetName());
    }
    // Elsewhere: qualified by its owner's name.
    if (TComponent* o = Target->GetOwner(); o && !o->GetName().empty()) return o->GetName() + "." + Target->GetName();
    return Target->GetName();
  }

  // Writes the registered properties, then those the object defines itself. Sub-objects add their
  // name to Prefix, so their values become lines like "Lines.Strings = ..." of the same component.
  void WriteProperties(TObject* Obj, int Indent, const std::string& Prefix, int Depth) {
    if (Depth > MaxFormNesting) throw EWriteError("Sub-objects nested too deeply");
    if (const TClassInfo* ci = FindClassInfo(Obj)) {
      for (const TPropInfo* p : ci->Properties()) {
        if (!p->IsStored(*Obj)) continue;
        if (p->Kind == TPropKind::Persistent) {
          if (TPersistent* sub = p->GetObj(*Obj)) WriteProperties(sub, Indent, Prefix + p->Name + ".", Depth + 1);
          continue;
        }
        Out += Spaces(Indent) + Prefix + p->Name + " = " + ValueText(*Obj, *p, Indent) + "\n";
      }
    }
    if (auto* per = dynamic_cast<TPersistent*>(Obj)) {
      // Set only now, because writing the sub-objects above used the same state with their own
      // prefix.
      W.S->Indent = Indent;
      W.S->Prefix = Prefix;
      per->DefineProperties(W);
    }
  }

  std::string ValueText(const TObject& Obj, const TPropInfo& P, int Indent) {
    switch (P.Kind) {
      case TPropKind::Integer:
      case TPropKind::Int64: return std::to_string(P.GetOrd(Obj));
      case TPropKind::Boolean: return P.GetOrd(Obj) ? "True" : "False";
      case TPropKind::Float: return FormFloat(P.GetFloat(Obj));
      case TPropKind::String: return QuoteFormString(P.GetStr(Obj), Indent + 2);
      case TPropKind::Enumeration: {
        int64_t v = P.GetOrd(Obj);
        // The value is an index into the names, so it must be checked before use.
        if (v < 0 || v >= static_cast<int64_t>(P.MemberNames.size()))
          throw EWriteError(Format("Property %s holds %d, which is not a member of its type", P.Name, v));
        return P.MemberNames[static_cast<size_t>(v)];
      }
      case TPropKind::Set: {
        uint64_t bits = static_cast<uint64_t>(P.GetOrd(Obj));
        std::string r = "[";
        // Goes by rising bit, so the text does not depend on how the set was built: mask 9 gives
        // the names of members 0 and 3. A bit without a name raises, as it could not be read back.
        for (size_t i = 0; i < 64; ++i) {
          if (!(bits & (uint64_t{1} << i))) continue;
          if (i >= P.MemberNames.size())
            throw EWriteError(Format("Property %s holds a member outside its type", P.Name));
          if (r.size() > 1) r += ", ";
          r += P.MemberNames[i];
        }
        return r + "]";
      }
      case TPropKind::Component: {
        TComponent* t = P.GetComp(Obj);
        if (!t) return "nil";
        // References are stored by name, so a target without one could not be found again.
        if (t->GetName().empty()) throw EWriteError(Format("Property %s refers to a component without a name", P.Name));
        return ReferenceName(t);
      }
      case TPropKind::Persistent: break;
    }
    throw EWriteError("Unsupported property kind");
  }
};

void WriteComponent(TStream& Stream, TComponent* Root) {
  // The whole text is built before the stream is touched, so a component that cannot be written
  // leaves the stream unchanged.
  std::string text = ComponentToString(Root);
  Stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

std::string ComponentToString(TComponent* Root) {
  if (!Root) throw EWriteError("No component to write");
  return TFormWriter(Root).Write();
}

}  // namespace host
