// Building sites: counters, uncovering blocks, completion live and restored, and what each kind of
// building does when it completes.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "construction/structure_controller.h"
#include "core/world_manager.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "services/audio_manager.h"
#include "tests/session/session_fixture.h"

namespace av::testing {
namespace {

// Builds throwaway construction sites from JSON inside a loaded session and drives the controller
// by hand through counting, landing and completion. Site() supplies a fresh site, HideBlocks()
// puts its blocks into the unfinished state, and the tests then call the controller directly and
// advance time with Run() or Step(). Results are read back through Named(), Label(), Shown() and
// Played(), which look at the site's own objects and at the audio log. Several sites may share one
// world and the same uid, so lookups start from the controller's root. The ConstructionLinks hooks
// are global and are set by a test before it completes a site.
class StructureTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    LoadMain();
    audio = RootManager::audioManager;
  }
  // The hooks hold lambdas that capture a test's local variables by reference. They are cleared
  // before the base teardown, so nothing run there or in the next test can call into locals that
  // no longer exist.
  void TearDown() override {
    ConstructionLinks::setupMineCart = nullptr;
    ConstructionLinks::farmTrigger = nullptr;
    ConstructionLinks::processTutorialStep = nullptr;
    SessionTest::TearDown();
  }

  // A site root with every named child and a block holder of `wood` log blocks followed by `stone`
  // stone blocks, far from the player. Requirements are set as the world load counts them.
  StructureController& Site(int wood, int stone, StructureType type = StructureType::Misc, bool interleave = false) {
    // The alpha matters as much as the text: labels created with alpha 0 start invisible, which
    // lets the tests see completion fade them in.
    auto label = [](const char* name, const char* text, float alpha, float y) {
      return nlohmann::json{{"name", name},
                            {"position", {0, y, 0}},
                            {"components", {{{"type", "TextMeshLabel"}, {"text", text}, {"color", {1, 1, 1, alpha}}}}}};
    };
    nlohmann::json blocks = nlohmann::json::array();
    auto block = [](int i, bool isWood) {
      return nlohmann::json{{"name", std::string(isWood ? "Log" : "Stone") + std::to_string(i)},
                            {"tag", isWood ? "BuildingWood" : "BuildingStone"},
                            {"position", {0, 0.3 * i, 0}}};
    };
    // Without interleave all logs come first. With it, the kinds alternate until the stones run
    // out: 10 wood and 4 stone give Log0, Stone1, Log2 and so on to Stone7, then Log8 to Log13.
    // The number in a name is w + s, the position among all blocks, not a count within its kind.
    int w = 0, s = 0;
    while (w < wood || s < stone) {
      if (w < wood && (!interleave || w <= s || s >= stone)) blocks.push_back(block(w + s, true)), ++w;
      if (s < stone && (interleave || w >= wood)) blocks.push_back(block(w + s, false)), ++s;
    }
    blocks.push_back({{"name", "Decor"}});  // a child that is neither kind of block
    nlohmann::json j = {
        {"name", "TestSite"},
        {"position", {30, 0, 30}},
        {"children",
         {{{"name", "Holder"},
           {"tag", "Structure"},
           {"components",
            {{{"type", "StructureController"}, {"structureType", std::string(EnumName(type))}, {"uid", 7}},
             {{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {4, 2, 4}}}}},
           {"children", blocks}},
          {{"name", "VFX"}, {"components", {{{"type", "ParticleSystem"}, {"playOnAwake", false}}}}},
          label("BuildingName", "Test Hall", 0, 1.8f),
          label("CompletedText", "COMPLETED!", 0, 2.5f),
          {{"name", "Makyaj"}, {"position", {0, 3, 0}}},
          {{"name", "ConstructionSite"},
           {"components", {{{"type", "MeshFilter"}, {"shape", "Plane"}}, {{"type", "MeshRenderer"}, {"color", "#FFFFFF"}}}}},
          {{"name", "WoodIcon"}},
          {{"name", "StoneIcon"}},
          label("TextWood", "", 1, 2),
          label("TextStone", "", 1, 1.5f),
          {{"name", "Collision"}, {"active", false}},
          {{"name", "DisableThese"}},
          {{"name", "EnableThese"}, {"active", false}},
          {{"name", "SpawnPoint"}, {"position", {1, 0, -2}}},
          {{"name", "MineDropPoint"}},
          {{"name", "MineProgressInfoPoint"}}}}};
    auto t = ParseTemplate(j, "test/TestSite", "TestSite.json");
    GameObject& root = Instantiate(*t, scene, &gameplay->world.get()->transform());
    auto* s0 = root.transform().Find("Holder")->gameObject().GetComponent<StructureController>();
    // The type went into the JSON as a name, so this checks that it was parsed back to the same
    // value before any test relies on it.
    EXPECT_EQ(s0->type, type);
    s0->requiredWood = wood;
    s0->requiredStone = stone;
    // The labels were made with empty text or older requirements, so they are rewritten once the
    // new requirements are in place.
    s0->UpdateTexts();
    Step();
    return *s0;
  }
  // The name must be one that Site() or the test created, because the result of Find is
  // dereferenced directly.
  GameObject& Named(StructureController& s, const char* name) { return s.Root().Find(name)->gameObject(); }
  TextMeshLabel& Label(StructureController& s, const char* name) { return *Named(s, name).GetComponent<TextMeshLabel>(); }
  // Hides the blocks as the world load does for an unfinished site.
  static void HideBlocks(StructureController& s) {
    for (int i = 0; i < s.transform().childCount(); ++i) {
      GameObject& b = s.transform().GetChild(i)->gameObject();
      // Every child is registered in child order, including Decor, so a site with 10 logs and 4
      // stones starts with 15 entries.
      s.constructionObjects.emplace_back(&b);
      b.SetActive(false);
    }
  }
  std::vector<std::string> Shown(StructureController& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.transform().childCount(); ++i)
      if (s.transform().GetChild(i)->gameObject().activeSelf()) out.push_back(s.transform().GetChild(i)->gameObject().name());
    return out;
  }
  // Counts log entries from index `from` on. Take `from` as played().size() just before the
  // action, so sounds of earlier sites or steps are left out.
  int Played(const std::string& name, std::size_t from) const {
    int n = 0;
    for (std::size_t i = from; i < audio->played().size(); ++i) n += audio->played()[i].name == name;
    return n;
  }

  // Borrowed from RootManager in SetUp, after LoadMain; Played() depends on it.
  AudioManager* audio = nullptr;
};

TEST_F(StructureTest, CountersRiseWithEachPieceAndTurnGreenWhenMet) {
  StructureController& s = Site(10, 4);
  EXPECT_EQ(Label(s, "TextWood").text, "0/10 Wood");
  EXPECT_EQ(Label(s, "TextStone").text, "0/4 Stone");
  for (int i = 0; i < 4; ++i) s.IncreaseWood();
  EXPECT_EQ(Label(s, "TextWood").text, "4/10 Wood");
  // Gives a colour change started too early time to show. Green is 1 in both white and green, so
  // the red channel is what tells them apart.
  Run(0.5);
  EXPECT_NEAR(Label(s, "TextWood").color.g, 1.0f, 1e-4f);
  EXPECT_NEAR(Label(s, "TextWood").color.r, 1.0f, 1e-4f) << "still white";
  for (int i = 0; i < 6; ++i) s.IncreaseWood();
  s.IncreaseStone();
  EXPECT_EQ(Label(s, "TextWood").text, "10/10 Wood");
  EXPECT_EQ(Label(s, "TextStone").text, "1/4 Stone");
  Run(1.1);
  const Color green = Label(s, "TextWood").color;
  EXPECT_NEAR(green.r, 0.0f, 1e-3f);
  EXPECT_NEAR(green.g, 1.0f, 1e-3f);
  EXPECT_NEAR(green.b, 0.0f, 1e-3f);
  EXPECT_NEAR(Label(s, "TextStone").color.r, 1.0f, 1e-4f) << "stone still short";
  EXPECT_FALSE(s.IsCompleted());
}

TEST_F(StructureTest, CompletionWaitsForTheLastLandingThenHalfASecond) {
  StructureController& s = Site(3, 1);
  // Site() only instantiates, so the test itself adds the site to the world manager's list before
  // looking for its stored record.
  RootManager::worldManager->structures.push_back(&s);
  HideBlocks(s);
  s.IncreaseWood(), s.IncreaseWood(), s.IncreaseWood();
  s.UpdateCraftingStatus();  // a wood piece lands while the stone is still owed
  Run(1.0);
  EXPECT_FALSE(s.isBuildingProcessed);
  s.IncreaseStone();
  s.UpdateCraftingStatus();
  s.UpdateCraftingStatus();  // two pieces landing in the same frame complete it once
  // Two flags mark two moments: isBuildingProcessed is set at the last landing, isCompleted only
  // after the delay.
  EXPECT_TRUE(s.isBuildingProcessed);
  const auto saved = PlayerPreferences::GetSavedStructures();
  ASSERT_FALSE(saved.empty()) << "stored at the last landing";
  EXPECT_EQ(saved.back().uid, 7);
  EXPECT_TRUE(saved.back().isCompleted);
  const int built = gameplay->totalStructureBuilt;
  const std::size_t from = audio->played().size();
  // 0.45 s and then 0.55 s in total bracket the half second delay from both sides.
  Run(0.45);
  EXPECT_FALSE(s.isCompleted);
  Run(0.1);
  EXPECT_TRUE(s.isCompleted);
  EXPECT_EQ(gameplay->totalStructureBuilt, built + 1);
  EXPECT_EQ(Played("BuildingComplete1", from), 1);
  EXPECT_EQ(Played("BuildingComplete2", from), 1);
  EXPECT_EQ(Shown(s), (std::vector<std::string>{"Log0", "Log1", "Log2", "Stone3", "Decor"})) << "every block appears";
  // Long enough for a second completion, had the doubled call above queued one, to raise the total
  // again.
  Run(3.0);
  EXPECT_EQ(gameplay->totalStructureBuilt, built + 1);
}

TEST_F(StructureTest, ARestoredHalfBuiltSiteShowsExactlyThePaidBlocks) {
  // Interleaving gives the test its force: simply showing the first six children would reveal
  // Log0, Stone1, Log2, Stone3, Log4 and Stone5, only three of them logs.
  StructureController& s = Site(10, 4, StructureType::Misc, /*interleave=*/true);
  HideBlocks(s);
  // Set directly, as a restore would, without going through IncreaseWood(); the stone count stays
  // 0.
  s.curWood = 6;
  s.UpdateTexts();
  s.UpdateInitialBlocks();
  EXPECT_EQ(Label(s, "TextWood").text, "6/10 Wood");
  EXPECT_EQ(Label(s, "TextStone").text, "0/4 Stone");
  const auto shown = Shown(s);
  ASSERT_EQ(shown.size(), 6u);
  int logs = 0;
  for (const auto& n : shown) logs += n.rfind("Log", 0) == 0;
  EXPECT_EQ(logs, 6) << "no stone block";
  // The first six wood blocks in child order.
  std::vector<std::string> firstWood;
  for (int i = 0; i < s.transform().childCount() && firstWood.size() < 6; ++i) {
    GameObject& b = s.transform().GetChild(i)->gameObject();
    if (b.CompareTag("BuildingWood")) firstWood.push_back(b.name());
  }
  EXPECT_EQ(shown, firstWood);
  // Of 15 registered children six were shown, leaving 4 logs, 4 stones and Decor.
  EXPECT_EQ(s.constructionObjects.size(), 4u + 4u + 1u) << "the rest wait for later pieces";
}

TEST_F(StructureTest, CompletionLiveAnimatesAndRestoredSettlesAtOnce) {
  for (bool restored : {false, true}) {
    SCOPED_TRACE(restored ? "restored" : "live");
    StructureController& s = Site(2, 0);
    HideBlocks(s);
    const std::size_t from = audio->played().size();
    // Held weakly because the live run destroys this object; a plain reference would dangle by the
    // time it is checked.
    Weak<GameObject> vfx(&Named(s, "VFX"));
    s.CompleteBuilding(restored);
    EXPECT_TRUE(s.isCompleted);
    // No piece was delivered, so completion itself must fill the counter up to the requirement.
    EXPECT_EQ(s.curWood, 2);
    EXPECT_TRUE(s.constructionObjects.empty());
    EXPECT_TRUE(Named(s, "Collision").activeSelf());
    EXPECT_TRUE(Named(s, "EnableThese").activeSelf());
    EXPECT_FALSE(Named(s, "DisableThese").activeSelf()) << "hidden from creation";
    for (const char* n : {"WoodIcon", "StoneIcon", "TextWood", "TextStone"}) EXPECT_FALSE(Named(s, n).activeSelf()) << n;
    // Nothing is stepped between the call and these checks, so a restored site must reach its
    // final values inside CompleteBuilding().
    if (restored) {
      EXPECT_EQ(Played("BuildingComplete1", from), 0);
      EXPECT_FALSE(Named(s, "VFX").GetComponent<ParticleSystem>()->isPlaying());
      EXPECT_EQ(s.transform().localScale(), Vec3(1, 1, 1)) << "no bounce";
      EXPECT_FLOAT_EQ(Label(s, "BuildingName").color.a, 1.0f);
      EXPECT_FLOAT_EQ(Named(s, "BuildingName").transform().localPosition().y, 1.35f);
      EXPECT_FLOAT_EQ(Named(s, "Makyaj").transform().localPosition().y, 0.0f);
      EXPECT_FLOAT_EQ(Named(s, "ConstructionSite").GetComponent<MeshRenderer>()->instanceMaterial().color().a, 0.0f);
    } else {
      EXPECT_EQ(Played("BuildingComplete1", from), 1);
      EXPECT_TRUE(Named(s, "VFX").GetComponent<ParticleSystem>()->isPlaying());
      // Read before any time passes, so the call itself sets the starting scale and raises the
      // name from 1.8 to 2.0. The later checks fall at 1.5 s, 2.1 s and 4.6 s after completion.
      EXPECT_NEAR(s.transform().localScale().x, 1.35f, 1e-3f);
      EXPECT_FLOAT_EQ(Named(s, "BuildingName").transform().localPosition().y, 2.0f);
      Run(1.5);
      EXPECT_NEAR(Label(s, "CompletedText").color.a, 1.0f, 1e-3f);
      Run(0.6);
      EXPECT_NEAR(s.transform().localScale().x, 1.5f, 1e-3f);
      EXPECT_NEAR(Named(s, "BuildingName").transform().localPosition().y, 1.35f, 1e-3f);
      EXPECT_NEAR(Named(s, "Makyaj").transform().localPosition().y, 0.0f, 1e-3f);
      EXPECT_EQ(vfx.get(), nullptr) << "the effect is gone 2 s after";
      Run(2.5);
      EXPECT_NEAR(Label(s, "CompletedText").color.a, 0.0f, 1e-3f);
      EXPECT_NEAR(Label(s, "BuildingName").color.a, 1.0f, 1e-3f);
      EXPECT_NEAR(Named(s, "ConstructionSite").GetComponent<MeshRenderer>()->instanceMaterial().color().a, 0.0f, 1e-3f);
    }
    const int built = gameplay->totalStructureBuilt;
    s.CompleteBuilding(false);
    EXPECT_EQ(gameplay->totalStructureBuilt, built) << "a completed site ignores further completions";
  }
}

TEST_F(StructureTest, EachKindOfBuildingHasItsConsequence) {
  struct Case {
    StructureType type;
    bool restored;
    bool cart, blocksGone, farmOff;
  };
  // Columns after the type are restored, cart, blocksGone and farmOff. Only the farm differs
  // between live and restored: its trigger is switched off just in the live case. Docks is the
  // control with no consequence.
  const Case cases[] = {
      {StructureType::GoldMine, false, true, false, false}, {StructureType::GoldMine, true, true, false, false},
      {StructureType::Statue, false, false, true, false},   {StructureType::Statue, true, false, true, false},
      {StructureType::Farm, false, false, false, true},     {StructureType::Farm, true, false, false, false},
      {StructureType::Docks, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(EnumName(c.type)) + (c.restored ? " restored" : " live"));
    StructureController& s = Site(2, 1, c.type);
    // Every case gets a farm, so the building type alone decides whether its trigger is touched.
    // It hangs under the root, not the holder, and so does not disturb the child count checked
    // below.
    GameObject& farm = scene.CreateObject("Farm", &s.Root());
    auto& farmBox = ComponentRegistry::Get().Add<BoxCollider>(farm);
    farmBox.isTrigger = true;
    // Declared inside the loop so each case starts from null and a cart from an earlier case
    // cannot count for this one.
    Transform* drop = nullptr;
    GameObject* cart = nullptr;
    ConstructionLinks::setupMineCart = [&](GameObject& made, Transform* d, Transform*) { cart = &made, drop = d; };
    ConstructionLinks::farmTrigger = [&](Transform& root) -> Collider* {
      return root.Find("Farm") ? root.Find("Farm")->gameObject().GetComponent<BoxCollider>() : nullptr;
    };
    HideBlocks(s);
    s.CompleteBuilding(c.restored);
    EXPECT_EQ(cart != nullptr, c.cart);
    if (cart) {
      EXPECT_EQ(cart->transform().parent(), &s.transform());
      // Compared in world space, since the cart is a child of the holder while SpawnPoint is a
      // child of the root.
      EXPECT_NEAR(glm::length(cart->transform().position() - Named(s, "SpawnPoint").transform().position()), 0.0f, 1e-4f);
      EXPECT_EQ(drop, &Named(s, "MineDropPoint").transform());
    }
    Step();
    // Zero children means Decor is gone too, not just the logs and stones.
    EXPECT_EQ(s.transform().childCount() == 0, c.blocksGone);
    EXPECT_EQ(!farmBox.enabled(), c.farmOff);
    if (c.farmOff) {
      Run(3.05);
      EXPECT_TRUE(farmBox.enabled()) << "back on 3 s later";
    }
  }
}

TEST_F(StructureTest, TutorialStepsRunInOrderOnCompletion) {
  StructureController& s = Site(1, 0);
  s.triggerTutorial = {"first", "second"};
  std::vector<std::string> steps;
  ConstructionLinks::processTutorialStep = [&](const std::string& step, bool instant) {
    // The "!" records the instant flag, so one comparison checks order, count and that a restored
    // completion asks for instant steps.
    steps.push_back(step + (instant ? "!" : ""));
  };
  s.CompleteBuilding(true);
  EXPECT_EQ(steps, (std::vector<std::string>{"first!", "second!"}));
}

}  // namespace
}  // namespace av::testing
