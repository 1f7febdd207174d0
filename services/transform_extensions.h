#pragma once
#include <string_view>
#include <vector>

#include "platform/scene/scene.h"

namespace av {

// Depth-first, pre-order search below `parent` (not `parent` itself), inactive objects included.
struct TransformExtensions {
  static std::vector<GameObject*> FindObjectsWithTag(Transform& parent, std::string_view tag);
  static GameObject* FindObjectWithTag(Transform& parent, std::string_view tag);
};

}  // namespace av
