/*
 * Assembles a small scene from primitive meshes: fixed scenery first, then the optional scattered
 * pieces, the hero, the optional particles and label, and last the cameras. Materials are made
 * once at the top and passed to the helper that creates each mesh object, so objects of one kind
 * share a material. The hero must exist before the follow camera, which takes its transform as
 * both follow and look-at target. Fog and sky are written to shared render settings rather than to
 * the scene, so they outlast it.
 */
#include "bench/render/showcase_scene.h"

#include <cmath>

#include "platform/render/components.h"

namespace av::bench {
namespace {

// Each call makes a separate material, even for equal colours; sharing comes from passing the same
// pointer on.
std::shared_ptr<Material> Mat(const char* name, Color c, const char* shader = "lit") {
  auto m = std::make_shared<Material>(shader);
  m->setName(name);
  m->setColor(c);
  return m;
}

// The position is local to the parent when one is given: a trunk at y = 0.8 moves with its tree.
GameObject& Prim(Scene& s, const char* name, PrimitiveShape shape, Vec3 size, Vec3 pos,
                 const std::shared_ptr<Material>& mat, Transform* parent = nullptr, float radius = 0.1f) {
  GameObject& o = s.CreateObject(name, parent);
  o.transform().setLocalPosition(pos);
  auto& f = o.AddComponent<MeshFilter>();
  f.shape = shape;
  f.size = size;
  f.radius = radius;
  f.segments = 12;
  o.AddComponent<MeshRenderer>().setSharedMaterial(mat);
  return o;
}

}  // namespace

// Adds to whatever the scene already holds, so a second call would create a second island, hero
// and camera. The scene owns the returned hero.
GameObject& BuildShowcase(Scene& s, const ShowcaseOptions& opt) {
  auto grass = Mat("Grass", {0.55f, 0.8f, 0.38f});
  auto sand = Mat("Sand", {0.96f, 0.87f, 0.62f});
  auto water = Mat("Water", {0.3f, 0.7f, 0.9f});
  auto bark = Mat("Bark", {0.55f, 0.36f, 0.22f});
  auto leaves = Mat("Leaves", {0.3f, 0.68f, 0.3f});
  auto stone = Mat("Stone", {0.62f, 0.64f, 0.68f});
  auto gold = Mat("Gold", {1.0f, 0.8f, 0.2f});
  auto player = Mat("Player", {0.95f, 0.45f, 0.35f});
  auto wood = Mat("Wood", {0.85f, 0.62f, 0.38f});

  RenderSettings::fog = true;
  RenderSettings::fogColor = {0.75f, 0.9f, 0.97f, 1};
  RenderSettings::fogStartDistance = 30;
  RenderSettings::fogEndDistance = 120;
  RenderSettings::skybox()->SetColor("_Color1", {0.8f, 0.93f, 0.99f, 1});
  RenderSettings::skybox()->SetColor("_Color2", {0.38f, 0.66f, 0.95f, 1});

  Prim(s, "Sea", PrimitiveShape::Plane, {400, 1, 400}, {0, -0.45f, 0}, water);
  // Beach and ground have equal heights but centres 0.1 apart, so the grass top lies above the
  // sand instead of flickering in the same plane.
  Prim(s, "Beach", PrimitiveShape::Cylinder, {34, 0.6f, 1}, {0, -0.4f, 0}, sand);
  Prim(s, "Ground", PrimitiveShape::Cylinder, {30, 0.6f, 1}, {0, -0.3f, 0}, grass);

  for (int i = 0; i < 9; ++i) {
    // The radius cycles through 6, 9 and 12 while the angle grows by 0.7 rad, so neighbouring
    // trees stand at different depths.
    float a = float(i) * 0.7f + 0.4f, r = 6.0f + float(i % 3) * 3;
    Vec3 p{std::cos(a) * r, 0, std::sin(a) * r + 2};
    GameObject& tree = s.CreateObject("Tree");
    tree.transform().setPosition(p);
    Prim(s, "Trunk", PrimitiveShape::Cylinder, {0.4f, 1.6f, 1}, {0, 0.8f, 0}, bark, &tree.transform());
    Prim(s, "Crown", PrimitiveShape::Cone, {1.8f, 2.4f, 1}, {0, 2.6f, 0}, leaves, &tree.transform());
    tree.AddComponent<BlobShadow>().size = 2.2f;
  }
  for (int i = 0; i < 5; ++i) {
    float a = float(i) * 1.3f + 2.0f;
    auto& rock = Prim(s, "Rock", PrimitiveShape::RoundedBox, {1.4f, 0.9f, 1.1f},
                      {std::cos(a) * 9, 0.45f, std::sin(a) * 9}, stone, nullptr, 0.3f);
    rock.transform().setLocalEulerAngles({0, float(i) * 37, 0});
    rock.AddComponent<BlobShadow>().size = 1.8f;
  }
  Prim(s, "Coin", PrimitiveShape::Torus, {0.9f, 1, 1}, {2.5f, 1.2f, 3}, gold, nullptr, 0.18f)
      .transform().setLocalEulerAngles({90, 30, 0});
  Prim(s, "Pad", PrimitiveShape::RoundedBox, {2.2f, 0.15f, 2.2f}, {-3, 0.08f, 4}, wood, nullptr, 0.07f);

  // Many equal pieces: one mesh and one material each kind.
  for (int i = 0; i < opt.extraObjects; ++i) {
    // A fixed turn of about 137.5 degrees with a square-root radius spreads the pieces at nearly
    // even density. The radius starts at 3, leaving the middle free for the hero; piece 100 lies
    // at 3 + 10 * 0.55 = 8.5.
    float a = float(i) * 2.39996f, r = 3 + std::sqrt(float(i)) * 0.55f;
    Vec3 p{std::cos(a) * r, 0.2f, std::sin(a) * r};
    if (i % 2 == 0) {
      auto& log = Prim(s, "Log", PrimitiveShape::Cylinder, {0.3f, 1.0f, 1}, p, wood);
      log.transform().setLocalEulerAngles({0, float(i * 29 % 360), 90});
    } else {
      Prim(s, "Stone", PrimitiveShape::Sphere, {0.45f, 1, 1}, p, stone);
    }
  }

  // Body and head are children of this empty object, so moving the hero carries both.
  GameObject& hero = s.CreateObject("Player");
  hero.transform().setPosition({0, 0, 0});
  Prim(s, "Body", PrimitiveShape::Capsule, {0.8f, 1.6f, 1}, {0, 0.8f, 0}, player, &hero.transform());
  Prim(s, "Head", PrimitiveShape::Sphere, {0.6f, 1, 1}, {0, 1.9f, 0}, Mat("Skin", {1.0f, 0.85f, 0.7f}), &hero.transform());
  hero.AddComponent<BlobShadow>().size = 1.3f;

  if (opt.particles) {
    GameObject& fx = s.CreateObject("Sparkles");
    fx.transform().setPosition({2.5f, 0.5f, 3});
    auto& ps = fx.AddComponent<ParticleSystem>();
    ps.rateOverTime = opt.particleRate;
    // Rate times lifetime gives the steady count: 60 per second keeps about 96 alive, 125 about
    // 200.
    ps.startLifetime = 1.6f;
    ps.startSpeed = 4;
    ps.gravityModifier = 0.5f;
    ps.startColor = {1, 0.95f, 0.5f, 1};
    // Alpha ends at 0, so sparkles fade out rather than vanish at full strength.
    ps.endColor = {1, 0.6f, 0.3f, 0};
    ps.coneAngle = 30;
    ps.startSize = 0.3f;
    ps.endSize = 0.08f;
    ps.Play();
  }
  if (opt.label) {
    GameObject& l = s.CreateObject("Label");
    l.transform().setPosition({-3, 1.6f, 4});
    auto& t = l.AddComponent<TextMeshLabel>();
    t.text = "<b>Market</b> 25";
    t.fontSize = 0.8f;
    t.color = {1, 1, 1, 1};
  }

  GameObject& cam = s.CreateObject("Main Camera");
  cam.setTag("MainCamera");
  auto& c = cam.AddComponent<Camera>();
  c.fieldOfView = 50;
  GameObject& vcam = s.CreateObject("Follow Camera");
  auto& f = vcam.AddComponent<FollowCamera>();
  f.follow = Weak<Transform>(&hero.transform());
  f.lookAt = Weak<Transform>(&hero.transform());
  f.offset = opt.cameraOffset;
  return hero;
}

}  // namespace av::bench
