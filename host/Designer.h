// The form designer's interfaces, as a design-time library sees them, and a
// designer host that tests and tools drive.
//
// A library's design-time units register a Register routine under the
// library's package name (HOST_DESIGN_UNIT). A designer host that loads the
// library (LoadPackage) runs those routines; while they run, the free
// functions RegisterComponents, RegisterPropertyEditor and
// RegisterComponentEditor fill that host's palette and editor tables. The host
// then offers what an object inspector and a form designer offer: palette
// pages, components dropped onto the designed root, one property editor per
// published property (the best registered editor, else the default one for
// its kind), value lists (sorted when the editor asks), dialogs, and the
// context-menu verbs of a component editor.
//
// Best editor, as the host environment chooses it: among the registrations
// whose property type, component class (none: any) and property name (empty:
// any) match, a named one beats an unnamed one, a more derived component class
// beats a less derived one, a class given beats none, and among equals the
// later registration wins.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "host/Classes.h"
#include "host/Streaming.h"

namespace host {

class TDesigner;
class TPropertyEditor;
class TComponentEditor;

HOST_DECLARE_EXCEPTION(EPackageError, Exception);
HOST_DECLARE_EXCEPTION(EDesignError, Exception);

// ---- Class and type references -------------------------------------------------------------------

// A class as a value: its name, an instance test, inheritance between two
// references and, for components with an owner constructor, creation. The
// default reference is nil (any class).
class TClassRef {
 public:
  TClassRef() = default;
  bool IsNil() const { return !FIsInstance; }
  const std::string& GetName() const { return FName; }
  bool IsInstance(const TObject* Obj) const { return FIsInstance && Obj && FIsInstance(Obj); }
  // True when this class is Other or derives from it (nil derives from nothing).
  bool InheritsFrom(const TClassRef& Other) const;
  bool CanCreate() const { return static_cast<bool>(FCreate); }
  // EDesignError for a class that cannot be created.
  TComponent* Create(TComponent* Owner) const;
  bool operator==(const TClassRef& Other) const { return FType == Other.FType; }

  template <class T>
  static TClassRef Of();

 private:
  std::string FName;
  std::type_index FType = typeid(void);
  std::function<bool(const TObject*)> FIsInstance;
  std::function<void()> FThrowSelf;                                  // throws a T*
  std::function<bool(const std::function<void()>&)> FCatchesAsSelf;  // catches as T*
  std::function<TComponent*(TComponent*)> FCreate;
};

template <class T>
TClassRef ClassRef() {
  return TClassRef::Of<T>();
}

// The kinds of published property types.
enum TTypeKind { tkInteger, tkInt64, tkFloat, tkString, tkEnumeration, tkSet, tkClass };

// A property type: a kind, and for class types the class.
struct TTypeRef {
  TTypeKind Kind = tkString;
  std::string Name;
  TClassRef Class;  // tkClass only
};

// string -> tkString, integers -> tkInteger / tkInt64, floating -> tkFloat,
// bool -> tkEnumeration "Boolean", a TPersistent subclass -> tkClass.
template <class T>
TTypeRef TypeInfo();

// ---- Property editors ----------------------------------------------------------------------------

enum TPropertyAttribute {
  paValueList,
  paSubProperties,
  paDialog,
  paMultiSelect,
  paAutoUpdate,
  paSortList,
  paReadOnly,
  paRevertable,
  paFullWidthName,
  paVolatileSubProperties,
  paVCL,
  paNotNestable
};
using TPropertyAttributes = TSet<TPropertyAttribute>;
using TGetStrProc = std::function<void(const std::string& S)>;
using TGetPropProc = std::function<void(std::unique_ptr<TPropertyEditor> Prop)>;

// Edits one published property of the selected objects (PropCount of them;
// values are read from the first and written to all).
class TPropertyEditor : public TObject {
 public:
  TPropertyEditor(TDesigner* ADesigner, int APropCount);
  ~TPropertyEditor() override;

  virtual void Initialize() {}
  virtual bool AllEqual();
  // The value's dialog. Base: a value list moves to the next value.
  virtual void Edit();
  virtual TPropertyAttributes GetAttributes();  // base: [paRevertable]
  virtual int GetEditLimit() { return 255; }
  virtual std::string GetName() const;
  // Editors of the sub-properties (paSubProperties). Base: none.
  virtual void GetProperties(const TGetPropProc& Proc);
  virtual std::string GetValue();  // base: "(unknown)"
  virtual void GetValues(const TGetStrProc& Proc);
  virtual void SetValue(const std::string& Value);
  // Back to the property's declared default.
  virtual void Revert();

  TPersistent* GetComponent(int Index) const;
  int GetPropCount() const { return static_cast<int>(FPropList.size()); }
  TDesigner* GetDesigner() const { return FDesigner; }
  const TPropInfo* GetPropInfo() const;

  // Values of the first object; the setters write every object, then tell
  // the designer.
  std::string GetStrValue() const;
  std::string GetStrValueAt(int Index) const;
  void SetStrValue(const std::string& Value);
  int64_t GetOrdValue() const;
  int64_t GetOrdValueAt(int Index) const;
  void SetOrdValue(int64_t Value);
  double GetFloatValue() const;
  void SetFloatValue(double Value);
  TPersistent* GetObjectValue() const;  // a class property's object (the first's)
  TComponent* GetComponentValue() const;
  // Tells the designer the designed root changed.
  void Modified();

  // The designer's part: which object and property entry Index edits.
  void SetPropEntry(int Index, TPersistent* Instance, const TPropInfo* PropInfo);

 protected:
  struct TInstProp {
    TPersistent* Instance = nullptr;
    const TPropInfo* PropInfo = nullptr;
  };
  std::vector<TInstProp> FPropList;
  TDesigner* FDesigner;
};

class TOrdinalProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  bool AllEqual() override;
};

class TIntegerProperty : public TOrdinalProperty {
 public:
  using TOrdinalProperty::TOrdinalProperty;
  TPropertyAttributes GetAttributes() override { return {paMultiSelect, paRevertable}; }
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;  // EConvertError on text that is no integer
};

class TFloatProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override { return {paMultiSelect, paRevertable}; }
  bool AllEqual() override;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;
};

class TStringProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override { return {paMultiSelect, paRevertable}; }
  bool AllEqual() override;
  std::string GetValue() override { return GetStrValue(); }
  void SetValue(const std::string& Value) override { SetStrValue(Value); }
};

// Enumerations and booleans: a value list of the member names.
class TEnumProperty : public TOrdinalProperty {
 public:
  using TOrdinalProperty::TOrdinalProperty;
  TPropertyAttributes GetAttributes() override { return {paMultiSelect, paValueList, paSortList, paRevertable}; }
  std::string GetValue() override;
  void GetValues(const TGetStrProc& Proc) override;
  void SetValue(const std::string& Value) override;  // EPropertyError "Invalid property value"
};

class TBoolProperty : public TEnumProperty {
 public:
  using TEnumProperty::TEnumProperty;
  std::string GetValue() override;
  void GetValues(const TGetStrProc& Proc) override;
  void SetValue(const std::string& Value) override;
};

// Sets: "[a,b]", with one boolean sub-property per member.
class TSetProperty : public TOrdinalProperty {
 public:
  using TOrdinalProperty::TOrdinalProperty;
  TPropertyAttributes GetAttributes() override { return {paMultiSelect, paSubProperties, paReadOnly, paRevertable}; }
  std::string GetValue() override;
};

// A sub-object: "(TClassName)", its published properties as sub-properties.
class TClassProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override { return {paMultiSelect, paSubProperties, paReadOnly}; }
  std::string GetValue() override;
  void GetProperties(const TGetPropProc& Proc) override;
};

// A reference to another component of the designed root: a sorted value list
// of the names of the components it accepts.
class TComponentProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override { return {paMultiSelect, paValueList, paSortList, paRevertable}; }
  std::string GetValue() override;
  void GetValues(const TGetStrProc& Proc) override;
  void SetValue(const std::string& Value) override;  // EPropertyError "Invalid property value"
};

// ---- Component editors ---------------------------------------------------------------------------

// The context menu (verbs) and double-click action of a component.
class TComponentEditor : public TObject {
 public:
  TComponentEditor(TComponent* AComponent, TDesigner* ADesigner) : FComponent(AComponent), FDesigner(ADesigner) {}
  ~TComponentEditor() override;
  // The double-click: the first verb when there is one.
  virtual void Edit();
  virtual void ExecuteVerb(int Index) { (void)Index; }
  virtual std::string GetVerb(int Index) {
    (void)Index;
    return {};
  }
  virtual int GetVerbCount() { return 0; }
  virtual void Copy() {}
  TComponent* GetComponent() const { return FComponent; }
  TDesigner* GetDesigner() const { return FDesigner; }

 private:
  TComponent* FComponent;
  TDesigner* FDesigner;
};

// What a component without a registered editor gets: no verbs.
class TDefaultEditor : public TComponentEditor {
 public:
  using TComponentEditor::TComponentEditor;
};

// ---- Registration --------------------------------------------------------------------------------

struct TPropertyEditorClass {
  std::string Name;
  std::function<std::unique_ptr<TPropertyEditor>(TDesigner*, int)> Create;
};
struct TComponentEditorClass {
  std::string Name;
  std::function<std::unique_ptr<TComponentEditor>(TComponent*, TDesigner*)> Create;
};

template <class E>
TPropertyEditorClass PropertyEditorClass();
template <class E>
TComponentEditorClass ComponentEditorClass();

// Called from a design unit's Register routine while a designer loads its
// package; elsewhere they raise EDesignError.
void RegisterComponents(const std::string& Page, const std::vector<TClassRef>& ComponentClasses);
void RegisterPropertyEditor(const TTypeRef& PropertyType, const TClassRef& ComponentClass,
                            const std::string& PropertyName, const TPropertyEditorClass& EditorClass);
void RegisterComponentEditor(const TClassRef& ComponentClass, const TComponentEditorClass& EditorClass);

using TRegisterProc = void (*)();
// Records Unit of Package with its Register routine (at static setup of the
// library that holds it). Always true.
bool RegisterDesignUnit(const std::string& Package, const std::string& Unit, TRegisterProc Register);
// The units recorded for Package, in recording order.
std::vector<std::string> GetDesignUnits(const std::string& Package);

#define HOST_DESIGN_UNIT(Package, Unit, Proc) \
  [[maybe_unused]] static const bool HostDesignUnit_##Unit = ::host::RegisterDesignUnit(Package, #Unit, Proc)

// ---- The designer --------------------------------------------------------------------------------

// What editors see of the designer.
class TDesigner {
 public:
  virtual ~TDesigner() = default;
  // The designed root changed.
  virtual void Modified() = 0;
  // The form or data module being designed.
  virtual TComponent* GetRoot() const = 0;
  // Names of the root's components that Accepts takes, for reference lists.
  virtual void GetComponentNames(const std::function<bool(const TComponent*)>& Accepts, const TGetStrProc& Proc) = 0;
  virtual TComponent* GetComponent(const std::string& Name) = 0;
  // The editors of Selection's properties (sub-properties use it).
  virtual std::vector<std::unique_ptr<TPropertyEditor>> GetPropertyEditors(
      const std::vector<TPersistent*>& Selection) = 0;
};

class TDesignerHost : public TDesigner {
 public:
  // Designs Root; without one the host makes a data module of its own.
  explicit TDesignerHost(TComponent* Root = nullptr);
  ~TDesignerHost() override;

  // Loads the library (by path, or by name on the loader's search path) and
  // runs the Register routine of each design unit of its package (the file
  // name without "lib" and the extension: libWidgets.so is package "Widgets").
  // Returns the number of units run. EPackageError when the library does
  // not load or holds no design unit; an exception from a Register routine
  // propagates. A loaded package stays loaded for the life of the process.
  int LoadPackage(const std::string& LibraryFile);
  // Runs the units of Package, already in the process.
  int LoadUnits(const std::string& Package);

  std::vector<std::string> GetPalettePages() const;
  std::vector<std::string> GetPaletteComponents(const std::string& Page) const;  // class names
  // Drops a component of a palette class onto the root, named like the host
  // does (TWidget -> Widget1, Widget2 ...), marked as designed.
  // EDesignError for a class not on the palette.
  TComponent* CreateComponent(const std::string& ClassName);

  // The editors the inspector shows for Selection, in the order the class
  // publishes its properties: for several objects only properties all have,
  // and only editors with paMultiSelect.
  std::vector<std::unique_ptr<TPropertyEditor>> GetPropertyEditors(const std::vector<TPersistent*>& Selection) override;
  // The editor of one property, nullptr when the selection is not offered it.
  std::unique_ptr<TPropertyEditor> GetPropertyEditor(const std::vector<TPersistent*>& Selection,
                                                     const std::string& Name);
  // The class name of the editor a property of Obj gets ("" when none).
  std::string GetPropertyEditorName(TPersistent* Obj, const std::string& Name);
  // An editor's values as the inspector lists them (sorted with paSortList).
  std::vector<std::string> GetValueList(TPropertyEditor& Editor);

  std::unique_ptr<TComponentEditor> GetComponentEditor(TComponent* Component);
  // The context-menu verbs of Component (none without a registered editor).
  std::vector<std::string> GetVerbs(TComponent* Component);
  void ExecuteVerb(TComponent* Component, int Index);

  int GetModifiedCount() const { return FModifiedCount; }

  void Modified() override { ++FModifiedCount; }
  TComponent* GetRoot() const override { return FRoot; }
  void GetComponentNames(const std::function<bool(const TComponent*)>& Accepts, const TGetStrProc& Proc) override;
  TComponent* GetComponent(const std::string& Name) override;

  // The tables, for registration.
  void AddComponents(const std::string& Page, const std::vector<TClassRef>& Classes);
  void AddPropertyEditor(const TTypeRef& PropertyType, const TClassRef& ComponentClass, const std::string& PropertyName,
                         const TPropertyEditorClass& EditorClass);
  void AddComponentEditor(const TClassRef& ComponentClass, const TComponentEditorClass& EditorClass);

 private:
  struct PropReg {
    TTypeRef Type;
    TClassRef Component;
    std::string Name;
    TPropertyEditorClass Editor;
  };
  struct CompReg {
    TClassRef Component;
    TComponentEditorClass Editor;
  };
  struct Page {
    std::string Name;
    std::vector<TClassRef> Classes;
  };
  // The editor class for property P of Obj (a default one when nothing is registered).
  TPropertyEditorClass EditorFor(const TPersistent* Obj, const TPropInfo& P) const;
  std::unique_ptr<TPropertyEditor> MakeEditor(const std::vector<TPersistent*>& Selection, const TPropInfo& P);
  std::unique_ptr<TComponent> FOwnRoot;
  TComponent* FRoot;
  std::vector<Page> FPages;
  std::vector<PropReg> FPropRegs;
  std::vector<CompReg> FCompRegs;
  int FModifiedCount = 0;
};

// The default editor class for a property kind (TStringProperty ...).
TPropertyEditorClass DefaultPropertyEditor(const TPropInfo& P);

// ---- Templates -----------------------------------------------------------------------------------

namespace detail {
std::string DemangledName(const std::type_info& T);
}  // namespace detail

template <class T>
TClassRef TClassRef::Of() {
  static_assert(std::is_base_of_v<TObject, T>, "a class reference names a TObject class");
  TClassRef r;
  r.FName = detail::DemangledName(typeid(T));
  r.FType = typeid(T);
  r.FIsInstance = [](const TObject* o) { return dynamic_cast<const T*>(o) != nullptr; };
  // Inheritance between two references: a T* thrown is caught as U* exactly
  // when T derives from U.
  r.FThrowSelf = [] { throw static_cast<T*>(nullptr); };
  r.FCatchesAsSelf = [](const std::function<void()>& Thrower) {
    try {
      Thrower();
    } catch (T*) {
      return true;
    } catch (...) {
      return false;
    }
    return false;
  };
  if constexpr (std::is_base_of_v<TComponent, T> && std::is_constructible_v<T, TComponent*> && !std::is_abstract_v<T>) {
    r.FCreate = [](TComponent* Owner) -> TComponent* { return new T(Owner); };
  }
  return r;
}

template <class T>
TTypeRef TypeInfo() {
  TTypeRef t;
  if constexpr (std::is_same_v<T, std::string>) {
    t.Kind = tkString, t.Name = "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    t.Kind = tkEnumeration, t.Name = "Boolean";
  } else if constexpr (std::is_integral_v<T>) {
    t.Kind = sizeof(T) > 4 ? tkInt64 : tkInteger, t.Name = sizeof(T) > 4 ? "Int64" : "Integer";
  } else if constexpr (std::is_floating_point_v<T>) {
    t.Kind = tkFloat, t.Name = "Double";
  } else {
    static_assert(std::is_base_of_v<TPersistent, T>, "a class property type is a TPersistent class");
    t.Kind = tkClass, t.Class = TClassRef::Of<T>(), t.Name = t.Class.GetName();
  }
  return t;
}

template <class E>
TPropertyEditorClass PropertyEditorClass() {
  static_assert(std::is_base_of_v<TPropertyEditor, E>, "a property editor class derives from TPropertyEditor");
  return {detail::DemangledName(typeid(E)),
          [](TDesigner* D, int Count) -> std::unique_ptr<TPropertyEditor> { return std::make_unique<E>(D, Count); }};
}

template <class E>
TComponentEditorClass ComponentEditorClass() {
  static_assert(std::is_base_of_v<TComponentEditor, E>, "a component editor class derives from TComponentEditor");
  return {detail::DemangledName(typeid(E)),
          [](TComponent* C, TDesigner* D) -> std::unique_ptr<TComponentEditor> { return std::make_unique<E>(C, D); }};
}

}  // namespace host
