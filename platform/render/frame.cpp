/*
 * Turns the live scene into flat lists that a backend can draw without touching scene objects
 * again. BuildFrame wipes its output, copies the environment settings and looks for a camera. Only
 * with a camera does it gather meshes, blob shadows, particles, trails and labels, using the
 * camera's position and axes already stored in the frame. Overlay quads come last and need no
 * camera. The draw-call count is added up from the same lists, so it must change together with the
 * way a backend splits them into draws.
 */
#include "platform/render/frame.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <map>
#include <tuple>

#include "platform/text/text.h"

namespace av::detail {
namespace {

Vec4 Mul(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// The six planes of the view volume, with normals pointing inward, so a point is inside when all
// six give a value of zero or more.
struct Frustum {
  Vec4 planes[6];
  explicit Frustum(const Mat4& vp) {
    Mat4 m = glm::transpose(vp);  // rows of vp
    // A visible point has -w <= x <= w in clip space, so w + x and w - x are both non-negative.
    // Written with the matrix rows, those sums are themselves plane equations in world space; y
    // and z work alike.
    planes[0] = m[3] + m[0];
    planes[1] = m[3] - m[0];
    planes[2] = m[3] + m[1];
    planes[3] = m[3] - m[1];
    planes[4] = m[3] + m[2];
    planes[5] = m[3] - m[2];
    // Unit normals make the plane equation yield a true distance, which Sphere needs to compare
    // with a radius.
    for (Vec4& p : planes) p /= glm::length(Vec3(p));
  }
  // Rejects a sphere only when it lies wholly behind one plane. One near a corner of the volume
  // can pass without being visible, which costs a draw but loses nothing.
  bool Sphere(const Vec3& c, float r) const {
    for (const Vec4& p : planes)
      if (glm::dot(Vec3(p), c) + p.w < -r) return false;
    return true;
  }
};

// Lays the text out at a fixed size, then scales it into world units on the plane of the two
// chosen axes. BuildFrame passes the same object as f and out: camera fields are read, label lists
// are appended to.
void AddLabel(const TextMeshLabel& label, const FrameData& f, FrameData& out, RenderStats& stats) {
  constexpr float kLayoutSize = 48;  // glyph pixels per line
  TextSettings ts;
  ts.fontSize = kLayoutSize;
  ts.hAlign = HAlign::Center;
  ts.vAlign = VAlign::Middle;
  ts.wrap = false;
  ts.richText = label.richText;
  ts.color = label.color;
  TextLayout layout = LayoutText(label.text, {0, 0}, ts);
  if (layout.glyphs.empty()) return;
  // Starts inverted so that the first glyph sets both corners.
  Vec2 lo{1e30f, 1e30f}, hi{-1e30f, -1e30f};
  for (const GlyphQuad& g : layout.glyphs) {
    lo = glm::min(lo, g.min);
    hi = glm::max(hi, g.max);
  }
  Vec2 centre = (lo + hi) * 0.5f;
  // World units per layout pixel: a fontSize of 0.5 gives 0.5 / 48, so a glyph 24 pixels tall
  // becomes 0.25 units.
  float s = label.fontSize / kLayoutSize;
  const Transform& t = label.transform();
  Vec3 right = label.faceCamera ? f.cameraRight : t.right();
  Vec3 up = label.faceCamera ? f.cameraUp : t.up();
  Vec3 origin = t.position();
  for (const GlyphQuad& g : layout.glyphs) {
    // A run is closed only when the image changes, so consecutive labels that share a glyph image
    // also share a draw.
    if (out.labelRuns.empty() || out.labelRuns.back().image != g.image)
      out.labelRuns.push_back({g.image, static_cast<int>(out.labelVertices.size()), 0});
    auto at = [&](float x, float y) { return origin + right * ((x - centre.x) * s) + up * ((y - centre.y) * s); };
    Vec4 c = g.color.vec();
    ColorVertex a{at(g.min.x, g.min.y), c, {g.uvMin.x, g.uvMin.y}};
    ColorVertex b{at(g.max.x, g.min.y), c, {g.uvMax.x, g.uvMin.y}};
    ColorVertex d{at(g.max.x, g.max.y), c, {g.uvMax.x, g.uvMax.y}};
    ColorVertex e{at(g.min.x, g.max.y), c, {g.uvMin.x, g.uvMax.y}};
    out.labelVertices.insert(out.labelVertices.end(), {a, b, d, a, d, e});
    out.labelRuns.back().count += 6;
    ++stats.labelGlyphs;
  }
  ++stats.labels;
  stats.labelTexts.push_back(StripRichText(label.text));
}

// Builds a ribbon that turns its width towards the camera: two vertices per point, joined into
// triangles.
void AddTrail(const TrailRenderer& tr, const FrameData& f, FrameData& out, RenderStats& stats) {
  // A copy, because the live head is appended below without touching the renderer's own points.
  std::vector<TrailPoint> pts = tr.points();
  if (tr.emitting && tr.isActiveAndEnabled()) {
    Vec3 head = tr.transform().position();
    // Carries the ribbon up to where the object is now. The distance check avoids a zero-length
    // last segment when a point was just recorded there.
    if (pts.empty() || glm::distance(pts.back().position, head) > 1e-4f) pts.push_back({head, tr.now()});
  }
  if (pts.size() < 2) return;
  float life = std::max(1e-4f, tr.time);
  std::vector<ColorVertex> strip;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    // The tangent spans both neighbours; at either end the missing neighbour is replaced by the
    // point itself.
    Vec3 prev = pts[i == 0 ? 0 : i - 1].position, next = pts[std::min(i + 1, pts.size() - 1)].position;
    Vec3 tangent = next - prev;
    Vec3 toCam = f.cameraPosition - pts[i].position;
    Vec3 side = glm::cross(tangent, toCam);
    float len = glm::length(side);
    // The cross product vanishes when the trail runs straight at the camera or the neighbours
    // coincide; dividing by it would spread NaN into the vertices.
    side = len > 1e-6f ? side / len : Vec3{0, 1, 0};
    float age = Clamp01(float(tr.now() - pts[i].time) / life);  // 0 at the head
    // Half the width, as it is applied to both sides. With widths 0.4 to 0 and age 0.25 the full
    // width is 0.3 and w is 0.15.
    float w = Lerp(tr.startWidth, tr.endWidth, age) * 0.5f;
    Vec4 c = Lerp(tr.startColor, tr.endColor, age).vec();
    strip.push_back({pts[i].position - side * w, c, {0, 0}});
    strip.push_back({pts[i].position + side * w, c, {0, 0}});
  }
  // Each step joins one pair of vertices to the next. Three points give six vertices, so i takes 0
  // and 2: two segments, twelve output vertices.
  for (std::size_t i = 0; i + 3 < strip.size(); i += 2) {
    out.trailVertices.insert(out.trailVertices.end(), {strip[i], strip[i + 1], strip[i + 3], strip[i], strip[i + 3], strip[i + 2]});
    ++stats.trailSegments;
  }
  ++stats.trails;
}

}  // namespace

// Only the running frame counter survives from the previous statistics; everything else in f and
// stats is rebuilt.
void BuildFrame(Scene& scene, int width, int height, const Overlay2D& overlay, FrameData& f,
                RenderStats& stats) {
  f = FrameData{};
  std::uint64_t frames = stats.frames;
  stats = RenderStats{};
  stats.frames = frames + 1;
  stats.width = width;
  stats.height = height;

  f.skyBottom = RenderSettings::skybox() ? RenderSettings::skybox()->GetColor("_Color1") : Color::White();
  f.skyTop = RenderSettings::skybox() ? RenderSettings::skybox()->GetColor("_Color2") : Color::White();
  f.fog = RenderSettings::fog;
  f.fogColor = RenderSettings::fogColor;
  f.fogStart = RenderSettings::fogStartDistance;
  // Keeps the fog range from collapsing or running backwards: start 10 with end 5 gives an end of
  // 10.001.
  f.fogEnd = std::max(RenderSettings::fogEndDistance, RenderSettings::fogStartDistance + 1e-3f);
  Vec3 sun = RenderSettings::sunDirection;
  // Normalising a zero vector would give NaN, so an unset direction falls back to straight down.
  f.sunDirection = glm::dot(sun, sun) > 1e-12f ? glm::normalize(sun) : Vec3{0, -1, 0};
  Color sc = RenderSettings::sunColor;
  float si = RenderSettings::sunIntensity;
  f.sunColor = {sc.r * si, sc.g * si, sc.b * si, 1};
  f.ambientSky = RenderSettings::ambientSkyColor;
  f.ambientGround = RenderSettings::ambientGroundColor;

  Camera* cam = nullptr;
  // The first active camera with the tag wins. Without one, hasCamera stays false and only the
  // overlay is gathered.
  for (GameObject* o : scene.FindGameObjectsWithTag("MainCamera"))
    if (auto* c = o->GetComponent<Camera>(); c && c->isActiveAndEnabled()) {
      cam = c;
      break;
    }
  int drawCalls = 0;
  if (cam) {
    f.hasCamera = stats.hasCamera = true;
    f.view = cam->viewMatrix();
    f.proj = cam->projectionMatrix(float(std::max(1, width)) / float(std::max(1, height)));
    f.cameraPosition = cam->transform().position();
    f.cameraRight = cam->transform().right();
    f.cameraUp = cam->transform().up();
    f.clearColor = cam->backgroundColor;
    f.drawSky = cam->drawSky && RenderSettings::skybox() != nullptr;
    if (f.drawSky) ++drawCalls;
    Frustum frustum(f.proj * f.view);
    Vec3 camFwd = cam->transform().forward();

    // Meshes: opaque ones grouped by mesh and shading, transparent ones one by one, far first.
    std::map<std::pair<const MeshData*, bool>, std::size_t> groups;
    std::vector<float> nearest;  // of each opaque batch: its nearest instance's depth
    std::vector<std::pair<float, MeshBatch>> transparent;
    for (MeshRenderer* r : scene.FindComponents<MeshRenderer>()) {
      auto* filter = r->GetComponent<MeshFilter>();
      if (!filter) continue;
      const auto& mesh = filter->mesh();
      if (!mesh || mesh->indices.empty()) continue;
      const Material* mat = r->drawMaterial();
      // Sky meshes are left out here; the sky is drawn from drawSky and the two gradient colours.
      if (mat && mat->shader() == "sky") continue;
      const Mat4& model = r->transform().localToWorldMatrix();
      Vec3 centre = Vec3(model * Vec4((mesh->boundsMin + mesh->boundsMax) * 0.5f, 1));
      Vec3 s = r->transform().lossyScale();
      // Half the box diagonal times the largest axis scale. A 2 x 2 x 2 box scaled by (1, 3, 1)
      // gives 1.73 * 3, about 5.2; taking the absolute value keeps mirrored objects from getting a
      // negative radius.
      float radius = glm::length(mesh->boundsMax - mesh->boundsMin) * 0.5f *
                     std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
      if (!frustum.Sphere(centre, radius)) {
        ++stats.culledRenderers;
        continue;
      }
      ++stats.visibleRenderers;
      Color base = mat ? mat->color() : Color::White();
      MeshInstance inst{model, Mul(base, r->color)};
      if (r->fade < 1) {
        inst.color.w *= std::max(r->fade, 0.0f);
        ++stats.seeThroughRenderers;
      }
      bool lit = !mat || mat->shader() == "lit";
      // The margin below 1 absorbs rounding in the colour product. A transparent material takes
      // this path even at full alpha.
      if (inst.color.w < 0.999f || (mat && mat->transparent())) {
        MeshBatch b{mesh, lit, {inst}};
        transparent.emplace_back(glm::dot(centre - f.cameraPosition, camFwd), std::move(b));
        continue;
      }
      // Maps to an index into f.opaque, which nearest parallels. The sort below reorders f.opaque,
      // so these indices are of no use after it.
      auto key = std::make_pair(mesh.get(), lit);
      auto it = groups.find(key);
      if (it == groups.end()) {
        it = groups.emplace(key, f.opaque.size()).first;
        f.opaque.push_back({mesh, lit, {}});
        nearest.push_back(std::numeric_limits<float>::max());
      }
      f.opaque[it->second].instances.push_back(inst);
      nearest[it->second] = std::min(nearest[it->second], glm::dot(centre - f.cameraPosition, camFwd));
    }
    // Opaque batches near to far: what is hidden behind a drawn surface fails the depth test
    // before it is shaded (a software rasterizer pays for every shaded pixel).
    {
      // Sorts indices rather than batches, because the depths live in a separate array that must
      // stay matched during the comparison.
      std::vector<std::size_t> order(f.opaque.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return nearest[a] < nearest[b]; });
      std::vector<MeshBatch> sorted;
      sorted.reserve(order.size());
      for (std::size_t i : order) sorted.push_back(std::move(f.opaque[i]));
      f.opaque = std::move(sorted);
    }
    // Blending needs the far surfaces first. The stable sort keeps scene order at equal depth, so
    // ties do not swap between frames.
    std::stable_sort(transparent.begin(), transparent.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [d, b] : transparent) f.transparent.push_back(std::move(b));
    // Division rounded up: 1025 instances give (1025 + 1023) / 1024 = 2 draws.
    for (const MeshBatch& b : f.opaque)
      drawCalls += (static_cast<int>(b.instances.size()) + kMaxInstancesPerDraw - 1) / kMaxInstancesPerDraw;
    drawCalls += static_cast<int>(f.transparent.size());
    stats.meshBatches = static_cast<int>(f.opaque.size() + f.transparent.size());

    // Blob shadows.
    for (BlobShadow* b : scene.FindComponents<BlobShadow>()) {
      // A shadow follows the renderer on its own object; with no renderer there, it is still
      // drawn.
      if (auto* r = b->GetComponent<MeshRenderer>(); r && (!r->isActiveAndEnabled() || !r->castShadows)) continue;
      Vec3 p = b->transform().position();
      float h = p.y - b->groundHeight;
      float fade = std::max(1e-3f, b->fadeHeight);
      if (h < -0.5f || h >= fade) continue;
      // With fadeHeight 4 and h 1, k is 0.25: the disc grows by a tenth and keeps three quarters
      // of its opacity. Slightly negative heights clamp to 0. The 0.02 lift below keeps the disc
      // from sharing the ground's depth.
      float k = Clamp01(h / fade);
      f.blobs.push_back({{p.x, b->groundHeight + 0.02f, p.z}, b->size * (1 + 0.4f * k), {0.05f, 0.08f, 0.12f, b->opacity * (1 - k)}});
    }
    stats.blobShadows = static_cast<int>(f.blobs.size());
    if (!f.blobs.empty()) ++drawCalls;

    // Particles, far first.
    for (ParticleSystem* ps : scene.FindComponents<ParticleSystem>()) {
      if (ps->particles().empty()) continue;
      ++stats.particleSystems;
      for (const Particle& p : ps->particles())
        f.particles.push_back({ps->WorldPosition(p), ps->SizeOf(p), ps->ColorOf(p).vec()});
    }
    // Particles of all systems are sorted together, since they go out in a single draw.
    std::sort(f.particles.begin(), f.particles.end(), [&](const SpriteInstance& a, const SpriteInstance& b) {
      return glm::dot(a.center - f.cameraPosition, camFwd) > glm::dot(b.center - f.cameraPosition, camFwd);
    });
    stats.particles = static_cast<int>(f.particles.size());
    if (!f.particles.empty()) ++drawCalls;

    for (TrailRenderer* t : scene.FindComponents<TrailRenderer>()) AddTrail(*t, f, f, stats);
    if (!f.trailVertices.empty()) ++drawCalls;

    for (TextMeshLabel* l : scene.FindComponents<TextMeshLabel>())
      if (!l->text.empty()) AddLabel(*l, f, f, stats);
    drawCalls += static_cast<int>(f.labelRuns.size());
  }

  // The overlay: one draw per run of quads sharing an image.
  const auto& quads = overlay.quads();
  // Only neighbouring quads merge, because the order added is the paint order: images A, A, B, A
  // make three runs.
  for (std::size_t i = 0; i < quads.size(); ++i) {
    if (f.overlayRuns.empty() || f.overlayRuns.back().image != quads[i].image)
      f.overlayRuns.push_back({quads[i].image, static_cast<int>(i), 0});
    ++f.overlayRuns.back().count;
  }
  stats.overlayQuads = static_cast<int>(quads.size());
  stats.overlayDraws = static_cast<int>(f.overlayRuns.size());
  drawCalls += stats.overlayDraws;
  stats.drawCalls = drawCalls;
}

}  // namespace av::detail
