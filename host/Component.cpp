// TObject, TPersistent and TComponent: names, ownership and notifications.
#include "host/Component.h"

#include <cxxabi.h>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "host/Text.h"

namespace host {

// Supplies run-time class names, assignment between objects and the component tree. Ownership is
// recorded on both sides, in the owner's FComponents and the child's FOwner, while FFreeNotifies
// holds mutual links between components that need not share an owner. Removal is announced through
// Notification before a component is detached, so handlers can drop their pointers. Destruction
// marks the tree, informs linked components, deletes the children and finally leaves the owner.
std::string TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter. If demangling
  // fails, the raw type name is used.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  // Keeps what follows the last qualifier: host::TStringList becomes TStringList.
  size_t colon = name.rfind("::");
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

void TPersistent::Assign(TPersistent* Source) {
  if (Source) {
    // Second half of a double dispatch: the source gets a chance to write itself into this object.
    // If it has no rule either, the base AssignTo raises, so an unsupported pair ends in an
    // exception.
    Source->AssignTo(this);
  } else {
    throw EConvertError(Format("Cannot assign a nil to a %s", ClassName()));
  }
}

void TPersistent::AssignTo(TPersistent* Dest) {
  throw EConvertError(Format("Cannot assign a %s to a %s", ClassName(), Dest ? Dest->ClassName() : std::string("nil")));
}

void TPersistent::DefineProperties(TFiler&) {}

std::string TPersistent::GetNamePath() const { return ClassName(); }

TComponent::TComponent(TComponent* AOwner) {
  // This runs before any derived constructor, so the owner's Notification handlers see a nameless
  // plain TComponent; a dynamic_cast to the derived class yields null at that point.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell every linked component, then forget the links on both sides.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    auto& theirs = other->FFreeNotifies;
    // The reverse link goes before the call, so the other component no longer lists this one when
    // its handler runs.
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::Destroying() {
  // The flag doubles as the recursion guard: a subtree already marked is not walked again.
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    // The last element is fetched afresh on each pass because handlers and destructors may change
    // the list.
    TComponent* c = FComponents.back();
    // The siblings hear of it first (so none keeps a pointer to it), then it
    // is detached so that its destructor does not look for this owner.
    RemoveComponent(c);
    delete c;
  }
}

TComponent* TComponent::GetComponent(int Index) const {
  if (Index < 0 || Index >= GetComponentCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FComponents[static_cast<size_t>(Index)];
}

int TComponent::GetComponentIndex() const {
  if (!FOwner) return -1;
  auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  // Unnamed components are never matched, so any number of them can share an owner.
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, AName)) return c;
  return nullptr;
}

void TComponent::ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName) const {
  // A change of case only, such as button1 to Button1, skips the search; otherwise the component
  // would collide with itself.
  if (AComponent && !SameText(CurName, NewName) && FindComponent(NewName))
    throw EComponentError(Format("A component named %s already exists", NewName));
}

void TComponent::SetName(const std::string& NewName) {
  if (FName == NewName) return;
  if (!NewName.empty() && !IsValidIdent(NewName))
    throw EComponentError(Format("'%s' is not a valid component name", NewName));
  // Both checks come before the assignment, so a rejected name leaves the old one in place.
  if (FOwner) FOwner->ValidateRename(this, FName, NewName);
  FName = NewName;
}

void TComponent::Insert(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
}

void TComponent::Remove(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it != FComponents.end()) FComponents.erase(it);
  AComponent->FOwner = nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  if (AComponent == this) throw EComponentError("A component cannot own itself");
  // Walks up the owner chain to refuse a cycle, which would make the recursive walks over the tree
  // endless.
  for (TComponent* o = this; o; o = o->FOwner)
    if (o == AComponent) throw EComponentError("A component cannot own its own owner");
  if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
    throw EComponentError(Format("A component named %s already exists", AComponent->FName));
  // The old owner is left only after all checks have passed, so a refused insertion keeps the
  // component where it was.
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  // Design state is only switched on here; joining an owner that is not being designed does not
  // clear it.
  if (HasState(csDesigning)) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  // The tree hears of it first, while the component is still a member.
  Notification(AComponent, opRemove);
  Remove(AComponent);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveNotification(AComponent);
  // Pass it down; iterate by index since handlers may change the list.
  for (size_t i = FComponents.size(); i-- > 0;) {
    if (i >= FComponents.size()) continue;
    TComponent* c = FComponents[i];
    // A component hears of its own insertion but not of its own removal.
    if (c != AComponent || Operation == opInsert) c->Notification(AComponent, Operation);
  }
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent), FFreeNotifies.end());
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Each side is searched before adding, so repeated calls leave one entry per side and one
  // removal undoes them.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  auto& theirs = AComponent->FFreeNotifies;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
  // The component's own flag changes in either case; SetChildren decides only whether the owned
  // tree follows.
  SetComponentStateFlag(csDesigning, Value);
  if (SetChildren)
    for (TComponent* c : FComponents) c->SetDesigning(Value, true);
}

void TComponent::SetComponentStateFlag(TComponentStateFlag F, bool On) {
  if (On)
    FComponentState.Include(F);
  else
    FComponentState.Exclude(F);
}

void TComponent::SetSubComponent(bool Value) {
  if (Value)
    FComponentStyle.Include(csSubComponent);
  else
    FComponentStyle.Exclude(csSubComponent);
}

void TComponent::Loading() { FComponentState.Include(csLoading); }

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

}  // namespace host
