#include "services/visual_helpers.h"

#include "platform/time/clock.h"

namespace av {

void FaceCamera::Update() {
  GameObject* cam = scene().FindWithTag("MainCamera");
  if (!cam) return;
  transform().LookAt(cam->transform().position());
  transform().Rotate({0, 180, 0}, Space::Self);
}

void Rotate::Update() { transform().Rotate(eulerAngles * speed * Time::deltaTime(), Space::Self); }

}  // namespace av
