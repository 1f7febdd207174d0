/*
 * Checks scripted play from JSON to outcome: the parsing of steps, the runner that plays them on a
 * live Scene, and the matching of state that checks rely on. The runner acts on the game through
 * ScenarioHooks. Here the pointer hooks write to a FakeFinger that walker components read, so a
 * walk is a closed loop: Tick steers the finger, the scene's frame moves the player, and the next
 * Tick sees the new position. The run loops call Tick before Frame and have a frame limit, so a
 * stuck step ends as a failed check instead of a hang.
 */
#include "app/scenario.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace av {
namespace {

using json = nlohmann::json;

TEST(ScenarioParse, EveryStepKind) {
  std::string err;
  auto s = Scenario::Parse(json::parse(R"({"steps": [
      {"wait": 0.5}, {"press": [10, 20]}, {"move": [30, 40]}, {"release": true}, {"key": "G"},
      {"tap": "PlayButton", "timeout": 4}, {"walkTo": [3, -2]}, {"walkTo": {"tag": "Tree", "name": "Oak"}},
      {"walkTo": {"tag": "Rock"}, "within": 2.5}, {"dump": "out.json"}, {"walkTo": {"tag": "Corn", "ifAny": true}}]})"),
                           err);
  // An assertion, because the lines below dereference the result.
  ASSERT_TRUE(s) << err;
  ASSERT_EQ(s->steps.size(), 11u);
  EXPECT_EQ(s->steps[0].kind, ScenarioStep::Kind::Wait);
  EXPECT_DOUBLE_EQ(s->steps[0].seconds, 0.5);
  EXPECT_EQ(s->steps[1].point, Vec2(10, 20));
  // The tap keeps its own timeout of 4 s, while the walk on the next line gives none and gets the
  // default of 30 s.
  EXPECT_EQ(s->steps[5].timeout, 4);
  EXPECT_EQ(s->steps[6].timeout, 30);
  // The two numbers of a walk are world x and z; height is not part of the target.
  EXPECT_EQ(s->steps[6].point, Vec2(3, -2));
  EXPECT_TRUE(s->steps[7].toObject);
  // One text field serves several kinds of step: the tag for a walk to an object, the file for a
  // dump. The object's name has a field of its own, which stays empty when the script gives none.
  EXPECT_EQ(s->steps[7].text, "Tree");
  EXPECT_EQ(s->steps[7].name, "Oak");
  EXPECT_EQ(s->steps[8].name, "");
  EXPECT_FLOAT_EQ(s->steps[8].within, 2.5f);
  // With no "within", a walk counts as arrived 1.0 unit from its target.
  EXPECT_FLOAT_EQ(s->steps[6].within, 1.0f);
  EXPECT_EQ(s->steps[9].text, "out.json");
  // Labels count from 1 and the vector from 0, so steps[7] is "step 8".
  EXPECT_EQ(s->steps[7].label, "step 8 (walkTo)");
  EXPECT_FALSE(s->steps[7].ifAny);
  EXPECT_TRUE(s->steps[10].ifAny);
}

// The "until" check is stored in the same fields as that of an expect step, and the inner steps go
// into body as complete steps with their own timeouts.
TEST(ScenarioParse, ARepeatHoldsItsStepsAndItsCheck) {
  std::string err;
  auto s = Scenario::Parse(json::parse(R"({"steps": [{"wait": 0}, {"repeat": [{"walkTo": {"tag": "Tree"}},
      {"expect": {"/a": 1}, "timeout": 2}], "until": {"/backpack/Wood": {"min": 22}}, "times": 8}]})"),
                           err);
  ASSERT_TRUE(s) << err;
  const ScenarioStep& r = s->steps[1];
  EXPECT_EQ(r.kind, ScenarioStep::Kind::Repeat);
  EXPECT_EQ(r.times, 8);
  ASSERT_TRUE(r.expect);
  // What is kept is the first part of each pointer, so "/backpack/Wood" asks for "backpack".
  EXPECT_EQ(r.expectKeys, std::vector<std::string>{"backpack"});
  ASSERT_EQ(r.body.size(), 2u);
  // An inner label joins the outer number and its own place, both counted from 1.
  EXPECT_EQ(r.body[0].label, "step 2.1 (walkTo)");
  EXPECT_EQ(r.body[1].label, "step 2.2 (expect)");
  EXPECT_EQ(r.body[1].timeout, 2);
  EXPECT_EQ(r.label, "step 2 (repeat)");
}

// The documents are valid JSON, so it is the script's own rules that refuse them. Parse then
// returns an empty optional and the error names the step and the key.
TEST(ScenarioParse, BadScriptsNameTheStepAndTheProblem) {
  struct Case {
    const char* doc;
    const char* mentions;
  };
  // Unknown keys are refused, so a misspelt one cannot pass unnoticed. A timeout is no action: a
  // step with nothing else has none, and one with wait and press has two. Rounds run from 1 to
  // 1000, so 1001 is just too many, and the last row wraps nine repeats round a wait where eight
  // are allowed.
  const Case cases[] = {
      {R"([])", "\"steps\" array"},
      {R"({"steps": 3})", "\"steps\" array"},
      {R"({"steps": [], "extra": 1})", "unknown top-level key"},
      {R"({"steps": [5]})", "step 1"},
      {R"({"steps": [{"wait": 1}, {"jump": 2}]})", "step 2: unknown step \"jump\""},
      {R"({"steps": [{"wait": -1}]})", "step 1 (wait)"},
      {R"({"steps": [{"wait": "1"}]})", "step 1 (wait)"},
      {R"({"steps": [{"press": [1]}]})", "step 1 (press): expected [x, y]"},
      {R"({"steps": [{"move": [1, "a"]}]})", "step 1 (move)"},
      {R"({"steps": [{"release": false}]})", "step 1 (release): expected true"},
      {R"({"steps": [{"key": ""}]})", "step 1 (key)"},
      {R"({"steps": [{"tap": 4}]})", "step 1 (tap)"},
      {R"({"steps": [{"walkTo": [1, 2, 3]}]})", "step 1 (walkTo)"},
      {R"({"steps": [{"walkTo": {"name": "x"}}]})", "step 1 (walkTo)"},
      {R"({"steps": [{"walkTo": {"tag": "T", "size": 2}}]})", "step 1 (walkTo)"},
      {R"({"steps": [{"dump": ""}]})", "step 1 (dump)"},
      {R"({"steps": [{"wait": 1, "timeout": 0}]})", "step 1 (timeout)"},
      {R"({"steps": [{"wait": 1, "press": [1, 2]}]})", "exactly one action"},
      {R"({"steps": [{"timeout": 3}]})", "exactly one action"},
      {R"({"steps": [{"walkTo": [1, 2], "within": 0}]})", "step 1 (within)"},
      {R"({"steps": [{"wait": 1, "within": 2}]})", "\"within\" belongs to a walkTo step"},
      {R"({"steps": [{"repeat": [{"wait": 1}]}]})", "step 1 (times)"},
      {R"({"steps": [{"repeat": [{"wait": 1}], "times": 0}]})", "step 1 (times): expected the most rounds"},
      {R"({"steps": [{"repeat": [{"wait": 1}], "times": 1.5}]})", "step 1 (times)"},
      {R"({"steps": [{"repeat": [{"wait": 1}], "times": 1001}]})", "a whole number 1 to 1000"},
      {R"({"steps": [{"repeat": [], "times": 2}]})", "step 1 (repeat): expected a non-empty array"},
      {R"({"steps": [{"repeat": {"wait": 1}, "times": 2}]})", "step 1 (repeat)"},
      {R"({"steps": [{"repeat": [{"wait": 1}], "times": 2, "until": 3}]})", "step 1 (until)"},
      {R"({"steps": [{"repeat": [{"wait": 1}], "times": 2, "until": {"n": 3}}]})", "not a JSON pointer"},
      {R"({"steps": [{"repeat": [{"wait": 1}], "times": 2, "timeout": 5}]})", "a repeat step has no \"timeout\""},
      {R"({"steps": [{"wait": 1, "until": {"/n": 1}}]})", "\"until\" belongs to a repeat step"},
      {R"({"steps": [{"wait": 1, "times": 2}]})", "\"times\" belongs to a repeat step"},
      {R"({"steps": [{"wait": 0}, {"repeat": [{"wait": 1}, {"jump": 1}], "times": 2}]})", "step 2.2: unknown step \"jump\""},
      {R"({"steps": [{"repeat": [{"repeat": [{"repeat": [{"repeat": [{"repeat": [{"repeat": [{"repeat": [{"repeat":
           [{"repeat": [{"wait": 1}], "times": 1}], "times": 1}], "times": 1}], "times": 1}], "times": 1}],
           "times": 1}], "times": 1}], "times": 1}], "times": 1}]})", "repeats nest at most 8 deep"},
  };
  for (auto& c : cases) {
    std::string err;
    EXPECT_FALSE(Scenario::Parse(json::parse(c.doc), err)) << c.doc;
    EXPECT_NE(err.find(c.mentions), std::string::npos) << c.doc << " -> " << err;
  }
}

// A stand-in for the game's movement: while the finger is held the player walks at 3.75 units per
// second in the direction of the drag from where the finger went down.
struct FakeFinger {
  // The anchor is set when the finger goes down and then stays, while the current point follows
  // the moves. Their difference is the drag.
  bool down = false;
  Vec2 anchor{0, 0}, at{0, 0};
  std::vector<std::string> events;
};

class Walker : public Component {
 public:
  // Has to be set before the first frame, since Update reads it without a check.
  FakeFinger* finger = nullptr;
  void Update() override {
    if (!finger->down) return;
    Vec2 d = finger->at - finger->anchor;
    if (glm::length(d) < 1) return;
    d = glm::normalize(d);
    // At 60 frames a second this is 3.75 / 60 = 0.0625 units a frame. The slack of 0.1 in the
    // distance checks covers one such step.
    transform().setPosition(transform().position() + Vec3(d.x, 0, d.y) * 3.75f * Time::deltaTime());
  }
};

// Plays whole scripts on a scene with recorded input. The runner is a member, so a test can still
// read its failure text after Run returns.
class ScenarioRun : public ::testing::Test {
 protected:
  // The lambdas hold the fixture's address, so the hooks must not outlive it. With no path finder
  // set, a walk goes straight for its target.
  ScenarioHooks Hooks() {
    ScenarioHooks h;
    h.pointerDown = [this](float x, float y) {
      finger.down = true;
      // Both points start equal, so a press alone is a drag of zero and moves nobody.
      finger.anchor = finger.at = {x, y};
      finger.events.push_back("down");
    };
    h.pointerMove = [this](float x, float y) { finger.at = {x, y}; };
    h.pointerUp = [this](float, float) {
      finger.down = false;
      finger.events.push_back("up");
    };
    h.key = [this](const std::string& k, bool down) {
      // False tells the runner that the key is unknown, which fails the step. It returns before
      // the event is recorded.
      if (k != "G") return false;
      finger.events.push_back(down ? "G down" : "G up");
      return true;
    };
    h.findWidget = [](const std::string& n) -> std::optional<Vec2> {
      // The one widget that exists here; for any other name the tap finds nothing.
      if (n == "Play") return Vec2{360, 200};
      return std::nullopt;
    };
    h.dump = [this](const std::string& f, std::string&) {
      dumps.push_back(f);
      return true;
    };
    return h;
  }
  // Gives back the runner's last status, which is still Running if the frames run out first. The
  // default limit of 7200 frames is 120 s of game time.
  ScenarioRunner::Status Run(const char* doc, ScenarioHooks hooks, int maxFrames = 60 * 120) {
    std::string err;
    auto s = Scenario::Parse(json::parse(doc), err);
    EXPECT_TRUE(s) << err;
    runner.emplace(*s, std::move(hooks));
    for (int i = 0; i < maxFrames; ++i) {
      // The status is looked at before the frame, so the scene does not move on once the script
      // has ended.
      if (runner->Tick(scene) != ScenarioRunner::Status::Running) break;
      scene.Frame(1.0 / 60);
    }
    return runner->status();
  }
  GameObject& MakePlayer() {
    auto& p = scene.CreateObject("Player");
    // A walk looks for its walker by this tag, and without such an object it fails.
    p.setTag("Player");
    p.AddComponent<Walker>().finger = &finger;
    return p;
  }
  Scene scene;
  FakeFinger finger;
  std::vector<std::string> dumps;
  std::optional<ScenarioRunner> runner;
};

TEST_F(ScenarioRun, PointerKeyTapAndDumpSteps) {
  EXPECT_EQ(Run(R"({"steps": [{"press": [1, 1]}, {"release": true}, {"key": "G"}, {"tap": "Play"},
                              {"wait": 0.25}, {"dump": "a.json"}]})",
                Hooks()),
            ScenarioRunner::Status::Done);
  // Each of the three input steps leaves a pair, down and then up. The wait and the dump leave no
  // events.
  EXPECT_EQ(finger.events, (std::vector<std::string>{"down", "up", "G down", "G up", "down", "up"}));
  // The anchor belongs to the latest press, which is the tap, so it equals the position that
  // findWidget gave.
  EXPECT_EQ(finger.anchor, Vec2(360, 200));
  EXPECT_EQ(dumps, std::vector<std::string>{"a.json"});
}

TEST_F(ScenarioRun, WaitLastsItsGameTime) {
  Run(R"({"steps": [{"wait": 1.0}]})", Hooks());
  // The wait ends on a whole frame, so it may overrun by up to one, 1/60 s.
  EXPECT_NEAR(scene.clock().time(), 1.0, 1.0 / 60 + 1e-9);
}

// The first walk stops near (4, 0). From there the Oaks are about 10 and 5.7 away and the Pine
// about 5.3, so the Pine is nearest but has the wrong name.
TEST_F(ScenarioRun, WalkToAPointAndToTheNearestTaggedObject) {
  auto& player = MakePlayer();
  auto& far = scene.CreateObject("Oak");
  far.setTag("Tree");
  far.transform().setPosition({-6, 0, 0});
  auto& near = scene.CreateObject("Oak");
  near.setTag("Tree");
  near.transform().setPosition({0, 0, 4});
  auto& named = scene.CreateObject("Pine");
  named.setTag("Tree");
  named.transform().setPosition({0, 0, 3.5f});
  EXPECT_EQ(Run(R"({"steps": [{"walkTo": [5, 0]}, {"walkTo": {"tag": "Tree", "name": "Oak"}}]})", Hooks()),
            ScenarioRunner::Status::Done);
  const Vec3 p = player.transform().position();
  // Stopping 1.0 short of the Pine instead would leave the player about 1.4 from this Oak, beyond
  // the limit.
  EXPECT_LE(std::hypot(p.x - 0, p.z - 4), 1.0 + 0.1);
  EXPECT_FALSE(finger.down);
}

TEST_F(ScenarioRun, WalkFollowsThePathCorners) {
  auto& player = MakePlayer();
  auto hooks = Hooks();
  // Like a navigation query: the corners still ahead of the walker, around a wall at x = 0..5, z < 5.
  hooks.findPath = [&](const Vec3& from, const Vec3&) {
    std::vector<Vec3> corners{from};
    if (from.z < 4.6f) corners.push_back({0, 0, 5});
    corners.push_back({5, 0, 5});
    return std::optional<std::vector<Vec3>>(corners);
  };
  double maxX = -1;
  // Replaces the fixture's hook, so it has to store the point itself or the walker would never
  // turn.
  hooks.pointerMove = [&](float x, float y) {
    finger.at = {x, y};
    maxX = std::max<double>(maxX, player.transform().position().x);
  };
  EXPECT_EQ(Run(R"({"steps": [{"walkTo": [5, 5]}]})", hooks), ScenarioRunner::Status::Done);
  // The walk went up to the first corner before turning right.
  EXPECT_GT(player.transform().position().z, 4.0);
}

TEST_F(ScenarioRun, AWalkHeldAtTheEdgeOfItsTargetEndsThereAndOnlyThere) {
  // A wall at z = 2.4 stops the walker; the target's volume starts at z = 2.5.
  struct Case {
    const char* what;
    // The walker ends up at z = 2.4, which is past 2.0 and so touches the volume, but short of 3.0
    // and so does not.
    float touchFrom;  // the walker's body touches the volume from this z on
    bool done;
  };
  const Case cases[] = {
      {"held while touching the volume", 2.0f, true},
      {"held short of the volume", 3.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share the fixture's scene, and a player left over from the row before would also
    // carry the tag.
    scene.Clear();
    auto& player = MakePlayer();
    struct Wall : Component {
      // The clamp sits in LateUpdate so that it follows the walker's step in Update; the walker
      // pushes on and is put back.
      void LateUpdate() override {
        Vec3 p = transform().position();
        if (p.z > 2.4f) transform().setPosition({p.x, p.y, 2.4f});
      }
    };
    player.AddComponent<Wall>();
    auto& pad = scene.CreateObject("Pad");
    pad.setTag("InteractionZone");
    // From the wall at 2.4 the pad is 1.1 away, just beyond the default 1.0, so plain distance
    // cannot end the walk.
    pad.transform().setPosition({0, 0, 3.5f});
    auto hooks = Hooks();
    // Never true at 2.4, so touching is the one thing that can tell the two rows apart.
    hooks.insideTrigger = [](GameObject& who, GameObject&) { return who.transform().position().z >= 2.9f; };
    const float from = c.touchFrom;
    hooks.touchingTrigger = [from](GameObject& who, GameObject&) { return who.transform().position().z >= from; };
    const auto status = Run(R"({"steps": [{"walkTo": {"tag": "InteractionZone"}, "timeout": 5}]})", hooks);
    EXPECT_EQ(status == ScenarioRunner::Status::Done, c.done) << runner->failure();
    // The wall is reached after about 0.64 s of the 5 s, so in both rows the player really was
    // held there.
    EXPECT_NEAR(player.transform().position().z, 2.4f, 1e-4f);
    EXPECT_FALSE(finger.down);
  }
}

TEST_F(ScenarioRun, FailuresNameTheStep) {
  struct Case {
    const char* doc;
    bool withPlayer;
    bool noPath;
    const char* mentions;
  };
  // Among these rows, a walk of 500 units with 2 s to spend cannot arrive, as the walker covers
  // 7.5 in that time. With "ifAny" a missing target is no failure, so there it is the unknown key
  // in step 3 that ends the run.
  const Case cases[] = {
      {R"({"steps": [{"walkTo": [5, 0], "timeout": 1}]})", false, false, "step 1 (walkTo): timed out after 1 s: no active object tagged \"Player\""},
      {R"({"steps": [{"wait": 0}, {"walkTo": {"tag": "Nope"}, "timeout": 0.5}]})", true, false, "step 2 (walkTo): timed out after 0.5 s: no active object tagged \"Nope\""},
      {R"({"steps": [{"wait": 0}, {"walkTo": {"tag": "Nope", "ifAny": true}, "timeout": 0.5}, {"key": "F13"}]})", true, false,
       "step 3 (key)"},  // nothing tagged so: the walk is over and the next step runs
      {R"({"steps": [{"walkTo": [50, 0], "timeout": 2}]})", true, true, "no path from"},
      {R"({"steps": [{"walkTo": [500, 0], "timeout": 2}]})", true, false, "did not reach"},
      {R"({"steps": [{"tap": "Missing", "timeout": 0.5}]})", false, false, "step 1 (tap): no active screen widget named \"Missing\""},
      {R"({"steps": [{"key": "F13"}]})", false, false, "step 1 (key): unknown key \"F13\""},
  };
  for (auto& c : cases) {
    // Each row has its own scene and finger. The pointer hooks are therefore replaced below, while
    // the key and widget hooks from the fixture stay in use.
    Scene local;
    FakeFinger f;
    GameObject* p = nullptr;
    if (c.withPlayer) {
      p = &local.CreateObject("Player");
      p->setTag("Player");
      p->AddComponent<Walker>().finger = &f;
    }
    auto hooks = Hooks();
    hooks.pointerDown = [&](float x, float y) {
      f.down = true;
      f.anchor = f.at = {x, y};
    };
    hooks.pointerMove = [&](float x, float y) { f.at = {x, y}; };
    hooks.pointerUp = [&](float, float) { f.down = false; };
    // An empty optional is an answer, "there is no way", and differs from having no path finder at
    // all.
    if (c.noPath) hooks.findPath = [](const Vec3&, const Vec3&) { return std::optional<std::vector<Vec3>>{}; };
    std::string err;
    auto s = Scenario::Parse(json::parse(c.doc), err);
    ASSERT_TRUE(s) << err;
    ScenarioRunner r(*s, hooks);
    // At most 600 frames, 10 s, which is longer than the longest timeout in the table.
    for (int i = 0; i < 60 * 10 && r.Tick(local) == ScenarioRunner::Status::Running; ++i) local.Frame(1.0 / 60);
    EXPECT_EQ(r.status(), ScenarioRunner::Status::Failed) << c.doc;
    EXPECT_NE(r.failure().find(c.mentions), std::string::npos) << r.failure();
    EXPECT_FALSE(f.down) << "the finger is lifted after a failed walk";
  }
}

}  // namespace
}  // namespace av

namespace av {
namespace {

// Each row is matched against one fixed state. The reason is checked for rows that must fail, and
// a part of it is enough.
TEST(ScenarioExpect, Matchers) {
  const json state = json::parse(R"({"prefs": {"level": 2, "coin": 10}, "sceneState": "InGame",
      "popTexts": ["+1", "Full"], "time": 1.5, "player": {"position": [1, 0, 2]}})");
  struct Case {
    const char* expect;
    bool ok;
    const char* why;
  };
  // Numbers match within a small tolerance, so 2.0000000001 equals 2. The approx row allows 0.02
  // and is off by 0.01. The contains matcher looks for an element in an array and for a piece of
  // text in a string. A matcher with a value of the wrong type fails the check rather than being
  // skipped.
  const Case cases[] = {
      {R"({"/prefs/level": 2})", true, ""},
      {R"({"/prefs/level": 2.0000000001})", true, ""},
      {R"({"/prefs/level": 3})", false, "/prefs/level is 2, expected 3"},
      {R"({"/sceneState": "InGame", "/prefs/coin": 10})", true, ""},
      {R"({"/prefs/missing": 1})", false, "/prefs/missing is missing"},
      {R"({"/prefs/missing": {"exists": false}})", true, ""},
      {R"({"/prefs/coin": {"exists": false}})", false, "exists"},
      {R"({"/time": {"min": 1, "max": 2}})", true, ""},
      {R"({"/time": {"max": 1}})", false, "above"},
      {R"({"/player/position/0": {"approx": 1.01, "tol": 0.02}})", true, ""},
      {R"({"/player/position/2": {"approx": 1.0}})", false, "within"},
      {R"({"/popTexts": {"contains": "Full"}})", true, ""},
      {R"({"/popTexts": {"length": 3}})", false, "has length 2"},
      {R"({"/sceneState": {"contains": "Game"}})", true, ""},
      {R"({"/sceneState": {"not": "MainMenu"}})", true, ""},
      {R"({"/player": {"equals": {"position": [1, 0, 2]}}})", true, ""},
      {R"({"/sceneState": {"min": 1}})", false, "expected a number"},
      {R"({"/time": {"exists": 3}})", false, "malformed matcher"},
      {R"({"/prefs/coin": {"sameAs": "/prefs/coin"}})", true, ""},
      {R"({"/prefs/level": {"sameAs": "/player/position/2"}})", true, ""},
      {R"({"/prefs/level": {"sameAs": "/prefs/coin"}})", false, "is 2, expected 10 as /prefs/coin"},
      {R"({"/prefs/level": {"sameAs": "/prefs/none"}})", false, "cannot be compared"},
      {R"({"/prefs/none": {"sameAs": "/prefs/coin"}})", false, "is missing"},
  };
  for (auto& c : cases) {
    std::string why;
    EXPECT_EQ(MatchState(state, json::parse(c.expect), why), c.ok) << c.expect << " -> " << why;
    if (!c.ok) {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.expect << " -> " << why;
    }
  }
}

// The list tells the game which parts of its state to build. A key missing from it would make the
// check see a missing value.
TEST(ScenarioExpect, KeysReadAreTheTopLevelNamesOfEveryPointer) {
  struct Case {
    const char* expect;
    std::vector<std::string> keys;  // empty: the whole document
  };
  // Two pointers into pads give the name once, and the pointer inside sameAs counts too. In a JSON
  // pointer "~1" stands for a slash, so "a~1b" is the key "a/b". The empty pointer means the whole
  // document, which no list of names can express, so the list is empty.
  const Case cases[] = {
      {R"({"/prefs/level": 2, "/time": {"min": 1}})", {"prefs", "time"}},
      {R"({"/pads/0/level": 2, "/pads/1/level": 3})", {"pads"}},
      {R"({"/coins": {"sameAs": "/prefs/coin"}})", {"coins", "prefs"}},
      {R"({"/a~1b/c": 1})", {"a/b"}},
      {R"({"": {"exists": true}})", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpectedKeys(json::parse(c.expect)), c.keys) << c.expect;
}

TEST(ScenarioExpect, WaitsOnlyWithATimeout) {
  std::string err;
  auto s = Scenario::Parse(json::parse(R"({"steps": [{"expect": {"/n": 3}, "timeout": 1}, {"expect": {"/n": 4}}]})"), err);
  ASSERT_TRUE(s) << err;
  // No timeout in the script means 0 for an expect step: it is checked once, where the default for
  // a walk is 30 s.
  EXPECT_EQ(s->steps[1].timeout, 0);
  Scene scene;
  int n = 0;
  ScenarioHooks h;
  std::vector<std::vector<std::string>> asked;
  // Reads n by reference at the moment of the check, so a change made in the loop below is seen on
  // the next Tick.
  h.state = [&](const std::vector<std::string>& keys) {
    asked.push_back(keys);
    return json{{"n", n}};
  };
  ScenarioRunner r(*s, h);
  for (int i = 0; i < 120 && r.Tick(scene) == ScenarioRunner::Status::Running; ++i) {
    // The first check fails until this point, about 0.17 s in and well within its 1 s. It then
    // holds, and the second step, wanting 4, fails without waiting.
    if (i == 10) n = 3;
    scene.Frame(1.0 / 60);
  }
  EXPECT_EQ(r.status(), ScenarioRunner::Status::Failed);
  // The index counts from 0, while the message below counts from 1.
  EXPECT_EQ(r.currentStep(), 1u);
  EXPECT_NE(r.failure().find("step 2 (expect): /n is 3, expected 4"), std::string::npos) << r.failure();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], std::vector<std::string>{"n"});  // only the part of the dump the check reads
  // The key lacks the leading slash, which is caught when the script is parsed and not when it
  // runs.
  EXPECT_FALSE(Scenario::Parse(json::parse(R"({"steps": [{"expect": {"prefs": 1}}]})"), err));
  EXPECT_NE(err.find("not a JSON pointer"), std::string::npos) << err;
}

}  // namespace
}  // namespace av

namespace av {
namespace {

// A game that ignores touches until it is ready, and then only a touch that begins afterwards.
class LateWalker : public Component {
 public:
  FakeFinger* finger = nullptr;
  // Whether the present press began when the game was ready. It changes on a new press and not
  // while the finger stays down.
  bool heard = false;
  int presses = 0;
  bool wasDown = false;
  void Update() override {
    const bool ready = Time::time() >= 0.5;
    // True in the first frame of a press, so holding the finger down counts once.
    if (finger->down && !wasDown) {
      ++presses;
      heard = ready;
    }
    // Must come before the return below. Otherwise an unheard press would look new in each frame,
    // and would be heard as soon as the game became ready.
    wasDown = finger->down;
    if (!finger->down || !heard) return;
    Vec2 d = finger->at - finger->anchor;
    if (glm::length(d) < 1) return;
    d = glm::normalize(d);
    transform().setPosition(transform().position() + Vec3(d.x, 0, d.y) * 3.75f * Time::deltaTime());
  }
};

// The first press comes at the start and goes unheard however long it is held. The runner has to
// notice that the player stays put, lift the finger and press again.
TEST(ScenarioWalk, AnUnheardDragIsLiftedAndTriedAgain) {
  Scene scene;
  FakeFinger f;
  auto& p = scene.CreateObject("Player");
  p.setTag("Player");
  auto& w = p.AddComponent<LateWalker>();
  w.finger = &f;
  ScenarioHooks h;
  h.pointerDown = [&](float x, float y) {
    f.down = true;
    f.anchor = f.at = {x, y};
  };
  h.pointerMove = [&](float x, float y) { f.at = {x, y}; };
  h.pointerUp = [&](float, float) { f.down = false; };
  std::string err;
  auto s = Scenario::Parse(json::parse(R"({"steps": [{"walkTo": [4, 0], "timeout": 10}]})"), err);
  ASSERT_TRUE(s) << err;
  ScenarioRunner r(*s, h);
  for (int i = 0; i < 600 && r.Tick(scene) == ScenarioRunner::Status::Running; ++i) scene.Frame(1.0 / 60);
  EXPECT_EQ(r.status(), ScenarioRunner::Status::Done) << r.failure();
  // Exactly two: the second press has to begin after the 0.5 s, since an earlier one would go
  // unheard and need a third.
  EXPECT_EQ(w.presses, 2);
  // The target is at x = 4 and the walk stops 1.0 short of it.
  EXPECT_NEAR(p.transform().position().x, 3.0, 0.2);
}

}  // namespace
}  // namespace av

namespace av {
namespace {

// A repeat runs its steps round after round until its check holds, checked before every round.
// Each press of the key G counts one in the state the checks read.
TEST(ScenarioRepeat, RoundsUntilTheCheckHoldsOrTheRoundsRunOut) {
  struct Case {
    const char* doc;
    int startAt;  // the count before the run
    bool done;
    int presses;
    const char* failure;
  };
  // The second row starts at 5 and needs no round. With no "until", running all the rounds is
  // success; with one, running out of rounds is failure. In the last row the inner repeat adds 2 a
  // round, giving 2, 4 and 6, and the check for 5 is made between rounds, so the count ends at 6.
  const Case cases[] = {
      {R"({"steps": [{"repeat": [{"key": "G"}], "until": {"/n": {"min": 3}}, "times": 10}]})", 0, true, 3, ""},
      {R"({"steps": [{"repeat": [{"key": "G"}], "until": {"/n": {"min": 3}}, "times": 10}]})", 5, true, 0, ""},
      {R"({"steps": [{"repeat": [{"key": "G"}], "until": {"/n": 9}, "times": 3}]})", 0, false, 3,
       "step 1 (repeat): still after 3 rounds: /n is 3, expected 9"},
      {R"({"steps": [{"repeat": [{"key": "G"}, {"wait": 0.1}], "times": 4}]})", 0, true, 4, ""},
      {R"({"steps": [{"repeat": [{"key": "G"}, {"expect": {"/n": {"max": 1}}}], "times": 4}]})", 0, false, 2,
       "step 1.2 (expect) in round 2 of step 1 (repeat): /n is 2, above 1"},
      {R"({"steps": [{"repeat": [{"repeat": [{"key": "G"}], "times": 2}], "until": {"/n": {"min": 5}}, "times": 5},
                     {"expect": {"/n": 6}}]})", 0, true, 6, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    std::string err;
    auto s = Scenario::Parse(json::parse(c.doc), err);
    ASSERT_TRUE(s) << err;
    Scene scene;
    int n = c.startAt;
    ScenarioHooks h;
    h.state = [&](const std::vector<std::string>&) { return json{{"n", n}}; };
    h.key = [&](const std::string&, bool down) {
      // A key step sends down and then up, and adding the flag counts the down alone.
      n += down;
      return true;
    };
    ScenarioRunner r(*s, h);
    // Up to 1200 frames, 20 s of game time, far more than the short waits in the table need.
    for (int i = 0; i < 60 * 20 && r.Tick(scene) == ScenarioRunner::Status::Running; ++i) scene.Frame(1.0 / 60);
    EXPECT_EQ(r.status() == ScenarioRunner::Status::Done, c.done) << r.failure();
    if (!c.done) {
      EXPECT_NE(r.failure().find(c.failure), std::string::npos) << r.failure();
    }
    EXPECT_EQ(n - c.startAt, c.presses);
  }
}

// Walks to tagged objects: those whose volumes are all off are passed over, the nearest is the
// nearest along a path, and one with volumes is reached inside them (or, with "within", that close).
class WalkTargets : public ::testing::Test {
 protected:
  struct Marker : Component {
    bool open = true;       // its volume is switched on
    float radius = 0.6f;    // the volume, a circle round it
    bool reachable = true;  // the path finder finds a way to it
  };
  // Each object gets a Marker, which findPath relies on: it reads the Marker of any object tagged
  // Tree without a check. The defaults are an open volume of radius 0.6 that can be reached.
  GameObject& Tree(const char* name, Vec3 at) {
    GameObject& o = scene.CreateObject(name);
    o.setTag("Tree");
    o.transform().setPosition(at);
    o.AddComponent<Marker>();
    return o;
  }
  ScenarioHooks Hooks() {
    ScenarioHooks h;
    h.pointerDown = [this](float x, float y) {
      finger.down = true;
      finger.anchor = finger.at = {x, y};
    };
    h.pointerMove = [this](float x, float y) { finger.at = {x, y}; };
    h.pointerUp = [this](float, float) { finger.down = false; };
    // A Marker says that the object has a volume, and its open flag whether that is switched on.
    // An object without one keeps the default answer.
    h.volumes = [](GameObject& o) {
      ScenarioHooks::Volumes v;
      if (auto* m = o.GetComponent<Marker>()) v = {true, m->open};
      return v;
    };
    h.insideTrigger = [](GameObject& who, GameObject& o) {
      auto* m = o.GetComponent<Marker>();
      const Vec3 d = who.transform().position() - o.transform().position();
      // Distance is measured on the ground plane, so height plays no part, and a closed volume is
      // never entered.
      return m && m->open && std::hypot(d.x, d.z) <= m->radius;
    };
    h.findPath = [this](const Vec3& from, const Vec3& to) -> std::optional<std::vector<Vec3>> {
      // The hook is given a position and no object, so the tree is recognized by standing within a
      // thousandth of that point.
      for (GameObject* o : scene.FindGameObjectsWithTag("Tree"))
        if (glm::length(o->transform().position() - to) < 1e-3f && !o->GetComponent<Marker>()->reachable)
          return std::nullopt;
      // A long way round to anything north of z = 3 (by x = -8, corners still ahead only).
      if (to.z > 3) {
        // From the origin to (0, 0, 4) the corners are (-8, 0, 0) and (-8, 0, 4), so the way is 8
        // + 4 + 8 = 20 long. Each corner is dropped once the walker is within 0.1 of it on the
        // axis it is following, so a later query does not send it back.
        std::vector<Vec3> corners{from};
        if (from.x > -7.9f && from.z < 0.1f) corners.push_back({-8, 0, 0});
        if (from.z < to.z - 0.1f) corners.push_back({-8, 0, to.z});
        corners.push_back(to);
        return corners;
      }
      return std::vector<Vec3>{from, to};
    };
    return h;
  }
  // Plays the script for at most 1800 frames, 30 s. Scene and player stay as they are, so a second
  // call in a test goes on from where the first one ended.
  ScenarioRunner::Status Walk(const char* doc, ScenarioHooks hooks) {
    std::string err;
    auto s = Scenario::Parse(json::parse(doc), err);
    EXPECT_TRUE(s) << err;
    runner.emplace(*s, std::move(hooks));
    for (int i = 0; i < 60 * 30 && runner->Tick(scene) == ScenarioRunner::Status::Running; ++i) scene.Frame(1.0 / 60);
    return runner->status();
  }
  // Measured in x and z, like the volumes, so the two can be compared.
  float DistanceTo(GameObject& o) {
    const Vec3 d = player->transform().position() - o.transform().position();
    return std::hypot(d.x, d.z);
  }
  void SetUp() override {
    player = &scene.CreateObject("Player");
    player->setTag("Player");
    player->AddComponent<Walker>().finger = &finger;
  }
  Scene scene;
  FakeFinger finger;
  GameObject* player = nullptr;
  std::optional<ScenarioRunner> runner;
};

// The felled tree is 2 away and the standing one about 3.6, so distance alone would choose the
// felled one.
TEST_F(WalkTargets, AnObjectWhoseVolumesAreOffIsPassedOver) {
  GameObject& felled = Tree("Felled", {0, 0, 2});
  felled.GetComponent<Marker>()->open = false;
  GameObject& standing = Tree("Standing", {2, 0, -3});
  EXPECT_EQ(Walk(R"({"steps": [{"walkTo": {"tag": "Tree"}}]})", Hooks()), ScenarioRunner::Status::Done)
      << runner->failure();
  EXPECT_LE(DistanceTo(standing), 0.6f + 0.1f);
  // The player already stands at this tree, but with its volume off no target is left, so the walk
  // fails instead of counting as arrived.
  standing.GetComponent<Marker>()->open = false;
  EXPECT_EQ(Walk(R"({"steps": [{"walkTo": {"tag": "Tree"}, "timeout": 1}]})", Hooks()), ScenarioRunner::Status::Failed);
  EXPECT_NE(runner->failure().find("every active object tagged \"Tree\" has its volumes switched off"),
            std::string::npos)
      << runner->failure();
}

// The distances from the start are 1.4 to the one with no path, 4 by air but 20 on foot to the
// northern one, and 6.4 to the southern one, which must win.
TEST_F(WalkTargets, TheNearestIsTheNearestAlongAPath) {
  Tree("NorthByAir", {0, 0, 4});        // 4 away, but the path goes round by x = -8
  Tree("Unreachable", {1, 0, -1});      // nearest of all, no path
  GameObject& south = Tree("South", {5, 0, -4});  // about 6.4 away, straight there
  south.GetComponent<Marker>();
  // Set after the tree is made, because Tree leaves the Marker at its defaults.
  scene.Find("Unreachable")->GetComponent<Marker>()->reachable = false;
  EXPECT_EQ(Walk(R"({"steps": [{"walkTo": {"tag": "Tree"}}]})", Hooks()), ScenarioRunner::Status::Done)
      << runner->failure();
  EXPECT_LE(DistanceTo(south), 0.6f + 0.1f);
}

// Two walks to one tree: the first has a volume smaller than the default stopping distance, the
// second a volume wider than the distance asked for.
TEST_F(WalkTargets, AnObjectWithVolumesIsReachedInsideThemOrAsCloseAsAsked) {
  GameObject& tree = Tree("Oak", {0, 0, 2.5f});
  tree.GetComponent<Marker>()->radius = 0.4f;  // smaller than the 1.0 a point walk stops at
  EXPECT_EQ(Walk(R"({"steps": [{"walkTo": {"tag": "Tree"}}]})", Hooks()), ScenarioRunner::Status::Done);
  EXPECT_LE(DistanceTo(tree), 0.4f + 0.1f);
  // The walk has to end soon after it crosses the edge at 0.4; at 0.0625 a frame, reaching 0.2
  // would take about three frames more.
  EXPECT_GT(DistanceTo(tree), 0.2f) << "and no further";
  // Back to the start for the second walk, since the first left the player beside the tree.
  player->transform().setPosition({0, 0, 0});
  tree.GetComponent<Marker>()->radius = 2.0f;
  // The volume's edge is 2.0 from the tree, so without "within" the walk would end after about 0.5
  // units. The given 0.5 takes the place of the volume and brings the player closer.
  EXPECT_EQ(Walk(R"({"steps": [{"walkTo": {"tag": "Tree"}, "within": 0.5}]})", Hooks()), ScenarioRunner::Status::Done);
  EXPECT_LE(DistanceTo(tree), 0.5f + 0.1f) << "further in than the volume's edge";
  EXPECT_GT(DistanceTo(tree), 0.3f);
}

}  // namespace
}  // namespace av
