/*
 * Keeps a tree of objects with cached world poses and drives their components from waking through
 * frame steps to destruction. Transform setters only mark matrices stale; the next read recomputes
 * them. New components enter the scene's flat lists and wake at once, at the close of a batch, or
 * when their object becomes active. Frame then starts them and walks the lists by index, so code
 * run by a step may add or destroy components. Destruction first marks, and FreeDestroyed later
 * runs the callbacks, nulls the list entries and releases the memory. The newest scene also
 * supplies the global clock and routine scheduler.
 */
#include "platform/scene/scene.h"

#include "platform/scene/registry.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

namespace av {

// ---------------------------------------------------------------------------------------------
// Transform

const Life& Transform::life() const { return owner_->life(); }

// Relies on a clean node having only clean ancestors, which localToWorldMatrix keeps by refreshing
// the parent first. Without that rule the early return could leave a stale matrix below a dirty
// node.
void Transform::MarkDirty() {
  if (dirty_) return;  // a dirty node's descendants are dirty already
  dirty_ = true;
  ++version_;
  for (auto* c : children_) c->MarkDirty();
}

void Transform::setLocalPosition(const Vec3& p) {
  localPos_ = p;
  // Clearing the flag gets MarkDirty past its early return, so the version steps on each set even
  // when nobody read the matrix in between.
  dirty_ = false;
  MarkDirty();
}
void Transform::setLocalRotation(const Quat& q) {
  // Unit length keeps scale out of the rotation matrix and stops rounding from building up over
  // repeated Rotate calls.
  localRot_ = glm::normalize(q);
  dirty_ = false;
  MarkDirty();
}
void Transform::setLocalScale(const Vec3& s) {
  localScale_ = s;
  dirty_ = false;
  MarkDirty();
}
// Sets both parts before one marking pass, so the subtree is walked once and the version steps
// once.
void Transform::setLocalPose(const Vec3& p, const Quat& q) {
  localPos_ = p;
  localRot_ = glm::normalize(q);
  dirty_ = false;
  MarkDirty();
}

// Recomputes on demand as parent * translation * rotation * scale, so a point is scaled first and
// moved last. The recursion climbs no further than the nearest clean ancestor. The result refers
// to the cache, so a later recompute changes what the caller sees.
const Mat4& Transform::localToWorldMatrix() const {
  if (dirty_) {
    Mat4 local = glm::translate(Mat4(1.0f), localPos_) * glm::mat4_cast(localRot_) *
                 glm::scale(Mat4(1.0f), localScale_);
    world_ = parent_ ? parent_->localToWorldMatrix() * local : local;
    dirty_ = false;
  }
  return world_;
}

Mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

// The fourth column of the matrix holds the translation.
Vec3 Transform::position() const { return Vec3(localToWorldMatrix()[3]); }

// Converts the world point into the parent's space. With an unrotated parent at (10,0,0) and scale
// 2, the world point (14,0,0) becomes the local position (2,0,0).
void Transform::setPosition(const Vec3& p) {
  setLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}

// Multiplies local rotations up the chain without reading the matrix, so scale cannot distort the
// result. The cost grows with depth, as nothing is cached.
Quat Transform::rotation() const { return parent_ ? parent_->rotation() * localRot_ : localRot_; }

void Transform::setRotation(const Quat& q) {
  // Solves parent * local = q for the local rotation; the order matters because quaternion
  // products do not commute.
  setLocalRotation(parent_ ? glm::inverse(parent_->rotation()) * q : q);
}

void Transform::setPositionAndRotation(const Vec3& p, const Quat& q) {
  if (parent_) {
    setLocalPose(parent_->InverseTransformPoint(p), glm::inverse(parent_->rotation()) * q);
  } else {
    setLocalPose(p, q);
  }
}

// Multiplies scales axis by axis and ignores rotation, so it is approximate when a rotated child
// sits under an unevenly scaled parent. A parent of (2,1,1) and a local scale of (3,1,1) give
// (6,1,1).
Vec3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * localScale_ : localScale_; }

Vec3 Transform::TransformPoint(const Vec3& p) const { return Vec3(localToWorldMatrix() * Vec4(p, 1)); }

Vec3 Transform::InverseTransformPoint(const Vec3& p) const {
  return Vec3(glm::inverse(localToWorldMatrix()) * Vec4(p, 1));
}

// In Self space the offset is turned by the world rotation but not scaled, so its length is in
// world units even under a scaled parent.
void Transform::Translate(const Vec3& d, Space space) {
  if (space == Space::Self)
    setPosition(position() + rotation() * d);
  else
    setPosition(position() + d);
}

// Multiplying on the right turns about the object's own axes; multiplying the world rotation on
// the left turns about the world axes.
void Transform::Rotate(const Vec3& e, Space space) {
  if (space == Space::Self)
    setLocalRotation(localRot_ * Euler(e));
  else
    setRotation(Euler(e) * rotation());
}

void Transform::LookAt(const Vec3& p, const Vec3& up) {
  const Vec3 d = p - position();
  // A target at the object's own position gives no direction, so the rotation stays as it is.
  if (glm::length(d) < 1e-6f) return;
  setRotation(LookRotation(d, up));
}

Transform* Transform::GetChild(int i) const {
  if (i < 0 || i >= childCount()) return nullptr;
  return children_[static_cast<std::size_t>(i)];
}

// Returns the first match in sibling order, including inactive children and those already marked
// destroyed.
Transform* Transform::Find(std::string_view n) const {
  for (auto* c : children_)
    if (c->gameObject().name() == n) return c;
  return nullptr;
}

int Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  auto& s = parent_->children_;
  return static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& s = parent_->children_;
  // Removing first makes the clamp's upper bound the last valid slot. With three children and
  // index 9, two remain, the index becomes 2 and this node goes last.
  s.erase(std::find(s.begin(), s.end(), this));
  index = std::clamp(index, 0, static_cast<int>(s.size()));
  s.insert(s.begin() + index, this);
}

bool Transform::IsChildOf(const Transform& a) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &a) return true;
  return false;
}

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

// Does nothing for the current parent, for itself or for one of its own descendants. The new
// sibling goes last.
void Transform::SetParent(Transform* p, bool stays) {
  if (p == parent_) return;
  if (p && p->IsChildOf(*this)) return;  // would make a cycle
  // The world pose must be read before relinking, since these getters go through parent_.
  const Vec3 wp = position();
  const Quat wr = rotation();
  const Vec3 ws = lossyScale();
  if (parent_) {
    auto& s = parent_->children_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  }
  parent_ = p;
  if (p) p->children_.push_back(this);
  ++owner_->scene().hierarchyVersion_;
  if (stays) {
    if (p) {
      const Vec3 ps = p->lossyScale();
      // Divides out the parent's scale, keeping the world value where the parent's is almost zero.
      // World 6 under parent 2 gives 3; under parent 0 it stays 6.
      auto safe = [](float a, float b) { return std::abs(b) < 1e-8f ? a : a / b; };
      localPos_ = p->InverseTransformPoint(wp);
      localRot_ = glm::normalize(glm::inverse(p->rotation()) * wr);
      localScale_ = {safe(ws.x, ps.x), safe(ws.y, ps.y), safe(ws.z, ps.z)};
    } else {
      localPos_ = wp;
      localRot_ = wr;
      localScale_ = ws;
    }
  }
  dirty_ = false;
  MarkDirty();
  // Comes last because it may run OnEnable or OnDisable, which should see the finished link and
  // pose.
  owner_->scene().RefreshActive(*owner_);
}

// ---------------------------------------------------------------------------------------------
// Component

Transform& Component::transform() const { return object_->transform(); }
Scene& Component::scene() const { return object_->scene(); }

// Turns false as soon as the component is marked destroyed, though its memory lives until
// FreeDestroyed.
bool Component::isActiveAndEnabled() const {
  return enabled_ && life_->alive && object_->activeInHierarchy();
}

void Component::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  if (e) object_->scene().startsPending_ = true;
  // Before Awake only the flag is stored; Wake reads it later. The same holds while the object is
  // inactive, where SetEnabledState picks it up on activation.
  if (!object_->activeInHierarchy() || !awoken_ || destroyed()) return;
  if (e && !enabledCalled_) {
    // Set before the callback so that a nested call sees the right state: an OnEnable that
    // disables its own component still gets the matching OnDisable.
    enabledCalled_ = true;
    OnEnable();
  } else if (!e && enabledCalled_) {
    enabledCalled_ = false;
    OnDisable();
  }
}

// Returns an empty handle when the component is destroyed or its object inactive. Finished handles
// are dropped first, so the list does not grow with each routine ever started.
RoutineHandle Component::StartRoutine(Routine r) {
  if (destroyed() || !object_->activeInHierarchy()) return {};
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                 [](const RoutineHandle& h) { return !h.running(); }),
                  routines_.end());
  auto h = object_->scene().routines().Start(std::move(r), life_);
  if (h.running()) routines_.push_back(h);
  return h;
}

void Component::StopAllRoutines() {
  for (auto& h : routines_) h.Stop();
  routines_.clear();
}

// ---------------------------------------------------------------------------------------------
// GameObject

GameObject::GameObject(Scene& scene, std::string name, std::uint64_t id)
    : scene_(&scene), id_(id), name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() = default;

// The new tag is in place before the scene is told, because OnTagChanged files the object under
// its current tag and needs the old one only to find the previous list.
void GameObject::setTag(std::string t) {
  if (t == tag_) return;
  std::string old = std::move(tag_);
  tag_ = std::move(t);
  scene_->OnTagChanged(*this, old);
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  scene_->RefreshActive(*this);
}

Component& GameObject::AddComponent(std::unique_ptr<Component> c, const ComponentType* type, std::uint8_t steps) {
  c->object_ = this;
  c->type_ = type;
  // Zero means not given: the registered type's mask is used next, and every step if there is no
  // type either.
  c->steps_ = steps ? steps : type ? type->steps : static_cast<std::uint8_t>(kAllSteps);
  // A component added to a destroyed object is born dead, so it never wakes and is freed with the
  // object.
  if (destroyed()) c->life_->alive = false;
  Component& ref = *c;
  // Stored before the scene is told, because Awake may run in that call and look up components on
  // its own object.
  components_.push_back(std::move(c));
  scene_->OnComponentAdded(ref);
  return ref;
}

// ---------------------------------------------------------------------------------------------
// Scene

namespace {
// Top of a stack of live scenes linked through previous_; it owns nothing.
Scene* gCurrent = nullptr;
}

Scene* Scene::Current() { return gCurrent; }

Scene::Scene() : previous_(gCurrent) {
  gCurrent = this;
  SetGameClock(&clock_);
  SetRoutines(&routines_);
}

// Clears objects while the systems are still listed, so they hear of each destruction. The global
// pointer changes last, so those callbacks still find this scene as the current one.
Scene::~Scene() {
  Clear();
  for (auto& s : ownedSystems_) RemoveSystem(s.get());
  ownedSystems_.clear();
  routines_.Clear();
  // Scenes must go in the reverse order of construction, since this hands over to the predecessor
  // noted at construction.
  gCurrent = previous_;
  if (gCurrent) {
    SetGameClock(&gCurrent->clock_);
    SetRoutines(&gCurrent->routines_);
  } else {
    SetGameClock(nullptr);
    SetRoutines(nullptr);
  }
}

GameObject& Scene::CreateObject(std::string name, Transform* parent) {
  objects_.push_back(std::make_unique<GameObject>(*this, std::move(name), nextId_++));
  GameObject& o = *objects_.back();
  // Ids only rise, so appending keeps the tag list in creation order.
  byTag_[o.tag_].push_back(&o);
  if (parent) {
    o.transform_.parent_ = parent;
    parent->children_.push_back(&o.transform_);
    // A direct link is enough here: a new object has no components to notify, so it simply takes
    // over the parent's active state.
    o.activeInHierarchy_ = parent->gameObject().activeInHierarchy_;
    if (parent->gameObject().destroyed()) MarkDestroyed(o);
  }
  return o;
}

namespace {
// Order of the stepped_ lists: 0 fixed, 1 update, 2 late. Frame uses these indices, which differ
// from the bit positions in StepMask.
constexpr std::uint8_t kStepBits[3] = {kStepFixedUpdate, kStepUpdate, kStepLateUpdate};
}

void Scene::OnComponentAdded(Component& c) {
  components_.push_back(&c);
  // A mask of 5, Update and LateUpdate, puts the component in lists 1 and 2 but not in 0.
  for (int k = 0; k < 3; ++k)
    if (c.steps_ & kStepBits[k]) stepped_[k].push_back(&c);
  for (auto& [type, l] : typed_)
    if (void* t = l.cast(&c)) l.items.emplace_back(&c, t);
  unstarted_.push_back(&c);
  // A component on an inactive object stays unawoken until RefreshActive reaches it.
  if (c.destroyed() || !c.object_->activeInHierarchy_) return;
  if (batch_ > 0)
    pendingWake_.emplace_back(&c, c.life_);
  else
    Wake(c);
}

void Scene::EndBatch() {
  if (--batch_ > 0) return;
  batch_ = 0;
  // Components that wake may create more; those added while no batch is open wake at once.
  // A component freed meanwhile (DestroyImmediate inside the batch) is skipped through its life
  // token, which outlives it.
  std::vector<std::pair<Component*, Life>> list;
  // Taken out first, because an Awake may open and close a batch of its own and queue new entries.
  list.swap(pendingWake_);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].second->alive) continue;
    try {
      Wake(*list[i].first);
    } catch (...) {
      // The rest still wake, on the next frame; the error goes on to whoever built the batch.
      pendingWake_.insert(pendingWake_.begin(), list.begin() + static_cast<std::ptrdiff_t>(i) + 1, list.end());
      throw;
    }
  }
}

void Scene::Wake(Component& c) {
  // Makes waking idempotent: a component queued twice, say by toggling its object inside a batch,
  // still gets one Awake.
  if (c.awoken_ || c.destroyed() || !c.object_->activeInHierarchy_) return;
  c.awoken_ = true;
  startsPending_ = true;
  // Awake may destroy or free the component, so the token is copied and checked before c is
  // touched again.
  Life life = c.life_;
  c.Awake();
  if (!life->alive) return;
  // Checked afresh, since Awake may have disabled the component, deactivated its object or already
  // caused OnEnable through setEnabled.
  if (c.enabled_ && c.object_->activeInHierarchy_ && !c.enabledCalled_) {
    c.enabledCalled_ = true;
    c.OnEnable();
  }
}

// Applies a change of the object's active state to one component. A first activation goes through
// Wake, later ones only through OnEnable, and OnDisable runs only to match an earlier OnEnable.
void Scene::SetEnabledState(Component& c, bool on) {
  if (on) {
    if (!c.awoken_) {
      if (batch_ > 0)
        pendingWake_.emplace_back(&c, c.life_);
      else
        Wake(c);
    } else if (c.enabled_ && !c.enabledCalled_) {
      c.enabledCalled_ = true;
      c.OnEnable();
    }
  } else {
    // Routines stop when their object stops being active.
    c.StopAllRoutines();
    if (c.enabledCalled_) {
      c.enabledCalled_ = false;
      c.OnDisable();
    }
  }
}

void Scene::RefreshActive(GameObject& o) {
  Transform* p = o.transform_.parent_;
  const bool now = o.activeSelf_ && (!p || p->gameObject().activeInHierarchy_);
  // An unchanged node ends the walk, as its subtree depends on nothing else above it. Activating a
  // parent therefore skips a child that is switched off itself.
  if (now == o.activeInHierarchy_) return;
  o.activeInHierarchy_ = now;
  if (now) startsPending_ = true;
  Life life = o.life_;
  if (!o.destroyed()) {
    // Index loop: a callback may add components to this object.
    for (std::size_t i = 0; i < o.components_.size(); ++i) {
      Component& c = *o.components_[i];
      if (!c.destroyed()) SetEnabledState(c, now);
      if (o.activeInHierarchy_ != now) return;  // a callback flipped it again; that call finished the job
    }
  }
  // Copied because callbacks may move children in or out during the walk.
  auto children = o.transform_.children_;
  for (auto* ch : children) RefreshActive(ch->gameObject());
}

void Scene::OnTagChanged(GameObject& o, const std::string& oldTag) {
  auto it = byTag_.find(oldTag);
  if (it != byTag_.end()) {
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), &o), v.end());
  }
  auto& v = byTag_[o.tag_];
  // A retagged object may be older than those already listed, so it is inserted by id: object 5
  // goes between 3 and 9.
  auto pos = std::lower_bound(v.begin(), v.end(), &o,
                              [](GameObject* a, GameObject* b) { return a->id_ < b->id_; });
  v.insert(pos, &o);
}

GameObject* Scene::FindWithTag(std::string_view tag) const {
  auto it = byTag_.find(tag);
  if (it == byTag_.end()) return nullptr;
  // The list still holds objects that are marked but not yet freed, hence the check.
  for (auto* o : it->second)
    if (!o->destroyed() && o->activeInHierarchy_) return o;
  return nullptr;
}

std::vector<GameObject*> Scene::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  auto it = byTag_.find(tag);
  if (it == byTag_.end()) return out;
  for (auto* o : it->second)
    if (!o->destroyed() && o->activeInHierarchy_) out.push_back(o);
  return out;
}

GameObject* Scene::Find(std::string_view name) const {
  for (auto& o : objects_)
    if (!o->destroyed() && o->activeInHierarchy_ && o->name_ == name) return o.get();
  return nullptr;
}

std::vector<Transform*> Scene::Roots() const {
  std::vector<Transform*> out;
  for (auto& o : objects_)
    if (!o->transform_.parent_ && !o->destroyed()) out.push_back(&o->transform_);
  return out;
}

std::size_t Scene::activeObjectCount() const {
  std::size_t n = 0;
  for (auto& o : objects_)
    if (!o->destroyed() && o->activeInHierarchy_) ++n;
  return n;
}

// Only unlists the system; an adopted one stays alive until the scene goes.
void Scene::RemoveSystem(SceneSystem* s) {
  systems_.erase(std::remove(systems_.begin(), systems_.end(), s), systems_.end());
}

SceneSystem& Scene::AdoptSystem(std::unique_ptr<SceneSystem> s) {
  SceneSystem& ref = *s;
  AddSystem(s.get());
  ownedSystems_.push_back(std::move(s));
  return ref;
}

// Marks the whole subtree without running callbacks or freeing memory, so it can be called in the
// middle of a walk. The guard queues each object once, even when parent and child are both
// destroyed.
void Scene::MarkDestroyed(GameObject& o) {
  if (o.pendingDestroy_) return;
  o.pendingDestroy_ = true;
  destroyedObjects_.push_back(&o);
  o.life_->alive = false;
  for (auto& c : o.components_) c->life_->alive = false;
  for (auto* ch : o.transform_.children_) MarkDestroyed(ch->gameObject());
}

void Scene::Destroy(GameObject* obj, double delay) {
  if (!obj || obj->destroyed()) return;
  if (delay > 0) {
    // Holds a weak handle because the object may go earlier by another route. A delay of 2 at game
    // time 10 falls due at 12.
    delayed_.push_back({clock_.time() + delay, Weak<GameObject>(obj)});
    return;
  }
  MarkDestroyed(*obj);
}

void Scene::Destroy(Component* c) {
  if (!c || c->destroyed()) return;
  c->life_->alive = false;
  destroyedComponents_.push_back(c);
}

void Scene::FreeObject(GameObject& o) {
  // Detach from the living: a parent that stays, and children moved here during destroy callbacks.
  Transform& t = o.transform_;
  if (t.parent_ && !t.parent_->gameObject().pendingDestroy_) {
    auto& s = t.parent_->children_;
    s.erase(std::remove(s.begin(), s.end(), &t), s.end());
  }
  // Walks a copy because SetParent removes the child from this list. Survivors move to the root
  // with their world pose kept.
  for (auto* ch : std::vector<Transform*>(t.children_))
    if (!ch->gameObject().pendingDestroy_) ch->SetParent(nullptr, true);
  auto it = byTag_.find(o.tag_);
  if (it != byTag_.end()) {
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), &o), v.end());
  }
}

// Also frees everything else marked so far, including an object that an earlier Destroy left for
// the end of the frame.
void Scene::DestroyImmediate(GameObject* obj) {
  if (!obj) return;
  MarkDestroyed(*obj);
  FreeDestroyed();
}

// Works in rounds: callbacks first, with the objects still allocated, then the list entries, then
// the memory. The round limit ends a chain of callbacks that keeps destroying more.
void Scene::FreeDestroyed() {
  // Callbacks may destroy more; repeat until nothing is left.
  std::vector<GameObject*> finalized;
  for (int round = 0; round < 64; ++round) {
    std::vector<Component*> comps;
    comps.swap(destroyedComponents_);
    // The objects marked since the last round, in creation order.
    std::vector<GameObject*> dying;
    dying.swap(destroyedObjects_);
    std::sort(dying.begin(), dying.end(), [](GameObject* a, GameObject* b) { return a->id_ < b->id_; });
    // A component destroyed on its own whose object is dying too goes with the object.
    comps.erase(std::remove_if(comps.begin(), comps.end(),
                               [](Component* c) { return c->object_->pendingDestroy_; }),
                comps.end());
    if (comps.empty() && dying.empty()) break;

    for (auto* c : comps) {
      c->StopAllRoutines();
      if (c->enabledCalled_) {
        c->enabledCalled_ = false;
        c->OnDisable();
      }
      if (c->awoken_) c->OnDestroy();
      for (auto* s : systems_) s->ComponentDestroyed(*c);
    }
    // All OnDisable calls of the round come before the first OnDestroy, so no dying object is torn
    // down while another is still enabled.
    for (auto* o : dying)
      for (auto& c : o->components_)
        if (c->enabledCalled_) {
          c->enabledCalled_ = false;
          c->OnDisable();
        }
    for (auto* o : dying)
      for (auto& c : o->components_)
        if (c->awoken_) c->OnDestroy();
    for (auto* o : dying)
      for (auto* s : systems_) s->ObjectDestroyed(*o);
    if (!comps.empty()) {
      std::vector<Component*> gone(comps);
      std::sort(gone.begin(), gone.end());
      ForgetTyped([&](Component* c) { return std::binary_search(gone.begin(), gone.end(), c); });
    }
    for (auto* c : comps) {
      // Nulled rather than erased, because Frame may be walking these lists by index and a shift
      // would skip entries.
      std::replace(components_.begin(), components_.end(), c, static_cast<Component*>(nullptr));
      for (auto& list : stepped_) std::replace(list.begin(), list.end(), c, static_cast<Component*>(nullptr));
      std::replace(unstarted_.begin(), unstarted_.end(), c, static_cast<Component*>(nullptr));
      auto& v = c->object_->components_;
      v.erase(std::remove_if(v.begin(), v.end(), [c](auto& p) { return p.get() == c; }), v.end());
    }
    // Objects wait here until the last round, so later callbacks can still reach them.
    finalized.insert(finalized.end(), dying.begin(), dying.end());
  }
  if (finalized.empty()) return;
  for (auto*& c : components_)
    if (c && c->object_->pendingDestroy_) c = nullptr;
  for (auto& list : stepped_)
    for (auto*& c : list)
      if (c && c->object_->pendingDestroy_) c = nullptr;
  // Must come before the objects are freed, since the test reads each component's owner.
  ForgetTyped([](Component* c) { return c->object_->pendingDestroy_; });
  for (auto*& c : unstarted_)
    if (c && c->object_->pendingDestroy_) c = nullptr;
  for (auto* o : finalized) FreeObject(*o);
  objects_.erase(std::remove_if(objects_.begin(), objects_.end(), [](auto& o) { return o->pendingDestroy_; }),
                 objects_.end());
  destroyedObjects_.clear();  // any left after the last round went with the rest
  if (!inFrame_) CompactComponents();
}

void Scene::ProcessDelayedDestroys() {
  if (delayed_.empty()) return;
  // The small slack absorbs rounding in summed times: an entry due at 12 also counts at
  // 11.9999999995.
  const double now = clock_.time() + 1e-9;
  std::vector<GameObject*> due;
  delayed_.erase(std::remove_if(delayed_.begin(), delayed_.end(),
                                [&](DelayedDestroy& d) {
                                  if (!d.obj) return true;
                                  if (d.time > now) return false;
                                  due.push_back(d.obj.get());
                                  return true;
                                }),
                 delayed_.end());
  for (auto* o : due) MarkDestroyed(*o);
}

// Shifts entries, so it must not run while a step loop walks these lists. RunStarts cleans
// unstarted_ itself.
void Scene::CompactComponents() {
  components_.erase(std::remove(components_.begin(), components_.end(), nullptr), components_.end());
  for (auto& list : stepped_) list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
}

void Scene::RunStarts() {
  if (!startsPending_) return;
  // Cleared before the loop, so a Start that enables or creates something raises it again for the
  // next pass.
  startsPending_ = false;
  // Only the components that have not started are looked at, in creation order: most of a scene
  // started long ago. Those added by a Start wait for the next pass, as they would in the full list.
  const std::size_t n = unstarted_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Component* c = unstarted_[i];
    // Inactive, disabled or unawoken components stay in the list for a later pass.
    if (!c || c->started_ || !c->awoken_ || !c->isActiveAndEnabled()) continue;
    c->started_ = true;
    c->Start();
  }
  std::erase_if(unstarted_, [](Component* c) { return !c || c->started_; });
}

template <class F>
void Scene::ForEachSystem(F&& f) {
  // By index, without a copy: a frame allocates nothing here. A system removed during the walk
  // shifts the rest down; the walk then continues from the same place.
  for (std::size_t i = 0; i < systems_.size(); ++i) {
    SceneSystem* s = systems_[i];
    f(*s);
    // If the first system removes itself, i wraps below zero and the loop's increment brings it
    // back to 0, which is well defined for an unsigned index.
    if (i < systems_.size() && systems_[i] != s) --i;
  }
}

void Scene::Frame(double realSeconds) {
  inFrame_ = true;
  if (batch_ == 0 && !pendingWake_.empty()) {  // left by a batch that an exception abandoned
    // Opening and closing an empty batch runs the queue through the usual path.
    BeginBatch();
    EndBatch();
  }
  clock_.BeginFrame(realSeconds);
  ForEachSystem([this](SceneSystem& s) { s.BeginFrame(*this); });

  RunStarts();
  while (clock_.ConsumeFixedStep()) {
    clock_.setInFixedStep(true);
    auto& fixed = stepped_[0];
    // The count is fixed before the loop, so components added by a step wait for the next pass;
    // indexing stays valid if the vector reallocates.
    const std::size_t n = fixed.size();
    for (std::size_t i = 0; i < n; ++i) {
      Component* c = fixed[i];
      if (c && c->started_ && c->isActiveAndEnabled()) c->FixedUpdate();
    }
    ForEachSystem([this](SceneSystem& s) { s.PhysicsStep(*this); });
    clock_.setInFixedStep(false);
  }

  // Starts what the fixed steps created or enabled, so it can take part in this frame's Update.
  RunStarts();
  {
    auto& update = stepped_[1];
    const std::size_t n = update.size();
    for (std::size_t i = 0; i < n; ++i) {
      Component* c = update[i];
      if (c && c->started_ && c->isActiveAndEnabled()) c->Update();
    }
  }
  routines_.Tick();
  ForEachSystem([this](SceneSystem& s) { s.AfterUpdate(*this); });
  {
    auto& late = stepped_[2];
    const std::size_t n = late.size();
    for (std::size_t i = 0; i < n; ++i) {
      Component* c = late[i];
      if (c && c->started_ && c->isActiveAndEnabled()) c->LateUpdate();
    }
  }
  ForEachSystem([this](SceneSystem& s) { s.LateStep(*this); });

  // Due objects are marked just before the freeing pass, so they go in this same frame.
  ProcessDelayedDestroys();
  FreeDestroyed();
  CompactComponents();
  // Reset before EndFrame, so an immediate destroy from there compacts the lists itself.
  inFrame_ = false;
  ForEachSystem([this](SceneSystem& s) { s.EndFrame(*this); });
}

void Scene::Clear() {
  clearing_ = true;
  for (auto& o : objects_) MarkDestroyed(*o);
  FreeDestroyed();
  CompactComponents();
  // What is still queued for later belongs to the cleared content, so it is dropped once the
  // callbacks have run.
  delayed_.clear();
  pendingWake_.clear();
  clearing_ = false;
}

}  // namespace av
