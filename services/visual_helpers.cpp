#include "services/visual_helpers.h"

#include <algorithm>
#include <cmath>

#include "platform/mesh/mesh.h"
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

namespace {

// Whether the segment from a to b passes through the box [lo, hi] (slabs).
bool SegmentHitsBox(const Vec3& a, const Vec3& b, const Vec3& lo, const Vec3& hi) {
  float t0 = 0, t1 = 1;
  for (int i = 0; i < 3; ++i) {
    const float d = b[i] - a[i];
    if (std::fabs(d) < 1e-7f) {
      if (a[i] < lo[i] || a[i] > hi[i]) return false;
      continue;
    }
    float n = (lo[i] - a[i]) / d, f = (hi[i] - a[i]) / d;
    if (n > f) std::swap(n, f);
    t0 = std::max(t0, n);
    t1 = std::min(t1, f);
    if (t0 > t1) return false;
  }
  return true;
}

}  // namespace

void SeeThroughCover::Collect() {
  parts_.clear();
  for (MeshRenderer* r : gameObject().GetComponentsInChildren<MeshRenderer>(true)) parts_.emplace_back(r);
  partsVersion_ = scene().hierarchyVersion();
}

void SeeThroughCover::LateUpdate() {
  if (partsVersion_ != scene().hierarchyVersion()) Collect();
  if (!player_) player_ = scene().FindWithTag("Player");
  const Camera* cam = Camera::main();
  const GameObject* player = player_.get();
  const bool looking = cam && player && player->activeInHierarchy();
  Vec3 eye{0, 0, 0}, low{0, 0, 0}, high{0, 0, 0};
  if (looking) {
    eye = cam->transform().position();
    const Vec3 feet = player->transform().position();
    low = feet + Vec3(0, kLowSight, 0);
    high = feet + Vec3(0, kHighSight, 0);
  }
  const float floor = std::clamp(fadedAlpha, 0.0f, 1.0f);
  const float step = fadeTime > 0 ? (1 - floor) * Time::deltaTime() / fadeTime : 1.0f;
  for (const Weak<MeshRenderer>& w : parts_) {
    MeshRenderer* r = w.get();
    if (!r) continue;
    bool covers = false;
    if (looking && r->isActiveAndEnabled()) {
      auto* filter = r->GetComponent<MeshFilter>();
      const auto* mesh = filter ? filter->mesh().get() : nullptr;
      if (mesh && !mesh->indices.empty()) {
        // The mesh's box in the world: its centre moved, its half sizes through the absolute matrix.
        const Mat4& m = r->transform().localToWorldMatrix();
        const Vec3 c = Vec3(m * Vec4((mesh->boundsMin + mesh->boundsMax) * 0.5f, 1));
        const Vec3 e = (mesh->boundsMax - mesh->boundsMin) * 0.5f;
        Vec3 half{0, 0, 0};
        for (int i = 0; i < 3; ++i)
          half[i] = std::fabs(m[0][i]) * e.x + std::fabs(m[1][i]) * e.y + std::fabs(m[2][i]) * e.z;
        covers = SegmentHitsBox(eye, low, c - half, c + half) || SegmentHitsBox(eye, high, c - half, c + half);
      }
    }
    const float target = covers ? floor : 1.0f;
    if (r->fade > target) r->fade = std::max(target, r->fade - step);
    else if (r->fade < target) r->fade = std::min(target, r->fade + step);
  }
}

void SeeThroughCover::OnDisable() {
  for (const Weak<MeshRenderer>& w : parts_)
    if (MeshRenderer* r = w.get()) r->fade = 1;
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
