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
//                                          whose trigger volumes are not all switched off
//   {"dump": "file.json"}         write the state dump now
//   {"expect": {"/pointer": matcher, ...}}  the state dump agrees (with "timeout": until it does)
//   {"repeat": [steps...], "until": {"/pointer": matcher, ...}, "times": n}
//                                 run the steps again and again until the state dump agrees (checked
//                                 before every round); fails when it still does not after n rounds.
//                                 Without "until", runs exactly n rounds.
// A matcher is a plain value (equality; numbers within 1e-6), or an object of checks:
// {"equals": v}, {"min": a, "max": b}, {"approx": v, "tol": t}, {"contains": v} (an array element or
// a substring), {"length": n}, {"exists": false}, {"not": v}, {"sameAs": "/another/pointer"} (equal to
// another value of the same dump).
// Any step may carry "timeout" in seconds of game time (default 30; for "expect" 0: it must hold at
// once unless a timeout is given). Each step takes at least one
// frame. A walk steers the finger along a path (from the navigation mesh when there is one) and lifts
// it within 1.0 unit of a target point ("within": d sets another distance). A walk to an object ends
// once the player is inside one of its trigger volumes (with "within": once that close to it), or
// when the player touches such a volume and the game holds it there (it has not moved for a second
// of dragging); an object without trigger volumes is reached at the distance. Objects
// whose trigger volumes are all switched off (a felled tree) are not walked to, and of the others
// the walk takes the nearest along a walkable path (re-chosen every half second).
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
  static constexpr int kMaxRounds = 1000;        // Repeat: "times" at most
  static constexpr int kMaxRepeatNesting = 8;    // repeats inside repeats
  enum class Kind { Wait, Press, Move, Release, Key, Tap, WalkTo, Dump, Expect, Repeat };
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
  bool withinGiven = false;  // WalkTo: "within" was written (an object with a volume is then also
                             // reached at that distance)
  bool ifAny = false;        // WalkTo an object: done at once when there is none ("ifAny": true)
  std::shared_ptr<nlohmann::json> expect;  // Expect: pointer -> matcher; Repeat: its "until" (or none)
  std::vector<std::string> expectKeys;      // Expect, Repeat: the dump's top-level keys it reads
  std::vector<ScenarioStep> body;           // Repeat: the steps of one round
  int times = 0;                            // Repeat: the most rounds
  std::string label;         // "step 3 (walkTo)", "step 4.2 (expect)" inside step 4, for messages
};

struct Scenario {
  // Objects and arrays in a script file nest at most this deep (the steps array is at depth 2).
  static constexpr int kMaxDepth = 64;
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
  // Whether `target` (or its children) has trigger volumes at all, and whether one of them is on.
  struct Volumes {
    bool any = false;
    bool on = false;
  };
  std::function<Volumes(GameObject& target)> volumes;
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
  // The top-level step running now (a repeat counts as one).
  std::size_t currentStep() const { return frames_.empty() ? script_.steps.size() : frames_.front().index; }
  // Ends the run now, lifting the finger if it is down (the steps left are not run).
  void Stop();

 private:
  // The steps being run: the script, and the body of each repeat entered.
  struct Frame {
    std::vector<ScenarioStep>* steps = nullptr;
    std::size_t index = 0;
    ScenarioStep* loop = nullptr;  // the repeat step whose body this is
    int rounds = 0;                // rounds finished
  };
  bool RunStep(Scene& scene, ScenarioStep& step);  // true when the step is finished
  bool Walk(Scene& scene, ScenarioStep& step);
  // The object a walk goes to: the nearest along a path (planning that path), else the nearest.
  GameObject* ChooseTarget(const std::vector<GameObject*>& open, const Vec3& from, GameObject* kept, double now);
  // Enters and leaves repeats until a plain step is next; false when the script is over or failed.
  bool Settle();
  bool UntilHolds(const ScenarioStep& repeat, std::string& why);
  void Fail(const ScenarioStep& step, const std::string& why);
  void Lift();

  Scenario script_;
  ScenarioHooks hooks_;
  std::vector<Frame> frames_;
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
  Weak<GameObject> walkTarget_;
  double dragStartedAt_ = 0;
  Vec3 dragStartPos_{0, 0, 0};
};

}  // namespace av
