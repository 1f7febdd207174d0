// Parameters, transitions and state switching.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/anim/anim_fixture.h"

namespace av::testing {
namespace {

// Steps an animator through small controllers and checks which state it lands in, how much time
// has passed there and which events fired. The fixture loads kMachine before each test; a test
// that needs other rules calls Use again with its own JSON. Tests set parameters and then call
// Step with a time in seconds, and transitions are decided inside Step. kMachine names no default
// state, so it starts in the first one, Idle. Its clips last 1 s, which makes normalised time
// equal to seconds, except Once, the clip behind Jump, which lasts 0.5 s.
const char* kMachine = R"({
  "parameters": [{"name": "Run", "type": "trigger"}, {"name": "Idle", "type": "trigger"},
                 {"name": "Jump", "type": "trigger"}, {"name": "Grounded", "type": "bool", "default": true},
                 {"name": "Level", "type": "int"}, {"name": "Blend", "type": "float"}],
  "clips": {"Loop": {"length": 1}, "Once": {"length": 0.5, "events": [{"time": 0.25, "function": "Mid"}]},
            "Land": {"length": 1, "events": [{"time": 0, "function": "Landed"}, {"time": 0.1, "function": "AfterLanding"}]}},
  "states": [{"name": "Idle", "clip": "Loop", "loop": true}, {"name": "Run", "clip": "Loop", "loop": true},
             {"name": "Jump", "clip": "Once"}, {"name": "Land", "clip": "Land", "loop": true},
             {"name": "Two", "clip": "Loop", "loop": true}, {"name": "Far", "clip": "Loop", "loop": true},
             {"name": "Restart", "clip": "Loop", "loop": true}],
  "transitions": [
    {"from": "Any", "to": "Run", "conditions": [{"parameter": "Run", "mode": "trigger"}]},
    {"from": "Any", "to": "Idle", "conditions": [{"parameter": "Idle", "mode": "trigger"}]},
    {"from": "Idle", "to": "Jump", "conditions": [{"parameter": "Jump", "mode": "trigger"}, {"parameter": "Grounded", "mode": "if"}]},
    {"from": "Jump", "to": "Land", "exitTime": 1},
    {"from": "Idle", "to": "Two", "conditions": [{"parameter": "Level", "mode": "equals", "value": 2}]},
    {"from": "Two", "to": "Idle", "conditions": [{"parameter": "Level", "mode": "notEqual", "value": 2}]},
    {"from": "Run", "to": "Far", "conditions": [{"parameter": "Blend", "mode": "greater", "value": 0.5}]},
    {"from": "Far", "to": "Restart", "conditions": [{"parameter": "Level", "mode": "less", "value": 0}]}
  ]
})";

class StateMachine : public AnimTest {
 protected:
  // gtest builds a new fixture object for each test, so this gives each one a freshly loaded
  // controller.
  StateMachine() { Use(kMachine); }
};

TEST_F(StateMachine, StartsInTheDefaultStateWithDefaultParameters) {
  EXPECT_EQ(animator->currentStateName(), "Idle");
  EXPECT_TRUE(animator->GetBool("Grounded"));
  EXPECT_EQ(animator->GetInteger("Level"), 0);
  EXPECT_FALSE(animator->GetTrigger("Run"));
}

TEST_F(StateMachine, TriggerIsConsumedByTheTransitionItFires) {
  animator->SetTrigger("Run");
  EXPECT_TRUE(animator->GetTrigger("Run"));
  // The switch comes at the start of the step, before its time is added, so the 0.01 s already
  // belongs to Run. That is why the later check expects 0.01 + 0.2 = 0.21; a restart would show
  // 0.2.
  animator->Step(0.01);
  EXPECT_EQ(animator->currentStateName(), "Run");
  EXPECT_FALSE(animator->GetTrigger("Run"));
  // Consumed: the next step does not restart the state.
  animator->Step(0.2);
  EXPECT_NEAR(animator->normalizedTime(), 0.21, 1e-6);
}

TEST_F(StateMachine, TriggerNoTransitionUsesStaysSetUntilResetOrUsed) {
  animator->SetTrigger("Run");
  animator->Step(0.01);  // now in Run, where "Jump" leads nowhere
  animator->SetTrigger("Jump");
  animator->Step(0.01);
  EXPECT_EQ(animator->currentStateName(), "Run");
  EXPECT_TRUE(animator->GetTrigger("Jump"));
  animator->ResetTrigger("Jump");
  EXPECT_FALSE(animator->GetTrigger("Jump"));
  animator->SetTrigger("Idle");
  animator->Step(0.01);
  // Idle is the state where "Jump" counts, and Grounded is true by default, so this second step
  // would go to Jump if the reset had not cleared the trigger.
  animator->Step(0.01);
  EXPECT_EQ(animator->currentStateName(), "Idle") << "a reset trigger must not fire later";
}

TEST_F(StateMachine, AnyStateTriggerSwitchesFromEveryState) {
  for (const char* from : {"Idle", "Jump", "Land", "Two", "Far", "Restart"}) {
    SCOPED_TRACE(from);
    ASSERT_TRUE(animator->Play(from));
    // Lets some time pass first, so that time carried across the switch would show as 0.06 instead
    // of 0.01.
    animator->Step(0.05);
    animator->SetTrigger("Run");
    animator->Step(0.01);
    EXPECT_EQ(animator->currentStateName(), "Run");
    EXPECT_NEAR(animator->stateTime(), 0.01, 1e-6) << "the new state starts from its beginning";
  }
}

TEST_F(StateMachine, TriggerForTheStatePlayingIsUsedUpWithoutRestarting) {
  animator->SetTrigger("Run");
  animator->Step(0.01);
  animator->Step(0.3);
  animator->SetTrigger("Run");
  // The trigger matches the transition from Any to Run, but Run is already playing and
  // canTransitionToSelf is not set. Time runs on, 0.01 + 0.3 + 0.1 = 0.41 s, where a restart would
  // give 0.1.
  animator->Step(0.1);
  EXPECT_EQ(animator->currentStateName(), "Run");
  EXPECT_FALSE(animator->GetTrigger("Run"));
  EXPECT_NEAR(animator->stateTime(), 0.41, 1e-5);
}

TEST_F(StateMachine, SelfTransitionRestartsWhenAllowed) {
  Use(R"({"parameters": [{"name": "Hit", "type": "trigger"}], "clips": {"C": {"length": 1}},
          "states": [{"name": "S", "clip": "C", "loop": true}],
          "transitions": [{"from": "Any", "to": "S", "canTransitionToSelf": true, "conditions": [{"parameter": "Hit", "mode": "trigger"}]}]})");
  animator->Step(0.5);
  animator->SetTrigger("Hit");
  // With canTransitionToSelf the 0.5 s already played is dropped and the step counts from zero,
  // giving 0.1 and not 0.6.
  animator->Step(0.1);
  EXPECT_NEAR(animator->stateTime(), 0.1, 1e-6);
  EXPECT_FALSE(animator->GetTrigger("Hit"));
}

TEST_F(StateMachine, ConditionsOnBoolsAndIntegers) {
  struct Case {
    const char* label;
    bool grounded;
    int level;
    bool jumpTrigger;
    const char* expect;
  };
  const Case cases[] = {
      {"trigger and bool hold", true, 0, true, "Jump"},
      {"bool false blocks the trigger", false, 0, true, "Idle"},
      {"bool alone is not enough", true, 0, false, "Idle"},
      {"integer equals", true, 2, false, "Two"},
      {"integer differs", true, 3, false, "Idle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Loads the controller afresh so that a row does not inherit the last one's state or
    // parameters: the first row ends in Jump, and the second must start in Idle again.
    Use(kMachine);
    animator->SetBool("Grounded", c.grounded);
    animator->SetInteger("Level", c.level);
    if (c.jumpTrigger) animator->SetTrigger("Jump");
    animator->Step(0.01);
    EXPECT_EQ(animator->currentStateName(), c.expect);
    // A blocked trigger waits for its condition.
    if (c.jumpTrigger && !c.grounded) {
      EXPECT_TRUE(animator->GetTrigger("Jump"));
      animator->SetBool("Grounded", true);
      // The trigger is not set again before this step, so reaching Jump proves that it was kept.
      // It is used up when its transition is taken, not when the conditions are tested and one of
      // them fails.
      animator->Step(0.01);
      EXPECT_EQ(animator->currentStateName(), "Jump");
      EXPECT_FALSE(animator->GetTrigger("Jump"));
    }
  }
}

TEST_F(StateMachine, ComparisonsGoBothWays) {
  animator->SetInteger("Level", 2);
  animator->Step(0.01);
  EXPECT_EQ(animator->currentStateName(), "Two");
  animator->SetInteger("Level", 5);
  animator->Step(0.01);
  EXPECT_EQ(animator->currentStateName(), "Idle");
  animator->SetTrigger("Run");
  animator->Step(0.01);
  // Exactly the threshold, and a number that a float holds without rounding, so the step after it
  // tests true equality.
  animator->SetFloat("Blend", 0.5f);
  animator->Step(0.01);
  EXPECT_EQ(animator->currentStateName(), "Run") << "greater is strict";
  animator->SetFloat("Blend", 0.75f);
  // Level is still 5, so the way out of Far, less than 0, stays shut and the machine can be seen
  // resting there.
  animator->Step(0.01);
  EXPECT_EQ(animator->currentStateName(), "Far");
  animator->SetInteger("Level", -1);
  animator->Step(0.01);
  EXPECT_EQ(animator->currentStateName(), "Restart");
}

TEST_F(StateMachine, ParametersOfAnotherTypeOrUnknownAreIgnored) {
  animator->SetBool("Run", true);      // a trigger
  animator->SetTrigger("Grounded");    // a bool
  animator->SetInteger("Blend", 4);    // a float
  animator->SetTrigger("Nothing");
  EXPECT_FALSE(animator->GetTrigger("Run"));
  EXPECT_TRUE(animator->GetBool("Grounded"));
  EXPECT_EQ(animator->GetFloat("Blend"), 0.f);
  EXPECT_FALSE(animator->HasParameter("Nothing"));
  EXPECT_TRUE(animator->HasParameter("Level"));
  // Had SetBool set the trigger "Run", this step would switch to Run.
  animator->Step(0.01);
  EXPECT_EQ(animator->currentStateName(), "Idle");
}

TEST_F(StateMachine, ExitTimeLeavesAtTheExactMomentAndCarriesTheRest) {
  animator->SetTrigger("Jump");
  animator->Step(0.01);
  ASSERT_EQ(animator->currentStateName(), "Jump");
  animator->Step(0.48);  // 0.49 of 0.5 s
  EXPECT_EQ(animator->currentStateName(), "Jump");
  EXPECT_EQ(recorder->Count("Landed"), 0);
  // exitTime is a share of the clip, so 1 means 0.5 s here. The step is split at that moment, and
  // AfterLanding at 0.1 s falls within the 0.115 s left for Land.
  animator->Step(0.125);  // the clip ends 0.01 s in; 0.115 s go to Land
  EXPECT_EQ(animator->currentStateName(), "Land");
  EXPECT_NEAR(animator->stateTime(), 0.115, 1e-5);
  EXPECT_EQ(recorder->Count("Mid"), 1);
  EXPECT_EQ(recorder->Count("Landed"), 1) << "an event at the start of the entered state fires";
  EXPECT_EQ(recorder->Count("AfterLanding"), 1);
  // Mid came in the earlier step, as Jump passed 0.25 s; the two events of Land follow it in time
  // order.
  ASSERT_EQ(recorder->fired.size(), 3u);
  EXPECT_EQ(recorder->fired[0].state, "Jump");
  EXPECT_EQ(recorder->fired[1].state, "Land");
}

TEST_F(StateMachine, PlayJumpsToAStateAtANormalisedTime) {
  // -1 asks for the default layer, and the last argument is a share of the clip, not seconds. Play
  // takes effect at once: the state is checked with no Step in between.
  ASSERT_TRUE(animator->Play("Land", -1, 0.5f));
  EXPECT_EQ(animator->currentStateName(), "Land");
  EXPECT_FLOAT_EQ(animator->normalizedTime(), 0.5f);
  animator->Step(0.25);
  EXPECT_FLOAT_EQ(animator->normalizedTime(), 0.75f);
  EXPECT_EQ(recorder->Count("Landed"), 0) << "events before the starting point do not fire";
  EXPECT_EQ(recorder->Count("AfterLanding"), 0);
  animator->Step(0.4);  // loops past 1.0 and 1.1
  EXPECT_EQ(recorder->Count("Landed"), 1);
  EXPECT_EQ(recorder->Count("AfterLanding"), 1);

  // Layer 0 is the default layer too; others do not exist.
  EXPECT_TRUE(animator->Play("Idle", 0, 0));
  EXPECT_THROW(animator->Play("Idle", 1, 0), std::out_of_range);
  // An unknown state changes nothing.
  animator->Step(0.2);
  EXPECT_FALSE(animator->Play("Nowhere", -1, 0.5f));
  EXPECT_EQ(animator->currentStateName(), "Idle");
  // The refused call asked for 0.5, so applying its time without its state would show here.
  EXPECT_NEAR(animator->stateTime(), 0.2, 1e-6);
  // A one-shot state does not start past its end.
  animator->Play("Jump", -1, 3.0f);
  // Jump does not loop, so 3.0 is cut to 1.0, the end of the clip.
  EXPECT_FLOAT_EQ(animator->normalizedTime(), 1.0f);
}

TEST_F(StateMachine, ExitTimeWaitsForItsConditions) {
  Use(R"({"parameters": [{"name": "Done", "type": "bool"}], "clips": {"C": {"length": 1}},
          "states": [{"name": "A", "clip": "C"}, {"name": "B", "clip": "C", "loop": true}],
          "transitions": [{"from": "A", "to": "B", "exitTime": 0.5, "conditions": [{"parameter": "Done", "mode": "if"}]}]})");
  animator->Step(0.8);
  EXPECT_EQ(animator->currentStateName(), "A");
  animator->SetBool("Done", true);
  animator->Step(0.1);
  EXPECT_EQ(animator->currentStateName(), "B");
  // The exit point at 0.5 passed while Done was false. In a state that does not loop it stays due,
  // so the switch comes at the start of the next step. B gets that step's 0.1 s, not the 0.4 s
  // since the point was passed.
  EXPECT_NEAR(animator->stateTime(), 0.1, 1e-6);
}

TEST_F(StateMachine, ExitTimeOfALoopComesRoundOnEveryPass) {
  Use(R"({"parameters": [{"name": "Done", "type": "bool"}], "clips": {"C": {"length": 1}},
          "states": [{"name": "A", "clip": "C", "loop": true}, {"name": "B", "clip": "C", "loop": true}],
          "transitions": [{"from": "A", "to": "B", "exitTime": 0.5, "conditions": [{"parameter": "Done", "mode": "if"}]}]})");
  animator->Step(0.8);
  animator->SetBool("Done", true);
  animator->Step(0.6);  // 1.4: the next pass's half is not reached yet
  EXPECT_EQ(animator->currentStateName(), "A");
  animator->Step(0.2);  // 1.6: left at 1.5
  EXPECT_EQ(animator->currentStateName(), "B");
  // In a loop a missed exit point is not taken late: after 0.5 the next one is 1.5. The step from
  // 1.4 to 1.6 is split there, which leaves 0.1 s for B.
  EXPECT_NEAR(animator->stateTime(), 0.1, 1e-6);
}

TEST_F(StateMachine, DueExitTimeIsTakenWhileTheClipStandsStill) {
  Use(R"({"parameters": [{"name": "Done", "type": "bool"}], "clips": {"C": {"length": 1}},
          "states": [{"name": "A", "clip": "C"}, {"name": "B", "clip": "C", "loop": true}],
          "transitions": [{"from": "A", "to": "B", "exitTime": 1, "conditions": [{"parameter": "Done", "mode": "if"}]}]})");
  animator->Step(2);
  // A has run past its end, so its exit is due and waits for Done alone. With speed 0 no time
  // crosses the exit point any more, so the switch must not depend on such a crossing. B then
  // stays at 0, because the speed applies to it too.
  animator->speed = 0;
  animator->SetBool("Done", true);
  animator->Step(0.1);
  EXPECT_EQ(animator->currentStateName(), "B");
  EXPECT_FLOAT_EQ(animator->stateTime(), 0);
}

TEST_F(StateMachine, EventHandlerThatSwitchesStateEndsTheStep) {
  // The handler runs inside Step and calls back into the animator, so Step has to cope with its
  // state changing halfway through.
  recorder->onEvent = [this](const AnimationEvent& e) {
    if (e.functionName == "Mid") animator->Play("Idle", -1, 0);
  };
  animator->Play("Jump");
  animator->Step(1.0);  // through Mid (0.25) and the end of Jump
  EXPECT_EQ(animator->currentStateName(), "Idle");
  EXPECT_EQ(recorder->Count("Landed"), 0);
  // The switch comes at 0.25 s, and the other 0.75 s is dropped, not given to Idle. Without the
  // handler Jump would end at 0.5 s and Land would fire Landed.
  EXPECT_FLOAT_EQ(animator->stateTime(), 0);
}

TEST_F(StateMachine, AnimatorWithoutControllerDoesNothing) {
  // Without a controller there are no states or parameters to find, so the calls below must return
  // empty, false or zero results, or do nothing, instead of failing.
  animator->SetController(nullptr);
  EXPECT_EQ(animator->currentStateName(), "");
  EXPECT_FALSE(animator->Play("Idle"));
  animator->SetTrigger("Run");
  animator->Step(1);
  EXPECT_EQ(animator->normalizedTime(), 0.f);
}

TEST_F(StateMachine, DumpShowsStateTimeSpeedAndParameters) {
  animator->SetTrigger("Run");
  animator->Step(0.01);
  animator->Step(0.24);
  // Set after the last step, so this trigger is still pending in the dump, while "Run" was spent
  // by the first step. The speed is also changed late, or it would scale the 0.01 + 0.24 = 0.25 s
  // checked below.
  animator->SetTrigger("Jump");
  animator->SetInteger("Level", 4);
  animator->speed = 1.5f;
  nlohmann::json out;
  DumpAnim(scene, out);
  ASSERT_EQ(out["animators"].size(), 1u);
  const nlohmann::json& a = out["animators"][0];
  EXPECT_EQ(a["object"], "Rig");
  EXPECT_EQ(a["state"], "Run");
  EXPECT_NEAR(a["normalizedTime"].get<double>(), 0.25, 1e-5);
  EXPECT_EQ(a["speed"], 1.5);
  EXPECT_EQ(a["parameters"]["Jump"], true);
  EXPECT_EQ(a["parameters"]["Run"], false);
  EXPECT_EQ(a["parameters"]["Grounded"], true);
  EXPECT_EQ(a["parameters"]["Level"], 4);
  animator->setEnabled(false);
  // The same object is passed again, so the empty list also shows that a dump replaces the old
  // entries and does not add to them.
  DumpAnim(scene, out);
  EXPECT_TRUE(out["animators"].empty()) << "disabled animators are not listed";
}

// The AnimSystem steps every enabled animator in game time.
TEST_F(StateMachine, SceneFramesStepAnimatorsInScaledGameTime) {
  // Set before the frames run so that it applies to all of them. Thirty frames make 0.5 s, so a
  // frame is 1/60 s of real time and counts for 1/120 s here.
  scene.clock().setTimeScale(0.5);
  Frames(30);  // 0.5 s of real time, 0.25 s of game time
  EXPECT_NEAR(animator->stateTime(), 0.25, 1e-4);
  animator->setEnabled(false);
  Frames(30);
  EXPECT_NEAR(animator->stateTime(), 0.25, 1e-4);
  animator->setEnabled(true);
  // Time spent disabled is not made up: 0.25 + 0.25 = 0.5 s, where catching up would give 0.75.
  Frames(30);
  EXPECT_NEAR(animator->stateTime(), 0.5, 1e-4);
  ASSERT_NE(scene.GetSystem<AnimSystem>(), nullptr);
  EXPECT_EQ(scene.GetSystem<AnimSystem>()->animatorCount(), 1u);
  scene.Destroy(&root);
  // The count is read after one more frame, not straight after Destroy. Destroying root takes the
  // animator with it, so the count falls from 1 to 0.
  Frames(1);
  EXPECT_EQ(scene.GetSystem<AnimSystem>()->animatorCount(), 0u);
}

}  // namespace
}  // namespace av::testing
