// The game's own controllers: the character's triggers, states and events, and the coin loop.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/assets/assets.h"
#include "tests/anim/anim_fixture.h"

namespace av::testing {
namespace {

class GameControllers : public ::testing::Test {
 protected:
  GameControllers() {
    // The path comes from the source directory, so the tests do not depend on the working
    // directory. The asset store is shared by the whole process, which is why the destructor sets
    // the usual root again.
    Assets::Get().SetRoot(std::string(AV_SOURCE_DIR) + "/content");
    RegisterAnimAssets(Assets::Get());
    RegisterAnimComponents(ComponentRegistry::Get());
  }
  ~GameControllers() override { Assets::Get().SetRoot("content"); }

  // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value;
  // a caller that goes on to use the result has to check it for null.
  std::shared_ptr<const AnimatorController> Load(const char* path) {
    auto c = Assets::Get().Load<AnimatorController>(path);
    EXPECT_NE(c, nullptr) << path;
    return c;
  }
  // The primitive rig every character carries.
  GameObject& Rig(Scene& scene) {
    GameObject& model = scene.CreateObject("Model");
    GameObject& body = scene.CreateObject("Body", &model.transform());
    body.transform().setLocalPosition({0, 0.8f, 0});
    scene.CreateObject("Head", &body.transform()).transform().setLocalPosition({0, 0.7f, 0});
    GameObject& armR = scene.CreateObject("ArmR", &body.transform());
    armR.transform().setLocalPosition({0.5f, 0.4f, 0});
    scene.CreateObject("ToolHand", &armR.transform()).transform().setLocalPosition({0, -0.6f, 0});
    scene.CreateObject("ArmL", &body.transform()).transform().setLocalPosition({-0.5f, 0.4f, 0});
    // The legs hang from the model while the head and arms hang from Body, so moving Body carries
    // the arms and the tool hand but not the legs.
    scene.CreateObject("LegL", &model.transform()).transform().setLocalPosition({-0.2f, 0.5f, 0});
    scene.CreateObject("LegR", &model.transform()).transform().setLocalPosition({0.2f, 0.5f, 0});
    return model;
  }
};

// The animation each trigger asks for, by trigger name.
const std::map<std::string, std::string> kTriggerState = {
    {"Idle", "Idle"},         {"Running", "Run"},    {"Building", "Building"}, {"Victory", "Victory"},
    {"Selling", "Selling"},   {"Digging", "Digging"}, {"Seeding", "Seeding"},  {"Mounted", "Ride"},
    {"Mining", "Mine"},       {"Logging", "CutWood"}, {"Dance", "Dance"},
};

// Goes through all 11 * 11 = 121 ordered pairs on one animator, including each trigger fired again
// from its own state.
TEST_F(GameControllers, EveryCharacterTriggerReachesItsAnimationFromEveryOther) {
  auto c = Load("Animations/Character");
  ASSERT_NE(c, nullptr);
  Scene scene;
  GameObject& rig = Rig(scene);
  auto& a = rig.AddComponent<Animator>();
  a.SetController(c);
  EXPECT_EQ(a.currentStateName(), "Idle");
  for (auto& [fromTrigger, fromState] : kTriggerState) {
    for (auto& [trigger, state] : kTriggerState) {
      SCOPED_TRACE(fromState + " -> " + trigger);
      a.SetTrigger(fromTrigger);
      a.Step(0.05);
      // Fatal, because the second half of the pair means nothing if the starting state was not
      // reached.
      ASSERT_EQ(a.currentStateName(), fromState);
      // Lets the first animation get under way, so that the next trigger interrupts it.
      a.Step(0.3);
      a.SetTrigger(trigger);
      a.Step(0.05);
      EXPECT_EQ(a.currentStateName(), state);
      // The transition must use the trigger up; one left set could cause another change later.
      EXPECT_FALSE(a.GetTrigger(trigger));
    }
  }
}

TEST_F(GameControllers, CharacterClipsMoveOnlyRigPartsAndLoop) {
  auto c = Load("Animations/Character");
  ASSERT_NE(c, nullptr);
  const std::set<std::string> parts = {"", "Body", "Head", "ArmL", "ArmR", "LegL", "LegR", "ToolHand"};  // "": the whole model
  for (const AnimState& s : c->states) {
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(s.loop);
    const AnimClip& clip = c->clips[static_cast<std::size_t>(s.clip)];
    EXPECT_TRUE(clip.relative) << "offsets from the rig's rest pose, whatever its proportions";
    EXPECT_FALSE(clip.curves.empty());
    for (const AnimCurve& curve : clip.curves) {
      // A curve for an unknown part does not stop the others from playing, so a misspelt name in
      // the content would go unnoticed without this check.
      EXPECT_TRUE(parts.count(curve.part)) << curve.part;
      // A loop ends where it starts.
      EXPECT_EQ(curve.Sample(0), curve.Sample(clip.length)) << curve.part;
    }
  }
}

// Per state: the events its clip fires in one pass, as function(int, text), in order.
TEST_F(GameControllers, CharacterEventsAreTheOnesTheGameHandles) {
  auto c = Load("Animations/Character");
  ASSERT_NE(c, nullptr);
  // Only states that fire something are listed; one that is absent here must fire nothing at all.
  const std::map<std::string, std::vector<std::string>> want = {
      {"Run", {"FeetTouch(1,)", "FeetTouch(2,)"}},
      {"Mine", {"TrailEventCall(1,PickAxe)", "GatherHit(0,Stone)", "TrailEventCall(0,PickAxe)"}},
      {"CutWood", {"TrailEventCall(1,Axe)", "GatherHit(0,Tree)", "TrailEventCall(0,Axe)"}},
      {"Seeding", {"SeedingStart(0,)", "SeedingStop(0,)"}},
  };
  for (const AnimState& s : c->states) {
    SCOPED_TRACE(s.name);
    // A new scene and rig for each state keep the events of one out of the list of the next.
    Scene scene;
    GameObject& rig = Rig(scene);
    auto& rec = rig.AddComponent<EventRecorder>();
    auto& a = rig.AddComponent<Animator>();
    a.SetController(c);
    ASSERT_TRUE(a.Play(s.name));
    const float length = c->clips[static_cast<std::size_t>(s.clip)].length;
    // Sixty equal steps cover one pass whatever the length of the clip.
    for (int i = 0; i < 60; ++i) a.Step(length / 60.0);
    std::vector<std::string> got;
    for (auto& f : rec.fired) got.push_back(f.function + "(" + std::to_string(f.value) + "," + f.text + ")");
    auto it = want.find(s.name);
    // A state missing from the table is compared with an empty list, so an event added to such a
    // clip fails the test.
    EXPECT_EQ(got, it == want.end() ? std::vector<std::string>{} : it->second);
  }
}

TEST_F(GameControllers, RunCycleSwingsLegsAndArmsAgainstEachOther) {
  Scene scene;
  GameObject& rig = Rig(scene);
  auto& a = rig.AddComponent<Animator>();
  a.SetController(Load("Animations/Character"));
  a.Play("Run");
  Transform* legL = rig.transform().Find("LegL");
  Transform* armL = rig.transform().Find("Body")->Find("ArmL");
  // When the left leg is forward the left arm is back, and the other way round half a stride later.
  a.ApplyPose();
  // Turning a vector that points straight down by the limb's rotation shows where its end has
  // swung, with positive z as forward. The z part is the sine of the swing, so a limit of 0.4 asks
  // for at least about 24 degrees.
  const Vec3 footForward = legL->localRotation() * Vec3(0, -1, 0);
  const Vec3 handBack = armL->localRotation() * Vec3(0, -1, 0);
  EXPECT_GT(footForward.z, 0.4f);
  EXPECT_LT(handBack.z, -0.4f);
  a.Step(0.3);
  EXPECT_LT((legL->localRotation() * Vec3(0, -1, 0)).z, -0.4f);
  EXPECT_GT((armL->localRotation() * Vec3(0, -1, 0)).z, 0.4f);
}

TEST_F(GameControllers, CoinSpinsAndBobsItsModelFromATemplate) {
  // The animator sits on the coin with its coin component; the clip turns the "Model" child, so the
  // coin's own object stays free for the tweens that throw it around.
  const auto tmpl = ParseTemplate(nlohmann::json::parse(R"({
      "name": "Coin", "components": [{"type": "Animator", "controller": "Animations/Coin"}],
      "children": [{"name": "Model", "position": [0, 0.3, 0]}]})"),
                                  "Test/Coin", "Coin.json");
  Scene scene;
  GameObject& coin = Instantiate(*tmpl, scene);
  Transform* model = coin.transform().Find("Model");
  auto* a = coin.GetComponent<Animator>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->controller.path, "Animations/Coin");
  // A quarter of the cycle must give a quarter turn, 90 degrees, with the model above its rest
  // height of 0.3.
  ASSERT_TRUE(a->Play("CoinAnimation", -1, 0.25f));
  EXPECT_NEAR(HeadingOf(model->localRotation() * vec3::forward), 90, 0.1);
  EXPECT_GT(model->localPosition().y, 0.3f);
  ASSERT_TRUE(a->Play("CoinAnimation", -1, 0.5f));
  EXPECT_NEAR(HeadingOf(model->localRotation() * vec3::forward), 180, 0.1);
  // The rest height of 0.3 plus an offset of 0.15 halfway through the cycle.
  EXPECT_NEAR(model->localPosition().y, 0.45f, 1e-4);
  // It keeps turning through the frames: a quarter turn in half a second.
  for (int i = 0; i < 30; ++i) scene.Frame(1.0 / 60.0);
  // Half a second takes the cycle from 0.5 to 0.75, that is from 180 to 270 degrees. The tolerance
  // is wider than above because the time is summed over 30 frames.
  EXPECT_NEAR(HeadingOf(model->localRotation() * vec3::forward), 270, 0.5);
  EXPECT_EQ(coin.transform().localPosition(), Vec3(0, 0, 0));
}

TEST_F(GameControllers, MountRunsWhileRunningIsSetAndStrikesEachHoofOncePerStride) {
  auto c = Load("Animations/Mount");
  ASSERT_NE(c, nullptr);
  Scene scene;
  GameObject& mount = scene.CreateObject("Horse");
  for (const char* part : {"Body", "Neck", "Head", "Tail", "Leg0", "Leg1", "Leg2", "Leg3"})
    scene.CreateObject(part, &mount.transform());
  auto& rec = mount.AddComponent<EventRecorder>();
  auto& a = mount.AddComponent<Animator>();
  a.SetController(c);
  EXPECT_EQ(a.currentStateName(), "Idle");
  // A full second of standing still must not produce any hoof beats.
  a.Step(1.0);
  EXPECT_TRUE(rec.fired.empty());
  // Running is a flag and not a trigger: it stays set, so the mount keeps running until the flag
  // is cleared below.
  a.SetBool("Running", true);
  for (int i = 0; i < 57; ++i) a.Step(1.0 / 60.0);  // 0.95 s: two strides, short of the third
  EXPECT_EQ(a.currentStateName(), "Run");
  std::vector<int> hooves;
  for (auto& f : rec.fired) {
    EXPECT_EQ(f.function, "HorseRun");
    hooves.push_back(f.value);
  }
  // The event's integer tells which hoof lands, so the list checks the order within a stride as
  // well as the count.
  EXPECT_EQ(hooves, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4}));
  a.SetBool("Running", false);
  a.Step(0.01);
  EXPECT_EQ(a.currentStateName(), "Idle");
}

// Buying is a flag that lasts, while Bought is a trigger for a single hop. When the hop ends, the
// flag decides where the vendor goes, so the test ends it once with the flag set and once with it
// cleared.
TEST_F(GameControllers, VendorHopsOnEveryPaymentAndGoesBackToWhatItWasDoing) {
  auto c = Load("Animations/Vendor");
  ASSERT_NE(c, nullptr);
  Scene scene;
  GameObject& rig = Rig(scene);
  auto& a = rig.AddComponent<Animator>();
  a.SetController(c);
  EXPECT_EQ(a.currentStateName(), "Idle");
  a.SetBool("Buying", true);
  a.Step(0.1);
  EXPECT_EQ(a.currentStateName(), "Buying");
  a.SetTrigger("Bought");
  a.Step(0.3);
  EXPECT_EQ(a.currentStateName(), "Bought");
  a.SetTrigger("Bought");  // a second payment replays the hop from its start
  a.Step(0.1);
  // Had the hop simply gone on, the time would be past 0.3 s; 0.1 s shows that it began again.
  EXPECT_NEAR(a.stateTime(), 0.1, 1e-5);
  // Now 0.8 s after the restart, by which time the hop must be over.
  a.Step(0.7);
  EXPECT_EQ(a.currentStateName(), "Buying");
  // The flag is cleared as the payment arrives, so this hop has to end in Idle and not in the
  // Buying state it started from.
  a.SetBool("Buying", false);
  a.SetTrigger("Bought");
  a.Step(0.1);
  a.Step(0.7);
  EXPECT_EQ(a.currentStateName(), "Idle");
}

}  // namespace
}  // namespace av::testing
