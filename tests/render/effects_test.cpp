/*
 * Checks particle systems and trails by stepping a scene at a fixed 1/60 s and comparing live
 * counts with what rate, burst and lifetime predict. The fixture puts a headless render system and
 * a tagged camera into the scene, then each test creates its own effect object, changes settings
 * and advances frames. Counts are read from the component itself and, in several tests, from the
 * render statistics, which the last frame filled.
 */
#include <gtest/gtest.h>

#include "platform/render/components.h"
#include "platform/render/render.h"

namespace av {
namespace {

// A scene with the headless renderer and a main camera looking at the origin.
class Effects : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.AddSystem(render.get());
    GameObject& cam = scene.CreateObject("cam");
    cam.setTag("MainCamera");
    cam.transform().setPosition({0, 2, -12});
    cam.AddComponent<Camera>();
  }
  // Rate and gravity start at zero and particles live 10 s, so a count comes just from what the
  // test switches on, and nothing expires unless the test shortens the lifetime.
  ParticleSystem& MakeParticles() {
    auto& ps = scene.CreateObject("fx").AddComponent<ParticleSystem>();
    ps.rateOverTime = 0;
    ps.startLifetime = 10;
    ps.gravityModifier = 0;
    return ps;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) scene.Frame(1.0 / 60);
  }
  // Declared before the scene, which gets its raw pointer, so it is destroyed after the scene.
  std::unique_ptr<RenderSystem> render = CreateRenderSystem(RenderConfig{true, 405, 720});
  Scene scene;
};

TEST_F(Effects, BurstsEmitTheirCountsOncePerLoop) {
  auto& ps = MakeParticles();
  ps.duration = 1;
  ps.burstTimes = {0, 0.5f};
  ps.burstCounts = {30, 5};
  Frames(1);
  EXPECT_EQ(ps.particleCount(), 30);
  EXPECT_EQ(render->stats().particles, 30);
  EXPECT_EQ(render->stats().particleSystems, 1);
  Frames(30);  // 0.52 s
  EXPECT_EQ(ps.particleCount(), 35);
  // 61 frames make 1.017 s, so the burst at 0 fires again: 35 + 30 = 65.
  Frames(30);  // into the second loop
  EXPECT_EQ(ps.particleCount(), 65);
  EXPECT_EQ(render->stats().particles, 65);
}

TEST_F(Effects, RateEmitsPerSecondAndTheSwitchesStopIt) {
  struct Case {
    float rate;
    bool emission;
    int expected;
  };
  for (Case c : {Case{30, true, 30}, Case{45, true, 45}, Case{30, false, 0}, Case{0, true, 0}}) {
    auto& ps = MakeParticles();
    ps.rateOverTime = c.rate;
    ps.emissionEnabled = c.emission;
    ps.duration = 5;
    Frames(60);
    EXPECT_NEAR(ps.particleCount(), c.expected, 1) << c.rate << " " << c.emission;
    EXPECT_TRUE(ps.isPlaying());
    // Emitting follows the switch, not the rate: a rate of 0 with emission on still counts as
    // emitting.
    EXPECT_EQ(ps.isEmitting(), c.emission);
    scene.DestroyImmediate(&ps.gameObject());
  }
}

TEST_F(Effects, StopPlayAndLifetime) {
  auto& ps = MakeParticles();
  ps.rateOverTime = 60;
  ps.startLifetime = 0.5f;
  Frames(60);
  EXPECT_NEAR(ps.particleCount(), 30, 1);  // half a second's worth alive at any time
  ps.Stop();
  EXPECT_FALSE(ps.isPlaying());
  EXPECT_TRUE(ps.IsAlive());
  // Stop lets living particles finish; 31 frames are 0.517 s, just past their 0.5 s life.
  Frames(31);
  EXPECT_EQ(ps.particleCount(), 0);
  EXPECT_FALSE(ps.IsAlive());
  EXPECT_EQ(render->stats().particles, 0);
  ps.Play();
  Frames(10);
  EXPECT_NEAR(ps.particleCount(), 10, 1);
  // With true the particles are removed at once, with no frame in between.
  ps.Stop(true);
  EXPECT_EQ(ps.particleCount(), 0);
}

TEST_F(Effects, OneShotSystemsStopAfterTheirDurationAndCapsHold) {
  auto& ps = MakeParticles();
  ps.looping = false;
  ps.duration = 0.25f;
  ps.burstTimes = {0};
  ps.burstCounts = {500};
  ps.maxParticles = 100;
  Frames(1);
  EXPECT_EQ(ps.particleCount(), 100);
  // 21 frames are 0.35 s, past the 0.25 s duration but well within the 10 s lifetime.
  Frames(20);
  EXPECT_FALSE(ps.isPlaying());
  EXPECT_EQ(ps.particleCount(), 100);  // still alive, no new ones
}

TEST_F(Effects, ParticlesFallWithGravityAndFade) {
  auto& ps = MakeParticles();
  ps.startSpeed = 0;
  ps.gravityModifier = 1;
  ps.startLifetime = 1;
  ps.Emit(1);
  Frames(30);
  ASSERT_EQ(ps.particleCount(), 1);
  const Particle& p = ps.particles()[0];
  // Half a second of fall is 1.23 units; the tolerance leaves room for stepwise integration.
  EXPECT_NEAR(ps.WorldPosition(p).y, -0.5f * 9.81f * 0.25f, 0.15f);
  EXPECT_NEAR(ps.ColorOf(p).a, 0.5f, 0.05f);  // white to clear over its life
}

TEST_F(Effects, TrailEmittingSwitch) {
  GameObject& o = scene.CreateObject("runner");
  auto& trail = o.AddComponent<TrailRenderer>();
  trail.time = 0.5f;
  trail.minVertexDistance = 0.1f;
  for (int i = 0; i < 10; ++i) {
    o.transform().setPosition({i * 0.2f, 0, 0});
    Frames(1);
  }
  EXPECT_EQ(trail.positionCount(), 10);
  EXPECT_EQ(render->stats().trails, 1);
  EXPECT_GT(render->stats().trailSegments, 0);

  trail.emitting = false;
  for (int i = 10; i < 15; ++i) {
    o.transform().setPosition({i * 0.2f, 0, 0});
    Frames(1);
  }
  EXPECT_LE(trail.positionCount(), 10);  // nothing added while not emitting
  // Together with the five frames above this is 0.75 s, longer than the trail's 0.5 s.
  Frames(40);                            // old points fade away
  EXPECT_EQ(trail.positionCount(), 0);
  EXPECT_EQ(render->stats().trails, 0);

  // The first frame lays a point where the object stands, at x = 2.8, and the move then adds the
  // second.
  trail.emitting = true;
  Frames(1);
  o.transform().setPosition({0, 0, 1});
  Frames(1);
  EXPECT_EQ(trail.positionCount(), 2);
}

TEST_F(Effects, SmallMovesAddNoPoints) {
  GameObject& o = scene.CreateObject("runner");
  auto& trail = o.AddComponent<TrailRenderer>();
  trail.minVertexDistance = 0.5f;
  for (int i = 0; i < 10; ++i) {
    o.transform().setPosition({i * 0.1f, 0, 0});
    Frames(1);
  }
  EXPECT_EQ(trail.positionCount(), 2);  // at 0 and 0.5
}

}  // namespace
}  // namespace av
