#pragma once
// Scene objects, transforms and components.
//
// The scene owns every object; an object owns its components. Lifecycle of a component: Awake when
// its object first becomes active in the hierarchy (after the whole hierarchy exists when a template
// or scene is instantiated), OnEnable/OnDisable as it becomes active and enabled or stops being so,
// Start before its first frame step (the frame after it was created), Update every frame, FixedUpdate
// every physics step, LateUpdate after the frame's tweens and agents, OnDestroy when destroyed.
// Inactive objects and disabled components get no steps.
//
// Destroy() takes effect for weak handles and steps at once and frees the object at the end of the
// frame; Destroy(obj, seconds) waits that long in game time first; DestroyImmediate() frees now.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/weak.h"
#include "platform/time/clock.h"
#include "platform/time/routine.h"

namespace av {

class Scene;
class GameObject;
class Component;
class Collider;      // physics
struct Collision;    // physics
struct ComponentType;

enum class Space { Self, World };

class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(&owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  GameObject& gameObject() const { return *owner_; }
  const Life& life() const;

  Vec3 localPosition() const { return localPos_; }
  void setLocalPosition(const Vec3& p);
  Quat localRotation() const { return localRot_; }
  void setLocalRotation(const Quat& q);
  Vec3 localScale() const { return localScale_; }
  void setLocalScale(const Vec3& s);
  Vec3 localEulerAngles() const { return EulerAngles(localRot_); }
  void setLocalEulerAngles(const Vec3& e) { setLocalRotation(Euler(e)); }
  void setLocalPose(const Vec3& p, const Quat& q);

  Vec3 position() const;
  void setPosition(const Vec3& p);
  Quat rotation() const;
  void setRotation(const Quat& q);
  Vec3 eulerAngles() const { return EulerAngles(rotation()); }
  void setEulerAngles(const Vec3& e) { setRotation(Euler(e)); }
  void setPositionAndRotation(const Vec3& p, const Quat& q);
  Vec3 lossyScale() const;

  Vec3 forward() const { return rotation() * vec3::forward; }
  Vec3 right() const { return rotation() * vec3::right; }
  Vec3 up() const { return rotation() * vec3::up; }

  const Mat4& localToWorldMatrix() const;
  Mat4 worldToLocalMatrix() const;
  Vec3 TransformPoint(const Vec3& p) const;
  Vec3 InverseTransformPoint(const Vec3& p) const;
  Vec3 TransformDirection(const Vec3& d) const { return rotation() * d; }
  Vec3 InverseTransformDirection(const Vec3& d) const { return glm::inverse(rotation()) * d; }
  void Translate(const Vec3& d, Space space = Space::Self);
  void Rotate(const Vec3& eulerDegrees, Space space = Space::Self);
  void LookAt(const Vec3& worldPoint, const Vec3& up = vec3::up);

  Transform* parent() const { return parent_; }
  // Attaches under `p` (nullptr: the scene root). With worldPositionStays the world pose is kept,
  // otherwise the local pose is kept.
  void SetParent(Transform* p, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;
  const std::vector<Transform*>& children() const { return children_; }
  Transform* Find(std::string_view childName) const;  // direct child by name
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  bool IsChildOf(const Transform& ancestor) const;  // true for itself too
  Transform& root();
  // Changes whenever the world pose (or scale) may have changed: a cheap test for "moved since".
  std::uint32_t version() const { return version_; }

 private:
  friend class Scene;
  void MarkDirty();
  GameObject* owner_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vec3 localPos_{0, 0, 0};
  Quat localRot_{1, 0, 0, 0};
  Vec3 localScale_{1, 1, 1};
  mutable Mat4 world_{1.0f};
  mutable bool dirty_ = true;
  std::uint32_t version_ = 0;
};

// The per-frame steps a component type overrides (Update, FixedUpdate, LateUpdate): the scene calls
// only those. Worked out from the type where it is known; unknown types get every step.
enum StepMask : std::uint8_t { kStepUpdate = 1, kStepFixedUpdate = 2, kStepLateUpdate = 4, kAllSteps = 7 };

class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  GameObject& gameObject() const { return *object_; }
  Transform& transform() const;
  Scene& scene() const;
  const Life& life() const { return life_; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool e);
  bool isActiveAndEnabled() const;
  bool started() const { return started_; }
  bool destroyed() const { return !life_->alive; }
  // Registered type (name and authoring fields), when created through the registry.
  const ComponentType* type() const { return type_; }

  template <class T>
  T* GetComponent() const;

  RoutineHandle StartRoutine(Routine r);
  void StopRoutine(const RoutineHandle& h) { h.Stop(); }
  void StopAllRoutines();

  // Steps. Override what the component needs.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // Contacts, delivered by the physics layer between physics steps.
  virtual void OnTriggerEnter(Collider&) {}
  virtual void OnTriggerExit(Collider&) {}
  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnCollisionExit(const Collision&) {}

 private:
  friend class Scene;
  friend class GameObject;
  friend struct ComponentType;
  GameObject* object_ = nullptr;
  Life life_ = MakeLife();
  const ComponentType* type_ = nullptr;
  std::vector<RoutineHandle> routines_;
  std::uint8_t steps_ = kAllSteps;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not
};

// The steps type T overrides. A step it declares but keeps out of reach counts as overridden.
template <class T>
constexpr std::uint8_t StepsOf() {
  std::uint8_t m = 0;
  using Step = void (Component::*)();
  if constexpr (requires { &T::Update; }) {
    if constexpr (!std::is_same_v<decltype(&T::Update), Step>) m |= kStepUpdate;
  } else {
    m |= kStepUpdate;
  }
  if constexpr (requires { &T::FixedUpdate; }) {
    if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), Step>) m |= kStepFixedUpdate;
  } else {
    m |= kStepFixedUpdate;
  }
  if constexpr (requires { &T::LateUpdate; }) {
    if constexpr (!std::is_same_v<decltype(&T::LateUpdate), Step>) m |= kStepLateUpdate;
  } else {
    m |= kStepLateUpdate;
  }
  return m;
}

class GameObject {
 public:
  GameObject(Scene& scene, std::string name, std::uint64_t id);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  Scene& scene() const { return *scene_; }
  std::uint64_t id() const { return id_; }  // creation order, unique in the scene
  const Life& life() const { return life_; }
  bool destroyed() const { return !life_->alive; }

  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  const std::string& tag() const { return tag_; }
  void setTag(std::string t);
  bool CompareTag(std::string_view t) const { return tag_ == t; }
  int layer() const { return layer_; }
  void setLayer(int l) { layer_ = l < 0 ? 0 : (l > 31 ? 31 : l); }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    return static_cast<T&>(AddComponent(std::make_unique<T>(std::forward<Args>(args)...), nullptr, StepsOf<T>()));
  }
  // `steps`: the steps the component overrides (StepsOf); by default those of `type`, else all.
  Component& AddComponent(std::unique_ptr<Component> c, const ComponentType* type = nullptr,
                          std::uint8_t steps = 0);
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (!c->destroyed())
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (!c->destroyed())
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // Depth-first, this object first. Inactive objects are skipped unless includeInactive.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto* ch : transform_.children())
      if (auto* t = ch->gameObject().template GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent())
      if (auto* c = t->gameObject().template GetComponent<T>()) return c;
    return nullptr;
  }

 private:
  friend class Scene;
  friend class Transform;
  friend class Component;
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return;
    for (auto& c : components_)
      if (!c->destroyed())
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (auto* ch : transform_.children())
      ch->gameObject().template CollectInChildren<T>(out, includeInactive);
  }

  Scene* scene_;
  std::uint64_t id_;
  Life life_ = MakeLife();
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool pendingDestroy_ = false;
  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* Component::GetComponent() const {
  return object_->GetComponent<T>();
}

// A part of the engine that takes its turn in the frame (physics, tweens, agents, camera, render).
class SceneSystem {
 public:
  virtual ~SceneSystem() = default;
  virtual void BeginFrame(Scene&) {}   // before anything else: input
  virtual void PhysicsStep(Scene&) {}  // each fixed step, after the components' FixedUpdate
  virtual void AfterUpdate(Scene&) {}  // after Update and routines: tweens, then agents
  virtual void LateStep(Scene&) {}     // after LateUpdate: cameras
  virtual void EndFrame(Scene&) {}     // after destroyed objects are freed: render
  // Told before an object is freed (its components are already marked destroyed).
  virtual void ObjectDestroyed(GameObject&) {}
  virtual void ComponentDestroyed(Component&) {}
};

class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The scene of the running game (the last one constructed and not yet destroyed).
  static Scene* Current();

  Clock& clock() { return clock_; }
  RoutineScheduler& routines() { return routines_; }
  // Changes whenever an object moves to another parent: a cheap test for "the hierarchy changed".
  std::uint64_t hierarchyVersion() const { return hierarchyVersion_; }

  // Objects. A new object is active, at the origin, under `parent` (local pose identity).
  GameObject& CreateObject(std::string name, Transform* parent = nullptr);
  void Destroy(GameObject* obj, double delaySeconds = 0);
  void Destroy(Component* c);
  void DestroyImmediate(GameObject* obj);

  // While a batch is open, Awake/OnEnable of new components wait; closing the last batch runs them
  // in creation order (a template's whole hierarchy exists before any of it wakes).
  void BeginBatch() { ++batch_; }
  void EndBatch();
  // Closes the batch at the end of its scope. An Awake that throws (content that cannot load)
  // propagates out of the scope; a batch left by an exception wakes nothing there and leaves the
  // waiting components to the next frame.
  struct Batch {
    Scene& s;
    int exceptions = std::uncaught_exceptions();
    explicit Batch(Scene& sc) : s(sc) { s.BeginBatch(); }
    ~Batch() noexcept(false) {
      if (std::uncaught_exceptions() > exceptions)
        s.AbandonBatch();
      else
        s.EndBatch();
    }
  };
  void AbandonBatch() {
    if (batch_ > 0) --batch_;
  }

  // Active objects with `tag`, in creation order.
  GameObject* FindWithTag(std::string_view tag) const;
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  // First active root-level or nested object with this name (creation order).
  GameObject* Find(std::string_view name) const;
  const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }
  std::vector<Transform*> Roots() const;
  std::size_t activeObjectCount() const;

  template <class T>
  std::vector<T*> FindComponents() const {
    std::vector<T*> out;
    for (const auto& [c, t] : Typed<T>())
      if (!c->destroyed() && c->isActiveAndEnabled()) out.push_back(static_cast<T*>(t));
    return out;
  }
  template <class T>
  T* FindComponent() const {
    for (const auto& [c, t] : Typed<T>())
      if (!c->destroyed() && c->isActiveAndEnabled()) return static_cast<T*>(t);
    return nullptr;
  }

  void AddSystem(SceneSystem* s) { systems_.push_back(s); }
  void RemoveSystem(SceneSystem* s);
  // Adds `s` and keeps it: the scene destroys it when the scene itself goes, after its objects.
  SceneSystem& AdoptSystem(std::unique_ptr<SceneSystem> s);
  template <class T>
  T* GetSystem() const {
    for (auto* s : systems_)
      if (auto* t = dynamic_cast<T*>(s)) return t;
    return nullptr;
  }

  // One frame of `realSeconds` wall time: systems' BeginFrame; fixed steps (FixedUpdate, systems'
  // PhysicsStep); pending Start; Update; routines; systems' AfterUpdate; LateUpdate; systems'
  // LateStep; freeing of destroyed objects; systems' EndFrame.
  void Frame(double realSeconds);
  // Frees everything now (OnDisable/OnDestroy run).
  void Clear();

  // Called by Component/GameObject internals.
  void OnComponentAdded(Component& c);
  void OnTagChanged(GameObject& o, const std::string& oldTag);
  void RefreshActive(GameObject& o);

 private:
  friend class Component;
  friend class Transform;
  void Wake(Component& c);
  void SetEnabledState(Component& c, bool on);
  void RunStarts();
  void MarkDestroyed(GameObject& o);
  void FreeDestroyed();
  void FreeObject(GameObject& o);
  void ProcessDelayedDestroys();
  void CompactComponents();
  template <class F>
  void ForEachSystem(F&& f);

  Clock clock_;
  std::uint64_t hierarchyVersion_ = 0;
  RoutineScheduler routines_;
  std::uint64_t nextId_ = 1;
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<Component*> components_;  // creation order; nulls are compacted after each frame
  std::vector<Component*> unstarted_;   // components not started yet, creation order (nulls: freed)
  // The components that override FixedUpdate, Update and LateUpdate, each in creation order and
  // nulled and compacted with components_: a frame's steps walk only those.
  std::vector<Component*> stepped_[3];
  // Set when a component may have become ready to start (it woke, was enabled or its object was
  // activated): the start pass looks at the components only then.
  bool startsPending_ = false;
  // The components of each looked-up type, in creation order: built by the first search for the
  // type, then kept up to date as components are added (one cast of the new component per type
  // looked up) and freed (every search would otherwise cast every component of the scene).
  struct TypedList {
    void* (*cast)(Component*) = nullptr;
    std::vector<std::pair<Component*, void*>> items;
  };
  template <class T>
  const std::vector<std::pair<Component*, void*>>& Typed() const {
    TypedList& l = typed_[std::type_index(typeid(T))];
    if (!l.cast) {
      l.cast = [](Component* c) -> void* {
        if (auto* t = dynamic_cast<T*>(c)) return static_cast<void*>(t);
        return nullptr;
      };
      for (auto* c : components_)
        if (c)
          if (void* t = l.cast(c)) l.items.emplace_back(c, t);
    }
    return l.items;
  }
  // Drops the components `gone` says from the typed lists (before they are freed).
  template <class F>
  void ForgetTyped(F&& gone) {
    for (auto& [type, l] : typed_)
      l.items.erase(std::remove_if(l.items.begin(), l.items.end(), [&](const auto& e) { return gone(e.first); }),
                    l.items.end());
  }
  mutable std::unordered_map<std::type_index, TypedList> typed_;
  std::map<std::string, std::vector<GameObject*>, std::less<>> byTag_;
  std::vector<SceneSystem*> systems_;
  std::vector<std::unique_ptr<SceneSystem>> ownedSystems_;
  std::vector<std::pair<Component*, Life>> pendingWake_;
  std::vector<Component*> destroyedComponents_;
  std::vector<GameObject*> destroyedObjects_;  // marked for destroy and not freed yet
  struct DelayedDestroy {
    double time;
    Weak<GameObject> obj;
  };
  std::vector<DelayedDestroy> delayed_;
  int batch_ = 0;
  bool inFrame_ = false;
  bool clearing_ = false;
  Scene* previous_ = nullptr;
};

}  // namespace av
