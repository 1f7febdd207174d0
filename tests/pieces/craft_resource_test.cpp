/*
 * Checks how collected resource pieces fly to a backpack, a buyer, a storage slot or a building
 * block. A test usually creates a piece in a scene, a launch function adds it to the moving list,
 * and repeated steps move it until a landing removes it and reports through the flight context's
 * call-outs. Progress grows by 1.5 per second and is capped at 1, and the landing comes one step
 * later, so the step counts in the tests include that extra step. Later tests remove pieces,
 * targets or structures in mid-flight to check that the other flights carry on.
 */
#include "character/craft_resource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "character/register.h"
#include "core/register.h"
#include "platform/assets/assets.h"
#include "platform/assets/template.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_clip.h"
#include "platform/mesh/mesh.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "platform/render/material.h"
#include "platform/scene/random.h"
#include "platform/scene/scene.h"
#include "services/audio_manager.h"
#include "services/register.h"

namespace av {
namespace {

constexpr float kEps = 1e-4f;

// Compares axis by axis with an absolute tolerance, so one failure names the axis that is off. The
// label matters because a single step is often checked for position, scale and start values in a
// row.
void ExpectNear(const Vec3& a, const Vec3& b, const char* what, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}
// Two rotations are the same when they turn vectors the same way (q and -q are one rotation).
void ExpectSameRotation(const Quat& a, const Quat& b, const char* what) {
  // The dot product of two unit quaternions is the cosine of half the angle between them, so a
  // tolerance of 1e-4 lets through a difference of about 1.6 degrees. Finer rotation errors do not
  // show up here.
  EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, 1e-4f) << what;
}

// The component registry and the asset store are shared by the whole test program, so registration
// runs once however many tests ask for it. Each group is probed through one of its component names
// and skipped if that name is already known. The two asset registrations have no such probe and
// rely on the static flag alone.
void RegisterKinds() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& r = ComponentRegistry::Get();
  if (!r.Find("MeshFilter")) RegisterMeshComponents(r);
  if (!r.Find("MeshRenderer")) RegisterRenderComponents(r);
  if (!r.Find("SphereCollider")) RegisterPhysicsComponents(r);
  if (!r.Find("AudioSource")) RegisterAudioComponents(r);
  if (!r.Find("AudioManager")) RegisterServiceComponents(r);
  if (!r.Find("CraftResource")) RegisterCharacterComponents(r);
  RegisterAudioAssets();
  RegisterMaterialKind(Assets::Get());
}

// A scene with a character whose "Backpack" child is the flights' usual target, a collector's list
// and the flight context with counters for its two call-outs.
class Flights : public ::testing::Test {
 protected:
  // Kinds must be registered before a test adds components by type. The asset root is global, so
  // the old value is kept for TearDown before it is pointed at the source tree's content
  // directory.
  void SetUp() override {
    RegisterKinds();
    oldRoot = Assets::Get().root();
    Assets::Get().SetRoot(std::filesystem::path(AV_SOURCE_DIR) / "content");
    character = &scene.CreateObject("Player");
    backpack = &scene.CreateObject("Backpack", &character->transform());
    backpack->setTag("Backpack");
    // With the character at the origin this puts the backpack at (0, 1, -0.3) in the world.
    // Expected positions in the tests build on this offset.
    backpack->transform().setLocalPosition({0, 1, -0.3f});
    // The call-outs only record. The organised count rises for landings on a backpack and the
    // crafted list grows for landings in a structure, so a test can tell which kind of landing
    // took place.
    ctx.organiseBackpack = [this] { ++organised; };
    ctx.updateCraftingStatus = [this](GameObject& s) { crafted.push_back(&s); };
  }
  void TearDown() override { Assets::Get().SetRoot(oldRoot); }

  CraftResource& Piece(Vec3 at, ResourceType type = ResourceType::Wood) {
    GameObject& o = scene.CreateObject("Piece");
    // The piece has no parent here, so this position is both its world and its local one, and its
    // scale stays at 1 unless a test changes it.
    o.transform().setPosition(at);
    auto& c = ComponentRegistry::Get().Add<CraftResource>(o);
    c.type = type;
    return c;
  }
  void Step(float dt) { MoveCollectedParts(moving, dt, ctx); }
  // Steps until the list is empty; returns how many steps that took.
  int StepsToLand(float dt, int limit = 1000) {
    int n = 0;
    // The limit keeps a flight that never lands from hanging the test run; the returned count then
    // equals the limit and the caller's comparison fails. The landing step is counted too, so a
    // flight that reaches 1 on step 14 returns 15.
    while (!moving.empty() && n < limit) {
      Step(dt);
      ++n;
    }
    return n;
  }

  std::filesystem::path oldRoot;
  Scene scene;
  GameObject* character = nullptr;
  GameObject* backpack = nullptr;
  // Declared after the scene, so it is destroyed before the scene whose pieces it refers to. The
  // same order holds for the flight context below.
  CraftResourceList moving;
  FlightContext ctx;
  int organised = 0;
  std::vector<GameObject*> crafted;
};

TEST(CraftResourcePickable, OnlyRestingPiecesOnTheGroundInStorageOrTheMinePile) {
  RegisterKinds();
  Scene scene;
  auto& piece = ComponentRegistry::Get().Add<CraftResource>(scene.CreateObject("Piece"));
  EXPECT_EQ(piece.place, ResourcePlace::Ground);
  EXPECT_FALSE(piece.isMoving);
  using P = ResourcePlace;
  struct Case {
    P place;
    bool moving;
    bool pickable;
  };
  // The first six rows vary the place for a resting piece. The last three repeat the places that
  // allow picking with the moving flag set, so there the flag alone turns the answer to false.
  const std::vector<Case> cases = {
      {P::Ground, false, true},         {P::Storage, false, true},        {P::MineStorage, false, true},
      {P::Backpack, false, false},      {P::Structure, false, false},     {P::SmelterStorage, false, false},
      {P::Ground, true, false},         {P::Storage, true, false},        {P::MineStorage, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(EnumName(c.place)) + (c.moving ? " moving" : ""));
    piece.place = c.place;
    piece.isMoving = c.moving;
    EXPECT_EQ(piece.IsPickable(), c.pickable);
  }
}

TEST(CraftResourceArc, ZeroAtTheEndsFullHeightHalfWay) {
  struct Case {
    float p, height, arc;
  };
  // The values fit 4 · height · p · (1 - p): for p = 0.25 and height 1.5 that is 4 · 1.5 · 0.25 ·
  // 0.75 = 1.125. The curve is symmetric, so 0.75 gives the same value, and the peak at 0.5 equals
  // the height.
  const std::vector<Case> cases = {{0, 1.5f, 0},     {0.25f, 1.5f, 1.125f}, {0.5f, 1.5f, 1.5f},
                                   {0.75f, 1.5f, 1.125f}, {1, 1.5f, 0},     {0.5f, 2, 2}, {0.1f, 1, 0.36f}};
  for (const Case& c : cases) EXPECT_NEAR(FlightArc(c.p, c.height), c.arc, 1e-5f) << "p " << c.p;
}

TEST(CraftResourceSlots, ColumnsOfSixteenRiseAndStepBack) {
  struct Case {
    int slot;
    Vec3 offset;
  };
  // Height is the slot modulo 16 times 0.15, and depth is the slot divided by 16, rounded down,
  // times -0.15. Slot 63 is place 15 of column 3, which gives 2.25 up and 0.45 back.
  const std::vector<Case> cases = {{0, {0, 0, 0}},        {1, {0, 0.15f, 0}},     {15, {0, 2.25f, 0}},
                                   {16, {0, 0, -0.15f}},  {17, {0, 0.15f, -0.15f}}, {63, {0, 2.25f, -0.45f}}};
  for (const Case& c : cases) ExpectNear(BackpackSlotOffset(c.slot), c.offset, std::to_string(c.slot).c_str());
  // The second argument replaces the column size of 16: with eight to a column, slot 9 is place 1
  // of column 1.
  ExpectNear(BackpackSlotOffset(9, 8), {0, 0.15f, -0.15f}, "eight to a column");
}

TEST_F(Flights, PrepareToMoveStartsFromTheWorldOrTheLocalPose) {
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "attached at launch" : "free flight");
    CraftResource& r = Piece({3, 0.5f, 2});
    r.transform().setLocalScale({2, 2, 2});
    r.transform().setLocalRotation(Euler(0, 30, 0));
    r.localScale = Vec3{7, 7, 7};  // left alone by an ordinary launch
    // A leftover progress from an earlier flight, which the launch has to reset to 0; otherwise
    // the new flight would start more than half way along.
    r.movingProgress = 0.6f;
    r.PrepareToMove(backpack->transform(), {0, 0.3f, 0}, true, direct, std::nullopt, true);
    EXPECT_TRUE(r.isMoving);
    EXPECT_EQ(r.targetTransform.get(), &backpack->transform());
    EXPECT_EQ(r.movingProgress, 0);
    EXPECT_EQ(r.isTransformParent, direct);
    EXPECT_EQ(r.transform().parent(), direct ? &backpack->transform() : nullptr);
    ExpectNear(r.transform().position(), {3, 0.5f, 2}, "the world position is kept");
    // Attaching keeps the world position, so the local one changes and the flight has to start
    // from that. With the backpack at (0, 1, -0.3), the world point (3, 0.5, 2) becomes (3, -0.5,
    // 2.3) in its space.
    ExpectNear(r.moveStartPos, direct ? r.transform().localPosition() : Vec3{3, 0.5f, 2}, "start");
    ExpectNear(r.moveStartScale, r.transform().localScale(), "start scale");
    ExpectSameRotation(r.moveStartRotation, r.transform().localRotation(), "start rotation");
    EXPECT_FALSE(r.localRotation.has_value());
    ASSERT_TRUE(r.localScale.has_value());
    ExpectNear(*r.localScale, {7, 7, 7}, "untouched");
    EXPECT_FALSE(r.isMovingToBuilding);
    EXPECT_TRUE(r.moveBySide);
    EXPECT_TRUE(r.destroyOnDestination);
  }
}

TEST_F(Flights, GatheredPiecesRiseAndSwingSidewaysPickedUpOnesOnlyRise) {
  // Speed 1.5 and steps of 1/6 s: the progress goes 0.25, 0.5, 0.75, 1.
  struct Case {
    bool sideArc;
    float p;
    Vec3 where;
  };
  const Vec3 start{0, 0, 0};
  const Vec3 goal = Vec3{4, 0, 0} + Vec3{0, 1, -0.3f} + Vec3{0, 0.15f, 0};  // slot 1 of the back
  auto along = [&](float t) { return start + (goal - start) * t; };
  // Each expected point is the straight line to the goal plus the arc, and a gathered piece gets
  // the same arc value along x as well. The goal is (4, 1.15, -0.3), so at p = 0.5 the line gives
  // (2, 0.575, -0.15) and the gathered piece is at (3.5, 2.075, -0.15).
  const std::vector<Case> cases = {
      {true, 0.25f, along(0.25f) + Vec3{1.125f, 1.125f, 0}}, {true, 0.5f, along(0.5f) + Vec3{1.5f, 1.5f, 0}},
      {true, 0.75f, along(0.75f) + Vec3{1.125f, 1.125f, 0}}, {true, 1, goal},
      {false, 0.25f, along(0.25f) + Vec3{0, 1.125f, 0}},     {false, 0.5f, along(0.5f) + Vec3{0, 1.5f, 0}},
      {false, 0.75f, along(0.75f) + Vec3{0, 1.125f, 0}},     {false, 1, goal},
  };
  character->transform().setPosition({4, 0, 0});
  for (bool side : {true, false}) {
    SCOPED_TRACE(side ? "gathered" : "picked up");
    CraftResource& r = Piece(start);
    LaunchToBackpack(r, backpack->transform(), 1, side, moving);
    EXPECT_EQ(r.place, ResourcePlace::Backpack);
    for (const Case& c : cases) {
      // Rows of the other kind are skipped before the step, so exactly four steps run per piece
      // and the progress matches the table.
      if (c.sideArc != side) continue;
      Step(1.0f / 6);
      SCOPED_TRACE(c.p);
      EXPECT_NEAR(r.movingProgress, c.p, 1e-5f);
      ExpectNear(r.transform().position(), c.where, "position");
      EXPECT_EQ(r.transform().parent(), nullptr) << "a free flight is not attached before it lands";
    }
    ASSERT_EQ(moving.size(), 1u);
    // The fourth step brought the progress to 1 but left the piece in the list; this fifth one
    // lands it, so the next round starts with an empty list.
    Step(1.0f / 6);
    EXPECT_TRUE(moving.empty());
  }
}

TEST_F(Flights, ArrivalComesTheFrameAfterTheProgressReachesOneWhateverTheDistance) {
  struct Case {
    float distance;
    float dt;
    int lastFlightStep;  // the step on which the progress reaches 1
  };
  // The distance changes nothing, only the step length does. A step of 0.1 s adds 0.15, so six
  // steps give 0.9 and the seventh is capped at 1; a step of 0.25 s adds 0.375 and needs three; a
  // step of 1 s gets there at once.
  const std::vector<Case> cases = {{1, 0.1f, 7}, {25, 0.1f, 7}, {3, 0.25f, 3}, {3, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "distance " << c.distance << " dt " << c.dt);
    // The counter belongs to the fixture and would otherwise carry the landing of the previous
    // case into this one.
    organised = 0;
    CraftResource& r = Piece({c.distance, 0, 0});
    LaunchToBackpack(r, backpack->transform(), 0, true, moving);
    for (int i = 1; i < c.lastFlightStep; ++i) Step(c.dt);
    EXPECT_LT(r.movingProgress, 1);
    Step(c.dt);
    EXPECT_EQ(r.movingProgress, 1);
    ASSERT_EQ(moving.size(), 1u) << "still in flight on the step that reaches 1";
    EXPECT_TRUE(r.isMoving);
    ExpectNear(r.transform().position(), backpack->transform().position(), "already at the target");
    EXPECT_EQ(organised, 0);
    Step(c.dt);
    EXPECT_TRUE(moving.empty());
    EXPECT_FALSE(r.isMoving);
    EXPECT_FALSE(r.moveBySide);
    EXPECT_EQ(organised, 1);
    EXPECT_EQ(r.transform().parent(), &backpack->transform());
  }
}

TEST_F(Flights, DefaultSpeedFliesAboutTwoThirdsOfASecondAtSixtyFrames) {
  CraftResource& r = Piece({2, 0, 5});
  LaunchToBackpack(r, backpack->transform(), 0, false, moving);
  const float dt = 1.0f / 60;
  int steps = 0;
  while (r.movingProgress < 1 && steps < 100) {
    Step(dt);
    ++steps;
  }
  // Each frame adds 0.025, so 40 frames, or 0.667 s, bring the progress to 1. One frame of slack
  // covers rounding in the repeated sum, which may need a 41st step.
  EXPECT_NEAR(steps * dt, 2.0f / 3, dt + 1e-4f);
  ASSERT_EQ(moving.size(), 1u);
  Step(dt);
  EXPECT_TRUE(moving.empty());
}

TEST_F(Flights, AFlightToAWalkingBackFollowsTheBack) {
  CraftResource& r = Piece({0, 0, 0});
  const Vec3 slot = BackpackSlotOffset(17);
  LaunchToBackpack(r, backpack->transform(), 17, false, moving);
  character->transform().setRotation(Euler(0, 90, 0));  // facing +x: the back's -z is world -x
  const float dt = 0.1f;
  for (int i = 1; i <= 7; ++i) {
    character->transform().setPosition({0, 0, 0.8f * i});  // walking along +z
    Step(dt);
    const float p = std::min(0.15f * i, 1.0f);
    const Vec3 goal = backpack->transform().TransformPoint(slot);
    // The goal is worked out afresh for each step while the start stays fixed. Since the piece
    // starts at the origin, the blend between start and goal reduces to goal times p, with the arc
    // on top.
    const Vec3 expected = goal * p + Vec3{0, FlightArc(p, 1.5f), 0};
    SCOPED_TRACE(i);
    ExpectNear(r.transform().position(), expected, "homes on the back's current point");
  }
  const Vec3 world = backpack->transform().TransformPoint(slot);
  // The backpack sits 0.3 behind the character and slot 17 another 0.15 behind that; turned by 90
  // degrees, this becomes -0.45 along x. Height is 1 + 0.15, and seven steps of 0.8 give z = 5.6.
  ExpectNear(world, Vec3{-0.45f, 1.15f, 5.6f}, "the slot in the world");
  Step(dt);
  EXPECT_TRUE(moving.empty());
  ExpectNear(r.transform().localPosition(), slot, "slot");
  ExpectSameRotation(r.transform().localRotation(), QuatIdentity(), "upright on the back");
}

TEST_F(Flights, PiecesLandInTheirBackpackSlots) {
  character->transform().setPosition({-2, 0, 3});
  const std::vector<int> slots = {0, 5, 15, 16, 31, 32, 63};
  std::vector<CraftResource*> pieces;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    CraftResource& r = Piece({static_cast<float>(i), 0, 8});
    // A tilted start makes the identity rotation checked after landing a result of the flight and
    // not of the starting pose.
    r.transform().setRotation(Euler(10, 70, 0));
    LaunchToBackpack(r, backpack->transform(), slots[i], i % 2 == 0, moving);
    pieces.push_back(&r);
  }
  EXPECT_EQ(StepsToLand(0.05f), 15);  // 14 steps reach 1 (0.075 × 14 ≥ 1), the 15th lands them all
  EXPECT_EQ(organised, static_cast<int>(slots.size()));
  for (std::size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE(slots[i]);
    const Vec3 want{0, (slots[i] % 16) * 0.15f, (slots[i] / 16) * -0.15f};
    EXPECT_EQ(pieces[i]->transform().parent(), &backpack->transform());
    ExpectNear(pieces[i]->transform().localPosition(), want, "slot");
    ExpectSameRotation(pieces[i]->transform().localRotation(), QuatIdentity(), "identity");
    EXPECT_EQ(pieces[i]->place, ResourcePlace::Backpack);
  }
}

TEST_F(Flights, FreeFlightsFaceTheTargetOnTheWay) {
  character->transform().setPosition({0, 0, 10});
  CraftResource& r = Piece({0, 1, 0});
  LaunchToBackpack(r, backpack->transform(), 0, false, moving);
  Step(0.01f);
  const Vec3 forward = r.transform().forward();
  // Measured from the starting point, although the arc has already lifted the piece by about 0.09
  // at p = 0.015. The limit of 0.99 allows about 8 degrees between the two directions.
  const Vec3 towards = glm::normalize(backpack->transform().position() - Vec3{0, 1, 0});
  EXPECT_GT(glm::dot(forward, towards), 0.99f);
}

TEST_F(Flights, ASoldPieceFliesInTheBuyersSpaceAndIsDestroyedOnArrival) {
  GameObject& buyer = scene.CreateObject("Buyer");
  buyer.transform().setPosition({5, 1, 5});
  CraftResource& r = Piece({5, 1, 2}, ResourceType::Gold);
  r.place = ResourcePlace::Backpack;
  LaunchToMarket(r, buyer.transform(), moving);
  EXPECT_EQ(r.place, ResourcePlace::Backpack) << "the place is left as it was";
  EXPECT_EQ(r.transform().parent(), &buyer.transform());
  // A weak handle, because the landing destroys the piece and the plain reference must not be used
  // after that. It already reads as empty right after the step, without a scene frame in between.
  Weak<GameObject> piece(&r.gameObject());
  Step(0.5f);  // p = 0.75
  // The piece is attached to the buyer at launch, so it starts at (0, 0, -3) in the buyer's space.
  // At p = 0.75 a quarter of that is left, with an arc of 1.125 above it.
  ExpectNear(r.transform().localPosition(), Vec3{0, 0, -3} * 0.25f + Vec3{0, 1.125f, 0}, "local flight");
  Step(0.5f);
  Step(0.5f);
  EXPECT_TRUE(moving.empty());
  EXPECT_FALSE(piece) << "destroyed on arrival";
  EXPECT_EQ(organised, 0);
  EXPECT_TRUE(crafted.empty());
}

TEST_F(Flights, AStoredPieceEndsInItsSlotTurnedAQuarter) {
  GameObject& zone = scene.CreateObject("DropZone");
  zone.transform().setPosition({10, 0, 0});
  CraftResource& r = Piece({10, 1, 4}, ResourceType::Stone);
  const Vec3 slot{0.5f, 0.2f, -0.5f};
  LaunchToStorage(r, zone.transform(), slot, moving);
  EXPECT_EQ(r.place, ResourcePlace::Storage);
  Step(1.0f / 3);  // p = 0.5: the rotation is half way
  ExpectSameRotation(r.transform().localRotation(), Euler(0, 45, 0), "half turned");
  // The zone stands at x = 10, so the piece starts at (0, 1, 4) in its space. Half way it is at
  // the mean of start and slot, raised by the full arc of 1.5.
  ExpectNear(r.transform().localPosition(), (Vec3{0, 1, 4} + slot) * 0.5f + Vec3{0, 1.5f, 0}, "half way");
  // One step takes the progress from 0.5 to 1 and the second one lands the piece.
  EXPECT_EQ(StepsToLand(1.0f / 3), 2);
  EXPECT_EQ(r.transform().parent(), &zone.transform());
  ExpectNear(r.transform().localPosition(), slot, "slot");
  ExpectSameRotation(r.transform().localRotation(), Euler(0, 90, 0), "quarter turn");
  EXPECT_FALSE(r.isTransformParent);
  EXPECT_TRUE(r.IsPickable());
}

// A structure at (0, 0, 20) with one wood block and one stone block.
struct Site {
  GameObject* root;
  GameObject* wood;
  GameObject* stone;
};
Site MakeSite(Scene& scene) {
  Site s{&scene.CreateObject("Site"), nullptr, nullptr};
  s.root->transform().setPosition({0, 0, 20});
  s.wood = &scene.CreateObject("WoodBlock", &s.root->transform());
  // The wood block is moved, turned and scaled unevenly, so a landing that failed to take over any
  // one of the three would show. Its local position (1, 0.5, 0) is also where the dust puffs are
  // expected later.
  s.wood->transform().setLocalPose({1, 0.5f, 0}, Euler(0, 90, 0));
  s.wood->transform().setLocalScale({1, 0.5f, 2});
  s.stone = &scene.CreateObject("StoneBlock", &s.root->transform());
  s.stone->transform().setLocalPose({-1, 1.5f, 0.5f}, Euler(0, 0, 0));
  s.stone->transform().setLocalScale({2, 2, 2});
  return s;
}

std::shared_ptr<const Template> AudioTemplate() {
  // The JSON library turns a braced list of pairs with string keys into an object, and the extra
  // braces around the component below make an array of one. Changing the nesting changes the shape
  // of the document the template parser receives.
  nlohmann::json entries = nlohmann::json::array();
  for (const char* n : {"WoodPlace", "StonePlace"})
    entries.push_back({{"clipName", n}, {"audioClip", std::string("Sounds/") + n}, {"usingPitch", true}});
  nlohmann::json j = {{"name", "Audio"}, {"components", {{{"type", "AudioManager"}, {"sfxClips", entries}}}}};
  return ParseTemplate(j, "Test/Audio", "Audio.json");
}

TEST_F(Flights, BuildingFlightsTakeTheBlocksPoseSoundAndCheckTheStructure) {
  auto audioTemplate = AudioTemplate();
  auto& audio = *Instantiate(*audioTemplate, scene).GetComponent<AudioManager>();
  // The context holds a plain pointer to the audio manager, which lives in the scene and so stays
  // valid for all the steps of this test.
  ctx.audioManager = &audio;
  Site site = MakeSite(scene);
  struct Case {
    ResourceType type;
    bool useWoodBlock;
    std::vector<std::string> sounds;
    float pitch;
  };
  const std::vector<Case> cases = {{ResourceType::Wood, true, {"WoodPlace"}, 0.5f},
                                   {ResourceType::Stone, false, {"StonePlace"}, 1},
                                   {ResourceType::Gold, false, {}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(EnumName(c.type));
    crafted.clear();
    GameObject& block = c.useWoodBlock ? *site.wood : *site.stone;
    const Vec3 blockPos = block.transform().localPosition();
    const Vec3 blockScale = block.transform().localScale();
    const Quat blockRot = block.transform().localRotation();
    CraftResource& r = Piece({0, 1, 16}, c.type);
    // Set to a different place first, so the check after the launch shows that the launch itself
    // changed it to the structure.
    r.place = ResourcePlace::Backpack;
    LaunchToBuilding(r, site.root->transform(), block, false, moving);
    EXPECT_EQ(r.place, ResourcePlace::Structure);
    EXPECT_EQ(r.transform().parent(), &site.root->transform()) << "attached at launch";
    EXPECT_FALSE(r.constructionObject) << "only statues grow their block";
    const Vec3 start = r.moveStartPos;
    ExpectNear(start, {0, 1, -4}, "local start");
    Step(1.0f / 3);  // p = 0.5
    ExpectNear(r.transform().localPosition(), (start + blockPos) * 0.5f + Vec3{0, 1.5f, 0}, "half way");
    ExpectNear(r.transform().localScale(), (Vec3{1, 1, 1} + blockScale) * 0.5f, "half grown");
    ExpectSameRotation(r.transform().localRotation(), Slerp(QuatIdentity(), blockRot, 0.5f), "half turned");
    Step(1.0f / 3);
    EXPECT_TRUE(crafted.empty()) << "not before the landing step";
    // The record of played sounds grows over all the cases, so its length is taken just before the
    // landing step and only entries after it count for this case. For gold nothing may be added.
    const std::size_t played = audio.played().size();
    Step(1.0f / 3);
    EXPECT_TRUE(moving.empty());
    ASSERT_EQ(crafted.size(), 1u);
    EXPECT_EQ(crafted[0], site.root);
    std::vector<std::string> sounds;
    for (std::size_t i = played; i < audio.played().size(); ++i) sounds.push_back(audio.played()[i].name);
    EXPECT_EQ(sounds, c.sounds);
    if (!c.sounds.empty()) {
      EXPECT_FLOAT_EQ(audio.played().back().pitch, c.pitch);
    }
    ExpectNear(r.transform().localPosition(), blockPos, "the block's place");
    ExpectNear(r.transform().localScale(), blockScale, "the block's scale");
    ExpectSameRotation(r.transform().localRotation(), blockRot, "the block's rotation");
    EXPECT_FALSE(r.isMoving);
    EXPECT_FALSE(r.isMovingToBuilding);
    EXPECT_FALSE(r.IsPickable()) << "built in for good";
    EXPECT_EQ(organised, 0) << "the backpack is not re-laid by a building landing";
  }
}

TEST_F(Flights, AStatuePieceShrinksAwayWhileItsBlockGrowsInTheSamePlace) {
  Site site = MakeSite(scene);
  GameObject& block = *site.stone;
  // The block starts hidden, so that finding it active after the launch shows that the launch
  // switched it on.
  block.SetActive(false);
  // The launch sets the block's scale to zero and keeps the old one in the piece as
  // constructionScale. This copy has to be taken beforehand, as the block can no longer tell it
  // during the flight.
  const Vec3 saved = block.transform().localScale();
  CraftResource& r = Piece({0, 1, 16}, ResourceType::Stone);
  r.transform().setLocalScale({0.5f, 0.5f, 0.5f});
  LaunchToBuilding(r, site.root->transform(), block, true, moving);
  EXPECT_TRUE(block.activeSelf()) << "the block is shown";
  ExpectNear(block.transform().localScale(), vec3::zero, "from nothing");
  ExpectNear(r.constructionScale, saved, "to its saved scale");
  const std::vector<float> progress = {0.25f, 0.5f, 0.75f, 1};
  for (float p : progress) {
    SCOPED_TRACE(p);
    Step(1.0f / 6);
    ExpectNear(r.transform().localScale(), Vec3{0.5f, 0.5f, 0.5f} * (1 - p), "the piece shrinks");
    ExpectNear(block.transform().localScale(), saved * p, "the block grows");
    // The block travels along with the piece while it grows and returns to its own local position
    // on landing, which is checked after the last step.
    ExpectNear(block.transform().localPosition(), r.transform().localPosition(), "in the same place");
  }
  Step(1.0f / 6);
  EXPECT_TRUE(moving.empty());
  ExpectNear(r.transform().localScale(), vec3::zero, "gone to nothing");
  ExpectNear(block.transform().localScale(), saved, "the block at its saved scale");
  ExpectNear(block.transform().localPosition(), Vec3{-1, 1.5f, 0.5f}, "the block back in its place");
  EXPECT_EQ(crafted.size(), 1u);
}

TEST_F(Flights, SomeBuildingLandingsLeaveADustPuffForThreeSeconds) {
  auto vfx = ParseTemplate({{"name", "Puff"}, {"scale", {2, 2, 2}}}, "Test/Puff", "Puff.json");
  ctx.constructionVFX = vfx.get();
  Site site = MakeSite(scene);
  // A fixed seed makes the random choice of landings and scales the same on each run.
  Random::InitState(7);
  const int n = 400;
  for (int i = 0; i < n; ++i) {
    CraftResource& r = Piece({0, 1, 16});
    LaunchToBuilding(r, site.root->transform(), *site.wood, false, moving);
  }
  // A step of one second goes straight to progress 1, and the second step lands all 400 pieces
  // together, so the puffs all start at the same time.
  EXPECT_EQ(StepsToLand(1), 2);
  auto puffs = [&] {
    std::vector<GameObject*> out;
    for (auto& o : scene.objects())
      if (!o->destroyed() && o->name() == "Puff") out.push_back(o.get());
    return out;
  };
  const auto made = puffs();
  // Puffs follow some landings by chance, so only a range is checked: with 400 landings, more than
  // 48 and fewer than 112.
  EXPECT_GT(made.size(), n * 0.12);
  EXPECT_LT(made.size(), n * 0.28);
  bool small = false, large = false;
  for (GameObject* p : made) {
    const float s = p->transform().localScale().x;
    // The template's own scale of 2 is multiplied by a random factor from 0.5 to 1.5, which gives
    // 1 to 3. The limits of 1.5 and 2.5 below check that both ends of that range occur.
    EXPECT_GE(s, 2 * 0.5f - 1e-4f);
    EXPECT_LE(s, 2 * 1.5f + 1e-4f);
    small = small || s < 1.5f;
    large = large || s > 2.5f;
    ExpectNear(p->transform().position(), site.root->transform().TransformPoint({1, 0.5f, 0}), "where it landed");
    ExpectSameRotation(p->transform().rotation(), QuatIdentity(), "no rotation");
  }
  EXPECT_TRUE(small && large) << "the scale factor spreads over its range";
  // 175 frames are about 2.92 s, just short of the three seconds, and the 12 frames after them
  // bring the total to about 3.12 s.
  for (int i = 0; i < 175; ++i) scene.Frame(1.0 / 60);  // 2.9 s
  EXPECT_EQ(puffs().size(), made.size());
  for (int i = 0; i < 12; ++i) scene.Frame(1.0 / 60);
  EXPECT_TRUE(puffs().empty());
}

TEST_F(Flights, APieceOrTargetGoneMidFlightSilentlyLeavesTheList) {
  enum class Gone { Piece, Target, Component };
  for (Gone g : {Gone::Piece, Gone::Target, Gone::Component}) {
    SCOPED_TRACE(static_cast<int>(g));
    organised = 0;
    GameObject& target = scene.CreateObject("Target");
    CraftResource& a = Piece({1, 0, 0});
    CraftResource& b = Piece({2, 0, 0});
    LaunchToBackpack(a, target.transform(), 0, true, moving);
    LaunchToBackpack(b, backpack->transform(), 1, true, moving);
    Step(0.1f);
    // Three ways for a flight to lose what it needs: the piece's object, its target, or only the
    // component on an object that lives on. In each case the entry leaves on the next step without
    // a landing, so the organised count stays 0.
    if (g == Gone::Piece) scene.Destroy(&a.gameObject());
    if (g == Gone::Target) scene.Destroy(&target);
    if (g == Gone::Component) scene.Destroy(&a);
    const Vec3 bBefore = b.transform().position();
    Step(0.1f);
    ASSERT_EQ(moving.size(), 1u);
    EXPECT_EQ(moving[0].get(), &b) << "the next piece still flies on the same step";
    EXPECT_NE(b.transform().position(), bBefore);
    EXPECT_EQ(organised, 0);
    StepsToLand(0.1f);
    EXPECT_EQ(organised, 1);
    scene.Frame(1.0 / 60);
  }
}

TEST_F(Flights, AStructureReplacedWhenItsLastPieceLandsTakesThePieceAlong) {
  // The completion check may swap the site for the finished building at once.
  for (bool immediate : {false, true}) {
    SCOPED_TRACE(immediate ? "freed at once" : "freed at the end of the frame");
    Site site = MakeSite(scene);
    GameObject* root = site.root;
    // The root and the flag are captured by value, the fixture by its pointer. The landing piece
    // has been a child of the site since its launch, so destroying the root inside the call-out
    // destroys that piece while its own landing is still being handled.
    ctx.updateCraftingStatus = [&, root, immediate](GameObject& s) {
      crafted.push_back(&s);
      if (immediate)
        scene.DestroyImmediate(root);
      else
        scene.Destroy(root);
    };
    CraftResource& last = Piece({0, 1, 16});
    CraftResource& other = Piece({3, 0, 0});
    LaunchToBuilding(last, site.root->transform(), *site.wood, false, moving);
    LaunchToBackpack(other, backpack->transform(), 0, false, moving);
    // Both pieces reach progress 1 on the first step and land on the second, so the backpack piece
    // has to get through the same step in which the structure disappears.
    organised = 0;
    crafted.clear();
    EXPECT_EQ(StepsToLand(1), 2);
    EXPECT_EQ(crafted.size(), 1u);
    EXPECT_EQ(organised, 1) << "the other piece still lands on the same step";
    EXPECT_EQ(other.transform().parent(), &backpack->transform());
    scene.Frame(1.0 / 60);
  }
}

// A landing's call-out may take another flight away or start a new one: each piece still lands
// exactly once, and the new flight takes its first step with the others.
TEST_F(Flights, CallOutsThatEndOrStartFlightsLandEachPieceOnce) {
  for (bool launch : {false, true}) {
    SCOPED_TRACE(launch ? "a new flight" : "an earlier flight destroyed");
    moving.clear();
    Site site = MakeSite(scene);
    CraftResource& early = Piece({5, 0, 0});
    CraftResource& block = Piece({0, 1, 16});
    CraftResource& extra = Piece({-5, 0, 0});
    LaunchToBackpack(early, backpack->transform(), 0, false, moving);
    // Each step of one second adds 1.5, so after the three steps of this test the progress is
    // still only -5.5.
    early.movingProgress = -10;  // far from its end: still flying when the block lands
    LaunchToBuilding(block, site.root->transform(), *site.wood, false, moving);
    crafted.clear();
    organised = 0;
    // The call-out refers to variables of this round of the loop. It is replaced in each round
    // before the first step, so no landing can run one that refers to an earlier round.
    ctx.updateCraftingStatus = [&](GameObject& s) {
      crafted.push_back(&s);
      if (launch)
        LaunchToBackpack(extra, backpack->transform(), 1, false, moving);
      else
        scene.Destroy(&early.gameObject());
    };
    Step(1);
    Step(1);  // the block lands
    EXPECT_EQ(crafted.size(), 1u);
    EXPECT_EQ(organised, 0) << "the block landed in its structure only, not again as a backpack piece";
    EXPECT_EQ(block.transform().parent(), &site.root->transform());
    if (launch) {
      ASSERT_EQ(moving.size(), 2u);
      EXPECT_EQ(moving[0].get(), &early);
      EXPECT_EQ(moving[1].get(), &extra);
      EXPECT_GT(extra.movingProgress, 0) << "flown on the step it was launched";
    } else {
      // An entry whose piece was destroyed during the step may stay in the list as an empty handle
      // until the next step, so code reading the list has to allow for null.
      for (const auto& m : moving) EXPECT_EQ(m.get(), nullptr) << "only the vanished flight is left, to go next";
    }
    Step(1);
    EXPECT_EQ(crafted.size(), 1u) << "landed once";
    if (!launch) {
      EXPECT_TRUE(moving.empty());
    }
    scene.Frame(1.0 / 60);
  }
}

TEST_F(Flights, APieceInTheListThatIsNotMovingLandsAtOnce) {
  CraftResource& r = Piece({1, 2, 3});
  r.PrepareToMove(backpack->transform(), {0, 0.3f, 0}, false, false, std::nullopt, false);
  // Clearing the flag by hand and adding the piece directly gives a state the launch functions do
  // not produce. The step treats a piece that is not moving as arrived: it attaches it, puts it at
  // its offset and makes the call-out, with the progress still at 0.
  r.isMoving = false;
  moving.emplace_back(&r);
  Step(0.01f);
  EXPECT_TRUE(moving.empty());
  EXPECT_EQ(r.movingProgress, 0) << "no flight step ran";
  ExpectNear(r.transform().localPosition(), {0, 0.3f, 0}, "offset");
  EXPECT_EQ(organised, 1);
}

TEST(ResourceTemplates, EveryPieceCarriesItsKind) {
  RegisterKinds();
  // This test does not use the fixture, so it sets the asset root itself and puts the old one back
  // at the end.
  const auto old = Assets::Get().root();
  Assets::Get().SetRoot(std::filesystem::path(AV_SOURCE_DIR) / "content");
  struct Case {
    const char* path;
    ResourceType type;
    bool bot;
  };
  // Only the log and the stone may be collected by bots; the other four kinds must have that flag
  // off in their content files.
  const std::vector<Case> cases = {{"Prefabs/Resources/LogCollected", ResourceType::Wood, true},
                                   {"Prefabs/Resources/StoneCollected", ResourceType::Stone, true},
                                   {"Prefabs/Resources/GoldCollected", ResourceType::Gold, false},
                                   {"Prefabs/Resources/CornCollected", ResourceType::Corn, false},
                                   {"Prefabs/Resources/AppleCollected", ResourceType::Apple, false},
                                   {"Prefabs/Resources/CarrotCollected", ResourceType::Carrot, false}};
  Scene scene;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Loads the real content, so a changed or missing value in one of these files fails here. The
    // traced path tells which one it was.
    GameObject& o = Instantiate(*Assets::Get().Load<Template>(c.path), scene);
    auto* r = o.GetComponent<CraftResource>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, c.type);
    EXPECT_EQ(r->canBotCollect, c.bot);
    EXPECT_EQ(r->place, ResourcePlace::Ground);
    EXPECT_FALSE(r->isMoving);
    EXPECT_FALSE(r->realResourcePrefab);
    EXPECT_EQ(o.tag(), "CraftResource");
    EXPECT_GT(o.transform().childCount(), 0) << "keeps its model";
  }
  Assets::Get().SetRoot(old);
}

}  // namespace
}  // namespace av
