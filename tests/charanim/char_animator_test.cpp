// Which animation requests the character's selector takes, what they do to the Animator's
// triggers, and that the character's clips follow.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "character/char_animator.h"
#include "platform/anim/anim.h"

namespace av {
namespace {

// Parses the shipped clip file again on every call, so no controller object is shared between
// characters. AV_SOURCE_DIR makes the path independent of the working directory. If the file can't
// be opened, the JSON parse throws and the test stops here.
std::shared_ptr<const AnimatorController> CharacterController() {
  const std::string file = std::string(AV_SOURCE_DIR) + "/content/Animations/Character.anim.json";
  std::ifstream in(file);
  return AnimatorController::FromJson(nlohmann::json::parse(in), file);
}

// SetTriggers reports names in this order and the tests compare whole vectors, so the order
// matters once an expectation holds two names. A trigger missing from this list would go
// unnoticed.
const char* kTriggers[] = {"Idle",    "Running", "Building", "Victory", "Selling", "Digging",
                           "Seeding", "Mounted", "Mining",   "Logging", "Dance"};

// A character object with its model child carrying the Animator, as the player's template has it.
struct Character {
  // The scene must stay the first member: the references below are initialised from it in
  // declaration order.
  Scene scene;
  GameObject& root = scene.CreateObject("Character");
  GameObject& model = scene.CreateObject("Model", &root.transform());
  Animator& animator = model.AddComponent<Animator>();
  CharAnimator* selector = nullptr;
  Character() {
    animator.SetController(CharacterController(), "Animations/Character");
    // The selector has already chosen its Animator when AddComponent returns, so the Animator and
    // its controller have to be in place before this line.
    selector = &root.AddComponent<CharAnimator>();
  }
  std::vector<std::string> SetTriggers() const {
    std::vector<std::string> out;
    for (const char* t : kTriggers)
      if (animator.GetTrigger(t)) out.push_back(t);
    return out;
  }
};

struct Request {
  Animation animation;
  bool interrupt;
};

// Each case gets a fresh Character and runs no frame. A frame would let the clips consume the
// triggers, and a reset trigger could then not be told from a consumed one.
TEST(CharAnimator, RequestsTakenAndRefused) {
  struct Case {
    const char* label;
    std::vector<Request> requests;
    Animation current;
    std::vector<std::string> triggersSet;  // set and not yet consumed, after the requests
  };
  // In the case that leaves mining with interrupt, Mine sets Mining, then Idle resets it and sets
  // its own trigger, leaving {Idle}. Without the flag the second request is refused and {Mining}
  // remains.
  const std::vector<Case> cases = {
      {"idle at the start is not set again", {{Animation::Idle, false}}, Animation::Idle, {}},
      {"run sets its trigger", {{Animation::Run, true}}, Animation::Run, {"Running"}},
      {"a new request resets the previous trigger", {{Animation::Run, true}, {Animation::Idle, false}}, Animation::Idle,
       {"Idle"}},
      {"mining ignores idle without interrupt", {{Animation::Mine, true}, {Animation::Idle, false}}, Animation::Mine,
       {"Mining"}},
      {"mining is left with interrupt, its trigger reset", {{Animation::Mine, true}, {Animation::Idle, true}},
       Animation::Idle, {"Idle"}},
      {"logging ignores running without interrupt", {{Animation::CutWood, false}, {Animation::Run, false}},
       Animation::CutWood, {"Logging"}},
      {"logging is left by running with interrupt", {{Animation::CutWood, true}, {Animation::Run, true}}, Animation::Run,
       {"Running"}},
      {"riding keeps its pose against idle", {{Animation::Ride, false}, {Animation::Idle, false}}, Animation::Ride,
       {"Mounted"}},
      {"a dismount leaves riding", {{Animation::Ride, false}, {Animation::Idle, true}}, Animation::Idle, {"Idle"}},
      {"interruptible animations give way without the flag",
       {{Animation::Building, false}, {Animation::Selling, false}, {Animation::Dance, false}}, Animation::Dance,
       {"Dance"}},
      {"victory after walking", {{Animation::Run, true}, {Animation::Victory, false}}, Animation::Victory, {"Victory"}},
      {"seeding then digging", {{Animation::Seeding, false}, {Animation::Digging, false}}, Animation::Digging,
       {"Digging"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Character ch;
    for (const Request& r : c.requests) ch.selector->SetAnimation(r.animation, -1, true, r.interrupt);
    EXPECT_EQ(ch.selector->currentAnimation, c.current);
    EXPECT_EQ(ch.SetTriggers(), c.triggersSet);
  }
}

TEST(CharAnimator, RepeatingTheCurrentRequestDoesNotTriggerAgain) {
  Character ch;
  ch.selector->SetAnimation(Animation::Run, -1, true, true);
  // One frame takes the transition into Run and uses up the trigger. Without it, the check after
  // the second request would still see the trigger of the first.
  ch.scene.Frame(1.0 / 60);
  ASSERT_EQ(ch.animator.currentStateName(), "Run");
  ASSERT_FALSE(ch.animator.GetTrigger("Running")) << "the transition consumed it";
  const float before = ch.animator.normalizedTime();
  ch.selector->SetAnimation(Animation::Run, -1, true, true);
  // Checked before the next frame, because that frame could consume a wrongly set trigger and hide
  // it.
  EXPECT_FALSE(ch.animator.GetTrigger("Running"));
  ch.scene.Frame(1.0 / 60);
  EXPECT_EQ(ch.animator.currentStateName(), "Run");
  EXPECT_GT(ch.animator.normalizedTime(), before) << "the run cycle went on instead of starting over";
}

// Idle is missing from the table because the way back covers it. One frame has to be enough for
// either change of state.
TEST(CharAnimator, EveryAnimationReachesItsClip) {
  const std::vector<std::pair<Animation, const char*>> cases = {
      {Animation::Run, "Run"},           {Animation::Building, "Building"}, {Animation::Victory, "Victory"},
      {Animation::Selling, "Selling"},   {Animation::Digging, "Digging"},   {Animation::Seeding, "Seeding"},
      {Animation::Ride, "Ride"},         {Animation::Mine, "Mine"},         {Animation::CutWood, "CutWood"},
      {Animation::Dance, "Dance"},
  };
  for (auto& [anim, state] : cases) {
    SCOPED_TRACE(state);
    Character ch;
    ch.selector->SetAnimation(anim, -1, true, false);
    ch.scene.Frame(1.0 / 60);
    EXPECT_EQ(ch.animator.currentStateName(), state);
    // The interrupt flag is needed here: Ride, Mine and CutWood refuse Idle without it.
    ch.selector->SetAnimation(Animation::Idle, -1, true, true);
    ch.scene.Frame(1.0 / 60);
    EXPECT_EQ(ch.animator.currentStateName(), "Idle");
  }
}

TEST(CharAnimator, RegistersElevenTriggerModels) {
  Character ch;
  const auto& m = ch.selector->animations();
  ASSERT_EQ(m.size(), 11u);
  EXPECT_EQ(m.at(Animation::CutWood).animName, "Logging");
  EXPECT_EQ(m.at(Animation::Ride).animName, "Mounted");
  // These three are the ones that keep their pose in the refusal cases above; the table there and
  // these flags have to change together.
  for (Animation a : {Animation::Ride, Animation::Mine, Animation::CutWood})
    EXPECT_TRUE(m.at(a).isNoninterruptable) << m.at(a).animName;
  // The model's name doubles as the Animator parameter, so a name that the clip file doesn't
  // declare would have no trigger to set.
  for (const auto& [anim, model] : m) {
    EXPECT_FALSE(model.isState) << model.animName;
    EXPECT_FALSE(model.shouldResetWhenTriggeredAgain) << model.animName;
    EXPECT_TRUE(ch.animator.HasParameter(model.animName)) << model.animName << " is not a parameter of the clips";
  }
}

TEST(CharAnimator, TakesItsOwnAnimatorBeforeAChildsAndDoesNothingWithout) {
  Scene scene;
  // Own animator wins over the model's.
  GameObject& a = scene.CreateObject("A");
  Animator& own = a.AddComponent<Animator>();
  own.SetController(CharacterController());
  GameObject& child = scene.CreateObject("Model", &a.transform());
  child.AddComponent<Animator>().SetController(CharacterController());
  // Added last, so that both Animators are there to choose from.
  CharAnimator& sa = a.AddComponent<CharAnimator>();
  EXPECT_EQ(sa.animator.get(), &own);
  // No animator anywhere: requests change nothing.
  GameObject& b = scene.CreateObject("B");
  CharAnimator& sb = b.AddComponent<CharAnimator>();
  EXPECT_EQ(sb.animator.get(), nullptr);
  // Mine with interrupt would be taken from Idle if there were an Animator, so staying at Idle
  // shows that the request was dropped. The speed then reads as the neutral 1.
  sb.SetAnimation(Animation::Mine, -1, true, true);
  EXPECT_EQ(sb.currentAnimation, Animation::Idle);
  EXPECT_FLOAT_EQ(sb.speed(), 1);
}

TEST(CharAnimator, GatheringSpeedScalesTheClips) {
  Character ch;
  ch.selector->SetAnimation(Animation::Mine, -1, true, false);
  ch.scene.Frame(1.0 / 60);
  // 1.15 + 0.04 * 5 gives 1.35, which has to reach the Animator as well as the selector's own
  // reading.
  ch.selector->SetSpeed(1.15f + 0.04f * 5);
  EXPECT_FLOAT_EQ(ch.animator.speed, 1.35f);
  EXPECT_FLOAT_EQ(ch.selector->speed(), 1.35f);
  // Read after the speed change, so the difference covers just the next frame: 0.1 s at 1.35 moves
  // the clip on by 0.135 s.
  const float t0 = ch.animator.stateTime();
  ch.scene.Frame(0.1);
  EXPECT_NEAR(ch.animator.stateTime() - t0, 0.135f, 1e-4);
}

}  // namespace
}  // namespace av
