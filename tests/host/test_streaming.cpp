// Text form files: every property kind written and read back, defaults,
// references, Loaded, and malformed input that must leave nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/Streaming.h"

using namespace host;

namespace {

// A fixed underlying type, so that a test may store an out-of-range value.
enum TShape : int { shCircle, shSquare, shStar };
// The ordinals are bit positions in TSet<TFlag>, so bits 0 to 2 have names and higher ones do not.
enum TFlag { flBold, flItalic, flUnder };

// A persistent object without name or owner. It is held inside a gadget, and its properties are
// written with a dotted name, such as Font.Size.
class TFontish : public TPersistent {
 public:
  int32_t GetSize() const { return Size; }
  void SetSize(int32_t V) { Size = V; }
  const std::string& GetFace() const { return Face; }
  void SetFace(const std::string& V) { Face = V; }
  // These initial values must equal the defaults registered for the class. A property at its
  // default is left out of the text, and a new object then has to supply the same value.
  int32_t Size = 10;
  std::string Face = "Sans";
};

// A component with a property of every kind. Live counts the instances so a
// test can see that a failed read left none behind.
class TGadget : public TComponent {
 public:
  // Keeps the owner seen by the constructor, so a test can tell whether the reader passes it at
  // once or sets it later.
  explicit TGadget(TComponent* AOwner) : TComponent(AOwner), OwnerAtConstruction(AOwner) { ++Live; }
  ~TGadget() override { --Live; }

  int32_t GetCount() const { return Count; }
  void SetCount(int32_t V) {
    // Comes before the assignment, so an injected fault leaves the old value in place.
    Tick();
    Count = V;
    // Records whether both states were set during the call; a test cannot see this once reading
    // has finished.
    CountSetWhileReading = HasState(csReading) && HasState(csLoading);
  }
  int64_t GetBig() const { return Big; }
  void SetBig(int64_t V) { Big = V; }
  double GetRatio() const { return Ratio; }
  void SetRatio(double V) {
    Tick();
    Ratio = V;
  }
  std::string GetCaption() const { return Caption; }
  void SetCaption(const std::string& V) {
    Tick();
    Caption = V;
  }
  bool GetActive() const { return Active; }
  void SetActive(bool V) { Active = V; }
  bool GetVisible() const { return Visible; }
  void SetVisible(bool V) { Visible = V; }
  TShape GetShape() const { return Shape; }
  void SetShape(TShape V) {
    Tick();
    Shape = V;
  }
  TSet<TFlag> GetFlags() const { return Flags; }
  void SetFlags(TSet<TFlag> V) {
    Tick();
    Flags = V;
  }
  TGadget* GetBuddy() const { return Buddy; }
  void SetBuddy(TGadget* V) {
    Tick();
    Buddy = V;
    // The buddy may have a different owner, so its destruction must be announced for Notification
    // to clear the pointer.
    if (V) FreeNotification(V);
  }
  TComponent* GetAny() const { return Any; }
  void SetAny(TComponent* V) { Any = V; }
  // Lines and Font have no setter. The reader fills the objects that the gadget already owns.
  TStringList* GetLines() const { return Lines.get(); }
  TFontish* GetFont() const { return Font.get(); }
  std::string GetSecret() const { return Secret; }
  void SetSecret(const std::string& V) { Secret = V; }

  // Runs the inherited step first, then counts as a fault step, then writes a journal line such as
  // "A buddy=B". The line shows whether references were set by this time, and " reading" is added
  // if csReading was still on.
  void Loaded() override {
    TComponent::Loaded();
    Tick();
    if (Journal) {
      std::string line = GetName() + (Buddy ? " buddy=" + Buddy->GetName() : "");
      if (HasState(csReading)) line += " reading";
      Journal->push_back(line);
    }
    // Lets form text trigger a failure in this late phase by its caption alone.
    if (Caption == "fail") throw std::runtime_error("cannot start " + GetName());
  }

  int32_t Count = 0;
  int64_t Big = 0;
  double Ratio = 0;
  std::string Caption;
  bool Active = false, Visible = true;
  TShape Shape = shCircle;
  TSet<TFlag> Flags;
  TGadget* Buddy = nullptr;
  TComponent* Any = nullptr;
  std::unique_ptr<TStringList> Lines = std::make_unique<TStringList>();
  std::unique_ptr<TFontish> Font = std::make_unique<TFontish>();
  std::string Secret;
  std::vector<uint8_t> Blob;
  bool CountSetWhileReading = false;
  TComponent* OwnerAtConstruction;

  static inline int Live = 0;
  // When positive, the FailAfter-th setter call (or Loaded) from now throws.
  static inline int FailAfter = 0;
  // Zero means off. With FailAfter = 3 two calls pass and the third throws; the counter is then 0,
  // so later calls pass again.
  static void Tick() {
    if (FailAfter > 0 && --FailAfter == 0) throw std::runtime_error("injected fault");
  }
  // Points at the running fixture's vector; while it is null, Loaded records nothing.
  static inline std::vector<std::string>* Journal = nullptr;

 protected:
  // Drops references to a component that is going away, so that neither pointer dangles.
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove) {
      if (AComponent == Buddy) Buddy = nullptr;
      if (AComponent == Any) Any = nullptr;
    }
  }
  // Data has no registered getter or setter. Two callbacks read and write the bytes, and the last
  // argument keeps an empty Blob out of the text.
  void DefineProperties(TFiler& Filer) override {
    TComponent::DefineProperties(Filer);
    Filer.DefineBinaryProperty(
        "Data",
        [this](TStream& S) {
          Tick();
          // The stream's size gives the length of the blob.
          Blob.resize(static_cast<size_t>(S.GetSize()));
          if (!Blob.empty()) S.ReadBuffer(Blob.data(), static_cast<int64_t>(Blob.size()));
          // Gives the malformed-input table a way to make the property's own reader refuse data:
          // {EE0102} is three bytes starting with EE.
          if (Blob.size() == 3 && Blob[0] == 0xEE) throw EReadError("Bad blob header");
        },
        [this](TStream& S) { S.WriteBuffer(Blob.data(), static_cast<int64_t>(Blob.size())); }, !Blob.empty());
  }
};

// Adds nothing to TComponent. It fits the property Any but not Buddy, which needs a TGadget.
class TThing : public TComponent {
 public:
  using TComponent::TComponent;
};

// Registered only through its parent: written under its own class name.
class TSubGadget : public TGadget {
 public:
  using TGadget::TGadget;
};

// The last argument is the default; a property that equals it is not written.
HOST_REGISTER_CLASS(TFontish, TPersistent) {
  cls.Integer("Size", &TFontish::GetSize, &TFontish::SetSize, 10);
  cls.String("Face", &TFontish::GetFace, &TFontish::SetFace, "Sans");
}

HOST_REGISTER_CLASS(TGadget, TComponent) {
  // The order here is the order in the text, after the properties inherited from TComponent.
  cls.Integer("Count", &TGadget::GetCount, &TGadget::SetCount, 0);
  cls.Int64("Big", &TGadget::GetBig, &TGadget::SetBig);
  cls.Float("Ratio", &TGadget::GetRatio, &TGadget::SetRatio);
  cls.String("Caption", &TGadget::GetCaption, &TGadget::SetCaption);
  cls.Boolean("Active", &TGadget::GetActive, &TGadget::SetActive, false);
  cls.Boolean("Visible", &TGadget::GetVisible, &TGadget::SetVisible, true);
  // The names are listed by ordinal, so shStar, with value 2, is the third.
  cls.Enum("Shape", &TGadget::GetShape, &TGadget::SetShape, {"shCircle", "shSquare", "shStar"}, shCircle);
  cls.Set("Flags", &TGadget::GetFlags, &TGadget::SetFlags, {"flBold", "flItalic", "flUnder"});
  cls.Component("Buddy", &TGadget::GetBuddy, &TGadget::SetBuddy);
  cls.Component("Any", &TGadget::GetAny, &TGadget::SetAny);
  cls.Strings("Lines", &TGadget::GetLines);
  cls.Persistent("Font", &TGadget::GetFont);
  cls.String("Secret", &TGadget::GetSecret, &TGadget::SetSecret).Stored(false);
}

HOST_REGISTER_CLASS(TThing, TComponent) {}

// Hands ownership to the caller. A component of another class is deleted and null returned; a read
// error passes through as an exception.
std::unique_ptr<TGadget> ReadGadget(const std::string& Text) {
  TComponent* c = StringToComponent(Text);
  auto* g = dynamic_cast<TGadget*>(c);
  if (!g) delete c;
  return std::unique_ptr<TGadget>(g);
}

class FormFile : public testing::Test {
 protected:
  void SetUp() override {
    // Starts from zero, so instances left by an earlier failed test are not counted again.
    TGadget::Live = 0;
    TGadget::Journal = &Journal;
  }
  void TearDown() override {
    // The journal vector dies with the fixture, so the static pointer must be cleared first.
    TGadget::Journal = nullptr;
    TGadget::FailAfter = 0;
    // The test body's local objects are already destroyed at this point, so any instance still
    // counted has leaked.
    EXPECT_EQ(TGadget::Live, 0) << "a component outlived its test";
  }
  std::vector<std::string> Journal;
};

TEST_F(FormFile, PropertiesHoldingTheirDefaultsAreNotWritten) {
  TGadget g(nullptr);
  g.SetName("G1");
  // Big declares no default, so it is always written.
  EXPECT_EQ(ComponentToString(&g), "object G1: TGadget\n  Big = 0\nend\n");
}

TEST_F(FormFile, EveryPropertyKindRoundTrips) {
  auto g = std::make_unique<TGadget>(nullptr);
  g->SetName("G1");
  g->SetTag(5);
  g->Count = -42;
  // Too large for 32 bits, so a narrowed value would show.
  g->Big = 9000000000LL;
  g->Ratio = 0.1;
  g->Caption = "it's \"quoted\"";
  g->Active = true;
  g->Visible = false;
  g->Shape = shStar;
  g->Flags = {flBold, flUnder};
  g->Lines->Add("select *");
  g->Lines->Add("from t where a = 'x'");
  g->Font->Size = 12;
  g->Blob = {0x00, 0x0A, 0xFF, 0x7F};
  // The owner passed to the constructor deletes the component; the raw pointers here do not own
  // it.
  auto* g2 = new TGadget(g.get());
  g2->SetName("G2");
  auto* g3 = new TGadget(g2);
  g3->SetName("G3");
  g3->Count = 3;
  auto* thing = new TThing(g.get());
  thing->SetName("Thing1");
  // The root refers to a component two levels down, and that one refers back to the root. The
  // first needs the path G2.G3, the second just the name G1.
  g->SetBuddy(g3);
  g3->SetBuddy(g.get());
  g2->Any = thing;

  std::string text = ComponentToString(g.get());
  // Each entry is searched for on its own, so their order is not checked here. Quotes are doubled
  // inside strings, and the bytes 00 0A FF 7F become 000AFF7F with no zero lost.
  for (const char* line :
       {"  Tag = 5\n", "  Count = -42\n", "  Big = 9000000000\n", "  Ratio = 0.1\n", "  Caption = 'it''s \"quoted\"'\n",
        "  Active = True\n", "  Visible = False\n", "  Shape = shStar\n", "  Flags = [flBold, flUnder]\n",
        "  Buddy = G2.G3\n", "  Lines.Strings = (\n    'select *'\n    'from t where a = ''x''')\n",
        "  Font.Size = 12\n", "  Data = {\n    000AFF7F}\n", "  object G2: TGadget\n", "    Any = Thing1\n",
        "    object G3: TGadget\n", "      Buddy = G1\n", "  object Thing1: TThing\n"})
    EXPECT_NE(text.find(line), std::string::npos) << "missing " << line << " in\n" << text;
  // Face still holds its default, so Size is the one Font property written.
  EXPECT_EQ(text.find("Font.Face"), std::string::npos);

  auto r = ReadGadget(text);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetName(), "G1");
  EXPECT_EQ(r->GetTag(), 5);
  EXPECT_EQ(r->Count, -42);
  EXPECT_EQ(r->Big, 9000000000LL);
  EXPECT_EQ(r->Ratio, 0.1);
  EXPECT_EQ(r->Caption, g->Caption);
  EXPECT_TRUE(r->Active);
  EXPECT_FALSE(r->Visible);
  EXPECT_EQ(r->Shape, shStar);
  EXPECT_EQ(r->Flags, (TSet<TFlag>{flBold, flUnder}));
  EXPECT_TRUE(r->Lines->Equals(*g->Lines));
  EXPECT_EQ(r->Font->Size, 12);
  EXPECT_EQ(r->Font->Face, "Sans");
  EXPECT_EQ(r->Blob, g->Blob);
  ASSERT_EQ(r->GetComponentCount(), 2);
  auto* r2 = dynamic_cast<TGadget*>(r->FindComponent("G2"));
  ASSERT_NE(r2, nullptr);
  auto* r3 = dynamic_cast<TGadget*>(r2->FindComponent("G3"));
  ASSERT_NE(r3, nullptr);
  EXPECT_EQ(r->Buddy, r3);
  EXPECT_EQ(r3->Buddy, r.get());
  EXPECT_EQ(r2->Any, r->FindComponent("Thing1"));
  EXPECT_EQ(r3->Count, 3);
  EXPECT_EQ(ComponentToString(r.get()), text);  // writing is stable
}

TEST_F(FormFile, AFaultAtAnyStepOfReadingLeavesNothingBehind) {
  auto g = std::make_unique<TGadget>(nullptr);
  g->SetName("G1");
  g->Count = 1;
  g->Ratio = 2.5;
  g->Caption = "c";
  g->Shape = shSquare;
  g->Flags = {flItalic};
  g->Blob = {1, 2, 3, 4};
  auto* g2 = new TGadget(g.get());
  g2->SetName("G2");
  g2->Count = 2;
  g2->SetBuddy(g.get());
  g->SetBuddy(g2);
  const std::string text = ComponentToString(g.get());
  // The source tree must be gone before the loop, because each round expects Live to be 0.
  g.reset();
  int faults = 0;
  // Round n makes the n-th step throw. The loop ends with the first n that is larger than the
  // number of steps, when the read succeeds.
  for (int n = 1;; ++n) {
    TComponent owner(nullptr);
    TGadget::FailAfter = n;
    TStringStream s(text);
    try {
      delete ReadComponent(s, &owner);
      // The counter is still positive after a successful read and would otherwise fire in some
      // later call.
      TGadget::FailAfter = 0;
      break;  // the n-th step no longer exists: every step has failed once
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message.rfind("Line ", 0), 0u) << e.Message;
      EXPECT_NE(e.Message.find("injected fault"), std::string::npos) << e.Message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "injected fault");  // from Loaded, unchanged
    }
    ++faults;
    EXPECT_EQ(owner.GetComponentCount(), 0) << "step " << n;
    EXPECT_EQ(TGadget::Live, 0) << "step " << n;
    // Bounds the loop in case the read never succeeds.
    ASSERT_LT(n, 100);
  }
  // The text sets seven counted properties on G1 and two on G2, and Loaded runs twice, which makes
  // 11 steps.
  EXPECT_GE(faults, 10);
}

TEST_F(FormFile, PropertiesMarkedNotStoredAreNeverWritten) {
  TGadget g(nullptr);
  g.SetName("G1");
  g.Secret = "hunter2";
  std::string text = ComponentToString(&g);
  // The name and the value are searched for separately, so the value would be found under any
  // other name too.
  EXPECT_EQ(text.find("Secret"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

TEST_F(FormFile, StringsWithAnyBytesRoundTrip) {
  const std::string samples[] = {"",
                                 "'",
                                 "''",
                                 "line1\r\nline2",
                                 "tab\there",
                                 std::string("nul\0byte", 8),
                                 "\xE4\xF6\xFC \x80\xFF",
                                 std::string(300, 'x') + "'" + std::string(100, 'y')};
  for (const std::string& s : samples) {
    TGadget g(nullptr);
    g.SetName("G");
    // The sample goes through both a plain string property and a string list.
    g.Caption = s;
    g.Lines->Add(s);
    std::string text = ComponentToString(&g);
    // Bytes of 128 and above must be written as character codes, which keeps the text independent
    // of any code page.
    for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) < 128) << "non-ASCII byte written";
    auto r = ReadGadget(text);
    EXPECT_EQ(r->Caption, s);
    ASSERT_EQ(r->Lines->GetCount(), 1);
    EXPECT_EQ((*r->Lines)[0], s);
  }
}

TEST_F(FormFile, FloatsReadBackExactly) {
  // The list includes values that have no short decimal form, the smallest positive double,
  // 5e-324, and the whole number 2.0. The comparison is exact, so the written digits must identify
  // each double.
  for (double v : {0.1, -1e300, 1.0 / 3.0, 5e-324, 2.0, -0.5, 123456789012345678.0}) {
    TGadget g(nullptr);
    g.SetName("G");
    g.Ratio = v;
    auto r = ReadGadget(ComponentToString(&g));
    EXPECT_EQ(r->Ratio, v);
  }
  TGadget g(nullptr);
  g.Ratio = std::nan("");
  EXPECT_THROW(ComponentToString(&g), EWriteError);
}

TEST_F(FormFile, ValuesThatCannotBeReadBackAreRefusedWhenWriting) {
  // Each row puts one unwritable value into a fresh gadget that is otherwise valid.
  struct Row {
    const char* Name;
    std::function<void(TGadget&)> Spoil;
  } rows[] = {
      {"EnumerationOutOfRange", [](TGadget& g) { g.Shape = static_cast<TShape>(7); }},
      {"SetMemberOutOfRange", [](TGadget& g) { g.Flags = TSet<TFlag>::FromBits(1u << 5); }},
      {"ReferenceWithoutName", [](TGadget& g) { g.SetBuddy(new TGadget(&g)); }},
      {"InfiniteFloat", [](TGadget& g) { g.Ratio = HUGE_VAL; }},
  };
  for (const Row& r : rows) {
    TGadget g(nullptr);
    g.SetName("G");
    r.Spoil(g);
    EXPECT_THROW(ComponentToString(&g), EWriteError) << r.Name;
    // The writing state must be cleared on the failure path too, or the component would stay
    // marked as being written.
    EXPECT_FALSE(g.HasState(csWriting)) << r.Name;
  }
}

TEST_F(FormFile, ReferencesToComponentsFurtherDownAreResolvedAfterReading) {
  // When "Buddy = Later" is read, Later does not exist yet, so the reader must keep the name and
  // look it up once the tree is complete.
  auto r = ReadGadget(
      "object Root: TGadget\n"
      "  Buddy = Later\n"
      "  object Early: TGadget\n"
      "    Buddy = Deep\n"
      "  end\n"
      "  object Later: TGadget\n"
      "    Buddy = Root\n"
      "    object Deep: TGadget\n"
      "      Buddy = nil\n"
      "    end\n"
      "  end\n"
      "end\n");
  auto* later = r->FindComponent("Later");
  EXPECT_EQ(r->Buddy, later);
  EXPECT_EQ(static_cast<TGadget*>(later)->Buddy, r.get());
  // A bare name also finds a component deeper in the tree.
  EXPECT_EQ(static_cast<TGadget*>(r->FindComponent("Early"))->Buddy, later->FindComponent("Deep"));
}

TEST_F(FormFile, LoadedRunsOnEveryComponentAfterAllReferencesRootFirst) {
  auto r = ReadGadget(
      "object Root: TGadget\n"
      "  Count = 1\n"
      "  object A: TGadget\n"
      "    Buddy = B\n"
      "  end\n"
      "  object B: TGadget\n"
      "  end\n"
      "end\n");
  // A is read before B exists, so "buddy=B" shows that Loaded waits for all references. No entry
  // ends in " reading", so csReading was already off.
  EXPECT_EQ(Journal, (std::vector<std::string>{"Root", "A buddy=B", "B"}));
  EXPECT_TRUE(r->CountSetWhileReading);
  EXPECT_FALSE(r->HasState(csLoading));
  EXPECT_FALSE(r->HasState(csReading));
  EXPECT_FALSE(r->GetComponent(0)->HasState(csLoading));
  // Constructors run with their owner, as code that creates them by hand does.
  EXPECT_EQ(static_cast<TGadget*>(r->GetComponent(0))->OwnerAtConstruction, r.get());
}

TEST_F(FormFile, ReadingIntoAnExistingComponentKeepsTheInstance) {
  TGadget g(nullptr);
  // Differs from both the default and the value in the text, so the check below proves that the
  // text was applied.
  g.Font->Face = "Mono";
  std::string text = "object Main: TGadget\n  Count = 7\n  Font.Face = 'Serif'\n  object Kid: TGadget\n  end\nend\n";
  TStringStream s(text);
  // The name also comes from the text. The gadget lives on the stack, so the reader must not
  // replace or delete it.
  ReadComponentInto(s, &g);
  EXPECT_EQ(g.GetName(), "Main");
  EXPECT_EQ(g.Count, 7);
  EXPECT_EQ(g.Font->Face, "Serif");
  EXPECT_EQ(g.GetComponentCount(), 1);
  EXPECT_EQ(Journal, (std::vector<std::string>{"Main", "Kid"}));
}

TEST_F(FormFile, AFailedReadIntoAnExistingComponentRemovesTheComponentsItCreated) {
  TGadget g(nullptr);
  // Kid is complete when Bad fails, so both have to be removed again while the caller's gadget
  // survives.
  TStringStream s(
      "object Main: TGadget\n  object Kid: TGadget\n  end\n  object Bad: TGadget\n    Count = 'x'\n  end\nend\n");
  EXPECT_THROW(ReadComponentInto(s, &g), EReadError);
  EXPECT_EQ(g.GetComponentCount(), 0);
  EXPECT_FALSE(g.HasState(csLoading));
  EXPECT_FALSE(g.HasState(csReading));
  // The class named in the text must fit the existing component, and TThing is no TGadget.
  TStringStream other("object X: TThing\nend\n");
  EXPECT_THROW(ReadComponentInto(other, &g), EReadError);
}

TEST_F(FormFile, ReadComponentCreatesTheRootUnderTheGivenOwner) {
  TComponent owner(nullptr);
  TStringStream s("object G: TGadget\nend\n");
  TComponent* c = ReadComponent(s, &owner);
  EXPECT_EQ(c->GetOwner(), &owner);
  EXPECT_EQ(owner.FindComponent("G"), c);
  TStringStream again("object G: TGadget\nend\n");
  // The component that already bears the name must stay, and the rejected one must not be left
  // under the owner.
  EXPECT_THROW(ReadComponent(again, &owner), EReadError);  // the name is taken
  EXPECT_EQ(owner.GetComponentCount(), 1);
}

TEST_F(FormFile, AFailingLoadedPropagatesItsExceptionAndLeavesNothing) {
  TComponent owner(nullptr);
  // The failure is in the nested K, after the whole tree has been built, so the root has to be
  // deleted along with it.
  TStringStream s("object G: TGadget\n  object K: TGadget\n    Caption = 'fail'\n  end\nend\n");
  EXPECT_THROW(ReadComponent(s, &owner), std::runtime_error);
  EXPECT_EQ(owner.GetComponentCount(), 0);
}

TEST_F(FormFile, AnUnregisteredSubclassIsWrittenWithItsParentsPropertiesButCannotBeReadBack) {
  TSubGadget g(nullptr);
  g.SetName("S");
  g.Count = 2;
  std::string text = ComponentToString(&g);
  // The properties come from the nearest registered ancestor, but the class name is the object's
  // own. Reading looks up that name and finds no class.
  EXPECT_EQ(text, "object S: TSubGadget\n  Count = 2\n  Big = 0\nend\n");
  try {
    ReadGadget(text);
    FAIL() << "read an unknown class";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message, "Line 1: Class TSubGadget not found");
  }
}

TEST(ClassRegistry, FindsClassesByNameAndPropertiesThroughTheParentChain) {
  // Class names are matched without regard to case. FindClass throws for an unknown name, where
  // GetClass returns null.
  EXPECT_EQ(&FindClass("tgadget"), GetClass("TGadget"));
  EXPECT_THROW(FindClass("TNoSuchThing"), EClassNotFound);
  EXPECT_EQ(GetClass("TNoSuchThing"), nullptr);
  TGadget g(nullptr);
  // Tag is declared by TComponent, so the search has to climb from TGadget to its parent.
  const TPropInfo* tag = GetPropInfo(&g, "TAG");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->Kind, TPropKind::Integer);
  EXPECT_TRUE(GetClass("TGadget")->InheritsFrom(GetClass("TComponent")));
  EXPECT_FALSE(GetClass("TComponent")->InheritsFrom(GetClass("TGadget")));
  auto props = GetClass("TGadget")->Properties();
  ASSERT_FALSE(props.empty());
  EXPECT_EQ(props.front()->Name, "Tag");  // inherited ones first
  TSubGadget sub(nullptr);
  // An unregistered class is described by its closest registered ancestor.
  EXPECT_EQ(FindClassInfo(&sub), GetClass("TGadget"));
}

struct MalformedCase {
  // Becomes part of the test's name, so it must be unique and hold letters, digits or underscores.
  const char* Name;
  const char* Text;
  // Counted from 1, and expected at the start of the message.
  int Line;
  const char* Mentions;  // the property or the reason the message must name
};

// Inherits the leak check from FormFile and takes its parameter through the interface class, which
// avoids a second test base.
class MalformedForm : public FormFile, public testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedForm, RaisesReadErrorWithTheLineAndLeavesNothingBehind) {
  const MalformedCase& c = GetParam();
  TComponent owner(nullptr);
  TStringStream s(c.Text);
  try {
    ReadComponent(s, &owner);
    FAIL() << "accepted:\n" << c.Text;
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message.rfind("Line " + std::to_string(c.Line) + ":", 0) == 0 ||
                  e.Message.rfind("Line " + std::to_string(c.Line) + ",", 0) == 0,
              true)
        << e.Message;
    EXPECT_NE(e.Message.find(c.Mentions), std::string::npos) << e.Message;
  }
  // The owner and the live count are checked separately: a component could be detached from its
  // owner and still not be destroyed.
  EXPECT_EQ(owner.GetComponentCount(), 0);
  EXPECT_EQ(TGadget::Live, 0);
}

const MalformedCase kMalformed[] = {
    {"UnknownClass", "object G: TGadget\n  object X: TNoSuch\n  end\nend\n", 2, "Class TNoSuch not found"},
    {"UnknownProperty", "object G: TGadget\n  Colour = 3\nend\n", 2, "property G.Colour"},
    {"StringForInteger", "object G: TGadget\n  Count = 'x'\nend\n", 2, "property G.Count"},
    {"FloatForInteger", "object G: TGadget\n  Count = 1.5\nend\n", 2, "An integer expected"},
    {"IntegerOutOfRange", "object G: TGadget\n  Count = 2147483648\nend\n", 2, "out of range"},
    {"Int64OutOfRange", "object G: TGadget\n  Big = 99999999999999999999\nend\n", 2, "property G.Big"},
    {"BadEnumMember", "object G: TGadget\n  Shape = shHexagon\nend\n", 2, "shHexagon"},
    {"BadSetMember", "object G: TGadget\n  Flags = [flBold, flStrike]\nend\n", 2, "flStrike"},
    {"BadBoolean", "object G: TGadget\n  Active = Yes\nend\n", 2, "True or False"},
    {"UnterminatedString", "object G: TGadget\n  Caption = 'abc\nend\n", 2, "unterminated string"},
    {"BadCharacterCode", "object G: TGadget\n  Caption = #300\nend\n", 2, "out of range"},
    {"MissingEnd", "object G: TGadget\n  Count = 1\n", 3, "'end' expected"},
    {"MissingEquals", "object G: TGadget\n  Count 1\nend\n", 2, "'=' expected"},
    {"TextAfterEnd", "object G: TGadget\nend\nobject H: TGadget\nend\n", 3, "end of text"},
    {"NotAnObject", "thing G: TGadget\nend\n", 1, "'object' expected"},
    {"EmptyText", "", 1, "'object' expected"},
    {"UnknownReference", "object G: TGadget\n  Buddy = Nobody\nend\n", 2, "Component Nobody not found"},
    {"ReferenceOfWrongClass", "object G: TGadget\n  Buddy = T\n  object T: TThing\n  end\nend\n", 2,
     "property G.Buddy"},
    {"DuplicateSiblingNames", "object G: TGadget\n  object A: TGadget\n  end\n  object a: TThing\n  end\nend\n", 4,
     "A component named a already exists"},
    {"IntegerForStringInNestedObject",
     "object G: TGadget\n  object A: TGadget\n  end\n  object B: TGadget\n    Caption = 1\n  end\nend\n", 5,
     "property B.Caption"},
    {"OddHexDigits", "object G: TGadget\n  Data = {\n    ABC}\nend\n", 3, "odd number"},
    {"BadHexDigit", "object G: TGadget\n  Data = {\n    ABCG}\nend\n", 3, "hexadecimal digit"},
    {"BinaryRefusedByItsReader", "object G: TGadget\n  Data = {EE0102}\nend\n", 2, "Bad blob header"},
    {"ListWhereBinaryBelongs", "object G: TGadget\n  Data = ('x')\nend\n", 2, "Binary data expected"},
    {"NumberInStringList", "object G: TGadget\n  Lines.Strings = (\n    'a'\n    5)\nend\n", 2, "A string expected"},
    {"ValueForObjectProperty", "object G: TGadget\n  Font = 3\nend\n", 2, "property G.Font"},
    {"UnknownSubProperty", "object G: TGadget\n  Font.Weight = 3\nend\n", 2, "Font.Weight"},
    {"SubPropertyOfScalar", "object G: TGadget\n  Count.X = 3\nend\n", 2, "no sub-properties"},
    {"InheritedForm", "inherited G: TGadget\nend\n", 1, "not supported"},
    {"Collection", "object G: TGadget\n  Count = <>\nend\n", 2, "collections"},
    {"ClassWithoutFactory", "object G: TStrings\nend\n", 1, "cannot be created"},
    {"StrayCharacter", "object G: TGadget\n  Count = ?\nend\n", 2, "invalid character"},
    {"BadNumber", "object G: TGadget\n  Count = 12abc\nend\n", 2, "invalid number"},
};

INSTANTIATE_TEST_SUITE_P(Table, MalformedForm, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<MalformedCase>& I) { return std::string(I.param.Name); });

TEST_F(FormFile, DeeplyNestedObjectsAreRefused) {
  std::string text;
  // The objects are properly closed below, so depth is the one thing wrong with this text.
  for (int i = 0; i < MaxFormNesting + 5; ++i) text += "object G" + std::to_string(i) + ": TGadget\n";
  for (int i = 0; i < MaxFormNesting + 5; ++i) text += "end\n";
  TStringStream s(text);
  try {
    ReadComponent(s);
    FAIL() << "accepted";
  } catch (const EReadError& e) {
    EXPECT_NE(e.Message.find("nested too deeply"), std::string::npos);
  }
  // Lists nest without any object, so they need a depth limit of their own for the parser's stack.
  std::string lists =
      "object G: TGadget\n  Lines.Strings = " + std::string(200, '(') + std::string(200, ')') + "\nend\n";
  TStringStream l(lists);
  EXPECT_THROW(ReadComponent(l), EReadError);
}

// Claims a size far beyond what a form file may have, without holding it.
class THugeStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Seeking to the end reports 2^40 bytes, which is how a caller learns the size. Read delivers
  // nothing, so a reader that skipped the size check would see empty text instead.
  int64_t Seek(int64_t, TSeekOrigin Origin) override { return Origin == soEnd ? int64_t{1} << 40 : 0; }
};

TEST_F(FormFile, OversizedFormTextIsRefusedBeforeItIsRead) {
  THugeStream s;
  try {
    ReadComponent(s);
    FAIL() << "accepted";
  } catch (const EReadError& e) {
    // No line number here, because the size is refused before any text is parsed.
    EXPECT_EQ(e.Message, "Form text is too large");
  }
}

TEST_F(FormFile, DottedReferencesReachComponentsOutsideTheRoot) {
  TComponent owner(nullptr);
  // Module2 is a sibling of the form under the same owner, outside the tree being read.
  auto* other = new TComponent(&owner);
  other->SetName("Module2");
  auto* target = new TThing(other);
  target->SetName("Thing");
  // The path does not start at a component inside G, so the lookup has to go on from the form's
  // owner.
  TStringStream s("object G: TGadget\n  Any = Module2.Thing\nend\n");
  auto* g = static_cast<TGadget*>(ReadComponent(s, &owner));
  EXPECT_EQ(g->Any, target);
  // Writing must give the same path back, or the saved form could not be read again under this
  // owner.
  EXPECT_NE(ComponentToString(g).find("Any = Module2.Thing"), std::string::npos);
}

}  // namespace
