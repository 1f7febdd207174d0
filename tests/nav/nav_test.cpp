#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/nav/nav.h"
#include "platform/physics/physics.h"

namespace av {
namespace {

// Does the segment a-b cross the wall plane x = 0 where the wall stands (|z| < halfLength)?
bool CrossesWall(const Vec3& a, const Vec3& b, float halfLength) {
  if ((a.x < 0) == (b.x < 0)) return false;
  const float t = a.x / (a.x - b.x);
  const float z = a.z + (b.z - a.z) * t;
  return std::abs(z) < halfLength;
}

class NavTest : public ::testing::Test {
 protected:
  NavTest() {
    island = &scene.CreateObject("Island");
    surface = &island->AddComponent<NavMeshSurface>();
    Block("Ground", {0, -0.5f, 0}, {20, 1, 20});
  }
  GameObject& Block(const std::string& name, Vec3 pos, Vec3 size) {
    GameObject& o = scene.CreateObject(name, &island->transform());
    o.transform().setPosition(pos);
    o.AddComponent<BoxCollider>().size = size;
    return o;
  }
  GameObject& Wall() { return Block("Wall", {0, 1, 0}, {0.5f, 2, 12}); }
  NavMeshAgent& Agent(const std::string& name, Vec3 pos) {
    GameObject& o = scene.CreateObject(name);
    o.transform().setPosition(pos);
    return o.AddComponent<NavMeshAgent>();
  }
  void Frames(int n, double seconds = 1.0 / 60) {
    for (int i = 0; i < n; ++i) scene.Frame(seconds);
  }
  bool OnMesh(const Vec3& p) {
    Vec3 q;
    return surface->SamplePosition(p, q, 0.3f) && glm::length(q - p) < 0.15f;
  }

  Scene scene;
  NavSystem nav{scene};
  GameObject* island = nullptr;
  NavMeshSurface* surface = nullptr;
};

TEST_F(NavTest, BakesFromCollidersUnderItsObjectOnItsLayers) {
  EXPECT_FALSE(surface->hasData());
  EXPECT_TRUE(surface->BuildNavMesh());
  EXPECT_TRUE(surface->hasData());
  EXPECT_EQ(surface->FindPath({-5, 0, -5}, {5, 0, 5}).size(), 2u);  // open ground: straight line

  // Only layer 3 counts, and the ground is on layer 0: nothing to walk on.
  surface->layers = {3};
  EXPECT_FALSE(surface->BuildNavMesh());
  EXPECT_FALSE(surface->hasData());
  EXPECT_TRUE(surface->FindPath({-5, 0, -5}, {5, 0, 5}).empty());
  surface->layers = {0};
  EXPECT_TRUE(surface->BuildNavMesh());

  // Triggers and objects outside the surface's hierarchy are not walkable.
  GameObject& far = scene.CreateObject("Far");
  far.transform().setPosition({100, -0.5f, 0});
  far.AddComponent<BoxCollider>().size = {10, 1, 10};
  GameObject& pad = Block("Pad", {40, -0.5f, 0}, {10, 1, 10});
  pad.GetComponent<BoxCollider>()->isTrigger = true;
  ASSERT_TRUE(surface->BuildNavMesh());
  Vec3 p;
  EXPECT_FALSE(surface->SamplePosition({100, 0, 0}, p, 1));
  EXPECT_FALSE(surface->SamplePosition({40, 0, 0}, p, 1));
  EXPECT_TRUE(surface->SamplePosition({3, 0, 3}, p, 1));
  EXPECT_NEAR(p.y, 0, 0.15f);
}

// Walkable ground spread over a vast area (a block placed or sized absurdly far) would need more
// cells than any allocation can give, and more than an int counts: the bake says so and stops.
TEST_F(NavTest, AVastAreaIsRefusedNotAllocated) {
  for (const float far : {4.0e5f, 4.0e8f, 4.0e12f}) {
    SCOPED_TRACE(far);
    GameObject& block = Block("Far", {far, -0.5f, 0}, {1, 1, 1});
    EXPECT_FALSE(surface->BuildNavMesh());
    EXPECT_FALSE(surface->hasData());
    scene.DestroyImmediate(&block);
  }
  EXPECT_TRUE(surface->BuildNavMesh()) << "the island alone bakes again";
}

TEST_F(NavTest, PathQueriesRouteAroundWallsAndReportNoPath) {
  Wall();
  Block("Islet", {40, -0.5f, 0}, {6, 1, 6});
  ASSERT_TRUE(surface->BuildNavMesh());
  auto path = FindNavPath(scene, {-5, 0, 0}, {5, 0, 0});
  ASSERT_GE(path.size(), 3u);
  EXPECT_NEAR(path.front().x, -5, 0.2f);
  EXPECT_NEAR(path.back().x, 5, 0.2f);
  for (std::size_t i = 1; i < path.size(); ++i) EXPECT_FALSE(CrossesWall(path[i - 1], path[i], 6)) << i;
  // The islet is walkable but not joined to the island.
  EXPECT_TRUE(FindNavPath(scene, {-5, 0, 0}, {40, 0, 0}).empty());
  EXPECT_TRUE(FindNavPath(scene, {-5, 0, 0}, {0, 0, 300}).empty());
  EXPECT_TRUE(FindNavPath(scene, {-5, 0, 0}, {NAN, 0, 0}).empty());
}

TEST_F(NavTest, UpdatedSurfaceRoutesAroundAWallThatAppeared) {
  ASSERT_TRUE(surface->BuildNavMesh());
  EXPECT_EQ(surface->FindPath({-5, 0, 0}, {5, 0, 0}).size(), 2u);
  NavMeshAgent& bot = Agent("Bot", {-5, 0, 0});
  bot.SetDestination({5, 0, 0});
  Frames(10);
  Wall();
  ASSERT_TRUE(surface->UpdateNavMesh());
  auto path = surface->FindPath({-5, 0, 0}, {5, 0, 0});
  ASSERT_GE(path.size(), 3u);
  for (std::size_t i = 1; i < path.size(); ++i) EXPECT_FALSE(CrossesWall(path[i - 1], path[i], 6));
  // The agent already under way goes around too.
  Vec3 prev = bot.transform().position();
  for (int i = 0; i < 900 && glm::length(bot.transform().position() - Vec3{5, 0, 0}) > 0.3f; ++i) {
    Frames(1);
    const Vec3 now = bot.transform().position();
    ASSERT_FALSE(CrossesWall(prev, now, 6.2f)) << "frame " << i;
    prev = now;
  }
  EXPECT_LT(glm::length(bot.transform().position() - Vec3{5, 0, 0}), 0.3f);
}

TEST_F(NavTest, CarvedBoxesAreLeftOutOfTheMeshWhileActive) {
  // A carve under a moved, scaled object: its footprint is x -1.5..1.5, z -1.5..1.5 in the world.
  GameObject& pad = scene.CreateObject("Pad", &island->transform());
  pad.transform().setPosition({0, 0, 0.5f});
  pad.transform().setLocalScale({1.5f, 1, 1.5f});
  NavMeshCarve& carve = pad.AddComponent<NavMeshCarve>();
  carve.center = {0, 0.5f, -1.0f / 3};
  carve.size = {2, 1, 2};
  ASSERT_TRUE(surface->BuildNavMesh());
  for (const Vec3 inside : {Vec3{0, 0, 0}, Vec3{1.4f, 0, 1.4f}, Vec3{-1.4f, 0, -1.4f}})
    EXPECT_FALSE(OnMesh(inside)) << inside.x << "," << inside.z;
  EXPECT_TRUE(OnMesh({0, 0, 2.5f}));  // just past the footprint and the agents' radius
  auto path = FindNavPath(scene, {-5, 0, 0}, {5, 0, 0});
  ASSERT_GE(path.size(), 3u);
  for (std::size_t i = 1; i < path.size(); ++i) EXPECT_FALSE(CrossesWall(path[i - 1], path[i], 1.5f)) << i;

  // A disabled carve, or one on an inactive object, leaves the ground walkable at the next bake.
  carve.setEnabled(false);
  ASSERT_TRUE(surface->UpdateNavMesh());
  EXPECT_TRUE(OnMesh({0, 0, 0}));
  carve.setEnabled(true);
  pad.SetActive(false);
  ASSERT_TRUE(surface->UpdateNavMesh());
  EXPECT_TRUE(OnMesh({0, 0, 0}));
  EXPECT_EQ(surface->FindPath({-5, 0, 0}, {5, 0, 0}).size(), 2u);
}

TEST_F(NavTest, PathsToACutOutGoalEndOnTheSideTheyComeFrom) {
  // Two pads side by side; a walk to the east one from the south ends south of it, not in the gap
  // beside its neighbour, and a walk from the north ends north of it.
  for (const float x : {-1.2f, 1.2f}) {
    GameObject& pad = scene.CreateObject("Pad", &island->transform());
    pad.transform().setPosition({x, 0, 0});
    pad.AddComponent<NavMeshCarve>().size = {1.7f, 1, 1.7f};
  }
  ASSERT_TRUE(surface->BuildNavMesh());
  const Vec3 goal{1.2f, 0, 0};
  for (const float side : {-1.0f, 1.0f}) {
    SCOPED_TRACE(side);
    const Vec3 from{1.2f, 0, 6 * side};
    auto path = FindNavPath(scene, from, goal);
    ASSERT_FALSE(path.empty());
    EXPECT_NEAR(path.back().x, 1.2f, 0.1f);
    EXPECT_GT(path.back().z * side, 0.85f);
    EXPECT_LT(path.back().z * side, 1.8f);
  }
  // From the far west the straight way in is closed by the neighbour: the path comes round to the
  // side least turned from it, next to the pad itself, not into the gap between the two.
  auto west = FindNavPath(scene, {-8, 0, 0.2f}, goal);
  ASSERT_FALSE(west.empty());
  for (float t = 0; t <= 1; t += 0.05f) {  // the last step, straight to the goal, misses the neighbour
    const Vec3 p = glm::mix(west.back(), goal, t);
    EXPECT_FALSE(p.x > -2.05f && p.x < -0.35f && std::abs(p.z) < 0.85f) << t;
  }
  EXPECT_LT(glm::length(Vec2(west.back().x, west.back().z) - Vec2(goal.x, goal.z)), 2.1f);
  // From inside the cut-out (a walker that stepped onto the pad), the way out is on its own side.
  auto inside = FindNavPath(scene, {1.2f, 0, -0.6f}, goal);
  ASSERT_FALSE(inside.empty());
  EXPECT_LT(inside.back().z, -0.85f);
  EXPECT_NEAR(inside.back().x, 1.2f, 0.1f);
  // A goal in open ground is reached exactly.
  auto open = FindNavPath(scene, {1.2f, 0, -6}, {5, 0, 5});
  ASSERT_FALSE(open.empty());
  EXPECT_NEAR(open.back().x, 5, 0.05f);
  EXPECT_NEAR(open.back().z, 5, 0.05f);
}

TEST_F(NavTest, AgentReachesADestinationAroundAWallAndStopsWhenStopped) {
  Wall();
  ASSERT_TRUE(surface->BuildNavMesh());
  NavMeshAgent& bot = Agent("Bot", {-5, 0, 0});
  bot.speed = 4;
  ASSERT_TRUE(bot.SetDestination({5, 0, 0}));
  float widest = 0;
  int frames = 0;
  for (; frames < 900 && glm::length(bot.transform().position() - Vec3{5, 0, 0}) > 0.06f; ++frames) {
    Frames(1);
    widest = std::max(widest, std::abs(bot.transform().position().z));
    EXPECT_LE(glm::length(bot.velocity()), 4.0f + 1e-3f);
  }
  EXPECT_LT(glm::length(bot.transform().position() - Vec3{5, 0, 0}), 0.06f);
  EXPECT_GT(widest, 6.0f);  // it went round the end of the wall
  EXPECT_GT(frames, 60 * 16 / 4 / 2);  // and it took the long way at its speed

  // Arrived: it stays.
  const Vec3 arrived = bot.transform().position();
  Frames(60);
  EXPECT_LT(glm::length(bot.transform().position() - arrived), 0.05f);

  // Walking back, stopped half way: it halts and holds still until resumed.
  bot.SetDestination({-5, 0, 0});
  Frames(60);
  bot.Stop();
  EXPECT_TRUE(bot.isStopped());
  Frames(30);  // braking
  const Vec3 held = bot.transform().position();
  Frames(120);
  EXPECT_LT(glm::length(bot.transform().position() - held), 0.02f);
  EXPECT_GT(glm::length(held - Vec3{-5, 0, 0}), 3.0f);
  bot.Resume();
  Frames(900);
  EXPECT_LT(glm::length(bot.transform().position() - Vec3{-5, 0, 0}), 0.3f);
}

TEST_F(NavTest, StoppingDistanceEndsTheWalkShortOfTheTarget) {
  ASSERT_TRUE(surface->BuildNavMesh());
  NavMeshAgent& bot = Agent("Bot", {-5, 0, 0});
  bot.stoppingDistance = 2;
  bot.SetDestination({5, 0, 0});
  Frames(600);
  const float d = glm::length(bot.transform().position() - Vec3{5, 0, 0});
  EXPECT_GT(d, 1.5f);
  EXPECT_LT(d, 2.5f);
  EXPECT_GT(bot.transform().forward().x, 0.9f);  // turned to face the way it walked
}

TEST_F(NavTest, WarpAndPositionSwitch) {
  ASSERT_TRUE(surface->BuildNavMesh());
  NavMeshAgent& bot = Agent("Bot", {-5, 0, 0});
  Frames(1);
  EXPECT_TRUE(bot.Warp({6, 0, 6}));
  Frames(1);
  EXPECT_LT(glm::length(bot.transform().position() - Vec3{6, 0, 6}), 0.1f);
  EXPECT_FALSE(bot.Warp({300, 0, 0}));
  EXPECT_LT(glm::length(bot.transform().position() - Vec3{6, 0, 6}), 0.1f);

  // With updatePosition off the agent walks but leaves its object where it is.
  bot.updatePosition = false;
  bot.SetDestination({-6, 0, 6});
  Frames(60);
  EXPECT_LT(glm::length(bot.transform().position() - Vec3{6, 0, 6}), 0.1f);
  EXPECT_LT(bot.nextPosition().x, 4.0f);
}

TEST_F(NavTest, LongFramesLeaveAgentsOnTheMesh) {
  Wall();
  ASSERT_TRUE(surface->BuildNavMesh());
  std::vector<NavMeshAgent*> bots;
  for (int i = 0; i < 10; ++i) {
    NavMeshAgent* a = &Agent("Bot" + std::to_string(i), {-8.0f + i * 0.6f, 0, -8.0f + i});
    a->speed = 6;
    a->acceleration = 40;
    bots.push_back(a);
  }
  Frames(1);
  for (int i = 0; i < 10; ++i) bots[i]->SetDestination({8.0f - i, 0, 8.0f - i * 0.5f});
  for (int round = 0; round < 3; ++round) {
    nav.Tick(1.0);      // a whole second at once (the game was paused)
    scene.Frame(1.0);   // and through the frame loop
    for (auto* a : bots) {
      const Vec3 p = a->transform().position();
      EXPECT_TRUE(OnMesh(p)) << a->gameObject().name() << " at " << p.x << "," << p.y << "," << p.z;
      EXPECT_FALSE(std::abs(p.x) < 0.25f && std::abs(p.z) < 6) << a->gameObject().name() << " inside the wall";
    }
  }
}

TEST_F(NavTest, AgentsWaitForABakeAndSurviveRebakes) {
  NavMeshAgent& bot = Agent("Bot", {-5, 0, 0});
  bot.SetDestination({5, 0, 0});  // no mesh yet: kept for later
  Frames(30);
  EXPECT_FALSE(bot.isOnNavMesh());
  EXPECT_NEAR(bot.transform().position().x, -5, 1e-4f);
  ASSERT_TRUE(surface->BuildNavMesh());
  Frames(600);
  EXPECT_TRUE(bot.isOnNavMesh());
  EXPECT_LT(glm::length(bot.transform().position() - Vec3{5, 0, 0}), 0.3f);
  surface->RemoveData();
  Frames(2);
  EXPECT_FALSE(bot.isOnNavMesh());
}

TEST_F(NavTest, DumpListsAgents) {
  ASSERT_TRUE(surface->BuildNavMesh());
  NavMeshAgent& bot = Agent("Bot", {-5, 0, 0});
  bot.SetDestination({5, 0, 3});
  bot.Stop();
  Frames(2);
  nlohmann::json out;
  DumpNav(scene, out);
  ASSERT_EQ(out["agents"].size(), 1u);
  const auto& a = out["agents"][0];
  EXPECT_EQ(a["name"], "Bot");
  EXPECT_EQ(a["stopped"], true);
  EXPECT_FLOAT_EQ(a["destination"][2].get<float>(), 3.0f);
  EXPECT_NEAR(a["position"][0].get<float>(), -5.0f, 0.1f);
}

TEST(NavRegistry, ComponentsAndFieldsAreRegistered) {
  ComponentRegistry r;
  RegisterNavComponents(r);
  const ComponentType* agent = r.Find("NavMeshAgent");
  ASSERT_NE(agent, nullptr);
  for (const char* f : {"speed", "angularSpeed", "acceleration", "stoppingDistance", "radius", "height",
                        "updatePosition", "updateRotation", "updateUpAxis"})
    EXPECT_NE(agent->Field(f), nullptr) << f;
  const ComponentType* surf = r.Find("NavMeshSurface");
  ASSERT_NE(surf, nullptr);
  for (const char* f : {"layers", "agentRadius", "agentHeight", "agentClimb", "agentSlope", "cellSize"})
    EXPECT_NE(surf->Field(f), nullptr) << f;
}

}  // namespace
}  // namespace av
