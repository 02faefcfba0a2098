// The application, the screen, forms, headless controls, the open-file dialog
// and the interactions that act for a person.
#include "host/Forms.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/System.h"

namespace host {

// ---- TApplication --------------------------------------------------------------------------------

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}
TApplication::~TApplication() = default;

// The low four bits of Flags pick the row of buttons and bits 8 to 11 pick the default button in
// it. Flags of 0x104 give row 4 and column 1, which is IDNO.
int TApplication::DefaultAnswer(int Flags) {
  // A set with fewer than three buttons repeats its last one, so a default index from 0 to 2 lands
  // on a button the box really has.
  static const int kButtons[6][3] = {{IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},
                                     {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
                                     {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL}};
  int kind = Flags & 0x0F;
  // Values outside the table fall back to row 0 and column 0 rather than reading past its end.
  if (kind > 5) kind = 0;
  int def = (Flags >> 8) & 0x0F;
  if (def > 2) def = 0;
  return kButtons[kind][def];
}

// A handler in OnMessageBox takes over completely. Without one the text goes to stderr and the
// default button is returned at once, so the call does not wait for anybody.
int TApplication::MessageBox(const std::string& Text, const std::string& Caption, int Flags) {
  if (OnMessageBox) return OnMessageBox(Text, Caption, Flags);
  std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Text.c_str());
  return DefaultAnswer(Flags);
}

// Has to be called from inside a catch block, because it picks up the exception being handled at
// that moment. Outside one there is nothing to report and it returns silently.
void TApplication::HandleException(TObject* Sender) {
  std::exception_ptr e = std::current_exception();
  if (!e) return;
  try {
    // Rethrowing is how the stored exception gets its type back, so that the overload below can
    // tell an EAbort from other exceptions.
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    HandleException(Sender, ex);
  } catch (...) {
    HandleException(Sender, Exception("Unknown exception"));
  }
}

void TApplication::HandleException(TObject* Sender, const std::exception& E) {
  // EAbort ends an operation silently: neither OnException nor a message box hears of it.
  if (dynamic_cast<const EAbort*>(&E)) return;
  if (OnException) {
    OnException(Sender, E);
  } else {
    ShowException(E);
  }
}

// The text gets a closing full stop if it lacks one: "File not found" is shown as "File not
// found.", while an empty text stays empty.
void TApplication::ShowException(const std::exception& E) {
  std::string msg = E.what();
  if (!msg.empty() && msg.back() != '.') msg += '.';
  MessageBox(msg, FTitle, MB_OK | MB_ICONERROR);
}

bool TApplication::HelpKeyword(const std::string& Keyword) { return OnHelp ? OnHelp(Keyword) : false; }

bool TApplication::HelpContext(int Context) { return OnHelpContext ? OnHelpContext(Context) : false; }

namespace {
// The screen is made first so that it outlives the application: forms the
// application still owns at exit leave the screen's list as they go.
TScreen gScreen;
TApplication gApplication(nullptr);
}  // namespace

// Constant-initialized, so valid even during other libraries' static setup.
TApplication* const Application = &gApplication;
TScreen* const Screen = &gScreen;

// The names are indexed by the value itself, so their order has to follow the mr constants from
// mrNone to mrAll. A result outside that range is given as its number.
std::string ModalResultName(TModalResult Value) {
  static const char* const kNames[] = {"None", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", "All"};
  if (Value >= 0 && Value <= mrAll) return kNames[Value];
  return IntToStr(Value);
}

namespace {

// Turns a caption with accelerator marks into the text a person reads: "&Open" becomes "Open" and
// "Save && Close" becomes "Save & Close". A single mark at the very end is dropped.
std::string StripAmpersand(const std::string& S) {
  std::string out;
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '&') {
      if (i + 1 < S.size() && S[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += S[i];
  }
  return out;
}

std::string Quoted(const std::string& S) { return "\"" + S + "\""; }

// Lines of a list for a rendering: the selected one between asterisks, long
// lists cut after a dozen lines.
std::string RenderLines(const TStrings& Items, int Selected) {
  constexpr int kShown = 12;
  std::string out = "{";
  int n = Items.GetCount();
  for (int i = 0; i < n && i < kShown; ++i) {
    if (i) out += " | ";
    out += i == Selected ? "*" + Items.Get(i) + "*" : Items.Get(i);
  }
  if (n > kShown) {
    // With 20 items the first 12 are written, followed by "... 20 lines".
    out += " | ... " + IntToStr(n) + " lines";
    // A selection past the cut would otherwise not show in the rendering, so it is named
    // separately.
    if (Selected >= kShown) out += ", *" + Items.Get(Selected) + "* selected";
  }
  return out + "}";
}

// -1 is accepted because it means that nothing is selected. With a Count of 3 the valid values are
// -1 to 2.
void CheckItemIndex(int Value, int Count) {
  if (Value < -1 || Value >= Count) throw EListError(Format("List index out of bounds (%d)", Value));
}

}  // namespace

// ---- TControl ------------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

// For a TWinControl this finds FParent already null, since its own destructor has run first and
// has left the parent.
TControl::~TControl() {
  if (FParent) FParent->RemoveControl(this);
}

// The walk up from the new parent refuses a control that would end up inside itself, which would
// make the upward loops in this code endless. It runs before any list is touched, so a refused
// call leaves the control where it was.
void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  for (TWinControl* p = AParent; p; p = p->FParent)
    if (p == this) throw EInvalidOperation("A control cannot have itself as its parent");
  // The old parent has to let go first: RemoveControl clears FParent and drops a focus inside the
  // control, and InsertControl then sets the new link. The control arrives at the end of the new
  // parent's lists.
  if (FParent) FParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

// Climbs to the topmost ancestor and returns it if it is a form, otherwise null. A form placed
// inside another one therefore reports the outer form.
TForm* TControl::GetParentForm() const {
  const TControl* c = this;
  while (c->FParent) c = c->FParent;
  // While ~TWinControl runs for a form, the object no longer counts as a TForm, so the cast gives
  // null and no form method is called on the half-destroyed object.
  return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

// Setting the text it already has does nothing, so change handlers run on real changes. FText is
// stored before TextChanged, and a handler reads the new value.
void TControl::SetText(const std::string& Value) {
  if (Value == FText) return;
  FText = Value;
  TextChanged();
}

// Changes the flag and nothing else: the focus is not moved. Code that needs a usable control asks
// IsReachable or CanFocus at the time of use.
void TControl::SetEnabled(bool Value) { FEnabled = Value; }
void TControl::SetVisible(bool Value) { FVisible = Value; }

// The control and its ancestors up to the top must be both enabled and visible. Disabling a panel
// thus makes the controls inside it unreachable though their own flags stay set.
bool TControl::IsReachable() const {
  for (const TControl* c = this; c; c = c->FParent)
    if (!c->FEnabled || !c->FVisible) return false;
  return true;
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

std::string TControl::RenderValue() const { return Quoted(FText); }

// ---- TWinControl ---------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  // The form forgets a focus inside this control while the children still
  // lead up to it; then the children are let go.
  if (TForm* f = GetParentForm()) f->ForgetControl(this);
  // The links are cleared directly because RemoveControl would erase from FControls while this
  // loop walks it. The children are not deleted here, and with a null FParent their own
  // destructors will not call back into this object.
  for (TControl* c : FControls) c->FParent = nullptr;
  FControls.clear();
  FTabList.clear();
  if (FParent) FParent->RemoveControl(this);
}

TControl* TWinControl::GetControl(int Index) const {
  if (Index < 0 || Index >= GetControlCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FControls[static_cast<size_t>(Index)];
}

// Does not detach the control from a former parent; SetParent does that first. Controls that are
// not windowed, such as labels and images, join FControls but get no place in the tab order.
void TWinControl::InsertControl(TControl* AControl) {
  FControls.push_back(AControl);
  AControl->FParent = this;
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) FTabList.push_back(w);
}

// Unlinks the control without deleting it. The form is told as well, so that its active control
// does not point into a part that has left.
void TWinControl::RemoveControl(TControl* AControl) {
  FControls.erase(std::remove(FControls.begin(), FControls.end(), AControl), FControls.end());
  FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), AControl), FTabList.end());
  if (TForm* f = GetParentForm()) f->ForgetControl(AControl);
  AControl->FParent = nullptr;
}

// The tab order is the position in the parent's FTabList and is not stored in the control. Without
// a parent it is -1.
int TWinControl::GetTabOrder() const {
  TWinControl* p = GetParent();
  if (!p) return -1;
  auto it = std::find(p->FTabList.begin(), p->FTabList.end(), this);
  return it == p->FTabList.end() ? -1 : static_cast<int>(it - p->FTabList.begin());
}

// The control is taken out before the position is worked out, so Value counts among its siblings
// alone. With three controls and a Value of 9, two remain, the clamp gives 2 and the control goes
// last.
void TWinControl::SetTabOrder(int Value) {
  TWinControl* p = GetParent();
  if (!p) return;
  auto& list = p->FTabList;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  int at = std::clamp(Value, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + at, this);
}

// Appends in depth-first order: a container comes right before its own children, and they come
// before its next sibling. The list is not cleared first, which the recursion depends on.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) const {
  for (TWinControl* w : FTabList) {
    List.push_back(w);
    w->GetTabOrderList(List);
  }
}

// The tab stop plays no part here: a control that Tab skips can still take the focus when asked
// directly.
bool TWinControl::CanFocus() const { return IsReachable(); }

bool TWinControl::Focused() const {
  TForm* f = GetParentForm();
  return f && f->GetActiveControl() == this;
}

// Being unreachable or not standing on a form is an error here. The actual change, with its exit
// and enter events, is left to the form's SetActiveControl.
void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  TForm* f = GetParentForm();
  if (!f) throw EInvalidOperation(Format("Control '%s' has no parent window", GetName()));
  f->SetActiveControl(this);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// ---- The controls --------------------------------------------------------------------------------

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner) {}

// Going through the setter also withdraws the free notification that was registered with the
// linked control.
TLabel::~TLabel() { SetFocusControl(nullptr); }

// The registration moves together with the pointer: the old control is released and the new one
// registered, so Notification can clear the link when that control is destroyed.
void TLabel::SetFocusControl(TWinControl* Value) {
  if (Value == FFocusControl) return;
  if (FFocusControl) RemoveFreeNotification(FFocusControl);
  FFocusControl = Value;
  if (Value) FreeNotification(Value);
}

// Clears the link when the linked control goes away, so that FindControlFor and the rendering do
// not follow a dangling pointer.
void TLabel::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
  TControl::Notification(AComponent, Operation);
}

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) {}

// Reached from SetText, so OnChange runs for a change made by code just as for one made by
// TFormUser::Type.
void TEdit::TextChanged() {
  if (OnChange) OnChange(this);
}

// With a password character the text is replaced by as many of those characters as it has bytes:
// "abc" with '*' shows as [***]. The transcript then holds the length but not the text.
std::string TEdit::RenderValue() const {
  std::string shown = FPasswordChar ? std::string(FText.size(), FPasswordChar) : FText;
  return "[" + shown + "]" + (FReadOnly ? " read-only" : "");
}

TListBox::TListBox(TComponent* AOwner) : TWinControl(AOwner), FItems(std::make_unique<TStringList>()) {
  // Lines taken away take the selection with them, as the host's list does.
  FItems->OnChange = [this](TObject*) {
    if (FItemIndex >= FItems->GetCount()) FItemIndex = -1;
  };
}

TListBox::~TListBox() = default;

// Runs neither Click nor another event. A caller acting for a person, such as
// TFormUser::SelectIndex, calls Click itself.
void TListBox::SetItemIndex(int Value) {
  CheckItemIndex(Value, FItems->GetCount());
  FItemIndex = Value;
}

std::string TListBox::RenderValue() const { return RenderLines(*FItems, FItemIndex); }

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner), FItems(std::make_unique<TStringList>()) {
  FItems->OnChange = [this](TObject*) {
    if (FItemIndex >= FItems->GetCount()) {
      FItemIndex = -1;
      // In this style the text stands for the chosen line, so it goes with the selection. In the
      // other styles it may be typed text and is kept.
      if (FStyle == csDropDownList) FText.clear();
    }
  };
}

TComboBox::~TComboBox() = default;

// The index is checked before anything changes, so a bad value leaves selection and text as they
// were. -1 clears both.
void TComboBox::SetItemIndex(int Value) {
  CheckItemIndex(Value, FItems->GetCount());
  FItemIndex = Value;
  // The text follows without OnChange, as the host's combo box does in code.
  FText = Value >= 0 ? FItems->Get(Value) : std::string();
}

// In the styles with free text the selection follows what was typed, and text that matches no line
// leaves nothing selected. OnChange comes last and so sees text and index in agreement.
void TComboBox::TextChanged() {
  if (FStyle != csDropDownList) FItemIndex = FItems->IndexOf(FText);
  if (OnChange) OnChange(this);
}

std::string TComboBox::RenderValue() const {
  return "[" + FText + "] of " + IntToStr(FItems->GetCount()) + (FItems->GetCount() == 1 ? " item" : " items");
}

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) {}

// Click runs on a change made by code too, after FState is stored, so OnClick reads the new state.
// Setting the present state again runs nothing.
void TCheckBox::SetState(TCheckBoxState Value) {
  if (Value == FState) return;
  FState = Value;
  Click();
}

std::string TCheckBox::RenderValue() const {
  // Indexed by FState, so the order of these marks has to match TCheckBoxState.
  static const char* const kBoxes[] = {"[ ]", "[x]", "[-]"};
  return std::string(kBoxes[FState]) + " " + Quoted(FText);
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {}

// The form receives the result before OnClick runs, so a handler can still alter it or set mrNone
// to keep the form open. Nothing closes here: the form acts on the result when ModalDone is next
// called.
void TButton::Click() {
  if (TForm* f = GetParentForm()) f->SetModalResult(FModalResult);
  TControl::Click();
}

std::string TButton::RenderValue() const {
  std::string out = Quoted(FText);
  std::vector<std::string> notes;
  if (FDefault) notes.push_back("default");
  if (FCancel) notes.push_back("cancel");
  if (FModalResult != mrNone) notes.push_back("closes with " + ModalResultName(FModalResult));
  // The first note opens the bracket and later ones follow a comma, giving for example "OK"
  // (default, closes with OK). The return line adds the closing bracket if there were notes.
  for (size_t i = 0; i < notes.size(); ++i) out += (i ? ", " : " (") + notes[i];
  return notes.empty() ? out : out + ")";
}

// The box itself is passed over when ShowModal looks for the first control to focus, while
// GetTabOrderList still descends into it and finds its children.
TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) { SetTabStop(false); }
TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner) { SetTabStop(false); }

TImage::TImage(TComponent* AOwner) : TControl(AOwner), FPicture(std::make_unique<TPicture>()) {}
TImage::~TImage() = default;

std::string TImage::RenderValue() const {
  TGraphic* g = FPicture->GetGraphic();
  if (!g || g->GetEmpty()) return "(no picture)";
  // The first letter of the class name is cut off, so a TBitmap of 32 by 16 shows as (Bitmap
  // 32x16).
  return "(" + g->ClassName().substr(1) + " " + IntToStr(g->GetWidth()) + "x" + IntToStr(g->GetHeight()) + ")";
}

// ---- File controls -------------------------------------------------------------------------------

namespace {

// An absolute folder name without a trailing '/' (except the root).
std::string NormalFolder(const std::string& Value) {
  // The error code form of absolute does not throw for a system error; if it fails, the name is
  // used as it was given.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(Value), ec);
  if (ec) p = std::filesystem::path(Value);
  // Works on the text alone, without looking at the disk or following links: "/home/a/../b/"
  // becomes "/home/b/", and the loop below then takes off the last slash.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "/" : s;
}

// Splits at the slashes and skips empty pieces: "/usr/local" gives "usr" and "local", and "/"
// gives an empty list.
std::vector<std::string> FolderParts(const std::string& Folder) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < Folder.size()) {
    size_t j = Folder.find('/', i);
    if (j == std::string::npos) j = Folder.size();
    if (j > i) parts.push_back(Folder.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(TComponent* AOwner) : TListBox(AOwner) {
  // Fill reads FDirectory, so it has to be set first. The root stands in when the current folder
  // is not known.
  FDirectory = NormalFolder(GetCurrentDir().empty() ? std::string("/") : GetCurrentDir());
  Fill();
}

void TDirectoryListBox::Fill() {
  FItems->BeginUpdate();
  FItems->Clear();
  FItems->Add("/");
  std::vector<std::string> parts = FolderParts(FDirectory);
  for (const auto& p : parts) FItems->Add(p);
  FAncestorLines = FItems->GetCount();
  std::vector<std::string> subs;
  std::error_code ec;
  // Errors end the reading instead of being thrown. A folder that cannot be opened shows just its
  // ancestor lines, and names found before a failure are kept.
  for (std::filesystem::directory_iterator
           it(FDirectory, std::filesystem::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    // A second error code keeps a failure on one entry apart from the loop's own: that entry is
    // skipped and the reading goes on. Links that lead to folders are listed too.
    std::error_code ec2;
    if (it->is_directory(ec2) && !ec2) subs.push_back(it->path().filename().string());
  }
  // The file system returns entries in no particular order, so they are sorted to give a stable
  // list.
  std::sort(subs.begin(), subs.end(),
            [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
  for (const auto& s : subs) FItems->Add(s);
  FItems->EndUpdate();
  // Selects the current folder, the last ancestor line. This stands after EndUpdate so that a
  // reset of the index by the list's change handler cannot undo it.
  FItemIndex = FAncestorLines - 1;
}

// An empty name is ignored. A folder that does not exist throws before FDirectory changes, and the
// message quotes the name as the caller gave it.
void TDirectoryListBox::SetDirectory(const std::string& Value) {
  if (Value.empty()) return;
  std::string dir = NormalFolder(Value);
  if (!DirectoryExists(dir)) throw EInOutError(Format("Folder \"%s\" not found", Value));
  // The same folder again is read again and reported again: whoever follows
  // OnChange learns the folder either way.
  FDirectory = dir;
  // The lines are rebuilt before OnChange, so a handler finds the list and the folder in
  // agreement.
  Fill();
  if (OnChange) OnChange(this);
}

void TDirectoryListBox::SetDrive(char Value) {
  if (Value != '/') throw EInOutError(Format("Drive %s: does not exist", std::string(1, Value)));
  FDrive = Value;
}

void TDirectoryListBox::Update() { Fill(); }

std::string TDirectoryListBox::GetItemPath(int Index) const {
  if (Index < 0 || Index >= FItems->GetCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  // The root already ends in a slash, so it is replaced by an empty string here; otherwise a
  // subfolder of it would come out as "//bin".
  if (Index >= FAncestorLines) return (FDirectory == "/" ? std::string() : FDirectory) + "/" + FItems->Get(Index);
  std::string path;
  for (int i = 1; i <= Index; ++i) path += "/" + FItems->Get(i);
  return path.empty() ? "/" : path;
}

// SetDirectory refills the list, so the old line numbers no longer apply afterwards. The folder
// just opened becomes the last ancestor line and the selected one.
void TDirectoryListBox::OpenCurrent() {
  if (FItemIndex >= 0) SetDirectory(GetItemPath(FItemIndex));
}

std::string TDirectoryListBox::RenderValue() const { return FDirectory + " " + RenderLines(*FItems, FItemIndex); }

TDriveComboBox::TDriveComboBox(TComponent* AOwner) : TComboBox(AOwner) {
  FStyle = csDropDownList;
  FItems->Add("/");
  // The base method is named directly so that the first selection does not pass through SetDrive.
  TComboBox::SetItemIndex(0);
}

void TDriveComboBox::SetDrive(char Value) {
  if (Value != '/') throw EInOutError(Format("Drive %s: does not exist", std::string(1, Value)));
  // Choosing the present drive again stays silent, unlike choosing the same folder again in the
  // directory list.
  if (Value == FDrive) return;
  FDrive = Value;
  if (OnChange) OnChange(this);
}

// The first character of the line is the drive. SetDrive reports a change through OnChange itself,
// which is why SelectIndex does not call OnChange for this kind of combo box.
void TDriveComboBox::SetItemIndex(int Value) {
  TComboBox::SetItemIndex(Value);
  if (Value >= 0 && !FItems->Get(Value).empty()) SetDrive(FItems->Get(Value)[0]);
}

// ---- TForm ---------------------------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
  SetTabStop(false);
  // The screen keeps a plain pointer and does not own the form; the destructor takes it out again.
  Screen->FForms.push_back(this);
}

TForm::~TForm() {
  FDestroyed = true;
  auto& forms = Screen->FForms;
  // A form destroyed while it is shown modally has to leave the modal list as well, or the screen
  // would keep a dangling pointer.
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  auto& modal = Screen->FModalForms;
  modal.erase(std::remove(modal.begin(), modal.end(), this), modal.end());
  FActiveControl = nullptr;
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TForm::DoDestroy() {
  if (OnDestroy) OnDestroy(this);
}

void TForm::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FActiveControl) FActiveControl = nullptr;
  TWinControl::Notification(AComponent, Operation);
}

// The focus is dropped without OnExit. Called when a control leaves its parent and when a windowed
// control is destroyed.
void TForm::ForgetControl(TControl* AControl) {
  if (FActiveControl == AControl) FActiveControl = nullptr;
  // A container leaving takes the focus of its children with it.
  for (TWinControl* p = FActiveControl ? FActiveControl->GetParent() : nullptr; p; p = p->GetParent())
    if (p == AControl) FActiveControl = nullptr;
}

// Works in two ways. Before the form is modal it just notes the control, without events and
// without asking whether it can take the focus; ShowModal looks at that later. While modal it
// moves the focus, with OnExit for the old control and OnEnter for the new.
void TForm::SetActiveControl(TWinControl* Value) {
  if (Value == FActiveControl) return;
  if (Value && Value->GetParentForm() != this)
    throw EInvalidOperation("Invalid parameter: the control is not on this form");
  if (!FModal) {
    FActiveControl = Value;
    return;
  }
  if (Value && !Value->CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  if (FActiveControl) FActiveControl->DoExit();  // an exception here keeps the focus
  // Stored before DoEnter, so an OnEnter handler already finds its control focused, and an
  // exception from it does not take the focus back.
  FActiveControl = Value;
  if (Value) Value->DoEnter();
}

// The first match in tab order wins. A default button that is disabled or hidden, itself or
// through a container, is passed over.
TButton* TForm::GetDefaultButton() const {
  std::vector<TWinControl*> all;
  GetTabOrderList(all);
  for (TWinControl* w : all)
    if (auto* b = dynamic_cast<TButton*>(w); b && b->GetDefault() && b->IsReachable()) return b;
  return nullptr;
}

TButton* TForm::GetCancelButton() const {
  std::vector<TWinControl*> all;
  GetTabOrderList(all);
  for (TWinControl* w : all)
    if (auto* b = dynamic_cast<TButton*>(w); b && b->GetCancel() && b->IsReachable()) return b;
  return nullptr;
}

// Puts the result to the test: OnCloseQuery may refuse, and OnClose may refuse by setting caNone.
// A refusal resets FModalResult to mrNone and acceptance leaves it alone, so the result tells the
// callers how it went.
void TForm::CloseModal() {
  try {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    // Starting from caNone makes a refused query count as a refusal, without OnClose being asked.
    TCloseAction action = caNone;
    if (canClose) {
      // A modal form is hidden, not freed: its creator frees it.
      action = caHide;
      if (OnClose) OnClose(this, action);
    }
    if (action == caNone) FModalResult = mrNone;
  } catch (...) {
    // A close handler that throws counts as a refusal: the form stays open and the exception is
    // reported.
    FModalResult = mrNone;
    Application->HandleException(this);
  }
}

// True when a result was set and the form agreed to close. If a button sets mrOk and OnCloseQuery
// refuses, the result is back at mrNone, this returns false and the interaction can go on.
bool TForm::ModalDone() {
  if (FModalResult == mrNone) return false;
  CloseModal();
  return FModalResult != mrNone;
}

void TForm::Close() {
  if (FModal) {
    // Marks the form as cancelled and leaves the close handlers to ModalDone, so calling Close
    // from an event handler does not run them in the middle of that handler.
    FModalResult = mrCancel;
  } else {
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
  }
}

// Runs the form to its end within this call: OnShow, first focus, the interaction, then closing.
// The interaction acts on the form and returns; a form still open by then is closed as if by its
// close box. The result is mrNone on no path that returns.
TModalResult TForm::ShowModal() {
  if (FModal) throw EInvalidOperation("Cannot make a visible window modal");
  // Clears the result of an earlier showing, which would otherwise pass for an answer to this one.
  FModalResult = mrNone;
  if (FPosition == poScreenCenter || FPosition == poDesktopCenter) {
    // A form 400 wide on a screen 1024 wide gets a left edge of 312.
    SetLeft((Screen->GetWidth() - GetWidth()) / 2);
    SetTop((Screen->GetHeight() - GetHeight()) / 2);
  }
  // Set before OnShow and before the first focus, because SetActiveControl runs its enter and exit
  // events only in a modal form.
  FModal = true;
  Screen->FModalForms.push_back(this);
  // Shared by the normal path and the failing one, so the form leaves the modal state either way
  // and can be shown again.
  auto leave = [this] {
    FModal = false;
    auto& modal = Screen->FModalForms;
    modal.erase(std::remove(modal.begin(), modal.end(), this), modal.end());
  };
  // Fetched once, so ModalClosed goes to the same object as RunModal even if a handler replaces
  // the screen's interaction meanwhile.
  TModalInteraction* interaction = Screen->GetInteraction();
  bool closed = false;
  try {
    if (OnShow) OnShow(this);
    // Looked at after OnShow, which may have chosen, disabled or hidden controls. A chosen control
    // that can take the focus comes before the tab order.
    TWinControl* first = FActiveControl && FActiveControl->CanFocus() ? FActiveControl : nullptr;
    if (!first) {
      std::vector<TWinControl*> all;
      GetTabOrderList(all);
      for (TWinControl* w : all)
        if (w->GetTabStop() && w->CanFocus()) {
          first = w;
          break;
        }
    }
    // Without this SetActiveControl would see the chosen control as already active and return
    // early, and its OnEnter would not run.
    FActiveControl = nullptr;
    if (first) {
      try {
        SetActiveControl(first);
      } catch (...) {
        // A failing OnEnter is reported and the form carries on.
        Application->HandleException(first);
      }
    }
    if (interaction) {
      interaction->RunModal(*this);
    } else {
      std::fprintf(stderr, "A modal form was shown with nobody to answer it; it is cancelled:\n%s", Render().c_str());
    }
    // A result left here has already been through ModalDone in the scripted interaction, so the
    // close handlers are not run a second time.
    closed = FModalResult != mrNone;
    if (!closed) {
      // Closed by its close box.
      FModalResult = mrCancel;
      if (!ModalDone()) FModalResult = mrCancel;  // nobody is left to answer a refusal
    }
  } catch (...) {
    // The interaction failed: the form closes as cancelled, its close handlers
    // run (they undo its changes), and the failure goes on to the caller.
    FModalResult = mrCancel;
    // CloseModal reports handler errors through the application, and a custom OnException may
    // itself throw. Such an exception is dropped so that the first failure reaches the caller.
    try {
      CloseModal();
    } catch (...) {
    }
    // Set once more because a refusal in CloseModal has reset it to mrNone, and ModalClosed
    // records the result.
    FModalResult = mrCancel;
    if (interaction) interaction->ModalClosed(*this);
    leave();
    // The inner catch has ended by now, so this passes on the interaction's own exception. OnHide
    // does not run on this path.
    throw;
  }
  if (interaction) interaction->ModalClosed(*this);
  leave();
  if (OnHide) OnHide(this);
  return FModalResult;
}

// Looks in three passes over the whole form: by component name without regard to case, by the
// caption of a button or check box, and by the label linked to a control. A name deep in a panel
// thus wins over a caption at the top.
TControl* TForm::FindControlFor(const std::string& Name) const {
  std::vector<TControl*> all;
  // A std::function gives the lambda a name by which it can call itself for nested containers.
  std::function<void(const TWinControl&)> walk = [&](const TWinControl& w) {
    for (int i = 0; i < w.GetControlCount(); ++i) {
      TControl* c = w.GetControl(i);
      all.push_back(c);
      if (auto* cw = dynamic_cast<TWinControl*>(c)) walk(*cw);
    }
  };
  walk(*this);
  for (TControl* c : all)
    if (!c->GetName().empty() && SameText(c->GetName(), Name)) return c;
  for (TControl* c : all)
    if ((dynamic_cast<TButton*>(c) || dynamic_cast<TCheckBox*>(c)) &&
        (c->GetCaption() == Name || StripAmpersand(c->GetCaption()) == Name))
      return c;
  for (TControl* c : all) {
    auto* l = dynamic_cast<TLabel*>(c);
    if (!l || !l->GetFocusControl()) continue;
    std::string plain = StripAmpersand(l->GetCaption());
    // For the caption "&Name:" the control is found by "&Name:", by "Name:" and by "Name".
    // Captions are compared with regard to case.
    std::string bare = !plain.empty() && plain.back() == ':' ? plain.substr(0, plain.size() - 1) : plain;
    if (l->GetCaption() == Name || plain == Name || bare == Name) return l->GetFocusControl();
  }
  return nullptr;
}

namespace {

const char* BorderName(TFormBorderStyle B) {
  // Indexed by the enum value, so the order has to match TFormBorderStyle.
  static const char* const kNames[] = {"no border",     "single border", "sizeable border",
                                       "dialog border", "tool window",   "sizeable tool window"};
  return kNames[B];
}

const char* PositionName(TPosition P) {
  // Indexed by the enum value, so the order has to match TPosition.
  static const char* const kNames[] = {"designed position", "default position", "default position only",
                                       "default size only", "screen centre",    "desktop centre",
                                       "main form centre",  "owner form centre"};
  return kNames[P];
}

// Writes one line for each control directly in W and calls itself for containers. F stays the
// whole form throughout, for the focus and the labels, while Depth sets the indent.
void RenderChildren(const TWinControl& W, const TForm& F, int Depth, std::string& Out) {
  // Labels of controls show with their control; other plain controls first.
  std::vector<const TLabel*> labels;
  std::function<void(const TWinControl&)> collect = [&](const TWinControl& w) {
    for (int i = 0; i < w.GetControlCount(); ++i) {
      if (auto* l = dynamic_cast<const TLabel*>(w.GetControl(i))) labels.push_back(l);
      if (auto* cw = dynamic_cast<const TWinControl*>(w.GetControl(i))) collect(*cw);
    }
  };
  // Collected from the form and not from W, since a label may stand in another container than the
  // control it names.
  collect(F);
  auto labelOf = [&](const TControl* c) -> const TLabel* {
    for (const TLabel* l : labels)
      if (l->GetFocusControl() == c) return l;
    return nullptr;
  };
  auto line = [&](const TControl& c) {
    // The active control is marked with "> " in front of the indent, so the marks line up in one
    // column at any depth.
    bool focused = &c == F.GetActiveControl();
    std::string s =
        std::string(focused ? "> " : "  ") + std::string(static_cast<size_t>(Depth) * 2, ' ') + c.RenderKind();
    if (!c.GetName().empty()) s += " " + c.GetName();
    if (const TLabel* l = labelOf(&c)) s += " label " + Quoted(l->GetCaption());
    std::string v = c.RenderValue();
    if (!v.empty()) s += " " + v;
    if (!c.GetEnabled()) s += " (disabled)";
    if (!c.GetVisible()) s += " (hidden)";
    Out += s + "\n";
  };
  for (int i = 0; i < W.GetControlCount(); ++i) {
    const TControl* c = W.GetControl(i);
    if (dynamic_cast<const TWinControl*>(c)) continue;
    if (auto* l = dynamic_cast<const TLabel*>(c); l && l->GetFocusControl()) continue;
    line(*c);
  }
  // Windowed controls appear in tab order, so a change of tab order shows in the rendering.
  for (const TWinControl* w : W.GetTabList()) {
    line(*w);
    RenderChildren(*w, F, Depth + 1, Out);
  }
}

}  // namespace

std::string TForm::Render() const {
  std::string out = "form " + ClassName() + " " + Quoted(FText) + " (" + BorderName(FBorderStyle) + ", " +
                    PositionName(FPosition) + ")\n";
  RenderChildren(*this, *this, 0, out);
  return out;
}

// ---- TDataModule, TScreen ------------------------------------------------------------------------

TDataModule::TDataModule(TComponent* AOwner) : TComponent(AOwner) { Screen->FDataModules.push_back(this); }

TDataModule::~TDataModule() {
  auto& list = Screen->FDataModules;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

TScreen::TScreen() = default;
TScreen::~TScreen() = default;

TForm* TScreen::GetForm(int Index) const {
  if (Index < 0 || Index >= GetFormCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FForms[static_cast<size_t>(Index)];
}

TDataModule* TScreen::GetDataModule(int Index) const {
  if (Index < 0 || Index >= GetDataModuleCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FDataModules[static_cast<size_t>(Index)];
}

// Returns the one it replaces so that the caller can put it back later, as TScriptedInteraction
// does.
TModalInteraction* TScreen::SetInteraction(TModalInteraction* Value) {
  TModalInteraction* old = FInteraction;
  FInteraction = Value;
  return old;
}

// ---- TOpenDialog ---------------------------------------------------------------------------------

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
TOpenDialog::~TOpenDialog() = default;

// The filter alternates descriptions and patterns: "Text|*.txt|All|*.*" gives two pairs.
std::vector<std::pair<std::string, std::string>> TOpenDialog::GetFilterPairs() const {
  std::vector<std::string> parts;
  size_t i = 0;
  // Going on while i equals the size keeps an empty last piece: "Text|" gives "Text" and "", which
  // still form a pair. After the last piece i is one past the size and the loop ends.
  while (i <= FFilter.size() && !FFilter.empty()) {
    size_t j = FFilter.find('|', i);
    if (j == std::string::npos) j = FFilter.size();
    parts.push_back(FFilter.substr(i, j - i));
    i = j + 1;
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t k = 0; k + 1 < parts.size(); k += 2) out.emplace_back(parts[k], parts[k + 1]);
  // A description left without a pattern serves as both.
  if (parts.size() % 2 == 1) out.emplace_back(parts.back(), parts.back());
  return out;
}

std::string TOpenDialog::Render() const {
  // Indexed by TOpenOption; the loop below runs up to ofForceShowHidden, so the names must follow
  // the enum's order without gaps.
  static const char* const kOptions[] = {
      "ofReadOnly",        "ofOverwritePrompt",  "ofHideReadOnly",       "ofNoChangeDir",         "ofShowHelp",
      "ofNoValidate",      "ofAllowMultiSelect", "ofExtensionDifferent", "ofPathMustExist",       "ofFileMustExist",
      "ofCreatePrompt",    "ofShareAware",       "ofNoReadOnlyReturn",   "ofNoTestFileCreate",    "ofNoNetworkButton",
      "ofNoLongNames",     "ofOldStyleDialog",   "ofNoDereferenceLinks", "ofEnableIncludeNotify", "ofEnableSizing",
      "ofDontAddToRecent", "ofForceShowHidden"};
  std::string out = "open dialog " + Quoted(FTitle.empty() ? std::string("Open") : FTitle) + "\n";
  out += "  file name [" + FFileName + "]\n";
  if (!FInitialDir.empty()) out += "  initial folder [" + FInitialDir + "]\n";
  auto pairs = GetFilterPairs();
  // FFilterIndex counts from 1, so the first pair is marked when it is 1.
  for (size_t i = 0; i < pairs.size(); ++i)
    out += std::string(static_cast<int>(i) + 1 == FFilterIndex ? "> " : "  ") + "filter " + Quoted(pairs[i].first) +
           " " + pairs[i].second + "\n";
  out += "  options [";
  bool first = true;
  for (int o = 0; o <= ofForceShowHidden; ++o)
    if (FOptions.Contains(static_cast<TOpenOption>(o)))
      out += (first ? "" : ", ") + std::string(kOptions[o]), first = false;
  return out + "]\n";
}

// Asks the interaction for a name, checks it against the options and asks again after a refusal.
// FFileName changes on success alone. With no interaction installed the answer is that of a
// cancelled dialog.
bool TOpenDialog::Execute() {
  TModalInteraction* interaction = Screen->GetInteraction();
  if (!interaction) return false;
  std::string base = FInitialDir.empty() ? GetCurrentDir() : FInitialDir;
  // A person can try again after a refusal; an interaction that never stops
  // trying is cut off.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string chosen;
    if (!interaction->ChooseFile(*this, chosen)) return false;
    // A blank name is passed over without a message but still uses up one of the attempts.
    if (Trim(chosen).empty()) continue;
    std::filesystem::path p(chosen);
    // A relative name is taken from the initial folder: "data.txt" with "/tmp/in" becomes
    // "/tmp/in/data.txt".
    if (p.is_relative()) p = std::filesystem::path(base) / p;
    std::string full = p.lexically_normal().string();
    std::string title = FTitle.empty() ? "Open" : FTitle;
    // The folder is checked before the file, so a missing folder gets its own message when both
    // options are set.
    if (FOptions.Contains(ofPathMustExist) && !DirectoryExists(ExtractFilePath(full))) {
      Application->MessageBox(Format("%s\nPath does not exist.\nCheck the path and try again.", full), title,
                              MB_OK | MB_ICONWARNING);
      continue;
    }
    if (FOptions.Contains(ofFileMustExist) && !FileExists(full)) {
      Application->MessageBox(Format("%s\nFile not found.\nCheck the file name and try again.", full), title,
                              MB_OK | MB_ICONWARNING);
      continue;
    }
    FFileName = full;
    return true;
  }
  return false;
}

// ---- TFormUser -----------------------------------------------------------------------------------

void TFormUser::Log(const std::string& Line) {
  if (FLog) FLog->push_back(Line);
}

// A control that cannot be found is a mistake in the script and throws, which ends the modal form.
// A control that refuses an action is an outcome of the form: it is logged and returned as false.
// The methods below keep to this division.
TControl& TFormUser::Find(const std::string& Control) const {
  TControl* c = F.FindControlFor(Control);
  if (!c) throw EScriptError(Format("No control \"%s\" on the form \"%s\"", Control, F.GetCaption()));
  return *c;
}

bool TFormUser::Reach(TControl& C, const std::string& What) {
  if (C.IsReachable()) return true;
  bool hidden = false;
  for (const TControl* c = &C; c; c = c->GetParent()) hidden = hidden || !c->GetVisible();
  // A control that is itself disabled is reported as disabled even if it is hidden too. An enabled
  // one on a hidden panel is reported as hidden, and on a visible but disabled panel as disabled.
  hidden = hidden && C.GetEnabled();
  Log("  refused: cannot " + What + " " + C.GetName() + ", it is " + (hidden ? "hidden" : "disabled"));
  return false;
}

// Returns false when the focus should have moved and did not, so the caller gives up its action.
// Controls that cannot take the focus, and one that already has it, count as success.
bool TFormUser::MoveFocus(TControl& C) {
  auto* w = dynamic_cast<TWinControl*>(&C);
  if (!w || !w->CanFocus() || w->Focused()) return true;
  try {
    F.SetActiveControl(w);
  } catch (...) {
    Application->HandleException(&C);
  }
  // Judged by where the focus ended up: an OnExit that threw has kept it on the old control, while
  // an OnEnter that threw or a handler that moved it can also change the outcome.
  if (F.GetActiveControl() != w) {
    Log("  the focus stayed on " + (F.GetActiveControl() ? F.GetActiveControl()->GetName() : std::string("nothing")));
    return false;
  }
  return true;
}

// Reports an exception from an event handler through the application, so that the script can go
// on. It still returns true, since the action itself was carried out.
bool TFormUser::Guard(TControl& C, const std::function<void()>& Action) {
  try {
    Action();
  } catch (...) {
    Application->HandleException(&C);
  }
  return true;
}

bool TFormUser::Focus(const std::string& Control) {
  TControl& c = Find(Control);
  if (!Reach(c, "focus")) return false;
  return MoveFocus(c);
}

// Replaces the whole text rather than adding to it. The order matters: a wrong kind of control
// throws, then reach and read-only are checked, and the focus moves before the text changes, so
// the previous control's OnExit runs first.
bool TFormUser::Type(const std::string& Control, const std::string& Text) {
  TControl& c = Find(Control);
  auto* e = dynamic_cast<TEdit*>(&c);
  auto* cb = dynamic_cast<TComboBox*>(&c);
  if (!e && !(cb && cb->GetStyle() != csDropDownList))
    throw EScriptError(Format("Cannot type into %s: it is a %s", c.GetName(), c.RenderKind()));
  if (!Reach(c, "type into")) return false;
  if (e && e->GetReadOnly()) {
    Log("  refused: " + c.GetName() + " is read-only");
    return false;
  }
  if (!MoveFocus(c)) return false;
  std::string t = Text;
  // A MaxLength of 5 cuts "abcdefg" to "abcde"; 0 means no limit. The length is counted in bytes.
  if (e && e->GetMaxLength() > 0 && static_cast<int>(t.size()) > e->GetMaxLength())
    t.resize(static_cast<size_t>(e->GetMaxLength()));
  return Guard(c, [&] { c.SetText(t); });
}

bool TFormUser::Select(const std::string& Control, const std::string& Item) {
  TControl& c = Find(Control);
  const TStrings* items = nullptr;
  if (auto* l = dynamic_cast<TListBox*>(&c)) items = l->GetItems();
  if (auto* cb = dynamic_cast<TComboBox*>(&c)) items = cb->GetItems();
  if (!items) throw EScriptError(Format("Cannot select in %s: it is a %s", c.GetName(), c.RenderKind()));
  int index = -1;
  // An exact match anywhere in the list comes before one that differs in case: with the lines
  // "abc" and "ABC", asking for "ABC" takes the second line.
  for (int i = 0; i < items->GetCount() && index < 0; ++i)
    if (items->Get(i) == Item) index = i;
  for (int i = 0; i < items->GetCount() && index < 0; ++i)
    if (SameText(items->Get(i), Item)) index = i;
  if (index < 0) {
    Log("  refused: " + c.GetName() + " has no line \"" + Item + "\"");
    return false;
  }
  return SelectIndex(Control, index);
}

bool TFormUser::SelectIndex(const std::string& Control, int Index) {
  TControl& c = Find(Control);
  auto* l = dynamic_cast<TListBox*>(&c);
  auto* cb = dynamic_cast<TComboBox*>(&c);
  if (!l && !cb) throw EScriptError(Format("Cannot select in %s: it is a %s", c.GetName(), c.RenderKind()));
  int count = l ? l->GetCount() : cb->GetItems()->GetCount();
  // Checked here so that a missing line becomes a logged refusal and not a list error from the
  // control.
  if (Index < 0 || Index >= count) {
    Log("  refused: " + c.GetName() + " has no line " + IntToStr(Index));
    return false;
  }
  if (!Reach(c, "select in")) return false;
  if (!MoveFocus(c)) return false;
  return Guard(c, [&] {
    // Has to be tested before the plain list box, which a directory list also is. Choosing a line
    // here opens the folder as well, and that refills the list.
    if (auto* d = dynamic_cast<TDirectoryListBox*>(&c)) {
      d->SetItemIndex(Index);
      d->Click();
      d->OpenCurrent();
    } else if (l) {
      l->SetItemIndex(Index);
      l->Click();
    } else {
      // SetItemIndex of a plain combo box does not run OnChange, so it is called here as for a
      // person's choice. The drive combo box has run its own through SetDrive, and a second call
      // would report the change twice.
      bool plain = !dynamic_cast<TDriveComboBox*>(cb);
      cb->SetItemIndex(Index);
      cb->Click();
      if (plain && cb->OnChange) cb->OnChange(cb);
    }
  });
}

// A box already in the wanted state is a success and is not clicked, so its OnClick does not run.
// Otherwise Press toggles it.
bool TFormUser::Check(const std::string& Control, bool Checked) {
  TControl& c = Find(Control);
  auto* box = dynamic_cast<TCheckBox*>(&c);
  if (!box) throw EScriptError(Format("Cannot check %s: it is a %s", c.GetName(), c.RenderKind()));
  if (box->GetChecked() == Checked) {
    if (!Reach(c, "check")) return false;
    Log("  " + c.GetName() + " is already " + (Checked ? "checked" : "unchecked"));
    return true;
  }
  return Press(Control);
}

bool TFormUser::Press(const std::string& Control) {
  TControl& c = Find(Control);
  auto* b = dynamic_cast<TButton*>(&c);
  auto* box = dynamic_cast<TCheckBox*>(&c);
  if (!b && !box) throw EScriptError(Format("Cannot press %s: it is a %s", c.GetName(), c.RenderKind()));
  if (!Reach(c, "press")) return false;
  if (!MoveFocus(c)) return false;
  return Guard(c, [&] {
    if (box) {
      // No Click call is needed as with the button, because the box's SetState calls Click when
      // the state changes.
      box->SetChecked(!box->GetChecked());
    } else {
      b->Click();
    }
  });
}

// A focused button answers Enter before the default button does. The focus stays where it is, so
// the OnExit of the control being filled in does not run.
bool TFormUser::PressEnter() {
  TButton* b = dynamic_cast<TButton*>(F.GetActiveControl());
  if (!b) b = F.GetDefaultButton();
  if (!b) {
    Log("  nothing answers Enter");
    return false;
  }
  return Guard(*b, [&] { b->Click(); });
}

bool TFormUser::PressEscape() {
  TButton* b = F.GetCancelButton();
  if (!b) {
    Log("  nothing answers Escape");
    return false;
  }
  return Guard(*b, [&] { b->Click(); });
}

// ---- TScriptedInteraction ------------------------------------------------------------------------

using TFormScript = TScriptedInteraction::TFormScript;

// Like the other methods of the script, this just queues a step; RunModal runs it once the form is
// shown. The lambda keeps copies of the arguments because they are gone by then, and the text goes
// into the transcript.
TFormScript& TFormScript::Focus(std::string Control) {
  Steps.push_back({"focus " + Control, [Control](TFormUser& U) { return U.Focus(Control); }});
  return *this;
}

TFormScript& TFormScript::Type(std::string Control, std::string Text) {
  Steps.push_back(
      {"type \"" + Text + "\" into " + Control, [Control, Text](TFormUser& U) { return U.Type(Control, Text); }});
  return *this;
}

TFormScript& TFormScript::Select(std::string Control, std::string Item) {
  Steps.push_back(
      {"select \"" + Item + "\" in " + Control, [Control, Item](TFormUser& U) { return U.Select(Control, Item); }});
  return *this;
}

TFormScript& TFormScript::SelectIndex(std::string Control, int Index) {
  Steps.push_back({"select line " + IntToStr(Index) + " in " + Control,
                   [Control, Index](TFormUser& U) { return U.SelectIndex(Control, Index); }});
  return *this;
}

TFormScript& TFormScript::Check(std::string Control, bool Checked) {
  Steps.push_back({std::string(Checked ? "check " : "uncheck ") + Control,
                   [Control, Checked](TFormUser& U) { return U.Check(Control, Checked); }});
  return *this;
}

TFormScript& TFormScript::Press(std::string Control) {
  Steps.push_back({"press " + Control, [Control](TFormUser& U) { return U.Press(Control); }});
  return *this;
}

TFormScript& TFormScript::PressEnter() {
  Steps.push_back({"press Enter", [](TFormUser& U) { return U.PressEnter(); }});
  return *this;
}

TFormScript& TFormScript::PressEscape() {
  Steps.push_back({"press Escape", [](TFormUser& U) { return U.PressEscape(); }});
  return *this;
}

// The function runs without Guard, so an exception from it leaves RunModal and closes the form as
// cancelled.
TFormScript& TFormScript::Do(std::function<void(TForm&)> Step) {
  Steps.push_back({"(test step)", [Step](TFormUser& U) {
                     Step(U.Form());
                     return true;
                   }});
  return *this;
}

TFormScript& TFormScript::Snapshot() {
  // An empty function marks a snapshot; RunModal tests for it and renders the form instead of
  // calling it.
  Steps.push_back({"(snapshot)", nullptr});
  return *this;
}

// Takes over the modal forms and the message boxes and keeps what was there before. The handler
// captures this, so the object has to stay in place until the destructor restores the old one.
TScriptedInteraction::TScriptedInteraction() {
  FPrevious = Screen->SetInteraction(this);
  FPreviousBox = Application->OnMessageBox;
  Application->OnMessageBox = [this](const std::string& T, const std::string& C, int F) { return OnMessage(T, C, F); };
}

// Puts the earlier handlers back, so nested interactions have to end in the reverse order of their
// creation.
TScriptedInteraction::~TScriptedInteraction() {
  Screen->SetInteraction(FPrevious);
  Application->OnMessageBox = FPreviousBox;
}

// Forms and file choices share one queue and have to be scripted in the order in which they will
// appear. An empty caption accepts whichever form comes.
TFormScript& TScriptedInteraction::Form(std::string ExpectedCaption) {
  FEntries.push_back(Entry{Entry::kForm, {}, false, {}});
  FEntries.back().Script.Caption = std::move(ExpectedCaption);
  return FEntries.back().Script;
}

void TScriptedInteraction::ChooseFile(std::string FileName) {
  FEntries.push_back(Entry{Entry::kFile, {}, false, std::move(FileName)});
}

void TScriptedInteraction::CancelFile() { FEntries.push_back(Entry{Entry::kFile, {}, true, {}}); }

// Answers have a queue of their own, so they need to be in order among themselves but not with the
// forms.
void TScriptedInteraction::Answer(int Id) { FAnswers.push_back(Id); }

std::vector<const TScriptedInteraction::TShown*> TScriptedInteraction::Forms() const {
  std::vector<const TShown*> out;
  for (const auto& s : FShown)
    if (s.Kind == "form") out.push_back(&s);
  return out;
}

std::vector<const TScriptedInteraction::TShown*> TScriptedInteraction::Messages() const {
  std::vector<const TShown*> out;
  for (const auto& s : FShown)
    if (s.Kind == "message") out.push_back(&s);
  return out;
}

// Adds up entries not reached, answers not taken and steps left after a form closed. With one of
// three entries unreached, one answer left and two steps left over, the sum is 4.
int TScriptedInteraction::Unused() const {
  return static_cast<int>(FEntries.size() - FNext) + static_cast<int>(FAnswers.size() - FNextAnswer) + FUnusedSteps;
}

// Items come in the order in which they were shown, so a form opened from another follows it,
// while its steps stay under its own heading.
std::string TScriptedInteraction::Transcript() const {
  std::string out;
  for (const auto& s : FShown) {
    out += "== " + s.Kind + " \"" + s.Caption + "\"" + (s.ClassName.empty() ? "" : " (" + s.ClassName + ")") + "\n";
    out += s.AtShow;
    // Message texts may lack the line break with which a rendered form ends.
    if (!s.AtShow.empty() && s.AtShow.back() != '\n') out += "\n";
    for (const auto& l : s.Log) out += "  | " + l + "\n";
    out += "-- " + ModalResultName(s.Result) + "\n";
    if (!s.AtClose.empty()) out += s.AtClose;
  }
  if (Unused()) out += "(" + IntToStr(Unused()) + " scripted items unused)\n";
  return out;
}

int TScriptedInteraction::OnMessage(const std::string& Text, const std::string& Caption, int Flags) {
  // Takes the next scripted answer; when they have run out, the default button answers, so a
  // message without a script does not stop the run.
  int answer = FNextAnswer < FAnswers.size() ? FAnswers[FNextAnswer++] : TApplication::DefaultAnswer(Flags);
  TShown s;
  s.Kind = "message";
  s.Caption = Caption;
  s.AtShow = Text;
  s.Result = answer;
  FShown.push_back(std::move(s));
  // The message is also noted with the innermost open form, which shows at which step it appeared.
  if (!FOpen.empty()) FShown[FOpen.back()].Log.push_back("  message: " + Text);
  return answer;
}

void TScriptedInteraction::RunModal(TForm& Form) {
  TShown shown;
  shown.Kind = "form";
  shown.Caption = Form.GetCaption();
  shown.ClassName = Form.ClassName();
  shown.AtShow = Form.Render();
  FShown.push_back(std::move(shown));
  size_t me = FShown.size() - 1;
  // Entered before the early returns and the throw below, because ShowModal calls ModalClosed on
  // those paths too and that takes one entry off.
  FOpen.push_back(me);
  TShown& record = FShown[me];
  // An entry for a file choice stays in the queue for the dialog it is meant for. The form is left
  // without a result, and ShowModal then cancels it.
  if (FNext >= FEntries.size() || FEntries[FNext].Kind != Entry::kForm) {
    record.Log.push_back("(no script for this form: closed)");
    return;
  }
  // The position moves on before the steps run, since a form or file dialog opened by a step takes
  // the entries that follow.
  const TFormScript& script = FEntries[FNext++].Script;
  if (!script.Caption.empty() && script.Caption != Form.GetCaption())
    throw EScriptError(Format("Expected the form \"%s\", shown \"%s\"", script.Caption, Form.GetCaption()));
  TFormUser user(Form, &record.Log);
  for (size_t i = 0; i < script.Steps.size(); ++i) {
    const auto& step = script.Steps[i];
    if (!step.Run) {
      record.Log.push_back("snapshot:\n" + Form.Render());
      continue;
    }
    // Logged before the step runs, so that refusals and messages caused by it appear beneath it.
    record.Log.push_back(step.Text);
    // The returned value is not used: a refused step has logged its reason, and the script goes on
    // with the next one.
    step.Run(user);
    // Asked after each step that runs, which is where a button's result takes effect. If the form
    // refuses to close, the remaining steps continue on it. If the steps run out first, ShowModal
    // closes the form.
    if (Form.ModalDone()) {
      // With five steps and the form closed by the third, i is 2 and two steps are left.
      size_t left = script.Steps.size() - i - 1;
      if (left) {
        record.Log.push_back("(" + IntToStr(static_cast<int64_t>(left)) + " steps left after the form closed)");
        FUnusedSteps += static_cast<int>(left);
      }
      return;
    }
  }
}

// Modal forms end innermost first, so the last entry of FOpen belongs to this form. The record
// takes the state after the close handlers ran and before OnHide.
void TScriptedInteraction::ModalClosed(TForm& Form) {
  if (FOpen.empty()) return;
  TShown& record = FShown[FOpen.back()];
  FOpen.pop_back();
  record.AtClose = Form.Render();
  record.Result = Form.GetModalResult();
}

bool TScriptedInteraction::ChooseFile(TOpenDialog& Dialog, std::string& FileName) {
  TShown s;
  s.Kind = "open";
  s.Caption = Dialog.GetTitle().empty() ? "Open" : Dialog.GetTitle();
  s.ClassName = Dialog.ClassName();
  s.AtShow = Dialog.Render();
  // Cancel is the result unless a file name is found below.
  s.Result = mrCancel;
  // A form entry at the front of the queue is left for that form, and the dialog is cancelled.
  if (FNext >= FEntries.size() || FEntries[FNext].Kind != Entry::kFile) {
    s.Log.push_back("(no file scripted: Cancel)");
    FShown.push_back(std::move(s));
    return false;
  }
  // When TOpenDialog::Execute refuses a name it asks again, and that takes the next entry and adds
  // another record to the transcript.
  const Entry& e = FEntries[FNext++];
  if (e.Cancel) {
    s.Log.push_back("press Cancel");
    FShown.push_back(std::move(s));
    return false;
  }
  s.Log.push_back("choose \"" + e.FileName + "\"");
  s.Result = mrOk;
  FShown.push_back(std::move(s));
  FileName = e.FileName;
  return true;
}

}  // namespace host
