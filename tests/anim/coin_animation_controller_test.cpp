// A coin starts its loop at a random point of the cycle.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/scene/random.h"
#include "services/coin_animation_controller.h"
#include "tests/anim/anim_fixture.h"

namespace av::testing {
namespace {

// The coin loop is deliberately not the first state: the animator begins in Rest, so being in
// CoinAnimation later proves that the controller started it.
const char* kCoin = R"({"clips": {"Spin": {"length": 2}, "Other": {"length": 1}},
  "states": [{"name": "Rest", "clip": "Other", "loop": true}, {"name": "CoinAnimation", "clip": "Spin", "loop": true}]})";

TEST(CoinAnimationController, StartsTheCoinLoopAtTheNextRandomValue) {
  struct Case {
    const char* label;
    bool animatorOnChild;
  };
  for (const Case& c : {Case{"animator on the coin", false}, Case{"animator on its model", true}}) {
    SCOPED_TRACE(c.label);
    for (std::uint64_t seed : {1u, 2u, 99u}) {
      Random::InitState(seed);
      // Draws the value the controller should get, then seeds again so that the sequence repeats.
      // This holds only while the controller's draw is the first one after the second seeding;
      // another random call before it would break the match.
      const float want = Random::value();
      Random::InitState(seed);
      Scene scene;
      GameObject& coin = scene.CreateObject("Coin");
      GameObject& holder = c.animatorOnChild ? scene.CreateObject("Model", &coin.transform()) : coin;
      auto& animator = holder.AddComponent<Animator>();
      animator.SetController(Controller(kCoin));
      coin.AddComponent<CoinAnimationController>();
      EXPECT_EQ(animator.currentStateName(), "Rest");
      // A frame of zero length leaves the start point where it was set, so it can be compared
      // directly.
      scene.Frame(0);  // Start runs before the frame's steps
      EXPECT_EQ(animator.currentStateName(), "CoinAnimation");
      EXPECT_FLOAT_EQ(animator.normalizedTime(), want) << "seed " << seed;
    }
  }
}

TEST(CoinAnimationController, CoinsSideBySideDoNotMoveInStep) {
  // A fixed seed keeps the outcome the same on every run.
  Random::InitState(5);
  Scene scene;
  std::vector<Animator*> animators;
  for (int i = 0; i < 8; ++i) {
    GameObject& coin = scene.CreateObject("Coin");
    auto& a = coin.AddComponent<Animator>();
    a.SetController(Controller(kCoin));
    coin.AddComponent<CoinAnimationController>();
    animators.push_back(&a);
  }
  scene.Frame(0);
  // A set drops equal values, so its size matches the number of coins only if no two share a start
  // point.
  std::set<float> times;
  for (Animator* a : animators) {
    EXPECT_GE(a->normalizedTime(), 0.f);
    EXPECT_LE(a->normalizedTime(), 1.f);
    times.insert(a->normalizedTime());
  }
  EXPECT_EQ(times.size(), animators.size());
}

// An object without an Animator is a valid case: the test passes if Start and one frame run
// without a crash.
TEST(CoinAnimationController, CoinWithoutAnimatorStartsQuietly) {
  Scene scene;
  scene.CreateObject("Coin").AddComponent<CoinAnimationController>();
  scene.Frame(1.0 / 60.0);
  SUCCEED();
}

}  // namespace
}  // namespace av::testing
