#include "services/visual_helpers.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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

// The world box of a renderer's mesh: its centre moved, its half sizes through the absolute matrix.
bool WorldBox(const MeshRenderer& r, Vec3& centre, Vec3& half) {
  auto* filter = r.GetComponent<MeshFilter>();
  const auto* mesh = filter ? filter->mesh().get() : nullptr;
  if (!mesh || mesh->indices.empty()) return false;
  const Mat4& m = r.transform().localToWorldMatrix();
  centre = Vec3(m * Vec4((mesh->boundsMin + mesh->boundsMax) * 0.5f, 1));
  const Vec3 e = (mesh->boundsMax - mesh->boundsMin) * 0.5f;
  for (int i = 0; i < 3; ++i)
    half[i] = std::fabs(m[0][i]) * e.x + std::fabs(m[1][i]) * e.y + std::fabs(m[2][i]) * e.z;
  return true;
}

float DistanceToSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab = b - a;
  const float len2 = glm::dot(ab, ab);
  const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return glm::length(p - (a + ab * t));
}

}  // namespace

void SeeThroughCover::Collect() {
  parts_.clear();
  covering_.clear();
  reach_ = 0;
  const Vec3 here = transform().position();
  for (MeshRenderer* r : gameObject().GetComponentsInChildren<MeshRenderer>(true)) {
    parts_.emplace_back(r);
    // From the authored size (hidden parts have no mesh made yet, and need none for this).
    const auto* filter = r->GetComponent<MeshFilter>();
    if (!filter) continue;
    const Vec3 s = r->transform().lossyScale();
    const float scale = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    reach_ = std::max(reach_, glm::length(r->transform().position() - here) + 0.5f * glm::length(filter->size) * scale);
  }
  partsVersion_ = scene().hierarchyVersion();
}

void SeeThroughCover::LateUpdate() {
  if (partsVersion_ != scene().hierarchyVersion()) Collect();
  if (!player_) player_ = scene().FindWithTag("Player");
  const Camera* cam = Camera::main();
  const GameObject* player = player_.get();
  const bool looking = cam && player && player->activeInHierarchy();
  Vec3 eye{0, 0, 0}, feet{0, 0, 0};
  if (looking) {
    eye = cam->transform().position();
    feet = player->transform().position();
  }
  const Vec3 low = feet + Vec3(0, kSights[0], 0), high = feet + Vec3(0, std::end(kSights)[-1], 0);
  // Nothing to do while the lines of sight pass well clear of the building and nothing is faded.
  // (Parts that fly in while it is built may reach further; the margin covers a block's flight.)
  constexpr float kMargin = 1.0f;
  const bool near = looking && std::min(DistanceToSegment(transform().position(), eye, low),
                                        DistanceToSegment(transform().position(), eye, high)) <
                                   reach_ + kMargin;
  if (!near && !anyFaded_) return;
  anyFaded_ = false;
  const float floor = std::clamp(fadedAlpha, 0.0f, 1.0f);
  const float step = fadeTime > 0 ? (1 - floor) * Time::deltaTime() / fadeTime : 1.0f;
  // Each frame looks again at every kStride-th part only (a part's box costs its world matrix);
  // the fades run every frame towards the last look.
  covering_.resize(parts_.size(), false);
  const std::size_t turn = frame_++ % kStride;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    MeshRenderer* r = parts_[i].get();
    if (!r) continue;
    if (!near || !r->isActiveAndEnabled()) {
      covering_[i] = false;
    } else if (i % kStride == turn) {
      Vec3 c, half;
      bool hit = false;
      if (WorldBox(*r, c, half))
        for (float sight : kSights) hit = hit || SegmentHitsBox(eye, feet + Vec3(0, sight, 0), c - half, c + half);
      covering_[i] = hit;
    }
    const float target = covering_[i] ? floor : 1.0f;
    if (r->fade > target) r->fade = std::max(target, r->fade - step);
    else if (r->fade < target) r->fade = std::min(target, r->fade + step);
    anyFaded_ = anyFaded_ || r->fade < 1;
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
