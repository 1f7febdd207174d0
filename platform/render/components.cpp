/*
 * Runs the scene's visual components and feeds shared settings and poses to whoever draws them.
 * Fog and sky live in static RenderSettings, which a waking RenderEnvironment overwrites. Each
 * frame the highest-priority FollowCamera computes a damped pose plus shake and hands it to the
 * main Camera, whose matrices then serve both projection and picking. Particle systems and trails
 * advance their own point lists by the frame's delta time and keep their clocks, random state and
 * emission debt between steps.
 */
#include "platform/render/components.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/assets/assets.h"
#include "platform/input/screen.h"
#include "platform/time/clock.h"

namespace av {

// ---- settings

namespace {
std::shared_ptr<Material> MakeDefaultSky() {
  auto m = std::make_shared<Material>("sky");
  m->setName("DefaultSky");
  m->SetColor("_Color1", {0.86f, 0.94f, 0.98f, 1});  // bottom
  m->SetColor("_Color2", {0.42f, 0.7f, 0.95f, 1});   // top
  return m;
}
}  // namespace

// The static is built on first call, so it is ready whenever it is first needed. The reference
// lets callers swap the pointer or null it, so check it before use.
std::shared_ptr<Material>& RenderSettings::skybox() {
  static std::shared_ptr<Material> sky = MakeDefaultSky();
  return sky;
}

// These values repeat the initialisers in the header; change both together. The sky becomes a new
// material, so a pointer kept from before no longer affects the settings.
void RenderSettings::Reset() {
  fog = true;
  fogColor = {0.78f, 0.9f, 0.96f, 1};
  fogStartDistance = 75;
  fogEndDistance = 400;
  sunDirection = {-0.35f, -0.85f, 0.4f};
  sunColor = {1.0f, 0.96f, 0.88f, 1};
  sunIntensity = 0.6f;
  ambientSkyColor = {0.5f, 0.54f, 0.62f, 1};
  ambientGroundColor = {0.36f, 0.34f, 0.32f, 1};
  skybox() = MakeDefaultSky();
}

// Recolours the current sky material in place, so its other holders see the change. Sun and
// ambient light keep their values.
void RenderEnvironment::Apply() const {
  RenderSettings::fog = fog;
  RenderSettings::fogColor = fogColor;
  RenderSettings::fogStartDistance = fogStartDistance;
  RenderSettings::fogEndDistance = fogEndDistance;
  auto& sky = RenderSettings::skybox();
  if (!sky) sky = MakeDefaultSky();
  sky->SetColor("_Color1", skyBottomColor);
  sky->SetColor("_Color2", skyTopColor);
}

// ---- mesh renderer

const Material* MeshRenderer::drawMaterial() const {
  return instance_ ? instance_.get() : material.get();
}

// Once instanceMaterial() has made a copy, this returns that copy, and changes to it no longer
// reach other renderers.
std::shared_ptr<Material> MeshRenderer::sharedMaterial() const {
  return instance_ ? instance_ : MutableShared(material.asset);
}

void MeshRenderer::setSharedMaterial(std::shared_ptr<const Material> m) {
  // The name must be read before the move below empties `m`. Dropping the instance afterwards
  // makes the new material the one drawn.
  material.path = m ? m->name() : std::string();
  material.asset = std::move(m);
  instance_.reset();
}

// Clones on first use only. The reference can dangle after setSharedMaterial(), which releases the
// copy.
Material& MeshRenderer::instanceMaterial() {
  if (!instance_) {
    instance_ = material.asset ? material.asset->Clone() : std::make_shared<Material>("lit");
    instance_->setName((material.asset ? material.asset->name() : std::string("Default")) + " (Instance)");
  }
  return *instance_;
}

// ---- cameras

namespace {
Camera* MainCameraOf(Scene& scene) {
  for (GameObject* o : scene.FindGameObjectsWithTag("MainCamera"))
    if (auto* c = o->GetComponent<Camera>(); c && c->isActiveAndEnabled()) return c;
  return nullptr;
}
}  // namespace

Camera* Camera::main() {
  Scene* s = Scene::Current();
  return s ? MainCameraOf(*s) : nullptr;
}

float Camera::aspect() const {
  return float(std::max(1, Screen::width())) / float(std::max(1, Screen::height()));
}

Mat4 Camera::viewMatrix() const {
  const Transform& t = transform();
  Vec3 p = t.position();
  return glm::lookAtLH(p, p + t.forward(), t.up());
}

Mat4 Camera::projectionMatrix() const { return projectionMatrix(aspect()); }

Mat4 Camera::projectionMatrix(float a) const {
  // A near plane above zero and a far plane strictly beyond it keep the depth division finite, and
  // the angle clamp keeps the tangent usable.
  float n = std::max(1e-4f, nearClipPlane);
  float f = std::max(n * 1.001f, farClipPlane);
  float fov = std::clamp(fieldOfView, 1.0f, 179.0f);
  return glm::perspectiveLH_NO(fov * kDeg2Rad, a, n, f);
}

// The returned z comes from view space, not clip space, so it is a distance in world units. Behind
// the camera w is negative and x and y come out mirrored; check z before using them.
Vec3 Camera::WorldToViewportPoint(const Vec3& world) const {
  Vec4 v = viewMatrix() * Vec4(world, 1);
  Vec4 clip = projectionMatrix() * v;
  float w = std::fabs(clip.w) < 1e-12f ? 1e-12f : clip.w;
  return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, v.z};
}

Vec3 Camera::WorldToScreenPoint(const Vec3& world) const {
  Vec3 vp = WorldToViewportPoint(world);
  return {vp.x * float(Screen::width()), vp.y * float(Screen::height()), vp.z};
}

// Unprojects the pixel at both depth ends, -1 for near and 1 for far, matching the _NO projection.
// On an 800-pixel-wide screen, x = 400 gives nx = 0, the centre.
Ray Camera::ScreenPointToRay(const Vec3& screen) const {
  float nx = screen.x / float(std::max(1, Screen::width())) * 2 - 1;
  float ny = screen.y / float(std::max(1, Screen::height())) * 2 - 1;
  Mat4 inv = glm::inverse(projectionMatrix() * viewMatrix());
  Vec4 a = inv * Vec4(nx, ny, -1, 1), b = inv * Vec4(nx, ny, 1, 1);
  Vec3 pa = Vec3(a) / a.w, pb = Vec3(b) / b.w;
  return {pa, glm::normalize(pb - pa)};
}

namespace {
// Smooth noise in -1..1: three incommensurate sines per channel.
float SmoothNoise(double t, int channel) {
  constexpr double kTwoPi = 6.283185307179586;
  double ph = channel * 0.618034;
  // The weights 0.5, 0.3 and 0.2 add up to 1, which bounds the result. The channel only shifts the
  // phases.
  double v = 0.5 * std::sin(kTwoPi * (t * 1.0 + ph)) + 0.3 * std::sin(kTwoPi * (t * 2.137 + ph * 3.1)) +
             0.2 * std::sin(kTwoPi * (t * 3.709 + ph * 5.3));
  return static_cast<float>(v);
}

// Exponential approach: after `damping` seconds about 95% of the gap is closed (1 - e^-3). For a
// still target, two half steps land where one full step does, so frame rate doesn't matter.
float Follow(float current, float target, float damping, float dt) {
  if (damping <= 0) return target;
  return current + (target - current) * (1 - std::exp(-3 * dt / damping));
}
}  // namespace

void FollowCamera::Step(float dt, Vec3& outPosition, Quat& outRotation) {
  Transform& t = transform();
  Transform* target = follow.get();
  Vec3 want = target ? target->position() + offset : t.position();
  Vec3 p = t.position();
  // The first step, one after Snap(), or one with no elapsed time goes straight to the target
  // pose.
  bool snap = !snapped_ || dt <= 0;
  if (snap) p = want;
  else
    for (int i = 0; i < 3; ++i) p[i] = Follow(p[i], want[i], damping[i], dt);

  Quat desired = t.rotation();
  if (Transform* look = lookAt.get()) {
    Vec3 d = look->position() - p;
    // With the target practically at the camera there is no direction to normalise, so the current
    // rotation stays.
    if (glm::dot(d, d) > 1e-10f) desired = LookRotation(glm::normalize(d));
  }
  if (snap || lookAtDamping <= 0) aim_ = desired;
  else aim_ = Slerp(aim_, desired, 1 - std::exp(-3 * dt / lookAtDamping));
  snapped_ = true;
  // The object stores the pose without shake. The next step damps from it, so shake never
  // accumulates.
  t.setPositionAndRotation(p, aim_);

  // Noise time is accumulated rather than derived from a clock, so changing a frequency alters the
  // pace without a jump.
  noiseTime_ += double(std::max(0.0f, dt)) * noiseFrequency * frequencyGain;
  outPosition = p;
  outRotation = aim_;
  shake_ = {0, 0, 0};
  if (amplitudeGain != 0) {
    Vec3 pos{SmoothNoise(noiseTime_, 0), SmoothNoise(noiseTime_, 1), SmoothNoise(noiseTime_, 2)};
    Vec3 rot{SmoothNoise(noiseTime_, 3), SmoothNoise(noiseTime_, 4), SmoothNoise(noiseTime_, 5)};
    shake_ = pos * (noisePosition * amplitudeGain);
    outPosition = p + aim_ * shake_;
    outRotation = aim_ * Euler(rot * (noiseRotation * amplitudeGain));
  }
}

// Only the winner is stepped; the others keep their last pose and damp from it when they take
// over. On equal priority the first one found wins.
void UpdateFollowCameras(Scene& scene, float dt) {
  FollowCamera* best = nullptr;
  for (FollowCamera* f : scene.FindComponents<FollowCamera>())
    if (!best || f->priority > best->priority) best = f;
  if (!best) return;
  Vec3 p;
  Quat q;
  best->Step(dt, p, q);
  Camera* cam = MainCameraOf(scene);
  if (cam && &cam->gameObject() != &best->gameObject()) cam->transform().setPositionAndRotation(p, q);
}

// ---- particles

float ParticleSystem::Rand() {
  // Xorshift: a state of zero would stay zero forever, hence the check in Awake(). The low 24 bits
  // fit a float exactly, so the result is in 0..1 with 1 excluded.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return float(rng_ & 0xFFFFFF) / float(0x1000000);
}

void ParticleSystem::Awake() {
  rng_ = 0x9E3779B9u ^ static_cast<std::uint32_t>(gameObject().id() * 2654435761u);
  if (rng_ == 0) rng_ = 1;
  if (playOnAwake) Play();
}

void ParticleSystem::Update() { Simulate(Time::deltaTime()); }

// Does nothing while already playing. Live particles are kept on a restart.
void ParticleSystem::Play() {
  if (playing_) return;
  playing_ = true;
  loopTime_ = 0;
  rateDebt_ = 0;
  nextBurst_ = 0;
}

void ParticleSystem::Stop(bool clear) {
  playing_ = false;
  if (clear) particles_.clear();
}

void ParticleSystem::Clear() { particles_.clear(); }

void ParticleSystem::Emit(int count) {
  for (int i = 0; i < count; ++i) Spawn();
}

void ParticleSystem::Spawn() {
  // At the cap new particles are dropped, not queued.
  if (static_cast<int>(particles_.size()) >= std::max(0, maxParticles)) return;
  Particle p;
  float theta = Rand() * std::clamp(coneAngle, 0.0f, 180.0f) * kDeg2Rad;
  float phi = Rand() * 6.2831853f;
  Vec3 dir{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
  // The square root spreads start points evenly over the disc's area instead of crowding the
  // centre.
  float r = std::sqrt(Rand()) * shapeRadius, a = Rand() * 6.2831853f;
  Vec3 local{r * std::cos(a), 0, r * std::sin(a)};
  // Randomness only slows: speed 3 with 0.3 gives between 2.1 and 3.
  float speed = startSpeed * (1 - std::clamp(speedRandomness, 0.0f, 1.0f) * Rand());
  if (worldSpace) {
    p.position = transform().TransformPoint(local);
    p.velocity = transform().rotation() * dir * speed;
  } else {
    p.position = local;
    p.velocity = dir * speed;
  }
  // Kept above zero because ColorOf() and SizeOf() divide by it.
  p.lifetime = std::max(1e-3f, startLifetime);
  p.size = startSize;
  p.seed = rng_;
  particles_.push_back(p);
}

void ParticleSystem::Simulate(float dt) {
  if (dt < 0) dt = 0;
  Vec3 g{0, -9.81f * gravityModifier, 0};
  // Local particles are simulated in the object's space, so gravity is turned into it to keep
  // pointing down in the world.
  if (!worldSpace) g = transform().InverseTransformDirection(g);
  // Live particles move before emission, so new ones start at age 0, and before the playing check,
  // so they finish after Stop().
  for (Particle& p : particles_) {
    p.age += dt;
    p.velocity += g * dt;
    p.position += p.velocity * dt;
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
  if (!playing_) return;

  if (emissionEnabled && rateOverTime > 0) {
    // Carries the fraction over: 10 per second at 0.016 s adds 0.16 a step, so the seventh step
    // reaches 1.12, emits one and keeps 0.12.
    rateDebt_ += rateOverTime * dt;
    int n = static_cast<int>(rateDebt_);
    rateDebt_ -= float(n);
    Emit(n);
  }
  float loopLength = std::max(0.01f, duration);
  loopTime_ += dt;
  // One pass per loop boundary crossed. With a 2 s loop, going from 1.9 to 2.1 fires bursts up to
  // 2, then wraps to 0.1 and fires those up to 0.1.
  for (;;) {
    float horizon = std::min(loopTime_, loopLength);
    // Needs burstTimes in ascending order, as a later time blocks those after it. Times beyond the
    // loop length never fire.
    while (nextBurst_ < burstTimes.size() && burstTimes[nextBurst_] <= horizon) {
      if (emissionEnabled && !burstCounts.empty())
        Emit(burstCounts[std::min(nextBurst_, burstCounts.size() - 1)]);
      // Advances even with emission off, so bursts missed meanwhile are not made up later.
      ++nextBurst_;
    }
    if (loopTime_ < loopLength) break;
    if (!looping) {
      playing_ = false;
      break;
    }
    loopTime_ -= loopLength;
    nextBurst_ = 0;
  }
}

Vec3 ParticleSystem::WorldPosition(const Particle& p) const {
  return worldSpace ? p.position : transform().TransformPoint(p.position);
}

Color ParticleSystem::ColorOf(const Particle& p) const {
  return Lerp(startColor, endColor, Clamp01(p.age / p.lifetime));
}

float ParticleSystem::SizeOf(const Particle& p) const {
  return Lerp(startSize, endSize, Clamp01(p.age / p.lifetime));
}

// ---- trails

void TrailRenderer::LateUpdate() { Simulate(Time::deltaTime()); }

void TrailRenderer::Simulate(float dt) {
  // The clock runs even when not emitting, so the remaining ribbon still ages away.
  now_ += std::max(0.0f, dt);
  float keep = std::max(0.0f, time);
  // Points are appended in time order, so the expired ones form a prefix.
  std::size_t old = 0;
  while (old < points_.size() && now_ - points_[old].time > keep) ++old;
  points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(old));
  if (!emitting) return;
  Vec3 p = transform().position();
  if (points_.empty() || glm::distance(points_.back().position, p) >= std::max(1e-4f, minVertexDistance))
    points_.push_back({p, now_});
}

// ---- registration

void RegisterRenderComponents(ComponentRegistry& r) {
  r.Register<MeshRenderer>("MeshRenderer");
  r.Register<BlobShadow>("BlobShadow");
  r.Register<RenderEnvironment>("RenderEnvironment");
  r.Register<Camera>("Camera");
  r.Register<FollowCamera>("FollowCamera");
  r.Register<ParticleSystem>("ParticleSystem");
  r.Register<TrailRenderer>("TrailRenderer");
  r.Register<TextMeshLabel>("TextMeshLabel");
  RegisterMaterialKind(Assets::Get());
}

}  // namespace av
