// The animator's state machine, its pose writing, the system that steps it and the registrations.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/anim/anim.h"

namespace av {

namespace {

// Events due "at" a time are taken within this much of it, so that frame sums that land a hair short
// of an event's time still fire it in that frame (the window moves with the time: still once per pass).
constexpr double kEventSlack = 1e-5;
// Most loop passes one step fires events for (a stalled frame over a very short clip).
constexpr long long kMaxPasses = 1000;
// Most exit-time transitions one step takes (a chain of zero-length waits cannot spin for ever).
constexpr int kMaxChainedTransitions = 16;

// Walks depth-first in child order: a child is tested first, then its whole subtree, then the next
// sibling, so the first match in that order wins when names repeat. `t` itself is not tested, and
// a destroyed child is passed over together with everything below it.
Transform* FindDescendant(Transform& t, std::string_view name) {
  for (Transform* ch : t.children()) {
    if (ch->gameObject().destroyed()) continue;
    if (ch->gameObject().name() == name) return ch;
    if (Transform* d = FindDescendant(*ch, name)) return d;
  }
  return nullptr;
}

// For "Arm/Hand" the first round looks up "Arm" and leaves "Hand"; the second looks up "Hand" and
// leaves nothing, which ends the walk. A step that is not found makes `t` null and ends it early
// with null.
Transform* FindPart(Transform& root, std::string_view part) {
  if (part.empty()) return &root;
  if (part.find('/') == std::string_view::npos) return FindDescendant(root, part);
  Transform* t = &root;
  while (t && !part.empty()) {
    const auto slash = part.find('/');
    const std::string_view step = part.substr(0, slash);
    t = t->Find(step);
    part = slash == std::string_view::npos ? std::string_view() : part.substr(slash + 1);
  }
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up

void Animator::Awake() {
  AnimSystem::Install(scene());
  Init();
}

// Add ignores an animator it already lists, so enabling one again does not make it step twice per
// frame.
void Animator::OnEnable() { AnimSystem::Install(scene()).Add(*this); }

void Animator::OnDisable() {
  // Looks the system up instead of installing it, so disabling an animator cannot create one.
  if (auto* s = scene().GetSystem<AnimSystem>()) s->Remove(*this);
}

void Animator::SetController(std::shared_ptr<const AnimatorController> c, std::string path) {
  // The name has to be read here, before the next line moves `c` away.
  controller.path = path.empty() && c ? c->name : std::move(path);
  controller.asset = std::move(c);
  Init();
}

// Rebuilds all runtime state from `controller.asset`. Step and Play also call it when they see
// that the asset differs from `active_`, which is how a controller assigned straight to the field
// gets picked up.
void Animator::Init() {
  // Parts the previous controller moved go back to their rest pose.
  for (Binding& b : bindings_)
    if (Transform* t = b.target.get()) {
      t->setLocalPosition(b.restPosition);
      t->setLocalRotation(b.restRotation);
      t->setLocalScale(b.restScale);
    }
  bindings_.clear();
  curveBindings_.clear();
  // The animator keeps its own share of the asset: `params_`, `state_` and the curve indices below
  // are positions in this controller and would mean nothing in another one.
  active_ = controller.asset;
  params_.clear();
  state_ = -1;
  time_ = 0;
  // Counted even when no controller follows, so that an event being delivered right now notices
  // the change and its step stops.
  ++generation_;
  if (!active_) return;
  for (const AnimParamDef& p : active_->parameters) params_.push_back(p.defaultValue);
  // All bindings are gathered before the tables below are built, because each table has one entry
  // per binding of the whole controller, not just of its own clip.
  for (const AnimClip& clip : active_->clips)
    for (const AnimCurve& curve : clip.curves) BindingFor(curve.part, curve.property);
  // Per clip, per binding: the clip's curve for it, or -1 (the part rests).
  for (const AnimClip& clip : active_->clips) {
    // With bindings {ArmL rotation, Body position}, a clip holding a single curve for Body
    // position gets {-1, 0}. If a clip has two curves for the same part and property, the later
    // one is used.
    std::vector<int> curveOf(bindings_.size(), -1);
    for (std::size_t k = 0; k < clip.curves.size(); ++k)
      for (std::size_t i = 0; i < bindings_.size(); ++i)
        if (bindings_[i].part == clip.curves[k].part && bindings_[i].property == clip.curves[k].property)
          curveOf[i] = static_cast<int>(k);
    curveBindings_.push_back(std::move(curveOf));
  }
  // Entering the default state and writing its pose at once means the object shows that pose
  // before the first step.
  EnterState(active_->defaultState, 0);
  ApplyPose();
}

// Finds or creates the one binding for a part and property. The returned pointer holds until the
// next binding is added, since the vector may then move its elements.
Animator::Binding* Animator::BindingFor(const std::string& part, AnimProperty p) {
  for (Binding& b : bindings_)
    if (b.part == part && b.property == p) return &b;
  Binding b;
  b.part = part;
  b.property = p;
  bindings_.push_back(std::move(b));
  return &bindings_.back();
}

// Finds the binding's part lazily. A part that was not found is not searched for again until
// EnterState clears `resolved`, which spares a tree walk every frame; a part that was found and
// then destroyed is searched for again at once.
Transform* Animator::Resolve(Binding& b) {
  if (Transform* t = b.target.get()) return t;
  if (b.resolved && !b.target.expired()) return nullptr;  // looked for since the last state change
  b.resolved = true;
  Transform* t = FindPart(transform(), b.part);
  b.target = Weak<Transform>(t);
  if (t) {
    b.restPosition = t->localPosition();
    b.restRotation = t->localRotation();
    b.restScale = t->localScale();
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// Parameters

namespace {
// Index of a parameter of exactly this type, or -1 without a controller, for an unknown name or
// for another type. The same index serves `params_`, which Init fills in declaration order.
int Param(const AnimatorController* c, std::string_view name, AnimParamType type) {
  if (!c) return -1;
  const int i = c->FindParameter(name);
  return i >= 0 && c->parameters[i].type == type ? i : -1;
}
}  // namespace

void Animator::SetTrigger(std::string_view name) {
  // The trigger stays set across steps until Take consumes it or ResetTrigger clears it.
  if (int i = Param(active_.get(), name, AnimParamType::Trigger); i >= 0) params_[i] = 1;
}
void Animator::ResetTrigger(std::string_view name) {
  if (int i = Param(active_.get(), name, AnimParamType::Trigger); i >= 0) params_[i] = 0;
}
bool Animator::GetTrigger(std::string_view name) const {
  const int i = Param(active_.get(), name, AnimParamType::Trigger);
  return i >= 0 && params_[i] > 0.5f;
}
void Animator::SetBool(std::string_view name, bool value) {
  if (int i = Param(active_.get(), name, AnimParamType::Bool); i >= 0) params_[i] = value ? 1.f : 0.f;
}
bool Animator::GetBool(std::string_view name) const {
  const int i = Param(active_.get(), name, AnimParamType::Bool);
  return i >= 0 && params_[i] > 0.5f;
}
void Animator::SetInteger(std::string_view name, int value) {
  // Values of every type are kept as floats, so whole numbers are exact up to 16777216; 16777217
  // would read back as 16777216.
  if (int i = Param(active_.get(), name, AnimParamType::Int); i >= 0) params_[i] = static_cast<float>(value);
}
int Animator::GetInteger(std::string_view name) const {
  const int i = Param(active_.get(), name, AnimParamType::Int);
  return i >= 0 ? static_cast<int>(std::lround(params_[i])) : 0;
}
void Animator::SetFloat(std::string_view name, float value) {
  if (int i = Param(active_.get(), name, AnimParamType::Float); i >= 0) params_[i] = value;
}
float Animator::GetFloat(std::string_view name) const {
  const int i = Param(active_.get(), name, AnimParamType::Float);
  return i >= 0 ? params_[i] : 0.f;
}
bool Animator::HasParameter(std::string_view name) const { return active_ && active_->FindParameter(name) >= 0; }

// ---------------------------------------------------------------------------------------------
// States

const AnimState* Animator::state() const {
  return active_ && state_ >= 0 ? &active_->states[static_cast<std::size_t>(state_)] : nullptr;
}
const AnimClip* Animator::clip() const {
  const AnimState* s = state();
  return s ? &active_->clips[static_cast<std::size_t>(s->clip)] : nullptr;
}

const std::string& Animator::currentStateName() const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string none;
  const AnimState* s = state();
  return s ? s->name : none;
}

float Animator::normalizedTime() const {
  const AnimClip* c = clip();
  // Not wrapped: 1.35 s into a looping 0.6 s clip gives 2.25.
  return c ? static_cast<float>(time_ / c->length) : 0.f;
}

// `s` must be a valid state index. A negative or non-finite start counts as 0, and a start above 1
// is cut to 1 unless the state loops: 2.25 in a looping 0.6 s clip starts at 1.35 s.
void Animator::EnterState(int s, float normalized) {
  state_ = s;
  const AnimState& st = active_->states[static_cast<std::size_t>(s)];
  const AnimClip& c = active_->clips[static_cast<std::size_t>(st.clip)];
  if (!std::isfinite(normalized) || normalized < 0) normalized = 0;
  if (!st.loop && normalized > 1) normalized = 1;
  time_ = static_cast<double>(normalized) * c.length;
  includeStart_ = true;
  // Bumped even when the same state is entered again, so Fire can tell a restart from no change.
  ++generation_;
  // Parts that were missing may exist now (a tool put in the hand).
  for (Binding& b : bindings_)
    if (!b.target.get()) b.resolved = false;
}

bool Animator::Play(std::string_view stateName, int layer, float normalized) {
  if (layer != -1 && layer != 0)
    throw std::out_of_range("layer: an animator has the base layer only (-1 or 0), not " + std::to_string(layer));
  // Has to come before the lookup, so that the name is searched in the controller now assigned.
  if (controller.asset != active_) Init();
  if (!active_) return false;
  const int s = active_->FindState(stateName);
  if (s < 0) return false;
  EnterState(s, normalized);
  ApplyPose();
  return true;
}

// All conditions must hold; an empty list holds. Triggers are merely read here and stay set, so a
// transition that fails on another condition does not use them up.
bool Animator::ConditionsHold(const AnimTransition& t) const {
  for (const AnimCondition& c : t.conditions) {
    const float v = params_[static_cast<std::size_t>(c.parameter)];
    bool ok = false;
    switch (c.mode) {
      case AnimConditionMode::Trigger:
      case AnimConditionMode::If: ok = v > 0.5f; break;
      case AnimConditionMode::IfNot: ok = v <= 0.5f; break;
      case AnimConditionMode::Equals: ok = v == c.value; break;
      case AnimConditionMode::NotEqual: ok = v != c.value; break;
      case AnimConditionMode::Greater: ok = v > c.value; break;
      case AnimConditionMode::Less: ok = v < c.value; break;
    }
    if (!ok) return false;
  }
  return true;
}

// Clears the triggers this transition tested, then enters the target. They are cleared before the
// self-transition check, otherwise a trigger answered by staying would fire again on the next
// step. A transition that names its source state may restart that state.
void Animator::Take(const AnimTransition& t) {
  for (const AnimCondition& c : t.conditions)
    if (c.mode == AnimConditionMode::Trigger) params_[static_cast<std::size_t>(c.parameter)] = 0;
  // A trigger that asks for the state already playing is answered by staying in it.
  if (t.from < 0 && t.to == state_ && !t.canTransitionToSelf) return;
  EnterState(t.to, t.offset);
}

// Takes at most one transition per call: pass 0 tries the any-state ones, pass 1 those of the
// current state. An any-state trigger answered by staying counts as taken, so pass 1 is then
// skipped.
bool Animator::TryTransitions() {
  for (int pass = 0; pass < 2; ++pass) {
    for (const AnimTransition& t : active_->transitions) {
      if (pass == 0 ? t.from != -1 : t.from != state_) continue;
      if (t.hasExitTime) continue;  // taken while the time advances, at the moment it comes due
      if (!ConditionsHold(t)) continue;
      Take(t);
      return true;
    }
  }
  return false;
}

// In a looping 2 s clip with exit time 0.5, the exit points are 1, 3, 5 and so on; at 3.5 s the
// result is 1 + 2 x 2 = 5. Within the slack after an exit point that point still counts. In the
// other cases a point already passed is due now.
double Animator::DueTime(const AnimTransition& t) const {
  const AnimState& s = *state();
  const double L = clip()->length;
  const double at = static_cast<double>(t.exitTime) * L;
  // A looping state with an exit time below 1 may leave at that point of any pass: the next one
  // from now (a transition whose conditions turn true later waits for the next pass).
  if (s.loop && t.exitTime < 1 && time_ > at + kEventSlack) {
    const double passes = std::ceil((time_ - at - kEventSlack) / L);
    return at + passes * L;
  }
  return std::max(time_, at);
}

// Delivers one event and tells the caller whether it may go on: false once a handler has destroyed
// or disabled the animator, changed its state or swapped its controller. The event is built from
// copies, so it stays valid if a handler releases the controller.
bool Animator::Fire(const AnimClipEvent& e, const AnimState& s) {
  const Life me = life();
  const unsigned gen = generation_;
  AnimationEvent ev{e.function, e.intParameter, e.stringParameter, e.time, s.name};
  const auto& comps = gameObject().components();
  // Walked by index because a handler may add components while the loop runs.
  for (std::size_t i = 0; i < comps.size(); ++i) {
    Component* c = comps[i].get();
    if (c->destroyed() || !c->isActiveAndEnabled()) continue;
    if (auto* l = dynamic_cast<AnimationEventListener*>(c)) {
      l->OnAnimationEvent(ev);
      // Checked straight after each handler: once the animator is destroyed, none of its members
      // may be read.
      if (!IsAlive(me)) return false;
    }
  }
  return generation_ == gen && isActiveAndEnabled() && active_ == controller.asset;
}

// Fires the events in the window from just after the old time up to and including `to`. In a
// looping 0.6 s clip with an event at 0.15, going from 0.5 to 0.8 covers passes 0 and 1 and fires
// once, at 0.75. After a false result the caller must not touch the animator, which may be gone.
bool Animator::AdvanceTo(double to) {
  const AnimState& s = *state();
  const AnimClip& c = *clip();
  const double from = time_;
  // The lower bound equals the previous call's upper bound, so no event falls into both windows.
  // Right after entering a state it lies just below the start instead, which lets an event at the
  // starting point fire.
  const double lo = includeStart_ ? from - kEventSlack : from + kEventSlack;
  const double hi = to + kEventSlack;
  includeStart_ = false;
  if (!c.events.empty() && hi > lo) {
    const double L = c.length;
    long long first = 0, last = 0;
    if (s.loop) {
      first = static_cast<long long>(std::floor(lo / L));
      last = static_cast<long long>(std::floor(hi / L));
      // Drops the oldest passes and keeps the latest; the state's time still advances in full.
      if (last - first > kMaxPasses) first = last - kMaxPasses;
    }
    for (long long k = first; k <= last; ++k) {
      for (const AnimClipEvent& e : c.events) {
        const double at = static_cast<double>(k) * L + e.time;
        if (at <= lo || at > hi) continue;
        // A handler that asks for the time sees the moment of its event. The minimum keeps an
        // event taken through the slack from pushing the time past `to`.
        time_ = std::min(at, to);
        if (!Fire(e, s)) return false;
      }
    }
  }
  time_ = to;
  return true;
}

// Takes at most one condition-only transition, then spends the frame's time in pieces, each ending
// at an exit-time transition or at the end of the frame. A zero delta still takes transitions and
// writes the pose.
void Animator::Step(double deltaTime) {
  if (controller.asset != active_) Init();
  if (!state()) return;
  TryTransitions();
  double remaining = deltaTime > 0 ? deltaTime : 0;
  for (int chain = 0; chain <= kMaxChainedTransitions; ++chain) {
    // Worked out anew in each round, since the state just entered may have a different speed.
    const double factor = static_cast<double>(std::max(0.f, speed)) * state()->speed;
    const double end = factor > 0 ? time_ + remaining * factor : time_;
    // The first exit-time transition that comes due within this step, with its conditions holding
    // (one already due is taken even while the clip stands still).
    const AnimTransition* due = nullptr;
    // Starts as the end of the step, so later transitions are ignored while one due exactly at the
    // end still counts. Among equal times the first in file order wins.
    double dueAt = end;
    for (const AnimTransition& t : active_->transitions) {
      if (t.from != state_ || !t.hasExitTime || !ConditionsHold(t)) continue;
      const double at = DueTime(t);
      if (at <= dueAt && (!due || at < dueAt)) {
        due = &t;
        dueAt = at;
      }
    }
    if (!due) {
      if (end > time_ && !AdvanceTo(end)) return;  // an event handler took over (Play, destroy, disable)
      break;
    }
    const double start = time_;
    if (!AdvanceTo(dueAt)) return;
    // Converts clip time back to game time. At factor 2 with 0.1 s left, an exit 0.05 s ahead in
    // the clip uses 0.025 s, and the next state gets the other 0.075 s.
    if (factor > 0) remaining = std::max(0.0, remaining - (dueAt - start) / factor);
    // `due` still points into the live controller, because AdvanceTo returns false if a handler
    // replaced it.
    Take(*due);
  }
  // Also reached when the chain limit stops the loop; the time left over is then dropped.
  ApplyPose();
}

// ---------------------------------------------------------------------------------------------
// Pose

void Animator::ApplyPose() {
  const AnimClip* c = clip();
  if (!c) return;
  const AnimState& s = *state();
  double t = time_;
  if (s.loop) {
    // A time of 1.35 s in a 0.6 s clip samples the curves at 0.15 s.
    t = std::fmod(t, static_cast<double>(c->length));
    if (t < 0) t += c->length;
  } else {
    // The time of a one-shot state keeps growing past its clip, which is how exit times above 1
    // come due; the clamp holds the last pose meanwhile.
    t = std::clamp(t, 0.0, static_cast<double>(c->length));
  }
  const std::vector<int>& curveOf = curveBindings_[static_cast<std::size_t>(s.clip)];
  for (std::size_t bi = 0; bi < bindings_.size(); ++bi) {
    Binding& b = bindings_[bi];
    Transform* tr = Resolve(b);
    if (!tr) continue;
    // Without a curve in this clip the rest value is written rather than nothing, so the previous
    // state's pose does not linger on the part.
    const AnimCurve* curve = curveOf[bi] >= 0 ? &c->curves[static_cast<std::size_t>(curveOf[bi])] : nullptr;
    switch (b.property) {
      case AnimProperty::Position:
        if (!curve) tr->setLocalPosition(b.restPosition);
        else tr->setLocalPosition(c->relative ? b.restPosition + curve->Sample(static_cast<float>(t)) : curve->Sample(static_cast<float>(t)));
        break;
      case AnimProperty::Rotation:
        if (!curve) tr->setLocalRotation(b.restRotation);
        else tr->setLocalRotation(c->relative ? b.restRotation * Euler(curve->Sample(static_cast<float>(t))) : Euler(curve->Sample(static_cast<float>(t))));
        break;
      case AnimProperty::Scale:
        if (!curve) tr->setLocalScale(b.restScale);
        else tr->setLocalScale(c->relative ? b.restScale * curve->Sample(static_cast<float>(t)) : curve->Sample(static_cast<float>(t)));
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The system

AnimSystem& AnimSystem::Install(Scene& scene) {
  if (auto* s = scene.GetSystem<AnimSystem>()) return *s;
  return static_cast<AnimSystem&>(scene.AdoptSystem(std::make_unique<AnimSystem>()));
}

void AnimSystem::Add(Animator& a) {
  for (auto& w : animators_)
    if (w.get() == &a) return;
  animators_.emplace_back(&a);
}

void AnimSystem::Remove(Animator& a) {
  // The slot is emptied first and erased only outside a walk: erasing during AfterUpdate would
  // shift later animators into positions already visited, and they would miss a frame.
  for (auto& w : animators_)
    if (w.get() == &a) w.reset();
  if (!stepping_)
    animators_.erase(std::remove_if(animators_.begin(), animators_.end(), [](const Weak<Animator>& w) { return !w.get(); }),
                     animators_.end());
}

std::size_t AnimSystem::animatorCount() const {
  std::size_t n = 0;
  for (auto& w : animators_)
    if (w.get()) ++n;
  return n;
}

void AnimSystem::AfterUpdate(Scene& scene) {
  const double dt = scene.clock().deltaTime();
  stepping_ = true;
  // Animators that appear during the walk (made by an event handler) start stepping next frame.
  const std::size_t n = animators_.size();
  // Walked by index because Add may grow the vector during a step, which would invalidate
  // iterators.
  for (std::size_t i = 0; i < n; ++i) {
    // Looked up at its turn, since the handlers of an earlier animator may have destroyed or
    // disabled this one.
    Animator* a = animators_[i].get();
    if (a && a->isActiveAndEnabled()) a->Step(dt);
  }
  stepping_ = false;
  animators_.erase(std::remove_if(animators_.begin(), animators_.end(), [](const Weak<Animator>& w) { return !w.get(); }),
                   animators_.end());
}

// ---------------------------------------------------------------------------------------------
// Registration and the dump

void RegisterAnimComponents(ComponentRegistry& r) {
  // The check lets this be called more than once on the same registry.
  if (!r.Find("Animator")) r.Register<Animator>("Animator");
}

void DumpAnim(Scene& scene, nlohmann::json& out) {
  nlohmann::json list = nlohmann::json::array();
  for (Animator* a : scene.FindComponents<Animator>()) {
    nlohmann::json params = nlohmann::json::object();
    // The names come from the assigned controller but the values from the running one, so a
    // controller set directly on the field shows false or 0 for parameters the running one lacks
    // until Step or Play picks it up.
    if (const AnimatorController* c = a->controllerAsset()) {
      for (const AnimParamDef& p : c->parameters) {
        switch (p.type) {
          case AnimParamType::Trigger: params[p.name] = a->GetTrigger(p.name); break;
          case AnimParamType::Bool: params[p.name] = a->GetBool(p.name); break;
          case AnimParamType::Int: params[p.name] = a->GetInteger(p.name); break;
          case AnimParamType::Float: params[p.name] = a->GetFloat(p.name); break;
        }
      }
    }
    list.push_back({{"object", a->gameObject().name()},
                    {"controller", a->controller.path},
                    {"state", a->currentStateName()},
                    {"normalizedTime", a->normalizedTime()},
                    {"speed", a->speed},
                    {"parameters", params}});
  }
  out["animators"] = std::move(list);
}

}  // namespace av
