// Which animation requests are taken, and what they do to the trigger set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/char_animator.h"

namespace av {
namespace {

// Plays short request sequences into a CharAnimator with no scene and checks which animation ends
// up current, which triggers are still set and how many were ever set. Together the rows show that
// repeating the current animation does nothing, and that a non-interruptable one gives way only to
// a request that interrupts. The second test checks the registered models behind those refusals.
struct Request {
  Animation animation;
  bool interrupt;
};
struct AnimCase {
  const char* label;
  std::vector<Request> requests;
  Animation current;
  std::vector<std::string> triggersSet;  // not consumed, after the requests
  // Counts triggers set, not resets or refused requests: run then idle gives 2, while mining then
  // a refused idle gives 1.
  int triggerCalls;
};

TEST(CharAnimator, RequestsTakenAndRefused) {
  const std::vector<AnimCase> cases = {
      {"idle at the start is not set again", {{Animation::Idle, false}}, Animation::Idle, {}, 0},
      {"run sets its trigger", {{Animation::Run, true}}, Animation::Run, {"Running"}, 1},
      {"run twice sets the trigger once", {{Animation::Run, true}, {Animation::Run, true}}, Animation::Run, {"Running"}, 1},
      {"a new request resets the previous trigger", {{Animation::Run, true}, {Animation::Idle, false}}, Animation::Idle,
       {"Idle"}, 2},
      {"mining ignores idle without interrupt", {{Animation::Mine, true}, {Animation::Idle, false}}, Animation::Mine,
       {"Mining"}, 1},
      {"mining is left with interrupt", {{Animation::Mine, true}, {Animation::Idle, true}}, Animation::Idle, {"Idle"}, 2},
      {"riding keeps its pose against idle", {{Animation::Ride, false}, {Animation::Idle, false}}, Animation::Ride,
       {"Mounted"}, 1},
      {"logging is left by running", {{Animation::CutWood, true}, {Animation::Run, true}}, Animation::Run, {"Running"}, 2},
      {"victory after walking", {{Animation::Run, true}, {Animation::Victory, false}}, Animation::Victory, {"Victory"}, 2},
  };
  for (const AnimCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new animator per row starts in Idle, which is why the first row's idle request counts as a
    // repeat and sets nothing.
    CharAnimator a;
    for (const Request& r : c.requests) a.SetAnimation(r.animation, -1, true, r.interrupt);
    EXPECT_EQ(a.currentAnimation, c.current);
    // Nothing consumes triggers here, so an accepted request leaves its own behind and a stale one
    // would show up as an extra entry.
    EXPECT_EQ(std::vector<std::string>(a.animator.triggers.begin(), a.animator.triggers.end()), c.triggersSet);
    EXPECT_EQ(a.animator.triggerCount, c.triggerCalls);
  }
}

TEST(CharAnimator, RegistersElevenTriggerModels) {
  CharAnimator a;
  // An assertion rather than an expectation, so a wrong count ends the test before the lookups
  // below, which throw on a missing key.
  ASSERT_EQ(a.animations().size(), 11u);
  EXPECT_EQ(a.animations().at(Animation::CutWood).animName, "Logging");
  EXPECT_TRUE(a.animations().at(Animation::Ride).isNoninterruptable);
  EXPECT_FALSE(a.animations().at(Animation::Dance).isNoninterruptable);
  for (const auto& [anim, model] : a.animations()) EXPECT_FALSE(model.isState) << model.animName;
}

}  // namespace
}  // namespace av
