/*
 * Checks how a character's items are equipped, shown, saved and restored, using a small hand-built
 * catalogue and an in-memory preference store. The store and the component types must be in place
 * before the catalogue and character are made; the character's first frame then loads the worn
 * set. After that, EquipHand and EquipArmor replace objects and rewrite the stored text, while
 * SwitchEquipment changes which objects are active. The stored text is a comma-separated list of
 * slot-kind-uid records, such as 0-7-1001 for a hat. The last test loads the game's real catalogue
 * instead and checks its rows and models.
 */
#include "character/char_equipments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/game_app.h"
#include "character/animation_event_controller.h"
#include "character/item_manager.h"
#include "character/register.h"
#include "core/player_preferences.h"
#include "platform/assets/assets.h"
#include "platform/assets/template.h"
#include "platform/mesh/mesh.h"
#include "platform/prefs/prefs.h"
#include "platform/render/components.h"
#include "platform/scene/scene.h"

namespace av {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ItemSaveStatus and not move into the unnamed one below. The types print as the same numbers the
// stored text uses.
void PrintTo(const ItemSaveStatus& i, std::ostream* os) {
  *os << "{" << static_cast<int>(i.primaryType) << "," << static_cast<int>(i.secondaryType) << " uid " << i.uid << "}";
}

namespace {

using EP = EquipmentTypePrimary;
using ES = EquipmentTypeSecondary;
using P = PlayerPreferences;

// A tool model: a root named `name`, a first child "Trail" carrying a trail renderer, and a head.
std::shared_ptr<const Template> Tool(const std::string& name, bool withTrail = true, bool withChildren = true) {
  // The two flags build the odd models the trail test needs. Without a trail the first child still
  // exists but has no component; without children the root stands alone and withTrail has no
  // effect.
  nlohmann::json j = {{"name", name}};
  if (withChildren) {
    nlohmann::json first = {{"name", "Trail"}};
    if (withTrail) first["components"] = nlohmann::json::array({{{"type", "TrailRenderer"}, {"emitting", false}}});
    j["children"] = nlohmann::json::array({first, {{"name", "Head"}}});
  }
  return ParseTemplate(j, "Test/" + name, name + ".json");
}
// The 0.1 offset lets a test see that a worn item keeps its own local placement when it is
// parented to a slot.
std::shared_ptr<const Template> Wearable(const std::string& name) {
  return ParseTemplate({{"name", name}, {"position", {0, 0.1, 0}}}, "Test/" + name, name + ".json");
}

// The fixture owns the store, while the global preferences hold only a raw pointer to it. TearDown
// clears that pointer before the members are destroyed, and the scene, declared after the store,
// is destroyed first.
class Equipment : public ::testing::Test {
 protected:
  void SetUp() override {
    store = PrefsStore::InMemory();
    SetPrefs(store.get());
    // PlayerPreferences holds state outside the fixture. Ending the run here makes the test read
    // the new store instead of what an earlier test left behind.
    P::EndRun();
    auto& r = ComponentRegistry::Get();
    RegisterMeshComponents(r);
    RegisterRenderComponents(r);
    RegisterCharacterComponents(r);

    GameObject& managers = scene.CreateObject("Managers");
    items = &r.Add<ItemManager>(managers);
    // Id 1002 has two rows with different models, so a test can tell which row a lookup returns.
    // Ids 1001, 3001 and 3101 are the basic items that a new character receives, so those rows
    // must exist.
    items->headItems = {{EP::Head, ES::Hat, 1001, {"Test/Hat", Wearable("Hat")}},
                        {EP::Head, ES::Hat, 1002, {"Test/Crown", Wearable("Crown")}},
                        {EP::Head, ES::Hat, 1002, {"Test/Shadowed", Wearable("Shadowed")}}};
    items->backItems = {{EP::Back, ES::Cloak, 2001, {"Test/Cloak", Wearable("Cloak")}}};
    // Two rows are unusual on purpose: 3003 has no children at all, and 3103 has a first child
    // without a trail renderer.
    items->handItems = {{EP::Hand, ES::Axe, 3001, {"Test/Axe", Tool("Axe")}},
                        {EP::Hand, ES::Axe, 3002, {"Test/IronAxe", Tool("IronAxe")}},
                        {EP::Hand, ES::Axe, 3003, {"Test/BareAxe", Tool("BareAxe", true, false)}},
                        {EP::Hand, ES::PickAxe, 3101, {"Test/Pickaxe", Tool("Pickaxe")}},
                        {EP::Hand, ES::PickAxe, 3102, {"Test/IronPickaxe", Tool("IronPickaxe")}},
                        {EP::Hand, ES::PickAxe, 3103, {"Test/PlainPickaxe", Tool("PlainPickaxe", false)}}};
  }
  void TearDown() override {
    P::EndRun();
    SetPrefs(nullptr);
  }

  // A character with head, hand and back attachment points, an axe and a pickaxe row, an authored
  // seeder tool in the hand and a back-mounted tool that hand switches must not touch.
  CharEquipments& MakeCharacter(bool isPlayer = true) {
    auto& r = ComponentRegistry::Get();
    GameObject& c = scene.CreateObject("Character");
    GameObject& model = scene.CreateObject("Model", &c.transform());
    // The event controller sits on the child model, not on the character, and no reference to it
    // is handed to CharEquipments. The fixture pointers set here follow the latest character made.
    events = &r.Add<AnimationEventController>(model);
    GameObject& head = scene.CreateObject("HeadSlot", &model.transform());
    GameObject& hand = scene.CreateObject("HandSlot", &model.transform());
    GameObject& back = scene.CreateObject("BackSlot", &model.transform());
    seeder = &scene.CreateObject("Seeder", &hand.transform());
    quiver = &scene.CreateObject("Quiver", &back.transform());
    auto& e = r.Add<CharEquipments>(c);
    // This must be set before the frame below, because a character that is not the player loads
    // nothing when it starts.
    e.isPlayer = isPlayer;
    e.headSlot = Weak<Transform>(&head.transform());
    e.handSlot = Weak<Transform>(&hand.transform());
    e.backSlot = Weak<Transform>(&back.transform());
    // The axe and pickaxe rows start empty and get their object when a tool is equipped. The
    // sickle row stays empty to cover a row without an object, and the quiver is the one row on
    // the back.
    e.availableEquipments = {{{}, ES::Axe, EP::Hand},
                             {{}, ES::PickAxe, EP::Hand},
                             {Weak<GameObject>(seeder), ES::Seeder, EP::Hand},
                             {Weak<GameObject>(quiver), ES::Shovel, EP::Back},
                             {{}, ES::Sickle, EP::Hand}};
    scene.Frame(1.0 / 60.0);  // Start: loads the worn set
    return e;
  }

  // The member pointer selects the axe or the pickaxe trail. Returning the owning object lets
  // tests compare it with the tool's first child; an unset or expired reference gives null.
  GameObject* Trail(Weak<TrailRenderer> AnimationEventController::*field) const {
    TrailRenderer* t = (events->*field).get();
    return t ? &t->gameObject() : nullptr;
  }
  // The fallback text tells a set that was never saved from one saved as an empty string.
  std::string Stored() const { return store->GetString("active_items", "<absent>"); }

  std::unique_ptr<PrefsStore> store;
  Scene scene;
  ItemManager* items = nullptr;
  AnimationEventController* events = nullptr;
  GameObject* seeder = nullptr;
  GameObject* quiver = nullptr;
};

// A reference whose object is gone counts as not shown. activeSelf is the object's own flag and
// ignores inactive parents.
bool Shown(const Weak<GameObject>& o) { return o && o->activeSelf(); }

// The store is empty, so the basic hat, axe and pickaxe are used. The back has no basic item and
// stays at uid 0. Both tools exist at once under the hand slot, and switching only toggles which
// one is active.
TEST_F(Equipment, FirstStartWearsTheBasicItemsShowsTheAxeAndSavesTheFourRecords) {
  CharEquipments& e = MakeCharacter();
  EXPECT_EQ(e.currentlyEquippedHeadUID, 1001);
  EXPECT_EQ(e.currentlyEquippedHandPickaxeUID, 3101);
  EXPECT_EQ(e.currentlyEquippedHandAxeUID, 3001);
  EXPECT_EQ(e.currentlyEquippedBackUID, 0);
  EXPECT_FALSE(e.currentlyEquippedBack);
  ASSERT_TRUE(e.currentlyEquippedHead && e.currentlyEquippedHandAxe && e.currentlyEquippedHandPickaxe);
  EXPECT_EQ(e.currentlyEquippedHead->name(), "Hat");
  EXPECT_EQ(e.currentlyEquippedHead->transform().parent(), e.headSlot.get());
  EXPECT_FLOAT_EQ(e.currentlyEquippedHead->transform().localPosition().y, 0.1f);  // its own placement
  EXPECT_EQ(e.currentlyEquippedHandAxe->transform().parent(), e.handSlot.get());
  EXPECT_EQ(e.currentHand, ES::Axe);
  EXPECT_TRUE(Shown(e.currentlyEquippedHandAxe));
  EXPECT_FALSE(Shown(e.currentlyEquippedHandPickaxe));
  EXPECT_FALSE(seeder->activeSelf());
  EXPECT_TRUE(quiver->activeSelf());  // another attachment point
  EXPECT_EQ(e.GetItem(ES::Axe), e.currentlyEquippedHandAxe.get());
  EXPECT_EQ(e.GetItem(ES::PickAxe), e.currentlyEquippedHandPickaxe.get());
  EXPECT_EQ(Trail(&AnimationEventController::trailAxe), &e.currentlyEquippedHandAxe->transform().GetChild(0)->gameObject());
  EXPECT_EQ(Trail(&AnimationEventController::trailPickAxe), &e.currentlyEquippedHandPickaxe->transform().GetChild(0)->gameObject());
  // Worn armour is recorded by slot with no kind, hand tools by kind with no slot. In the stored
  // text None is 3 as a slot and 7 as a kind, which gives 0-7-1001, 2-7-0, 3-2-3101 and 3-1-3001.
  EXPECT_EQ(P::GetSavedActiveItemUIDs(),
            (std::vector<ItemSaveStatus>{{EP::Head, ES::None, 1001}, {EP::Back, ES::None, 0},
                                         {EP::None, ES::PickAxe, 3101}, {EP::None, ES::Axe, 3001}}));
  EXPECT_TRUE(e.IsUsingBasicTool());
}

// One stored text and what must be worn after loading it. A head or back of 0 means that slot is
// empty, and `shown` is the tool kind left visible in the hand.
struct RestoreCase {
  const char* name;
  const char* stored;
  int head, back, pickaxe, axe;
  ES shown;
};

class Restoring : public Equipment, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(Restoring, WearsTheStoredSetAndWritesItBackInTheFixedOrder) {
  const RestoreCase& c = GetParam();
  store->SetString("active_items", c.stored);
  CharEquipments& e = MakeCharacter();
  EXPECT_EQ(e.currentlyEquippedHeadUID, c.head);
  EXPECT_EQ(e.currentlyEquippedBackUID, c.back);
  EXPECT_EQ(e.currentlyEquippedHandPickaxeUID, c.pickaxe);
  EXPECT_EQ(e.currentlyEquippedHandAxeUID, c.axe);
  EXPECT_EQ(static_cast<bool>(e.currentlyEquippedHead), c.head != 0);
  EXPECT_EQ(static_cast<bool>(e.currentlyEquippedBack), c.back != 0);
  EXPECT_EQ(e.currentHand, c.shown);
  EXPECT_EQ(Shown(e.currentlyEquippedHandAxe), c.shown == ES::Axe);
  EXPECT_EQ(Shown(e.currentlyEquippedHandPickaxe), c.shown == ES::PickAxe);
  // Loading also saves, so the text is rebuilt from what is really worn. A stored 3-2-3999 names
  // no known pickaxe and comes back as 3-2-3101, whatever order the records had.
  const std::string expected = "0-7-" + std::to_string(c.head) + ",2-7-" + std::to_string(c.back) + ",3-2-" +
                               std::to_string(c.pickaxe) + ",3-1-" + std::to_string(c.axe);
  EXPECT_EQ(Stored(), expected);
}

// Records are worn in their stored order, and each tool put on takes the hand, so 3-1-3002
// followed by 3-2-3102 shows the pickaxe. Basic tools are filled in afterwards: with
// 3-2-3999,3-1-3002 the axe goes on first, then the basic pickaxe replaces the unknown one and is
// shown. With neither tool stored, the axe ends up shown. An unknown head id leaves the head bare,
// while text that cannot be parsed gives the full basic set.
INSTANTIATE_TEST_SUITE_P(
    Store, Restoring,
    ::testing::Values(
        RestoreCase{"BoughtSet", "0-7-1002,2-7-2001,3-2-3102,3-1-3002", 1002, 2001, 3102, 3002, ES::Axe},
        RestoreCase{"BackZeroLeavesTheBackEmpty", "0-7-1001,2-7-0,3-2-3101,3-1-3001", 1001, 0, 3101, 3001, ES::Axe},
        RestoreCase{"HeadZeroLeavesTheHeadEmpty", "0-7-0,2-7-2001,3-2-3101,3-1-3001", 0, 2001, 3101, 3001, ES::Axe},
        RestoreCase{"LastToolWornIsShown", "3-1-3002,3-2-3102,0-7-1002", 1002, 0, 3102, 3002, ES::PickAxe},
        RestoreCase{"UnknownHeadIdWearsNoHead", "0-7-1999,2-7-2001,3-2-3101,3-1-3001", 0, 2001, 3101, 3001, ES::Axe},
        RestoreCase{"UnknownPickaxeGivesTheBasicOne", "0-7-1001,2-7-0,3-2-3999,3-1-3002", 1001, 0, 3101, 3002,
                    ES::PickAxe},
        RestoreCase{"MissingToolsGiveTheBasicOnes", "0-7-1002", 1002, 0, 3101, 3001, ES::Axe},
        RestoreCase{"HandSlotRecordWearsNothingThere", "1-1-3002,0-7-1001", 1001, 0, 3101, 3001, ES::Axe},
        RestoreCase{"NoSlotNoKindIsSkipped", "3-7-1002,0-7-1001,3-2-3101,3-1-3001", 1001, 0, 3101, 3001, ES::Axe},
        RestoreCase{"UnreadableTextIsANewGame", "not a list", 1001, 0, 3101, 3001, ES::Axe}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Equipment, ASecondLaunchWearsWhatTheFirstBoughtAndReplacedObjectsAreGone) {
  CharEquipments& first = MakeCharacter();
  GameObject* oldPick = first.currentlyEquippedHandPickaxe.get();
  first.EquipHand(3102, ES::PickAxe);
  first.EquipArmor(2001, EP::Back);
  first.EquipArmor(1002, EP::Head);
  // No frame has run since the swap, so replacing a tool marks the old object destroyed at once.
  EXPECT_TRUE(oldPick->destroyed());
  EXPECT_EQ(Stored(), "0-7-1002,2-7-2001,3-2-3102,3-1-3001");
  // 1002 appears twice in the catalogue: the first row wins.
  EXPECT_EQ(first.currentlyEquippedHead->name(), "Crown");
  // The in-memory store survives while the character and the run state are dropped. The second
  // character can therefore know its items only from the stored text.
  scene.Destroy(&first.gameObject());
  P::EndRun();  // the game is closed and started again
  CharEquipments& second = MakeCharacter();
  EXPECT_EQ(second.currentlyEquippedHeadUID, 1002);
  EXPECT_EQ(second.currentlyEquippedBackUID, 2001);
  EXPECT_EQ(second.currentlyEquippedHandPickaxeUID, 3102);
  EXPECT_EQ(second.currentlyEquippedHandAxeUID, 3001);
  EXPECT_EQ(second.currentlyEquippedHandPickaxe->name(), "IronPickaxe");
  EXPECT_EQ(Stored(), "0-7-1002,2-7-2001,3-2-3102,3-1-3001");
}

TEST_F(Equipment, BuyingAPickaxeWhileTheAxeIsShownSwitchesTheHandToIt) {
  CharEquipments& e = MakeCharacter();
  ASSERT_EQ(e.currentHand, ES::Axe);
  e.EquipHand(3102, ES::PickAxe);
  EXPECT_EQ(e.currentHand, ES::PickAxe);
  EXPECT_TRUE(Shown(e.currentlyEquippedHandPickaxe));
  EXPECT_FALSE(Shown(e.currentlyEquippedHandAxe));
  EXPECT_EQ(e.GetItem(ES::PickAxe), e.currentlyEquippedHandPickaxe.get());
  EXPECT_EQ(e.currentlyEquippedHandPickaxe->name(), "IronPickaxe");
  EXPECT_EQ(Trail(&AnimationEventController::trailPickAxe), &e.currentlyEquippedHandPickaxe->transform().GetChild(0)->gameObject());
  EXPECT_FALSE(e.IsUsingBasicTool());
  // IsUsingBasicTool judges the tool in the hand, not both tools owned. The pickaxe is 3102 and
  // not basic, but the axe is still 3001, so switching back makes it true again.
  e.SwitchEquipment(ES::Axe, EP::Hand);
  EXPECT_TRUE(e.IsUsingBasicTool());
}

// The hand already shows an axe, so the switch that follows equipping returns early. The pickaxe
// forced on below would be hidden by a full pass; its staying visible proves that the pass was
// skipped. The new axe is visible because it is created active.
TEST_F(Equipment, ReplacingTheToolKindShownSkipsTheShowHidePass) {
  CharEquipments& e = MakeCharacter();
  e.currentlyEquippedHandPickaxe->SetActive(true);  // shown by hand, against the switch
  GameObject* oldAxe = e.currentlyEquippedHandAxe.get();
  e.EquipHand(3002, ES::Axe);
  EXPECT_TRUE(oldAxe->destroyed());
  EXPECT_TRUE(Shown(e.currentlyEquippedHandAxe));
  EXPECT_TRUE(Shown(e.currentlyEquippedHandPickaxe));
  EXPECT_EQ(e.currentlyEquippedHandAxeUID, 3002);
  EXPECT_FALSE(e.IsUsingBasicTool());
}

TEST_F(Equipment, TrailIsTheFirstChildsTrailRendererOrNone) {
  CharEquipments& e = MakeCharacter();
  e.EquipHand(3003, ES::Axe);  // no children
  EXPECT_EQ(Trail(&AnimationEventController::trailAxe), nullptr);
  e.EquipHand(3103, ES::PickAxe);  // a first child without a trail renderer
  EXPECT_EQ(Trail(&AnimationEventController::trailPickAxe), nullptr);
  // Equipping a normal axe after the bare one shows that a missing trail is not remembered: the
  // reference is looked up again on each swap.
  e.EquipHand(3002, ES::Axe);
  EXPECT_EQ(Trail(&AnimationEventController::trailAxe), &e.currentlyEquippedHandAxe->transform().GetChild(0)->gameObject());
}

TEST_F(Equipment, SwitchShowsOneKindAtOneAttachmentPointAndSkipsTheKindAlreadyShown) {
  CharEquipments& e = MakeCharacter();
  e.SwitchEquipment(ES::Seeder, EP::Hand);
  EXPECT_EQ(e.currentHand, ES::Seeder);
  EXPECT_TRUE(seeder->activeSelf());
  EXPECT_FALSE(Shown(e.currentlyEquippedHandAxe));
  EXPECT_FALSE(Shown(e.currentlyEquippedHandPickaxe));
  EXPECT_TRUE(quiver->activeSelf());
  EXPECT_FALSE(e.IsUsingBasicTool());

  seeder->SetActive(false);
  e.SwitchEquipment(ES::Seeder, EP::Hand);  // already the kind shown: nothing happens
  EXPECT_FALSE(seeder->activeSelf());

  // The sickle has no object to show, but the pass still hides the other hand rows.
  e.SwitchEquipment(ES::Sickle, EP::Hand);  // a row without an object is passed over
  EXPECT_FALSE(seeder->activeSelf());
  e.SwitchEquipment(ES::Shovel, EP::Back);  // only the back rows are touched
  EXPECT_TRUE(quiver->activeSelf());
  EXPECT_FALSE(Shown(e.currentlyEquippedHandAxe));
  // The kind has to differ from the last one or the call would be skipped. No back row is an axe,
  // so the quiver is hidden, and the hand axe stays hidden because its row belongs to another
  // attachment point.
  e.SwitchEquipment(ES::Axe, EP::Back);
  EXPECT_FALSE(quiver->activeSelf());
  EXPECT_FALSE(Shown(e.currentlyEquippedHandAxe));
}

TEST_F(Equipment, GetItemFindsTheFirstRowOfAKind) {
  CharEquipments& e = MakeCharacter();
  EXPECT_EQ(e.GetItem(ES::Seeder), seeder);
  EXPECT_EQ(e.GetItem(ES::Shovel), quiver);
  EXPECT_EQ(e.GetItem(ES::Sickle), nullptr);  // row without an object
  EXPECT_EQ(e.GetItem(ES::Cloak), nullptr);   // no row
  // Rows hold weak references, so a destroyed object reads as null and not as a dangling pointer.
  scene.Destroy(seeder);
  EXPECT_EQ(e.GetItem(ES::Seeder), nullptr);  // object gone
}

TEST_F(Equipment, OtherSlotsAndKindsWearNothing) {
  CharEquipments& e = MakeCharacter();
  // A save would overwrite this placeholder, so finding it unchanged proves that nothing was
  // written.
  store->SetString("active_items", "marker");
  e.EquipHand(3001, ES::Seeder);  // not an axe or pickaxe: nothing worn, nothing saved
  EXPECT_EQ(Stored(), "marker");
  e.EquipArmor(3002, EP::Hand);  // wears nothing there but saves the set
  EXPECT_EQ(Stored(), "0-7-1001,2-7-0,3-2-3101,3-1-3001");
  EXPECT_EQ(e.currentlyEquippedHandAxeUID, 3001);
  // A try block is used because EXPECT_THROW checks only the type, and the message matters here
  // too.
  try {
    e.EquipArmor(1001, EP::None);
    FAIL() << "no error for the None slot";
  } catch (const std::invalid_argument& err) {
    EXPECT_STREQ(err.what(), "wantedItemType");
  }
}

// An id that is not found must be rejected before the old item is destroyed. Otherwise a bad id
// would leave the slot empty, so the test compares object pointers as well as uids.
TEST_F(Equipment, UnknownIdsChangeNothingAndSaveNothing) {
  CharEquipments& e = MakeCharacter();
  GameObject* hat = e.currentlyEquippedHead.get();
  GameObject* axe = e.currentlyEquippedHandAxe.get();
  store->SetString("active_items", "marker");
  e.EquipArmor(1999, EP::Head);
  e.EquipArmor(2999, EP::Back);
  e.EquipHand(3999, ES::Axe);
  e.EquipHand(1001, ES::PickAxe);  // a head id is not a hand item
  EXPECT_EQ(Stored(), "marker");
  EXPECT_EQ(e.currentlyEquippedHead.get(), hat);
  EXPECT_EQ(e.currentlyEquippedHandAxe.get(), axe);
  EXPECT_FALSE(hat->destroyed());
  EXPECT_EQ(e.currentlyEquippedHeadUID, 1001);
  EXPECT_EQ(e.currentlyEquippedHandPickaxeUID, 3101);
  EXPECT_EQ(e.currentHand, ES::Axe);
}

TEST_F(Equipment, NonPlayerNeverLoadsEquipsOrSavesButSwitches) {
  CharEquipments& e = MakeCharacter(false);
  EXPECT_EQ(e.currentlyEquippedHeadUID, 0);
  EXPECT_FALSE(e.currentlyEquippedHandAxe);
  // These three calls must all do nothing for a character that is not the player, or a worker
  // would overwrite the player's saved set.
  e.EquipHand(3001, ES::Axe);
  e.EquipArmor(1001, EP::Head);
  e.LoadActiveItemsFromSave();
  EXPECT_FALSE(e.currentlyEquippedHandAxe);
  EXPECT_FALSE(e.currentlyEquippedHead);
  EXPECT_EQ(Stored(), "<absent>");
  e.SwitchEquipment(ES::Seeder, EP::Hand);
  EXPECT_TRUE(seeder->activeSelf());
  e.SwitchEquipment(ES::Sickle, EP::Hand);
  EXPECT_FALSE(seeder->activeSelf());
}

TEST_F(Equipment, DumpShowsThePlayersWornIds) {
  nlohmann::json out;
  DumpEquipment(scene, out);
  // Null covers both a key written as null and one left out, because operator[] on a json object
  // creates a missing key with a null value.
  EXPECT_TRUE(out["equipment"].is_null());
  MakeCharacter(false);
  DumpEquipment(scene, out);
  EXPECT_TRUE(out["equipment"].is_null());  // a worker is not the player
  CharEquipments& e = MakeCharacter();
  e.EquipArmor(2001, EP::Back);
  DumpEquipment(scene, out);
  // The worker made earlier is still in the scene, so the dump has to pick the player among
  // several characters.
  EXPECT_EQ(out["equipment"], (nlohmann::json{{"head", 1001}, {"back", 2001}, {"axe", 3001}, {"pickaxe", 3101}}));
}

struct SelectCase {
  int uid;
  EP slot;
  const char* expected;  // nullptr: no row
};

// An id counts only within its slot's list: 2001 is the cloak on the back but gives null for the
// head. An unknown id returns null, while the None slot has no list and throws.
TEST_F(Equipment, SelectItemLooksInTheListOfTheAttachmentPoint) {
  const SelectCase cases[] = {
      {1001, EP::Head, "Hat"},     {1002, EP::Head, "Crown"},      {2001, EP::Back, "Cloak"},
      {3001, EP::Hand, "Axe"},     {3101, EP::Hand, "Pickaxe"},    {2001, EP::Head, nullptr},
      {1001, EP::Hand, nullptr},   {3001, EP::Back, nullptr},      {0, EP::Head, nullptr},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.uid << " in " << EnumName(c.slot));
    auto t = items->SelectItem(c.uid, c.slot);
    if (!c.expected) {
      EXPECT_EQ(t, nullptr);
    } else {
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->root.name, c.expected);
    }
  }
  EXPECT_THROW(items->SelectItem(1001, EP::None), std::invalid_argument);
}

// The game's own catalogue: every row loads, ids are unique per list, the basic items are there,
// the hand rows are axes and pickaxes whose models carry a trail on their first child.
TEST(Catalogue, TheGamesCatalogueHoldsTheBasicItemsAndWellFormedModels) {
  RegisterAllComponents();  // the models carry components of every folder (the pickaxe's, physics)
  // The asset root is shared by the whole process, and AV_SOURCE_DIR comes from the build, so the
  // real content is found from any working directory.
  Assets::Get().SetRoot(std::filesystem::path(AV_SOURCE_DIR) / "content");
  auto t = Assets::Get().Load<Template>("Prefabs/Managers/ItemManager");
  ASSERT_TRUE(t);
  Scene scene;
  auto* m = Instantiate(*t, scene).GetComponent<ItemManager>();
  ASSERT_NE(m, nullptr);
  EXPECT_GE(m->headItems.size(), 3u);
  EXPECT_GE(m->backItems.size(), 2u);
  int axes = 0, picks = 0;
  // One set serves all three lists, so an id repeated between two lists fails as well as one
  // repeated within a list.
  std::set<int> seen;
  for (auto& row : m->headItems) {
    EXPECT_TRUE(seen.insert(row.uniqueId).second) << row.uniqueId;
    EXPECT_TRUE(row.gameObject) << row.uniqueId;
  }
  for (auto& row : m->backItems) {
    EXPECT_TRUE(seen.insert(row.uniqueId).second) << row.uniqueId;
    EXPECT_TRUE(row.gameObject) << row.uniqueId;
  }
  for (auto& row : m->handItems) {
    SCOPED_TRACE(row.uniqueId);
    EXPECT_TRUE(seen.insert(row.uniqueId).second);
    ASSERT_TRUE(row.gameObject);
    EXPECT_TRUE(row.secondaryType == ES::Axe || row.secondaryType == ES::PickAxe);
    axes += row.secondaryType == ES::Axe;
    picks += row.secondaryType == ES::PickAxe;
    // The model is really instantiated, so the trail is checked on live objects. The child count
    // is asserted first because GetChild(0) needs a child to return.
    GameObject& o = Instantiate(*row.gameObject.asset, scene);
    ASSERT_GT(o.transform().childCount(), 0);
    EXPECT_NE(o.transform().GetChild(0)->gameObject().GetComponent<TrailRenderer>(), nullptr);
  }
  EXPECT_GE(axes, 2);
  EXPECT_GE(picks, 2);
  ASSERT_NE(m->SelectItem(CharEquipments::BASIC_HEAD_UID, EP::Head), nullptr);
  ASSERT_NE(m->SelectItem(CharEquipments::BASIC_AXE_UID, EP::Hand), nullptr);
  ASSERT_NE(m->SelectItem(CharEquipments::BASIC_PICKAXE_UID, EP::Hand), nullptr);
  // SelectItem takes an id and a slot but no kind, so a pickaxe row carrying the basic axe's id
  // would pass the checks above. This loop ties each basic id to the right kind.
  for (auto& row : m->handItems) {
    if (row.uniqueId == CharEquipments::BASIC_AXE_UID) {
      EXPECT_EQ(row.secondaryType, ES::Axe);
    }
    if (row.uniqueId == CharEquipments::BASIC_PICKAXE_UID) {
      EXPECT_EQ(row.secondaryType, ES::PickAxe);
    }
  }
}

}  // namespace
}  // namespace av
