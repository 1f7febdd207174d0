/*
 * Checks the scene's object life cycle: when components wake, start, step, stop and are freed, and
 * how searches, parenting and batches follow those changes. Probe components write each callback
 * to a log reached through gLog, and tests compare that log with the expected order after adding,
 * toggling or destroying objects and stepping frames. Wakes happen at once unless a batch or an
 * inactive object holds them back, starts wait for a frame, and plain destruction hides an object
 * at once but frees it at the end of the frame.
 */
#include "platform/scene/scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scene/registry.h"

namespace av {
namespace {

// Points at the running test's log. While it is null the probes stay silent.
std::vector<std::string>* gLog = nullptr;

class Probe : public Component {
 public:
  // Callbacks use the label as it stands when they run. Set after AddComponent, it comes too late
  // for an immediate Awake, which still logs as p.
  std::string label = "p";
  void Awake() override { Log("Awake"); }
  void OnEnable() override { Log("OnEnable"); }
  void Start() override { Log("Start"); }
  void Update() override { Log("Update"); }
  void FixedUpdate() override { Log("FixedUpdate"); }
  void LateUpdate() override { Log("LateUpdate"); }
  void OnDisable() override { Log("OnDisable"); }
  void OnDestroy() override { Log("OnDestroy"); }
  void Log(const char* what) {
    if (gLog) gLog->push_back(label + "." + what);
  }
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { gLog = &log; }
  // Runs before the members are destroyed, so callbacks from the scene's own teardown are not
  // logged.
  void TearDown() override { gLog = nullptr; }
  void Frame() { scene.Frame(1.0 / 60.0); }
  // The frame steps alone (fixed steps depend on where the accumulator stands).
  std::vector<std::string> FrameSteps() const {
    std::vector<std::string> out;
    for (auto& l : log)
      if (l.find("FixedUpdate") == std::string::npos) out.push_back(l);
    return out;
  }
  std::vector<std::string> log;
  Scene scene;
};

TEST_F(SceneTest, LifecycleOrderOfOneComponent) {
  auto& o = scene.CreateObject("A");
  o.AddComponent<Probe>();
  // Both have already run inside AddComponent, before any frame.
  EXPECT_EQ(log, (std::vector<std::string>{"p.Awake", "p.OnEnable"}));
  log.clear();
  Frame();  // 1/60 s: no fixed step yet
  EXPECT_EQ(log, (std::vector<std::string>{"p.Start", "p.Update", "p.LateUpdate"}));
  log.clear();
  Frame();  // 2/60 s: one fixed step is due
  EXPECT_EQ(log, (std::vector<std::string>{"p.FixedUpdate", "p.Update", "p.LateUpdate"}));
}

// The scene calls only the per-frame steps a type overrides; an inherited override, one kept private
// and one on a type created by name through the registry are all still called.
class OnlyFixed : public Component {
 public:
  void FixedUpdate() override { if (gLog) gLog->push_back("fixed.FixedUpdate"); }
};
// Declares no override itself; the steps it inherits must still be found.
class InheritsProbe : public Probe {};
class PrivateUpdate : public Component {
 private:
  void Update() override { if (gLog) gLog->push_back("private.Update"); }
};
class Quiet : public Component {};

// The step masks are compile-time constants, so a wrong one stops the build.
static_assert(StepsOf<Quiet>() == 0);
static_assert(StepsOf<OnlyFixed>() == kStepFixedUpdate);
static_assert(StepsOf<Probe>() == kAllSteps);
static_assert(StepsOf<InheritsProbe>() == kAllSteps);
// Tests just the update bit and leaves the others open.
static_assert((StepsOf<PrivateUpdate>() & kStepUpdate) != 0);

enum class Made { Directly, ThroughTheRegistry, ByName };
// Lets the test framework print the way of creation by name when a case fails.
void PrintTo(Made m, std::ostream* os) {
  *os << (m == Made::Directly ? "Directly" : m == Made::ThroughTheRegistry ? "ThroughTheRegistry" : "ByName");
}
class StepsCalled : public SceneTest, public ::testing::WithParamInterface<Made> {
 protected:
  template <class T>
  void Make(GameObject& o, const char* name) {
    ComponentRegistry& r = ComponentRegistry::Get();
    // The registry outlives each test while the suite repeats for three parameters, so a type is
    // registered only on first use.
    if (!r.Of<T>()) r.Register<T>(name);
    switch (GetParam()) {
      case Made::Directly: o.AddComponent<T>(); break;
      case Made::ThroughTheRegistry: r.Add<T>(o); break;
      case Made::ByName: r.Find(name)->AddTo(o); break;
    }
  }
};

TEST_P(StepsCalled, EveryOverriddenStepRunsWhateverTheWayTheComponentWasMade) {
  auto& o = scene.CreateObject("A");
  Make<OnlyFixed>(o, "TestOnlyFixed");
  Make<InheritsProbe>(o, "TestInheritsProbe");
  Make<PrivateUpdate>(o, "TestPrivateUpdate");
  Make<Quiet>(o, "TestQuiet");
  // Takes the start calls and the first 1/60 s out of the way, so the next frame holds nothing but
  // steps.
  Frame();
  log.clear();
  Frame();  // one fixed step is due
  // Order goes by step first and by creation within a step: both fixed updates come before any
  // update. The p entries come from the inherited overrides, and the quiet component logs nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"fixed.FixedUpdate", "p.FixedUpdate", "p.Update", "private.Update",
                                           "p.LateUpdate"}));
}

INSTANTIATE_TEST_SUITE_P(Scene, StepsCalled, ::testing::Values(Made::Directly, Made::ThroughTheRegistry, Made::ByName));

TEST_F(SceneTest, BatchWakesAfterTheWholeHierarchyExists) {
  scene.BeginBatch();
  auto& root = scene.CreateObject("root");
  // Inside the batch Awake has not run yet, so it will see this label.
  root.AddComponent<Probe>().label = "root";
  auto& child = scene.CreateObject("child", &root.transform());
  child.AddComponent<Probe>().label = "child";
  EXPECT_TRUE(log.empty());
  scene.EndBatch();
  // Waking goes object by object, parent first, with OnEnable right after Awake.
  EXPECT_EQ(log, (std::vector<std::string>{"root.Awake", "root.OnEnable", "child.Awake", "child.OnEnable"}));
}

TEST_F(SceneTest, InactiveObjectsWaitForActivation) {
  auto& o = scene.CreateObject("A");
  o.SetActive(false);
  o.AddComponent<Probe>();
  // The component has not even had its Awake, since its object was inactive when it was added.
  Frame();
  EXPECT_TRUE(log.empty());
  o.SetActive(true);
  EXPECT_EQ(log, (std::vector<std::string>{"p.Awake", "p.OnEnable"}));
  log.clear();
  Frame();
  // Fixed steps are filtered out because the earlier frame already moved the accumulator.
  EXPECT_EQ(FrameSteps(), (std::vector<std::string>{"p.Start", "p.Update", "p.LateUpdate"}));
  log.clear();
  o.SetActive(false);
  EXPECT_EQ(log, (std::vector<std::string>{"p.OnDisable"}));
  log.clear();
  Frame();
  Frame();
  EXPECT_TRUE(log.empty());
}

// Starts run in creation order, once each. A Start may free a component that has not started yet
// (it never starts) or make new ones (they start in the next pass, before the frame's updates); a
// component left waiting on an inactive object starts when the object wakes, frames later.
class Starter : public Probe {
 public:
  // Object to free from within Start; null makes this an ordinary probe.
  GameObject* doomed = nullptr;
  void Start() override {
    Probe::Start();
    if (!doomed) return;
    gameObject().scene().DestroyImmediate(doomed);
    // The object is gone, so the pointer must not be kept.
    doomed = nullptr;
    auto& made = gameObject().scene().CreateObject("Made");
    made.AddComponent<Probe>().label = "made";
  }
};

TEST_F(SceneTest, StartsRunOnceInCreationOrderAcrossFreesAndLateWakes) {
  auto& sleeper = scene.CreateObject("Sleeper");
  sleeper.SetActive(false);
  sleeper.AddComponent<Probe>().label = "sleeper";
  auto* first = &scene.CreateObject("First").AddComponent<Starter>();
  first->label = "first";
  auto& doomed = scene.CreateObject("Doomed");
  doomed.AddComponent<Probe>().label = "doomed";
  scene.CreateObject("Last").AddComponent<Probe>().label = "last";
  first->doomed = &doomed;
  Frame();
  // Keeps entries ending in .Start, whose 6 characters are compared with the end of the line.
  auto starts = [&] {
    std::vector<std::string> out;
    for (auto& l : log)
      if (l.size() > 6 && l.compare(l.size() - 6, 6, ".Start") == 0) out.push_back(l);
    return out;
  };
  // The doomed probe was freed before its turn. The new one starts after the last of the original
  // ones, yet still within this frame.
  EXPECT_EQ(starts(), (std::vector<std::string>{"first.Start", "last.Start", "made.Start"}));
  log.clear();
  Frame();
  EXPECT_TRUE(starts().empty());
  // Its start was left waiting through two frames; activation wakes it and the next frame starts
  // it.
  sleeper.SetActive(true);
  Frame();
  EXPECT_EQ(starts(), (std::vector<std::string>{"sleeper.Start"}));
}

TEST_F(SceneTest, DeactivatingAParentDeactivatesTheSubtree) {
  auto& a = scene.CreateObject("A");
  auto& b = scene.CreateObject("B", &a.transform());
  b.AddComponent<Probe>().label = "b";
  a.SetActive(false);
  // The child's own flag stays true; only its effective state follows the parent.
  EXPECT_TRUE(b.activeSelf());
  EXPECT_FALSE(b.activeInHierarchy());
  EXPECT_EQ(log.back(), "b.OnDisable");
  // Leaving the inactive parent makes the child active again at once, without a frame.
  b.transform().SetParent(nullptr);
  EXPECT_TRUE(b.activeInHierarchy());
  EXPECT_EQ(log.back(), "b.OnEnable");
}

TEST_F(SceneTest, DisabledComponentGetsNoSteps) {
  auto& o = scene.CreateObject("A");
  auto& p = o.AddComponent<Probe>();
  // Awake and OnEnable have already run here, but Start has not; it waits until the component is
  // enabled again.
  p.setEnabled(false);
  log.clear();
  Frame();
  EXPECT_TRUE(log.empty());
  p.setEnabled(true);
  Frame();
  EXPECT_EQ(FrameSteps(), (std::vector<std::string>{"p.OnEnable", "p.Start", "p.Update", "p.LateUpdate"}));
}

TEST_F(SceneTest, WeakHandlesReadEmptyAtOnceAfterDestroy) {
  auto& o = scene.CreateObject("A");
  auto& p = o.AddComponent<Probe>();
  Weak<GameObject> wo(&o);
  Weak<Probe> wp(&p);
  Weak<Transform> wt(&o.transform());
  EXPECT_TRUE(wo && wp && wt);
  // Destruction of the object empties handles to its components and transform as well, although
  // the memory is still there.
  scene.Destroy(&o);
  EXPECT_FALSE(wo);
  EXPECT_FALSE(wp);
  EXPECT_FALSE(wt);
  EXPECT_TRUE(wo.expired());
  EXPECT_EQ(scene.objects().size(), 1u);  // freed at the end of the frame
  log.clear();
  Frame();
  // No start or update comes first: a destroyed object gets just its two closing callbacks in that
  // frame.
  EXPECT_EQ(log, (std::vector<std::string>{"p.OnDisable", "p.OnDestroy"}));
  EXPECT_TRUE(scene.objects().empty());
}

TEST_F(SceneTest, DestroyTimings) {
  auto& later = scene.CreateObject("later");
  auto& now = scene.CreateObject("now");
  Weak<GameObject> wl(&later);
  // Due after 0.5 s of scene time, which is 30 frames of 1/60 s.
  scene.Destroy(&later, 0.5);
  scene.DestroyImmediate(&now);
  // The immediate form has removed its object from the list already, with no frame run.
  EXPECT_EQ(scene.objects().size(), 1u);
  for (int i = 0; i < 29; ++i) Frame();
  EXPECT_TRUE(wl);  // 29/60 s
  Frame();          // 30/60 s
  EXPECT_FALSE(wl);
  EXPECT_TRUE(scene.objects().empty());
}

TEST_F(SceneTest, DestroyingAParentDestroysItsChildrenButAReparentedChildSurvives) {
  auto& a = scene.CreateObject("A");
  auto& b = scene.CreateObject("B", &a.transform());
  auto& c = scene.CreateObject("C", &a.transform());
  Weak<GameObject> wb(&b), wc(&c);
  // Detached before the parent is destroyed, so it no longer belongs to the doomed subtree.
  c.transform().SetParent(nullptr);
  scene.Destroy(&a);
  Frame();
  EXPECT_FALSE(wb);
  ASSERT_TRUE(wc);
  EXPECT_EQ(scene.Roots().size(), 1u);
}

TEST_F(SceneTest, DestroyedComponentLeavesItsObject) {
  auto& o = scene.CreateObject("A");
  auto& p = o.AddComponent<Probe>();
  scene.Destroy(&p);
  // Searches on the object skip the component at once; it leaves the component list when the frame
  // ends.
  EXPECT_EQ(o.GetComponent<Probe>(), nullptr);
  Frame();
  // The object itself lives on, and its transform is not in this list.
  EXPECT_TRUE(o.components().empty());
  EXPECT_EQ(log.back(), "p.OnDestroy");
}

TEST_F(SceneTest, TagSearchSeesActiveObjectsInCreationOrder) {
  auto& a = scene.CreateObject("a");
  auto& b = scene.CreateObject("b");
  auto& c = scene.CreateObject("c");
  // Tagged in the order c, a, b on purpose: results follow creation, not tagging.
  c.setTag("T");
  a.setTag("T");
  b.setTag("T");
  b.SetActive(false);
  auto found = scene.FindGameObjectsWithTag("T");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], &a);
  EXPECT_EQ(found[1], &c);
  EXPECT_EQ(scene.FindWithTag("T"), &a);
  a.setTag("U");
  EXPECT_EQ(scene.FindWithTag("T"), &c);
  scene.Destroy(&c);
  // b still has the tag but is inactive, a was retagged and c is destroyed, so nothing matches.
  EXPECT_EQ(scene.FindWithTag("T"), nullptr);
}

class Marker : public Probe {};

// Searches by type follow components as they are added, disabled, destroyed and freed, in creation
// order, and find derived types under their base.
TEST_F(SceneTest, ComponentSearchFollowsAddsAndRemovals) {
  auto& a = scene.CreateObject("a");
  auto& pa = a.AddComponent<Probe>();
  // Searching before a Marker exists makes sure an early empty answer does not stick once one is
  // added.
  EXPECT_EQ(scene.FindComponents<Marker>().size(), 0u);
  EXPECT_EQ(scene.FindComponents<Probe>(), (std::vector<Probe*>{&pa}));
  auto& b = scene.CreateObject("b");
  auto& mb = b.AddComponent<Marker>();
  EXPECT_EQ(scene.FindComponents<Probe>(), (std::vector<Probe*>{&pa, &mb})) << "a derived type under its base";
  EXPECT_EQ(scene.FindComponent<Marker>(), &mb);
  mb.setEnabled(false);
  // A disabled component is left out of searches until it is enabled again.
  EXPECT_EQ(scene.FindComponent<Marker>(), nullptr);
  mb.setEnabled(true);
  scene.Destroy(&pa);
  EXPECT_EQ(scene.FindComponents<Probe>(), (std::vector<Probe*>{&mb})) << "gone at once";
  Frame();  // pa is freed
  // Added after the freed one has gone, so the list must have dropped that entry and put the new
  // one last.
  auto& c = scene.CreateObject("c");
  auto& pc = c.AddComponent<Probe>();
  EXPECT_EQ(scene.FindComponents<Probe>(), (std::vector<Probe*>{&mb, &pc}));
  scene.Destroy(&b);
  Frame();
  EXPECT_EQ(scene.FindComponents<Probe>(), (std::vector<Probe*>{&pc}));
  EXPECT_EQ(scene.FindComponent<Marker>(), nullptr);
}

TEST_F(SceneTest, ChildrenByNameAndIndex) {
  auto& a = scene.CreateObject("A");
  auto& b = scene.CreateObject("B", &a.transform());
  auto& c = scene.CreateObject("C", &a.transform());
  EXPECT_EQ(a.transform().childCount(), 2);
  EXPECT_EQ(a.transform().GetChild(1), &c.transform());
  // An index past the end gives null, as does an unknown name below.
  EXPECT_EQ(a.transform().GetChild(2), nullptr);
  EXPECT_EQ(a.transform().Find("B"), &b.transform());
  EXPECT_EQ(a.transform().Find("Z"), nullptr);
}

// With worldStays true the child keeps its world position and its local one is recomputed; with
// false the local numbers stay and the world position moves.
struct PoseCase {
  bool worldStays;
  Vec3 expectedWorld;
  Vec3 expectedLocal;
};

TEST_F(SceneTest, AttachingKeepsWorldOrLocalPose) {
  // The parent is at (1, 0, 2), turned 90 degrees so that +z points along +x. Keeping the world
  // pose, the offset (0, 2, 1) turned back gives local (-1, 2, 0). Keeping the local pose, (1, 2,
  // 3) turns into (3, 2, -1), and adding the parent's position gives (4, 2, 1).
  for (auto pc : {PoseCase{true, {1, 2, 3}, {-1, 2, 0}}, PoseCase{false, {4, 2, 1}, {1, 2, 3}}}) {
    Scene s;
    auto& parent = s.CreateObject("P");
    parent.transform().setPosition({1, 0, 2});
    parent.transform().setRotation(Euler(0, 90, 0));
    auto& child = s.CreateObject("C");
    child.transform().setPosition({1, 2, 3});
    child.transform().SetParent(&parent.transform(), pc.worldStays);
    const Vec3 w = child.transform().position();
    const Vec3 l = child.transform().localPosition();
    EXPECT_NEAR(w.x, pc.expectedWorld.x, 1e-4);
    EXPECT_NEAR(w.y, pc.expectedWorld.y, 1e-4);
    EXPECT_NEAR(w.z, pc.expectedWorld.z, 1e-4);
    EXPECT_NEAR(l.x, pc.expectedLocal.x, 1e-4);
    EXPECT_NEAR(l.y, pc.expectedLocal.y, 1e-4);
    EXPECT_NEAR(l.z, pc.expectedLocal.z, 1e-4);
  }
}

TEST(SceneMath, HeadingsAndEuler) {
  // Headings are in degrees from +z, growing towards +x.
  EXPECT_NEAR(HeadingOf({0, 0, 1}), 0, 1e-4);
  EXPECT_NEAR(HeadingOf({1, 0, 0}), 90, 1e-4);
  EXPECT_NEAR(HeadingOf({0, 0, -1}), 180, 1e-4);
  const Vec3 f = Euler(0, 90, 0) * vec3::forward;
  EXPECT_NEAR(f.x, 1, 1e-5);
  EXPECT_NEAR(f.z, 0, 1e-5);
  const Vec3 e = EulerAngles(Euler(10, 200, 30));
  EXPECT_NEAR(e.x, 10, 1e-3);
  // The angle comes back as 200 rather than -160.
  EXPECT_NEAR(e.y, 200, 1e-3);
  EXPECT_NEAR(e.z, 30, 1e-3);
  const Quat l = LookRotation({1, 0, 0});
  EXPECT_NEAR(EulerAngles(l).y, 90, 1e-3);
}

}  // namespace
}  // namespace av

namespace av {
namespace {

TEST(SceneBatch, ImmediateDestroyInsideABatchSkipsTheFreedComponents) {
  std::vector<std::string> log;
  // Set by hand because this test does not use the fixture. The inner block ends the scene while
  // the log still exists.
  gLog = &log;
  {
    Scene scene;
    scene.BeginBatch();
    auto& a = scene.CreateObject("a");
    a.AddComponent<Probe>().label = "a";
    auto& b = scene.CreateObject("b");
    b.AddComponent<Probe>().label = "b";
    // The component is still waiting for its Awake when it is freed, so ending the batch must not
    // touch it.
    scene.DestroyImmediate(&a);
    scene.EndBatch();
    EXPECT_EQ(log, (std::vector<std::string>{"b.Awake", "b.OnEnable"}));
  }
  gLog = nullptr;
}

}  // namespace
}  // namespace av

namespace av {
namespace {

// Stands for a component whose loading fails during Awake.
class Thrower : public Component {
 public:
  void Awake() override { throw std::runtime_error("cannot load"); }
};

TEST(SceneBatch, AnAwakeThatThrowsLeavesTheScopeAndTheOthersWakeNextFrame) {
  std::vector<std::string> log;
  gLog = &log;
  {
    Scene scene;
    // Components wake when the batch object leaves its scope, so the exception comes out at the
    // closing brace, after both objects have been created.
    EXPECT_THROW(
        {
          Scene::Batch batch(scene);
          scene.CreateObject("t").AddComponent<Thrower>();
          scene.CreateObject("p").AddComponent<Probe>().label = "p";
        },
        std::runtime_error);
    // The thrower came first in line, so the probe behind it had not been woken yet.
    EXPECT_TRUE(log.empty());
    scene.Frame(1.0 / 60);
    // The waiting probe is picked up by the next frame and wakes before its other callbacks.
    EXPECT_EQ(log.front(), "p.Awake");
  }
  gLog = nullptr;
}

}  // namespace
}  // namespace av
