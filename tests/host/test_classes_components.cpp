// Component ownership, names, state and notifications.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/Classes.h"

using namespace host;

namespace {

// Records what happens to it in a shared journal.
class TProbe : public TComponent {
 public:
  // The base constructor inserts the probe into AOwner before Label and Journal are initialised,
  // so siblings hear of it while it is half built. A null Journal turns recording off.
  TProbe(TComponent* AOwner, std::string Label, std::vector<std::string>* Journal)
      : TComponent(AOwner), Label(std::move(Label)), Journal(Journal) {}
  ~TProbe() override {
    // Called first so that the entry below shows csDestroying even when the probe is deleted
    // directly and not by its owner.
    Destroying();
    if (Journal)
      Journal->push_back("destroy " + Label + (HasState(csDestroying) ? " (destroying)" : "") +
                         (Peer ? " with peer" : ""));
  }
  // Not owned. Notification sets it to null on removal, so " with peer" in the journal means that
  // no removal of the peer was heard.
  TProbe* Peer = nullptr;
  std::vector<std::pair<TComponent*, TOperation>> Heard;
  std::string Label;
  // Not owned, and must outlive the probe, whose destructor writes to it. The tests declare the
  // vector before the components so that locals such as form are destroyed first.
  std::vector<std::string>* Journal;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == Peer) Peer = nullptr;
    // Only the pointer: an inserted component is still being constructed and
    // a removed one already half destroyed.
    Heard.emplace_back(AComponent, Operation);
  }
};

TEST(ComponentOwnership, OwnerDestroysItsComponentsLastInsertedFirst) {
  std::vector<std::string> journal;
  auto owner = std::make_unique<TComponent>(nullptr);
  new TProbe(owner.get(), "a", &journal);
  auto* b = new TProbe(owner.get(), "b", &journal);
  // Owned by b and not by owner, which is why the count below is 3 and not 4.
  new TProbe(b, "b1", &journal);
  new TProbe(owner.get(), "c", &journal);
  ASSERT_EQ(owner->GetComponentCount(), 3);
  journal.clear();
  owner.reset();
  // b's own destructor body runs before ~TComponent destroys b1.
  std::vector<std::string> want = {"destroy c (destroying)", "destroy b (destroying)", "destroy b1 (destroying)",
                                   "destroy a (destroying)"};
  EXPECT_EQ(journal, want);
}

TEST(ComponentOwnership, DeletingAComponentTakesItOutOfItsOwner) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  // The gap closes: b moves from index 1 to 0, and index 1 is then out of range.
  delete a;
  ASSERT_EQ(owner.GetComponentCount(), 1);
  EXPECT_EQ(owner.GetComponent(0), b);
  EXPECT_EQ(b->GetComponentIndex(), 0);
  EXPECT_THROW(owner.GetComponent(1), EListError);
}

TEST(ComponentOwnership, InsertComponentMovesBetweenOwnersAndRefusesCycles) {
  TComponent x(nullptr), y(nullptr);
  auto* c = new TComponent(&x);
  c->SetName("C");
  // c leaves x as part of this call, with no RemoveComponent before it. Otherwise both owners
  // would try to delete it.
  y.InsertComponent(c);
  EXPECT_EQ(c->GetOwner(), &y);
  EXPECT_EQ(x.GetComponentCount(), 0);
  EXPECT_EQ(y.FindComponent("c"), c);
  // y already owns c, so letting c own y would close a loop in which each has to destroy the
  // other.
  EXPECT_THROW(c->InsertComponent(&y), EComponentError);
  EXPECT_THROW(c->InsertComponent(c), EComponentError);
  // "c" clashes with the "C" already in y because case is ignored. The refused insertion leaves
  // clash without an owner, so the test has to delete it.
  auto* clash = new TComponent(nullptr);
  clash->SetName("c");
  EXPECT_THROW(y.InsertComponent(clash), EComponentError);
  EXPECT_EQ(clash->GetOwner(), nullptr);
  delete clash;
}

TEST(ComponentOwnership, RemoveComponentHandsTheComponentBackToTheCaller) {
  TComponent owner(nullptr);
  std::unique_ptr<TComponent> c(new TComponent(&owner));
  // From here on no owner will delete the component; the unique_ptr frees it.
  owner.RemoveComponent(c.get());
  EXPECT_EQ(c->GetOwner(), nullptr);
  EXPECT_EQ(owner.GetComponentCount(), 0);
}

// One row of the table below: a name and whether SetName should take it.
struct NameCase {
  const char* Name;
  bool Valid;
};

class ComponentNames : public testing::TestWithParam<NameCase> {};

TEST_P(ComponentNames, OnlyIdentifiersAreAccepted) {
  TComponent c(nullptr);
  if (GetParam().Valid) {
    c.SetName(GetParam().Name);
    EXPECT_EQ(c.GetName(), GetParam().Name);
  } else {
    // A valid name is set first to show that a refused SetName leaves the old one in place.
    c.SetName("Before");
    EXPECT_THROW(c.SetName(GetParam().Name), EComponentError);
    EXPECT_EQ(c.GetName(), "Before");
  }
}

// The empty name is valid, so a component may stay unnamed. The \xEF case is a single byte above
// 127, refused although some code pages treat it as a letter. Cases are labelled by index because
// names such as "a b" cannot be part of a test name.
INSTANTIATE_TEST_SUITE_P(Table, ComponentNames,
                         testing::Values(NameCase{"", true}, NameCase{"Session1", true}, NameCase{"_x", true},
                                         NameCase{"1abc", false}, NameCase{"a b", false}, NameCase{"a.b", false},
                                         NameCase{"na\xEFve", false}, NameCase{"x-y", false}),
                         [](const testing::TestParamInfo<NameCase>& I) { return "Case" + std::to_string(I.index); });

TEST(ComponentNames, SiblingsMayNotShareANameIgnoringCase) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Query1");
  // Caught by hand because the message matters too: it quotes the name being set, QUERY1, and not
  // the sibling's Query1.
  try {
    b->SetName("QUERY1");
    FAIL() << "duplicate accepted";
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message, "A component named QUERY1 already exists");
  }
  a->SetName("QUERY1");  // renaming itself in another case is fine
  EXPECT_EQ(a->GetName(), "QUERY1");
  TComponent other(nullptr);
  auto* c = new TComponent(&other);
  c->SetName("Query1");  // not a sibling
  EXPECT_EQ(other.FindComponent("query1"), c);
}

TEST(ComponentNotification, SiblingsHearOfRemovalThroughTheirOwner) {
  std::vector<std::string> journal;
  TComponent form(nullptr);
  auto* a = new TProbe(&form, "a", &journal);
  auto* b = new TProbe(&form, "b", &journal);
  a->Peer = b;
  // The address is saved as an integer before the delete, so the freed pointer itself is not used
  // afterwards. The cast to TComponent* gives the same pointer type that Heard stores.
  const auto gone = reinterpret_cast<uintptr_t>(static_cast<TComponent*>(b));
  delete b;
  EXPECT_EQ(a->Peer, nullptr);
  ASSERT_FALSE(a->Heard.empty());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a->Heard.back().first), gone);
  EXPECT_EQ(a->Heard.back().second, opRemove);
}

TEST(ComponentNotification, WhenTheOwnerDiesEachComponentHearsOfTheSiblingsDestroyedBeforeIt) {
  std::vector<std::string> journal;
  auto form = std::make_unique<TComponent>(nullptr);
  auto* a = new TProbe(form.get(), "a", &journal);
  a->Peer = new TProbe(form.get(), "b", &journal);  // destroyed first, no free notification
  form.reset();
  // a's entry lacks " with peer": b went first and a heard of it through form, so Peer was null by
  // the time a's destructor ran.
  EXPECT_EQ(journal, (std::vector<std::string>{"destroy b (destroying)", "destroy a (destroying)"}));
}

TEST(ComponentNotification, InsertionIsAnnouncedToTheTree) {
  std::vector<std::string> journal;
  TProbe root(nullptr, "root", &journal);
  auto* a = new TProbe(&root, "a", &journal);
  auto* b = new TProbe(&root, "b", &journal);
  // The cast makes the pair's type match the elements of Heard, which std::find compares with it.
  auto heardB = std::make_pair(static_cast<TComponent*>(b), opInsert);
  EXPECT_NE(std::find(root.Heard.begin(), root.Heard.end(), heardB), root.Heard.end());
  EXPECT_NE(std::find(a->Heard.begin(), a->Heard.end(), heardB), a->Heard.end());
}

TEST(ComponentNotification, FreeNotificationLinksComponentsOfDifferentOwners) {
  std::vector<std::string> journal;
  TComponent formA(nullptr), formB(nullptr);
  auto* user = new TProbe(&formA, "user", &journal);
  auto* used = new TProbe(&formB, "used", &journal);
  user->Peer = used;
  // The two have different owners, so no common owner would tell user about used. This link does:
  // deleting used sends user an opRemove.
  user->FreeNotification(used);
  EXPECT_TRUE(user->HasState(csFreeNotification));
  delete used;
  EXPECT_EQ(user->Peer, nullptr);
}

TEST(ComponentNotification, DestroyingEitherSideOfALinkLeavesNoDanglingLink) {
  std::vector<std::string> journal;
  // Neither has an owner, so the test picks the order of deletion. Here the side that asked for
  // the link goes first, the reverse of the test above.
  auto* a = new TProbe(nullptr, "a", &journal);
  auto* b = new TProbe(nullptr, "b", &journal);
  a->FreeNotification(b);
  delete a;  // b must forget a, or deleting b would notify freed memory
  journal.clear();
  delete b;
  EXPECT_EQ(journal, std::vector<std::string>{"destroy b (destroying)"});
}

TEST(ComponentNotification, RemoveFreeNotificationEndsTheLink) {
  TComponent a(nullptr);
  auto* user = new TProbe(nullptr, "user", nullptr);
  auto* used = new TProbe(nullptr, "used", nullptr);
  user->Peer = used;
  user->FreeNotification(used);
  user->RemoveFreeNotification(used);
  // Nothing resets Peer now, so it keeps the old address. It may be compared with null but not
  // followed.
  delete used;
  EXPECT_NE(user->Peer, nullptr);  // no longer told
  delete user;
}

TEST(ComponentState, DesigningSpreadsToOwnedComponentsAndNewcomers) {
  TComponent form(nullptr);
  auto* a = new TComponent(&form);
  form.SetDesigning(true);
  EXPECT_TRUE(a->HasState(csDesigning));
  // Created after SetDesigning, so it can only get csDesigning by being inserted into form.
  auto* b = new TComponent(&form);
  EXPECT_TRUE(b->HasState(csDesigning));
  // The second argument keeps the change to form itself, which is why a is still in csDesigning
  // below.
  form.SetDesigning(false, false);
  EXPECT_FALSE(form.HasState(csDesigning));
  EXPECT_TRUE(a->HasState(csDesigning));
}

TEST(ComponentState, DestroyingMarksTheWholeTreeBeforeAnyDestructorBody) {
  std::vector<std::string> journal;
  auto* root = new TProbe(nullptr, "root", &journal);
  auto* child = new TProbe(root, "child", &journal);
  // Called with no destructor running, to show that the mark reaches owned components by itself.
  // The probe destructors call Destroying again, so a repeated call must do no harm.
  root->Destroying();
  EXPECT_TRUE(child->HasState(csDestroying));
  delete root;
  // root writes its entry first, in its own destructor body; child is destroyed later by
  // ~TComponent, so its entry is the last.
  EXPECT_EQ(journal.back(), "destroy child (destroying)");
}

TEST(ObjectModel, ClassNameAndInheritsFromReflectTheDynamicType) {
  TStringList list;
  // Going through the base reference makes the static type differ from the dynamic one, which is
  // the one ClassName must report.
  TStrings& base = list;
  EXPECT_EQ(base.ClassName(), "TStringList");
  EXPECT_TRUE(base.InheritsFrom<TPersistent>());
  EXPECT_FALSE(base.InheritsFrom<TComponent>());
  TComponent c(nullptr);
  EXPECT_EQ(c.ClassName(), "TComponent");
}

TEST(ObjectModel, AssignWithoutAKnownConversionRaises) {
  TStringList list;
  TComponent c(nullptr);
  try {
    list.Assign(&c);
    FAIL() << "assigned";
  } catch (const EConvertError& e) {
    // The message names the source first and the destination second.
    EXPECT_EQ(e.Message, "Cannot assign a TComponent to a TStringList");
  }
  // A null source raises as well; it does not count as a request to empty the list.
  EXPECT_THROW(list.Assign(nullptr), EConvertError);
}

}  // namespace
