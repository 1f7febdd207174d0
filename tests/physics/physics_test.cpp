/*
 * Runs small scenes through the physics world and checks what comes out: where bodies come to
 * rest, which enter and exit callbacks fire and how often, what rays hit, and how collision
 * settings load from JSON. Most tests share a fixture that owns a scene and a physics world on it;
 * they build boxes and bodies, advance the scene in fixed steps and then compare poses or the
 * counts kept by a recording component. Changes made through a transform or a component field
 * generally show in contacts and motion after the next step, while ray queries are also asked
 * straight after a change. The layer collision matrix is static state shared by the tests, so it
 * is reset around each one that could depend on it. Tables of parameters repeat one scenario over
 * several kinds of carrier, departure or constraint.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/mesh/mesh.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"

namespace av {
namespace {

// Writes down every contact notification it receives.
class Recorder : public Component {
 public:
  // One entry per callback in order of arrival: TE and TX for trigger enter and exit, CE and CX
  // for collision enter and exit, then a space and the other object's name, as in "TX Visitor".
  // Tests compare these strings literally.
  std::vector<std::string> log;
  int triggerEnter = 0, triggerExit = 0, collisionEnter = 0, collisionExit = 0;
  Collision lastCollision;
  // When set, the trigger-enter handler destroys the object it was just told about, so the world
  // has to cope with a visitor that goes away in the middle of reporting.
  bool destroyOtherOnEnter = false;
  // The count and the log entry come before the Destroy call, so the name is read while the other
  // object is certainly still there.
  void OnTriggerEnter(Collider& c) override {
    ++triggerEnter;
    log.push_back("TE " + c.gameObject().name());
    if (destroyOtherOnEnter) scene().Destroy(&c.gameObject());
  }
  void OnTriggerExit(Collider& c) override {
    ++triggerExit;
    log.push_back("TX " + c.gameObject().name());
  }
  void OnCollisionEnter(const Collision& c) override {
    ++collisionEnter;
    // The fields are copied one at a time and the gameObject field is not among them. Tests that
    // need the other object's identity should use the collider or the log, not
    // lastCollision.gameObject.
    lastCollision.collider = c.collider;
    lastCollision.contacts = c.contacts;
    lastCollision.relativeVelocity = c.relativeVelocity;
    log.push_back("CE " + c.gameObject->name());
  }
  void OnCollisionExit(const Collision& c) override {
    ++collisionExit;
    log.push_back("CX " + c.gameObject->name());
  }
};

class PhysicsTest : public ::testing::Test {
 protected:
  // The ignore pairs live in static Physics state that outlasts a fixture. Resetting before and
  // after keeps a test such as IgnoredLayersPassThroughEachOther from changing the results of
  // tests that run later in the same process.
  void SetUp() override { Physics::ResetCollisionMatrix(); }
  void TearDown() override { Physics::ResetCollisionMatrix(); }

  // The position is in world space even when a parent is given, because setPosition is called
  // after the object has been parented. The size is the full edge length, so a box of size 1 at
  // height 3 has its underside at 2.5. Without a call to Body on it or on an ancestor, the box is
  // a static collider.
  GameObject& Box(const std::string& name, Vec3 pos, Vec3 size, bool trigger = false, Transform* parent = nullptr) {
    GameObject& o = scene.CreateObject(name, parent);
    o.transform().setPosition(pos);
    auto& b = o.AddComponent<BoxCollider>();
    b.size = size;
    b.isTrigger = trigger;
    return o;
  }
  // Returns the component so that a caller can set further fields, such as useGravity or
  // constraints, before the first step runs.
  Rigidbody& Body(GameObject& o, float mass = 1, bool kinematic = false) {
    auto& rb = o.AddComponent<Rigidbody>();
    rb.mass = mass;
    rb.isKinematic = kinematic;
    return rb;
  }
  // The slab is 1 thick and centred at -0.5, so its top face lies at y = 0 and reaches 10 units
  // from the origin along x and z. Expected resting heights in the tests are therefore simply half
  // the height of the resting box.
  GameObject& Ground() { return Box("Ground", {0, -0.5f, 0}, {20, 1, 20}); }
  // Each frame is given exactly one fixed step of time, so n counts simulation steps. Passing
  // another duration would break the step counts and the distances that tests derive from
  // Clock::kFixedStep.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) scene.Frame(Clock::kFixedStep);
  }

  // The scene must be declared before the world: members are built in order and destroyed in
  // reverse, so the world is made from a finished scene and goes away before it.
  Scene scene;
  PhysicsWorld world{scene};
};

TEST_F(PhysicsTest, FallingBodyComesToRestOnABoxAndReportsOneCollision) {
  Ground();
  GameObject& crate = Box("Crate", {0, 3, 0}, {1, 1, 1});
  Body(crate, 5);
  auto& rec = crate.AddComponent<Recorder>();
  Steps(150);
  // Half of the crate's edge of 1 above the ground's top face at 0. The 150 steps cover both the
  // fall from 3 and the settling.
  EXPECT_NEAR(crate.transform().position().y, 0.5f, 0.05f);
  EXPECT_LT(glm::length(crate.GetComponent<Rigidbody>()->velocity()), 0.05f);
  EXPECT_EQ(rec.collisionEnter, 1);
  EXPECT_EQ(rec.collisionExit, 0);
  ASSERT_FALSE(rec.lastCollision.contacts.empty());
  // The ground pushes up on the crate, and the crate was falling onto it.
  EXPECT_GT(rec.lastCollision.contacts[0].normal.y, 0.9f);
  // The sign follows the receiver's view: the ground's velocity minus the crate's. The ground
  // stands still and the crate moves down, so the y component is positive.
  EXPECT_GT(rec.lastCollision.relativeVelocity.y, 1.0f);
}

TEST_F(PhysicsTest, BodyWithoutGravityFloats) {
  Ground();
  GameObject& crate = Box("Crate", {0, 3, 0}, {1, 1, 1});
  Body(crate).useGravity = false;
  Steps(50);
  EXPECT_NEAR(crate.transform().position().y, 3.0f, 1e-3f);
}

enum class LeaveBy { Moving, DestroyingVisitor, DestroyingCollider, DeactivatingVisitor, DisablingCollider };

struct LeaveCase {
  const char* name;
  LeaveBy how;
  // False would mean that the zone's last log entry must still be the enter of the visitor, with
  // an exit count of 0.
  bool triggerSideHearsExit;  // the trigger's own components are told
};

class TriggerLeaveTest : public PhysicsTest, public ::testing::WithParamInterface<LeaveCase> {};

// The visitor starts clear of the zone (its near face at 4.75, the zone's at 1), is put in the
// middle, and then leaves in the way the row names. Three steps inside and five after the
// departure give a repeated enter or exit the chance to show up in the counts.
TEST_P(TriggerLeaveTest, EnterAndExitReportedExactlyOnce) {
  const LeaveCase& lc = GetParam();
  GameObject& zone = Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
  auto& zoneRec = zone.AddComponent<Recorder>();
  GameObject& visitor = Box("Visitor", {5, 0, 0}, {0.5f, 0.5f, 0.5f});
  Body(visitor).useGravity = false;
  auto& visitorRec = visitor.AddComponent<Recorder>();
  Steps(2);
  EXPECT_EQ(zoneRec.triggerEnter, 0);

  visitor.transform().setPosition({0, 0, 0});
  Steps(3);
  EXPECT_EQ(zoneRec.triggerEnter, 1);
  EXPECT_EQ(visitorRec.triggerEnter, 1);
  EXPECT_EQ(zoneRec.triggerExit, 0);

  // Three of these ways leave no collider movement to detect: the collider is destroyed, disabled
  // or deactivated where it stands. The zone must be told of the exit all the same.
  switch (lc.how) {
    case LeaveBy::Moving: visitor.transform().setPosition({5, 0, 0}); break;
    case LeaveBy::DestroyingVisitor: scene.Destroy(&visitor); break;
    case LeaveBy::DestroyingCollider: scene.Destroy(visitor.GetComponent<BoxCollider>()); break;
    case LeaveBy::DeactivatingVisitor: visitor.SetActive(false); break;
    case LeaveBy::DisablingCollider: visitor.GetComponent<BoxCollider>()->setEnabled(false); break;
  }
  Steps(5);
  EXPECT_EQ(zoneRec.triggerEnter, 1);
  EXPECT_EQ(zoneRec.triggerExit, lc.triggerSideHearsExit ? 1 : 0);
  // The visitor's recorder is read only in the Moving case. After DestroyingVisitor the recorder
  // has been destroyed along with its object, and the reference would dangle.
  if (lc.how == LeaveBy::Moving) {
    EXPECT_EQ(visitorRec.triggerExit, 1);
  }
  // Comparing the whole entry also checks that the visitor's name could still be read in the exit
  // callback, even when the visitor itself was being destroyed.
  EXPECT_EQ(zoneRec.log.back(), lc.triggerSideHearsExit ? "TX Visitor" : "TE Visitor");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TriggerLeaveTest,
    ::testing::Values(LeaveCase{"Moving", LeaveBy::Moving, true},
                      LeaveCase{"DestroyingVisitor", LeaveBy::DestroyingVisitor, true},
                      LeaveCase{"DestroyingCollider", LeaveBy::DestroyingCollider, true},
                      LeaveCase{"DeactivatingVisitor", LeaveBy::DeactivatingVisitor, true},
                      LeaveCase{"DisablingCollider", LeaveBy::DisablingCollider, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Both visitors are in the zone from the start and also overlap each other, being 0.3 apart with
// half widths of 0.25. Each is destroyed from within its own enter callback, so the zone must end
// with two enters and two exits, and neither object may be found in the scene afterwards.
TEST_F(PhysicsTest, HandlerDestroyingTheVisitorGetsOneEnterAndOneExit) {
  GameObject& zone = Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
  auto& zoneRec = zone.AddComponent<Recorder>();
  zoneRec.destroyOtherOnEnter = true;
  GameObject& a = Box("A", {0, 0, 0}, {0.5f, 0.5f, 0.5f});
  Body(a).useGravity = false;
  GameObject& b = Box("B", {0.3f, 0, 0}, {0.5f, 0.5f, 0.5f});
  Body(b).useGravity = false;
  Steps(4);
  EXPECT_EQ(zoneRec.triggerEnter, 2);
  EXPECT_EQ(zoneRec.triggerExit, 2);
  EXPECT_EQ(scene.Find("A"), nullptr);
  EXPECT_EQ(scene.Find("B"), nullptr);
}

// The mover goes from x = -4 to 3.8 in steps of 0.2, right through the zone. With half widths of 1
// and 0.25 they overlap while |x| is below 1.25, that is from i = 14 (x = -1.2) to i = 26 (x =
// 1.2), which makes one enter and one exit.
TEST_F(PhysicsTest, KinematicBodyMovedIntoTriggerReports) {
  GameObject& zone = Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
  auto& zoneRec = zone.AddComponent<Recorder>();
  GameObject& mover = Box("Mover", {-4, 0, 0}, {0.5f, 0.5f, 0.5f});
  Body(mover, 1, true);
  for (int i = 0; i < 40; ++i) {
    mover.transform().setPosition({-4 + 0.2f * i, 0, 0});
    Steps(1);
  }
  EXPECT_EQ(zoneRec.triggerEnter, 1);
  EXPECT_EQ(zoneRec.triggerExit, 1);
  // The last loop index is 39, so this is the position the test itself set last. Physics must
  // leave the pose of a kinematic body to the code that moves it.
  EXPECT_NEAR(mover.transform().position().x, -4 + 0.2f * 39, 1e-4f);  // not moved by physics
}

// All three boxes overlap and none has a Rigidbody. A report needs a body on at least one side, so
// both the trigger and the solid counts stay at 0.
TEST_F(PhysicsTest, StaticCollidersNeverReportToEachOther) {
  GameObject& zone = Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
  auto& zoneRec = zone.AddComponent<Recorder>();
  GameObject& wall = Box("Wall", {0, 0, 0}, {1, 1, 1});
  auto& wallRec = wall.AddComponent<Recorder>();
  Box("Wall2", {0.5f, 0, 0}, {1, 1, 1});
  Steps(5);
  EXPECT_EQ(zoneRec.triggerEnter + wallRec.triggerEnter + wallRec.collisionEnter, 0);
}

// Solids the simulation does not move are never paired with each other or with static ground (a
// speed matter: they report nothing either way); a trigger still meets them, and a piece released
// from kinematic mode collides again.
TEST_F(PhysicsTest, UnmovedSolidsIgnoreEachOtherButNotTriggersOrReleasedBodies) {
  GameObject& ground = Ground();
  auto& groundRec = ground.AddComponent<Recorder>();
  // The underside lies at -0.3, sunk into the ground, and B stands only 0.5 away with the same
  // width of 1. Both solid pairs overlap from the first step, so a count of 0 below cannot come
  // from a gap between them.
  GameObject& a = Box("A", {0, 0.2f, 0}, {1, 1, 1});
  auto& aRec = a.AddComponent<Recorder>();
  Body(a, 1, true);
  GameObject& b = Box("B", {0.5f, 0.2f, 0}, {1, 1, 1});
  Rigidbody& bBody = Body(b, 1, true);
  GameObject& zone = Box("Zone", {0, 0.2f, 0}, {3, 3, 3}, true);
  auto& zoneRec = zone.AddComponent<Recorder>();
  Steps(5);
  EXPECT_EQ(aRec.collisionEnter, 0) << "kinematic against kinematic";
  EXPECT_EQ(groundRec.collisionEnter, 0) << "kinematic resting in static ground";
  EXPECT_EQ(zoneRec.triggerEnter, 2) << "the trigger meets both";
  // Clearing the flag must also bring back the pairs that were skipped while B was kinematic.
  // Otherwise B would drop through the ground without a report.
  bBody.isKinematic = false;  // knocked loose: it falls onto the ground and touches A again
  Steps(30);
  EXPECT_GE(groundRec.collisionEnter, 1);
}

// A static trigger deep in a hierarchy follows whatever moves or scales it, also when the change
// comes from an ancestor while the trigger's own pose was not read since its last change (the world
// skips colliders that have not moved since it last looked).
struct AncestorCase {
  const char* name;
  bool touchChildFirst;  // the trigger's own transform changed (and was not read) before the ancestor's
  bool scale;            // the ancestor scales rather than moves
};
// GoogleTest finds this overload by the argument's type and prints the row's name on a failure,
// instead of the raw bytes of the struct.
void PrintTo(const AncestorCase& k, std::ostream* os) { *os << k.name; }
class StaticTriggerFollows : public PhysicsTest, public ::testing::WithParamInterface<AncestorCase> {};

// The visitor covers x from 2.0 to 2.4 and the zone reaches only 0.5 at first. Moving the top by 2
// puts the zone at 1.5 to 2.5, and scaling by 4.5 stretches it to 2.25, so either change makes
// them overlap. Undoing the change must give exactly one exit.
TEST_P(StaticTriggerFollows, ItsAncestorsMovesAndScales) {
  const AncestorCase k = GetParam();
  GameObject& top = scene.CreateObject("Top");
  GameObject& mid = scene.CreateObject("Mid", &top.transform());
  GameObject& zone = Box("Zone", {0, 0, 0}, {1, 1, 1}, true, &mid.transform());
  auto& rec = zone.AddComponent<Recorder>();
  GameObject& visitor = Box("Visitor", {2.2f, 0, 0}, {0.4f, 0.4f, 0.4f});
  Body(visitor, 1, true);
  Steps(3);
  ASSERT_EQ(rec.triggerEnter, 0);
  // The value is the one it already has, so the zone does not move. The call matters because it
  // marks the transform as changed before its ancestor changes too.
  if (k.touchChildFirst) zone.transform().setLocalPosition({0, 0, 0});
  if (k.scale)
    top.transform().setLocalScale(Vec3(4.5f));  // the unit box now reaches x = 2.25
  else
    top.transform().setPosition({2, 0, 0});
  Steps(2);
  EXPECT_EQ(rec.triggerEnter, 1);
  // Back again: the visitor is left.
  if (k.scale)
    top.transform().setLocalScale(Vec3(1));
  else
    top.transform().setPosition({0, 0, 0});
  Steps(2);
  EXPECT_EQ(rec.triggerExit, 1);
  // Unmoved for a while it stays where it is.
  Steps(5);
  EXPECT_EQ(rec.triggerEnter, 1);
  EXPECT_EQ(rec.triggerExit, 1);
}

// The same for a solid part of a body, which nothing else reads between steps: its own change, then
// an ancestor's scale, and the part grows.
TEST_F(PhysicsTest, ASolidPartOfABodyScalesWithAnAncestorAfterItsOwnChange) {
  // The part has a collider but no Rigidbody, so it belongs to the carrier's body. The detector's
  // near face is at x = 2.0; the part reaches 0.5 at first and 4.5 * 0.5 = 2.25 once the top is
  // scaled, so the enter proves that the new size reached the shape.
  GameObject& top = scene.CreateObject("Top");
  GameObject& carrier = scene.CreateObject("Carrier", &top.transform());
  Body(carrier, 1, true);
  GameObject& part = Box("Part", {0, 0, 0}, {1, 1, 1}, false, &carrier.transform());
  GameObject& detector = Box("Detector", {2.2f, 0, 0}, {0.4f, 0.4f, 0.4f}, true);
  auto& rec = detector.AddComponent<Recorder>();
  Steps(3);
  part.transform().setLocalPosition({0, 0, 0});
  // This step lies between the part's own change and the scaling, so the two changes arrive in
  // different steps. Joining them into one step would test a different case.
  Steps(1);
  top.transform().setLocalScale(Vec3(4.5f));
  Steps(2);
  EXPECT_EQ(rec.triggerEnter, 1);
}

// The four rows are the combinations of the two flags. The test name comes from the row, and
// GoogleTest requires it to be unique within the suite and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Physics, StaticTriggerFollows,
                         ::testing::Values(AncestorCase{"Moved", false, false}, AncestorCase{"Scaled", false, true},
                                           AncestorCase{"MovedAfterItsOwnChange", true, false},
                                           AncestorCase{"ScaledAfterItsOwnChange", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The player has the Rigidbody and no collider, and the hand has the collider and no Rigidbody.
// One contact of the hand must reach the recorders on both objects, once each.
TEST_F(PhysicsTest, ContactsOfAChildColliderReachTheBodyObjectToo) {
  GameObject& zone = Box("Zone", {0, 0, 0}, {2, 2, 2}, true);
  zone.AddComponent<Recorder>();
  GameObject& player = scene.CreateObject("Player");
  player.transform().setPosition({5, 0, 0});
  Body(player).useGravity = false;
  auto& playerRec = player.AddComponent<Recorder>();
  GameObject& hand = Box("Hand", {5, 0, 0}, {0.3f, 0.3f, 0.3f}, false, &player.transform());
  auto& handRec = hand.AddComponent<Recorder>();
  Steps(2);
  player.transform().setPosition({0, 0, 0});
  Steps(2);
  EXPECT_EQ(handRec.triggerEnter, 1);
  EXPECT_EQ(playerRec.triggerEnter, 1);
}

struct ConstraintCase {
  const char* name;
  RigidbodyConstraints constraints;
  Vec3 velocity, angular;
  // A 0 is a requirement as well: the test expects the position along such an axis to change by
  // more than 0.1. A new row needs a velocity that is not zero on each free axis.
  Vec3 heldAxes;   // 1 where the position must not change
  // When false, the piece must have turned by more than 5 degrees, so the row's angular velocity
  // has to be large enough for that.
  bool rotationHeld;
};

class ConstraintTest : public PhysicsTest, public ::testing::WithParamInterface<ConstraintCase> {};

// The same velocity is written again before each of 20 steps, so gravity or damping cannot be what
// decides the outcome. A frozen axis has to hold against a fresh push every time, and a free one
// has to move clearly.
TEST_P(ConstraintTest, FrozenAxesHoldUnderAppliedVelocity) {
  const ConstraintCase& cc = GetParam();
  Ground();
  GameObject& o = Box("Piece", {0, 2, 0}, {0.5f, 0.5f, 0.5f});
  auto& rb = Body(o);
  rb.constraints = cc.constraints;
  // The start pose is taken after one step, so whatever the body does while it is first set up
  // does not count as movement along a held axis.
  Steps(1);
  const Vec3 start = o.transform().position();
  const Quat startRot = o.transform().rotation();
  for (int i = 0; i < 20; ++i) {
    rb.setVelocity(cc.velocity);
    rb.setAngularVelocity(cc.angular);
    Steps(1);
  }
  const Vec3 end = o.transform().position();
  for (int a = 0; a < 3; ++a) {
    if (cc.heldAxes[a] > 0) {
      EXPECT_NEAR(end[a], start[a], 1e-4f) << "axis " << a;
    } else {
      EXPECT_GT(std::abs(end[a] - start[a]), 0.1f) << "axis " << a;
    }
  }
  if (cc.rotationHeld)
    EXPECT_LT(Angle(startRot, o.transform().rotation()), 0.01f);
  else
    EXPECT_GT(Angle(startRot, o.transform().rotation()), 5.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ConstraintTest,
    ::testing::Values(
        ConstraintCase{"None", RigidbodyConstraints::None, {3, 3, 3}, {0, 5, 0}, {0, 0, 0}, false},
        ConstraintCase{"FreezeY", RigidbodyConstraints::FreezePositionY, {3, 3, 3}, {0, 5, 0}, {0, 1, 0}, false},
        ConstraintCase{"FreezeXZ", RigidbodyConstraints::FreezePositionX | RigidbodyConstraints::FreezePositionZ,
                       {3, 3, 3}, {0, 5, 0}, {1, 0, 1}, false},
        ConstraintCase{"FreezeRotation", RigidbodyConstraints::FreezeRotation, {3, 3, 3}, {4, 5, 6}, {0, 0, 0}, true},
        ConstraintCase{"FreezeAll", RigidbodyConstraints::FreezeAll, {3, 3, 3}, {4, 5, 6}, {1, 1, 1}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// VelocityChange adds its value to the velocity whatever the mass, while Impulse divides by the
// mass: an impulse of 2 gives 20 at mass 0.1, 2 at mass 1 and 0.04 at mass 50. The velocity is
// read back with no step in between, so forces of both modes must show at once.
TEST_F(PhysicsTest, VelocityChangeIgnoresMassWhileImpulseDoesNot) {
  for (float mass : {0.1f, 1.0f, 50.0f}) {
    GameObject& o = Box("Piece", {0, 10, 0}, {0.5f, 0.5f, 0.5f});
    auto& rb = Body(o, mass);
    rb.useGravity = false;
    Steps(1);
    rb.AddForce({0, 2.5f, 0}, ForceMode::VelocityChange);
    EXPECT_NEAR(rb.velocity().y, 2.5f, 1e-5f) << "mass " << mass;
    rb.AddTorque({0, 3, 0}, ForceMode::VelocityChange);
    EXPECT_NEAR(rb.angularVelocity().y, 3.0f, 1e-5f) << "mass " << mass;
    // Clears the 2.5 left by the velocity change, so that the next reading holds the impulse
    // alone.
    rb.setVelocity({0, 0, 0});
    rb.AddForce({0, 2, 0}, ForceMode::Impulse);
    EXPECT_NEAR(rb.velocity().y, 2 / mass, 1e-3f) << "mass " << mass;
    // The next round creates its piece at the same place, so this one has to be gone immediately
    // and not merely marked for removal.
    scene.DestroyImmediate(&o);
  }
}

TEST_F(PhysicsTest, VelocitySetBeforeTheFirstStepIsKept) {
  GameObject& o = Box("Piece", {0, 10, 0}, {0.5f, 0.5f, 0.5f});
  auto& rb = Body(o);
  rb.useGravity = false;
  // No step has run yet, so the world has not had one in which to meet this body. The velocity has
  // to be kept until then and still apply in full, hence the distance of 4 times the time of ten
  // steps.
  rb.AddForce({4, 0, 0}, ForceMode::VelocityChange);
  Steps(10);
  EXPECT_NEAR(rb.velocity().x, 4, 1e-3f);
  EXPECT_NEAR(o.transform().position().x, 4 * 10 * Clock::kFixedStep, 0.02f);
}

// The collider's fields are changed after a step has already used the old ones. The first height
// grows the capsule from 1 to 3 and the second shrinks it to 2, so both directions are covered.
TEST_F(PhysicsTest, CapsuleResizedAtRunTimeCollidesAtItsNewSize) {
  Ground();
  GameObject& pillar = scene.CreateObject("Pillar");
  auto& cap = pillar.AddComponent<CapsuleCollider>();
  cap.radius = 0.5f;
  cap.height = 1;
  cap.center = {0, 0.5f, 0};
  Steps(1);
  for (float height : {3.0f, 2.0f}) {
    cap.height = height;
    // Half the height keeps the foot at y = 0 and puts the top at the full height. The dropped box
    // has a half height of 0.2 and so rests at 3.2, then at 2.2.
    cap.center = {0, height / 2, 0};
    GameObject& drop = Box("Drop", {0, 6, 0}, {0.4f, 0.4f, 0.4f});
    auto& rb = Body(drop);
    // Without this the box could tip and slide off the rounded top of the capsule, and its height
    // would say nothing about the capsule's size.
    rb.constraints = RigidbodyConstraints::FreezeRotation;
    Steps(150);
    EXPECT_NEAR(drop.transform().position().y, height + 0.2f, 0.06f) << "height " << height;
    RaycastHit hit;
    ASSERT_TRUE(world.Raycast({0.0f, 5.0f, 0.0f}, {0, -1, 0}, hit, 10, kAllLayers, true));
    scene.DestroyImmediate(&drop);
  }
}

// The ray starts at the player's feet near 0.05 and reaches 0.1 down, past the pad's top face at
// 0.04 and the ground's at 0. The two expected hits leave out the player's own capsule. The static
// Physics calls are answered by the fixture's world without being given it.
TEST_F(PhysicsTest, RaycastAllSeesTheTaggedPlatformUnderACharacter) {
  GameObject& ground = Box("Island", {0, -0.5f, 0}, {10, 1, 10});
  ground.setTag("Platform");
  GameObject& pad = Box("Pad", {0, 0.02f, 0}, {2, 0.04f, 2}, true);
  GameObject& player = scene.CreateObject("Player");
  player.transform().setPosition({0, 0.05f, 0});
  auto& cap = player.AddComponent<CapsuleCollider>();
  cap.center = {0, 1, 0};
  Body(player).constraints = RigidbodyConstraints::FreezeRotation;
  Steps(1);
  auto hits = Physics::RaycastAll(player.transform().position(), {0, -1, 0}, 0.1f);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].gameObject, &pad);  // nearest first
  EXPECT_EQ(hits[1].gameObject, &ground);
  EXPECT_TRUE(hits[1].gameObject->CompareTag("Platform"));
  // One step of gravity may have moved the player a little, so the expected distance is its
  // current height and not the 0.05 it was created at.
  EXPECT_NEAR(hits[1].distance, player.transform().position().y, 1e-3f);
  EXPECT_NEAR(hits[1].point.y, 0.0f, 1e-3f);
  EXPECT_GT(hits[1].normal.y, 0.99f);
  // Without triggers, and with a layer mask that leaves the ground out.
  EXPECT_EQ(Physics::RaycastAll(player.transform().position(), {0, -1, 0}, 0.1f, kAllLayers, false).size(), 1u);
  // No step follows, so a query must use the layer the object has now. The mask ~(1u << 4) has
  // every bit set except that of layer 4.
  ground.setLayer(4);
  EXPECT_EQ(Physics::RaycastAll(player.transform().position(), {0, -1, 0}, 0.1f, ~(1u << 4), false).size(), 0u);
  // Too short a ray sees nothing; a bad direction sees nothing and does not crash.
  EXPECT_TRUE(Physics::RaycastAll({0, 0.5f, 0}, {0, -1, 0}, 0.1f).empty());
  EXPECT_TRUE(Physics::RaycastAll({0, 0.5f, 0}, {0, 0, 0}, 5).empty());
  RaycastHit hit;
  EXPECT_FALSE(Physics::Raycast({0, 0.5f, 0}, {NAN, -1, 0}, hit, 5));
}

// A collider that changes parent between steps belongs to the body above it from the next step:
// a block put under a falling crate falls with it and lands first, one taken off stays where it is
// and the crate lands on it, and so does a block whose holder (not the block itself) moves.
struct ReparentCase {
  const char* name;
  bool startsOnCrate;   // the block starts as the crate's child (else under a plain holder object)
  bool moveHolder;      // reparent the holder instead of the block
  bool toCrate;         // the new parent is the crate (else the scene root)
  // Height of the crate's centre at rest. With the block hung 1.5 below it, the block lands with
  // its centre at 0.5 and the crate stops at 2.0. With the block left standing at 1.5, its top is
  // at 2.0 and the crate rests on it at 2.5.
  float crateRestsAt;
};

class ReparentTest : public PhysicsTest, public ::testing::WithParamInterface<ReparentCase> {};

// A step is run before the parent changes, so the world has already assigned the block to a body,
// or to none, and has to revise that. The holder has neither collider nor body and serves only to
// put one level between the block and the crate.
TEST_P(ReparentTest, TheBlockMovesWithTheBodyAboveIt) {
  const ReparentCase& rc = GetParam();
  Ground();
  GameObject& crate = Box("Crate", {0, 3, 0}, {1, 1, 1});
  Body(crate).constraints = RigidbodyConstraints::FreezeRotation;
  GameObject& holder = scene.CreateObject("Holder", rc.startsOnCrate ? &crate.transform() : nullptr);
  GameObject& block = Box("Block", {0, 1.5f, 0}, {1, 1, 1}, false, &holder.transform());
  Steps(1);
  const std::uint64_t before = scene.hierarchyVersion();
  Transform& moved = rc.moveHolder ? holder.transform() : block.transform();
  // The expected heights rely on SetParent keeping the world position. A block taken off the crate
  // stays at 1.5, and one put under it stays 1.5 below the crate's centre.
  moved.SetParent(rc.toCrate ? &crate.transform() : nullptr);
  EXPECT_NE(scene.hierarchyVersion(), before);
  Steps(150);
  EXPECT_NEAR(crate.transform().position().y, rc.crateRestsAt, 0.1f) << rc.name;
  // The offset on the crate is fixed at -1.5. Off the crate, the block stays at 1.5 while the
  // crate comes to rest at 2.5, which gives 1.5 - 2.5 = -1.
  EXPECT_NEAR(block.transform().position().y - crate.transform().position().y, rc.toCrate ? -1.5f : 1.5f - rc.crateRestsAt,
              0.1f) << rc.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReparentTest,
                         ::testing::Values(ReparentCase{"block put on the crate", false, false, true, 2.0f},
                                           ReparentCase{"holder put on the crate", false, true, true, 2.0f},
                                           ReparentCase{"block taken off the crate", true, false, false, 2.5f},
                                           ReparentCase{"holder taken off the crate", true, true, false, 2.5f}),
                         [](const auto& info) {
                           // The row names contain spaces, which GoogleTest does not accept in a
                           // test name, so they are replaced by underscores.
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

TEST_F(PhysicsTest, RaycastResolvesTheChildColliderOfABody) {
  GameObject& cart = scene.CreateObject("Cart");
  Body(cart).useGravity = false;
  Box("Front", {0, 0, 2}, {1, 1, 1}, false, &cart.transform());
  GameObject& back = Box("Back", {0, 0, -2}, {1, 1, 1}, false, &cart.transform());
  // No step has run since the objects were made, so the query itself must take in new colliders.
  // The ray runs down at z = -2 and passes only the back box; gameObject names that child, while
  // rigidbody names the cart above it.
  auto hits = world.RaycastAll({0, 5, -2}, {0, -1, 0}, 10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].gameObject, &back);
  EXPECT_EQ(hits[0].rigidbody, cart.GetComponent<Rigidbody>());
}

// The same object goes from static to dynamic and back. The ground is never counted by bodyCount,
// which follows the Rigidbody components alone: 1 while the rider has one, 0 after the step that
// follows its destruction.
TEST_F(PhysicsTest, BodyAddedAndRemovedAtRunTime) {
  Ground();
  GameObject& rider = Box("Rider", {0, 3, 0}, {0.5f, 0.5f, 0.5f});
  Steps(20);
  EXPECT_NEAR(rider.transform().position().y, 3.0f, 1e-5f);  // static while it has no body
  auto& rb = Body(rider);
  Steps(100);
  EXPECT_NEAR(rider.transform().position().y, 0.25f, 0.05f);
  EXPECT_EQ(world.bodyCount(), 1);
  scene.Destroy(&rb);
  Steps(1);
  EXPECT_EQ(world.bodyCount(), 0);
  // Lifted again to show that the collider really is static once more. If a body were still acting
  // on it, it would fall during the next 20 steps.
  rider.transform().setPosition({0, 3, 0});
  Steps(20);
  EXPECT_NEAR(rider.transform().position().y, 3.0f, 1e-5f);
}

// A trigger keeps working as a static volume once the body that carried it is destroyed, and a
// collider made before the next step never meets the body that is gone.
TEST_F(PhysicsTest, ATriggerOutlivesTheBodyThatCarriedIt) {
  Ground();
  GameObject& pickup = Box("Pickup", {0, 0.5f, 0}, {0.6f, 0.6f, 0.6f}, true);
  auto& rb = Body(pickup, 1, true);
  Steps(5);
  scene.Destroy(&rb);
  Steps(1);
  Box("Latecomer", {0.2f, 0.5f, 0}, {0.3f, 0.3f, 0.3f}, true);  // built in the next sync, beside it
  // Added after the body is gone, so the count covers the walker alone. The Latecomer overlaps the
  // pickup too, but both are static by now and do not report to each other.
  Recorder& probe = ComponentRegistry::Get().Add<Recorder>(pickup);
  GameObject& walker = Box("Walker", {3, 0.5f, 0}, {0.4f, 0.4f, 0.4f});
  auto& wb = Body(walker, 1, true);
  Steps(2);
  wb.MovePosition({0, 0.5f, 0});
  Steps(3);
  EXPECT_EQ(probe.triggerEnter, 1) << "the static trigger still reports";
}

TEST_F(PhysicsTest, KinematicSwitchFreezesAndReleases) {
  Ground();
  GameObject& piece = Box("Piece", {0, 3, 0}, {0.5f, 0.5f, 0.5f});
  auto& rb = Body(piece, 1, true);
  Steps(20);
  EXPECT_NEAR(piece.transform().position().y, 3.0f, 1e-5f);
  // The switch and the push come with no step between them, so the push reaches a body that was
  // kinematic in the last step. Only the landing height is checked, 0.25 being half of the piece's
  // edge.
  rb.isKinematic = false;
  rb.AddForce({0, 2, 0}, ForceMode::VelocityChange);
  Steps(100);
  EXPECT_NEAR(piece.transform().position().y, 0.25f, 0.05f);
}

TEST_F(PhysicsTest, IgnoredLayersPassThroughEachOther) {
  // The ground stays on layer 0, where new objects are placed, and the piece goes to layer 13. The
  // fixture's TearDown removes this pair again.
  Physics::IgnoreLayerCollision(13, 0);
  Ground();
  GameObject& piece = Box("Piece", {0, 1, 0}, {0.5f, 0.5f, 0.5f});
  piece.setLayer(13);
  Body(piece);
  Steps(40);
  EXPECT_LT(piece.transform().position().y, -1.0f);
}

TEST_F(PhysicsTest, SwitchingOffCollisionDetectionLetsABodyFallThrough) {
  Ground();
  GameObject& piece = Box("Piece", {0, 1, 0}, {0.5f, 0.5f, 0.5f});
  auto& rb = Body(piece);
  Steps(60);
  EXPECT_GT(piece.transform().position().y, 0.2f);
  // The piece is already lying on the ground, so the flag has to end a contact that exists and not
  // merely prevent new ones.
  rb.detectCollisions = false;
  Steps(40);
  EXPECT_LT(piece.transform().position().y, -0.5f);
}

TEST_F(PhysicsTest, MeshColliderUsesTheObjectsMeshStaticOrMoving) {
  GameObject& rock = scene.CreateObject("Rock");
  auto& mf = rock.AddComponent<MeshFilter>();
  mf.shape = PrimitiveShape::Box;
  mf.size = {4, 2, 4};
  rock.AddComponent<MeshCollider>();
  GameObject& drop = Box("Drop", {0, 5, 0}, {0.5f, 0.5f, 0.5f});
  Body(drop);
  Steps(150);
  // The rock's mesh is 2 high about the origin, so its top face is at 1, and half of the drop's
  // edge adds 0.25.
  EXPECT_NEAR(drop.transform().position().y, 1.25f, 0.06f);  // on the mesh's top face
  // The same mesh on a falling body lands on the ground as its hull.
  Ground();
  GameObject& piece = scene.CreateObject("Piece");
  // At x = 6 the piece is well clear of the rock, which ends at 2, but still above the ground,
  // which ends at 10.
  piece.transform().setPosition({6, 3, 0});
  auto& pm = piece.AddComponent<MeshFilter>();
  pm.size = {1, 1, 1};
  piece.AddComponent<MeshCollider>();
  Body(piece).constraints = RigidbodyConstraints::FreezeRotation;
  Steps(150);
  EXPECT_NEAR(piece.transform().position().y, 0.5f, 0.06f);
}

// ---- one collider: its own shape, placed by its centre

enum class Carrier { Static, Kinematic, Dynamic, ChildOfKinematic };

struct OffsetCase {
  const char* name;
  Carrier carrier;
  bool trigger;
  bool rotated;  // the carrier turned 90 degrees about y: the centre turns with it
};
void PrintTo(const OffsetCase& k, std::ostream* os) { *os << k.name; }
class OffsetCollider : public PhysicsTest, public ::testing::WithParamInterface<OffsetCase> {};

// The collider's centre is two units off its object: a ray finds it there (and not at the object),
// also right after its carrier was moved by code, before any step; a body's pose stays its object's.
TEST_P(OffsetCollider, IsFoundAtItsCentreWhereverItsCarrierGoes) {
  const OffsetCase k = GetParam();
  const Vec3 start{1, 0, 0}, moved{-3, 0, 4};
  const Quat turn = k.rotated ? AngleAxis(90, {0, 1, 0}) : QuatIdentity();
  GameObject& carrier = scene.CreateObject("Carrier");
  carrier.transform().setPosition(start);
  carrier.transform().setRotation(turn);
  GameObject& holder = k.carrier == Carrier::ChildOfKinematic ? scene.CreateObject("Part", &carrier.transform()) : carrier;
  // For a child this places it on its carrier. In the other cases holder and carrier are one
  // object without a parent, so the call only sets the start position once more.
  holder.transform().setLocalPosition(k.carrier == Carrier::ChildOfKinematic ? Vec3(0, 0, 0) : start);
  auto& box = holder.AddComponent<BoxCollider>();
  box.center = {2, 0, 0};
  box.isTrigger = k.trigger;
  Rigidbody* rb = nullptr;
  if (k.carrier != Carrier::Static) {
    // Both kinds of kinematic carrier get their body here, and for ChildOfKinematic it goes on the
    // parent while the collider sits on the child.
    rb = &Body(carrier, 1, k.carrier != Carrier::Dynamic);
    rb->useGravity = false;
  }
  const Vec3 offset = turn * Vec3(2, 0, 0);
  // Asks for exactly one hit, so a shape left behind or built twice at that spot fails too. The
  // box has its centre at height 0, and the expected hit at 0.5 is its top face.
  auto hitsAt = [&](Vec3 p) {
    auto hits = world.RaycastAll(p + Vec3(0, 5, 0), {0, -1, 0}, 10);
    return hits.size() == 1 && hits[0].gameObject == &holder && std::abs(hits[0].point.y - 0.5f) < 1e-3f;
  };
  Steps(2);
  EXPECT_TRUE(hitsAt(start + offset));
  EXPECT_TRUE(world.RaycastAll(start + Vec3(0, 5, 0), {0, -1, 0}, 10).empty()) << "nothing at the object itself";
  if (rb) {
    EXPECT_LT(glm::length(carrier.transform().position() - start), 1e-4f) << "the body's pose is its object's";
    EXPECT_LT(glm::length(rb->position() - start), 1e-4f);
    EXPECT_LT(Angle(rb->rotation(), turn), 0.01f);
  }
  // Nothing steps between this move and the ray below, so the query has to bring moved colliders
  // up to date by itself. Without that it would still find the box at start + offset.
  carrier.transform().setPosition(moved);
  EXPECT_TRUE(hitsAt(moved + offset)) << "moved by code, asked before the next step";
  Steps(2);
  EXPECT_TRUE(hitsAt(moved + offset));
  EXPECT_FALSE(hitsAt(start + offset));
  if (rb) {
    EXPECT_LT(glm::length(carrier.transform().position() - moved), 1e-4f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Physics, OffsetCollider,
    ::testing::Values(OffsetCase{"Static", Carrier::Static, false, false},
                      OffsetCase{"StaticTurned", Carrier::Static, false, true},
                      OffsetCase{"StaticTrigger", Carrier::Static, true, true},
                      OffsetCase{"Kinematic", Carrier::Kinematic, false, true},
                      OffsetCase{"KinematicTrigger", Carrier::Kinematic, true, false},
                      OffsetCase{"Dynamic", Carrier::Dynamic, false, false},
                      OffsetCase{"DynamicTurned", Carrier::Dynamic, false, true},
                      OffsetCase{"ChildOfKinematic", Carrier::ChildOfKinematic, false, true},
                      OffsetCase{"TriggerChildOfKinematic", Carrier::ChildOfKinematic, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A character's capsule stands on its centre: it lands with its feet on the ground, its object at
// the feet, and the landing is one collision.
TEST_F(PhysicsTest, AnOffsetCapsuleLandsOnItsFeet) {
  Ground();
  GameObject& walker = scene.CreateObject("Walker");
  walker.transform().setPosition({0, 2, 0});
  auto& cap = walker.AddComponent<CapsuleCollider>();
  // Half of the height of 1.6, which puts the lowest point of the capsule at the object's own
  // position. That is why the object is expected at height 0 and not at 0.8.
  cap.center = {0, 0.8f, 0};
  cap.radius = 0.3f;
  cap.height = 1.6f;
  auto& rb = Body(walker);
  rb.constraints = RigidbodyConstraints::FreezeRotation;
  auto& rec = walker.AddComponent<Recorder>();
  Steps(150);
  EXPECT_NEAR(walker.transform().position().y, 0.0f, 0.05f);
  EXPECT_NEAR(rb.position().y, walker.transform().position().y, 1e-4f);
  EXPECT_EQ(rec.collisionEnter, 1);
  EXPECT_EQ(rec.collisionExit, 0);
}

// ---- sleeping

// How a visitor that has come to rest inside a static trigger leaves it.
enum class Parting { VisitorMoves, ZoneMoves, ZoneDestroyed };
struct SleepCase {
  const char* name;
  bool kinematic;  // walked in by code, or fallen in and settled
  Parting parting;
};
void PrintTo(const SleepCase& k, std::ostream* os) { *os << k.name; }
class SleepingVisitor : public PhysicsTest, public ::testing::WithParamInterface<SleepCase> {};

// The kinematic visitor walks from x = -6 to 0 in twelve steps of 0.5 and first overlaps the zone
// at -2; the falling one starts inside it. Both are left until they sleep. Sleeping must not be
// taken for leaving, and a later departure must still be reported once.
TEST_P(SleepingVisitor, StaysInsideUntilItOrTheZoneLeaves) {
  const SleepCase k = GetParam();
  Ground();
  GameObject& zone = Box("Zone", {0, 1, 0}, {4, 2, 4}, true);
  auto& zoneRec = zone.AddComponent<Recorder>();
  GameObject& visitor = Box("Visitor", k.kinematic ? Vec3(-6, 0.6f, 0) : Vec3(0, 1.5f, 0), {0.5f, 0.5f, 0.5f});
  auto& rb = Body(visitor, 1, k.kinematic);
  auto& visitorRec = visitor.AddComponent<Recorder>();
  if (k.kinematic)
    for (int i = 1; i <= 12; ++i) {
      visitor.transform().setPosition({-6 + 0.5f * i, 0.6f, 0});
      Steps(1);
    }
  Steps(200);
  ASSERT_TRUE(rb.IsSleeping());
  EXPECT_EQ(zoneRec.triggerEnter, 1);
  EXPECT_EQ(visitorRec.triggerEnter, 1);
  // The extra steps run while the body sleeps. If a contact were dropped merely because it was no
  // longer refreshed, an exit, or another enter, would appear in the counts here.
  Steps(100);
  EXPECT_EQ(zoneRec.triggerExit, 0) << "a sleeping visitor is still inside";
  EXPECT_EQ(visitorRec.triggerExit, 0);
  EXPECT_EQ(zoneRec.triggerEnter, 1);

  switch (k.parting) {
    case Parting::VisitorMoves:
      if (k.kinematic) {
        visitor.transform().setPosition({6, 0.6f, 0});
      } else {
        // Setting a velocity has to wake the body. The 40 steps must carry it past x = 2.25, where
        // its near face leaves the zone.
        rb.setVelocity({10, 0, 0});
      }
      Steps(40);
      EXPECT_EQ(zoneRec.triggerExit, 1);
      break;
    case Parting::ZoneMoves:
      // Only the zone moves here, and it has no body of its own. The sleeping visitor must hear of
      // the exit, and two steps later of the new enter, without having moved itself.
      zone.transform().setPosition({0, 1, 20});
      Steps(2);
      EXPECT_EQ(visitorRec.triggerExit, 1);
      zone.transform().setPosition({0, 1, 0});
      Steps(2);
      EXPECT_EQ(visitorRec.triggerEnter, 2) << "the zone came back over the sleeper";
      break;
    case Parting::ZoneDestroyed:
      // The zone's recorder goes with it, so from here on only the visitor's counts may be read.
      scene.Destroy(&zone);
      Steps(2);
      EXPECT_EQ(visitorRec.triggerExit, 1);
      break;
  }
  EXPECT_EQ(visitorRec.triggerExit, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Physics, SleepingVisitor,
    ::testing::Values(SleepCase{"FallenPushedOut", false, Parting::VisitorMoves},
                      SleepCase{"FallenZoneMoves", false, Parting::ZoneMoves},
                      SleepCase{"FallenZoneDestroyed", false, Parting::ZoneDestroyed},
                      SleepCase{"KinematicWalksOut", true, Parting::VisitorMoves},
                      SleepCase{"KinematicZoneMoves", true, Parting::ZoneMoves},
                      SleepCase{"KinematicZoneDestroyed", true, Parting::ZoneDestroyed}),
    [](const auto& info) { return std::string(info.param.name); });

// A crate that lies still falls asleep without leaving the ground, and lifted off and landing again
// it reports the parting and the second landing once each.
TEST_F(PhysicsTest, ASleepingBodyKeepsItsContactsAndReportsThemAgainOnceWoken) {
  GameObject& ground = Ground();
  auto& groundRec = ground.AddComponent<Recorder>();
  GameObject& crate = Box("Crate", {0, 1, 0}, {1, 1, 1});
  auto& rb = Body(crate);
  auto& rec = crate.AddComponent<Recorder>();
  Steps(200);
  ASSERT_TRUE(rb.IsSleeping());
  Steps(100);
  EXPECT_EQ(rec.collisionEnter, 1);
  EXPECT_EQ(rec.collisionExit, 0);
  EXPECT_EQ(groundRec.collisionEnter, 1);
  // Setting a velocity wakes the crate at once, as the next line checks before any step. Ten steps
  // upward part it from the ground, and within the following hundred it is down again.
  rb.setVelocity({0, 4, 0});
  EXPECT_FALSE(rb.IsSleeping());
  Steps(10);
  EXPECT_EQ(rec.collisionExit, 1);
  EXPECT_EQ(groundRec.collisionExit, 1);
  Steps(100);
  EXPECT_EQ(rec.collisionEnter, 2);
  EXPECT_EQ(rec.collisionExit, 1);
}

// Things appear and move round a sleeping crate: a trigger made over it, a wall moved into it.
TEST_F(PhysicsTest, WhatArrivesAtASleepingBodyMeetsIt) {
  Ground();
  GameObject& crate = Box("Crate", {0, 0.5f, 0}, {1, 1, 1});
  auto& rb = Body(crate);
  auto& rec = crate.AddComponent<Recorder>();
  Steps(200);
  ASSERT_TRUE(rb.IsSleeping());
  // The crate starts touching the ground, so its enter count after settling is taken as a base
  // instead of being assumed, and the wall must add exactly one to it.
  const int landed = rec.collisionEnter;
  GameObject& zone = Box("Zone", {0, 0.5f, 0}, {3, 3, 3}, true);
  auto& zoneRec = zone.AddComponent<Recorder>();
  Steps(1);
  // The zone also reaches into the ground, but that pair is static against static and is not
  // reported, so the crate is the one visitor.
  EXPECT_EQ(zoneRec.triggerEnter, 1) << "a trigger made round it";
  GameObject& wall = Box("Wall", {5, 0.5f, 0}, {1, 2, 2});
  auto& wallRec = wall.AddComponent<Recorder>();
  // Lets the world take in the wall at its distant place first, so that what follows is the move
  // of a known static collider and not the creation of one.
  Steps(2);
  // The wall's near face comes to 0.45 and the crate's side is at 0.5, so they overlap by 0.05,
  // and a single step has to report it.
  wall.transform().setPosition({0.95f, 0.5f, 0});
  Steps(1);
  EXPECT_EQ(wallRec.collisionEnter, 1) << "a static wall moved against it";
  EXPECT_EQ(rec.collisionEnter, landed + 1);
}

// A kinematic platform that stops has no velocity left (nothing it holds is carried on), a crate
// resting on it may sleep, and the platform's next move wakes the crate, which follows it down.
TEST_F(PhysicsTest, AStillKinematicPlatformLetsItsLoadSleepAndWakesItWhenMoved) {
  GameObject& platform = Box("Platform", {0, 0, 0}, {4, 0.5f, 4});
  auto& prb = Body(platform, 1, true);
  for (int i = 1; i <= 10; ++i) {
    platform.transform().setPosition({0.1f * i, 0, 0});
    Steps(1);
  }
  // The velocity of a kinematic body is worked out from how far its object was moved, here 0.1 per
  // step. One step without a move must bring it back to zero, or a load placed on it would be
  // dragged along.
  EXPECT_GT(prb.velocity().x, 1.0f);
  Steps(1);
  EXPECT_LT(glm::length(prb.velocity()), 1e-4f);
  GameObject& crate = Box("Crate", {1, 1, 0}, {0.5f, 0.5f, 0.5f});
  auto& rb = Body(crate);
  Steps(250);
  ASSERT_TRUE(rb.IsSleeping());
  const float rest = crate.transform().position().y;
  // The platform's top is at 0.25 and the crate's half height is 0.25. The crate stands at x = 1,
  // where the ten moves of 0.1 have taken the platform's centre.
  EXPECT_NEAR(rest, 0.5f, 0.05f);
  EXPECT_NEAR(crate.transform().position().x, 1.0f, 0.05f) << "not carried by a stale velocity";
  platform.transform().setPosition({1, -1, 0});
  // Sixty steps have to be enough for the crate to drop 1 and settle on the platform, yet too few
  // for it to fall asleep again, since the next line expects it awake.
  Steps(60);
  EXPECT_FALSE(rb.IsSleeping());
  EXPECT_NEAR(crate.transform().position().y, rest - 1, 0.1f);
}

// ---- bad input and hard cases

struct FastPiece {
  float radius, speed;
};

class FastPieceTest : public PhysicsTest, public ::testing::WithParamInterface<FastPiece> {};

// The wall is 0.1 thick and its near face lies at x = -0.05. Sixty steps are far more than the
// fast pieces need to cover the 3 units to it, so one that slipped through would end on the far
// side. The limit applies to the piece's centre, with a tolerance of 0.001.
TEST_P(FastPieceTest, NeverPassesThroughAThinWallWithContinuousCollision) {
  const FastPiece fp = GetParam();
  Box("Wall", {0, 0, 0}, {0.1f, 6, 6});
  GameObject& piece = scene.CreateObject("Piece");
  piece.transform().setPosition({-3, 0, 0});
  piece.AddComponent<SphereCollider>().radius = fp.radius;
  auto& rb = Body(piece, 0.2f);
  rb.useGravity = false;
  // This is the setting under test: collisions have to be looked for along the path of a step and
  // not just at its end, where a fast piece may already be beyond the wall.
  rb.collisionDetection = CollisionDetectionMode::Continuous;
  rb.setVelocity({fp.speed, 0, 0});
  Steps(60);
  EXPECT_LT(piece.transform().position().x, -0.05f + 1e-3f) << "r " << fp.radius << " v " << fp.speed;
}

INSTANTIATE_TEST_SUITE_P(Rows, FastPieceTest,
                         ::testing::Values(FastPiece{0.05f, 10}, FastPiece{0.05f, 60}, FastPiece{0.05f, 200},
                                           FastPiece{0.1f, 120}, FastPiece{0.25f, 10}, FastPiece{0.25f, 200}));

TEST_F(PhysicsTest, NonFiniteVelocitiesAreRejected) {
  Ground();
  GameObject& piece = Box("Piece", {0, 2, 0}, {0.5f, 0.5f, 0.5f});
  auto& rb = Body(piece);
  // A second, untouched body shows whether a bad value given to the first one spreads to the rest
  // of the simulation.
  GameObject& other = Box("Other", {2, 2, 0}, {0.5f, 0.5f, 0.5f});
  Body(other);
  Steps(1);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  rb.setVelocity({1, 0, 0});
  // Each of the three vectors has one bad component on a different axis, and each goes through all
  // three setters. After every round the velocity must be finite; the test does not ask which
  // finite value it has.
  for (Vec3 bad : {Vec3{nan, 0, 0}, Vec3{0, inf, 0}, Vec3{0, 0, -inf}}) {
    rb.setVelocity(bad);
    rb.setAngularVelocity(bad);
    rb.AddForce(bad, ForceMode::VelocityChange);
    EXPECT_TRUE(std::isfinite(rb.velocity().x) && std::isfinite(rb.velocity().y) && std::isfinite(rb.velocity().z));
  }
  Steps(100);
  for (GameObject* o : {&piece, &other}) {
    const Vec3 p = o->transform().position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << o->name();
    EXPECT_NEAR(p.y, 0.25f, 0.05f) << o->name();
  }
}

// Covers a box without extent, a sphere whose radius is NaN on a body of mass 0, and an object
// scaled to nothing. They must keep finite positions and not fall through the ground, and the
// ordinary box among them must land at 0.25 as usual.
TEST_F(PhysicsTest, ZeroSizeShapesAreContained) {
  Ground();
  GameObject& flat = Box("Flat", {0, 2, 0}, {0, 0, 0});
  Body(flat);
  GameObject& bad = scene.CreateObject("Bad");
  bad.transform().setPosition({1, 2, 0});
  bad.AddComponent<SphereCollider>().radius = std::numeric_limits<float>::quiet_NaN();
  Body(bad).mass = 0;
  GameObject& zeroScale = Box("ZeroScale", {2, 2, 0}, {1, 1, 1});
  zeroScale.transform().setLocalScale({0, 0, 0});
  Body(zeroScale);
  GameObject& neighbour = Box("Neighbour", {0.5f, 2, 0}, {0.5f, 0.5f, 0.5f});
  Body(neighbour);
  Steps(100);
  for (GameObject* o : {&flat, &bad, &zeroScale, &neighbour}) {
    const Vec3 p = o->transform().position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << o->name();
    EXPECT_GT(p.y, -0.1f) << o->name();
  }
  EXPECT_NEAR(neighbour.transform().position().y, 0.25f, 0.05f);
}

// ---- content

TEST(CollisionMatrix, LoadsNamesAndIgnoredPairs) {
  // These tests do not use the fixture, so they reset the shared matrix themselves, at the start
  // and again at the end.
  Physics::ResetCollisionMatrix();
  // Layers in the ignore list may be given by name or by number. A pair applies in both
  // directions, and a layer paired with itself, as 13 is here, stops its own members from
  // colliding with each other.
  auto doc = nlohmann::json::parse(R"({"layers": {"0": "Default", "13": "Debris", "8": "Player"},
                                       "ignore": [["Debris", "Player"], [13, 13]]})");
  EXPECT_EQ(LoadCollisionMatrix(doc), "");
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(13, 8));
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(8, 13));
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(13, 13));
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(13, 0));
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(8, 8));
  EXPECT_EQ(Physics::NameToLayer("Debris"), 13);
  EXPECT_EQ(Physics::LayerToName(8), "Player");
  Physics::ResetCollisionMatrix();
}

TEST(CollisionMatrix, OnlyLimitsALayerToTheListedOnes) {
  Physics::ResetCollisionMatrix();
  auto doc = nlohmann::json::parse(R"({"layers": {"0": "Default", "14": "Tool", "15": "Dirt", "16": "Crops"},
                                       "ignore": [["Tool", "Dirt"]],
                                       "only": {"Tool": ["Dirt", "Crops"], "17": [14]}})");
  EXPECT_EQ(LoadCollisionMatrix(doc), "");
  for (int x = 0; x < 32; ++x) {
    // Tool lists 15 and 16. Layer 17 is not in that list, but its own entry names 14, so a pair
    // stays on when either side lists the other. The pair of Tool and Dirt is also under "ignore",
    // and being listed under "only" wins over that.
    const bool listed = x == 15 || x == 16 || x == 17;
    EXPECT_EQ(Physics::GetIgnoreLayerCollision(14, x), !listed) << "Tool and " << x;
    EXPECT_EQ(Physics::GetIgnoreLayerCollision(x, 14), !listed) << x << " and Tool";
    // Layer 17 lists 14 alone, so it ignores all the others, including itself.
    EXPECT_EQ(Physics::GetIgnoreLayerCollision(17, x), x != 14) << "17 and " << x;
  }
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(15, 0)) << "a listed layer keeps its other pairs";
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(16, 16));
  Physics::ResetCollisionMatrix();
}

// Loading is all or nothing. A pair ignored beforehand must still be ignored after the failed
// load, and a pair that was on must still be on, so a document must not be applied part by part
// before it has been checked to the end.
TEST(CollisionMatrix, BadContentIsReportedAndChangesNothing) {
  struct Row {
    const char* json;
    // A piece of the error text that points to the offending key, entry or name. Rewording the
    // loader's messages means changing these as well.
    const char* mentions;
  };
  const Row rows[] = {
      {R"([1, 2])", "expected an object"},
      {R"({"layers": {"40": "Far"}})", "\"40\""},
      {R"({"layers": {"x": "Far"}})", "\"x\""},
      {R"({"layers": {"3": 5}})", "layer 3"},
      {R"({"ignore": [["Nope", 0]]})", "entry 0"},
      {R"({"ignore": [[0, 1, 2]]})", "entry 0"},
      {R"({"ignore": {"a": 1}})", "list of layer pairs"},
      {R"({"only": [1]})", "\"only\" must be an object"},
      {R"({"only": {"Nope": [1]}})", "unknown layer \"Nope\""},
      {R"({"only": {"3": 1}})", "must be a list"},
      {R"({"only": {"3": ["Nope"]}})", "unknown layer: \"Nope\""},
  };
  for (const Row& r : rows) {
    Physics::ResetCollisionMatrix();
    Physics::IgnoreLayerCollision(2, 3);
    const std::string err = LoadCollisionMatrix(nlohmann::json::parse(r.json));
    EXPECT_NE(err.find(r.mentions), std::string::npos) << r.json << " -> " << err;
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(2, 3)) << r.json;
    EXPECT_FALSE(Physics::GetIgnoreLayerCollision(0, 1)) << r.json;
  }
  EXPECT_NE(LoadCollisionMatrixFile("/nonexistent/Physics.json").find("cannot open"), std::string::npos);
  Physics::ResetCollisionMatrix();
}

TEST(CollisionMatrix, ShippedSettingsLoad) {
  Physics::ResetCollisionMatrix();
  // AV_SOURCE_DIR has to be defined by the build as the root of the source tree. The check on
  // Debris ties the settings file to layer 13, so renaming or moving that layer there fails here.
  EXPECT_EQ(LoadCollisionMatrixFile(std::string(AV_SOURCE_DIR) + "/content/Settings/Physics.json"), "");
  EXPECT_EQ(Physics::NameToLayer("Debris"), 13);
  Physics::ResetCollisionMatrix();
}

// The dump is taken without running a step, so the counts must come out right for objects that
// have only just been made. Zone2 is inactive and is left out, which leaves one trigger.
TEST_F(PhysicsTest, DumpCountsActiveBodiesAndTriggers) {
  Box("Zone", {0, 0, 0}, {1, 1, 1}, true);
  GameObject& z2 = Box("Zone2", {3, 0, 0}, {1, 1, 1}, true);
  Body(Box("Crate", {0, 5, 0}, {1, 1, 1}));
  z2.SetActive(false);
  nlohmann::json out;
  DumpPhysics(scene, out);
  EXPECT_EQ(out["physics"]["bodies"], 1);
  EXPECT_EQ(out["physics"]["triggers"], 1);
}

TEST(PhysicsRegistry, ComponentsAndFieldsAreRegistered) {
  // A registry of its own shows that the registration function alone supplies these types,
  // whatever the global registry already holds. The names are looked up as strings, so renaming a
  // component or a field has to be followed here.
  ComponentRegistry r;
  RegisterPhysicsComponents(r);
  for (const char* name : {"Rigidbody", "BoxCollider", "SphereCollider", "CapsuleCollider", "MeshCollider"})
    EXPECT_NE(r.Find(name), nullptr) << name;
  const ComponentType* rb = r.Find("Rigidbody");
  for (const char* f : {"mass", "isKinematic", "useGravity", "constraints", "interpolation", "collisionDetection", "drag"})
    EXPECT_NE(rb->Field(f), nullptr) << f;
  const ComponentType* cap = r.Find("CapsuleCollider");
  for (const char* f : {"isTrigger", "center", "radius", "height", "direction"})
    EXPECT_NE(cap->Field(f), nullptr) << f;
}

}  // namespace
}  // namespace av
