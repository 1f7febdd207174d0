// av_island_map ISLAND OUT.png [PX_PER_M] [--unbuilt]: loads the real main scene headless on island
// ISLAND (every site finished unless --unbuilt) and draws it from above: the walkable ground of the
// navigation mesh, solid colliders, trigger volumes (sites, trees and rocks, drop zones, pads, the
// gift), and the spawn point, with a 2 m grid. Prints every pad, gift and site with its position.
// A tool for laying out islands: where a new pad fits, what a walk must go round.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "app/game_app.h"
#include "app/options.h"
#include "app/state_dump.h"
#include "app/systems.h"
#include "construction/interaction_zone.h"
#include "construction/structure_controller.h"
#include "core/game_play_manager.h"
#include "core/level_manager.h"
#include "core/player_preferences.h"
#include "core/world_manager.h"
#include "platform/assets/assets.h"
#include "platform/assets/template.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/random.h"

namespace av {
namespace {

struct Rgb {
  unsigned char r, g, b;
};

// An RGB picture of a rectangle of ground, with scale in pixels per metre. Row 0 lies at the
// largest z, so rows run against the z axis. In each Vec2 used for the ground, y holds the world
// z.
struct Canvas {
  float minX, minZ, maxX, maxZ, scale;
  int w, h;
  // Must stay declared after w and h: members are initialised in declaration order, and the buffer
  // size is computed from those two.
  std::vector<unsigned char> px;
  Canvas(float x0, float z0, float x1, float z1, float s)
      : minX(x0), minZ(z0), maxX(x1), maxZ(z1), scale(s),
        w(static_cast<int>((x1 - x0) * s)), h(static_cast<int>((z1 - z0) * s)), px(static_cast<size_t>(w) * h * 3) {}
  // Up is +z, right is +x.
  Vec2 World(int x, int y) const { return {minX + (x + 0.5f) / scale, maxZ - (y + 0.5f) / scale}; }
  void Set(int x, int y, Rgb c, float alpha = 1) {
    // Clipping here lets shapes reach past the picture without checks of their own.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 3];
    // Moves the old value towards the new one by alpha: 70 towards 255 at 0.15 gives 97.75, stored
    // as 97.
    p[0] = static_cast<unsigned char>(p[0] + (c.r - p[0]) * alpha);
    p[1] = static_cast<unsigned char>(p[1] + (c.g - p[1]) * alpha);
    p[2] = static_cast<unsigned char>(p[2] + (c.b - p[2]) * alpha);
  }
  // Every pixel whose world point passes `inside`; `outline` draws only the border.
  void Shape(const std::function<bool(Vec2)>& inside, Vec2 lo, Vec2 hi, Rgb c, float alpha, bool outline) {
    // The extra pixel on each side makes up for truncation to int. The rows swap ends, since the
    // larger z gives the smaller row number.
    const int x0 = static_cast<int>((lo.x - minX) * scale) - 1, x1 = static_cast<int>((hi.x - minX) * scale) + 1;
    const int y0 = static_cast<int>((maxZ - hi.y) * scale) - 1, y1 = static_cast<int>((maxZ - lo.y) * scale) + 1;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        if (!inside(World(x, y))) continue;
        // A pixel counts as border when at least one of its four direct neighbours lies outside,
        // so one with all four inside is skipped.
        if (outline && inside(World(x - 1, y)) && inside(World(x + 1, y)) && inside(World(x, y - 1)) &&
            inside(World(x, y + 1)))
          continue;
        Set(x, y, c, alpha);
      }
  }
};

// The footprint of a collider: a test for a ground point and its bounding rectangle.
bool Footprint(Collider& c, std::function<bool(Vec2)>& inside, Vec2& lo, Vec2& hi) {
  // The box test captures this matrix by value because the returned function is called after this
  // one has returned.
  const Mat4 toLocal = glm::inverse(c.transform().localToWorldMatrix());
  const Mat4& toWorld = c.transform().localToWorldMatrix();
  Vec3 centre, half;
  if (auto* b = dynamic_cast<BoxCollider*>(&c)) {
    centre = b->center, half = b->size * 0.5f;
    inside = [toLocal, centre, half](Vec2 p) {
      // The ground point is taken into the box's own space, so a box turned about the vertical
      // axis keeps its slanted footprint. Local height is ignored.
      const Vec3 l = Vec3(toLocal * Vec4(p.x, 0, p.y, 1)) - centre;
      return std::abs(l.x) <= half.x && std::abs(l.z) <= half.z;
    };
  } else if (auto* s = dynamic_cast<SphereCollider*>(&c)) {
    const Vec3 w = Vec3(toWorld * Vec4(s->center, 1));
    // The length of the matrix's first column is the scale along x, taken to hold for the other
    // axes too: radius 0.5 at scale 2 gives 1 m.
    const float r = s->radius * glm::length(Vec3(toWorld[0]));
    centre = s->center, half = Vec3(s->radius);
    inside = [w, r](Vec2 p) { return glm::length(p - Vec2(w.x, w.z)) <= r; };
  } else if (auto* k = dynamic_cast<CapsuleCollider*>(&c)) {
    const Vec3 w = Vec3(toWorld * Vec4(k->center, 1));
    const float r = k->radius * glm::length(Vec3(toWorld[0]));
    centre = k->center, half = Vec3(k->radius, k->height * 0.5f, k->radius);
    inside = [w, r](Vec2 p) { return glm::length(p - Vec2(w.x, w.z)) <= r; };  // upright ones matter here
  } else {
    // Other collider types leave all three outputs unset, so callers must skip them on false.
    return false;
  }
  lo = Vec2(1e9f), hi = Vec2(-1e9f);
  // The bits of i choose the signs of a corner: 5 is binary 101, giving +x, -y, +z. Taking all
  // eight through the matrix gives bounds that also cover a rotated collider.
  for (int i = 0; i < 8; ++i) {
    const Vec3 corner = centre + half * Vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
    const Vec3 w = Vec3(toWorld * Vec4(corner, 1));
    lo = glm::min(lo, Vec2(w.x, w.z));
    hi = glm::max(hi, Vec2(w.x, w.z));
  }
  return true;
}

// Visits a parent before its children and does not test whether objects are active, so callers do
// that. The callback must not add or remove children, as the list is being iterated.
void Walk(GameObject& o, const std::function<void(GameObject&)>& f) {
  f(o);
  for (Transform* c : o.transform().children()) Walk(c->gameObject(), f);
}

int Run(int island, const std::string& out, float scale, bool built) {
  // The process id keeps runs at the same time apart, and the folder gives the game preferences
  // separate from a player's own.
  const auto dir = std::filesystem::temp_directory_path() / ("av_island_map_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto prefs = std::make_unique<PrefsStore>(dir);
  // Only a raw pointer is handed over; the unique_ptr here remains the owner and has to outlive
  // its use.
  SetPrefs(prefs.get());
  // A player who reached a later island finds this one finished.
  prefs->SetInt("level", built ? 9 : island);
  // A fixed seed makes random choices repeat from run to run.
  Random::InitState(1);
  RegisterAllComponents();
  Assets::Get().SetRoot(std::filesystem::path(AV_SOURCE_DIR) / "content");
  Scene scene;
  EngineSystems systems;
  Options opt;
  opt.headless = true;
  opt.dataDir = dir.string();
  std::string error;
  if (!systems.Install(scene, opt, error)) {
    std::fprintf(stderr, "av_island_map: %s\n", error.c_str());
    return 1;
  }
  auto t = Assets::Get().Load<Template>("Scenes/Main");
  if (!t) return 1;
  Instantiate(*t, scene);
  GamePlayManager* gameplay = RootManager::gameplayManager;
  // Thirty steps of 1/60 s give the scene half a simulated second to start up before anything is
  // asked of it.
  for (int i = 0; i < 30; ++i) scene.Frame(1.0 / 60);
  // The stored level was not the requested one in this mode, so the session is ended and the
  // wanted island set up by hand. An unbuilt run has already started on the right island.
  if (built) {
    gameplay->EndSession();
    scene.Frame(1.0 / 60);
    RootManager::levelManager->InitWithLevel(island);
    gameplay->SetupGame(island);
  }
  for (int i = 0; i < 30; ++i) scene.Frame(1.0 / 60);
  GameObject* world = gameplay->world.get();
  NavMeshSurface* nav = gameplay->navMesh.get();
  if (!world || !nav) {
    std::fprintf(stderr, "av_island_map: island %d did not load\n", island);
    return 1;
  }

  // Bounds: the ground tiles, with a margin.
  Vec2 lo(1e9f), hi(-1e9f);
  Walk(*world, [&](GameObject& o) {
    if (!o.activeInHierarchy() || !o.CompareTag("Platform")) return;
    for (Collider* c : o.GetComponents<Collider>()) {
      std::function<bool(Vec2)> f;
      Vec2 a, b;
      if (Footprint(*c, f, a, b)) lo = glm::min(lo, a), hi = glm::max(hi, b);
    }
  });
  // After the 3 m margin the bounds move outwards to even metres, so the picture's edges fall on
  // grid lines: -13.4 becomes -16.4, then -18.
  lo -= Vec2(3), hi += Vec2(3);
  lo = glm::floor(lo / 2.0f) * 2.0f, hi = glm::ceil(hi / 2.0f) * 2.0f;
  Canvas cv(lo.x, lo.y, hi.x, hi.y, scale);

  for (int y = 0; y < cv.h; ++y)
    for (int x = 0; x < cv.w; ++x) {
      const Vec2 p = cv.World(x, y);
      Vec3 q;
      // The query returns mesh points up to 0.6 m away, which alone would draw the mesh too wide.
      // The second test accepts only a point nearly under the pixel: at 16 px/m, within 0.03125 +
      // 0.02 m.
      const bool walk = nav->SamplePosition(Vec3(p.x, 0, p.y), q, 0.6f) && glm::length(Vec2(q.x, q.z) - p) < 0.5f / scale + 0.02f;
      cv.Set(x, y, walk ? Rgb{150, 205, 120} : Rgb{70, 120, 170});
    }
  // Ground off the mesh shows as a darker green, so the eroded border and holes stand out.
  Walk(*world, [&](GameObject& o) {
    if (!o.activeInHierarchy() || !o.CompareTag("Platform")) return;
    for (Collider* c : o.GetComponents<Collider>()) {
      std::function<bool(Vec2)> f;
      Vec2 a, b;
      if (!Footprint(*c, f, a, b)) continue;
      cv.Shape(
          [&](Vec2 p) {
            Vec3 q;
            // The same walkable test as above, negated, so this pass recolours only ground that
            // the mesh does not cover.
            return f(p) && !(nav->SamplePosition(Vec3(p.x, 0, p.y), q, 0.6f) && glm::length(Vec2(q.x, q.z) - p) < 0.5f / scale + 0.02f);
          },
          a, b, {95, 150, 80}, 1, false);
    }
  });
  // The grid: a line every 2 m, stronger every 10 m.
  for (int y = 0; y < cv.h; ++y)
    for (int x = 0; x < cv.w; ++x) {
      const Vec2 p = cv.World(x, y);
      const float cell = 1 / scale;
      for (float v : {p.x, p.y}) {
        // Adding half a pixel centres the line on the multiple. At 16 px/m a pixel is 0.0625 m, so
        // 9.96875 becomes 10.0, remainder 0, and is drawn, while 10.03125 leaves 0.0625 and is
        // not. The 10 m test comes first because those positions are multiples of 2 as well.
        const float m2 = std::fmod(std::abs(v) + cell * 0.5f, 2.0f), m10 = std::fmod(std::abs(v) + cell * 0.5f, 10.0f);
        if (m10 < cell) cv.Set(x, y, {255, 255, 255}, 0.45f);
        else if (m2 < cell) cv.Set(x, y, {255, 255, 255}, 0.15f);
      }
    }
  std::printf("island %d, x %.0f..%.0f, z %.0f..%.0f, %.0f px/m; up = +z\n", island, lo.x, hi.x, lo.y, hi.y, scale);
  // Runs after ground and grid so that objects are painted over both.
  Walk(*world, [&](GameObject& o) {
    if (!o.activeInHierarchy() || o.CompareTag("Platform")) return;
    for (Collider* c : o.GetComponents<Collider>()) {
      if (!c->isActiveAndEnabled()) continue;
      std::function<bool(Vec2)> f;
      Vec2 a, b;
      if (!Footprint(*c, f, a, b)) continue;
      if (!c->isTrigger) {
        cv.Shape(f, a, b, {90, 80, 75}, 0.8f, false);
        continue;
      }
      // Yellow stands for a trigger with none of the tags below. Pads and gifts are filled; other
      // triggers are outlined, so what lies under them stays visible.
      Rgb col{250, 230, 90};
      bool fill = false;
      if (o.CompareTag("InteractionZone")) col = {245, 140, 30}, fill = true;
      else if (o.CompareTag("RewardedBenefit")) col = {220, 40, 40}, fill = true;
      else if (o.CompareTag("TreeTrigger")) col = {30, 110, 40};
      else if (o.CompareTag("StoneTrigger")) col = {120, 120, 130};
      else if (o.CompareTag("DropZone") || o.CompareTag("SmelterController")) col = {150, 90, 40};
      else if (o.CompareTag("FinishLevel")) col = {250, 250, 250};
      cv.Shape(f, a, b, col, fill ? 0.85f : 1, !fill);
    }
    // Printing sits outside the collider loop, so an object with several colliders is listed once.
    // The position is the object's own, which may differ from the collider's centre.
    const Vec3 p = o.transform().position();
    if (auto* z = o.GetComponent<InteractionZone>())
      std::printf("  pad  %-18s %-16s (%6.1f, %6.1f)\n", o.name().c_str(), std::string(EnumName(z->type)).c_str(), p.x, p.z);
    if (o.CompareTag("RewardedBenefit")) std::printf("  gift %-35s (%6.1f, %6.1f)\n", o.name().c_str(), p.x, p.z);
    // The name printed is that of the parent, so the controller's object must have one.
    if (auto* s = o.GetComponent<StructureController>())
      std::printf("  site %-18s %-16s (%6.1f, %6.1f)\n", o.transform().parent()->gameObject().name().c_str(),
                  std::string(EnumName(s->type)).c_str(), p.x, p.z);
  });
  if (GameObject* r = gameplay->respawnObject.get()) {
    const Vec3 p = r->transform().position();
    cv.Shape([&](Vec2 q) { return glm::length(q - Vec2(p.x, p.z)) < 0.35f; }, Vec2(p.x, p.z) - 1.0f,
             Vec2(p.x, p.z) + 1.0f, {0, 0, 0}, 1, false);
    std::printf("  spawn (%6.1f, %6.1f)\n", p.x, p.z);
  }
  // The last argument is the row length in bytes, three per pixel with no padding. The result is
  // kept so that the clean-up below runs even when writing fails.
  const bool ok = stbi_write_png(out.c_str(), cv.w, cv.h, 3, cv.px.data(), cv.w * 3) != 0;
  // The order matters: the scene's systems and the run end while preferences still exist, the
  // global pointer is cleared before the store is destroyed, and the folder goes last.
  systems.Uninstall(scene);
  PlayerPreferences::EndRun();
  SetPrefs(nullptr);
  prefs.reset();
  std::filesystem::remove_all(dir);
  if (!ok) std::fprintf(stderr, "av_island_map: could not write %s\n", out.c_str());
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace av

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: av_island_map ISLAND OUT.png [PX_PER_M] [--unbuilt]\n");
    return 2;
  }
  const int island = std::atoi(argv[1]);
  float scale = 16;
  bool built = true;
  // The optional arguments may come in either order, and a later number replaces an earlier one.
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--unbuilt")
      built = false;
    else
      scale = static_cast<float>(std::atof(a.c_str()));
  }
  // Text that is not a number converts to 0, so a mistyped island or flag ends here too.
  if (island < 1 || scale <= 0) {
    std::fprintf(stderr, "av_island_map: bad island or scale\n");
    return 2;
  }
  return av::Run(island, argv[2], scale, built);
}
