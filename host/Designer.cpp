// The designer interfaces: property and component editors, registration by
// design units, and the designer host.
#include "host/Designer.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "host/Forms.h"
#include "host/System.h"

namespace host {

namespace detail {
// Runs the design-time side of components: units register classes and editors with a designer,
// which then serves a palette, property editors and component verbs. RegisterDesignUnit stores
// register procs for the whole process; TDesignerHost::LoadUnits points tLoading at itself and
// runs them, so their Register calls land in that host's own tables. GetPropertyEditors and
// GetComponentEditor later search those tables for the most specific match and fall back to
// default editors. A property editor holds one entry per selected object; its single-value getters
// read entry 0, while its setters write to each entry and then call Modified.
std::string DemangledName(const std::type_info& T) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(T.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && d ? d.get() : T.name();
  size_t colon = name.rfind("::");
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}
}  // namespace detail

// ---- TClassRef -----------------------------------------------------------------------------------

bool TClassRef::InheritsFrom(const TClassRef& Other) const {
  // A nil class inherits from nothing, and a class counts as inheriting from itself. EditorFor and
  // GetComponentEditor want strict descent, so they compare for equality before calling this.
  if (IsNil() || Other.IsNil()) return false;
  if (FType == Other.FType) return true;
  return Other.FCatchesAsSelf(FThrowSelf);
}

TComponent* TClassRef::Create(TComponent* Owner) const {
  if (!FCreate) throw EDesignError(Format("Cannot create a component of class %s", FName.empty() ? "nil" : FName));
  return FCreate(Owner);
}

// ---- TPropertyEditor -----------------------------------------------------------------------------

TPropertyEditor::TPropertyEditor(TDesigner* ADesigner, int APropCount)
    : FPropList(static_cast<size_t>(std::max(APropCount, 0))), FDesigner(ADesigner) {}

TPropertyEditor::~TPropertyEditor() = default;

void TPropertyEditor::SetPropEntry(int Index, TPersistent* Instance, const TPropInfo* PropInfo) {
  if (Index < 0 || Index >= GetPropCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  FPropList[static_cast<size_t>(Index)] = {Instance, PropInfo};
}

TPersistent* TPropertyEditor::GetComponent(int Index) const {
  if (Index < 0 || Index >= GetPropCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FPropList[static_cast<size_t>(Index)].Instance;
}

// Entry 0 speaks for the whole selection; GetPropertyEditors admits only properties whose name and
// kind agree across the objects.
const TPropInfo* TPropertyEditor::GetPropInfo() const { return FPropList.empty() ? nullptr : FPropList[0].PropInfo; }

std::string TPropertyEditor::GetName() const {
  const TPropInfo* p = GetPropInfo();
  return p ? p->Name : std::string();
}

// The base class can't compare values of unknown kind, so it vouches only for a single object. The
// typed editors override this with a real comparison.
bool TPropertyEditor::AllEqual() { return GetPropCount() == 1; }

void TPropertyEditor::Edit() {
  if (!GetAttributes().Contains(paValueList)) return;
  std::vector<std::string> values;
  GetValues([&](const std::string& S) { values.push_back(S); });
  if (values.empty()) return;
  std::string current = GetValue();
  size_t next = 0;
  // Steps to the value after the current one and wraps round: with False and True, a current True
  // at i = 1 gives (1 + 1) % 2 = 0, so False. A current value that isn't in the list leaves next
  // at 0, the first entry.
  for (size_t i = 0; i < values.size(); ++i)
    if (SameText(values[i], current)) next = (i + 1) % values.size();
  SetValue(values[next]);
}

// paMultiSelect is absent, so GetPropertyEditors drops an editor that keeps these attributes as
// soon as more than one object is selected.
TPropertyAttributes TPropertyEditor::GetAttributes() { return {paRevertable}; }
void TPropertyEditor::GetProperties(const TGetPropProc&) {}
std::string TPropertyEditor::GetValue() { return "(unknown)"; }
void TPropertyEditor::GetValues(const TGetStrProc&) {}
void TPropertyEditor::SetValue(const std::string&) {}

void TPropertyEditor::Revert() {
  for (auto& e : FPropList) {
    const TPropInfo& p = *e.PropInfo;
    // Strings and floats go back to their stored default whenever they have a setter, while
    // ordinal kinds also need HasDefault. Component and persistent properties are left as they
    // are.
    switch (p.Kind) {
      case TPropKind::String:
        if (p.SetStr) p.SetStr(*e.Instance, p.StrDefault);
        break;
      case TPropKind::Float:
        if (p.SetFloat) p.SetFloat(*e.Instance, p.FloatDefault);
        break;
      case TPropKind::Integer:
      case TPropKind::Int64:
      case TPropKind::Boolean:
      case TPropKind::Enumeration:
      case TPropKind::Set:
        if (p.SetOrd && p.HasDefault) p.SetOrd(*e.Instance, p.OrdDefault);
        break;
      default: break;
    }
  }
  Modified();
}

std::string TPropertyEditor::GetStrValue() const { return GetStrValueAt(0); }

std::string TPropertyEditor::GetStrValueAt(int Index) const {
  if (Index < 0 || Index >= GetPropCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  const auto& e = FPropList[static_cast<size_t>(Index)];
  // The getter pointer doubles as the type check: a property without GetStr is reported as not
  // being a string. The ordinal and float getters work the same way.
  if (!e.PropInfo || !e.PropInfo->GetStr) throw EPropertyError("Property is not a string");
  return e.PropInfo->GetStr(*e.Instance);
}

void TPropertyEditor::SetStrValue(const std::string& Value) {
  // Setters are checked object by object, so objects ahead of a read-only one have already been
  // written when this throws, and Modified isn't reached. SetOrdValue and SetFloatValue follow the
  // same pattern.
  for (auto& e : FPropList) {
    if (!e.PropInfo || !e.PropInfo->SetStr) throw EPropertyError("Property is read-only");
    e.PropInfo->SetStr(*e.Instance, Value);
  }
  Modified();
}

int64_t TPropertyEditor::GetOrdValue() const { return GetOrdValueAt(0); }

int64_t TPropertyEditor::GetOrdValueAt(int Index) const {
  if (Index < 0 || Index >= GetPropCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  const auto& e = FPropList[static_cast<size_t>(Index)];
  if (!e.PropInfo || !e.PropInfo->GetOrd) throw EPropertyError("Property is not ordinal");
  return e.PropInfo->GetOrd(*e.Instance);
}

void TPropertyEditor::SetOrdValue(int64_t Value) {
  for (auto& e : FPropList) {
    if (!e.PropInfo || !e.PropInfo->SetOrd) throw EPropertyError("Property is read-only");
    e.PropInfo->SetOrd(*e.Instance, Value);
  }
  Modified();
}

double TPropertyEditor::GetFloatValue() const {
  if (FPropList.empty() || !FPropList[0].PropInfo->GetFloat) throw EPropertyError("Property is not a number");
  return FPropList[0].PropInfo->GetFloat(*FPropList[0].Instance);
}

void TPropertyEditor::SetFloatValue(double Value) {
  for (auto& e : FPropList) {
    if (!e.PropInfo || !e.PropInfo->SetFloat) throw EPropertyError("Property is read-only");
    e.PropInfo->SetFloat(*e.Instance, Value);
  }
  Modified();
}

TPersistent* TPropertyEditor::GetObjectValue() const {
  // Unlike the string, ordinal and float getters, a missing getter yields nullptr here instead of
  // an exception, and TClassProperty shows that as "(nil)".
  if (FPropList.empty() || !FPropList[0].PropInfo->GetObj) return nullptr;
  return FPropList[0].PropInfo->GetObj(*FPropList[0].Instance);
}

TComponent* TPropertyEditor::GetComponentValue() const {
  if (FPropList.empty() || !FPropList[0].PropInfo->GetComp) return nullptr;
  return FPropList[0].PropInfo->GetComp(*FPropList[0].Instance);
}

void TPropertyEditor::Modified() {
  // An editor may be built without a designer; its writes then go through with nobody told.
  if (FDesigner) FDesigner->Modified();
}

// ---- Default editors -----------------------------------------------------------------------------

bool TOrdinalProperty::AllEqual() {
  // Comparing from index 1 against entry 0 is enough, and a single object counts as equal without
  // any read.
  for (int i = 1; i < GetPropCount(); ++i)
    if (GetOrdValueAt(i) != GetOrdValue()) return false;
  return true;
}

std::string TIntegerProperty::GetValue() { return IntToStr(GetOrdValue()); }

void TIntegerProperty::SetValue(const std::string& Value) {
  int64_t v = 0;
  if (!TryStrToInt64(Trim(Value), v)) throw EConvertError(Format("'%s' is not a valid integer value", Value));
  // SetOrd takes 64 bits, so the 32-bit limit has to be enforced here: 3000000000 is refused for
  // an Integer property but accepted for an Int64 one.
  if (GetPropInfo()->Kind == TPropKind::Integer && (v < INT32_MIN || v > INT32_MAX))
    throw EConvertError(Format("'%s' is not a valid integer value", Value));
  SetOrdValue(v);
}

bool TFloatProperty::AllEqual() {
  for (int i = 1; i < GetPropCount(); ++i) {
    const auto& e = FPropList[static_cast<size_t>(i)];
    // The comparison is exact, so values that differ only in the last bit count as different.
    if (e.PropInfo->GetFloat(*e.Instance) != GetFloatValue()) return false;
  }
  return true;
}

std::string TFloatProperty::GetValue() { return FloatToStr(GetFloatValue()); }

void TFloatProperty::SetValue(const std::string& Value) { SetFloatValue(StrToFloat(Trim(Value))); }

bool TStringProperty::AllEqual() {
  for (int i = 1; i < GetPropCount(); ++i)
    if (GetStrValueAt(i) != GetStrValue()) return false;
  return true;
}

std::string TEnumProperty::GetValue() {
  int64_t v = GetOrdValue();
  const auto& names = GetPropInfo()->MemberNames;
  // An ordinal outside the name list is shown as its number, so reading a value never indexes past
  // the names.
  return v >= 0 && v < static_cast<int64_t>(names.size()) ? names[static_cast<size_t>(v)] : IntToStr(v);
}

void TEnumProperty::GetValues(const TGetStrProc& Proc) {
  for (const auto& n : GetPropInfo()->MemberNames) Proc(n);
}

void TEnumProperty::SetValue(const std::string& Value) {
  const auto& names = GetPropInfo()->MemberNames;
  // The position in MemberNames is the ordinal written, so the names must be listed in value order
  // starting from 0. GetValue relies on the same order.
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], Trim(Value))) return SetOrdValue(static_cast<int64_t>(i));
  throw EPropertyError("Invalid property value");
}

std::string TBoolProperty::GetValue() { return GetOrdValue() ? "True" : "False"; }

void TBoolProperty::GetValues(const TGetStrProc& Proc) {
  // False comes first to match ordinals 0 and 1, and Edit cycles through the values in this order.
  Proc("False");
  Proc("True");
}

void TBoolProperty::SetValue(const std::string& Value) {
  std::string v = Trim(Value);
  if (SameText(v, "True")) return SetOrdValue(1);
  if (SameText(v, "False")) return SetOrdValue(0);
  throw EPropertyError("Invalid property value");
}

std::string TSetProperty::GetValue() {
  uint64_t bits = static_cast<uint64_t>(GetOrdValue());
  const auto& names = GetPropInfo()->MemberNames;
  std::string out = "[";
  bool first = true;
  // Bit i stands for names[i]: with names a, b, c the value 5 prints as [a,c], and 0 prints as [].
  // The limit of 64 keeps the shift within the width of uint64_t, beyond which it would be
  // undefined.
  for (size_t i = 0; i < names.size() && i < 64; ++i)
    if (bits & (uint64_t{1} << i)) out += (first ? "" : ",") + names[i], first = false;
  return out + "]";
}

std::string TClassProperty::GetValue() {
  TPersistent* o = GetObjectValue();
  return "(" + (o ? o->ClassName() : std::string("nil")) + ")";
}

void TClassProperty::GetProperties(const TGetPropProc& Proc) {
  std::vector<TPersistent*> objects;
  for (auto& e : FPropList) {
    TPersistent* o = e.PropInfo->GetObj ? e.PropInfo->GetObj(*e.Instance) : nullptr;
    // One nil object hides the nested properties for the whole selection, since the nested editors
    // need an object from each entry.
    if (!o) return;
    objects.push_back(o);
  }
  if (!FDesigner || objects.empty()) return;
  // Asks the designer for editors on the nested objects, so registered editors and the
  // shared-property rules apply at this level too. Proc takes ownership of each editor.
  for (auto& ed : FDesigner->GetPropertyEditors(objects)) Proc(std::move(ed));
}

std::string TComponentProperty::GetValue() {
  TComponent* c = GetComponentValue();
  return c ? c->GetName() : std::string();
}

void TComponentProperty::GetValues(const TGetStrProc& Proc) {
  if (!FDesigner) return;
  const TPropInfo* p = GetPropInfo();
  // Offers only names that SetValue would accept, as both use the AcceptsComp test of entry 0. A
  // property without that test takes any component.
  FDesigner->GetComponentNames([p](const TComponent* c) { return !p->AcceptsComp || p->AcceptsComp(c); }, Proc);
}

void TComponentProperty::SetValue(const std::string& Value) {
  TComponent* c = nullptr;
  // Blank text clears the reference. Any other text must name a component the designer can find,
  // so without a designer it is refused. The checks run before the loop, which means a refused
  // name changes no object.
  if (!Trim(Value).empty()) {
    c = FDesigner ? FDesigner->GetComponent(Trim(Value)) : nullptr;
    const TPropInfo* p = GetPropInfo();
    if (!c || (p->AcceptsComp && !p->AcceptsComp(c))) throw EPropertyError("Invalid property value");
  }
  for (auto& e : FPropList) e.PropInfo->SetComp(*e.Instance, c);
  Modified();
}

TPropertyEditorClass DefaultPropertyEditor(const TPropInfo& P) {
  switch (P.Kind) {
    case TPropKind::Integer:
    case TPropKind::Int64: return PropertyEditorClass<TIntegerProperty>();
    case TPropKind::Float: return PropertyEditorClass<TFloatProperty>();
    case TPropKind::String: return PropertyEditorClass<TStringProperty>();
    case TPropKind::Boolean: return PropertyEditorClass<TBoolProperty>();
    case TPropKind::Enumeration: return PropertyEditorClass<TEnumProperty>();
    case TPropKind::Set: return PropertyEditorClass<TSetProperty>();
    case TPropKind::Component: return PropertyEditorClass<TComponentProperty>();
    case TPropKind::Persistent: return PropertyEditorClass<TClassProperty>();
  }
  // Reached for a kind the switch doesn't list. The base editor shows "(unknown)" and its SetValue
  // does nothing.
  return PropertyEditorClass<TPropertyEditor>();
}

// ---- TComponentEditor ----------------------------------------------------------------------------

TComponentEditor::~TComponentEditor() = default;

void TComponentEditor::Edit() {
  // Verb 0 acts as the default action; a component without verbs ignores the call.
  if (GetVerbCount() > 0) ExecuteVerb(0);
}

// ---- Registration --------------------------------------------------------------------------------

namespace {

struct DesignUnit {
  std::string Package;
  std::string Unit;
  TRegisterProc Register;
};

std::vector<DesignUnit>& Units() {
  // Being local to the function, the list is built on first use. A unit that registers from a
  // static initialiser therefore finds it ready whatever the initialisation order between source
  // files.
  static std::vector<DesignUnit> units;
  return units;
}

// The designer whose package is being loaded; registration goes there.
thread_local TDesignerHost* tLoading = nullptr;

TDesignerHost& Loading(const char* What) {
  // tLoading is set only while LoadUnits runs and belongs to one thread, so a Register call made
  // at another time or from another thread ends here. What puts the name of the called function
  // into the message.
  if (!tLoading) throw EDesignError(Format("%s is called only while a designer loads a package", What));
  return *tLoading;
}

}  // namespace

bool RegisterDesignUnit(const std::string& Package, const std::string& Unit, TRegisterProc Register) {
  auto& units = Units();
  for (auto& u : units)
    if (u.Package == Package && u.Unit == Unit) {
      // Each package and unit pair has one entry. Registering it again swaps the proc and keeps
      // its place, so LoadUnits runs a unit once per call, in order of first registration.
      u.Register = Register;
      return true;
    }
  units.push_back({Package, Unit, Register});
  return true;
}

std::vector<std::string> GetDesignUnits(const std::string& Package) {
  std::vector<std::string> out;
  for (const auto& u : Units())
    if (u.Package == Package) out.push_back(u.Unit);
  return out;
}

void RegisterComponents(const std::string& Page, const std::vector<TClassRef>& ComponentClasses) {
  Loading("RegisterComponents").AddComponents(Page, ComponentClasses);
}

void RegisterPropertyEditor(const TTypeRef& PropertyType, const TClassRef& ComponentClass,
                            const std::string& PropertyName, const TPropertyEditorClass& EditorClass) {
  Loading("RegisterPropertyEditor").AddPropertyEditor(PropertyType, ComponentClass, PropertyName, EditorClass);
}

void RegisterComponentEditor(const TClassRef& ComponentClass, const TComponentEditorClass& EditorClass) {
  Loading("RegisterComponentEditor").AddComponentEditor(ComponentClass, EditorClass);
}

// ---- TDesignerHost -------------------------------------------------------------------------------

TDesignerHost::TDesignerHost(TComponent* Root) : FRoot(Root) {
  // Without a given root the host creates a data module and owns it through FOwnRoot. A root
  // passed in is only pointed to and must outlive its use here.
  if (!FRoot) {
    FOwnRoot = std::make_unique<TDataModule>(nullptr);
    FOwnRoot->SetName("DataModule1");
    FRoot = FOwnRoot.get();
  }
  FRoot->SetDesigning(true);
}

// Packages stay loaded: their design units and published classes stay
// registered in the process, and other hosts may run them again.
TDesignerHost::~TDesignerHost() = default;

int TDesignerHost::LoadPackage(const std::string& LibraryFile) {
  // Has to come before LoadUnits: units that register while the library loads must already be in
  // Units() when they are looked up by package name.
  HMODULE h = LoadLibrary(LibraryFile);
  if (!h) throw EPackageError(Format("Cannot load package %s: %s", LibraryFile, GetLastErrorText()));
  std::string name = ExtractFileName(LibraryFile);
  // Derives the package name from the file name: "libtools.so.1" loses "lib" and everything from
  // the first dot, leaving "tools". It must equal the Package string the units registered with.
  if (name.rfind("lib", 0) == 0) name.erase(0, 3);
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  int n = LoadUnits(name);
  if (n == 0) throw EPackageError(Format("Package %s holds no design unit", LibraryFile));
  return n;
}

int TDesignerHost::LoadUnits(const std::string& Package) {
  std::vector<DesignUnit> units;
  // Works on a copy, because a register proc may itself load a library or call RegisterDesignUnit,
  // and a growing list would invalidate the iteration.
  for (const auto& u : Units())
    if (u.Package == Package) units.push_back(u);
  // Saving the previous host lets a register proc load units into another host and then carry on
  // with its own. The catch block restores it as well, or later Register calls would reach a host
  // that is no longer loading.
  TDesignerHost* previous = tLoading;
  tLoading = this;
  try {
    for (const auto& u : units) u.Register();
  } catch (...) {
    tLoading = previous;
    throw;
  }
  tLoading = previous;
  return static_cast<int>(units.size());
}

void TDesignerHost::AddComponents(const std::string& PageName, const std::vector<TClassRef>& Classes) {
  auto it = std::find_if(FPages.begin(), FPages.end(), [&](const Page& p) { return p.Name == PageName; });
  if (it == FPages.end()) {
    FPages.push_back({PageName, {}});
    it = FPages.end() - 1;
  }
  for (const auto& c : Classes) {
    if (c.IsNil()) throw EDesignError("RegisterComponents: a nil class");
    // Takes the class off every page, this one included, before adding it, so a class sits on one
    // page and the latest registration decides which. Only the class lists change here, which
    // keeps the iterator to the page valid.
    for (auto& p : FPages) p.Classes.erase(std::remove(p.Classes.begin(), p.Classes.end(), c), p.Classes.end());
    it->Classes.push_back(c);
  }
}

void TDesignerHost::AddPropertyEditor(const TTypeRef& PropertyType, const TClassRef& ComponentClass,
                                      const std::string& PropertyName, const TPropertyEditorClass& EditorClass) {
  if (!EditorClass.Create) throw EDesignError("RegisterPropertyEditor: no editor class");
  // A nil ComponentClass or an empty PropertyName is stored as given; EditorFor reads them as "any
  // class" and "any property".
  FPropRegs.push_back({PropertyType, ComponentClass, PropertyName, EditorClass});
}

void TDesignerHost::AddComponentEditor(const TClassRef& ComponentClass, const TComponentEditorClass& EditorClass) {
  if (ComponentClass.IsNil() || !EditorClass.Create) throw EDesignError("RegisterComponentEditor: a nil class");
  FCompRegs.push_back({ComponentClass, EditorClass});
}

std::vector<std::string> TDesignerHost::GetPalettePages() const {
  std::vector<std::string> out;
  for (const auto& p : FPages)
    if (!p.Classes.empty()) out.push_back(p.Name);
  return out;
}

std::vector<std::string> TDesignerHost::GetPaletteComponents(const std::string& PageName) const {
  std::vector<std::string> out;
  for (const auto& p : FPages)
    if (p.Name == PageName)
      for (const auto& c : p.Classes) out.push_back(c.GetName());
  return out;
}

TComponent* TDesignerHost::CreateComponent(const std::string& ClassName) {
  const TClassRef* cls = nullptr;
  for (const auto& p : FPages)
    for (const auto& c : p.Classes)
      if (SameText(c.GetName(), ClassName)) cls = &c;
  if (!cls) throw EDesignError(Format("Class %s is not on the palette", ClassName));
  std::string base = cls->GetName();
  // Drops a leading T to form the instance name, so TButton gives Button. The size test keeps a
  // one-letter class name from becoming empty.
  if (base.size() > 1 && (base[0] == 'T' || base[0] == 't')) base.erase(0, 1);
  // Created without an owner and held here, so the component is freed if naming or inserting it
  // throws. It is released to the caller only at the end, after the root has taken it in.
  std::unique_ptr<TComponent> c(cls->Create(nullptr));
  // Takes the lowest free number: with Button1 and Button3 present, the new component is Button2.
  int n = 1;
  while (FRoot->FindComponent(base + IntToStr(n))) ++n;
  c->SetName(base + IntToStr(n));
  FRoot->InsertComponent(c.get());
  c->SetDesigning(true);
  Modified();
  return c.release();
}

namespace {

bool TypeMatches(const TTypeRef& T, const TPersistent* Obj, const TPropInfo& P) {
  switch (P.Kind) {
    case TPropKind::Integer: return T.Kind == tkInteger;
    case TPropKind::Int64: return T.Kind == tkInt64;
    case TPropKind::Float: return T.Kind == tkFloat;
    case TPropKind::String: return T.Kind == tkString;
    // A Boolean property matches only an enumeration type registered under the name "Boolean".
    case TPropKind::Boolean: return T.Kind == tkEnumeration && T.Name == "Boolean";
    case TPropKind::Enumeration:
    // Enumeration and set properties never match a registration, so EditorFor gives them the
    // default editor.
    case TPropKind::Set: return false;
    case TPropKind::Component: {
      if (T.Kind != tkClass) return false;
      TComponent* c = P.GetComp ? P.GetComp(*Obj) : nullptr;
      // The declared class isn't compared, only the object currently referenced. While the
      // property is nil, only a registration for TComponent can match, so the chosen editor may
      // change once a component is assigned.
      return T.Class.GetName() == "TComponent" || (c && T.Class.IsInstance(c));
    }
    case TPropKind::Persistent: return T.Kind == tkClass && P.GetObj && T.Class.IsInstance(P.GetObj(*Obj));
  }
  return false;
}

}  // namespace

TPropertyEditorClass TDesignerHost::EditorFor(const TPersistent* Obj, const TPropInfo& P) const {
  const PropReg* best = nullptr;
  // Scans from newest to oldest. An older registration has to be more specific to replace the best
  // one, so among equals the latest wins.
  for (auto it = FPropRegs.rbegin(); it != FPropRegs.rend(); ++it) {
    const PropReg& r = *it;
    if (!TypeMatches(r.Type, Obj, P)) continue;
    if (!r.Component.IsNil() && !r.Component.IsInstance(Obj)) continue;
    if (!r.Name.empty() && !SameText(r.Name, P.Name)) continue;
    // Any one of these makes a registration more specific: it names a component class or a
    // property where the best has none, or its property class or component class is a strict
    // descendant of the best's. An older entry for "Caption" thus beats a newer one for all
    // strings.
    if (!best || (best->Component.IsNil() && !r.Component.IsNil()) || (best->Name.empty() && !r.Name.empty()) ||
        (r.Type.Kind == tkClass && best->Type.Kind == tkClass && !(r.Type.Class == best->Type.Class) &&
         r.Type.Class.InheritsFrom(best->Type.Class)) ||
        (!r.Component.IsNil() && !best->Component.IsNil() && !(r.Component == best->Component) &&
         r.Component.InheritsFrom(best->Component)))
      best = &r;
  }
  return best ? best->Editor : DefaultPropertyEditor(P);
}

std::unique_ptr<TPropertyEditor> TDesignerHost::MakeEditor(const std::vector<TPersistent*>& Selection,
                                                           const TPropInfo& P) {
  TPropertyEditorClass cls = EditorFor(Selection[0], P);
  std::unique_ptr<TPropertyEditor> ed = cls.Create(this, static_cast<int>(Selection.size()));
  for (size_t i = 0; i < Selection.size(); ++i) {
    // Objects of different classes can carry their own accessors for a property of the same name,
    // so each entry gets its own info where there is one.
    const TPropInfo* own = host::GetPropInfo(Selection[i], P.Name);
    ed->SetPropEntry(static_cast<int>(i), Selection[i], own ? own : &P);
  }
  // Runs only once all entries are set, so Initialize can read the selected objects.
  ed->Initialize();
  return ed;
}

std::vector<std::unique_ptr<TPropertyEditor>> TDesignerHost::GetPropertyEditors(
    const std::vector<TPersistent*>& Selection) {
  std::vector<std::unique_ptr<TPropertyEditor>> out;
  // An empty selection or one with a null object yields no editors, which also lets MakeEditor
  // rely on Selection[0].
  if (Selection.empty() || std::find(Selection.begin(), Selection.end(), nullptr) != Selection.end()) return out;
  const TClassInfo* info = FindClassInfo(Selection[0]);
  if (!info) return out;
  for (const TPropInfo* p : info->Properties()) {
    bool shared = true;
    for (size_t i = 1; i < Selection.size() && shared; ++i) {
      const TPropInfo* other = host::GetPropInfo(Selection[i], p->Name);
      // A property must exist under the same name and with the same kind in each object. A Width
      // that is Integer in one and Float in another is skipped, because one editor couldn't write
      // to both.
      shared = other && other->Kind == p->Kind;
    }
    if (!shared) continue;
    auto ed = MakeEditor(Selection, *p);
    if (Selection.size() > 1 && !ed->GetAttributes().Contains(paMultiSelect)) continue;
    out.push_back(std::move(ed));
  }
  return out;
}

std::unique_ptr<TPropertyEditor> TDesignerHost::GetPropertyEditor(const std::vector<TPersistent*>& Selection,
                                                                  const std::string& Name) {
  // Builds the editors for the full list and keeps one, so a property hidden from a multiple
  // selection isn't found here either.
  for (auto& ed : GetPropertyEditors(Selection))
    if (SameText(ed->GetName(), Name)) return std::move(ed);
  return nullptr;
}

std::string TDesignerHost::GetPropertyEditorName(TPersistent* Obj, const std::string& Name) {
  auto ed = GetPropertyEditor({Obj}, Name);
  return ed ? ed->ClassName() : std::string();
}

std::vector<std::string> TDesignerHost::GetValueList(TPropertyEditor& Editor) {
  std::vector<std::string> out;
  Editor.GetValues([&](const std::string& S) { out.push_back(S); });
  if (Editor.GetAttributes().Contains(paSortList))
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
  return out;
}

std::unique_ptr<TComponentEditor> TDesignerHost::GetComponentEditor(TComponent* Component) {
  const CompReg* best = nullptr;
  for (auto it = FCompRegs.rbegin(); it != FCompRegs.rend(); ++it) {
    if (!it->Component.IsInstance(Component)) continue;
    // Same rule as for property editors: the newest registration wins unless an older one is for a
    // strict descendant, so registering an editor for a base class later doesn't displace the one
    // for a derived class.
    if (!best || (!(it->Component == best->Component) && it->Component.InheritsFrom(best->Component))) best = &*it;
  }
  if (!best) return std::make_unique<TDefaultEditor>(Component, this);
  return best->Editor.Create(Component, this);
}

std::vector<std::string> TDesignerHost::GetVerbs(TComponent* Component) {
  auto ed = GetComponentEditor(Component);
  std::vector<std::string> out;
  for (int i = 0; i < ed->GetVerbCount(); ++i) out.push_back(ed->GetVerb(i));
  return out;
}

// Each call builds a new editor and drops it afterwards, so an editor can't carry state from
// GetVerbs to here in its own fields.
void TDesignerHost::ExecuteVerb(TComponent* Component, int Index) { GetComponentEditor(Component)->ExecuteVerb(Index); }

void TDesignerHost::GetComponentNames(const std::function<bool(const TComponent*)>& Accepts, const TGetStrProc& Proc) {
  // Lists the components held by the root, not the root itself, and skips unnamed ones, since a
  // reference is set by name.
  for (int i = 0; i < FRoot->GetComponentCount(); ++i) {
    TComponent* c = FRoot->GetComponent(i);
    if (!c->GetName().empty() && (!Accepts || Accepts(c))) Proc(c->GetName());
  }
}

TComponent* TDesignerHost::GetComponent(const std::string& Name) { return FRoot->FindComponent(Name); }

}  // namespace host
