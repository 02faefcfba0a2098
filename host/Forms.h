// The application, the screen, forms and the headless controls of design-time
// dialogs. Nothing is drawn: a form is a tree of controls with captions,
// values, enabled states, a tab order and a focused control, and ShowModal
// hands the form to a pluggable interaction (a test's script, a tool's
// prompt) that acts as a person would: focus moves fire OnExit/OnEnter, typing
// fires OnChange, a button with a modal result closes the form. An exception
// from an event handler goes to Application->HandleException, as a message
// loop sends it, and the form stays open. Render() writes a form as text, in
// tab order, so a failing test shows the dialog as a person saw it.
//
// Ownership: controls are owned by their form (TComponent owner) and placed in
// a parent (a form, group box or panel); a parent that goes first detaches
// its children, a child that goes first leaves its parent. Forms and data
// modules enter Screen's lists when created and leave them when destroyed.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/Classes.h"
#include "host/Graphics.h"

namespace host {

// Message box flags and answers, numbered as the host environment numbers them.
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_OKCANCEL = 0x01;
inline constexpr int MB_ABORTRETRYIGNORE = 0x02;
inline constexpr int MB_YESNOCANCEL = 0x03;
inline constexpr int MB_YESNO = 0x04;
inline constexpr int MB_RETRYCANCEL = 0x05;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONSTOP = MB_ICONERROR;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;
inline constexpr int MB_DEFBUTTON1 = 0x000;
inline constexpr int MB_DEFBUTTON2 = 0x100;
inline constexpr int MB_DEFBUTTON3 = 0x200;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// A folder or drive that does not exist, as the file controls report it.
HOST_DECLARE_EXCEPTION(EInOutError, Exception);
// A scripted interaction asked for something no person could do on the form
// (a control that is not there, a step of the wrong kind).
HOST_DECLARE_EXCEPTION(EScriptError, Exception);

class TApplication : public TComponent {
 public:
  using TMessageBoxHandler = std::function<int(const std::string& Text, const std::string& Caption, int Flags)>;
  using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;
  using THelpHandler = std::function<bool(const std::string& Keyword)>;

  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  // Shows a modal message box. With OnMessageBox set, its answer is returned;
  // without, the text goes to standard error and the default button answers.
  int MessageBox(const std::string& Text, const std::string& Caption, int Flags);
  // The answer of the default button of a box with these flags.
  static int DefaultAnswer(int Flags);

  // Handles the exception being handled (or E): OnException when set,
  // otherwise ShowException. EAbort is silent.
  void HandleException(TObject* Sender);
  void HandleException(TObject* Sender, const std::exception& E);
  // A message box with the exception's message, the application's title and
  // an error icon.
  void ShowException(const std::exception& E);

  // Asks the help hook for Keyword; false when none is set or it declines.
  bool HelpKeyword(const std::string& Keyword);
  bool HelpContext(int Context);

  std::string GetTitle() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }

  TMessageBoxHandler OnMessageBox;
  TExceptionEvent OnException;
  THelpHandler OnHelp;
  std::function<bool(int Context)> OnHelpContext;

 private:
  std::string FTitle = "Application";
};

// The process's application object.
extern TApplication* const Application;

// ---- Enumerations of forms and controls ----------------------------------------------------------

using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = IDOK;
inline constexpr TModalResult mrCancel = IDCANCEL;
inline constexpr TModalResult mrAbort = IDABORT;
inline constexpr TModalResult mrRetry = IDRETRY;
inline constexpr TModalResult mrIgnore = IDIGNORE;
inline constexpr TModalResult mrYes = IDYES;
inline constexpr TModalResult mrNo = IDNO;
inline constexpr TModalResult mrAll = 8;
// "OK", "Cancel" ... for renderings and logs; the number for others.
std::string ModalResultName(TModalResult Value);

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

class TWinControl;
class TForm;
class TLabel;

// ---- Controls ------------------------------------------------------------------------------------

// Anything placed on a form. Caption and Text are one text, as in the host.
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* GetParent() const { return FParent; }
  // Moves the control into AParent's children (at the end of its tab order);
  // nullptr takes it out.
  virtual void SetParent(TWinControl* AParent);
  // The form the control is placed on, through its parents; nullptr when none.
  TForm* GetParentForm() const;

  const std::string& GetCaption() const { return FText; }
  void SetCaption(const std::string& Value) { SetText(Value); }
  const std::string& GetText() const { return FText; }
  virtual void SetText(const std::string& Value);
  bool GetEnabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value);
  bool GetVisible() const { return FVisible; }
  virtual void SetVisible(bool Value);
  // Visible and enabled, with every parent up to the form: a person can use it.
  bool IsReachable() const;

  int GetLeft() const { return FLeft; }
  int GetTop() const { return FTop; }
  int GetWidth() const { return FWidth; }
  int GetHeight() const { return FHeight; }
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  void SetLeft(int Value) { FLeft = Value; }
  void SetTop(int Value) { FTop = Value; }
  void SetWidth(int Value) { FWidth = Value; }
  void SetHeight(int Value) { FHeight = Value; }
  std::string Hint;

  // Fires OnClick.
  virtual void Click();
  TNotifyEvent OnClick;

  // The word a rendering uses for the control ("edit", "button" ...) and
  // what it shows after the name and label.
  virtual std::string RenderKind() const { return "control"; }
  virtual std::string RenderValue() const;

 protected:
  // The text changed (edits fire OnChange here).
  virtual void TextChanged() {}
  std::string FText;

 private:
  friend class TWinControl;
  TWinControl* FParent = nullptr;
  bool FEnabled = true;
  bool FVisible = true;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
};

// A control that can hold the focus and contain other controls.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int GetControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* GetControl(int Index) const;  // EListError out of range
  // Position among the parent's windowed children; setting it moves the
  // control there (clamped), as the host's TabOrder does.
  int GetTabOrder() const;
  void SetTabOrder(int Value);
  bool GetTabStop() const { return FTabStop; }
  void SetTabStop(bool Value) { FTabStop = Value; }
  // Windowed children in tab order.
  const std::vector<TWinControl*>& GetTabList() const { return FTabList; }
  // Every tab stop below this control, depth first in tab order.
  void GetTabOrderList(std::vector<TWinControl*>& List) const;

  // Reachable and a tab stop kind of control (containers are not focused).
  virtual bool CanFocus() const;
  bool Focused() const;
  // Gives the control the focus (OnExit of the one that had it, then OnEnter).
  // EInvalidOperation "Cannot focus a disabled or invisible window".
  void SetFocus();

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

 protected:
  friend class TForm;
  friend class TControl;
  virtual void DoEnter();
  virtual void DoExit();

 private:
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  std::vector<TControl*> FControls;    // all children, in insertion order
  std::vector<TWinControl*> FTabList;  // windowed children, in tab order
  bool FTabStop = true;
};

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);
  ~TLabel() override;
  // The control its accelerator focuses; a rendering shows the label with it.
  TWinControl* GetFocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* Value);
  std::string RenderKind() const override { return "label"; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TWinControl* FFocusControl = nullptr;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* AOwner);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  int GetMaxLength() const { return FMaxLength; }
  void SetMaxLength(int Value) { FMaxLength = Value < 0 ? 0 : Value; }
  char GetPasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char Value) { FPasswordChar = Value; }
  // Fired whenever the text changes, by a person or by code.
  TNotifyEvent OnChange;
  std::string RenderKind() const override { return "edit"; }
  std::string RenderValue() const override;

 protected:
  void TextChanged() override;

 private:
  bool FReadOnly = false;
  int FMaxLength = 0;
  char FPasswordChar = 0;
};

// Lines with a selected one (ItemIndex, -1 for none). Setting ItemIndex in
// code fires nothing; a person's selection fires OnClick.
class TListBox : public TWinControl {
 public:
  explicit TListBox(TComponent* AOwner);
  ~TListBox() override;
  TStringList* GetItems() const { return FItems.get(); }
  int GetItemIndex() const { return FItemIndex; }
  // -1 or an index of Items; anything else raises EListError.
  virtual void SetItemIndex(int Value);
  int GetCount() const { return FItems->GetCount(); }
  std::string RenderKind() const override { return "list"; }
  std::string RenderValue() const override;

 protected:
  std::unique_ptr<TStringList> FItems;
  int FItemIndex = -1;
};

// A drop-down list or an editable combo box. Setting ItemIndex in code fires
// nothing; a person's selection fires OnClick then OnChange; typing into an
// editable one fires OnChange.
class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;
  TStringList* GetItems() const { return FItems.get(); }
  int GetItemIndex() const { return FItemIndex; }
  virtual void SetItemIndex(int Value);  // -1 or an index of Items; the text follows
  TComboBoxStyle GetStyle() const { return FStyle; }
  void SetStyle(TComboBoxStyle Value) { FStyle = Value; }
  TNotifyEvent OnChange;
  std::string RenderKind() const override { return "combo"; }
  std::string RenderValue() const override;

 protected:
  void TextChanged() override;
  std::unique_ptr<TStringList> FItems;
  int FItemIndex = -1;
  TComboBoxStyle FStyle = csDropDown;
};

// Setting Checked or State fires OnClick when the state changes, in code too,
// as the host's check box does.
class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  bool GetChecked() const { return FState == cbChecked; }
  void SetChecked(bool Value) { SetState(Value ? cbChecked : cbUnchecked); }
  TCheckBoxState GetState() const { return FState; }
  void SetState(TCheckBoxState Value);
  std::string RenderKind() const override { return "check"; }
  std::string RenderValue() const override;

 private:
  TCheckBoxState FState = cbUnchecked;
};

// Click sets the form's ModalResult to the button's, then fires OnClick.
// Default answers Enter, Cancel answers Escape.
class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* AOwner);
  TModalResult GetModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  bool GetDefault() const { return FDefault; }
  void SetDefault(bool Value) { FDefault = Value; }
  bool GetCancel() const { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }
  void Click() override;
  std::string RenderKind() const override { return "button"; }
  std::string RenderValue() const override;

 private:
  TModalResult FModalResult = mrNone;
  bool FDefault = false;
  bool FCancel = false;
};

// Containers: they hold controls and are never focused themselves.
class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TComponent* AOwner);
  bool CanFocus() const override { return false; }
  std::string RenderKind() const override { return "group"; }
};

class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* AOwner);
  bool CanFocus() const override { return false; }
  std::string RenderKind() const override { return "panel"; }
};

class TImage : public TControl {
 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;
  TPicture* GetPicture() const { return FPicture.get(); }
  std::string RenderKind() const override { return "image"; }
  std::string RenderValue() const override;

 private:
  std::unique_ptr<TPicture> FPicture;
};

// The folders of a drive. Items are the folders from the root down to the
// current one, then the current one's subfolders, sorted. Setting Directory
// (in code or by a person opening an item) fires OnChange, also for the
// folder it shows already; a folder that does not exist raises EInOutError
// and changes nothing. It starts at the process's current folder and never
// changes the current folder itself.
// Platform: folders are written with "/" and there is one drive, '/'.
class TDirectoryListBox : public TListBox {
 public:
  explicit TDirectoryListBox(TComponent* AOwner);
  const std::string& GetDirectory() const { return FDirectory; }
  void SetDirectory(const std::string& Value);
  char GetDrive() const { return FDrive; }
  // Only the root drive '/' exists; other drives raise EInOutError.
  void SetDrive(char Value);
  // Reads the folder's subfolders again.
  void Update();
  // The folder a line stands for.
  std::string GetItemPath(int Index) const;
  // Opens the selected line, as a double-click does.
  void OpenCurrent();
  TNotifyEvent OnChange;
  std::string RenderKind() const override { return "folders"; }
  std::string RenderValue() const override;

 private:
  void Fill();
  std::string FDirectory;
  char FDrive = '/';
  int FAncestorLines = 0;
};

// The drives of the machine; here the single root drive '/'. Setting Drive to
// another one raises EInOutError; a change fires OnChange.
class TDriveComboBox : public TComboBox {
 public:
  explicit TDriveComboBox(TComponent* AOwner);
  char GetDrive() const { return FDrive; }
  void SetDrive(char Value);
  void SetItemIndex(int Value) override;
  std::string RenderKind() const override { return "drives"; }

 private:
  char FDrive = '/';
};

// ---- Forms ---------------------------------------------------------------------------------------

class TModalInteraction;

// A form. A derived form builds its controls in its constructor and then
// calls DoCreate (OnCreate); its destructor calls DoDestroy first thing.
class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  TFormBorderStyle GetBorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value) { FBorderStyle = Value; }
  TPosition GetPosition() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }
  TModalResult GetModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  bool GetModal() const { return FModal; }

  // The focused control; setting it moves the focus (OnExit, OnEnter). An
  // exception from OnExit keeps the focus where it was and propagates.
  TWinControl* GetActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* Value);
  // The enabled, visible default (or cancel) button, or nullptr.
  TButton* GetDefaultButton() const;
  TButton* GetCancelButton() const;

  // Shows the form modally: OnShow, the focus to ActiveControl or the first
  // tab stop, then the screen's interaction acts on it until ModalResult is
  // set and the form agrees to close (OnCloseQuery, OnClose). When the
  // interaction stops without closing it, the form is closed as by its close
  // box (mrCancel). Without an interaction the form is written to standard
  // error and cancelled. EInvalidOperation when already showing modally.
  TModalResult ShowModal();
  // A modal form: ModalResult := mrCancel. Otherwise hides it.
  void Close();
  // For interactions: when ModalResult is set, asks the form to close
  // (OnCloseQuery, OnClose; caNone or a refusal resets ModalResult) and
  // answers whether the modal loop ends.
  bool ModalDone();

  // The control a person means by Name: a control's name, a caption (with
  // or without its '&'), or a label's caption (with or without a trailing
  // ':') meaning the label's FocusControl. nullptr when none.
  TControl* FindControlFor(const std::string& Name) const;
  // The form as text: the caption line, then each control in tab order with
  // its kind, name, label, value and state; "> " marks the focused control.
  std::string Render() const;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  std::function<void(TObject* Sender, TCloseAction& Action)> OnClose;
  std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;
  std::string RenderKind() const override { return "form"; }

 protected:
  void DoCreate();
  void DoDestroy();
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TControl;
  friend class TWinControl;
  void CloseModal();
  void ForgetControl(TControl* AControl);
  TFormBorderStyle FBorderStyle = bsSizeable;
  TPosition FPosition = poDesigned;
  TModalResult FModalResult = mrNone;
  bool FModal = false;
  bool FDestroyed = false;
  TWinControl* FActiveControl = nullptr;
};

class TDataModule : public TComponent {
 public:
  explicit TDataModule(TComponent* AOwner);
  ~TDataModule() override;
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
};

// The open-file dialog. Execute asks the screen's interaction for a file;
// the dialog then checks the choice against its options (ofPathMustExist,
// ofFileMustExist), tells the person what is wrong in a message box and asks
// again. A chosen name is made absolute against InitialDir (or the current
// folder). The process's current folder is never changed, so ofNoChangeDir
// always holds.
enum TOpenOption {
  ofReadOnly,
  ofOverwritePrompt,
  ofHideReadOnly,
  ofNoChangeDir,
  ofShowHelp,
  ofNoValidate,
  ofAllowMultiSelect,
  ofExtensionDifferent,
  ofPathMustExist,
  ofFileMustExist,
  ofCreatePrompt,
  ofShareAware,
  ofNoReadOnlyReturn,
  ofNoTestFileCreate,
  ofNoNetworkButton,
  ofNoLongNames,
  ofOldStyleDialog,
  ofNoDereferenceLinks,
  ofEnableIncludeNotify,
  ofEnableSizing,
  ofDontAddToRecent,
  ofForceShowHidden
};
using TOpenOptions = TSet<TOpenOption>;

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner);
  ~TOpenDialog() override;

  // True with FileName set when the person chose an acceptable file.
  bool Execute();

  const std::string& GetFileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  // "Description|mask|Description|mask"; a mask may hold several patterns
  // separated by ';'.
  const std::string& GetFilter() const { return FFilter; }
  void SetFilter(const std::string& Value) { FFilter = Value; }
  // The (description, mask) pairs of Filter.
  std::vector<std::pair<std::string, std::string>> GetFilterPairs() const;
  int GetFilterIndex() const { return FFilterIndex; }  // 1-based
  void SetFilterIndex(int Value) { FFilterIndex = Value; }
  const std::string& GetInitialDir() const { return FInitialDir; }
  void SetInitialDir(const std::string& Value) { FInitialDir = Value; }
  const std::string& GetTitle() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }
  const std::string& GetDefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const std::string& Value) { FDefaultExt = Value; }
  TOpenOptions GetOptions() const { return FOptions; }
  void SetOptions(TOpenOptions Value) { FOptions = Value; }
  // The dialog as text: title, file name, filters and options.
  std::string Render() const;

 private:
  std::string FFileName, FFilter, FInitialDir, FTitle, FDefaultExt;
  int FFilterIndex = 1;
  TOpenOptions FOptions{ofHideReadOnly, ofEnableSizing};
};

// What acts for the person at a modal form or file dialog.
class TModalInteraction {
 public:
  virtual ~TModalInteraction() = default;
  // Acts on Form until Form.ModalDone() answers true, or returns to close it.
  virtual void RunModal(TForm& Form) = 0;
  // The file the person picks in Dialog, or false for Cancel. Called again
  // after a choice the dialog refused.
  virtual bool ChooseFile(TOpenDialog& Dialog, std::string& FileName) = 0;
  // ShowModal is done with Form (also when it ends by an exception).
  virtual void ModalClosed(TForm& Form) { (void)Form; }
};

class TScreen : public TObject {
 public:
  TScreen();
  ~TScreen() override;
  int GetFormCount() const { return static_cast<int>(FForms.size()); }
  TForm* GetForm(int Index) const;  // in creation order; EListError out of range
  TForm* Forms(int Index) const { return GetForm(Index); }
  int GetDataModuleCount() const { return static_cast<int>(FDataModules.size()); }
  TDataModule* GetDataModule(int Index) const;
  TDataModule* DataModules(int Index) const { return GetDataModule(Index); }
  // The innermost form being shown modally, or nullptr.
  TForm* GetActiveForm() const { return FModalForms.empty() ? nullptr : FModalForms.back(); }
  int GetWidth() const { return 1024; }
  int GetHeight() const { return 768; }

  TModalInteraction* GetInteraction() const { return FInteraction; }
  // Installs Value (nullptr: none) and returns the one it replaces.
  TModalInteraction* SetInteraction(TModalInteraction* Value);

 private:
  friend class TForm;
  friend class TDataModule;
  std::vector<TForm*> FForms;
  std::vector<TDataModule*> FDataModules;
  std::vector<TForm*> FModalForms;
  TModalInteraction* FInteraction = nullptr;
};

// The process's screen.
extern TScreen* const Screen;

// ---- Acting for a person -------------------------------------------------------------------------

// A person at a form: each action reaches the control as a person would (a
// disabled or hidden control refuses and the action returns false), moves the
// focus first where a click would, and sends exceptions from handlers to
// Application->HandleException. Controls are found with FindControlFor; a
// name that matches nothing raises EScriptError. Every action is logged.
class TFormUser {
 public:
  TFormUser(TForm& AForm, std::vector<std::string>* ALog = nullptr) : F(AForm), FLog(ALog) {}
  bool Focus(const std::string& Control);
  // Focuses an edit (or editable combo box) and replaces its text.
  bool Type(const std::string& Control, const std::string& Text);
  // Selects the line with this text (exactly, else ignoring case) of a list,
  // combo box, folder list (which opens it) or drive box.
  bool Select(const std::string& Control, const std::string& Item);
  bool SelectIndex(const std::string& Control, int Index);
  // Clicks a check box when its state differs from Checked.
  bool Check(const std::string& Control, bool Checked);
  // Clicks a button or check box with the mouse (the focus moves to it).
  bool Press(const std::string& Control);
  // The keyboard's Enter and Escape: the default and cancel buttons, the
  // focus staying where it is.
  bool PressEnter();
  bool PressEscape();
  TForm& Form() { return F; }

 private:
  TControl& Find(const std::string& Control) const;
  bool Reach(TControl& C, const std::string& What);
  bool MoveFocus(TControl& C);
  bool Guard(TControl& C, const std::function<void()>& Action);
  void Log(const std::string& Line);
  TForm& F;
  std::vector<std::string>* FLog;
};

// A script of what the person does at each modal form and file dialog, in the
// order they appear. It installs itself as the screen's interaction and
// answers message boxes while it lives, and records everything shown.
class TScriptedInteraction : public TModalInteraction {
 public:
  class TFormScript {
   public:
    TFormScript& Focus(std::string Control);
    TFormScript& Type(std::string Control, std::string Text);
    TFormScript& Select(std::string Control, std::string Item);
    TFormScript& SelectIndex(std::string Control, int Index);
    TFormScript& Check(std::string Control, bool Checked);
    TFormScript& Press(std::string Control);
    TFormScript& PressEnter();
    TFormScript& PressEscape();
    // The test's own look at the form, or an action of its own.
    TFormScript& Do(std::function<void(TForm&)> Step);
    // Records the form's rendering at this point.
    TFormScript& Snapshot();

   private:
    friend class TScriptedInteraction;
    struct Step {
      std::string Text;  // for the log
      std::function<bool(TFormUser&)> Run;
    };
    std::string Caption;
    std::vector<Step> Steps;
  };

  // What was shown: a modal form, an open-file dialog or a message box.
  struct TShown {
    std::string Kind;       // "form", "open", "message"
    std::string Caption;    // form caption, dialog title or message caption
    std::string ClassName;  // the form's class
    std::string AtShow;     // rendering when shown (the message text for a box)
    std::string AtClose;    // rendering when closed
    std::vector<std::string> Log;
    TModalResult Result = mrNone;  // the form's result, or the box's answer
  };

  TScriptedInteraction();
  ~TScriptedInteraction() override;

  // Steps for the next modal form; a caption, when given, must match.
  TFormScript& Form(std::string ExpectedCaption = {});
  // The next open-file dialog: the person picks FileName, or cancels.
  void ChooseFile(std::string FileName);
  void CancelFile();
  // The answer to the next message box (the default button otherwise).
  void Answer(int Id);

  const std::deque<TShown>& Shown() const { return FShown; }
  // Forms shown, in order.
  std::vector<const TShown*> Forms() const;
  std::vector<const TShown*> Messages() const;
  // Scripted forms, files, answers and steps left unused.
  int Unused() const;
  // Everything shown and done, for a failure message.
  std::string Transcript() const;

  void RunModal(TForm& Form) override;
  bool ChooseFile(TOpenDialog& Dialog, std::string& FileName) override;
  void ModalClosed(TForm& Form) override;

 private:
  struct Entry {
    enum { kForm, kFile } Kind;
    TFormScript Script;
    bool Cancel = false;
    std::string FileName;
  };
  int OnMessage(const std::string& Text, const std::string& Caption, int Flags);
  std::deque<Entry> FEntries;  // a deque: Form() hands out references
  size_t FNext = 0;
  std::vector<int> FAnswers;
  size_t FNextAnswer = 0;
  int FUnusedSteps = 0;
  std::deque<TShown> FShown;  // a deque: logs are written through references
  std::vector<size_t> FOpen;  // indexes in FShown of the forms being shown
  TModalInteraction* FPrevious = nullptr;
  TApplication::TMessageBoxHandler FPreviousBox;
};

}  // namespace host
