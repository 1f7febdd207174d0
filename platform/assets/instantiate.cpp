/*
 * Turns a template into live scene objects in two passes. Create makes the whole tree of objects
 * and components, then SetFields fills in the fields, so a reference can point to a node that
 * comes later in the tree. Built carries the pointers from one pass to the next, and one
 * Scene::Batch spans both.
 */
#include "platform/assets/assets.h"

namespace av {
namespace {

struct Built {
  std::vector<GameObject*> objects;                 // by node index
  std::vector<std::vector<Component*>> components;  // by node index, in template order
};

GameObject& Create(const TemplateNode& n, Scene& scene, Transform* parent, Built& b) {
  GameObject& o = scene.CreateObject(n.name, parent);
  Transform& t = o.transform();
  t.setLocalPose(n.position, Euler(n.rotation));
  t.setLocalScale(n.scale);
  if (n.tag) o.setTag(*n.tag);
  o.setLayer(n.layer);
  if (!n.active) o.SetActive(false);
  b.objects[n.index] = &o;
  auto& comps = b.components[n.index];
  for (auto& tc : n.components) {
    Component& c = tc.type->AddTo(o);
    // An unset flag leaves the component as AddTo made it.
    if (tc.enabled && !*tc.enabled) c.setEnabled(false);
    // Added for each template component, enabled or not, because SetFields pairs the two lists by
    // position.
    comps.push_back(&c);
  }
  for (auto& ch : n.children) Create(ch, scene, &t, b);
  return o;
}

void SetFields(const Template& tpl, const TemplateNode& n, Built& b) {
  for (std::size_t i = 0; i < n.components.size(); ++i) {
    Component& c = *b.components[n.index][i];
    for (auto& f : n.components[i].fields) {
      // An id is looked up within the scope of its own field. A negative index becomes nullptr,
      // which ApplyFieldValue reports as an AssetError.
      const int scope = f.scope;
      RefResolver resolve = [&](const std::string& id) -> GameObject* {
        const int idx = tpl.Resolve(scope, id);
        return idx < 0 ? nullptr : b.objects[idx];
      };
      ApplyFieldValue(*f.info->type, f.info->Get(c), f.value, resolve, f.site);
    }
  }
  for (auto& ch : n.children) SetFields(tpl, ch, b);
}

// pos and rot go together: rot is dereferenced whenever pos is set.
GameObject& Build(const Template& t, Scene& scene, Transform* parent, const Vec3* pos, const Quat* rot) {
  Scene::Batch batch(scene);
  Built b;
  b.objects.resize(t.nodeCount);
  b.components.resize(t.nodeCount);
  GameObject& root = Create(t.root, scene, parent, b);
  try {
    // Runs after Create, so it replaces the pose the root took from the template.
    if (pos) root.transform().setPositionAndRotation(*pos, *rot);
    SetFields(t, t.root, b);
  } catch (...) {
    // Nothing of a failed template stays: it reads as destroyed at once (so nothing of it wakes when
    // the batch closes) and is freed with the frame's destroyed objects.
    scene.Destroy(&root);
    throw;
  }
  return root;
}

}  // namespace

GameObject& Instantiate(const Template& t, Scene& scene, Transform* parent) {
  return Build(t, scene, parent, nullptr, nullptr);
}

GameObject& Instantiate(const Template& t, Scene& scene, const Vec3& position, const Quat& rotation,
                        Transform* parent) {
  return Build(t, scene, parent, &position, &rotation);
}

}  // namespace av
