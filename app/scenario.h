#pragma once
// Scenario scripts: a JSON document {"steps": [...]} that drives the primary pointer the way a finger
// would, so that every feature can be shown end to end in the real game.
//
//   {"wait": 1.5}                 wait 1.5 s of game time
//   {"press": [x, y]}             finger down at screen pixels (origin bottom left, y up)
//   {"move": [x, y]}              finger moves
//   {"release": true}             finger up
//   {"key": "G"}                  a key goes down (and up on the next frame)
//   {"tap": "ButtonName"}         press and release on a named screen widget (waits for it to show)
//   {"walkTo": [x, z]}            walk to a world point
//   {"walkTo": {"tag": "T", "name": "N"}}  walk to the nearest active object with that tag (and name)
//   {"dump": "file.json"}         write the state dump now
//   {"expect": {"/pointer": matcher, ...}}  the state dump agrees (with "timeout": until it does)
// A matcher is a plain value (equality; numbers within 1e-6), or an object of checks:
// {"equals": v}, {"min": a, "max": b}, {"approx": v, "tol": t}, {"contains": v} (an array element or
// a substring), {"length": n}, {"exists": false}, {"not": v}, {"sameAs": "/another/pointer"} (equal to
// another value of the same dump).
// Any step may carry "timeout" in seconds of game time (default 30; for "expect" 0: it must hold at
// once unless a timeout is given). Each step takes at least one
// frame. A walk steers the finger along a path (from the navigation mesh when there is one) and lifts
// it once the player is inside a trigger volume of the target object or within 1.0 unit of the target
// ("within": d on a walkTo step sets another distance), or when the player touches the target's
// volume and the game holds it there (it has not moved for a second of dragging).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/scene.h"
#include "platform/scene/weak.h"

namespace av {

struct ScenarioStep {
  enum class Kind { Wait, Press, Move, Release, Key, Tap, WalkTo, Dump, Expect };
  Kind kind = Kind::Wait;
  double seconds = 0;        // Wait
  Vec2 point{0, 0};          // Press, Move; WalkTo point (x, z)
  std::string text;          // Key name, Tap widget name, Dump file, WalkTo tag
  std::string name;          // WalkTo object name (optional)
  bool toObject = false;     // WalkTo an object rather than a point
  // WalkTo `point` and arrive on entering this very object's volume (steps made by code, such as
  // the autoplay's; scripts name a tag).
  Weak<GameObject> targetObject;
  double timeout = 30;
  float within = 1.0f;       // WalkTo: arrived this close to the target (horizontally)
  bool ifAny = false;        // WalkTo an object: done at once when there is none ("ifAny": true)
  std::shared_ptr<nlohmann::json> expect;  // Expect: pointer -> matcher
  std::vector<std::string> expectKeys;      // Expect: the dump's top-level keys it reads
  std::string label;         // "step 3 (walkTo)" for messages
};

struct Scenario {
  std::vector<ScenarioStep> steps;
  // Parses a script; on error returns nothing and sets `error` to a message naming the step.
  static std::optional<Scenario> Parse(const nlohmann::json& doc, std::string& error);
  static std::optional<Scenario> Load(const std::string& file, std::string& error);
};

// What the runner needs from the rest of the game; every hook may be left empty.
struct ScenarioHooks {
  std::function<void(float x, float y)> pointerDown, pointerMove, pointerUp;
  std::function<bool(const std::string& key, bool down)> key;  // false: unknown key name
  // The centre, in screen pixels, of an active widget with that name.
  std::function<std::optional<Vec2>(const std::string& name)> findWidget;
  // Corner points of a walkable path, or nothing when there is no path; empty hook: straight line.
  std::function<std::optional<std::vector<Vec3>>(const Vec3& from, const Vec3& to)> findPath;
  // Whether `who` is inside a trigger volume of `target` (or its children).
  std::function<bool(GameObject& who, GameObject& target)> insideTrigger;
  // Whether `who`'s body touches a trigger volume of `target` at all (the game may hold the player
  // there: a pad's popup stops the walk at the first touch).
  std::function<bool(GameObject& who, GameObject& target)> touchingTrigger;
  std::function<float()> screenWidth;
  std::function<Vec2()> screenCentre;
  std::function<bool(const std::string& file, std::string& error)> dump;
  // The state dump as it is now: the parts that write `keys` (top-level names; empty: everything).
  std::function<nlohmann::json(const std::vector<std::string>& keys)> state;
};

// Checks `state` against {"/pointer": matcher, ...}; on a mismatch returns false and explains.
bool MatchState(const nlohmann::json& state, const nlohmann::json& expect, std::string& why);
// The top-level keys of the dump that an expectation reads (its pointers and those of its sameAs
// matchers).
std::vector<std::string> ExpectedKeys(const nlohmann::json& expect);

class ScenarioRunner {
 public:
  enum class Status { Running, Done, Failed };
  ScenarioRunner(Scenario s, ScenarioHooks hooks);

  // Called once per frame before the frame runs; feeds the pointer for this frame.
  Status Tick(Scene& scene);
  Status status() const { return status_; }
  const std::string& failure() const { return failure_; }
  std::size_t currentStep() const { return index_; }
  // Ends the run now, lifting the finger if it is down (the steps left are not run).
  void Stop();

 private:
  bool RunStep(Scene& scene, ScenarioStep& step);  // true when the step is finished
  bool Walk(Scene& scene, ScenarioStep& step);
  void Fail(const ScenarioStep& step, const std::string& why);
  void Lift();

  Scenario script_;
  ScenarioHooks hooks_;
  std::size_t index_ = 0;
  Status status_ = Status::Running;
  std::string failure_;
  // Per-step state.
  bool begun_ = false;
  double started_ = 0;
  int phase_ = 0;
  bool fingerDown_ = false;
  Vec2 finger_{0, 0}, anchor_{0, 0};
  Vec2 tapAt_{0, 0};
  std::vector<Vec3> path_;
  std::size_t pathIndex_ = 0;
  double pathPlannedAt_ = -1;
  Vec3 pathTarget_{0, 0, 0};
  bool noPath_ = false;
  double dragStartedAt_ = 0;
  Vec3 dragStartPos_{0, 0, 0};
};

}  // namespace av
