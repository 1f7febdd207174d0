#pragma once
// Keyframe animation of primitive rigs, driven by a state machine with named parameters.
//
// An animation controller (asset kind "animcontroller", file "<path>.anim.json", e.g. the asset
// "Animations/Character" is content/Animations/Character.anim.json) holds:
//   "parameters":  [{"name": "Running", "type": "trigger" | "bool" | "int" | "float", "default": v}]
//   "clips":       {"Run": {"length": 0.6, "relative": true,
//                           "curves": [{"part": "ArmL", "property": "position" | "rotation" | "scale",
//                                       "interpolation": "linear" | "smooth",
//                                       "keys": [[0, [x, y, z]], [0.3, [x, y, z]], ...]}],
//                           "events": [{"time": 0.15, "function": "FeetTouch", "int": 1, "string": ""}]}}
//   "states":      [{"name": "Run", "clip": "Run", "loop": true, "speed": 1}]
//   "defaultState": "Idle"   (the first state when absent)
//   "transitions": [{"from": "Any" | state, "to": state, "exitTime": 1.0, "offset": 0,
//                    "canTransitionToSelf": false,
//                    "conditions": [{"parameter": "Running", "mode": "trigger"}]}]
// Condition modes: "trigger" (a set trigger), "if" / "ifNot" (a bool), "equals" / "notEqual" /
// "greater" / "less" with "value" (an int or float parameter).
//
// Curves move named descendants of the animator's object ("Body", "ArmL", ...; "A/B" walks direct
// children by name, a plain name is searched depth-first, "" is the animator's object itself).
// Rotations are Euler degrees. In a "relative" clip the values are offsets from the part's rest
// pose (position added, rotation applied after the rest rotation, scale multiplied); otherwise they
// are the local values themselves. A property some clip of the controller animates goes back to its
// rest value in states whose clip leaves it alone. Parts that do not exist are skipped.
//
// Each frame the AnimSystem (a SceneSystem, AfterUpdate, scaled game time) steps every enabled
// animator: transitions whose conditions hold are taken first (any-state ones before those of the
// current state, each list in file order; a trigger is consumed by the transition it fires), then
// the state's time advances by deltaTime x animator speed x state speed, taking exit-time
// transitions at the exact moment they come due (normalised time reaching the exit time; in a
// looping state an exit time below 1 comes round again on every pass), firing the clip's events once per pass over their
// time (also when one step jumps over them or loops the clip several times), and the pose is written.
// Events go to every enabled component on the animator's object that implements
// AnimationEventListener, in component order.
//
// Malformed controller files throw AssetError naming the file, the JSON pointer and what was
// expected there.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/assets/assets.h"
#include "platform/scene/registry.h"

namespace av {

// ---- the asset

enum class AnimParamType { Trigger, Bool, Int, Float };
enum class AnimProperty { Position, Rotation, Scale };
enum class AnimInterpolation { Linear, Smooth };
enum class AnimConditionMode { Trigger, If, IfNot, Equals, NotEqual, Greater, Less };

struct AnimKey {
  float time = 0;
  Vec3 value{0, 0, 0};
};

struct AnimCurve {
  std::string part;
  AnimProperty property = AnimProperty::Position;
  AnimInterpolation interpolation = AnimInterpolation::Linear;
  std::vector<AnimKey> keys;  // time ascending, at least one
  // The value at `time` (seconds): the first key's before it, the last key's after it.
  Vec3 Sample(float time) const;
};

// An event of a clip: at `time` seconds it calls `function` with an integer and a text.
struct AnimClipEvent {
  float time = 0;
  std::string function;
  int intParameter = 0;
  std::string stringParameter;
};

struct AnimClip {
  std::string name;
  float length = 1;  // seconds, > 0
  bool relative = false;
  std::vector<AnimCurve> curves;
  std::vector<AnimClipEvent> events;  // time ascending
};

struct AnimParamDef {
  std::string name;
  AnimParamType type = AnimParamType::Trigger;
  float defaultValue = 0;  // bools 0/1, ints whole numbers
};

struct AnimCondition {
  int parameter = 0;  // index into parameters
  AnimConditionMode mode = AnimConditionMode::Trigger;
  float value = 0;
};

struct AnimTransition {
  int from = -1;  // state index, -1: any state
  int to = 0;
  bool hasExitTime = false;
  float exitTime = 0;  // normalised time of the source state
  float offset = 0;    // normalised start time in the target
  bool canTransitionToSelf = false;
  std::vector<AnimCondition> conditions;
};

struct AnimState {
  std::string name;
  int clip = 0;  // index into clips
  bool loop = false;
  float speed = 1;
};

class AnimatorController {
 public:
  // Reads a controller; throws AssetError naming `file`, the JSON pointer and the expectation.
  static std::shared_ptr<const AnimatorController> FromJson(const nlohmann::json& j, const std::string& file);

  std::string name;  // the asset path, when loaded as an asset
  std::vector<AnimParamDef> parameters;
  std::vector<AnimClip> clips;
  std::vector<AnimState> states;
  std::vector<AnimTransition> transitions;
  int defaultState = 0;

  int FindState(std::string_view stateName) const;      // -1 when absent
  int FindParameter(std::string_view paramName) const;  // -1 when absent
};

template <>
struct AssetKindOf<AnimatorController> {
  static constexpr const char* value = "animcontroller";
};

// ---- events

// What a clip event delivers: the function it names, its integer and its text, and where it came from.
struct AnimationEvent {
  std::string functionName;
  int intParameter = 0;
  std::string stringParameter;
  float time = 0;  // seconds into the clip
  std::string stateName;
};

// Implemented by components that take the animation events of the animator on their object.
class AnimationEventListener {
 public:
  virtual ~AnimationEventListener() = default;
  virtual void OnAnimationEvent(const AnimationEvent& e) = 0;
};

// ---- the component

class Animator : public Component {
 public:
  AssetRef<AnimatorController> controller;
  float speed = 1;  // playback speed multiplier (0 holds the pose; negative counts as 0)
  AV_FIELDS(Animator, controller, speed)

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  // Replaces the controller (parameters back to their defaults, the default state from its start).
  void SetController(std::shared_ptr<const AnimatorController> c, std::string path = {});
  const AnimatorController* controllerAsset() const { return controller.get(); }

  // Parameters. Names the controller does not declare, or of another type, are ignored (getters
  // return false / 0).
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  bool GetTrigger(std::string_view name) const;  // set and not yet consumed
  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;
  void SetInteger(std::string_view name, int value);
  int GetInteger(std::string_view name) const;
  void SetFloat(std::string_view name, float value);
  float GetFloat(std::string_view name) const;
  bool HasParameter(std::string_view name) const;

  // Switches to `stateName` at once, at `normalizedTime` of its clip (0 = start, 1 = end; a looping
  // state takes any value, 2.25 posing as 0.25; a one-shot state is held to 0..1). Events at the
  // starting point fire with the next step. `layer` -1 or 0 is the (only) base layer; any other layer throws
  // std::out_of_range naming "layer". Returns false, changing nothing, when there is no such state.
  bool Play(std::string_view stateName, int layer = -1, float normalizedTime = 0);

  // The current state: its name ("" without a controller), its normalised time (whole loops count:
  // 2.25 is a quarter into the third pass), and whether it is `stateName`.
  const std::string& currentStateName() const;
  float normalizedTime() const;
  float stateTime() const { return static_cast<float>(time_); }  // seconds into the state's clip, whole loops included
  bool IsInState(std::string_view stateName) const { return currentStateName() == stateName; }

  // Advances by `deltaTime` game seconds (the AnimSystem calls this each frame).
  void Step(double deltaTime);
  // Writes the current pose to the parts now.
  void ApplyPose();

 private:
  struct Binding {
    std::string part;
    AnimProperty property;
    Weak<Transform> target;
    bool resolved = false;
    Vec3 restPosition{0, 0, 0};
    Quat restRotation{1, 0, 0, 0};
    Vec3 restScale{1, 1, 1};
  };
  void Init();
  void EnterState(int state, float normalizedTime);
  bool TryTransitions();
  double DueTime(const AnimTransition& t) const;  // when an exit-time transition may next be taken
  bool ConditionsHold(const AnimTransition& t) const;
  void Take(const AnimTransition& t);
  // Advances the current state's time to `to`, firing events; false when an event handler switched
  // the state or destroyed the animator.
  bool AdvanceTo(double to);
  bool Fire(const AnimClipEvent& e, const AnimState& s);
  const AnimState* state() const;
  const AnimClip* clip() const;
  Binding* BindingFor(const std::string& part, AnimProperty p);
  Transform* Resolve(Binding& b);

  std::shared_ptr<const AnimatorController> active_;  // what the runtime state below belongs to
  std::vector<float> params_;
  int state_ = -1;
  double time_ = 0;  // seconds into the state, whole loops included
  bool includeStart_ = false;  // events at the entry time still due
  unsigned generation_ = 0;    // bumped on every state change
  std::vector<Binding> bindings_;
  std::vector<std::vector<int>> curveBindings_;  // per clip, per binding: curve index or -1
};

// Steps every enabled animator of its scene after Update (scaled game time). The first animator that
// wakes in a scene installs it; Install() does it explicitly.
class AnimSystem : public SceneSystem {
 public:
  static AnimSystem& Install(Scene& scene);
  void AfterUpdate(Scene& scene) override;
  void Add(Animator& a);
  void Remove(Animator& a);
  std::size_t animatorCount() const;

 private:
  std::vector<Weak<Animator>> animators_;
  bool stepping_ = false;
};

// Registers the "Animator" component type.
void RegisterAnimComponents(ComponentRegistry& r);
// Registers the "animcontroller" asset kind (".anim.json"). Call before loading templates that use it.
void RegisterAnimAssets(Assets& assets);
// The state dump's "animators": per enabled animator, its object, controller, state, normalised time,
// speed and parameters.
void DumpAnim(Scene& scene, nlohmann::json& out);

}  // namespace av
