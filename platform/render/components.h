#pragma once
// What a scene shows: mesh renderers, blob shadows, cameras, the follow camera, particle systems,
// trails and world-space text labels, plus the global render settings (light, fog, sky).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mesh/mesh.h"
#include "platform/render/material.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"

namespace av {

// ---- global settings

struct RenderSettings {
  static inline bool fog = true;
  static inline Color fogColor{0.78f, 0.9f, 0.96f, 1};
  static inline float fogStartDistance = 75;
  static inline float fogEndDistance = 400;
  // Sun: the direction the light travels, and its colour; ambient light from the sky above and the
  // ground below (blended by the surface's facing).
  static inline Vec3 sunDirection{-0.35f, -0.85f, 0.4f};
  static inline Color sunColor{1.0f, 0.96f, 0.88f, 1};
  static inline float sunIntensity = 0.6f;
  static inline Color ambientSkyColor{0.5f, 0.54f, 0.62f, 1};
  static inline Color ambientGroundColor{0.36f, 0.34f, 0.32f, 1};
  // The sky gradient: a material with the "sky" shader, "_Color1" at the bottom, "_Color2" on top.
  static std::shared_ptr<Material>& skybox();
  static void Reset();  // back to the defaults (tests, a new island)
};

// Authored fog and sky for a scene or island: applied to RenderSettings when the object wakes.
class RenderEnvironment : public Component {
 public:
  bool fog = true;
  Color fogColor{0.78f, 0.9f, 0.96f, 1};
  float fogStartDistance = 75;
  float fogEndDistance = 400;
  Color skyBottomColor{0.86f, 0.94f, 0.98f, 1};
  Color skyTopColor{0.42f, 0.7f, 0.95f, 1};
  AV_FIELDS(RenderEnvironment, fog, fogColor, fogStartDistance, fogEndDistance, skyBottomColor, skyTopColor)
  void Awake() override { Apply(); }
  void Apply() const;
};

// ---- mesh renderer

// Draws the object's MeshFilter with a material. `color` multiplies the material's "_Color".
class MeshRenderer : public Component {
 public:
  AssetRef<Material> material;  // authored: a material asset path
  Color color = Color::White();
  bool castShadows = true;
  bool receiveShadows = true;
  AV_FIELDS(MeshRenderer, material, color, castShadows, receiveShadows)
  // Set at run time (not authored): multiplies the drawn alpha, 1 = as authored. Below 1 the
  // renderer is drawn see-through, with the transparent ones.
  float fade = 1;

  // The material this renderer draws with (its own copy once it has one, else the shared asset).
  const Material* drawMaterial() const;
  // The shared material: changing it changes every renderer that shares it.
  std::shared_ptr<Material> sharedMaterial() const;
  void setSharedMaterial(std::shared_ptr<const Material> m);
  // This renderer's own material, copied from the shared one on first use (an "unlit" white one
  // when there is none); changing it changes only this renderer.
  Material& instanceMaterial();
  bool hasInstanceMaterial() const { return instance_ != nullptr; }

 private:
  std::shared_ptr<Material> instance_;
};

// A soft dark disc on the ground under the object. Drawn only while the object's MeshRenderer (if it
// has one) casts shadows.
class BlobShadow : public Component {
 public:
  float size = 1;          // diameter in world units at ground contact
  float opacity = 0.3f;
  float groundHeight = 0;  // world y of the ground the disc lies on
  float fadeHeight = 6;    // above the ground by this much the blob has faded away
  AV_FIELDS(BlobShadow, size, opacity, groundHeight, fadeHeight)
};

// ---- cameras

struct Ray {
  Vec3 origin{0, 0, 0};
  Vec3 direction{0, 0, 1};  // unit length
  Vec3 GetPoint(float d) const { return origin + direction * d; }
};

// A perspective camera looking along its object's forward (+z). The one on the object tagged
// "MainCamera" renders. Screen points are in pixels of the render target (Screen::width/height),
// origin bottom left, y up.
class Camera : public Component {
 public:
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  Color backgroundColor{0.5f, 0.75f, 0.95f, 1};
  bool drawSky = true;  // false: clear to backgroundColor only
  AV_FIELDS(Camera, fieldOfView, nearClipPlane, farClipPlane, backgroundColor, drawSky)

  // The enabled camera on the first active object tagged "MainCamera", or nullptr.
  static Camera* main();

  float aspect() const;  // of the screen
  Mat4 viewMatrix() const;
  Mat4 projectionMatrix() const;
  Mat4 projectionMatrix(float aspect) const;
  // x, y in pixels; z is the distance in front of the camera along its forward (negative: behind).
  Vec3 WorldToScreenPoint(const Vec3& world) const;
  Vec3 WorldToViewportPoint(const Vec3& world) const;  // x, y in 0..1
  // The ray from the near plane through a screen pixel (z is ignored).
  Ray ScreenPointToRay(const Vec3& screen) const;
};

// The game's virtual camera: follows a target at an offset, looks at a target, with damping and a
// noise stage whose gains scale a smooth shake. Each LateStep it sets the main camera's pose (and its
// own). The enabled FollowCamera with the highest priority drives.
class FollowCamera : public Component {
 public:
  Weak<Transform> follow;
  Weak<Transform> lookAt;
  Vec3 offset{0, 12, -10};      // from the follow target, world space
  Vec3 damping{0.5f, 0.5f, 0.5f};  // seconds to mostly catch up, per axis (0: rigid)
  float lookAtDamping = 0;      // seconds (0: always exactly at the target)
  int priority = 10;
  // Noise: a smooth shake of position (world units) and rotation (degrees) at a base frequency (Hz),
  // scaled by the gains. An amplitude gain of 0 means no shake at all.
  float amplitudeGain = 0;
  float frequencyGain = 1;
  float noisePosition = 0.15f;
  float noiseRotation = 1.2f;
  float noiseFrequency = 1.5f;
  AV_FIELDS(FollowCamera, follow, lookAt, offset, damping, lookAtDamping, priority, amplitudeGain,
            frequencyGain, noisePosition, noiseRotation, noiseFrequency)

  // Jumps to the target pose now (no damping) on the next step.
  void Snap() { snapped_ = false; }
  Vec3 lastShake() const { return shake_; }

  // One step of `dt` seconds: moves this object and returns its pose with the shake on top.
  void Step(float dt, Vec3& outPosition, Quat& outRotation);

 private:
  bool snapped_ = false;
  double noiseTime_ = 0;
  Vec3 shake_{0, 0, 0};
  Quat aim_{1, 0, 0, 0};
};

// Moves the main camera with the winning FollowCamera. The render system calls this in LateStep.
void UpdateFollowCameras(Scene& scene, float dt);

// ---- effects

struct Particle {
  Vec3 position{0, 0, 0};
  Vec3 velocity{0, 0, 0};
  float age = 0, lifetime = 1;
  float size = 0.2f;
  std::uint32_t seed = 0;
};

// Particles emitted in a cone around the object's up (+y) axis, with bursts at set times of each
// loop and a continuous rate, colour and size over their life, and gravity.
class ParticleSystem : public Component {
 public:
  bool playOnAwake = true;
  bool looping = true;
  float duration = 2;          // seconds per loop
  bool emissionEnabled = true;
  float rateOverTime = 10;     // particles per second
  std::vector<float> burstTimes;   // seconds into each loop
  std::vector<int> burstCounts;    // particles per burst (the last count repeats)
  float startLifetime = 1;
  float startSpeed = 3;
  float speedRandomness = 0.3f;    // 0..1 of the speed
  float startSize = 0.25f;
  float endSize = 0.05f;
  Color startColor{1, 1, 1, 1};
  Color endColor{1, 1, 1, 0};
  float gravityModifier = 1;       // times 9.81 downwards
  float coneAngle = 25;            // degrees from +y
  float shapeRadius = 0.1f;
  bool worldSpace = true;          // false: particles move with the object
  int maxParticles = 1000;
  AV_FIELDS(ParticleSystem, playOnAwake, looping, duration, emissionEnabled, rateOverTime, burstTimes,
            burstCounts, startLifetime, startSpeed, speedRandomness, startSize, endSize, startColor,
            endColor, gravityModifier, coneAngle, shapeRadius, worldSpace, maxParticles)

  void Play();             // restarts the loop when stopped
  void Stop(bool clear = false);  // stops emitting; live particles finish unless cleared
  void Clear();
  void Emit(int count);
  bool isPlaying() const { return playing_; }
  bool isEmitting() const { return playing_ && emissionEnabled; }
  bool IsAlive() const { return playing_ || !particles_.empty(); }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  const std::vector<Particle>& particles() const { return particles_; }
  // A particle's world position, colour and size now.
  Vec3 WorldPosition(const Particle& p) const;
  Color ColorOf(const Particle& p) const;
  float SizeOf(const Particle& p) const;

  void Simulate(float dt);  // what Update does each frame

  void Awake() override;
  void Update() override;

 private:
  void Spawn();
  float Rand();
  std::vector<Particle> particles_;
  bool playing_ = false;
  float loopTime_ = 0;
  float rateDebt_ = 0;
  std::size_t nextBurst_ = 0;
  std::uint32_t rng_ = 0x9E3779B9u;
};

struct TrailPoint {
  Vec3 position{0, 0, 0};
  double time = 0;
};

// A ribbon behind a moving object. While emitting it adds points as the object moves; points older
// than `time` seconds fade away.
class TrailRenderer : public Component {
 public:
  bool emitting = true;
  float time = 0.5f;
  float startWidth = 0.3f;
  float endWidth = 0;
  Color startColor{1, 1, 1, 0.8f};
  Color endColor{1, 1, 1, 0};
  float minVertexDistance = 0.1f;
  AV_FIELDS(TrailRenderer, emitting, time, startWidth, endWidth, startColor, endColor, minVertexDistance)

  void Clear() { points_.clear(); }
  int positionCount() const { return static_cast<int>(points_.size()); }
  const std::vector<TrailPoint>& points() const { return points_; }
  double now() const { return now_; }
  void Simulate(float dt);  // what LateUpdate does each frame

  void OnEnable() override { points_.clear(); }
  void LateUpdate() override;

 private:
  std::vector<TrailPoint> points_;
  double now_ = 0;
};

// Text shown in the world at the object's position, centred, `fontSize` world units per line.
// Rich-text tags work as in screen labels.
class TextMeshLabel : public Component {
 public:
  std::string text;
  float fontSize = 0.5f;
  Color color = Color::White();
  bool faceCamera = true;  // false: faces along the object's forward
  bool richText = true;
  AV_FIELDS(TextMeshLabel, text, fontSize, color, faceCamera, richText)
};

void RegisterRenderComponents(ComponentRegistry& r);

}  // namespace av
