#include "core/animation_manager.h"

namespace av {

void RegisterCoreComponents(ComponentRegistry& r) { r.Register<AnimationManager>("AnimationManager"); }

}  // namespace av
