// Forms, controls and the scripted person: focus and change events in the
// order a person causes them, modal results, errors in handlers, the screen's
// lists, the file controls and the open-file dialog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/Forms.h"
#include "host/System.h"

using namespace host;

namespace {

// A small dialog like the design-time ones: a labelled edit, a list, a
// drop-down list, a check box in a group, OK and Cancel.
class TNameDialog : public TForm {
 public:
  // The order in which controls are created becomes their tab order, so lbNames, made before
  // edName, is the first tab stop when the dialog is shown. The handlers are attached after the
  // lists are filled, so Events starts out empty.
  explicit TNameDialog(TComponent* AOwner) : TForm(AOwner) {
    SetCaption("Name It");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetBounds(0, 0, 300, 200);
    Group = Make<TGroupBox>("gbMain", this);
    Group->SetCaption("Details");
    Names = Make<TListBox>("lbNames", Group);
    Edit = Make<TEdit>("edName", Group);
    Kind = Make<TComboBox>("cbKind", Group);
    Kind->SetStyle(csDropDownList);
    for (const char* k : {"small", "large"}) Kind->GetItems()->Add(k);
    Flag = Make<TCheckBox>("cbFlag", Group);
    Flag->SetCaption("&Flagged");
    OK = Make<TButton>("btnOK", this);
    OK->SetCaption("OK");
    OK->SetDefault(true);
    // A button with a modal result closes the dialog when pressed, without a handler of its own.
    // The trace handler attached below only records the click.
    OK->SetModalResult(mrOk);
    Cancel = Make<TButton>("btnCancel", this);
    Cancel->SetCaption("Cancel");
    Cancel->SetCancel(true);
    Cancel->SetModalResult(mrCancel);
    auto* label = Make<TLabel>("lblName", Group);
    label->SetCaption("&Name:");
    // The link lets a script find the edit by its label's text, "Name:", where the ampersand is
    // left out. Render then shows the label on the edit's line, while lblNote, which has no link,
    // gets a line of its own.
    label->SetFocusControl(Edit);
    auto* note = Make<TLabel>("lblNote", this);
    note->SetCaption("Note:");
    for (const char* n : {"alpha", "beta", "gamma"}) Names->GetItems()->Add(n);
    // Returns a handler that records the event word and the sender's name, such as "enter edName".
    // Keeping the bare pointer is sound because callers pass string literals. The cast requires
    // every sender to be a component.
    auto trace = [this](const char* what) {
      return [this, what](TObject* S) {
        Events.push_back(std::string(what) + " " + static_cast<TComponent*>(S)->GetName());
      };
    };
    Edit->OnEnter = trace("enter");
    Edit->OnExit = trace("exit");
    Edit->OnChange = trace("change");
    Names->OnClick = trace("click");
    Kind->OnChange = trace("change");
    Flag->OnClick = trace("click");
    OK->OnClick = trace("click");
    OnClose = [this](TObject*, TCloseAction& A) {
      Events.push_back("close " + ModalResultName(GetModalResult()));
      // Each refusal uses up one count, and caNone keeps the form open. The attempt is recorded
      // before this test, so refused closes show up in Events as well.
      if (RefuseClose > 0) --RefuseClose, A = caNone;
    };
    DoCreate();
  }

  template <class C>
  C* Make(const char* Name, TWinControl* Parent) {
    auto* c = new C(this);
    c->SetName(Name);
    c->SetParent(Parent);
    return c;
  }

  TGroupBox* Group;
  TListBox* Names;
  TEdit* Edit;
  TComboBox* Kind;
  TCheckBox* Flag;
  TButton* OK;
  TButton* Cancel;
  std::vector<std::string> Events;
  // How many coming attempts to close are turned down; 0 lets the form close at once.
  int RefuseClose = 0;
};

TEST(Screen, ListsFormsAndDataModulesInCreationOrderUntilTheyGo) {
  // Screen is shared by the whole program, so the test counts from what is already there and does
  // not assume empty lists.
  int forms = Screen->GetFormCount(), modules = Screen->GetDataModuleCount();
  auto a = std::make_unique<TForm>(nullptr);
  auto m = std::make_unique<TDataModule>(nullptr);
  auto b = std::make_unique<TForm>(nullptr);
  ASSERT_EQ(Screen->GetFormCount(), forms + 2);
  // The data module created between the two forms takes no place in the form list, so b follows a
  // directly.
  EXPECT_EQ(Screen->Forms(forms), a.get());
  EXPECT_EQ(Screen->Forms(forms + 1), b.get());
  ASSERT_EQ(Screen->GetDataModuleCount(), modules + 1);
  EXPECT_EQ(Screen->DataModules(modules), m.get());
  a.reset();
  m.reset();
  EXPECT_EQ(Screen->GetFormCount(), forms + 1);
  // The list closes the gap left by a, and b moves down to its index.
  EXPECT_EQ(Screen->Forms(forms), b.get());
  EXPECT_EQ(Screen->GetDataModuleCount(), modules);
  EXPECT_THROW(Screen->Forms(Screen->GetFormCount()), EListError);
  // A form owned by another component goes with it.
  {
    TComponent owner(nullptr);
    // No pointer is kept, because the owner destroys the form at the end of this block.
    new TForm(&owner);
    EXPECT_EQ(Screen->GetFormCount(), forms + 2);
  }
  EXPECT_EQ(Screen->GetFormCount(), forms + 1);
}

TEST(Forms, RenderShowsControlsInTabOrderWithLabelsValuesAndState) {
  TNameDialog d(nullptr);
  d.Edit->SetText("x");
  d.Names->SetItemIndex(1);
  d.Kind->SetItemIndex(0);
  d.Cancel->SetEnabled(false);
  // Moving the combo to the front pushes the other controls back by one, so the list goes from 0
  // to 1.
  d.Kind->SetTabOrder(0);
  EXPECT_EQ(d.Kind->GetTabOrder(), 0);
  EXPECT_EQ(d.Names->GetTabOrder(), 1);
  // Labels without a linked control come first, then the controls in tab order with their children
  // indented. Asterisks mark the selected line of a list, and brackets hold the value of an edit,
  // combo or check box.
  EXPECT_EQ(d.Render(),
            "form TNameDialog \"Name It\" (dialog border, screen centre)\n"
            "  label lblNote \"Note:\"\n"
            "  group gbMain \"Details\"\n"
            "    combo cbKind [small] of 2 items\n"
            "    list lbNames {alpha | *beta* | gamma}\n"
            "    edit edName label \"&Name:\" [x]\n"
            "    check cbFlag [ ] \"&Flagged\"\n"
            "  button btnOK \"OK\" (default, closes with OK)\n"
            "  button btnCancel \"Cancel\" (cancel, closes with Cancel) (disabled)\n");
  // Code that sets a selection fires nothing; the text of a drop-down follows.
  EXPECT_EQ(d.Kind->GetText(), "small");
  EXPECT_EQ(d.Events, (std::vector<std::string>{"change edName"}));
  // A check box fires its click in code too, once per change.
  d.Flag->SetChecked(true);
  // Setting the same state again is no change, so the two calls add one event and the total is 2.
  d.Flag->SetChecked(true);
  EXPECT_EQ(d.Events.back(), "click cbFlag");
  EXPECT_EQ(d.Events.size(), 2u);
  // Clearing the lines takes the selection away.
  d.Names->GetItems()->Clear();
  EXPECT_EQ(d.Names->GetItemIndex(), -1);
  // The list is empty now, so even index 0 is out of range.
  EXPECT_THROW(d.Names->SetItemIndex(0), EListError);
}

TEST(Forms, AScriptedPersonCausesFocusAndChangeEventsInOrder) {
  TNameDialog d(nullptr);
  TScriptedInteraction script;
  // The steps are queued here and carried out inside ShowModal. A control can be named by its
  // caption, its label or its component name, and list lines match without regard to case, so
  // "GAMMA" selects "gamma".
  script.Form("Name It")
      .Type("Name:", "Bob")
      .Select("lbNames", "GAMMA")
      .Select("cbKind", "large")
      .Check("Flagged", true)
      .Press("OK")
      .Press("Cancel");
  EXPECT_EQ(d.ShowModal(), mrOk);
  EXPECT_EQ(d.Edit->GetText(), "Bob");
  EXPECT_EQ(d.Names->GetItemIndex(), 2);
  EXPECT_EQ(d.Kind->GetText(), "large");
  EXPECT_TRUE(d.Flag->GetChecked());
  // The first tab stop gets the focus when shown, as a person finds it.
  EXPECT_EQ(d.Events, (std::vector<std::string>{"enter edName", "change edName", "exit edName", "click lbNames",
                                                "change cbKind", "click cbFlag", "click btnOK", "close OK"}))
      << script.Transcript();
  ASSERT_EQ(script.Forms().size(), 1u);
  const auto& shown = *script.Forms()[0];
  EXPECT_EQ(shown.ClassName, "TNameDialog");
  EXPECT_EQ(shown.Result, mrOk);
  // The > marks the control with the focus. AtShow is taken before the first step, so no line is
  // selected yet, while AtClose shows the focus on the button pressed last.
  EXPECT_NE(shown.AtShow.find(">   list lbNames {alpha | beta | gamma}"), std::string::npos) << shown.AtShow;
  EXPECT_NE(shown.AtClose.find("> button btnOK"), std::string::npos) << shown.AtClose;
  // The step after the form closed was not done, and it shows.
  EXPECT_EQ(script.Unused(), 1);
  EXPECT_NE(script.Transcript().find("1 steps left after the form closed"), std::string::npos);
}

TEST(Forms, ThePersonCannotUseADisabledOrHiddenControl) {
  TNameDialog d(nullptr);
  // The edit also sits in the group hidden below, yet the transcript calls it disabled: that is
  // the reason given when both apply.
  d.Edit->SetEnabled(false);
  d.Group->SetVisible(false);  // hides the check box inside it
  d.OK->SetEnabled(false);
  TScriptedInteraction script;
  script.Form().Type("edName", "Bob").Check("cbFlag", true).Press("btnOK");
  // A refused step is noted in the transcript and the script goes on. With all three refused and
  // no steps left, the form is closed as cancelled.
  EXPECT_EQ(d.ShowModal(), mrCancel);
  EXPECT_EQ(d.Events, (std::vector<std::string>{"close Cancel"}));
  EXPECT_EQ(d.Edit->GetText(), "");
  EXPECT_FALSE(d.Flag->GetChecked());
  std::string t = script.Transcript();
  EXPECT_NE(t.find("refused: cannot type into edName, it is disabled"), std::string::npos) << t;
  EXPECT_NE(t.find("refused: cannot press cbFlag, it is hidden"), std::string::npos) << t;
  EXPECT_NE(t.find("refused: cannot press btnOK, it is disabled"), std::string::npos) << t;
  // Enter with the focus on a button presses that button.
  script.Form().PressEnter();
  EXPECT_EQ(d.ShowModal(), mrCancel);
  EXPECT_EQ(d.GetActiveControl(), d.Cancel);
}

TEST(Forms, AnExceptionInAHandlerBecomesAMessageAndTheFormStaysOpen) {
  TNameDialog d(nullptr);
  int exits = 0;
  d.Edit->OnExit = [&](TObject*) {
    // Only the first attempt to leave the edit fails. The counter goes up before the test, so the
    // second press of OK finds 2 and gets through.
    if (++exits == 1) throw EConvertError("'x' is not a number");
  };
  d.OK->OnClick = [](TObject*) { throw Exception("Cannot save"); };
  TScriptedInteraction script;
  // The failing exit keeps the focus in the edit and the OK press is lost;
  // The button's result is set before its handler runs, as in the host, so
  // the second press closes with OK although its handler failed.
  script.Form().Type("edName", "x").Press("btnOK").Press("btnOK").PressEscape();
  EXPECT_EQ(d.ShowModal(), mrOk) << script.Transcript();
  auto messages = script.Messages();
  ASSERT_EQ(messages.size(), 2u) << script.Transcript();
  // The message shown ends with a full stop that the exception text did not have.
  EXPECT_EQ(messages[0]->AtShow, "'x' is not a number.");
  EXPECT_EQ(messages[1]->AtShow, "Cannot save.");
  // One exit for each press of OK: the first blocked the move to the button, the second allowed
  // it.
  EXPECT_EQ(exits, 2);
  EXPECT_EQ(script.Forms()[0]->Result, mrOk);
  // The Escape is left over, because the form had already closed with the second press.
  EXPECT_EQ(script.Unused(), 1);
}

TEST(Forms, TheScriptAnswersMessageBoxesInTurnThenWithTheDefaultButton) {
  TNameDialog d(nullptr);
  std::vector<int> answers;
  d.OK->OnClick = [&](TObject*) {
    // Three questions meet two scripted answers. The third falls back to the default button, which
    // MB_DEFBUTTON3 makes the last of Yes, No and Cancel, hence IDCANCEL.
    for (int i = 0; i < 3; ++i)
      answers.push_back(Application->MessageBox("Save?", "Name It", MB_YESNOCANCEL | MB_DEFBUTTON3));
  };
  {
    // Lives in a block of its own, so that its destructor has run before the checks at the end of
    // the test.
    TScriptedInteraction script;
    script.Answer(IDNO);
    script.Answer(IDYES);
    script.Form().Press("OK");
    d.ShowModal();
    EXPECT_EQ(answers, (std::vector<int>{IDNO, IDYES, IDCANCEL}));
    ASSERT_EQ(script.Messages().size(), 3u);
    EXPECT_EQ(script.Messages()[0]->Caption, "Name It");
    EXPECT_NE(script.Transcript().find("message: Save?"), std::string::npos);
  }
  // Gone, the script hands the message boxes back.
  EXPECT_FALSE(Application->OnMessageBox);
  EXPECT_EQ(Screen->GetInteraction(), nullptr);
}

TEST(Forms, ClosingCanBeRefusedAndTheEndOfTheScriptClosesAsCancelled) {
  TNameDialog d(nullptr);
  d.RefuseClose = 1;
  TScriptedInteraction script;
  // The press of OK is refused once, so the form is still open for the typing. When the steps run
  // out, the form is closed as cancelled, and by then RefuseClose is down to 0 and lets it go.
  script.Form().Press("btnOK").Type("edName", "later");
  EXPECT_EQ(d.ShowModal(), mrCancel);
  EXPECT_EQ(d.Edit->GetText(), "later");
  EXPECT_EQ(d.Events.back(), "close Cancel");
  EXPECT_EQ(std::count(d.Events.begin(), d.Events.end(), "close OK"), 1);
  // A form with no script closes too, and says so.
  EXPECT_EQ(d.ShowModal(), mrCancel);
  EXPECT_NE(script.Transcript().find("no script for this form"), std::string::npos);
}

TEST(Forms, AScriptNamingNoControlFailsAfterTheFormClosedAsCancelled) {
  TNameDialog d(nullptr);
  TScriptedInteraction script;
  script.Form().Type("edName", "x").Press("Save");
  // The error is held back until the form has closed and then leaves ShowModal. The checks below
  // depend on that order: the form is no longer modal and the screen has no active form.
  EXPECT_THROW(d.ShowModal(), EScriptError);
  EXPECT_EQ(d.Events.back(), "close Cancel");
  EXPECT_FALSE(d.GetModal());
  EXPECT_EQ(Screen->GetActiveForm(), nullptr);
  // A caption that differs from the expected one fails the same way.
  script.Form("Other");
  // The script expects a form captioned "Other", but this one is still called "Name It".
  EXPECT_THROW(d.ShowModal(), EScriptError);
  // Typing into a list is no person's action.
  script.Form().Type("lbNames", "x");
  EXPECT_THROW(d.ShowModal(), EScriptError);
}

TEST(Forms, WithoutAnInteractionAModalFormIsCancelled) {
  TNameDialog d(nullptr);
  // With nobody to act on it, the form is written to the error stream. Capturing the stream keeps
  // it out of the test output and lets the text be checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(d.ShowModal(), mrCancel);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("form TNameDialog"), std::string::npos);
}

TEST(Forms, ModalFormsNestAndAreRecordedInOrder) {
  TNameDialog outer(nullptr);
  // The inner dialog opens in the middle of the outer one's typing step and runs to its end there.
  // Only this outer edit gets the handler; the inner dialog keeps its plain trace, so typing there
  // opens no third one.
  outer.Edit->OnChange = [&](TObject*) {
    TNameDialog inner(nullptr);
    inner.SetCaption("Inner");
    EXPECT_EQ(Screen->GetActiveForm(), &outer);
    inner.ShowModal();
    // Closing the inner form must make the outer one active again, or the Enter still waiting in
    // its script would have no form to act on.
    EXPECT_EQ(Screen->GetActiveForm(), &outer);
  };
  TScriptedInteraction script;
  // Enter in the edit presses the default button, so the outer form ends with OK. Escape in the
  // inner form presses its cancel button.
  script.Form("Name It").Type("edName", "a").PressEnter();
  script.Form("Inner").Type("edName", "inner text").PressEscape();
  EXPECT_EQ(outer.ShowModal(), mrOk);
  auto forms = script.Forms();
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0]->Caption, "Name It");
  EXPECT_EQ(forms[1]->Caption, "Inner");
  EXPECT_EQ(forms[1]->Result, mrCancel);
  // Cancelling does not undo the typing: the picture taken at closing still holds the text.
  EXPECT_NE(forms[1]->AtClose.find("[inner text]"), std::string::npos);
  EXPECT_EQ(script.Unused(), 0);
}

class FileControls : public testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, because mkdtemp replaces the Xs in place with the name it picked.
    char tmpl[] = "/tmp/qor-forms-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    // Created as b before a, so a listing that shows a first must have been sorted.
    std::filesystem::create_directories(Dir / "b");
    std::filesystem::create_directories(Dir / "a");
    std::ofstream(Dir / "file.db") << "x";
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the cleanup.
    std::filesystem::remove_all(Dir, ec);
  }
  std::filesystem::path Dir;
};

TEST_F(FileControls, TheFolderListShowsTheWayDownAndTheSubfoldersAndRefusesMissingOnes) {
  TForm f(nullptr);
  auto* list = new TDirectoryListBox(&f);
  list->SetName("lbDirs");
  list->SetParent(&f);
  EXPECT_EQ(list->GetDirectory(), GetCurrentDir());
  int changes = 0;
  list->OnChange = [&](TObject*) { ++changes; };
  list->SetDirectory(Dir.string() + "/");
  // The slash at the end of the given path is dropped.
  EXPECT_EQ(list->GetDirectory(), Dir.string());
  EXPECT_EQ(changes, 1);
  std::vector<std::string> parts;
  for (auto& p : Dir) parts.push_back(p.string());
  TStrings& items = *list->GetItems();
  // One item for each step from the root down, plus the two subfolders. For /tmp/qor-forms-... the
  // path has three parts, "/", "tmp" and the folder itself, which makes five items. The file
  // file.db is not among them.
  ASSERT_EQ(items.GetCount(), static_cast<int>(parts.size()) + 2);
  EXPECT_EQ(items[0], "/");
  EXPECT_EQ(items[items.GetCount() - 2], "a");
  EXPECT_EQ(items[items.GetCount() - 1], "b");
  EXPECT_EQ(list->GetItemPath(0), "/");
  EXPECT_EQ(list->GetItemPath(items.GetCount() - 1), (Dir / "b").string());
  EXPECT_THROW(list->SetDirectory((Dir / "missing").string()), EInOutError);
  // A refused folder leaves the old one in place and reports no change, as the count of 2 after
  // the next call confirms.
  EXPECT_EQ(list->GetDirectory(), Dir.string());
  list->SetDirectory(Dir.string());  // the same folder is reported again
  EXPECT_EQ(changes, 2);
  list->SetDirectory("");  // nothing
  EXPECT_EQ(changes, 2);
  EXPECT_THROW(list->SetDrive('C'), EInOutError);
  // Choosing the only drive again neither reports a change nor leaves the folder: the count goes
  // from 2 to just 3 below, and "b" is still there to select.
  list->SetDrive('/');
  // A person opens a subfolder by selecting it.
  TScriptedInteraction script;
  script.Form().Select("lbDirs", "b");
  f.ShowModal();
  EXPECT_EQ(list->GetDirectory(), (Dir / "b").string());
  EXPECT_EQ(changes, 3);
}

TEST_F(FileControls, TheDriveBoxHoldsTheRootOnly) {
  TDriveComboBox drives(nullptr);
  EXPECT_EQ(drives.GetDrive(), '/');
  EXPECT_EQ(drives.GetItems()->GetCount(), 1);
  EXPECT_EQ(drives.GetText(), "/");
  int changes = 0;
  drives.OnChange = [&](TObject*) { ++changes; };
  drives.SetDrive('/');
  // The refusal leaves the drive as it was. Neither this call nor choosing the current drive again
  // fires OnChange, so the count stays 0.
  EXPECT_THROW(drives.SetDrive('D'), EInOutError);
  EXPECT_EQ(drives.GetDrive(), '/');
  EXPECT_EQ(changes, 0);
}

TEST_F(FileControls, TheOpenDialogChecksTheChoiceAndAsksAgain) {
  const std::string Cwd = GetCurrentDir();
  TOpenDialog d(nullptr);
  // Descriptions and patterns alternate, separated by bars, so four parts make two filter pairs.
  d.SetFilter("Databases (*.db)|*.db|All Files (*.*)|*.*");
  d.SetOptions({ofNoChangeDir, ofPathMustExist, ofFileMustExist});
  d.SetInitialDir(Dir.string());
  d.SetFileName("old.db");
  auto pairs = d.GetFilterPairs();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1], std::make_pair(std::string("All Files (*.*)"), std::string("*.*")));
  EXPECT_FALSE(d.Execute());  // nobody to ask
  {
    TScriptedInteraction script;
    // Relative names are looked up in the initial folder. Each choice that fails its check brings
    // up a message and the dialog asks again, so three bad names give three messages before
    // file.db is accepted.
    script.ChooseFile("nofolder/x.db");
    script.ChooseFile("missing.db");
    script.ChooseFile("a");  // a folder is no file
    script.ChooseFile("file.db");
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(d.GetFileName(), (Dir / "file.db").string());
    auto messages = script.Messages();
    ASSERT_EQ(messages.size(), 3u) << script.Transcript();
    EXPECT_NE(messages[0]->AtShow.find("Path does not exist"), std::string::npos);
    EXPECT_NE(messages[1]->AtShow.find("File not found"), std::string::npos);
    // The first record shows the dialog as it opened, with the preset file name and the first
    // filter marked as current.
    EXPECT_NE(script.Shown()[0].AtShow.find("file name [old.db]"), std::string::npos) << script.Shown()[0].AtShow;
    EXPECT_NE(script.Shown()[0].AtShow.find("> filter \"Databases (*.db)\" *.db"), std::string::npos);
    EXPECT_EQ(script.Unused(), 0);
  }
  TScriptedInteraction script;
  script.CancelFile();
  EXPECT_FALSE(d.Execute());
  // Cancelling keeps the name chosen by the last successful call.
  EXPECT_EQ(d.GetFileName(), (Dir / "file.db").string());
  // Refused choices with no more tries end as Cancel.
  script.ChooseFile("missing.db");
  EXPECT_FALSE(d.Execute());
  // ofNoChangeDir is set, so the program's current folder must be the same as before, although
  // files were chosen elsewhere.
  EXPECT_EQ(GetCurrentDir(), Cwd);
}

TEST(Forms, DestroyingControlsKeepsTheFormConsistent) {
  TNameDialog d(nullptr);
  d.SetActiveControl(d.Edit);
  EXPECT_EQ(d.GetActiveControl(), d.Edit);
  delete d.Group;  // takes the focus and the label's link with it; the children stay owned by the form
  EXPECT_EQ(d.GetActiveControl(), nullptr);
  // The edit is still alive, since the form owns it, and it has lost its parent instead of
  // pointing to a destroyed group.
  EXPECT_EQ(d.Edit->GetParent(), nullptr);
  delete d.Edit;
  // The label was in the deleted group too, so it is looked up through the form that owns it.
  auto* label = static_cast<TLabel*>(d.FindComponent("lblName"));
  ASSERT_NE(label, nullptr);
  // Destroying the edit clears the label's link to it, so a search by the label's text finds no
  // control and no stale pointer.
  EXPECT_EQ(label->GetFocusControl(), nullptr);
  EXPECT_EQ(d.FindControlFor("Name:"), nullptr);
  EXPECT_NE(d.Render().find("button btnOK"), std::string::npos);
  // A control cannot be its own parent, which would make the tree of controls a loop.
  EXPECT_THROW(d.OK->SetParent(d.OK), EInvalidOperation);
}

}  // namespace
