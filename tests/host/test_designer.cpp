// The designer host: design units registered by package, the palette, the
// choice of property editors, value lists, multiple selection and the verbs
// of component editors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/Designer.h"
#include "host/Forms.h"

using namespace host;

namespace designtest {

enum TShade { shLight, shDark };

// A plain persistent object that lives inside another one. The initial Size of 3 has to agree with
// the default given in its registration.
class TKnob : public TPersistent {
 public:
  int32_t GetSize() const { return Size; }
  void SetSize(int32_t V) { Size = V; }
  int32_t Size = 3;
};

// Has one published property of each kind the designer edits: string, integer, boolean,
// enumeration, component reference and nested object. The initial values must agree with the
// defaults registered below.
class TDial : public TComponent {
 public:
  explicit TDial(TComponent* AOwner) : TComponent(AOwner) {}
  const std::string& GetTitle() const { return Title; }
  void SetTitle(const std::string& V) { Title = V; }
  const std::string& GetFile() const { return File; }
  void SetFile(const std::string& V) { File = V; }
  int32_t GetCount() const { return Count; }
  void SetCount(int32_t V) { Count = V; }
  bool GetActive() const { return Active; }
  void SetActive(bool V) { Active = V; }
  TShade GetShade() const { return Shade; }
  void SetShade(TShade V) { Shade = V; }
  TDial* GetBuddy() const { return Buddy; }
  void SetBuddy(TDial* V) { Buddy = V; }
  // The knob is a member of the dial, so callers get a pointer they do not own and edit the object
  // in place. The cast is needed because the getter is const.
  TKnob* GetKnob() const { return const_cast<TKnob*>(&Knob); }
  std::string Title, File = "a.txt";
  int32_t Count = 0;
  bool Active = false;
  TShade Shade = shLight;
  TDial* Buddy = nullptr;
  TKnob Knob;
};

// Adds nothing to TDial. It exists so that registrations for a base class and for a derived class
// can compete.
class TFancyDial : public TDial {
 public:
  using TDial::TDial;
};

// Not related to TDial but also has a Title, which makes it useful for tests of unrelated classes
// and of properties common to a mixed selection.
class TLamp : public TComponent {
 public:
  using TComponent::TComponent;
  const std::string& GetTitle() const { return Title; }
  void SetTitle(const std::string& V) { Title = V; }
  std::string Title;
};

HOST_REGISTER_CLASS(TKnob, TPersistent) { cls.Integer("Size", &TKnob::GetSize, &TKnob::SetSize, 3); }

HOST_REGISTER_CLASS(TDial, TComponent) {
  cls.Boolean("Active", &TDial::GetActive, &TDial::SetActive, false);
  cls.Component("Buddy", &TDial::GetBuddy, &TDial::SetBuddy);
  cls.Integer("Count", &TDial::GetCount, &TDial::SetCount, 0);
  cls.String("File", &TDial::GetFile, &TDial::SetFile, "a.txt");
  cls.Persistent("Knob", &TDial::GetKnob);
  // The names stand in the order of the enumeration's values, since the position links a name to
  // its value. The last argument is the default.
  cls.Enum("Shade", &TDial::GetShade, &TDial::SetShade, {"shLight", "shDark"}, shLight);
  cls.String("Title", &TDial::GetTitle, &TDial::SetTitle);
}
HOST_REGISTER_CLASS(TFancyDial, TDial) {}
HOST_REGISTER_CLASS(TLamp, TComponent) { cls.String("Title", &TLamp::GetTitle, &TLamp::SetTitle); }

// Editors that say who they are.
class TAnyStringEditor : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
};
// Registered for TDial strings without a property name. File and Title have named registrations,
// so this is the candidate that has to lose there.
class TDialStringEditor : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
};
class TFileEditor : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  TPropertyAttributes GetAttributes() override { return {paDialog, paRevertable}; }  // one object only
  // Stands in for a dialog by setting a fixed value, so tests can see that Edit went through
  // SetValue.
  void Edit() override { SetValue("chosen.txt"); }
};
class TSpecialFileEditor : public TFileEditor {
 public:
  using TFileEditor::TFileEditor;
};
class TTitleList : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  TPropertyAttributes GetAttributes() override { return {paValueList, paMultiSelect, paSortList}; }
  void GetValues(const TGetStrProc& Proc) override {
    // Handed out unsorted on purpose: paSortList asks the host to sort, and the test expects
    // Apple, fig, pear.
    for (const char* s : {"pear", "Apple", "fig"}) Proc(s);
  }
};
class TKnobEditor : public TClassProperty {
 public:
  using TClassProperty::TClassProperty;
};

int gVerbRuns = 0;
class TDialEditor : public TComponentEditor {
 public:
  using TComponentEditor::TComponentEditor;
  int GetVerbCount() override { return 2; }
  std::string GetVerb(int I) override { return I == 0 ? "&Poke" : I == 1 ? "Prod" : ""; }
  // Adds 1 for the first verb and 2 for the second, so the total shows which verb ran and not just
  // that one did.
  void ExecuteVerb(int I) override { gVerbRuns += I + 1; }
};
class TFancyDialEditor : public TDialEditor {
 public:
  using TDialEditor::TDialEditor;
  int GetVerbCount() override { return 1; }
  std::string GetVerb(int I) override { return I == 0 ? "Special" : ""; }
};

// Runs while the host loads the package. The Register calls are refused at other times, so they
// belong in a function like this one.
void RegisterWidgets() {
  RegisterComponents("Widgets", {ClassRef<TDial>(), ClassRef<TFancyDial>()});
  RegisterComponents("Other", {ClassRef<TLamp>()});
  // The more specific registrations first: the choice must not depend on order.
  RegisterPropertyEditor(TypeInfo<std::string>(), ClassRef<TFancyDial>(), "File",
                         PropertyEditorClass<TSpecialFileEditor>());
  RegisterPropertyEditor(TypeInfo<std::string>(), ClassRef<TDial>(), "File", PropertyEditorClass<TFileEditor>());
  RegisterPropertyEditor(TypeInfo<std::string>(), ClassRef<TDial>(), "", PropertyEditorClass<TDialStringEditor>());
  // An empty class reference makes the registration apply to objects of all classes, which is how
  // TLamp's Title gets its editor.
  RegisterPropertyEditor(TypeInfo<std::string>(), TClassRef(), "", PropertyEditorClass<TAnyStringEditor>());
  RegisterPropertyEditor(TypeInfo<std::string>(), ClassRef<TDial>(), "Title", PropertyEditorClass<TTitleList>());
  RegisterPropertyEditor(TypeInfo<TKnob>(), ClassRef<TDial>(), "Knob", PropertyEditorClass<TKnobEditor>());
  RegisterComponentEditor(ClassRef<TFancyDial>(), ComponentEditorClass<TFancyDialEditor>());
  RegisterComponentEditor(ClassRef<TDial>(), ComponentEditorClass<TDialEditor>());
}
HOST_DESIGN_UNIT("DesignTest", WidgetReg, &RegisterWidgets);

// Registers nothing, but its unit still counts: LoadUnits must return 2 and list the units in the
// order they were declared.
void RegisterNothingUseful() {}
HOST_DESIGN_UNIT("DesignTest", SecondReg, &RegisterNothingUseful);

class DesignerHost : public testing::Test {
 protected:
  // Each test gets its own host with the package loaded. A failed ASSERT here keeps the test body
  // from running against an empty host.
  void SetUp() override { ASSERT_EQ(Host.LoadUnits("DesignTest"), 2); }
  TDesignerHost Host;
};

TEST_F(DesignerHost, RegistrationFillsThePaletteAndOnlyWhileAPackageLoads) {
  EXPECT_EQ(GetDesignUnits("DesignTest"), (std::vector<std::string>{"WidgetReg", "SecondReg"}));
  EXPECT_EQ(Host.GetPalettePages(), (std::vector<std::string>{"Widgets", "Other"}));
  EXPECT_EQ(Host.GetPaletteComponents("Widgets"), (std::vector<std::string>{"TDial", "TFancyDial"}));
  EXPECT_THROW(RegisterComponents("Loose", {ClassRef<TDial>()}), EDesignError);
  EXPECT_THROW(RegisterComponentEditor(ClassRef<TDial>(), ComponentEditorClass<TDialEditor>()), EDesignError);
  // A fresh host starts empty; a package with no unit and a file that is no library are refused.
  TDesignerHost other;
  EXPECT_TRUE(other.GetPalettePages().empty());
  EXPECT_THROW(other.LoadPackage(std::string(QOR_LIB_DIR) + "/libQorHost.so"), EPackageError);
  EXPECT_THROW(other.LoadPackage("/no/such/libnothing.so"), EPackageError);
  // An unknown package name gives a count of 0 here, while LoadPackage raises when it cannot find
  // units.
  EXPECT_EQ(other.LoadUnits("NoSuchPackage"), 0);
}

TEST_F(DesignerHost, DroppedComponentsGetNumberedNamesAndTheDesigningState) {
  TComponent* a = Host.CreateComponent("TDial");
  TComponent* b = Host.CreateComponent("TDial");
  TComponent* s = Host.CreateComponent("TFancyDial");
  // The name is the class name without its leading T plus a number counted per class, so the first
  // TFancyDial gets 1 although two dials exist.
  EXPECT_EQ(a->GetName(), "Dial1");
  EXPECT_EQ(b->GetName(), "Dial2");
  EXPECT_EQ(s->GetName(), "FancyDial1");
  EXPECT_EQ(a->GetOwner(), Host.GetRoot());
  EXPECT_TRUE(a->HasState(csDesigning));
  EXPECT_THROW(Host.CreateComponent("TKnob"), EDesignError);
  // Three drops succeeded. The refused TKnob must not count as a change to the form.
  EXPECT_EQ(Host.GetModifiedCount(), 3);
}

TEST_F(DesignerHost, TheMostSpecificRegistrationEditsEachProperty) {
  TDial w(nullptr);
  TFancyDial s(nullptr);
  TLamp o(nullptr);
  struct Row {
    TPersistent* Obj;
    const char* Prop;
    const char* Editor;
  } rows[] = {
      {&w, "File", "TFileEditor"},         // named beats unnamed
      {&s, "File", "TSpecialFileEditor"},  // more derived class beats its base, registered earlier or not
      {&w, "Title", "TTitleList"},         // the later of two equal registrations
      {&w, "Count", "TIntegerProperty"},   // nothing registered: the default of its kind
      {&w, "Active", "TBoolProperty"},
      {&w, "Shade", "TEnumProperty"},
      {&w, "Buddy", "TComponentProperty"},
      {&w, "Knob", "TKnobEditor"},        // a class property by its class
      {&o, "Title", "TAnyStringEditor"},  // a registration for any class
      {&w, "NoSuch", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(Host.GetPropertyEditorName(r.Obj, r.Prop), r.Editor) << r.Prop;
  EXPECT_TRUE(ClassRef<TFancyDial>().InheritsFrom(ClassRef<TDial>()));
  EXPECT_FALSE(ClassRef<TDial>().InheritsFrom(ClassRef<TFancyDial>()));
  // An empty reference matches any class in a registration, but it is not an ancestor of one.
  EXPECT_FALSE(ClassRef<TDial>().InheritsFrom(TClassRef()));
}

TEST_F(DesignerHost, EditorsReadTheFirstAndWriteEverySelectedObject) {
  auto* a = static_cast<TDial*>(Host.CreateComponent("TDial"));
  auto* b = static_cast<TDial*>(Host.CreateComponent("TDial"));
  int before = Host.GetModifiedCount();
  // Alone, the file editor's dialog is offered; with two selected it is not (no paMultiSelect).
  auto file = Host.GetPropertyEditor({a}, "File");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->GetAttributes().Contains(paDialog));
  file->Edit();
  EXPECT_EQ(a->File, "chosen.txt");
  // Revert puts back the value from before the edit and, as the count further down shows, is
  // itself a modification.
  file->Revert();
  EXPECT_EQ(a->File, "a.txt");
  // TFileEditor does not report paMultiSelect, so a selection of two gets no editor at all and
  // callers must check for null.
  EXPECT_EQ(Host.GetPropertyEditor({a, b}, "File"), nullptr);
  // A value list for two: sorted because it asks, written to both.
  auto title = Host.GetPropertyEditor({a, b}, "Title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(Host.GetValueList(*title), (std::vector<std::string>{"Apple", "fig", "pear"}));
  title->SetValue("fig");
  EXPECT_EQ(a->Title, "fig");
  EXPECT_EQ(b->Title, "fig");
  EXPECT_TRUE(title->AllEqual());
  // Written past the editor on purpose: AllEqual has to compare the objects' present values, not
  // what the editor last wrote.
  b->Title = "x";
  EXPECT_FALSE(title->AllEqual());
  // The three are Edit, Revert and the Title change. Writing to two objects through one editor
  // counts once, and the direct assignment to b does not count.
  EXPECT_EQ(Host.GetModifiedCount(), before + 3);
  // Default editors: text in, typed values out, bad text refused with nothing changed.
  auto count = Host.GetPropertyEditor({a}, "Count");
  count->SetValue(" 42 ");
  EXPECT_EQ(a->Count, 42);
  EXPECT_THROW(count->SetValue("4x"), EConvertError);
  // This number does not fit in 32 bits. It must be refused, not cut down, and Count keeps its 42.
  EXPECT_THROW(count->SetValue("99999999999"), EConvertError);
  EXPECT_EQ(a->Count, 42);
  auto shade = Host.GetPropertyEditor({a}, "Shade");
  // The list is sorted by name, so shDark comes first although shLight has the lower value.
  EXPECT_EQ(Host.GetValueList(*shade), (std::vector<std::string>{"shDark", "shLight"}));
  shade->SetValue("SHDARK");
  EXPECT_EQ(a->Shade, shDark);
  EXPECT_THROW(shade->SetValue("shPurple"), EPropertyError);
  auto active = Host.GetPropertyEditor({a}, "Active");
  active->Edit();  // a double-click moves a value list on
  EXPECT_TRUE(a->Active);
  EXPECT_EQ(active->GetValue(), "True");
  auto buddy = Host.GetPropertyEditor({a}, "Buddy");
  // The choices are the form's components of the property's type, and a itself is among them.
  EXPECT_EQ(Host.GetValueList(*buddy), (std::vector<std::string>{"Dial1", "Dial2"}));
  buddy->SetValue("Dial2");
  EXPECT_EQ(a->Buddy, b);
  EXPECT_THROW(buddy->SetValue("Nobody"), EPropertyError);
  // An empty text clears the reference, unlike an unknown name, which raises.
  buddy->SetValue("");
  EXPECT_EQ(a->Buddy, nullptr);
  // A class property shows its class and offers its object's properties.
  auto gadget = Host.GetPropertyEditor({a}, "Knob");
  ASSERT_NE(FindClassInfo(&a->Knob), nullptr);
  EXPECT_EQ(FindClassInfo(&a->Knob)->Name, "TKnob");
  EXPECT_EQ(Host.GetPropertyEditors({&a->Knob}).size(), 1u);
  EXPECT_EQ(gadget->GetValue(), "(TKnob)");
  std::vector<std::string> subs;
  gadget->GetProperties(
      [&](std::unique_ptr<TPropertyEditor> P) { subs.push_back(P->GetName() + "=" + P->GetValue()); });
  EXPECT_EQ(subs, (std::vector<std::string>{"Size=3"}));
  // Only properties every selected object has.
  TLamp o(nullptr);
  std::vector<std::string> names;
  for (auto& ed : Host.GetPropertyEditors({a, &o})) names.push_back(ed->GetName());
  // File, Count and the other TDial properties drop out because TLamp lacks them.
  EXPECT_EQ(names, (std::vector<std::string>{"Tag", "Title"}));
}

TEST_F(DesignerHost, VerbsComeFromTheMostDerivedComponentEditor) {
  TDial w(nullptr);
  TFancyDial s(nullptr);
  TLamp o(nullptr);
  EXPECT_EQ(Host.GetVerbs(&w), (std::vector<std::string>{"&Poke", "Prod"}));
  // The derived class's editor replaces the base one; the verbs of the two are not merged.
  EXPECT_EQ(Host.GetVerbs(&s), (std::vector<std::string>{"Special"}));
  EXPECT_TRUE(Host.GetVerbs(&o).empty());
  // The counter is global and may hold runs from elsewhere, so it is reset before counting. Verb 1
  // then adds 2, and the double-click on verb 0 adds 1, which makes 3.
  gVerbRuns = 0;
  Host.ExecuteVerb(&w, 1);
  EXPECT_EQ(gVerbRuns, 2);
  Host.GetComponentEditor(&w)->Edit();  // the double-click runs the first verb
  EXPECT_EQ(gVerbRuns, 3);
  // A component without a registered editor still gets one to call. It has no verbs, so Edit
  // leaves the counter at 3.
  Host.GetComponentEditor(&o)->Edit();  // nothing to run
  EXPECT_EQ(gVerbRuns, 3);
}

}  // namespace designtest
