/*
 * Checks how cameras map between world and screen, which camera counts as the main one, and how
 * follow cameras move it. The plain camera tests set a pose and compare projected points or rays
 * with values worked out by hand. The follow tests build on the same fixture: a FollowCamera on
 * its own object computes a pose from its target, and the tagged main camera takes it over on each
 * update. Updates are run either directly or through whole scene frames, always with fixed 1/60 s
 * steps, so results do not depend on real time.
 */
#include <gtest/gtest.h>

#include "platform/input/screen.h"
#include "platform/render/components.h"
#include "platform/render/render.h"

namespace av {
namespace {

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must agree with the size given to the render system below, since the expected pixels rest on
    // a 400 x 800 view.
    Screen::SetSize(400, 800);
    scene.AddSystem(render.get());
  }
  void TearDown() override { Screen::Reset(); }
  Camera& MakeCamera(Vec3 pos, Vec3 euler, float fov = 90) {
    GameObject& o = scene.CreateObject("cam");
    o.setTag("MainCamera");
    o.transform().setPosition(pos);
    o.transform().setEulerAngles(euler);
    auto& c = o.AddComponent<Camera>();
    c.fieldOfView = fov;
    return c;
  }
  // Declared before `scene` so that it is destroyed after it: the scene holds a plain pointer to
  // this system.
  std::unique_ptr<RenderSystem> render = CreateRenderSystem(RenderConfig{true, 400, 800});
  Scene scene;
};

struct ProjectionCase {
  // `screen` holds pixels in x and y, counted from the lower left corner, and the distance along
  // the view direction in z. For (-2.5, -5, 10) the view reaches 5 sideways and 10 up and down, so
  // x = 200 - 2.5 / 5 * 200 = 100 and y = 400 - 5 / 10 * 400 = 200.
  Vec3 camPos, camEuler, world, screen;
};

// 400 x 800 screen, 90 degree vertical field of view: at distance d the view spans d * 0.5 to each
// side horizontally and d up and down.
const ProjectionCase kProjections[] = {
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 10}, {200, 400, 10}},
    {{0, 0, 0}, {0, 0, 0}, {5, 0, 10}, {400, 400, 10}},      // right edge
    {{0, 0, 0}, {0, 0, 0}, {0, 10, 10}, {200, 800, 10}},     // top edge
    {{0, 0, 0}, {0, 0, 0}, {-2.5f, -5, 10}, {100, 200, 10}},  // lower left quarter
    {{1, 2, 3}, {0, 0, 0}, {1, 2, 7}, {200, 400, 4}},         // moved camera
    {{0, 0, 0}, {0, 90, 0}, {10, 0, 0}, {200, 400, 10}},      // turned to +x: +x ahead
    {{0, 0, 0}, {0, 90, 0}, {10, 0, -5}, {400, 400, 10}},     // ... and -z on its right
    {{0, 10, 0}, {90, 0, 0}, {0, 0, 0}, {200, 400, 10}},      // looking straight down
    {{0, 10, 0}, {90, 0, 0}, {0, 0, 10}, {200, 800, 10}},     // +z is up the screen
};

TEST_F(CameraTest, WorldToScreenPointMatchesTheTable) {
  for (const ProjectionCase& c : kProjections) {
    Camera& cam = MakeCamera(c.camPos, c.camEuler);
    Vec3 s = cam.WorldToScreenPoint(c.world);
    EXPECT_NEAR(s.x, c.screen.x, 0.05f) << c.world.x << "," << c.world.y << "," << c.world.z;
    EXPECT_NEAR(s.y, c.screen.y, 0.05f) << c.world.x << "," << c.world.y << "," << c.world.z;
    EXPECT_NEAR(s.z, c.screen.z, 1e-3f);
    // Removed at once, so that tagged cameras do not pile up in the scene from row to row.
    scene.DestroyImmediate(&cam.gameObject());
  }
}

TEST_F(CameraTest, PointsBehindHaveNegativeDepth) {
  Camera& cam = MakeCamera({0, 0, 0}, {0, 0, 0});
  EXPECT_LT(cam.WorldToScreenPoint({0, 0, -5}).z, 0);
}

TEST_F(CameraTest, ScreenPointToRayPassesThroughTheProjectedPoint) {
  Camera& cam = MakeCamera({3, 8, -6}, {35, 20, 0}, 60);
  for (Vec3 world : {Vec3{0, 0, 0}, Vec3{4, 1, 2}, Vec3{-3, 0.5f, 5}}) {
    Vec3 s = cam.WorldToScreenPoint(world);
    Ray r = cam.ScreenPointToRay(s);
    EXPECT_NEAR(glm::length(r.direction), 1, 1e-4f);
    // The point on the ray nearest to `world`, found by projecting onto the unit direction. If it
    // coincides with `world`, the ray passes through it, wherever on the ray the origin lies.
    Vec3 hit = r.GetPoint(glm::dot(world - r.origin, r.direction));
    EXPECT_NEAR(glm::distance(hit, world), 0, 2e-3f);
  }
  // The centre pixel looks straight ahead.
  Ray centre = cam.ScreenPointToRay({200, 400, 0});
  EXPECT_NEAR(glm::dot(centre.direction, cam.transform().forward()), 1, 1e-4f);
}

// Takes away one condition at a time: a camera without the tag does not count, and neither does a
// tagged one that is disabled.
TEST_F(CameraTest, MainIsTheEnabledCameraTaggedMainCamera) {
  GameObject& other = scene.CreateObject("other");
  other.AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), nullptr);
  Camera& cam = MakeCamera({0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(Camera::main(), &cam);
  cam.setEnabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
}

// The pointers are not owned; the objects live in `scene`. With zero damping the camera reaches
// its place in a single update, so tests that want lag set it themselves.
class FollowTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    cam = &MakeCamera({0, 0, 0}, {0, 0, 0});
    target = &scene.CreateObject("target");
    follow = &scene.CreateObject("vcam").AddComponent<FollowCamera>();
    follow->follow = Weak<Transform>(&target->transform());
    follow->lookAt = Weak<Transform>(&target->transform());
    follow->offset = {0, 10, -10};
    follow->damping = {0, 0, 0};
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) scene.Frame(1.0 / 60);
  }
  Camera* cam = nullptr;
  GameObject* target = nullptr;
  FollowCamera* follow = nullptr;
};

TEST_F(FollowTest, RigidFollowSitsAtTheOffsetAndLooksAtTheTarget) {
  target->transform().setPosition({5, 0, 3});
  UpdateFollowCameras(scene, 1.0f / 60);
  // The target at (5, 0, 3) plus the offset (0, 10, -10).
  EXPECT_NEAR(glm::distance(cam->transform().position(), Vec3(5, 10, -7)), 0, 1e-4f);
  Vec3 toTarget = glm::normalize(Vec3(5, 0, 3) - cam->transform().position());
  EXPECT_NEAR(glm::dot(cam->transform().forward(), toTarget), 1, 1e-4f);
  EXPECT_NEAR(cam->WorldToScreenPoint({5, 0, 3}).x, 200, 0.05f);
}

TEST_F(FollowTest, DampedFollowLagsThenCatchesUp) {
  follow->damping = {0.5f, 0.5f, 0.5f};
  UpdateFollowCameras(scene, 1.0f / 60);  // the first step snaps
  target->transform().setPosition({10, 0, 0});
  UpdateFollowCameras(scene, 1.0f / 60);
  float x1 = cam->transform().position().x;
  // After one frame the camera has started but covered less than a fifth of the 10 units; 120 more
  // frames, or 2 s, are four times the damping time and bring it within 0.05.
  EXPECT_GT(x1, 0);
  EXPECT_LT(x1, 2);
  for (int i = 0; i < 120; ++i) UpdateFollowCameras(scene, 1.0f / 60);
  EXPECT_NEAR(cam->transform().position().x, 10, 0.05f);
}

TEST_F(FollowTest, NoiseGainsDriveTheShake) {
  struct Case {
    float amplitude, frequency;
    bool shakes;
  };
  for (Case c : {Case{0, 1, false}, Case{0, 5, false}, Case{1, 1, true}, Case{2, 3, true}}) {
    follow->amplitudeGain = c.amplitude;
    follow->frequencyGain = c.frequency;
    float maxOffset = 0;
    float maxAngle = 0;
    for (int i = 0; i < 120; ++i) {
      Step();
      // The shake is added to the main camera alone, so its distance from the follow camera's own
      // transform is the shake itself. The maximum over 120 frames is taken because noise may pass
      // near zero in any single one.
      maxOffset = std::max(maxOffset, glm::distance(cam->transform().position(), follow->transform().position()));
      maxAngle = std::max(maxAngle, Angle(cam->transform().rotation(), follow->transform().rotation()));
    }
    if (c.shakes) {
      EXPECT_GT(maxOffset, 0.01f) << c.amplitude;
      EXPECT_GT(maxAngle, 0.1f) << c.amplitude;
      // Bounded by the base amplitude times the gain (noise is within -1..1 per axis).
      EXPECT_LE(maxOffset, follow->noisePosition * c.amplitude * 1.75f);
    } else {
      EXPECT_EQ(maxOffset, 0) << c.frequency;
      EXPECT_LT(maxAngle, 1e-3f) << c.frequency;
    }
  }
}

TEST_F(FollowTest, HighestPriorityDrivesAndADestroyedTargetLeavesTheCameraStill) {
  GameObject& other = scene.CreateObject("other target");
  other.transform().setPosition({-20, 0, 0});
  auto& second = scene.CreateObject("vcam2").AddComponent<FollowCamera>();
  second.follow = Weak<Transform>(&other.transform());
  second.damping = {0, 0, 0};
  second.offset = {0, 5, 0};
  // One above the first follow camera, whose target stands at x = 0, so x = -20 can come just from
  // this one.
  second.priority = follow->priority + 1;
  Step();
  EXPECT_NEAR(cam->transform().position().x, -20, 1e-4f);
  Vec3 before = cam->transform().position();
  scene.Destroy(&other);
  // The camera must hold its place and not fall back to the other follow camera, whose target
  // still exists and would pull it to x = 0.
  Step(3);
  EXPECT_NEAR(glm::distance(cam->transform().position(), before), 0, 1e-4f);
}

}  // namespace
}  // namespace av
