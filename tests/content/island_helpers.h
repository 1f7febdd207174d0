#pragma once
// Looking through a loaded island: its objects by tag, the trigger of a site, and the saved text that
// marks every site of it finished.
#include <functional>
#include <string>
#include <vector>

#include "construction/structure_controller.h"
#include "platform/physics/physics.h"
#include "platform/scene/scene.h"

namespace av::testing {

// Every object under `root`, active or not, depth first.
inline void Walk(GameObject& root, const std::function<void(GameObject&)>& f) {
  f(root);
  for (Transform* c : root.transform().children()) Walk(c->gameObject(), f);
}

inline std::vector<GameObject*> Tagged(GameObject& root, const std::string& tag) {
  std::vector<GameObject*> out;
  Walk(root, [&](GameObject& o) {
    if (o.CompareTag(tag)) out.push_back(&o);
  });
  return out;
}

inline BoxCollider* TriggerOf(GameObject& o) {
  for (BoxCollider* b : o.GetComponents<BoxCollider>())
    if (b->isTrigger) return b;
  return nullptr;
}

// The saved text of every site of the island marked completed.
inline std::string AllCompleted(GameObject& world) {
  std::string text;
  for (GameObject* holder : Tagged(world, "Structure")) {
    const StructureController* s = holder->GetComponent<StructureController>();
    if (!text.empty()) text += ',';
    text += std::to_string(static_cast<int>(s->type)) + "-" + std::to_string(s->uid) + "-1-0-0";
  }
  return text;
}

}  // namespace av::testing
