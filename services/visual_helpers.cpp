#include "services/visual_helpers.h"

#include <cmath>

#include "platform/render/components.h"
#include "platform/render/material.h"
#include "platform/time/clock.h"
#include "platform/tween/tween.h"

namespace av {

void FaceCamera::Update() {
  GameObject* cam = scene().FindWithTag("MainCamera");
  if (!cam) return;
  transform().LookAt(cam->transform().position());
  transform().Rotate({0, 180, 0}, Space::Self);
}

void Rotate::Update() { transform().Rotate(eulerAngles * speed * Time::deltaTime(), Space::Self); }

void Bob::Update() {
  t_ += Time::deltaTime();
  const float phase = period > 0 ? static_cast<float>(t_ / period) * 6.2831853f : 0.0f;
  Vec3 p = transform().localPosition();
  p.y = baseY_ + height * std::sin(phase);
  transform().setLocalPosition(p);
}

void FeetFadeOut::Start() {
  auto* renderer = GetComponent<MeshRenderer>();
  if (!renderer) return;
  Weak<MeshRenderer> r(renderer);
  renderer->instanceMaterial();  // this puff's own copy: the shared puff material stays as it is
  Tweens::ColorTo(
      [r]() { return r ? r->instanceMaterial().color() : Color::Clear(); },
      [r](Color c) {
        if (r) r->instanceMaterial().setColor(c);
      },
      kEndColor, kDuration, life());
}

}  // namespace av
