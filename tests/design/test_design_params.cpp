// The driver's palette and editors on a real database, and the two parameter
// dialogs scripted end to end through the designer host.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DesignFixture.h"
#include "asa/design/QorAsaEd.h"
#include "dataset/QorBasDS.h"
#include "dataset/QorStoredProc.h"
#include "design/QorPrCEd.h"
#include "design/QorPrMEd.h"

namespace qor::testing {
namespace {

using host::TComponent;
using host::TPersistent;
using host::TScriptedInteraction;

// Runs the palette, the property editors and the two parameter dialogs through the designer host,
// with a scripted person giving the input. A test drops components, queues form steps on a
// TScriptedInteraction and then calls Edit, which opens the dialog and plays the next queued form
// against it. Forms are used up in order, so they must be queued before the matching Edit. Results
// are read from the parameter collection, from the host's modified count, and from the form text
// and transcript that the script records.
class DesignParams : public DesignFixture {
 protected:
  // A query dataset dropped on the root, on the session, with parameters from its text.
  TAsaDataset* DropQuery(TAsaSession* S, const std::string& SQL) {
    auto* d = static_cast<TAsaDataset*>(Host->CreateComponent("TAsaDataset"));
    d->SetSession(S);
    // Setting the text also fills Params: "select :a, :b" yields the parameters a and b.
    d->GetSQL()->SetText(SQL);
    return d;
  }

  // Gives one entry per parameter in list order, each with a trailing space, as in
  // "b:qtInteger:qptUnknown=42 ". Expected strings must keep that last space. Null is written as a
  // word, and "(unbound)" marks a parameter that is not bound.
  static std::string Describe(const TQuorParams& P) {
    std::string out;
    for (TQuorParam* p : P.Items) {
      out += p->GetName() + ":" + kQuorFieldTypeNames[p->GetDataType()] + ":" + kQuorParamTypeNames[p->GetParamType()] +
             "=" + (p->GetIsNull() ? std::string("null") : p->GetAsString()) + (p->GetBound() ? "" : "(unbound)") + " ";
    }
    return out;
  }
};

TEST_F(DesignParams, ThePaletteAndTheEditorsAreExactlyTheOnesRegistered) {
  EXPECT_EQ(Host->GetPalettePages(), (std::vector<std::string>{"Quorbase"}));
  EXPECT_EQ(Host->GetPaletteComponents("Quorbase"),
            (std::vector<std::string>{"TAsaSession", "TAsaSQL", "TAsaDataset", "TAsaStoredProc"}));
  // Lists each class's specially registered editors; an empty map means that the class must have
  // none. A new registration needs an entry here or the loop below fails.
  const std::map<std::string, std::map<std::string, std::string>> expected = {
      {"TAsaSession",
       {{"LibraryFile", "TQuorLibFileProperty"},
        {"LibraryPath", "TQuorPathProperty"},
        {"LoginDatabase", "TQuorDBFileProperty"}}},
      {"TAsaSQL", {}},
      {"TAsaDataset", {{"Params", "TQuorParamsProperty"}}},
      {"TAsaStoredProc", {{"Params", "TQuorProcParamsProperty"}, {"StoredProcName", "TAsaStoredProcNameProperty"}}},
  };
  for (const auto& [cls, editors] : expected) {
    TComponent* c = Host->CreateComponent(cls);
    // Counting the matches catches a listed property that has no editor at all, which the name
    // comparison inside the loop would pass over.
    size_t special = 0;
    for (auto& ed : Host->GetPropertyEditors({c})) {
      auto it = editors.find(ed->GetName());
      if (it != editors.end()) {
        ++special;
        EXPECT_EQ(ed->ClassName(), it->second) << cls << "." << ed->GetName();
      } else {
        // Any property outside the map must keep a default editor, recognised by a class name with
        // neither "Quor" nor "Asa" in it.
        EXPECT_EQ(ed->ClassName().find("Quor"), std::string::npos) << cls << "." << ed->GetName();
        EXPECT_EQ(ed->ClassName().find("Asa"), std::string::npos) << cls << "." << ed->GetName();
      }
    }
    EXPECT_EQ(special, editors.size()) << cls;
    // The About verb is the session's only.
    EXPECT_EQ(Host->GetVerbs(c).size(), cls == "TAsaSession" ? 1u : 0u) << cls;
  }
  // The parameter editors open a dialog and nothing else.
  auto* q = Host->CreateComponent("TAsaDataset");
  EXPECT_EQ(Host->GetPropertyEditor({q}, "Params")->GetAttributes(), host::TPropertyAttributes{host::paDialog});
}

TEST_F(DesignParams, TheStoredProcedureNamesComeSortedFromTheDatabaseAlsoForSeveralProcedures) {
  TAsaSession* s = DropSession();
  // The names are created out of order and in mixed case, so a sorted list cannot come from
  // creation order.
  Exec(s, {"CREATE PROCEDURE zeta() BEGIN SELECT 1; END", "CREATE PROCEDURE Alpha(IN a INT) BEGIN SELECT a; END",
           "CREATE PROCEDURE mid(OUT c INT) BEGIN SET c = 1; END"});
  auto* p1 = static_cast<TAsaStoredProc*>(Host->CreateComponent("TAsaStoredProc"));
  auto* p2 = static_cast<TAsaStoredProc*>(Host->CreateComponent("TAsaStoredProc"));
  // p2 is left without a session on purpose: the editor takes its list from the first selected
  // component, here p1.
  p1->SetSession(s);
  auto editor = Host->GetPropertyEditor({p1, p2}, "StoredProcName");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetAttributes(),
            (host::TPropertyAttributes{host::paValueList, host::paMultiSelect, host::paSortList}));
  std::vector<std::string> names = Host->GetValueList(*editor);
  std::vector<std::string> ours;
  // Keeps just the three procedures made here, so others in the database do not disturb the exact
  // comparison.
  for (const auto& n : names)
    if (n == "zeta" || n == "Alpha" || n == "mid") ours.push_back(n);
  EXPECT_EQ(ours, (std::vector<std::string>{"Alpha", "mid", "zeta"}));
  // The full list, including procedures this test did not create, must follow the designer's own
  // text order.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return host::AnsiCompareText(a, b) < 0;
  }));
  // One SetValue on a multiple selection writes the name to both procedures, though p2 has no
  // session.
  editor->SetValue("mid");
  EXPECT_EQ(p1->GetStoredProcName(), "mid");
  EXPECT_EQ(p2->GetStoredProcName(), "mid");
  // The list needs the first procedure's session: without one, or with one that
  // cannot connect, the designer hears of it and nothing changes.
  auto lonely = Host->GetPropertyEditor({p2, p1}, "StoredProcName");
  try {
    Host->GetValueList(*lonely);
    // Reached only if no exception was thrown, so a list that succeeds without a session fails the
    // test.
    ADD_FAILURE() << "a list without a session";
  } catch (const std::exception& E) {
    EXPECT_STREQ(E.what(), "The session property is not linked to a session");
  }
  TAsaSession* bad = DropSession();
  bad->SetLoginPassword("wrong");
  // The existing editor looks up p2's session at each call, so it now meets the wrong password
  // instead of the missing link.
  p2->SetSession(bad);
  EXPECT_THROW(Host->GetValueList(*lonely), EQuorException);
  EXPECT_EQ(p2->GetStoredProcName(), "mid");
  EXPECT_FALSE(bad->GetConnected());
}

TEST_F(DesignParams, TheQueryDialogEditsTheCollectionAndOKKeepsTheChanges) {
  TAsaSession* s = DropSession();
  TAsaDataset* q = DropQuery(s, "select :a, :b");
  TQuorParams& params = *q->GetParams();
  ASSERT_EQ(params.Count(), 2);
  // Gives a the type qtString and a value, so the dialog opens with something to show and the
  // result can prove that an unedited parameter survives.
  params.ParamByName("a")->SetAsString("keep");
  auto editor = Host->GetPropertyEditor({q}, "Params");
  // Taken after all the setup, so the later difference counts changes made by the dialog alone.
  int modified = Host->GetModifiedCount();
  std::string help;
  // The comma expression stores the keyword and then returns true, reporting the help request as
  // handled.
  host::Application->OnHelp = [&](const std::string& K) { return help = K, true; };
  TScriptedInteraction script;
  script.Form("AsaDataset1.TQuorParams Parameters")
      .Snapshot()
      .Select("Parameter name:", "b")
      .Select("Data type:", "qtInteger")
      .Type("Value:", "42")
      .Press("New")  // leaving the value box sets the value
      .Type("Name:", "c")
      .Select("Data type:", "qtString")
      .Type("Value:", "hello")
      .Check("Null Value", true)  // c becomes null and its value box empty
      .Press("Help")
      .Press("OK");
  editor->Edit();
  // The handler holds a reference to the local help string, so it must be removed before this test
  // returns.
  host::Application->OnHelp = nullptr;
  EXPECT_EQ(Describe(params), "a:qtString:qptUnknown=keep b:qtInteger:qptUnknown=42 c:qtString:qptUnknown=null ")
      << script.Transcript();
  EXPECT_EQ(help, "Params_Property");
  // However many parameters were edited, added or retyped, one confirmed dialog counts as one
  // modification.
  EXPECT_EQ(Host->GetModifiedCount(), modified + 1);
  ASSERT_EQ(script.Forms().size(), 1u);
  EXPECT_EQ(script.Forms()[0]->AtShow,
            "form TQuorParamsDlg \"AsaDataset1.TQuorParams Parameters\" (dialog border, screen centre)\n"
            "  group gbParams \"Declare Parameters\"\n"
            ">   list lbParamNames label \"&Parameter name:\" {*a* | b}\n"
            "    edit edParamName label \"&Name:\" [a]\n"
            "    combo cbDataType label \"&Data type:\" [qtString] of 12 items\n"
            "    edit edParamValue label \"&Value:\" [keep]\n"
            "    check cbNull [ ] \"&Null Value\"\n"
            "    button btnNew \"New\"\n"
            "    button btnDelete \"Delete\"\n"
            "    button btnReset \"Reset\"\n"
            "  button btnOK \"OK\" (default, closes with OK)\n"
            "  button btnCancel \"Cancel\" (cancel, closes with Cancel)\n"
            "  button btnHelp \"&Help\"\n");
  // Stars mark the selected line, so this shows that the list followed the new parameter's
  // renaming to c.
  EXPECT_NE(script.Forms()[0]->AtClose.find("{a | b | *c*}"), std::string::npos) << script.Forms()[0]->AtClose;
  EXPECT_EQ(script.Unused(), 0);
}

TEST_F(DesignParams, CancelOrAFailingScriptPutsBackEveryParameter) {
  TAsaSession* s = DropSession();
  TAsaDataset* q = DropQuery(s, "select :a, :b, :c");
  TQuorParams& params = *q->GetParams();
  // The three parameters are put in different states, a value, a null and a changed parameter
  // type, so the restore is tested on more than names.
  params.ParamByName("a")->SetAsInteger(1);
  params.ParamByName("b")->Clear();
  params.ParamByName("c")->SetParamType(qptInput);
  TQuorParams before(nullptr);
  // The copy is taken before any dialog opens and is the reference for all three ways of leaving
  // it.
  before.Assign(&params);
  auto editor = Host->GetPropertyEditor({q}, "Params");
  int modified = Host->GetModifiedCount();
  TScriptedInteraction script;
  script.Form().Press("Delete").Press("Delete").Type("Name:", "renamed").Press("New").Press("Cancel");
  script.Form().Press("Delete").PressEscape();
  // An unknown button makes the script throw while the dialog is open, after a parameter has
  // already been deleted.
  script.Form().Press("Delete").Press("No such button");
  editor->Edit();
  EXPECT_TRUE(params.IsEqual(&before)) << Describe(params) << script.Transcript();
  editor->Edit();
  EXPECT_TRUE(params.IsEqual(&before)) << Describe(params);
  // The exception must come out of Edit itself, but only once the parameters have been put back.
  EXPECT_THROW(editor->Edit(), host::EScriptError);
  EXPECT_TRUE(params.IsEqual(&before)) << Describe(params);
  EXPECT_EQ(Host->GetModifiedCount(), modified);
  // The count is zero even after the exception, so a dialog is released on that path as well.
  EXPECT_EQ(host::Application->GetComponentCount(), 0);  // every dialog was freed
}

TEST_F(DesignParams, TheQueryDialogsEdgeCases) {
  TAsaSession* s = DropSession();
  TAsaDataset* q = DropQuery(s, "select :x");
  TQuorParams& params = *q->GetParams();
  auto editor = Host->GetPropertyEditor({q}, "Params");
  // A null parameter whose value box is left alone stays null; unchecking
  // Null sets it from the emptied box; a parameter of unknown type shows no value.
  params.ParamByName("x")->SetDataType(qtInteger);
  // Clear leaves x both null and unbound, which the first dialog must not alter.
  params.ParamByName("x")->Clear();
  {
    TScriptedInteraction script;
    script.Form().Focus("Value:").Press("OK");
    editor->Edit();
    // Entering and leaving the empty value box without typing must not turn the null into 0 or
    // bind the parameter.
    EXPECT_EQ(Describe(params), "x:qtInteger:qptUnknown=null(unbound) ");
    script.Form().Check("Null Value", false).Press("OK");
    editor->Edit();
    // The emptied box is read as 0 for an integer, and the parameter is now bound.
    EXPECT_EQ(Describe(params), "x:qtInteger:qptUnknown=0 ");
    params.ParamByName("x")->SetDataType(qtUnknown);
    script.Form()
        .Do([](host::TForm& F) { EXPECT_EQ(static_cast<TQuorParamsDlg&>(F).edParamValue->GetText(), ""); })
        .Press("OK");
    editor->Edit();
    // Enter answers OK with the focus still in the value box: the typed value is kept.
    params.ParamByName("x")->SetDataType(qtInteger);
    script.Form().Type("Value:", "7").PressEnter();
    editor->Edit();
    EXPECT_EQ(Describe(params), "x:qtInteger:qptUnknown=7 ");
    // Escape drops it, as Cancel drops every change.
    script.Form().Type("Value:", "8").PressEscape();
    editor->Edit();
    EXPECT_EQ(Describe(params), "x:qtInteger:qptUnknown=7 ");
  }
  // New after a delete can repeat a name, and each line edits its own member.
  params.Clear();
  // Each new parameter joins the collection passed to it, which is why the pointer is not kept.
  new TQuorParam(&params, "p1");
  new TQuorParam(&params, "p2");
  {
    TScriptedInteraction script;
    // New names a parameter by the count after adding: deleting p1 leaves one, so the next is the
    // second and is called p2 again. Selecting by index is then the way to reach the second of the
    // equal names.
    script.Form()
        .Press("Delete")
        .Press("New")
        .Select("Parameter name:", "p2")
        .SelectIndex("lbParamNames", 1)
        .Type("Value:", "second")
        .Press("OK");
    editor->Edit();
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params.Items[0]->GetName(), "p2");
    EXPECT_EQ(params.Items[1]->GetName(), "p2");
    EXPECT_EQ(params.Items[0]->GetDataType(), qtUnknown);  // untouched
    // The value went to the second p2, so the dialog ties a line to its position and not to its
    // name.
    EXPECT_EQ(params.Items[1]->GetAsString(), "second") << script.Transcript();
  }
  // A name typed twice is kept twice; the collection takes it as it is.
  {
    TScriptedInteraction script;
    script.Form().SelectIndex("lbParamNames", 1).Type("Name:", "P1").Type("Name:", "p1").Press("OK");
    editor->Edit();
    EXPECT_EQ(params.Items[1]->GetName(), "p1");
    // The lookup ignores case: "P1" finds the parameter now called "p1".
    EXPECT_EQ(params.ParamByName("P1"), params.Items[1]);
  }
  // 255 parameters: New does nothing more.
  for (int i = params.Count(); i < 254; ++i) new TQuorParam(&params, "q" + std::to_string(i));
  {
    TScriptedInteraction script;
    // The list starts with 254 parameters, so the first New reaches the limit of 255 and the
    // second has no effect.
    script.Form().Press("New").Press("New").Press("OK");
    editor->Edit();
    EXPECT_EQ(params.Count(), 255);
    EXPECT_EQ(params.Items[254]->GetName(), "p255");
    EXPECT_NE(script.Forms()[0]->AtClose.find("... 255 lines, *p255* selected"), std::string::npos);
  }
  // Reset rebuilds the list from the text; deleting the last one leaves nothing selected.
  {
    TScriptedInteraction script;
    // The text is still "select :x", so Reset drops all 255 and leaves x alone. The first Delete
    // then empties the list, and the second meets a disabled button.
    script.Form()
        .Press("Reset")
        .Snapshot()
        .Press("Delete")
        .Do([](host::TForm& F) {
          auto& d = static_cast<TQuorParamsDlg&>(F);
          // An index of -1 means no selection; the controls that edit a parameter are disabled
          // with it, and New stays available as the way back.
          EXPECT_EQ(d.lbParamNames->GetItemIndex(), -1);
          EXPECT_FALSE(d.btnDelete->GetEnabled());
          EXPECT_FALSE(d.edParamName->GetEnabled());
          EXPECT_FALSE(d.cbNull->GetEnabled());
          EXPECT_TRUE(d.btnNew->GetEnabled());
        })
        .Press("Delete")
        .Press("OK");
    editor->Edit();
    EXPECT_EQ(params.Count(), 0);
    EXPECT_NE(script.Transcript().find("{*x*}"), std::string::npos) << script.Transcript();
    // A step on a disabled control is noted in the transcript and the script goes on, unlike a
    // step on an unknown control, which throws.
    EXPECT_NE(script.Transcript().find("refused: cannot press btnDelete, it is disabled"), std::string::npos);
  }
  // On an open dataset Reset is refused with a message; the dialog stays and nothing is lost.
  Exec(s, {"create table t(a int)"});
  q->GetSQL()->SetText("select a from t where a = :a");  // a new text brings a new collection
  q->GetParams()->ParamByName("a")->SetAsInteger(1);
  q->Open();
  // The earlier editor was fetched for the old collection, so a new one is needed. From here the
  // parameters are reached through GetParams, because the params reference was bound before the
  // text changed.
  editor = Host->GetPropertyEditor({q}, "Params");
  {
    TScriptedInteraction script;
    script.Form().Press("Reset").Press("Cancel");
    editor->Edit();
    EXPECT_EQ(script.Messages().size(), 1u) << script.Transcript();
    // The integer value 1 is still there, so the refused Reset did not clear the list before it
    // failed.
    EXPECT_EQ(Describe(*q->GetParams()), "a:qtInteger:qptUnknown=1 ");
  }
  q->Close();
}

TEST_F(DesignParams, TheStoredProcedureDialogEditsACopyFilledFromTheCatalogue) {
  TAsaSession* s = DropSession();
  Exec(s,
       {"CREATE PROCEDURE addup(IN a INT, INOUT b INT, OUT c VARCHAR(20)) BEGIN SET b = a + b; SET c = 'done'; END"});
  // Closed so that the dialog has to connect by itself to read the catalogue, which the session
  // count below relies on.
  s->Close();
  auto* proc = static_cast<TAsaStoredProc*>(Host->CreateComponent("TAsaStoredProc"));
  proc->SetSession(s);
  proc->SetStoredProcName("addup");
  auto editor = Host->GetPropertyEditor({proc}, "Params");
  int modified = Host->GetModifiedCount();
  TScriptedInteraction script;
  // Steps meant to be refused are mixed with valid ones. Turning b from input/output into output
  // takes away its value box, so typing 7 fails, and New and Delete are disabled for a list that
  // comes from the catalogue.
  script.Form("TQuorParams Parameters")
      .Type("Value:", "5")  // a
      .Select("Parameter name:", "c")
      .Type("Value:", "x")  // an output parameter takes no value
      .Check("Null Value", true)
      .Select("Parameter name:", "b")
      .Select("Parameter type:", "Output")  // b can no longer get a value either
      .Type("Value:", "7")
      .Press("New")
      .Press("Delete")
      .Press("OK");
  editor->Edit();
  // Only a receives a value. The refused x and 7 leave c and b unbound, and an unbound parameter
  // that is not null reads as 0 here, even for the string c.
  EXPECT_EQ(Describe(*proc->GetParams()),
            "a:qtInteger:qptInput=5 b:qtInteger:qptOutput=0(unbound) c:qtString:qptOutput=0(unbound) ")
      << script.Transcript();
  EXPECT_EQ(Host->GetModifiedCount(), modified + 1);
  // Filling the list must not prepare the dropped procedure itself, since the dialog works on a
  // copy.
  EXPECT_FALSE(proc->GetPrepared());
  EXPECT_EQ(s->GetSessionCount(), 0);  // the copy connected for the catalogue and let go again
  std::string shown = script.Forms()[0]->AtShow;
  EXPECT_NE(shown.find(">   list lbParamNames label \"&Parameter name:\" {*a* | b | c}\n"
                       "    edit edParamName label \"&Name:\" [a]\n"
                       "    combo cbParamType label \"&Parameter type:\" [Input] of 4 items\n"
                       "    combo cbDataType label \"&Data type:\" [qtInteger] of 12 items\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(
      shown.find("    button btnNew \"New\" (disabled)\n    button btnDelete \"Delete\" (disabled)\n  button btnOK"),
      std::string::npos)
      << shown;
  // Checks that the steps were really refused; the final parameters alone would not show whether
  // New and Delete had been tried.
  for (const char* refused :
       {"cannot type into edParamValue", "cannot press cbNull", "cannot press btnNew", "cannot press btnDelete"})
    EXPECT_NE(script.Transcript().find(refused), std::string::npos) << refused;

  // Cancel leaves the procedure's parameters as they were.
  TQuorParams before(nullptr);
  before.Assign(proc->GetParams());
  // The same script object is used again: its earlier form is spent, so this one answers the next
  // Edit.
  script.Form().Type("Value:", "99").Type("Name:", "zz").Press("Cancel");
  editor->Edit();
  EXPECT_TRUE(proc->GetParams()->IsEqual(&before)) << Describe(*proc->GetParams());
  EXPECT_EQ(Host->GetModifiedCount(), modified + 1);

  // Without a name the list can grow and shrink.
  auto* free = static_cast<TAsaStoredProc*>(Host->CreateComponent("TAsaStoredProc"));
  // With no procedure name there is no catalogue list to protect, so New and Delete are enabled.
  new TQuorParam(free->GetParams(), "only");
  auto freeEditor = Host->GetPropertyEditor({free}, "Params");
  // Starting from "only", New adds a second parameter, two deletions empty the list, and the last
  // New names its parameter p1 because it is the first again.
  script.Form()
      .Press("New")
      .Select("Parameter type:", "Input/Output")
      .Press("Delete")
      .Press("Delete")
      .Press("New")
      .Press("OK");
  freeEditor->Edit();
  ASSERT_EQ(free->GetParams()->Count(), 1) << script.Transcript();
  EXPECT_EQ(free->GetParams()->Items[0]->GetName(), "p1");
}

TEST_F(DesignParams, TheStoredProcedureEditorReportsAMissingSessionOrConnectionAndChangesNothing) {
  auto* proc = static_cast<TAsaStoredProc*>(Host->CreateComponent("TAsaStoredProc"));
  proc->SetStoredProcName("addup");
  auto editor = Host->GetPropertyEditor({proc}, "Params");
  // Nothing is queued; the script is here to record any form that opens, so the check at the end
  // can prove that none did.
  TScriptedInteraction script;
  // Without a session the editor fails before a dialog is built.
  EXPECT_THROW(editor->Edit(), std::exception);
  TAsaSession* bad = DropSession();
  bad->SetLoginPassword("wrong");
  proc->SetSession(bad);
  // A refused login must surface as the library's own exception, with the parameter list still
  // empty afterwards.
  EXPECT_THROW(editor->Edit(), EQuorException);
  EXPECT_EQ(proc->GetParams()->Count(), 0);
  EXPECT_FALSE(proc->GetPrepared());
  EXPECT_TRUE(script.Forms().empty());
  // Confirms that neither failed attempt left a dialog owned by the application.
  EXPECT_EQ(host::Application->GetComponentCount(), 0);
}

}  // namespace
}  // namespace qor::testing
