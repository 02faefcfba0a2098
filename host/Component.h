// The object model of the host environment: TObject (class name, run-time
// type test), TPersistent (Assign, DefineProperties for form files) and
// TComponent (owner, owned components, name, state, notifications).
//
// Ownership: a component created with an owner is destroyed by that owner, in
// reverse order of insertion; one created without an owner is deleted by its
// creator. Destroying a component tells its owner's tree (opRemove) and every
// component linked to it through FreeNotification.
//
// C++ runs a derived destructor before ~TComponent. A derived class whose
// teardown must see the component as being destroyed calls Destroying() first
// thing in its destructor; ~TComponent then destroys the owned components.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "host/Exceptions.h"
#include "host/Sets.h"

namespace host {

class TFiler;
class TReader;
class TWriter;
class TFormReader;
class TFormWriter;
class TComponent;

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // The class's own name without namespaces ("TStringList"); derived from the
  // run-time type, so subclasses need not override it.
  virtual std::string ClassName() const;
  template <class T>
  bool InheritsFrom() const {
    return dynamic_cast<const T*>(this) != nullptr;
  }
};

class TPersistent : public TObject {
 public:
  // Copies Source into this object. The base asks Source->AssignTo(this) and
  // raises EConvertError "Cannot assign a X to a Y" when no class knows how.
  virtual void Assign(TPersistent* Source);
  // The object that owns this one in the form-file sense (nullptr by default).
  virtual TPersistent* GetOwner() const { return nullptr; }
  virtual std::string GetNamePath() const;

 protected:
  friend class TWriter;
  friend class TReader;
  friend class TFormReader;
  friend class TFormWriter;
  // Called by Assign when the destination does not know Source's class.
  virtual void AssignTo(TPersistent* Dest);
  // Defines pseudo-properties stored in form files beside the published ones
  // (TFiler::DefineProperty, TFiler::DefineBinaryProperty). Base: nothing.
  virtual void DefineProperties(TFiler& Filer);
};

// Events are std::function members; the first argument is the sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateFlag>;

enum TComponentStyleFlag { csInheritable, csCheckPropAvail, csSubComponent, csTransient };
using TComponentStyle = TSet<TComponentStyleFlag>;

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* GetOwner() const override { return FOwner; }
  std::string GetNamePath() const override { return FName; }
  const std::string& GetName() const { return FName; }
  // Raises EComponentError for a name that is not an identifier ("'%s' is not a
  // valid component name") or that a sibling already has, ignoring case ("A
  // component named %s already exists"). An empty name is allowed.
  virtual void SetName(const std::string& NewName);
  int32_t GetTag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }

  int GetComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* GetComponent(int Index) const;  // EListError out of range
  TComponent* Components(int Index) const { return GetComponent(Index); }
  int GetComponentIndex() const;                              // position in the owner's list, -1 without owner
  TComponent* FindComponent(const std::string& AName) const;  // direct children, ignoring case

  // Moves AComponent under this owner (it leaves its previous owner first).
  void InsertComponent(TComponent* AComponent);
  // Detaches AComponent; it is then deleted by whoever holds it.
  void RemoveComponent(TComponent* AComponent);
  // Deletes every owned component, last inserted first.
  void DestroyComponents();

  TComponentState GetComponentState() const { return FComponentState; }
  bool HasState(TComponentStateFlag F) const { return FComponentState.Contains(F); }
  TComponentStyle GetComponentStyle() const { return FComponentStyle; }
  // Marks this component (and, with SetChildren, its owned tree) as being
  // designed.
  void SetDesigning(bool Value, bool SetChildren = true);
  // Marks the component and its owned tree as being destroyed. Idempotent.
  void Destroying();

  // Links this component and AComponent so that each hears of the other's
  // destruction (Notification with opRemove) whoever owns them.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Called by the form reader after every component of the stream was read
  // and references were resolved. Base: clears csLoading. Overrides call it.
  virtual void Loaded();

 protected:
  friend class TReader;
  friend class TWriter;
  friend class TFormReader;
  friend class TFormWriter;
  // AComponent was inserted into or is leaving this tree, or a component
  // linked by FreeNotification is being destroyed. Base: forgets a removed
  // free-notification link and passes the news to the owned components.
  // Overrides clear their references to AComponent and call the base.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Sets csLoading (the reader calls it before reading properties).
  virtual void Loading();
  virtual void SetChildOrder(TComponent*, int) {}
  void SetComponentStateFlag(TComponentStateFlag F, bool On);
  void SetSubComponent(bool Value);
  void ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName) const;

 private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void RemoveNotification(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::string FName;
  int32_t FTag = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState;
  TComponentStyle FComponentStyle;
};

}  // namespace host
