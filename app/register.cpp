#include "app/game_app.h"
#include "core/register.h"
#include "platform/scene/registry.h"
#include "services/visual_helpers.h"

namespace av {

void RegisterAllComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& r = ComponentRegistry::Get();
  RegisterCoreComponents(r);
  RegisterServiceComponents(r);
}

}  // namespace av
