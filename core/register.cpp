#include "core/register.h"

#include "core/a_resources_manager.h"
#include "core/animation_manager.h"

namespace av {

void RegisterCoreComponents(ComponentRegistry& r) {
  r.Register<AnimationManager>("AnimationManager");
  RegisterAssetComponents(r);
}

}  // namespace av
