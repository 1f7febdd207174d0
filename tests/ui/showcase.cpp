/*
 * Loads the showcase template and instantiates it into the caller's scene. Registration runs once
 * per process through a static initialiser, while the content root is set again on every call.
 */
#include "tests/ui/showcase.h"

#include "platform/assets/assets.h"
#include "platform/assets/template.h"
#include "platform/ui/ui.h"

namespace av {

GameObject& LoadShowcase(Scene& scene) {
  static bool registered = [] {
    RegisterUiComponents(ComponentRegistry::Get());
    RegisterSpriteAssets(Assets::Get());
    return true;
  }();
  (void)registered;
  Assets::Get().SetRoot(std::filesystem::path(AV_SOURCE_DIR) / "content");
  auto t = Assets::Get().Load<Template>("Canvas/Showcase");
  if (!t) throw std::runtime_error("Canvas/Showcase not found");
  return Instantiate(*t, scene);
}

}  // namespace av
