#include "services/register.h"

#include "services/visual_helpers.h"

namespace av {

void RegisterServiceComponents(ComponentRegistry& r) {
  r.Register<FaceCamera>("FaceCamera");
  r.Register<Rotate>("Rotate");
  r.Register<FeetFadeOut>("FeetFadeOut");
}

}  // namespace av
