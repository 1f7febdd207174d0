/*
 * Bakes walkable ground from colliders into a Detour mesh, answers path queries on it and walks
 * agents over it. BuildNavMesh turns gathered triangles into a NavData and takes a new serial from
 * a shared counter. NavSystem follows the surface with data and the highest serial, and Tick
 * rebuilds the crowd when that surface or its serial changes. Agents are slots in that crowd:
 * their setters store what is wanted and call AgentChanged, then Tick steps the crowd and copies
 * positions back to the transforms. Surfaces and agents register when enabled, or in the system's
 * constructor if they were there first.
 */
#include "platform/nav/nav.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/physics/physics.h"

namespace av {

namespace {

// Capacity of the crowd. When it is full, addAgent returns -1 and the agent keeps slot_ at -1, so
// Tick tries to place it again.
constexpr int kMaxAgents = 256;
constexpr int kMaxPathPolys = 512;
// The bake puts this flag on walkable polygons, and the query and crowd filters ask for it; a
// polygon without it is invisible to both.
constexpr unsigned short kWalkFlag = 1;
constexpr double kMaxAgentStep = 0.05;  // long frames are split into steps this short
const float kQueryExtents[3] = {2.0f, 4.0f, 2.0f};

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct Geometry {
  std::vector<float> verts;
  std::vector<int> tris;
  Vec3 bmin{1e30f}, bmax{-1e30f};
  void Add(const Vec3& p) {
    verts.insert(verts.end(), {p.x, p.y, p.z});
    bmin = glm::min(bmin, p);
    bmax = glm::max(bmax, p);
  }
  // A triangle whose normal (Recast's sense: (b-a) x (c-a)) points away from `inside`.
  void Tri(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& inside) {
    const int base = static_cast<int>(verts.size() / 3);
    // Recast judges slope by the normal's height, so a floor wound the wrong way would not be
    // walkable. Comparing with the direction from `inside` to the centroid settles the order
    // whatever way the corners came in, mirrored transforms included.
    const Vec3 n = glm::cross(b - a, c - a);
    Add(a);
    Add(b);
    Add(c);
    if (glm::dot(n, (a + b + c) / 3.0f - inside) >= 0)
      tris.insert(tris.end(), {base, base + 1, base + 2});
    else
      tris.insert(tris.end(), {base, base + 2, base + 1});
  }
  void Box(const Mat4& m, const Vec3& center, const Vec3& half) {
    Vec3 c[8];
    for (int i = 0; i < 8; ++i) {
      // Bits 0, 1 and 2 of i pick the sign of x, y and z: corner 5 (binary 101) is +x, -y, +z.
      // Face {2, 3, 7, 6} has bit 1 set throughout, so it is the top.
      const Vec3 local = center + Vec3{(i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z};
      c[i] = Vec3(m * Vec4(local, 1));
    }
    const Vec3 mid = Vec3(m * Vec4(center, 1));
    static const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (auto& f : faces) {
      Tri(c[f[0]], c[f[1]], c[f[2]], mid);
      Tri(c[f[0]], c[f[2]], c[f[3]], mid);
    }
  }
};

bool OnLayers(const std::vector<int>& layers, int layer) {
  return layers.empty() || std::find(layers.begin(), layers.end(), layer) != layers.end();
}

void Gather(GameObject& root, const std::vector<int>& layers, Geometry& g) {
  for (Collider* c : root.GetComponentsInChildren<Collider>()) {
    if (!c->enabled() || c->isTrigger || !OnLayers(layers, c->gameObject().layer())) continue;
    const ShapeDesc d = c->Describe();
    const Mat4& m = c->transform().localToWorldMatrix();
    switch (d.shape) {
      case ColliderShape::Box: g.Box(m, d.center, glm::abs(d.size) * 0.5f); break;
      case ColliderShape::Sphere: g.Box(m, d.center, Vec3(std::abs(d.radius))); break;
      case ColliderShape::Capsule: {
        Vec3 half(std::abs(d.radius));
        // The half length along the capsule's axis does not drop below the radius: with radius
        // 0.5, height 2 gives 1 and height 0.6 gives 0.5.
        half[std::clamp(d.direction, 0, 2)] = std::max(std::abs(d.height) * 0.5f, std::abs(d.radius));
        g.Box(m, d.center, half);
        break;
      }
      case ColliderShape::Mesh: {
        if (!d.vertices || !d.indices) break;
        const auto& v = *d.vertices;
        const auto& ix = *d.indices;
        for (std::size_t i = 0; i + 2 < ix.size(); i += 3) {
          if (ix[i] >= v.size() || ix[i + 1] >= v.size() || ix[i + 2] >= v.size()) continue;
          const int base = static_cast<int>(g.verts.size() / 3);
          for (int k = 0; k < 3; ++k) g.Add(Vec3(m * Vec4(v[ix[i + k]], 1)));
          g.tris.insert(g.tris.end(), {base, base + 1, base + 2});
        }
        break;
      }
    }
  }
}

}  // namespace

struct NavData {
  dtNavMesh* mesh = nullptr;
  dtNavMeshQuery* query = nullptr;
  dtQueryFilter filter;
  // The query points into the mesh, so it goes first. Both frees accept null, which lets a
  // half-built NavData be dropped when a bake fails.
  ~NavData() {
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
  }
};

// ---- surface

NavMeshSurface::NavMeshSurface() = default;
NavMeshSurface::~NavMeshSurface() = default;

namespace {
// Shared by all surfaces so that serials compare across them: the highest is the latest change.
// Failed bakes and RemoveData take one too.
std::uint64_t g_bakeCounter = 0;

template <class T, void (*Free)(T*)>
struct Owned {
  T* p;
  ~Owned() { Free(p); }
};
}  // namespace

// Drops the old mesh first, so a failed bake leaves the surface without one. Then come the Recast
// stages in fixed order, each building on earlier results: heightfield, compact field, regions,
// contours, polygons, detail. Detour packs the outcome into the mesh that queries use.
bool NavMeshSurface::BuildNavMesh() {
  data_.reset();
  Geometry g;
  Gather(gameObject(), layers, g);
  auto fail = [&](const char* why) {
    std::fprintf(stderr, "navigation: bake of \"%s\" failed: %s\n", gameObject().name().c_str(), why);
    data_.reset();
    bakeSerial_ = ++g_bakeCounter;
    return false;
  };
  if (g.tris.empty()) return fail("no walkable geometry");
  if (!Finite(g.bmin) || !Finite(g.bmax)) return fail("geometry is not finite");

  rcConfig cfg{};
  cfg.cs = std::max(cellSize, 0.01f);
  cfg.ch = std::max(cellHeight, 0.01f);
  cfg.walkableSlopeAngle = std::clamp(agentSlope, 0.0f, 89.0f);
  // Limits in whole cells, rounded to the cautious side: height and radius up, climb down. With ch
  // 0.25 and cs 0.3, height 1.8 gives 7.2 and so 8, climb 0.4 gives 1.6 and so 1, radius 0.5 gives
  // 1.67 and so 2.
  cfg.walkableHeight = static_cast<int>(std::ceil(std::max(agentHeight, cfg.ch) / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(std::max(agentClimb, 0.0f) / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(std::max(agentRadius, 0.0f) / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = cfg.cs * 6;
  cfg.detailSampleMaxError = cfg.ch;
  const Vec3 pad{cfg.cs * 2, 0, cfg.cs * 2};
  Vec3 bmin = g.bmin - pad;
  const Vec3 bmax = g.bmax + pad;
  // Heights are rounded up to whole cells from the bottom of the box: aligning the bottom just under a
  // multiple of the cell height keeps floors at such heights (y = 0) where they are.
  bmin.y = (std::floor(g.bmin.y / cfg.ch) - 1) * cfg.ch + 0.01f * cfg.ch;
  rcVcopy(cfg.bmin, &bmin.x);
  rcVcopy(cfg.bmax, &bmax.x);
  // The cell count is judged before it becomes an int: a vast area would overflow it.
  const double cellsX = (static_cast<double>(bmax.x) - bmin.x) / cfg.cs + 1;
  const double cellsZ = (static_cast<double>(bmax.z) - bmin.z) / cfg.cs + 1;
  if (cellsX * cellsZ > 4000.0 * 4000.0) return fail("area too large for the cell size");
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

  rcContext ctx(false);
  const int nv = static_cast<int>(g.verts.size() / 3), nt = static_cast<int>(g.tris.size() / 3);
  Owned<rcHeightfield, rcFreeHeightField> hf{rcAllocHeightfield()};
  if (!rcCreateHeightfield(&ctx, *hf.p, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return fail("heightfield");
  std::vector<unsigned char> areas(nt, 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, g.verts.data(), nv, g.tris.data(), nt, areas.data());
  if (!rcRasterizeTriangles(&ctx, g.verts.data(), nv, g.tris.data(), areas.data(), nt, *hf.p, cfg.walkableClimb))
    return fail("rasterise");
  // These filters must run before the compact field is built, since it keeps only walkable spans.
  // The first lets agents step over low obstacles, the second removes spans beside a drop too deep
  // to climb, the third those without enough headroom.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf.p);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf.p);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf.p);
  Owned<rcCompactHeightfield, rcFreeCompactHeightfield> chf{rcAllocCompactHeightfield()};
  if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf.p, *chf.p)) return fail("compact");
  // Carved boxes leave the walkable area before it is eroded, so agents keep their radius off them.
  for (NavMeshCarve* carve : scene().FindComponents<NavMeshCarve>()) {
    if (!carve->isActiveAndEnabled()) continue;
    Vec3 lo{1e30f}, hi{-1e30f};
    const Mat4& m = carve->transform().localToWorldMatrix();
    for (int k = 0; k < 8; ++k) {
      // The eight corners go through the transform and are boxed along the world axes, so a turned
      // carve takes more than its own outline: a 2 by 2 square turned 45 degrees clears about 2.83
      // by 2.83.
      const Vec3 corner = carve->center + carve->size * 0.5f * Vec3(k & 1 ? 1 : -1, k & 2 ? 1 : -1, k & 4 ? 1 : -1);
      const Vec3 w = Vec3(m * Vec4(corner, 1));
      lo = glm::min(lo, w);
      hi = glm::max(hi, w);
    }
    if (!Finite(lo) || !Finite(hi)) continue;
    lo.y = chf.p->bmin[1];  // the footprint, whatever the height: every floor under it
    hi.y = chf.p->bmax[1];
    rcMarkBoxArea(&ctx, &lo.x, &hi.x, RC_NULL_AREA, *chf.p);
  }
  // Shrinks the area by the agent's radius, so that later an agent can be treated as a point whose
  // centre may go right up to the edge.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf.p)) return fail("erode");
  if (!rcBuildDistanceField(&ctx, *chf.p)) return fail("distance field");
  if (!rcBuildRegions(&ctx, *chf.p, 0, cfg.minRegionArea, cfg.mergeRegionArea)) return fail("regions");
  Owned<rcContourSet, rcFreeContourSet> cset{rcAllocContourSet()};
  if (!rcBuildContours(&ctx, *chf.p, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset.p)) return fail("contours");
  Owned<rcPolyMesh, rcFreePolyMesh> pm{rcAllocPolyMesh()};
  if (!rcBuildPolyMesh(&ctx, *cset.p, cfg.maxVertsPerPoly, *pm.p)) return fail("polygons");
  Owned<rcPolyMeshDetail, rcFreePolyMeshDetail> dm{rcAllocPolyMeshDetail()};
  if (!rcBuildPolyMeshDetail(&ctx, *pm.p, *chf.p, cfg.detailSampleDist, cfg.detailSampleMaxError, *dm.p))
    return fail("detail");
  if (pm.p->npolys == 0) return fail("no walkable area");
  // Recast leaves the flags for the caller to fill; with zero, the filters would reject the
  // polygon.
  for (int i = 0; i < pm.p->npolys; ++i) pm.p->flags[i] = pm.p->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

  dtNavMeshCreateParams params{};
  params.verts = pm.p->verts;
  params.vertCount = pm.p->nverts;
  params.polys = pm.p->polys;
  params.polyAreas = pm.p->areas;
  params.polyFlags = pm.p->flags;
  params.polyCount = pm.p->npolys;
  params.nvp = pm.p->nvp;
  params.detailMeshes = dm.p->meshes;
  params.detailVerts = dm.p->verts;
  params.detailVertsCount = dm.p->nverts;
  params.detailTris = dm.p->tris;
  params.detailTriCount = dm.p->ntris;
  // Detour wants these in world units, unlike the cell counts in cfg.
  params.walkableHeight = agentHeight;
  params.walkableRadius = agentRadius;
  params.walkableClimb = agentClimb;
  rcVcopy(params.bmin, pm.p->bmin);
  rcVcopy(params.bmax, pm.p->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  unsigned char* bytes = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&params, &bytes, &size)) return fail("mesh data (too many vertices?)");
  auto d = std::make_unique<NavData>();
  d->mesh = dtAllocNavMesh();
  // DT_TILE_FREE_DATA hands `bytes` to the mesh, which frees them with itself. If init fails they
  // still belong to us.
  if (dtStatusFailed(d->mesh->init(bytes, size, DT_TILE_FREE_DATA))) {
    dtFree(bytes);
    return fail("mesh init");
  }
  d->query = dtAllocNavMeshQuery();
  if (dtStatusFailed(d->query->init(d->mesh, 2048))) return fail("query init");
  d->filter.setIncludeFlags(kWalkFlag);
  d->filter.setExcludeFlags(0);
  data_ = std::move(d);
  bakeSerial_ = ++g_bakeCounter;
  return true;
}

void NavMeshSurface::RemoveData() {
  data_.reset();
  bakeSerial_ = ++g_bakeCounter;
}

bool NavMeshSurface::hasData() const { return data_ != nullptr; }

bool NavMeshSurface::SamplePosition(const Vec3& p, Vec3& out, float maxDistance) const {
  if (!data_ || !Finite(p)) return false;
  // `maxDistance` is half the side of a search box, not a radius: a hit near a corner can lie
  // further away.
  const float ext[3] = {maxDistance, maxDistance, maxDistance};
  dtPolyRef ref = 0;
  float nearest[3];
  // Finding nothing still counts as success in Detour, hence the test of `ref`. `out` is untouched
  // on failure.
  if (dtStatusFailed(data_->query->findNearestPoly(&p.x, ext, &data_->filter, &ref, nearest)) || !ref) return false;
  out = {nearest[0], nearest[1], nearest[2]};
  return true;
}

// Returns the corners from the snapped start to the end, or an empty list when there is no mesh,
// an end has no ground nearby, or the two are not joined.
std::vector<Vec3> NavMeshSurface::FindPath(const Vec3& from, const Vec3& to) const {
  std::vector<Vec3> out;
  if (!data_ || !Finite(from) || !Finite(to)) return out;
  dtNavMeshQuery& q = *data_->query;
  dtPolyRef startRef = 0, endRef = 0;
  float start[3], end[3];
  q.findNearestPoly(&from.x, kQueryExtents, &data_->filter, &startRef, start);
  q.findNearestPoly(&to.x, kQueryExtents, &data_->filter, &endRef, end);
  if (!startRef || !endRef) return out;
  dtPolyRef polys[kMaxPathPolys];
  int npolys = 0;
  // Detour also succeeds with a path to the closest polygon it could reach, so the last polygon
  // must be the target. Each call overwrites `polys` and `npolys`, which findStraightPath reads
  // below, so the last call has to be the one for the end that is used.
  auto reaches = [&](dtPolyRef target, const float* at) {
    const dtStatus st = q.findPath(startRef, target, start, at, &data_->filter, polys, &npolys, kMaxPathPolys);
    return !dtStatusFailed(st) && npolys > 0 && polys[npolys - 1] == target;
  };
  // A goal off the walkable ground (a cut-out pad, a building's middle): the path ends where the
  // straight line back from it towards `from` first comes onto reachable ground, so that the last
  // step straight to the goal crosses nothing else; when that side is closed (a neighbour stands
  // there), lines turned ever further from it are tried. The nearest walkable point is the fallback.
  const Vec3 back{from.x - to.x, 0, from.z - to.z};
  const float backLength = glm::length(back);
  // How far, seen from above, the goal is from the nearest ground. Up to 0.1 counts as on the
  // ground and skips the search, as does a start almost at the goal, which gives no direction.
  const float offBy = std::hypot(end[0] - to.x, end[2] - to.z);
  bool found = false;
  if (offBy > 0.1f && backLength > 0.1f) {
    const float fine[3] = {0.05f, kQueryExtents[1], 0.05f};
    const float heading = std::atan2(back.z, back.x);
    for (int turn = 0; turn <= 14 && !found; ++turn) {  // 0, +-12.5, +-25 ... +-87.5 degrees
      // Turn 0 keeps the heading, 1 gives +12.5 degrees, 2 gives -12.5, 3 gives +25, and so on to
      // 14 with -87.5.
      const float angle = heading + glm::radians(12.5f) * static_cast<float>((turn + 1) / 2) * (turn % 2 ? 1.0f : -1.0f);
      const Vec3 dir{std::cos(angle), 0, std::sin(angle)};
      for (float d = 0.1f; d <= kQueryExtents[0] && !found; d += 0.1f) {  // past `from` too: it may stand in the cut-out
        const Vec3 p = to + dir * d;
        dtPolyRef ref = 0;
        float at[3];
        if (dtStatusFailed(q.findNearestPoly(&p.x, fine, &data_->filter, &ref, at)) || !ref) continue;
        // The nearest point may still lie outside the narrow box, so one more than 0.05 aside is
        // not taken.
        if (std::hypot(at[0] - p.x, at[2] - p.z) > 0.05f) continue;
        if (!reaches(ref, at)) break;  // ground, but not joined to `from`: this line is closed
        endRef = ref;
        rcVcopy(end, at);
        found = true;
      }
    }
  }
  // The fallback searches again because failed probes may have left another corridor in `polys`.
  if (!found && !reaches(endRef, end)) return out;
  float corners[kMaxPathPolys * 3];
  int ncorners = 0;
  // Pulls the corridor tight: a clear run yields two points, start and end, and a corner is added
  // at each bend.
  q.findStraightPath(start, end, polys, npolys, corners, nullptr, nullptr, &ncorners, kMaxPathPolys);
  for (int i = 0; i < ncorners; ++i) out.push_back({corners[i * 3], corners[i * 3 + 1], corners[i * 3 + 2]});
  return out;
}

void NavMeshSurface::OnEnable() {
  if (auto* s = scene().GetSystem<NavSystem>()) s->Add(*this);
}
void NavMeshSurface::OnDisable() {
  if (auto* s = scene().GetSystem<NavSystem>()) s->Remove(*this);
}

// ---- agent

NavMeshAgent::~NavMeshAgent() {
  if (system_) system_->Remove(*this);
}

void NavMeshAgent::OnEnable() {
  position_ = transform().position();
  if (auto* s = scene().GetSystem<NavSystem>()) s->Add(*this);
}
void NavMeshAgent::OnDisable() {
  if (system_) system_->Remove(*this);
}

// False leaves the previous destination in force. Without a baked surface the target is accepted
// unchecked, and Place requests it once the agent stands in a crowd. The target is kept as given,
// not snapped.
bool NavMeshAgent::SetDestination(const Vec3& target) {
  if (!Finite(target)) return false;
  if (system_) {
    NavMeshSurface* s = system_->activeSurface();
    Vec3 snapped;
    if (s && !s->SamplePosition(target, snapped, 4.0f)) return false;
  }
  destination_ = target;
  hasDestination_ = true;
  arrived_ = false;
  if (system_) system_->AgentChanged(*this);
  return true;
}

void NavMeshAgent::ResetPath() {
  hasDestination_ = false;
  if (system_) system_->AgentChanged(*this);
}

// Keeps the destination, so the walk resumes when the stop is lifted.
void NavMeshAgent::setIsStopped(bool stopped) {
  if (stopped_ == stopped) return;
  stopped_ = stopped;
  if (system_) system_->AgentChanged(*this);
}

bool NavMeshAgent::Warp(const Vec3& position) {
  if (!Finite(position)) return false;
  if (system_) {
    NavMeshSurface* s = system_->activeSurface();
    Vec3 snapped;
    if (!s || !s->SamplePosition(position, snapped, 4.0f)) return false;
  }
  warpPending_ = true;
  warpTo_ = position;
  position_ = position;
  if (updatePosition) transform().setPosition(position);
  // Recorded as our own write; otherwise Tick would take the jump for an outside move and place
  // the agent again.
  lastWritten_ = transform().position();
  written_ = true;
  if (system_) system_->AgentChanged(*this);
  return true;
}

float NavMeshAgent::remainingDistance() const {
  if (!hasDestination_) return 0;
  // Straight-line distance, not the length of the path, so around a wall it is shorter than the
  // walk.
  return glm::length(destination_ - position_);
}

// ---- system

struct NavCrowd {
  dtCrowd* crowd = nullptr;
  // Together with `serial` this names the bake the crowd was made from; a rebake keeps the surface
  // but changes the serial.
  const NavMeshSurface* surface = nullptr;
  std::uint64_t serial = 0;
  ~NavCrowd() { dtFreeCrowd(crowd); }
};

NavSystem::NavSystem(Scene& scene) : scene_(&scene), crowd_(std::make_unique<NavCrowd>()) {
  scene.AddSystem(this);
  for (auto* s : scene.FindComponents<NavMeshSurface>()) Add(*s);
  for (auto* a : scene.FindComponents<NavMeshAgent>()) Add(*a);
}

NavSystem::~NavSystem() {
  scene_->RemoveSystem(this);
  for (auto* a : agents_) {
    a->system_ = nullptr;
    a->slot_ = -1;
  }
}

void NavSystem::Add(NavMeshSurface& s) {
  if (std::find(surfaces_.begin(), surfaces_.end(), &s) == surfaces_.end()) surfaces_.push_back(&s);
}
void NavSystem::Remove(NavMeshSurface& s) {
  surfaces_.erase(std::remove(surfaces_.begin(), surfaces_.end(), &s), surfaces_.end());
  if (crowd_->surface == &s) crowd_->surface = nullptr;
}

void NavSystem::Add(NavMeshAgent& a) {
  if (a.system_ == this) return;
  a.system_ = this;
  a.slot_ = -1;
  agents_.push_back(&a);
  if (crowd_->crowd && crowd_->surface) Place(a, a.transform().position());
}

void NavSystem::Remove(NavMeshAgent& a) {
  if (a.system_ != this) return;
  if (a.slot_ >= 0 && crowd_->crowd) crowd_->crowd->removeAgent(a.slot_);
  a.slot_ = -1;
  a.system_ = nullptr;
  agents_.erase(std::remove(agents_.begin(), agents_.end(), &a), agents_.end());
}

NavMeshSurface* NavSystem::activeSurface() const {
  NavMeshSurface* best = nullptr;
  for (auto* s : surfaces_)
    if (s->hasData() && !s->destroyed() && (!best || s->bakeSerial() > best->bakeSerial())) best = s;
  return best;
}

std::vector<Vec3> NavSystem::FindPath(const Vec3& from, const Vec3& to) const {
  if (auto* s = activeSurface()) return s->FindPath(from, to);
  return {};
}

namespace {
dtCrowdAgentParams ParamsOf(const NavMeshAgent& a) {
  dtCrowdAgentParams p{};
  p.radius = std::max(a.radius, 0.05f);
  p.height = std::max(a.height, 0.1f);
  p.maxAcceleration = std::isfinite(a.acceleration) ? std::max(a.acceleration, 0.0f) : 8.0f;
  p.maxSpeed = std::isfinite(a.speed) ? std::max(a.speed, 0.0f) : 0.0f;
  p.collisionQueryRange = p.radius * 12;
  p.pathOptimizationRange = p.radius * 30;
  p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                  DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
  p.obstacleAvoidanceType = 3;
  p.separationWeight = 2;
  return p;
}
}  // namespace

void NavSystem::Rebuild() {
  NavMeshSurface* s = activeSurface();
  // Slots index into the crowd freed below, so they are void from here on.
  for (auto* a : agents_) a->slot_ = -1;
  dtFreeCrowd(crowd_->crowd);
  crowd_->crowd = nullptr;
  crowd_->surface = s;
  crowd_->serial = s ? s->bakeSerial() : 0;
  if (!s) return;
  crowd_->crowd = dtAllocCrowd();
  crowd_->crowd->init(kMaxAgents, 2.0f, s->data()->mesh);
  // Filter 0 is the one agents use, since ParamsOf leaves the filter type at zero.
  crowd_->crowd->getEditableFilter(0)->setIncludeFlags(kWalkFlag);
  for (auto* a : agents_) Place(*a, a->position_);
}

// Moves an agent by taking it out of the crowd and adding it anew at the nearest ground. The new
// slot starts without a target, so the request is repeated. slot_ stays -1 when there is no ground
// within reach or the crowd is full.
void NavSystem::Place(NavMeshAgent& a, const Vec3& at) {
  dtCrowd* c = crowd_->crowd;
  if (!c) return;
  if (a.slot_ >= 0) c->removeAgent(a.slot_);
  a.slot_ = -1;
  Vec3 snapped;
  if (!crowd_->surface->SamplePosition(at, snapped, 4.0f)) return;
  const dtCrowdAgentParams p = ParamsOf(a);
  a.slot_ = c->addAgent(&snapped.x, &p);
  if (a.slot_ < 0) return;
  a.position_ = snapped;
  RequestTarget(a);
}

void NavSystem::RequestTarget(NavMeshAgent& a) {
  dtCrowd* c = crowd_->crowd;
  if (!c || a.slot_ < 0) return;
  if (!a.hasDestination_ || a.stopped_ || a.arrived_) {
    c->resetMoveTarget(a.slot_);
    return;
  }
  dtPolyRef ref = 0;
  float nearest[3];
  c->getNavMeshQuery()->findNearestPoly(&a.destination_.x, kQueryExtents, c->getFilter(0), &ref, nearest);
  if (ref) c->requestMoveTarget(a.slot_, ref, nearest);
}

void NavSystem::AgentChanged(NavMeshAgent& a) {
  if (!crowd_->crowd || a.slot_ < 0) {
    if (a.warpPending_ && crowd_->crowd) {
      a.warpPending_ = false;
      Place(a, a.warpTo_);
    }
    return;
  }
  if (a.warpPending_) {
    a.warpPending_ = false;
    Place(a, a.warpTo_);
    return;
  }
  RequestTarget(a);
}

namespace {
// Stands an agent still at once (arrival ends the walk without an overshoot).
void Halt(dtCrowd& c, int slot) {
  dtCrowdAgent* ag = c.getEditableAgent(slot);
  if (!ag) return;
  // Current, desired and planned velocity all go, so that none is left to carry the agent on.
  dtVset(ag->vel, 0, 0, 0);
  dtVset(ag->dvel, 0, 0, 0);
  dtVset(ag->nvel, 0, 0, 0);
}
}  // namespace

void NavSystem::AfterUpdate(Scene& scene) { Tick(scene.clock().deltaTime()); }

// Order matters: follow the newest bake, sync agents from their transforms and settings, step the
// crowd, then write back. The rebuild comes before the time check, so a zero-length tick still
// switches meshes.
void NavSystem::Tick(double seconds) {
  NavMeshSurface* s = activeSurface();
  if (s != crowd_->surface || (s && s->bakeSerial() != crowd_->serial)) Rebuild();
  dtCrowd* c = crowd_->crowd;
  if (!c || !(seconds > 0) || !std::isfinite(seconds)) return;

  for (auto* a : agents_) {
    // Someone moved the object: the agent follows it.
    if (a->updatePosition && a->written_ && glm::length(a->transform().position() - a->lastWritten_) > 1e-3f)
      Place(*a, a->transform().position());
    // Agents off the mesh or left out by a full crowd get another try each tick.
    if (a->slot_ < 0) {
      Place(*a, a->transform().position());
      if (a->slot_ < 0) continue;
    }
    dtCrowdAgentParams p = ParamsOf(*a);
    const dtCrowdAgent* ag = c->getAgent(a->slot_);
    if (ag->params.maxSpeed != p.maxSpeed || ag->params.maxAcceleration != p.maxAcceleration ||
        ag->params.radius != p.radius)
      c->updateAgentParameters(a->slot_, &p);
  }

  double left = seconds;
  while (left > 1e-9) {
    // 0.12 seconds run as 0.05, 0.05 and 0.02; the 1e-9 in the loop's test keeps rounding
    // leftovers from costing an extra step.
    const double dt = std::min(left, kMaxAgentStep);
    c->update(static_cast<float>(dt), nullptr);
    left -= dt;
    for (auto* a : agents_) {
      if (a->slot_ < 0 || !a->hasDestination_ || a->arrived_ || a->stopped_) continue;
      const dtCrowdAgent* ag = c->getAgent(a->slot_);
      const Vec3 pos{ag->npos[0], ag->npos[1], ag->npos[2]};
      const Vec3 d = a->destination_ - pos;
      const float reach = std::max(a->stoppingDistance, 0.05f);
      // Measured on the ground plane, ignoring height, and after each short step rather than once
      // a frame, which limits overshoot. The minimum of 0.05 lets an agent arrive when
      // stoppingDistance is 0.
      if (glm::length(Vec2(d.x, d.z)) <= reach) {
        a->arrived_ = true;
        c->resetMoveTarget(a->slot_);
        Halt(*c, a->slot_);
      }
    }
  }

  const float dt = static_cast<float>(seconds);
  for (auto* a : agents_) {
    if (a->slot_ < 0) continue;
    const dtCrowdAgent* ag = c->getAgent(a->slot_);
    a->position_ = {ag->npos[0], ag->npos[1], ag->npos[2]};
    a->velocity_ = {ag->vel[0], ag->vel[1], ag->vel[2]};
    Transform& t = a->transform();
    if (a->updatePosition) {
      t.setPosition(a->position_);
      // Read back rather than copied from position_, so rounding in the transform is not mistaken
      // for an outside move.
      a->lastWritten_ = t.position();
      a->written_ = true;
    }
    const Vec3 flat{a->velocity_.x, 0, a->velocity_.z};
    if (a->updateRotation && glm::length(flat) > 0.05f) {
      const float maxDeg = std::max(a->angularSpeed, 0.0f) * dt;
      if (a->updateUpAxis) {
        t.setRotation(RotateTowards(t.rotation(), LookRotation(glm::normalize(flat)), maxDeg));
      } else {
        // Turns about the world's up axis only, so any tilt the object has is kept.
        const float current = HeadingOf(t.forward());
        const float turn = std::clamp(DeltaAngle(current, HeadingOf(flat)), -maxDeg, maxDeg);
        t.setRotation(AngleAxis(turn, vec3::up) * t.rotation());
      }
    }
  }
}

std::vector<Vec3> FindNavPath(Scene& scene, const Vec3& from, const Vec3& to) {
  if (auto* sys = scene.GetSystem<NavSystem>()) return sys->FindPath(from, to);
  // Without a system: the most recently baked surface of the scene.
  NavMeshSurface* best = nullptr;
  for (auto* s : scene.FindComponents<NavMeshSurface>())
    if (s->hasData() && (!best || s->bakeSerial() > best->bakeSerial())) best = s;
  return best ? best->FindPath(from, to) : std::vector<Vec3>{};
}

void RegisterNavComponents(ComponentRegistry& r) {
  r.Register<NavMeshSurface>("NavMeshSurface");
  r.Register<NavMeshAgent>("NavMeshAgent");
  r.Register<NavMeshCarve>("NavMeshCarve");
}

// Writes the agents' state under "agents", replacing that entry and leaving the rest of `out` as
// it was.
void DumpNav(Scene& scene, nlohmann::json& out) {
  auto v3 = [](const Vec3& v) { return nlohmann::json::array({v.x, v.y, v.z}); };
  nlohmann::json list = nlohmann::json::array();
  for (auto* a : scene.FindComponents<NavMeshAgent>())
    list.push_back({{"name", a->gameObject().name()},
                    {"position", v3(a->transform().position())},
                    {"destination", v3(a->destination())},
                    {"stopped", a->isStopped()}});
  out["agents"] = std::move(list);
}

}  // namespace av
