/*
 * Walks a transform's descendants recursively by tag: one helper gathers every match, the other
 * stops at the first.
 */
#include "services/transform_extensions.h"

namespace av {

namespace {
void Collect(Transform& t, std::string_view tag, std::vector<GameObject*>& out) {
  for (auto* c : t.children()) {
    if (c->gameObject().CompareTag(tag)) out.push_back(&c->gameObject());
    Collect(*c, tag, out);
  }
}
// Descends into a child before trying its next sibling, so a deep match under the first child wins
// over a shallow one under the second.
GameObject* First(Transform& t, std::string_view tag) {
  for (auto* c : t.children()) {
    if (c->gameObject().CompareTag(tag)) return &c->gameObject();
    if (auto* g = First(*c, tag)) return g;
  }
  return nullptr;
}
}  // namespace

std::vector<GameObject*> TransformExtensions::FindObjectsWithTag(Transform& parent, std::string_view tag) {
  std::vector<GameObject*> out;
  Collect(parent, tag, out);
  return out;
}

GameObject* TransformExtensions::FindObjectWithTag(Transform& parent, std::string_view tag) {
  return First(parent, tag);
}

}  // namespace av
