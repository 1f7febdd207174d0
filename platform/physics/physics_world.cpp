/*
 * Keeps a Bullet simulation in step with the scene and turns its results into transforms,
 * collision and trigger messages, and ray hits. Components register through Add and Remove, which
 * only queue work. Sync then binds colliders to bodies and rebuilds or moves what was edited. A
 * step runs Sync, wakes and sleeps objects, lets Bullet advance once, writes body poses back, and
 * compares touching pairs with the last step's to send exits and enters. Handlers may remove
 * objects during delivery, so the pair list, the pending events and the abort flag are shared
 * between Deliver and Forget.
 */
#include "platform/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/physics/physics_internal.h"

namespace av {

bool LayersCollide(int a, int b);
std::uint64_t CollisionMatrixVersion();

namespace {

constexpr float kMinExtent = 1e-3f;   // smallest half size a shape is built with
// BuildBody and DeltaFor use the same floor, so a force on a body with tiny or zero mass is
// divided by the mass the simulation really uses.
constexpr float kMinMass = 1e-4f;
// Serves two ends: a body further than this from the origin counts as broken in FiniteTransform,
// and rays are cut to this length.
constexpr float kMaxCoordinate = 1e6f;
constexpr float kSolidTouch = 0.01f;  // contact points closer than this count as touching

btVector3 ToBt(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 ToAv(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion ToBt(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
// Quat's constructor takes w first while Bullet's takes it last, so the components cannot be
// passed straight through.
Quat ToAv(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const btVector3& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }
// Besides NaN and infinity this refuses a position beyond kMaxCoordinate, so WriteBack stops a
// body that has been flung away before its numbers overflow.
bool FiniteTransform(const btTransform& t) {
  const btQuaternion q = t.getRotation();
  return Finite(t.getOrigin()) && std::isfinite(q.x()) && std::isfinite(q.y()) && std::isfinite(q.z()) &&
         std::isfinite(q.w()) && t.getOrigin().length2() < kMaxCoordinate * kMaxCoordinate;
}
bool FiniteMatrix(const Mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// Turns any input into a usable positive size: -2 gives 2, while 0, NaN and infinity give 0.001.
// Mirrored scales therefore build the same shape as unmirrored ones.
float SafeSize(float v) {
  v = std::isfinite(v) ? std::abs(v) : 0.0f;
  return std::max(v, kMinExtent);
}
Vec3 AbsScale(const Vec3& s) { return {SafeSize(s.x), SafeSize(s.y), SafeSize(s.z)}; }

void Warn(const char* what, const GameObject& o) {
  std::fprintf(stderr, "physics: %s on \"%s\"\n", what, o.name().c_str());
}

// The world pose of an object without its scale.
btTransform PoseOf(const Transform& t) {
  btTransform out;
  out.setOrigin(ToBt(t.position()));
  Quat q = t.rotation();
  // Bullet expects a unit quaternion, and rotations combined through parents can drift from unit
  // length.
  out.setRotation(ToBt(glm::normalize(q)));
  return out;
}

// A collider's shape in its own frame (the shape's centre applied by the caller), scaled.
std::unique_ptr<btCollisionShape> BuildShape(const ShapeDesc& d, const Vec3& scale, bool moving,
                                             std::unique_ptr<btTriangleMesh>& tris) {
  // A case that returns is done; a mesh with no usable geometry breaks out to the tiny sphere at
  // the end, so callers get a shape in every case. `tris` is filled only for a triangle mesh and
  // has to live as long as the returned shape.
  switch (d.shape) {
    case ColliderShape::Box: {
      // The floor applies to the full size before halving, so a flat box of size 0 still gets a
      // half size of 0.0005 on that axis.
      const Vec3 half{SafeSize(d.size.x * scale.x) * 0.5f, SafeSize(d.size.y * scale.y) * 0.5f,
                      SafeSize(d.size.z * scale.z) * 0.5f};
      auto s = std::make_unique<btBoxShape>(ToBt(half));
      const float m = std::min({half.x, half.y, half.z});
      // The margin is a fifth of the smallest half size, capped at 0.04. A half size of 0.05 gives
      // 0.01, while 1 gives 0.04; a fixed margin could exceed a thin box.
      s->setMargin(std::min(0.04f, m * 0.2f));
      return s;
    }
    case ColliderShape::Sphere: {
      // A sphere cannot be stretched, so the largest axis scale decides: radius 0.5 under scale
      // (1, 3, 2) gives 1.5.
      const float r = SafeSize(d.radius * std::max({scale.x, scale.y, scale.z}));
      return std::make_unique<btSphereShape>(r);
    }
    case ColliderShape::Capsule: {
      // Direction 0, 1, 2 means x, y, z, and other values are clamped to the nearest end. The
      // length follows the scale along that axis, the radius the larger of the other two.
      const int axis = std::clamp(d.direction, 0, 2);
      const float along = scale[axis];
      const float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
      const float r = SafeSize(d.radius * across);
      // Bullet wants the distance between the cap centres, not the full height. Height 2 with
      // radius 0.5 gives 1; height 1 with radius 0.8 would give -0.6 and becomes 0, which is a
      // ball of radius 0.8.
      const float h = std::max(0.0f, SafeSize(d.height * along) - 2 * r);
      if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, h);
      if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, h);
      return std::make_unique<btCapsuleShape>(r, h);
    }
    case ColliderShape::Mesh: {
      const auto* v = d.vertices;
      const auto* ix = d.indices;
      if (!v || v->empty()) break;
      // Bullet's triangle mesh shape is meant for objects that do not move, so anything carried by
      // a body gets the convex hull of the points, as does a mesh without a whole triangle of
      // indices. Hollows in a moving mesh are thus filled in.
      if (moving || !ix || ix->size() < 3) {
        auto hull = std::make_unique<btConvexHullShape>();
        for (const Vec3& p : *v)
          if (Finite(p)) hull->addPoint(btVector3(p.x * scale.x, p.y * scale.y, p.z * scale.z), false);
        // Points were added with the bounds update switched off, so the bounds are computed once
        // here instead of once per point.
        hull->recalcLocalAabb();
        hull->setMargin(0.01f);
        return hull;
      }
      // The mesh shape built below keeps a pointer to these triangles and does not own them, which
      // is why they are handed to the caller.
      tris = std::make_unique<btTriangleMesh>();
      for (std::size_t i = 0; i + 2 < ix->size(); i += 3) {
        const std::uint32_t a = (*ix)[i], b = (*ix)[i + 1], c = (*ix)[i + 2];
        // A triangle that names a vertex outside the list is dropped and the rest of the mesh is
        // still built.
        if (a >= v->size() || b >= v->size() || c >= v->size()) continue;
        auto sc = [&](const Vec3& p) { return btVector3(p.x * scale.x, p.y * scale.y, p.z * scale.z); };
        tris->addTriangle(sc((*v)[a]), sc((*v)[b]), sc((*v)[c]));
      }
      if (tris->getNumTriangles() == 0) break;
      return std::make_unique<btBvhTriangleMeshShape>(tris.get(), true);
    }
  }
  return std::make_unique<btSphereShape>(kMinExtent);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct PhysicsWorldImpl {
  struct Filter : btOverlapFilterCallback {
    // Asked when Bullet is about to record an overlapping pair, not at each step. A change to
    // anything read here needs the object rebuilt or its pairs dropped, which is why Sync marks
    // records dirty when the layer matrix changes.
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
      auto* a = static_cast<SimObject*>(static_cast<btCollisionObject*>(p0->m_clientObject)->getUserPointer());
      auto* b = static_cast<SimObject*>(static_cast<btCollisionObject*>(p1->m_clientObject)->getUserPointer());
      if (!a || !b || a->empty || b->empty || !a->detect || !b->detect) return false;
      // Neither side belongs to a body: two static colliders, or a static one and a static
      // trigger, have nothing to report to each other.
      if (!a->body && !b->body) return false;
      // The parts and triggers of one body do not meet each other.
      if (a->body && a->body == b->body) return false;
      // Two solids neither of which the simulation moves (static or kinematic) never touch: no
      // response and no report, so the pair is not even tested (a rock's resting pieces).
      const bool aMoves = a->body && !a->body->isKinematic, bMoves = b->body && !b->body->isKinematic;
      if (!aMoves && !bMoves && a->obj->hasContactResponse() && b->obj->hasContactResponse()) return false;
      return LayersCollide(a->layer, b->layer);
    }
  };

  // Two touching colliders, ordered by serial so that sa < sb. The same two colliders thus give
  // one key whichever way Bullet lists them, and sorted lists of pairs can be merged and searched.
  struct Pair {
    std::uint64_t sa, sb;
    Collider* a;
    Collider* b;
    bool trigger;
    // Read only by MakeEnter, within the Contacts call that found it. Bullet may free the manifold
    // later, so a pair kept in `current` must not be followed through this pointer.
    const btPersistentManifold* manifold;
    bool swapped;  // manifold body 0 belongs to b
    bool operator<(const Pair& o) const { return sa != o.sa ? sa < o.sa : sb < o.sb; }
    bool same(const Pair& o) const { return sa == o.sa && sb == o.sb; }
  };
  struct Event {
    Pair p{};
    bool enter = false;
    std::vector<ContactPoint> contacts;  // as seen by a
    Vec3 velA{0, 0, 0}, velB{0, 0, 0};
    bool done = false;
  };

  explicit PhysicsWorldImpl(PhysicsWorld& w)
      : owner(w), dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config) {
    world.getPairCache()->setOverlapFilterCallback(&filter);
    world.setGravity(btVector3(0, -9.81f, 0));
    world.getDispatchInfo().m_allowedCcdPenetration = 0.0001f;
    // Bounds are refreshed for what is awake; whatever the world moves itself gets fresh bounds then.
    world.setForceUpdateAllAabbs(false);
    matrixVersion = CollisionMatrixVersion();
  }
  ~PhysicsWorldImpl() {
    // The world holds plain pointers to these objects and is destroyed after the lists that own
    // them, so they are taken out first.
    for (auto& b : bodies) RemoveSim(b->sim);
    for (auto& c : colliders)
      if (c->own) RemoveSim(*c->own);
  }

  PhysicsWorld& owner;
  // Declaration order matters from here to `world`: it keeps pointers to the four members before
  // it, and members are destroyed in reverse order.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world;
  Filter filter;
  std::vector<std::unique_ptr<ColliderState>> colliders;
  std::vector<std::unique_ptr<BodyState>> bodies;
  // Shared by colliders and bodies and never handed out twice; it gives pairs and compound
  // children a stable order that does not depend on addresses.
  std::uint64_t nextSerial = 1;
  std::uint64_t matrixVersion = 0;
  bool topologyDirty = true;
  std::uint64_t seenHierarchy = ~0ull;  // the scene's hierarchy version at the last look
  std::vector<ColliderState*> unbound;  // added since the last step: their bodies are not looked up yet
  std::vector<BodyState*> targets;      // bodies with a MovePosition waiting
  std::vector<SimObject*> toWake;       // built or moved since the last step
  std::vector<SimObject*> awake;        // woken by the world for the last step
  std::uint64_t stepNo = 0;
  // `current` holds the pairs counted as touching, sorted by serial. `fresh` and `next` are
  // working lists of Contacts, kept as members so their memory is reused.
  std::vector<Pair> current, next, fresh;
  std::vector<Event> pending;
  // The event being delivered in `pending`; Forget uses it to tell the event in progress from
  // those still waiting.
  std::size_t cursor = 0;
  bool delivering = false;
  // Set by Forget when a collider of the event in progress leaves the world, so SendTo stops
  // calling handlers with it.
  bool abortCurrent = false;

  // ---- simulation objects

  // ---- waking and sleeping

  static void Unlist(std::vector<SimObject*>& list, int SimObject::*slot, SimObject& s) {
    // Removes in constant time by moving the last entry into the hole. In [A, B, C], removing A
    // gives [C, B] and C's slot becomes 0. The slot of `s` is cleared last, which also covers `s`
    // being the last entry itself.
    const int i = s.*slot;
    if (i < 0) return;
    list[i] = list.back();
    list[i]->*slot = i;
    list.pop_back();
    s.*slot = -1;
  }
  // Awake for the next step: it was built or moved.
  void Touch(SimObject& s) {
    // A slot already set means the object is queued; a second entry would leave one behind,
    // pointing at freed memory once the object is removed.
    if (s.wakeSlot >= 0 || !s.obj) return;
    s.wakeSlot = static_cast<int>(toWake.size());
    toWake.push_back(&s);
  }
  static void Sleep(SimObject& s) {
    // The state is set directly because Bullet's own sleeping logic deals with dynamic bodies, not
    // with statics, triggers or kinematic bodies.
    s.obj->setActivationState(ISLAND_SLEEPING);
    if (auto* rb = btRigidBody::upcast(s.obj.get())) {
      // An unmoved kinematic body has no velocity (as the step would have found had it stayed awake).
      rb->setLinearVelocity(btVector3(0, 0, 0));
      rb->setAngularVelocity(btVector3(0, 0, 0));
      rb->setInterpolationWorldTransform(rb->getWorldTransform());
    }
  }
  // Before a step: what was woken for the last one and has not moved since sleeps again; what was
  // built or moved wakes. Dynamic bodies are Bullet's to wake and send to sleep.
  void WakeAndSleep() {
    // The old list is handled before `toWake`, since an object moved in two steps running is in
    // both: its wakeSlot is still set, so it is not put to sleep in between.
    for (SimObject* s : awake) {
      s->awakeSlot = -1;
      if (s->wakeSlot < 0) Sleep(*s);
    }
    awake.clear();
    for (SimObject* s : toWake) {
      s->wakeSlot = -1;
      // The `true` forces the wake; without it Bullet ignores the call for static and kinematic
      // objects.
      s->obj->activate(true);
      s->awakeStep = stepNo;
      s->awakeSlot = static_cast<int>(awake.size());
      awake.push_back(s);
    }
    toWake.clear();
  }

  // Dynamic bodies resting on a kinematic body sleep like any others: when it moves away or goes,
  // those within its bounds wake (as they would if it were still there, pushing them).
  struct Waker : btBroadphaseAabbCallback {
    bool process(const btBroadphaseProxy* p) override {
      auto* rb = btRigidBody::upcast(static_cast<btCollisionObject*>(p->m_clientObject));
      // Forcing the wake also restarts the body's sleep timer, so it gets time to start falling
      // before it may sleep again.
      if (rb && !rb->isStaticOrKinematicObject() && !rb->isActive()) rb->activate(true);
      return true;
    }
  };
  void WakeAround(const SimObject& s) {
    // Only a solid kinematic body in the world can be holding something up, so anything else
    // returns early. The bounds used are those last given to Bullet; callers must call this before
    // moving or removing the object.
    if (!s.inWorld || s.empty || !s.body || !s.body->isKinematic || !s.obj->hasContactResponse()) return;
    const btBroadphaseProxy* h = s.obj->getBroadphaseHandle();
    if (!h) return;
    Waker w;
    broadphase.aabbTest(h->m_aabbMin, h->m_aabbMax, w);
  }

  void RemoveSim(SimObject& s) {
    Unlist(toWake, &SimObject::wakeSlot, s);
    Unlist(awake, &SimObject::awakeSlot, s);
    // The resting bodies are found through the broadphase entry, so they are woken before removal.
    // `s.obj` is tested first for a reason: once an object has been removed, `s.body` may name a
    // body that is gone and is not read.
    if (s.obj && s.inWorld && s.body && &s == &s.body->sim) WakeAround(s);
    if (s.obj && s.inWorld) {
      if (auto* rb = btRigidBody::upcast(s.obj.get()))
        world.removeRigidBody(rb);
      else
        world.removeCollisionObject(s.obj.get());
    }
    s.inWorld = false;
    // The object goes before its shape, and the shapes before the triangles, because each points
    // to the next without owning it. The record itself stays and can be built again.
    s.obj.reset();
    s.children.clear();
    s.shape.reset();
    s.triangles.reset();
    s.colliders.clear();
  }

  // Lets every pair through Bullet's group masks; the real decision is made in Filter, from the
  // layers.
  static int GroupAll() { return btBroadphaseProxy::AllFilter; }

  void BuildColliderObject(ColliderState& cs) {
    // Whatever was built before goes first, so this can be called again after any edit. A collider
    // ends up either with an object of its own (static or trigger) or with none, as a solid part
    // of its body.
    if (cs.own) RemoveSim(*cs.own);
    if (cs.body && !cs.trigger) {  // part of its body's compound
      cs.own.reset();
      return;
    }
    if (!cs.own) cs.own = std::make_unique<SimObject>();
    SimObject& s = *cs.own;
    // A trigger carried by a body counts as moving and gets a hull for a mesh; a collider without
    // a body can keep its triangles.
    s.shape = BuildShape(cs.desc, cs.scale, cs.body != nullptr, s.triangles);
    // The centre moves the shape within the collider object's frame.
    s.offset.setIdentity();
    // The pose has no scale, so the centre is scaled here: centre (0, 1, 0) on an object scaled by
    // 2 lies 2 above its origin.
    s.offset.setOrigin(btVector3(cs.desc.center.x * cs.scale.x, cs.desc.center.y * cs.scale.y,
                                 cs.desc.center.z * cs.scale.z));
    s.offsetInv = s.offset.inverse();
    s.obj = std::make_unique<btCollisionObject>();
    s.obj->setCollisionShape(s.shape.get());
    s.obj->setUserPointer(&s);
    s.colliders = {cs.c};
    s.body = cs.body;
    s.detect = cs.body ? cs.body->detect : true;
    s.layer = cs.layer;
    // A carried trigger is kinematic because it follows its body by being placed, not pushed. With
    // no contact response Bullet still finds its contacts, which Contacts needs, but does not act
    // on them.
    int flags = cs.body ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    if (cs.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    s.obj->setCollisionFlags(flags);
    s.obj->setWorldTransform(PoseOf(cs.c->transform()) * s.offset);
    cs.lastMatrix = cs.c->transform().localToWorldMatrix();
    cs.seenVersion = cs.c->transform().version();
    world.addCollisionObject(s.obj.get(), GroupAll(), GroupAll());
    s.inWorld = true;
    Touch(s);
  }

  void BuildBody(BodyState& bs) {
    Rigidbody& rb = *bs.rb;
    // The stored velocities are the starting point for a body built for the first time or added
    // again after Remove. A dynamic body being rebuilt takes the simulated ones instead, so an
    // edit to its mass does not stop it.
    Vec3 vel = rb.velocity_, ang = rb.angularVelocity_;
    // A body leaving kinematic mode keeps the velocity set since the switch (the simulated kinematic
    // body has none of its own).
    if (bs.body && !bs.isKinematic) {
      vel = ToAv(bs.body->getLinearVelocity());
      ang = ToAv(bs.body->getAngularVelocity());
    }
    if (rb.isKinematic) rb.velocity_ = rb.angularVelocity_ = Vec3(0, 0, 0);  // nothing stale to resume later
    RemoveSim(bs.sim);
    bs.body = nullptr;
    SimObject& s = bs.sim;
    Transform& bt = rb.transform();
    const btTransform pose = PoseOf(bt);
    const btTransform inv = pose.inverse();

    std::vector<ColliderState*> solids;
    for (ColliderState* c : bs.parts)
      if (!c->trigger) solids.push_back(c);
    // `parts` is in order of binding, which changes as colliders come and go; sorting by serial
    // gives each rebuild the same child order.
    std::sort(solids.begin(), solids.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    // A collider's place relative to the body's pose, its centre included.
    auto placeOf = [&](ColliderState& cs) {
      const Transform& ct = cs.c->transform();
      btTransform w;
      // The centre goes through the collider's full transform, scale included, and the result is
      // then expressed relative to the unscaled body pose. The place and version kept here are
      // what Sync later checks for parts that moved.
      w.setOrigin(ToBt(ct.TransformPoint(cs.desc.center)));
      w.setRotation(ToBt(glm::normalize(ct.rotation())));
      cs.inBody = inv * w;
      cs.inBodyVersion = ct.version();
      return cs.inBody;
    };
    s.offset.setIdentity();
    s.empty = solids.empty();
    if (s.empty) {
      // Bullet needs a shape to work out inertia and bounds. Its size is not felt by others,
      // because Filter and the ray test skip objects marked empty.
      s.shape = std::make_unique<btSphereShape>(0.05f);
    } else if (solids.size() == 1) {
      // One collider is the body's own shape: the simulated pose is the collider's, and the body's
      // pose is found from it through the offset.
      std::unique_ptr<btTriangleMesh> unused;
      // `moving` is true, so a mesh becomes a hull and `unused` stays empty; it may be dropped at
      // the end of this block.
      s.shape = BuildShape(solids[0]->desc, solids[0]->scale, true, unused);
      s.offset = placeOf(*solids[0]);
      s.colliders.push_back(solids[0]->c);
    } else {
      auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(solids.size()));
      for (ColliderState* cs : solids) {
        std::unique_ptr<btTriangleMesh> unused;
        auto shape = BuildShape(cs->desc, cs->scale, true, unused);
        // The child shape and its collider are added in the same turn of the loop, which keeps
        // child i in line with colliders[i].
        compound->addChildShape(placeOf(*cs), shape.get());
        s.children.push_back(std::move(shape));
        s.colliders.push_back(cs->c);
      }
      s.shape = std::move(compound);
    }
    s.offsetInv = s.offset.inverse();
    // Bullet simulates this pose, not the body's own. With a single collider centred 1 above the
    // body, the simulated origin is 1 above the transform, and offsetInv leads back.
    const btTransform simPose = pose * s.offset;

    // Sync compares these copies with the component to notice edits, so a new setting that affects
    // the build has to be copied here and compared there.
    bs.mass = rb.mass;
    bs.drag = rb.drag;
    bs.angularDrag = rb.angularDrag;
    bs.useGravity = rb.useGravity;
    bs.isKinematic = rb.isKinematic;
    bs.detect = rb.detectCollisions;
    bs.ccd = rb.collisionDetection;
    bs.constraints = rb.constraints;
    bs.layer = rb.gameObject().layer();

    float mass = std::isfinite(rb.mass) ? std::max(rb.mass, kMinMass) : 1.0f;
    if (!std::isfinite(rb.mass) || rb.mass <= 0) Warn("mass must be positive; using a small mass", rb.gameObject());
    btVector3 inertia(0, 0, 0);
    if (!rb.isKinematic) s.shape->calculateLocalInertia(mass, inertia);
    // Bullet takes mass 0 to mean that forces do not move the body. There is no motion state, so
    // poses are set and read directly on the body.
    btRigidBody::btRigidBodyConstructionInfo info(rb.isKinematic ? 0.0f : mass, nullptr, s.shape.get(), inertia);
    info.m_startWorldTransform = simPose;
    auto body = std::make_unique<btRigidBody>(info);
    body->setUserPointer(&s);
    s.body = &bs;
    s.detect = bs.detect;
    s.layer = bs.layer;
    if (rb.isKinematic) body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (s.empty) body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    const float dt = static_cast<float>(Clock::kFixedStep);
    auto damping = [dt](float d) {
      if (!std::isfinite(d) || d <= 0) return 0.0f;
      // Bullet multiplies velocity by (1 - damping)^dt in each step. Solving for this form makes
      // one fixed step divide it by 1 + d * dt. With d = 1 and a step of 0.02 the damping is about
      // 0.63, and 0.37^0.02 is about 1 / 1.02.
      return std::clamp(1.0f - std::pow(1.0f / (1.0f + d * dt), 1.0f / dt), 0.0f, 1.0f);
    };
    body->setDamping(damping(rb.drag), damping(rb.angularDrag));
    body->setSleepingThresholds(0.1f, 0.1f);
    ApplyConstraints(bs, *body);
    if (rb.collisionDetection != CollisionDetectionMode::Discrete && !s.empty) {
      btVector3 mn, mx;
      s.shape->getAabb(btTransform::getIdentity(), mn, mx);
      const btVector3 ext = (mx - mn) * 0.5f;
      // The smallest half extent decides when a fast body is swept. For a box of half size 0.5,
      // moving more than 0.25 in a step triggers a sweep with a sphere of radius 0.4, which fits
      // inside the shape.
      const float r = std::min({ext.x(), ext.y(), ext.z()});
      body->setCcdMotionThreshold(r * 0.5f);
      body->setCcdSweptSphereRadius(r * 0.8f);
    }
    bs.body = body.get();
    s.obj = std::move(body);
    world.addRigidBody(bs.body, GroupAll(), GroupAll());
    s.inWorld = true;
    // Adding a dynamic body gives it the world's gravity, so the zero has to be set after
    // addRigidBody. The flag keeps a later change of world gravity from bringing it back.
    if (!rb.useGravity) {
      bs.body->setFlags(bs.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
      bs.body->setGravity(btVector3(0, 0, 0));
    }
    if (!rb.isKinematic) {
      bs.body->setLinearVelocity(ToBt(Masked(bs, vel, true)));
      bs.body->setAngularVelocity(ToBt(Masked(bs, ang, false)));
    }
    bs.lastGood = simPose;
    // The pose just built from is recorded as seen, so the rest of Sync does not take it for a
    // move made by code.
    bs.lastWritten = bt.localToWorldMatrix();
    bs.seenVersion = bt.version();
    bs.dirty = false;
    // A kinematic body is not kept awake by Bullet, so it is queued to take part in the next
    // step's contact tests.
    if (rb.isKinematic) Touch(s);
  }

  static Vec3 Masked(const BodyState& bs, Vec3 v, bool linear) {
    using RC = RigidbodyConstraints;
    // Reads the component, not the copy in the record, so a constraint changed since the last Sync
    // already applies to a velocity set now.
    const RC c = bs.rb->constraints;
    if (linear) {
      if (HasFlag(c, RC::FreezePositionX)) v.x = 0;
      if (HasFlag(c, RC::FreezePositionY)) v.y = 0;
      if (HasFlag(c, RC::FreezePositionZ)) v.z = 0;
    } else {
      if (HasFlag(c, RC::FreezeRotationX)) v.x = 0;
      if (HasFlag(c, RC::FreezeRotationY)) v.y = 0;
      if (HasFlag(c, RC::FreezeRotationZ)) v.z = 0;
    }
    return v;
  }

  static void ApplyConstraints(BodyState& bs, btRigidBody& b) {
    using RC = RigidbodyConstraints;
    const RC c = bs.rb->constraints;
    // A factor of 0 cancels what forces and impulses would add on that axis. It does not remove
    // speed the body already has, which is why velocities also go through Masked.
    b.setLinearFactor(btVector3(HasFlag(c, RC::FreezePositionX) ? 0 : 1, HasFlag(c, RC::FreezePositionY) ? 0 : 1,
                                HasFlag(c, RC::FreezePositionZ) ? 0 : 1));
    b.setAngularFactor(btVector3(HasFlag(c, RC::FreezeRotationX) ? 0 : 1, HasFlag(c, RC::FreezeRotationY) ? 0 : 1,
                                 HasFlag(c, RC::FreezeRotationZ) ? 0 : 1));
  }

  // ---- keeping up with the scene

  BodyState* FindBodyFor(Collider& c) {
    // The nearest body wins, starting at the collider's own object. A Rigidbody not registered
    // with this world, such as a disabled one, is passed over and the search goes on upwards.
    for (Transform* t = &c.transform(); t; t = t->parent()) {
      auto* rb = t->gameObject().GetComponent<Rigidbody>();
      if (rb && rb->state_ && rb->world_ == &owner) return rb->state_;
    }
    return nullptr;
  }

  // Ties a collider to the body that moves it (or to none).
  void Bind(ColliderState& c, BodyState* b) {
    // Keeps both directions in agreement: `c.body` is set exactly while `c` is listed in that
    // body's parts. The erase relies on this. The old and the new body both get dirty, since each
    // one's shape changes.
    if (b == c.body) return;
    if (c.body) {
      auto& parts = c.body->parts;
      parts.erase(std::find(parts.begin(), parts.end(), &c));
      c.body->dirty = true;
    }
    if (b) {
      b->parts.push_back(&c);
      b->dirty = true;
    }
    c.body = b;
    c.shapeDirty = true;
  }

  // The pose a collider's own object is simulated at.
  static btTransform OwnPose(const ColliderState& c) { return PoseOf(c.c->transform()) * c.own->offset; }

  void Sync() {
    // Bullet keeps a pair once it was let through, and does not ask again about one it refused
    // while the boxes overlap. Rebuilding the objects makes it ask for each pair under the new
    // matrix.
    if (matrixVersion != CollisionMatrixVersion()) {
      matrixVersion = CollisionMatrixVersion();
      for (auto& b : bodies) b->dirty = true;
      for (auto& c : colliders) c->shapeDirty = true;
    }
    // Kinematic moves asked for since the last step, first: they carry the body's triggers along.
    for (BodyState* b : targets) {
      // Only the transform is moved here; the loop over bodies below sees its new version and
      // moves the simulated body.
      b->hasTarget = false;
      b->rb->transform().setPosition(b->target);
    }
    targets.clear();
    // An object that moved to another parent may take colliders, its own and its descendants', to
    // another body: then every collider looks up its body again. Nothing else changes which body
    // a collider belongs to, besides bodies coming and going.
    const std::uint64_t hierarchy = owner.scene().hierarchyVersion();
    if (hierarchy != seenHierarchy) topologyDirty = true;
    seenHierarchy = hierarchy;
    if (topologyDirty) {
      topologyDirty = false;
      unbound.clear();
      // Looking up everything also covers colliders added since the last step, so `unbound` can be
      // emptied beforehand.
      for (auto& c : colliders) Bind(*c, FindBodyFor(*c->c));
    }
    for (ColliderState* c : unbound) Bind(*c, FindBodyFor(*c->c));
    unbound.clear();
    // Shapes, triggers and layers edited since the last step; static colliders and triggers moved.
    for (auto& cp : colliders) {
      ColliderState& c = *cp;
      const Transform& ct = *c.t;
      const bool moved = ct.version() != c.seenVersion;
      Vec3 sc = c.scale;
      if (moved) {
        ct.localToWorldMatrix();  // read clean, so that any later change moves the version on
        sc = AbsScale(ct.lossyScale());
      }
      const ShapeDesc d = c.c->Describe();
      const bool trig = c.c->isTrigger;
      const int layer = ct.gameObject().layer();
      if (!(d == c.desc) || sc != c.scale || trig != c.trigger || layer != c.layer || c.shapeDirty) {
        // Tested before `c.trigger` is overwritten. A trigger that stays a trigger leaves the
        // body's shape alone; the other three cases change it.
        if (c.body && (!c.trigger || !trig)) c.body->dirty = true;  // was or becomes a solid part
        c.desc = d;
        c.scale = sc;
        c.trigger = trig;
        c.layer = layer;
        c.shapeDirty = false;
        BuildColliderObject(c);
        // Recorded here as well because a solid part has no object of its own and returns from the
        // build early, without storing a version.
        c.seenVersion = ct.version();
        continue;
      }
      if (!moved) continue;
      c.seenVersion = ct.version();
      // Solid parts of a body stop here; whether they moved within the body is checked in the next
      // loop.
      if (!c.own || !c.own->obj) continue;
      const Mat4& m = ct.localToWorldMatrix();
      // The version can move on while the matrix ends up equal, for instance when a position is
      // set to itself; the object then stays asleep.
      if (m == c.lastMatrix) continue;
      c.lastMatrix = m;
      if (!FiniteMatrix(m)) continue;
      c.own->obj->setWorldTransform(OwnPose(c));
      // A step refreshes the bounds of awake objects only, and a ray cast may follow with no step
      // in between, so the bounds are updated at once.
      world.updateSingleAabb(c.own->obj.get());
      Touch(*c.own);
    }
    // Solid parts moved within their body (not with it): the body's shape is built again.
    for (auto& bp : bodies) {
      BodyState& b = *bp;
      if (b.dirty || !b.body) continue;
      for (ColliderState* cp : b.parts) {
        ColliderState& c = *cp;
        if (c.trigger) continue;
        const Transform& ct = *c.t;
        if (ct.version() == c.inBodyVersion) continue;
        c.inBodyVersion = ct.version();
        btTransform world;
        world.setOrigin(ToBt(ct.TransformPoint(c.desc.center)));
        world.setRotation(ToBt(glm::normalize(ct.rotation())));
        // Moving the whole body also moves its parts in the world, but leaves this relative pose
        // equal up to rounding. Hence the tolerance: 1e-8 is a squared length, so 0.0001 units,
        // and the angle limit is 0.0001 radians.
        const btTransform local = PoseOf(*b.t).inverse() * world;
        // The comparison is with the place at the last build, not at the last look, so slow drift
        // adds up until it causes a rebuild.
        const btTransform& was = c.inBody;
        if ((local.getOrigin() - was.getOrigin()).length2() > 1e-8f ||
            local.getRotation().angleShortestPath(was.getRotation()) > 1e-4f) {
          b.dirty = true;
          break;
        }
      }
    }
    // Bodies edited since the last step, and bodies moved by code.
    for (auto& bp : bodies) {
      BodyState& b = *bp;
      Rigidbody& rb = *b.rb;
      if (b.dirty || b.mass != rb.mass || b.drag != rb.drag || b.angularDrag != rb.angularDrag ||
          b.useGravity != rb.useGravity || b.isKinematic != rb.isKinematic || b.detect != rb.detectCollisions ||
          b.ccd != rb.collisionDetection || b.layer != b.t->gameObject().layer()) {
        // Comes after the loops that bind colliders and mark bodies dirty, so several edits to one
        // body cost one rebuild.
        BuildBody(b);
        // Carried triggers copied detectCollisions from the body when they were built, and have to
        // be built again to follow it.
        for (ColliderState* c : b.parts)
          if (c->trigger) BuildColliderObject(*c);
      } else if (b.constraints != rb.constraints) {
        b.constraints = rb.constraints;
        // Constraints need no new body: the factors can be changed in place, which keeps contacts
        // and velocity.
        ApplyConstraints(b, *b.body);
      }
      Transform& t = *b.t;
      if (t.version() == b.seenVersion) continue;
      const Mat4& m = t.localToWorldMatrix();
      b.seenVersion = t.version();
      // WriteBack stores what it wrote, so a pose that came from the simulation is not fed back as
      // a move by code.
      if (m == b.lastWritten) continue;
      b.lastWritten = m;
      // The body stays where it was. The matrix and version are already stored, so the warning
      // appears once per change and not at each step.
      if (!FiniteMatrix(m)) {
        Warn("non-finite transform ignored", rb.gameObject());
        continue;
      }
      const btTransform pose = PoseOf(t) * b.sim.offset;
      // Must come before the move, because the bounds held by Bullet are still the old ones until
      // updateSingleAabb.
      if (b.isKinematic) WakeAround(b.sim);  // what rested on it where it was
      b.body->setWorldTransform(pose);
      // Bullet derives a kinematic body's velocity from the gap between its interpolation pose and
      // its new pose: 0.1 units in a step of 0.02 pushes others at 5 per second. A dynamic body is
      // placed, not swept, so both poses are set and no gap remains.
      if (!b.isKinematic) {
        b.body->setInterpolationWorldTransform(pose);
        b.body->activate(true);
      } else {
        Touch(b.sim);
      }
      world.updateSingleAabb(b.body);
      b.lastGood = pose;
    }
  }

  void Step(double seconds) {
    Sync();
    // Counted up after Sync and before WakeAndSleep, which stamps objects with the new number;
    // Contacts relies on that stamp to know what was tested.
    ++stepNo;
    WakeAndSleep();
    for (auto& bp : bodies) {
      BodyState& b = *bp;
      if (!b.body->isActive()) continue;
      b.sim.awakeStep = stepNo;
      // Taken before Bullet moves the body: WriteBack returns to this pose when the result is
      // broken, and uses it to hold frozen axes.
      if (!b.isKinematic) b.lastGood = b.body->getWorldTransform();
      b.preStepVelocity = ToAv(b.body->getLinearVelocity());
    }
    // A long frame is shortened rather than caught up: 1 second advances the simulation by 0.25.
    const float dt = static_cast<float>(std::clamp(seconds, 1e-4, 0.25));
    // With 0 as the number of substeps Bullet makes one step of exactly dt and carries no leftover
    // time to the next call.
    world.stepSimulation(dt, 0, dt);
    WriteBack();
    Contacts();
  }

  void WriteBack() {
    using RC = RigidbodyConstraints;
    for (auto& bp : bodies) {
      BodyState& b = *bp;
      // Sleeping bodies have not moved, so their transforms are left alone and keep their
      // versions.
      if (b.isKinematic || !b.body->isActive()) continue;
      btRigidBody& body = *b.body;
      btTransform tr = body.getWorldTransform();
      if (!FiniteTransform(tr) || !Finite(body.getLinearVelocity()) || !Finite(body.getAngularVelocity())) {
        Warn("body state became non-finite; restored and stopped", b.rb->gameObject());
        tr = b.lastGood;
        body.setLinearVelocity(btVector3(0, 0, 0));
        body.setAngularVelocity(btVector3(0, 0, 0));
      }
      // Frozen axes stay where they were, whatever the solver did.
      const RC c = b.rb->constraints;
      btVector3 o = tr.getOrigin();
      const btVector3 prev = b.lastGood.getOrigin();
      if (HasFlag(c, RC::FreezePositionX)) o.setX(prev.x());
      if (HasFlag(c, RC::FreezePositionY)) o.setY(prev.y());
      if (HasFlag(c, RC::FreezePositionZ)) o.setZ(prev.z());
      tr.setOrigin(o);
      // The rotation is put back only when every axis is frozen. With one or two frozen, the
      // angular factor and the masked velocity do the holding.
      if ((static_cast<int>(c) & static_cast<int>(RC::FreezeRotation)) == static_cast<int>(RC::FreezeRotation))
        tr.setBasis(b.lastGood.getBasis());
      // The corrected pose goes back into Bullet too; otherwise the next step would start from the
      // uncorrected one.
      body.setWorldTransform(tr);
      body.setInterpolationWorldTransform(tr);
      body.setLinearVelocity(ToBt(Masked(b, ToAv(body.getLinearVelocity()), true)));
      body.setAngularVelocity(ToBt(Masked(b, ToAv(body.getAngularVelocity()), false)));
      const btTransform pose = tr * b.sim.offsetInv;
      Transform& t = b.rb->transform();
      t.setPositionAndRotation(ToAv(pose.getOrigin()), ToAv(pose.getRotation()));
      b.lastWritten = t.localToWorldMatrix();
      b.seenVersion = t.version();
      b.lastGood = tr;
    }
    // Triggers carried by the bodies follow them at the next step (or query).
  }

  // ---- contacts

  static Collider* ColliderAt(const SimObject& s, int index) {
    // With one collider the index is ignored, because Bullet then gives -1 or a triangle number,
    // not a child. The entry can be null after Remove, until the body is rebuilt, so callers check
    // the result.
    if (s.colliders.size() == 1) return s.colliders[0];
    if (index < 0 || index >= static_cast<int>(s.colliders.size())) return nullptr;
    return s.colliders[index];
  }

  // Whether this step's contact tests looked at the pair: one side at least was awake.
  bool Tested(const Pair& p) const {
    const SimObject* a = p.a->state_ ? p.a->state_->sim() : nullptr;
    const SimObject* b = p.b->state_ ? p.b->state_->sim() : nullptr;
    // A side with no record or no object left cannot still be touching, so its pair counts as
    // tested and leaves.
    return !a || !b || a->awakeStep == stepNo || b->awakeStep == stepNo || p.a->destroyed() || p.b->destroyed();
  }

  // Manifolds between sleeping objects were not tested and still hold what they held: their pairs
  // carry over. The others give this step's pairs, which are compared with the last step's.
  void Contacts() {
    fresh.clear();
    const int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
      const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
      const int points = m->getNumContacts();
      if (points == 0) continue;
      auto* sa = static_cast<const SimObject*>(m->getBody0()->getUserPointer());
      auto* sb = static_cast<const SimObject*>(m->getBody1()->getUserPointer());
      if (!sa || !sb) continue;
      // Sleeping pairs are kept out of `fresh`; the merge below finds them in `current` and
      // carries them over because Tested says no.
      if (sa->awakeStep != stepNo && sb->awakeStep != stepNo) continue;
      for (int j = 0; j < points; ++j) {
        const btManifoldPoint& p = m->getContactPoint(j);
        Collider* ca = ColliderAt(*sa, p.m_index0);
        Collider* cb = ColliderAt(*sb, p.m_index1);
        if (!ca || !cb || ca == cb || !ca->state_ || !cb->state_) continue;
        if (ca->destroyed() || cb->destroyed()) continue;
        const bool trigger = ca->state_->trigger || cb->state_->trigger;
        // Bullet also keeps points that are merely near. A trigger needs real overlap, while
        // solids may be up to 0.01 apart, so that a resting body does not flicker between touching
        // and not.
        if (p.getDistance() > (trigger ? 0.0f : kSolidTouch)) continue;
        BodyState* ba = ca->state_->body;
        BodyState* bb = cb->state_->body;
        if (!ba && !bb) continue;
        if (!trigger && !((ba && !ba->isKinematic) || (bb && !bb->isKinematic))) continue;
        Pair pr{ca->state_->serial, cb->state_->serial, ca, cb, trigger, m, false};
        // After the swap `a` may be Bullet's body 1, and `swapped` records this so that MakeEnter
        // can turn the normals.
        if (pr.sa > pr.sb) {
          std::swap(pr.sa, pr.sb);
          std::swap(pr.a, pr.b);
          pr.swapped = true;
        }
        fresh.push_back(pr);
      }
    }
    std::sort(fresh.begin(), fresh.end());
    // One pair gives an entry for each contact point; sorting puts them side by side and one is
    // kept.
    fresh.erase(std::unique(fresh.begin(), fresh.end(), [](const Pair& x, const Pair& y) { return x.same(y); }),
                fresh.end());

    // Pairs are kept in order; a pair of the last step that was tested and not found again leaves, a
    // pair found that was not there enters.
    std::vector<Event> events;
    next.clear();
    std::size_t i = 0, j = 0;
    // Walks both sorted lists at once. With last step's (1,2), (1,5) and now (1,5), (3,4): (1,2)
    // leaves if it was tested, (1,5) stays without an event, and (3,4) enters. `next` is filled in
    // order, so it needs no sorting.
    while (i < current.size() || j < fresh.size()) {
      if (j == fresh.size() || (i < current.size() && current[i] < fresh[j])) {
        if (Tested(current[i]))
          events.push_back(MakeEvent(current[i], false));
        else
          next.push_back(current[i]);
        ++i;
      } else if (i == current.size() || fresh[j] < current[i]) {
        events.push_back(MakeEnter(fresh[j]));
        next.push_back(fresh[j]);
        ++j;
      } else {
        // The fresh entry replaces the old one, whose trigger flag and manifold may be out of
        // date.
        next.push_back(fresh[j]);
        ++i;
        ++j;
      }
    }
    // `current` has to be up to date before any handler runs, since Deliver checks enters against
    // it and Forget removes pairs from it.
    std::swap(current, next);
    // Exits go out before enters, each group in pair order, so a handler sees an object leave one
    // collider before it reaches the next.
    std::stable_partition(events.begin(), events.end(), [](const Event& e) { return !e.enter; });
    Deliver(std::move(events));
  }

  static Event MakeEvent(const Pair& p, bool enter) {
    Event e;
    e.p = p;
    e.enter = enter;
    return e;
  }

  Event MakeEnter(const Pair& p) {
    Event e = MakeEvent(p, true);
    if (p.trigger) return e;
    auto vel = [this](Collider* c) {
      BodyState* b = c->state_ ? c->state_->body : nullptr;
      // A body that was asleep before the step reports zero; its stored velocity dates from an
      // earlier step.
      return b && b->body && b->sim.awakeStep == stepNo ? b->preStepVelocity : Vec3{0, 0, 0};
    };
    e.velA = vel(p.a);
    e.velB = vel(p.b);
    const btPersistentManifold* m = p.manifold;
    for (int k = 0; k < m->getNumContacts(); ++k) {
      const btManifoldPoint& mp = m->getContactPoint(k);
      // normalWorldOnB points from body 1 towards body 0.
      Vec3 nrm = ToAv(mp.m_normalWorldOnB);
      // After this the normal points from b towards a. SendSide flips it for b, so each receiver
      // sees normals that point towards itself.
      if (p.swapped) nrm = -nrm;
      e.contacts.push_back({ToAv((mp.getPositionWorldOnA() + mp.getPositionWorldOnB()) * 0.5f), nrm, mp.getDistance()});
    }
    return e;
  }

  // ---- delivery

  template <class F>
  bool SendTo(GameObject& o, F&& f) {
    // Returns false only when the event was aborted. An object that is destroyed or inactive is
    // skipped, and the other receivers still get their call.
    if (o.destroyed() || !o.activeInHierarchy()) return true;
    const auto& comps = o.components();
    // Goes by index and reads the size each time, because a handler may add components to this
    // very object while the loop runs.
    for (std::size_t k = 0; k < comps.size(); ++k) {
      Component* c = comps[k].get();
      if (c->destroyed()) continue;
      f(*c);
      if (abortCurrent) return false;
    }
    return true;
  }

  // Sends one side of an event to `self`'s object and its body's object.
  bool SendSide(Collider& self, Collider& other, const Event& e, bool sideA) {
    GameObject& own = self.gameObject();
    Rigidbody* rb = self.attachedRigidbody();
    // Null when the body sits on the collider's own object, which would otherwise be told twice.
    GameObject* bodyObj = rb && &rb->gameObject() != &own ? &rb->gameObject() : nullptr;
    Collision col;
    if (!e.p.trigger) {
      col.collider = &other;
      col.gameObject = &other.gameObject();
      col.rigidbody = other.attachedRigidbody();
      col.contacts = e.contacts;
      if (!sideA)
        for (auto& cp : col.contacts) cp.normal = -cp.normal;
      // The other side's velocity as seen from the receiver: with a at 3 and b at -1 along x, a
      // gets -4 and b gets 4.
      col.relativeVelocity = sideA ? e.velB - e.velA : e.velA - e.velB;
    }
    auto call = [&](Component& c) {
      if (e.p.trigger) {
        if (e.enter)
          c.OnTriggerEnter(other);
        else
          c.OnTriggerExit(other);
      } else {
        if (e.enter)
          c.OnCollisionEnter(col);
        else
          c.OnCollisionExit(col);
      }
    };
    if (!SendTo(own, call)) return false;
    if (bodyObj && !SendTo(*bodyObj, call)) return false;
    return true;
  }

  void DeliverOne(Event& e) {
    if (e.done) return;
    e.done = true;
    // The second side is skipped when a handler of the first removed one of the two colliders.
    if (SendSide(*e.p.a, *e.p.b, e, true)) SendSide(*e.p.b, *e.p.a, e, false);
  }

  void Deliver(std::vector<Event> events) {
    if (events.empty()) return;
    if (delivering) {  // nested (a handler stepped the world): deliver in place
      for (auto& e : events) DeliverOne(e);
      return;
    }
    delivering = true;
    pending = std::move(events);
    for (cursor = 0; cursor < pending.size(); ++cursor) {
      abortCurrent = false;
      Event& e = pending[cursor];
      if (e.done) continue;
      if (e.enter) {
        // Skip an enter whose pair is gone again (a handler disabled or destroyed one side).
        const bool alive = !e.p.a->destroyed() && !e.p.b->destroyed() && e.p.a->state_ && e.p.b->state_;
        // The binary search depends on `current` being sorted by serial, as the merge and the
        // erasures leave it.
        auto it = std::lower_bound(current.begin(), current.end(), e.p);
        const bool listed = it != current.end() && it->same(e.p);
        if (!alive || !listed) {
          // The pair was never announced, so it is dropped from the list too; otherwise an exit
          // without an enter would follow.
          if (listed) current.erase(it);
          e.done = true;
          continue;
        }
      }
      Event copy = e;  // handlers may grow `pending`
      pending[cursor].done = true;
      copy.done = false;
      DeliverOne(copy);
    }
    abortCurrent = false;
    pending.clear();
    cursor = 0;
    delivering = false;
  }

  // A collider leaves the world: pending enters with it are dropped, its exits go out now.
  void Forget(Collider& c) {
    std::vector<Event> exits;
    if (delivering) {
      // The event in progress is not repeated or finished; the flag makes its remaining handlers
      // be skipped once control returns to SendTo.
      if (cursor < pending.size() && (pending[cursor].p.a == &c || pending[cursor].p.b == &c)) abortCurrent = true;
      for (std::size_t k = cursor + 1; k < pending.size(); ++k) {
        Event& e = pending[k];
        if (e.done || (e.p.a != &c && e.p.b != &c)) continue;
        e.done = true;
        if (e.enter) {
          // The enter was not delivered yet, so its pair is taken out here, and the loop below
          // does not make an exit for it.
          auto it = std::lower_bound(current.begin(), current.end(), e.p);
          if (it != current.end() && it->same(e.p)) current.erase(it);
        } else {
          // Waiting exits have already left `current`, so sending them from here does not send
          // them twice.
          exits.push_back(e);
          exits.back().done = false;
        }
      }
    }
    // What is still listed was announced to handlers, or is being announced now, and gets its exit
    // at once.
    for (auto it = current.begin(); it != current.end();) {
      if (it->a == &c || it->b == &c) {
        exits.push_back(MakeEvent(*it, false));
        it = current.erase(it);
      } else {
        ++it;
      }
    }
    // SendTo stops when the flag is set, so it is cleared while the exits go out. It is then
    // restored, so that the interrupted event stays interrupted.
    const bool wasAborting = abortCurrent;
    abortCurrent = false;
    for (auto& e : exits) {
      DeliverOne(e);
      abortCurrent = false;
    }
    abortCurrent = wasAborting;
  }

  // ---- queries

  struct RayHits : btCollisionWorld::RayResultCallback {
    struct Hit {
      const btCollisionObject* obj;
      float fraction;
      btVector3 normal;
      int part;
    };
    bool includeTriggers = true;
    std::vector<Hit> hits;
    // Replaces Bullet's group test, so empty bodies are passed over and triggers can be left out
    // early. Layers are checked later, for each collider, because the parts of one body may differ
    // in layer.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
      auto* s = static_cast<SimObject*>(o->getUserPointer());
      if (!s || s->empty) return false;
      if (!includeTriggers && (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) return false;
      return true;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
      btVector3 nrm = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
      // For a compound Bullet reports the child's number in the triangle index, which ColliderAt
      // turns into a collider. Shapes without such information give -1.
      hits.push_back({r.m_collisionObject, r.m_hitFraction, nrm, r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1});
      m_collisionObject = r.m_collisionObject;
      // The fraction is never lowered, so Bullet goes on testing the full ray and reports further
      // hits as well.
      return m_closestHitFraction;  // keep looking
    }
  };

  std::vector<RaycastHit> RaycastAll(const Vec3& origin, const Vec3& dir, float maxDist, std::uint32_t mask,
                                     bool includeTriggers) {
    std::vector<RaycastHit> out;
    // Written as !(maxDist > 0) so that NaN is refused along with zero and negative lengths.
    if (!Finite(origin) || !Finite(dir) || glm::length(dir) < 1e-8f || !(maxDist > 0)) return out;
    // An infinite length is cut as well; without this the end point would not be finite.
    maxDist = std::min(maxDist, kMaxCoordinate);
    // Lets a ray see moves and edits made since the last step. It also means that a query can
    // rebuild bodies and apply waiting MovePosition calls.
    Sync();
    const Vec3 d = glm::normalize(dir);
    const Vec3 to = origin + d * maxDist;
    RayHits cb;
    cb.includeTriggers = includeTriggers;
    cb.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    world.rayTest(ToBt(origin), ToBt(to), cb);
    for (auto& h : cb.hits) {
      auto* s = static_cast<const SimObject*>(h.obj->getUserPointer());
      // Inside our own compounds the part index names the child.
      int part = h.part;
      Collider* c = ColliderAt(*s, part);
      if (!c || c->destroyed()) continue;
      // Each bit of the mask stands for one layer, so a layer has to lie between 0 and 31.
      if (!(mask & (1u << c->gameObject().layer()))) continue;
      if (!includeTriggers && c->isTrigger) continue;
      RaycastHit r;
      // The fraction runs along the whole ray, and d has unit length: 0.25 of a ray of 8 is a
      // distance of 2.
      r.distance = h.fraction * maxDist;
      r.point = origin + d * r.distance;
      r.normal = ToAv(h.normal.length2() > 0 ? h.normal.normalized() : h.normal);
      r.collider = c;
      r.gameObject = &c->gameObject();
      r.rigidbody = c->attachedRigidbody();
      out.push_back(r);
    }
    // Raycast takes the first entry as the nearest hit and depends on this order.
    std::stable_sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return out;
  }
};

// ---------------------------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(Scene& scene) : scene_(&scene), impl_(std::make_unique<PhysicsWorldImpl>(*this)) {
  scene.AddSystem(this);
  for (auto* b : scene.FindComponents<Rigidbody>()) Add(*b);
  for (auto* c : scene.FindComponents<Collider>()) Add(*c);
}

PhysicsWorld::~PhysicsWorld() {
  scene_->RemoveSystem(this);
  // Components may outlive the world. With the pointers cleared their destructors do not call
  // Remove, and the velocities kept below let a body resume in another world.
  for (auto& c : impl_->colliders) {
    c->c->world_ = nullptr;
    c->c->state_ = nullptr;
  }
  for (auto& b : impl_->bodies) {
    Rigidbody& rb = *b->rb;
    if (b->body) {
      rb.velocity_ = ToAv(b->body->getLinearVelocity());
      rb.angularVelocity_ = ToAv(b->body->getAngularVelocity());
    }
    rb.world_ = nullptr;
    rb.state_ = nullptr;
  }
}

void PhysicsWorld::PhysicsStep(Scene&) { impl_->Step(Clock::kFixedStep); }
void PhysicsWorld::Step(double seconds) { impl_->Step(seconds); }
void PhysicsWorld::Sync() { impl_->Sync(); }

std::vector<RaycastHit> PhysicsWorld::RaycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                                 std::uint32_t layerMask, bool includeTriggers) {
  return impl_->RaycastAll(origin, direction, maxDistance, layerMask, includeTriggers);
}

bool PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance,
                           std::uint32_t layerMask, bool includeTriggers) {
  auto all = RaycastAll(origin, direction, maxDistance, layerMask, includeTriggers);
  if (all.empty()) return false;
  hit = all.front();
  return true;
}

Vec3 PhysicsWorld::gravity() const { return ToAv(impl_->world.getGravity()); }
void PhysicsWorld::setGravity(const Vec3& g) {
  if (!Finite(g)) return;
  impl_->world.setGravity(ToBt(g));
  // Bullet hands new gravity to bodies that are awake only. Building each body again at the next
  // Sync reaches the sleeping ones too, and wakes them.
  for (auto& b : impl_->bodies) b->dirty = true;
}

int PhysicsWorld::bodyCount() const { return static_cast<int>(impl_->bodies.size()); }
int PhysicsWorld::triggerCount() const {
  int n = 0;
  for (auto& c : impl_->colliders)
    if (c->c->isTrigger) ++n;
  return n;
}

void PhysicsWorld::Add(Collider& c) {
  if (c.world_ == this) return;
  // A collider belongs to one world at a time; leaving the old one sends its exits first.
  if (c.world_) c.world_->Remove(c);
  auto st = std::make_unique<ColliderState>();
  st->c = &c;
  st->t = &c.transform();
  st->serial = impl_->nextSerial++;
  st->desc = c.Describe();
  st->shapeDirty = true;
  c.world_ = this;
  c.state_ = st.get();
  // The body is looked up at the next Sync, when the objects and bodies added in the same frame
  // are all in place.
  impl_->unbound.push_back(st.get());
  impl_->colliders.push_back(std::move(st));
}

void PhysicsWorld::Remove(Collider& c) {
  if (c.world_ != this || !c.state_) return;
  ColliderState* st = c.state_;
  // Only the body it is bound to can list it as a part (bindings change at steps only).
  if (BodyState* b = st->body)
    for (auto*& p : b->sim.colliders)
      if (p == &c) p = nullptr;
  impl_->Bind(*st, nullptr);
  if (st->own) impl_->RemoveSim(*st->own);
  auto& un = impl_->unbound;
  un.erase(std::remove(un.begin(), un.end(), st), un.end());
  auto& v = impl_->colliders;
  auto it = std::find_if(v.begin(), v.end(), [st](auto& p) { return p.get() == st; });
  // Keeps the record alive to the end of this function, past the handlers that Forget runs.
  std::unique_ptr<ColliderState> keep;
  if (it != v.end()) {
    keep = std::move(*it);
    v.erase(it);
  }
  c.world_ = nullptr;
  c.state_ = nullptr;
  // Comes last because it calls handlers: by then the collider is out of the lists, and a handler
  // that removes it again returns at the first check.
  impl_->Forget(c);
}

void PhysicsWorld::Add(Rigidbody& b) {
  if (b.world_ == this) return;
  auto st = std::make_unique<BodyState>();
  st->rb = &b;
  st->t = &b.transform();
  st->serial = impl_->nextSerial++;
  b.world_ = this;
  b.state_ = st.get();
  impl_->bodies.push_back(std::move(st));
  // The new body may take over colliders already bound to a body higher up, or to none, so all of
  // them look again.
  impl_->topologyDirty = true;
}

void PhysicsWorld::Remove(Rigidbody& b) {
  if (b.world_ != this || !b.state_) return;
  BodyState* st = b.state_;
  if (st->body) {
    // Saved for the time the body is added again, for example after being disabled and enabled.
    b.velocity_ = ToAv(st->body->getLinearVelocity());
    b.angularVelocity_ = ToAv(st->body->getAngularVelocity());
  }
  impl_->RemoveSim(st->sim);
  for (ColliderState* c : st->parts) {
    // Cleared directly and not through Bind, which would erase from the list being walked here.
    c->body = nullptr;
    c->shapeDirty = true;
    // A trigger the body carried leaves the world until it is rebuilt as a static one: its
    // simulation object still names the body that is going away.
    if (c->own) impl_->RemoveSim(*c->own);
  }
  auto& t = impl_->targets;
  // A waiting MovePosition would otherwise leave a pointer to the deleted record for the next Sync
  // to follow.
  t.erase(std::remove(t.begin(), t.end(), st), t.end());
  auto& v = impl_->bodies;
  v.erase(std::remove_if(v.begin(), v.end(), [st](auto& p) { return p.get() == st; }), v.end());
  b.world_ = nullptr;
  b.state_ = nullptr;
  impl_->topologyDirty = true;
}

// ---------------------------------------------------------------------------------------------
// Component side

namespace {
PhysicsWorld* WorldOf(Component& c) { return c.scene().GetSystem<PhysicsWorld>(); }
PhysicsWorld* CurrentWorld() {
  Scene* s = Scene::Current();
  return s ? s->GetSystem<PhysicsWorld>() : nullptr;
}
}  // namespace

Collider::~Collider() {
  if (world_) world_->Remove(*this);
}
void Collider::OnEnable() {
  if (auto* w = WorldOf(*this)) w->Add(*this);
}
void Collider::OnDisable() {
  if (world_) world_->Remove(*this);
}
Rigidbody* Collider::attachedRigidbody() const {
  // The bound body counts while there is one. Without it the parents are searched, so exit
  // messages sent after the collider left its world can still name the body.
  if (state_ && state_->body) return state_->body->rb;
  for (const Transform* t = &transform(); t; t = t->parent())
    if (auto* rb = t->gameObject().GetComponent<Rigidbody>()) return rb;
  return nullptr;
}

Rigidbody::~Rigidbody() {
  if (world_) world_->Remove(*this);
}
void Rigidbody::OnEnable() {
  if (auto* w = WorldOf(*this)) w->Add(*this);
}
void Rigidbody::OnDisable() {
  if (world_) world_->Remove(*this);
}

Vec3 Rigidbody::velocity() const {
  if (state_ && state_->body) return ToAv(state_->body->getLinearVelocity());
  return velocity_;
}
void Rigidbody::setVelocity(const Vec3& v) {
  if (!Finite(v)) {
    Warn("non-finite velocity rejected", gameObject());
    return;
  }
  // Stored even for a kinematic body, whose simulated velocity is left alone: BuildBody picks this
  // value up when the body becomes dynamic.
  velocity_ = v;
  if (state_ && state_->body && !state_->isKinematic) {
    state_->body->setLinearVelocity(ToBt(PhysicsWorldImpl::Masked(*state_, v, true)));
    // A sleeping body is not moved by Bullet whatever its velocity, so it has to be woken.
    state_->body->activate(true);
  }
}
Vec3 Rigidbody::angularVelocity() const {
  if (state_ && state_->body) return ToAv(state_->body->getAngularVelocity());
  return angularVelocity_;
}
void Rigidbody::setAngularVelocity(const Vec3& w) {
  if (!Finite(w)) {
    Warn("non-finite angular velocity rejected", gameObject());
    return;
  }
  angularVelocity_ = w;
  if (state_ && state_->body && !state_->isKinematic) {
    state_->body->setAngularVelocity(ToBt(PhysicsWorldImpl::Masked(*state_, w, false)));
    state_->body->activate(true);
  }
}

namespace {
Vec3 DeltaFor(const Vec3& f, ForceMode mode, float mass) {
  // A change of velocity for one call. With mass 2, a step of 0.02 and f = 10: Force gives 0.1,
  // Acceleration 0.2, Impulse 5 and VelocityChange 10. Continuous modes assume one call per fixed
  // step.
  const float m = std::isfinite(mass) ? std::max(mass, kMinMass) : 1.0f;
  const float dt = static_cast<float>(Clock::kFixedStep);
  switch (mode) {
    case ForceMode::Force: return f * dt / m;
    case ForceMode::Acceleration: return f * dt;
    case ForceMode::Impulse: return f / m;
    case ForceMode::VelocityChange: return f;
  }
  return f;
}
}  // namespace

void Rigidbody::AddForce(const Vec3& f, ForceMode mode) {
  if (!Finite(f)) {
    Warn("non-finite force rejected", gameObject());
    return;
  }
  if (isKinematic) return;
  // Applied to the velocity at once and not collected for the step, so several calls add up and
  // velocity() shows the result straight away.
  setVelocity(velocity() + DeltaFor(f, mode, mass));
}
void Rigidbody::AddTorque(const Vec3& t, ForceMode mode) {
  if (!Finite(t)) {
    Warn("non-finite torque rejected", gameObject());
    return;
  }
  if (isKinematic) return;
  setAngularVelocity(angularVelocity() + DeltaFor(t, mode, mass));
}
Vec3 Rigidbody::position() const {
  // Undoes the shape's offset, since Bullet holds the collider's pose when the body has a single
  // collider.
  if (state_ && state_->body) return ToAv((state_->body->getWorldTransform() * state_->sim.offsetInv).getOrigin());
  return transform().position();
}
Quat Rigidbody::rotation() const {
  if (state_ && state_->body) return ToAv((state_->body->getWorldTransform() * state_->sim.offsetInv).getRotation());
  return transform().rotation();
}
void Rigidbody::MovePosition(const Vec3& p) {
  if (!Finite(p)) {
    Warn("non-finite position rejected", gameObject());
    return;
  }
  if (state_) {
    // The body is listed once however often this is called before the next Sync, and the last
    // target wins.
    if (!state_->hasTarget) world_->impl().targets.push_back(state_);
    state_->hasTarget = true;
    state_->target = p;
  } else {
    transform().setPosition(p);
  }
}
// A body that is not built yet, or not in a world, counts as awake.
bool Rigidbody::IsSleeping() const { return state_ && state_->body && !state_->body->isActive(); }
void Rigidbody::WakeUp() {
  if (state_ && state_->body) state_->body->activate(true);
}

// ---- ray casts on the running scene

std::vector<RaycastHit> Physics::RaycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                            std::uint32_t layerMask, bool includeTriggers) {
  // Without a current scene or a physics world in it, the answer is the same as for a ray that
  // hits nothing.
  if (auto* w = CurrentWorld()) return w->RaycastAll(origin, direction, maxDistance, layerMask, includeTriggers);
  return {};
}
bool Physics::Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance,
                      std::uint32_t layerMask, bool includeTriggers) {
  if (auto* w = CurrentWorld()) return w->Raycast(origin, direction, hit, maxDistance, layerMask, includeTriggers);
  return false;
}

}  // namespace av
