// Published properties and text form files.
//
// Each class declares its published properties once, in its .cpp, with the
// class registry; subclasses inherit them. The registry also creates
// components by class name, which is how a form file is read back. Example:
//
//   // Widget.cpp
//   #include "host/Streaming.h"
//   namespace app {
//   HOST_REGISTER_CLASS(TWidget, host::TComponent) {
//     cls.Integer("Count", &TWidget::GetCount, &TWidget::SetCount, 0);  // default 0: not written when 0
//     cls.Int64("Total", &TWidget::GetTotal, &TWidget::SetTotal);       // no default: always written
//     cls.Float("Ratio", &TWidget::GetRatio, &TWidget::SetRatio);      // written when not 0
//     cls.String("Caption", &TWidget::GetCaption, &TWidget::SetCaption); // written when not ""
//     cls.Boolean("Active", &TWidget::GetActive, &TWidget::SetActive, false);
//     cls.Enum("Kind", &TWidget::GetKind, &TWidget::SetKind, {"wkSmall", "wkLarge"}, wkSmall);
//     cls.Set("Options", &TWidget::GetOptions, &TWidget::SetOptions, {"woA", "woB"});  // TSet<E>
//     cls.Component("Buddy", &TWidget::GetBuddy, &TWidget::SetBuddy);  // any TComponent* subtype
//     cls.Strings("Lines", &TWidget::GetLines);        // a TStrings* owned by the widget
//     cls.Persistent("Font", &TWidget::GetFont);       // a TPersistent* sub-object, read in place
//     cls.String("Password", &TWidget::GetPassword, &TWidget::SetPassword).Stored(false);
//     cls.Boolean("Cached", &TWidget::GetCached, &TWidget::SetCached, true)
//         .Stored([](const TWidget& w) { return w.HasCache(); });
//   }
//   }  // namespace app
//
// Use the macro inside the class's namespace with unqualified class names, or
// call host::RegisterClass<TWidget, host::TComponent>("TWidget") from code.
// Getters are anything std::invoke can call with a `const C&`, setters with a
// `C&` and the value, so member functions of base classes and lambdas work.
// Components need a constructor taking the owner to be created by name;
// abstract classes and plain persistents only contribute their properties.
// Binary and other custom data go through TPersistent::DefineProperties.
//
// The text format:
//   object Session1: TAsaSession          a component: Name: Class
//     LoginUser = 'dba'                    string, '' doubles a quote, #10 a control byte
//     Tag = 7                              integer
//     Ratio = 1.5                          float
//     Active = True                        boolean
//     Kind = wkLarge                       enumeration by member name
//     Options = [woA, woB]                 set
//     Buddy = Widget2                      component reference (by name, resolved at the end)
//     Lines.Strings = (                    string list (a defined property of TStrings)
//       'select *'
//       'from t')
//     Params.Data = {                      binary defined property, hex
//       0A0B0C}
//     object Child1: TWidget               an owned component, nested
//     end
//   end
// Strings are written 7-bit clean (other bytes as #n); events (std::function
// members) are not streamed. A reference is written as a bare name for a
// child of the root, a dotted path for deeper ones (Child1.Grand1), and
// Owner.Name for a component outside the root; the reader also finds a bare
// name anywhere in the tree. Components are created with their owner.
// A property equal to its declared default is not written. Reading sets
// csLoading and csReading on every component it creates, resolves references
// once the whole text is read, then calls Loaded on each component (root
// first, then in reading order). Malformed input raises EReadError naming the
// line and the property ("Line 7, property Session1.LoginUser: A string
// expected, found an integer"), and leaves no component behind. An exception
// from a Loaded override propagates unchanged after the read tree is deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "host/Classes.h"

namespace host {

enum class TPropKind { Integer, Int64, Float, String, Boolean, Enumeration, Set, Component, Persistent };

// One published property, with accessors erased to TObject.
struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  std::vector<std::string> MemberNames;  // enumeration and set members, by ordinal
  bool HasDefault = false;               // ordinal kinds: a declared default
  int64_t OrdDefault = 0;
  double FloatDefault = 0;
  std::string StrDefault;
  std::function<int64_t(const TObject&)> GetOrd;  // integer kinds, boolean, enumeration, set bits
  std::function<void(TObject&, int64_t)> SetOrd;
  std::function<double(const TObject&)> GetFloat;
  std::function<void(TObject&, double)> SetFloat;
  std::function<std::string(const TObject&)> GetStr;
  std::function<void(TObject&, const std::string&)> SetStr;
  std::function<TComponent*(const TObject&)> GetComp;
  std::function<void(TObject&, TComponent*)> SetComp;
  std::function<bool(const TComponent*)> AcceptsComp;  // the reference's class
  std::function<TPersistent*(const TObject&)> GetObj;  // persistent sub-object
  std::function<bool(const TObject&)> StoredFn;        // empty: stored
  bool NeverStored = false;

  // Whether the writer writes this property of Obj.
  bool IsStored(const TObject& Obj) const;
  bool IsDefaultValue(const TObject& Obj) const;
  bool IsReadOnly() const;
};

class TClassInfo {
 public:
  std::string Name;
  std::type_index Type = typeid(void);
  std::type_index ParentType = typeid(void);
  std::vector<TPropInfo> OwnProps;
  std::function<TComponent*(TComponent* Owner)> Create;  // empty for abstract classes
  std::function<bool(const TObject*)> IsInstance;

  const TClassInfo* Parent() const;  // nullptr at the top
  // Inherited properties first, own ones after (an own property overrides
  // an inherited one of the same name).
  std::vector<const TPropInfo*> Properties() const;
  const TPropInfo* FindProperty(std::string_view Name) const;  // ignoring case
  bool InheritsFrom(const TClassInfo* Other) const;
};

// The registered class of Obj: its own, or that of its nearest registered
// ancestor. nullptr when none is registered.
const TClassInfo* FindClassInfo(const TObject* Obj);
const TClassInfo* FindClassInfo(std::type_index Type);
const TClassInfo* GetClass(std::string_view ClassName);   // nullptr when unknown
const TClassInfo& FindClass(std::string_view ClassName);  // EClassNotFound "Class X not found"
// The published property Name of Obj, or nullptr.
const TPropInfo* GetPropInfo(const TObject* Obj, std::string_view Name);

namespace detail {
TClassInfo& RegisterClassInfo(std::string Name, std::type_index Type, std::type_index Parent);
template <class C, class G>
using GetResult = std::decay_t<std::invoke_result_t<G, const C&>>;
}  // namespace detail

template <class C>
class TPropRef {
 public:
  explicit TPropRef(TPropInfo& P) : P(P) {}
  // Written only when Pred(obj) is true (and the value is not the default).
  template <class F>
  TPropRef& Stored(F Pred) {
    if constexpr (std::is_same_v<F, bool>) {
      P.NeverStored = !Pred;
    } else {
      P.StoredFn = [Pred](const TObject& o) { return static_cast<bool>(std::invoke(Pred, static_cast<const C&>(o))); };
    }
    return *this;
  }
  TPropInfo& Info() { return P; }

 private:
  TPropInfo& P;
};

template <class C>
class TClassBuilder {
 public:
  explicit TClassBuilder(TClassInfo& I) : I(I) {}
  TClassInfo& Info() { return I; }

  template <class G, class S>
  TPropRef<C> Integer(std::string Name, G Get, S Set) {
    return Ord(std::move(Name), TPropKind::Integer, Get, Set, {}, std::nullopt);
  }
  template <class G, class S>
  TPropRef<C> Integer(std::string Name, G Get, S Set, int64_t Default) {
    return Ord(std::move(Name), TPropKind::Integer, Get, Set, {}, Default);
  }
  template <class G, class S>
  TPropRef<C> Int64(std::string Name, G Get, S Set) {
    return Ord(std::move(Name), TPropKind::Int64, Get, Set, {}, std::nullopt);
  }
  template <class G, class S>
  TPropRef<C> Int64(std::string Name, G Get, S Set, int64_t Default) {
    return Ord(std::move(Name), TPropKind::Int64, Get, Set, {}, Default);
  }
  template <class G, class S>
  TPropRef<C> Boolean(std::string Name, G Get, S Set) {
    return Ord(std::move(Name), TPropKind::Boolean, Get, Set, {}, std::nullopt);
  }
  template <class G, class S>
  TPropRef<C> Boolean(std::string Name, G Get, S Set, bool Default) {
    return Ord(std::move(Name), TPropKind::Boolean, Get, Set, {}, Default ? 1 : 0);
  }
  template <class G, class S>
  TPropRef<C> Enum(std::string Name, G Get, S Set, std::vector<std::string> Members) {
    return Ord(std::move(Name), TPropKind::Enumeration, Get, Set, std::move(Members), std::nullopt);
  }
  template <class G, class S, class D>
  TPropRef<C> Enum(std::string Name, G Get, S Set, std::vector<std::string> Members, D Default) {
    return Ord(std::move(Name), TPropKind::Enumeration, Get, Set, std::move(Members), static_cast<int64_t>(Default));
  }
  // Get returns a TSet<E>; the default is the empty set unless given.
  template <class G, class S>
  TPropRef<C> Set(std::string Name, G Get, S Set, std::vector<std::string> Members) {
    return Ord(std::move(Name), TPropKind::Set, Get, Set, std::move(Members), 0);
  }
  template <class G, class S, class D>
  TPropRef<C> Set(std::string Name, G Get, S Set, std::vector<std::string> Members, D Default) {
    return Ord(std::move(Name), TPropKind::Set, Get, Set, std::move(Members), static_cast<int64_t>(Default.ToBits()));
  }
  template <class G, class S>
  TPropRef<C> Float(std::string Name, G Get, S Set, double Default = 0) {
    TPropInfo& p = Add(std::move(Name), TPropKind::Float);
    p.FloatDefault = Default;
    p.GetFloat = [Get](const TObject& o) { return static_cast<double>(std::invoke(Get, static_cast<const C&>(o))); };
    using V = detail::GetResult<C, G>;
    p.SetFloat = [Set](TObject& o, double v) { std::invoke(Set, static_cast<C&>(o), static_cast<V>(v)); };
    return TPropRef<C>(p);
  }
  template <class G, class S>
  TPropRef<C> String(std::string Name, G Get, S Set, std::string Default = {}) {
    TPropInfo& p = Add(std::move(Name), TPropKind::String);
    p.StrDefault = std::move(Default);
    p.GetStr = [Get](const TObject& o) { return std::string(std::invoke(Get, static_cast<const C&>(o))); };
    p.SetStr = [Set](TObject& o, const std::string& v) { std::invoke(Set, static_cast<C&>(o), v); };
    return TPropRef<C>(p);
  }
  // A reference to another component, written by name; nil is not written.
  template <class G, class S>
  TPropRef<C> Component(std::string Name, G Get, S Set) {
    using P = std::remove_pointer_t<detail::GetResult<C, G>>;
    static_assert(std::is_base_of_v<TComponent, P>, "a component reference returns a TComponent subtype pointer");
    TPropInfo& p = Add(std::move(Name), TPropKind::Component);
    p.GetComp = [Get](const TObject& o) -> TComponent* { return std::invoke(Get, static_cast<const C&>(o)); };
    p.SetComp = [Set](TObject& o, TComponent* v) { std::invoke(Set, static_cast<C&>(o), dynamic_cast<P*>(v)); };
    p.AcceptsComp = [](const TComponent* v) { return v == nullptr || dynamic_cast<const P*>(v) != nullptr; };
    return TPropRef<C>(p);
  }
  // A sub-object the class owns; its properties are written as Name.Prop.
  template <class G>
  TPropRef<C> Persistent(std::string Name, G Get) {
    using P = std::remove_pointer_t<detail::GetResult<C, G>>;
    static_assert(std::is_base_of_v<TPersistent, P>, "a persistent property returns a TPersistent subtype pointer");
    TPropInfo& p = Add(std::move(Name), TPropKind::Persistent);
    p.GetObj = [Get](const TObject& o) -> TPersistent* { return std::invoke(Get, static_cast<const C&>(o)); };
    return TPropRef<C>(p);
  }
  template <class G>
  TPropRef<C> Strings(std::string Name, G Get) {
    return Persistent(std::move(Name), Get);
  }

 private:
  TPropInfo& Add(std::string Name, TPropKind Kind) {
    I.OwnProps.emplace_back();
    TPropInfo& p = I.OwnProps.back();
    p.Name = std::move(Name);
    p.Kind = Kind;
    return p;
  }
  template <class G, class S>
  TPropRef<C> Ord(std::string Name, TPropKind Kind, G Get, S Set, std::vector<std::string> Members,
                  std::optional<int64_t> Default) {
    TPropInfo& p = Add(std::move(Name), Kind);
    p.MemberNames = std::move(Members);
    p.HasDefault = Default.has_value();
    p.OrdDefault = Default.value_or(0);
    using V = detail::GetResult<C, G>;
    p.GetOrd = [Get](const TObject& o) -> int64_t {
      V v = std::invoke(Get, static_cast<const C&>(o));
      if constexpr (requires { v.ToBits(); }) {
        return static_cast<int64_t>(v.ToBits());
      } else {
        return static_cast<int64_t>(v);
      }
    };
    p.SetOrd = [Set](TObject& o, int64_t v) {
      if constexpr (requires { V::FromBits(0); }) {
        std::invoke(Set, static_cast<C&>(o), V::FromBits(static_cast<uint64_t>(v)));
      } else {
        std::invoke(Set, static_cast<C&>(o), static_cast<V>(v));
      }
    };
    return TPropRef<C>(p);
  }
  TClassInfo& I;
};

// Registers class C (derived from Parent, void at the top) under Name and
// returns a builder for its published properties. Registering a name twice
// replaces the earlier entry.
template <class C, class Parent>
TClassBuilder<C> RegisterClass(std::string Name) {
  TClassInfo& info = detail::RegisterClassInfo(std::move(Name), typeid(C), typeid(Parent));
  info.IsInstance = [](const TObject* o) { return dynamic_cast<const C*>(o) != nullptr; };
  if constexpr (std::is_base_of_v<TComponent, C> && std::is_constructible_v<C, TComponent*>) {
    info.Create = [](TComponent* Owner) -> TComponent* { return new C(Owner); };
  }
  return TClassBuilder<C>(info);
}

#define HOST_REGISTER_CLASS(Class, Parent)                                       \
  static void HostPublish_##Class(::host::TClassBuilder<Class> cls);             \
  [[maybe_unused]] static const bool HostRegistered_##Class =                    \
      (HostPublish_##Class(::host::RegisterClass<Class, Parent>(#Class)), true); \
  static void HostPublish_##Class([[maybe_unused]] ::host::TClassBuilder<Class> cls)

// Base of the reader and writer, as DefineProperties sees them.
class TFiler {
 public:
  using TReaderProc = std::function<void(TReader&)>;
  using TWriterProc = std::function<void(TWriter&)>;
  using TStreamProc = std::function<void(TStream&)>;

  virtual ~TFiler() = default;
  // A pseudo-property with a value of the text format (a list, a string ...).
  // The writer calls WriteData only when HasData is true.
  virtual void DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                              bool HasData) = 0;
  // A pseudo-property of raw bytes, stored as hex.
  virtual void DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData, const TStreamProc& WriteData,
                                    bool HasData) = 0;
  // The inherited form's object being compared with; always nullptr here
  // (no form inheritance).
  TPersistent* GetAncestor() const { return FAncestor; }
  TComponent* GetRoot() const { return FRoot; }

 protected:
  TPersistent* FAncestor = nullptr;
  TComponent* FRoot = nullptr;
};

struct TFormNode;
struct TFormValue;

class TReader : public TFiler {
 public:
  ~TReader() override;
  void DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                      bool HasData) override;
  void DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData, const TStreamProc& WriteData,
                            bool HasData) override;

  // Values of a defined property, read in order. A value of another kind
  // raises EReadError.
  void ReadListBegin();
  bool EndOfList();
  void ReadListEnd();
  std::string ReadString();
  int32_t ReadInteger();
  int64_t ReadInt64();
  double ReadFloat();
  bool ReadBoolean();
  std::string ReadIdent();

 private:
  friend class TFormReader;
  TReader();
  const TFormValue& Next();
  struct State;
  std::unique_ptr<State> S;
};

class TWriter : public TFiler {
 public:
  ~TWriter() override;
  void DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                      bool HasData) override;
  void DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData, const TStreamProc& WriteData,
                            bool HasData) override;

  // The value of a defined property: one value, or a list of them.
  void WriteListBegin();
  void WriteListEnd();
  void WriteString(std::string_view S);
  void WriteInteger(int64_t V);
  void WriteFloat(double V);
  void WriteBoolean(bool V);
  void WriteIdent(std::string_view Ident);

 private:
  friend class TFormWriter;
  TWriter();
  void BeginValue();
  struct State;
  std::unique_ptr<State> S;
};

// Writes Root, its published and defined properties and its owned components
// (nested, in order) as a text form.
void WriteComponent(TStream& Stream, TComponent* Root);
std::string ComponentToString(TComponent* Root);

// Reads a form and creates its root component (by class name, owned by Owner;
// the caller deletes it when Owner is nullptr).
TComponent* ReadComponent(TStream& Stream, TComponent* Owner = nullptr);
TComponent* StringToComponent(std::string_view Text, TComponent* Owner = nullptr);
// Reads a form into an existing root component of the form's class (or a
// subclass of it). On failure the components created by the read are gone;
// properties of Instance already set keep their new values.
void ReadComponentInto(TStream& Stream, TComponent* Instance);

// Limits that keep a malformed or hostile form file from exhausting memory.
inline constexpr size_t MaxFormTextSize = 64u << 20;
inline constexpr int MaxFormNesting = 64;

}  // namespace host
