#include "platform/mesh/face_mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>
#include <utility>

// SSE2 where there is one (every x86-64); elsewhere, or with AV_FACE_MESH_PORTABLE (which a test
// build uses), plain code that gives the same results.
#if defined(__SSE2__) && !defined(AV_FACE_MESH_PORTABLE)
#define AV_FACE_MESH_SSE2 1
#include <emmintrin.h>
#endif

#include <fmt/format.h>

namespace av {

namespace {

constexpr float kPi = 3.14159265358979f;

using Kind = FaceMeshError::Kind;

std::string FacesList(const std::vector<std::uint32_t>& faces) {
  std::string s;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (i > 0) s += i + 1 == faces.size() ? " and " : ", ";
    s += std::to_string(faces[i]);
  }
  return s;
}

bool Finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

FaceMeshError::FaceMeshError(Kind kind, std::uint32_t triangle, std::uint32_t vertex, const std::string& message)
    : std::runtime_error(message), kind_(kind), triangle_(triangle), vertex_(vertex) {}

// ---- building
//
// Linking works vertex by vertex from that vertex's own corners. Each vertex has a bucket of
// kBucket corners (a cache line: the corners' targets, then their half-edges) filled in face order;
// a busier vertex's further corners go to an overflow list. Corner j's arriving half-edge
// (y[j] -> v) is the twin of the one corner i leaving towards y[j] (x[i] == y[j]; none: a boundary
// edge), and going round v from corner j leads to that corner i. A departure no arrival pairs with
// is a boundary edge, where the walk round v starts; there may be one such, and the walk must meet
// every corner: more than one fan, or an edge with more than two faces or with two running the same
// way, shows up as a vertex where this fails.

namespace {

constexpr std::uint32_t kBucket = 7;   // corners a vertex keeps in its bucket
constexpr std::uint32_t kLanes = 8;    // a bucket's targets, then its half-edges and a kNone after them
constexpr std::uint32_t kStride = 16;  // bucket size in entries

struct Corner {
  std::uint32_t v, x, h;  // at vertex v, half-edge h leaving towards x
};

// Scratch kept per thread so that building again, into any mesh, reuses it.
struct LinkScratch {
  detail::Buffer<std::uint32_t> buckets, fill;  // fill: corners per vertex
  std::uint32_t* bucket = nullptr;              // 64-byte aligned into buckets
  std::vector<Corner> overflow;                 // corners past a bucket's kBucket, in face order
  std::vector<std::uint32_t> busy;              // a busy vertex's corners while it is linked

  void Reset(std::uint32_t nV) {
    buckets.resize(std::size_t(nV) * kStride + 16);
    const auto at = reinterpret_cast<std::uintptr_t>(buckets.data());
    bucket = buckets.data() + ((64 - at % 64) % 64) / sizeof(std::uint32_t);
    fill.assign(nV, 0);
    overflow.clear();
  }
};

// Files corners into a LinkScratch's buckets (see Reset), holding its arrays where the compiler can
// keep them in registers.
class CornerFiler {
 public:
  explicit CornerFiler(LinkScratch& s) : fill_(s.fill.data()), bucket_(s.bucket), overflow_(s.overflow) {}
  // Corner h of vertex v, leaving towards x.
  void Place(std::uint32_t v, std::uint32_t x, std::uint32_t h) {
    const std::uint32_t n = fill_[v]++;
    if (n < kBucket) [[likely]] {
      std::uint32_t* b = bucket_ + std::size_t(v) * kStride;
      b[n] = x;
      b[kLanes + n] = h;
      b[kLanes + n + 1] = FaceMesh::kNone;  // what an arrival pairing with no departure gets
    } else {
      Spill(v, x, h);
    }
  }

 private:
  [[gnu::noinline]] void Spill(std::uint32_t v, std::uint32_t x, std::uint32_t h) { overflow_.push_back({v, x, h}); }
  std::uint32_t* fill_;
  std::uint32_t* bucket_;
  std::vector<Corner>& overflow_;
};

LinkScratch& Scratch() {
  thread_local LinkScratch scratch;
  return scratch;
}

// The lanes q < 8 of x equal to y, as bits.
struct Lanes8 {
#if defined(AV_FACE_MESH_SSE2)
  __m128i lo, hi;
  explicit Lanes8(const std::uint32_t* x)
      : lo(_mm_load_si128(reinterpret_cast<const __m128i*>(x))),
        hi(_mm_load_si128(reinterpret_cast<const __m128i*>(x + 4))) {}
  std::uint32_t Match(std::uint32_t y) const {
    const __m128i Y = _mm_set1_epi32(static_cast<int>(y));
    const __m128i eq = _mm_packs_epi32(_mm_cmpeq_epi32(lo, Y), _mm_cmpeq_epi32(hi, Y));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(eq, _mm_setzero_si128())));
  }
#else
  const std::uint32_t* x;
  explicit Lanes8(const std::uint32_t* lanes) : x(lanes) {}
  std::uint32_t Match(std::uint32_t y) const {
    std::uint32_t m = 0;
    for (std::uint32_t q = 0; q < 8; ++q) m |= std::uint32_t(x[q] == y) << q;
    return m;
  }
#endif
};


// Three coordinates in a lane of four (the fourth zero), with the arithmetic the conversion back to
// triangles needs; each lane is worked as the scalar code would, to the bit.
struct F4 {
#if defined(AV_FACE_MESH_SSE2)
  __m128 v = _mm_setzero_ps();
  F4() = default;
  explicit F4(__m128 m) : v(m) {}
  static F4 Load3(const Vec3& p) {
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&p.x));
    return F4(_mm_movelh_ps(xy, _mm_load_ss(&p.z)));
  }
  Vec3 Vec() const {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return {f[0], f[1], f[2]};
  }
  F4 operator-(const F4& b) const { return F4(_mm_sub_ps(v, b.v)); }
  F4 operator*(float s) const { return F4(_mm_mul_ps(v, _mm_set1_ps(s))); }
  F4& operator+=(const F4& b) {
    v = _mm_add_ps(v, b.v);
    return *this;
  }
  // (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x), as glm::cross.
  static F4 Cross(const F4& a, const F4& b) {
    const __m128 a1 = _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 0, 2, 1)), b1 = _mm_shuffle_ps(b.v, b.v, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 t = _mm_sub_ps(_mm_mul_ps(a.v, b1), _mm_mul_ps(a1, b.v));
    return F4(_mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 0, 2, 1)));
  }
  float Dot3() const {  // x x + y y + z z, left to right
    const __m128 s = _mm_mul_ps(v, v);
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(s, _mm_shuffle_ps(s, s, 1)), _mm_movehl_ps(s, s)));
  }
  // a < b ? a : b and a > b ? a : b, lane by lane, as glm::min(b, a) and glm::max(b, a).
  static F4 Min(const F4& a, const F4& b) { return F4(_mm_min_ps(a.v, b.v)); }
  static F4 Max(const F4& a, const F4& b) { return F4(_mm_max_ps(a.v, b.v)); }
#else
  Vec3 p{0, 0, 0};
  float pad = 0;
  F4() = default;
  explicit F4(const Vec3& q) : p(q) {}
  static F4 Load3(const Vec3& q) { return F4(q); }
  Vec3 Vec() const { return p; }
  F4 operator-(const F4& b) const { return F4(p - b.p); }
  F4 operator*(float s) const { return F4(p * s); }
  F4& operator+=(const F4& b) {
    p += b.p;
    return *this;
  }
  static F4 Cross(const F4& a, const F4& b) { return F4(glm::cross(a.p, b.p)); }
  float Dot3() const { return glm::dot(p, p); }
  static F4 Min(const F4& a, const F4& b) { return F4(glm::min(b.p, a.p)); }
  static F4 Max(const F4& a, const F4& b) { return F4(glm::max(b.p, a.p)); }
#endif
};

// Links one vertex with k <= kBucket corners: x holds their targets (kLanes lanes, those past k not
// looked at), h their half-edges in face order and kNone after them; prev(h) is the half-edge
// arriving at h's origin along h's face. Sets the twin of each arriving half-edge and returns the corner to go round from, plus
// kOpenFan when that is a boundary departure; kNone when the corners do not make one fan.
//
// The lanes say at once which departures go where each arrival comes from; the arrival pairs with
// the first of them. The walk alone then decides: it meets every corner once, from a departure no
// arrival heads for (or corner 0 when every arrival pairs), and comes back to where it started (or
// to the one arrival that pairs with none) after exactly k steps, when and only when no two corners
// leave towards one vertex or arrive from one and the corners make one fan.
constexpr std::uint32_t kOpenFan = 1u << 8;

template <class Prev>
inline std::uint32_t LinkFew(const std::uint32_t* x, const std::uint32_t* h, std::uint32_t k, const std::uint32_t* origin,
                             std::uint32_t* twin, Prev prev) {
  const Lanes8 targets(x);
  const std::uint32_t live = (1u << k) - 1;
  std::uint32_t headedFor = 0;
  std::uint64_t after = std::uint64_t(k) << (4 * k);  // the next corner round v, four bits each; k: none
  for (std::uint32_t j = 0; j < k; ++j) {
    const std::uint32_t arriving = prev(h[j]);
    const std::uint32_t m = targets.Match(origin[arriving]) & live;
    headedFor |= m;
    const auto i = static_cast<std::uint32_t>(std::countr_zero(m | (1u << k)));
    after |= std::uint64_t(i) << (4 * j);
    twin[arriving] = h[i];  // h[k] is kNone
  }
  const bool open = headedFor != live;
  const auto first = open ? static_cast<std::uint32_t>(std::countr_zero(~headedFor)) : 0u;
  const std::uint32_t end = open ? k : first;  // where the walk must be after k steps, and not before
  std::uint32_t i = first;
  bool early = false;
  for (std::uint32_t n = 1; n < k; ++n) {
    i = after >> (4 * i) & 15;
    early |= i == end;
  }
  i = after >> (4 * i) & 15;
  if (early || i != end) return FaceMesh::kNone;
  return open ? first | kOpenFan : first;
}

// Lays triangles out as faces (origins, the unused slot's twin) and files their corners (see
// LinkScratch). Returns the first triangle that names a vertex past nV or fails the area check, or
// `triangles` when every one is good.
std::size_t FileTriangles(const std::uint32_t* idx, std::size_t triangles, const Vec3* p, std::uint32_t nV,
                          std::uint32_t* origin, std::uint32_t* twin, LinkScratch& scratch) {
  CornerFiler corners(scratch);
  for (std::size_t t = 0; t < triangles; ++t, idx += 3, origin += 4, twin += 4) {
    const std::uint32_t a = idx[0], b = idx[1], c = idx[2];
    if ((a >= nV) | (b >= nV) | (c >= nV)) return t;
    const F4 pa = F4::Load3(p[a]), e1 = F4::Load3(p[b]) - pa, e2 = F4::Load3(p[c]) - pa;
    const F4 cr = F4::Cross(e1, e2);
    // Area against the edges' lengths: the sine of the corner at a, squared, must not vanish. A
    // repeated vertex, a sliver and a non-finite point all fail this one comparison.
    if (!(cr.Dot3() > 1e-12f * e1.Dot3() * e2.Dot3())) return t;
    origin[0] = a;
    origin[1] = b;
    origin[2] = c;
    origin[3] = FaceMesh::kNone;
    twin[3] = FaceMesh::kNone;
    const auto h = static_cast<std::uint32_t>(t * 4);
    corners.Place(a, b, h);
    corners.Place(b, c, h + 1);
    corners.Place(c, a, h + 2);
  }
  return triangles;
}
}  // namespace

FaceMesh FaceMesh::FromTriangles(std::span<const Vec3> positions, std::span<const std::uint32_t> indices) {
  FaceMesh m;
  m.Build(positions, indices);
  return m;
}

void FaceMesh::Clear() {
  positions_.clear();
  sides_.clear();
  origin_.clear();
  twin_.clear();
  vertexEdge_.clear();
  ringStart_.clear();
  ring_.clear();
  next_.clear();
  edges_ = 0;
}

void FaceMesh::Build(std::span<const Vec3> positions, std::span<const std::uint32_t> indices) {
  auto fail = [this](FaceMeshError e) {
    Clear();
    throw e;
  };
  if (indices.size() % 3 != 0)
    fail(FaceMeshError(Kind::IndexCount, kNone, kNone,
                       fmt::format("face mesh: {} indices do not make whole triangles (three each)", indices.size())));
  const std::size_t triangles = indices.size() / 3;
  if (triangles >= (std::size_t(1) << 29) || positions.size() >= kNone)
    fail(FaceMeshError(Kind::IndexCount, kNone, kNone,
                       fmt::format("face mesh: {} triangles over {} vertices are more than it can index", triangles,
                                   positions.size())));
  // Input that lives in this mesh's own storage is copied out first.
  std::vector<Vec3> ownPositions;
  std::vector<std::uint32_t> ownIndices;
  auto inside = [](const void* p, const auto& v) {
    const auto* lo = reinterpret_cast<const char*>(v.data());
    const auto* c = static_cast<const char*>(p);
    return !v.empty() && c >= lo && c < lo + v.size() * sizeof(v[0]);
  };
  if (!positions.empty() && (inside(positions.data(), positions_) || inside(positions.data(), next_))) {
    ownPositions.assign(positions.begin(), positions.end());
    positions = ownPositions;
  }
  if (!indices.empty() && (inside(indices.data(), origin_) || inside(indices.data(), ring_))) {
    ownIndices.assign(indices.begin(), indices.end());
    indices = ownIndices;
  }

  const auto nV = static_cast<std::uint32_t>(positions.size());
  const std::uint32_t* idx = indices.data();
  const Vec3* p = positions.data();
  origin_.resize(triangles * 4);
  twin_.resize(triangles * 4);
  std::uint32_t* origin = origin_.data();
  std::uint32_t* twin = twin_.data();
  LinkScratch& scratch = Scratch();
  scratch.Reset(nV);  // the corners are filed on the way for linking
  const std::size_t t = FileTriangles(idx, triangles, p, nV, origin, twin, scratch);
  if (t < triangles) {  // why it failed, from that triangle alone
    const std::uint32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
    const auto tri = static_cast<std::uint32_t>(t);
    if (a >= nV || b >= nV || c >= nV) {
      const std::uint32_t bad = a >= nV ? a : b >= nV ? b : c;
      fail(FaceMeshError(Kind::IndexOutOfRange, tri, bad,
                         fmt::format("face mesh: triangle {} uses vertex {}, but there are only {} vertices", t, bad,
                                     nV)));
    }
    for (std::uint32_t v : {a, b, c})
      if (!Finite(p[v]))
        fail(FaceMeshError(Kind::BadPosition, tri, v,
                           fmt::format("face mesh: triangle {} uses vertex {}, which is not a finite point", t, v)));
    if (a == b || b == c || a == c)
      fail(FaceMeshError(Kind::DegenerateTriangle, tri, a == b || a == c ? a : b,
                         fmt::format("face mesh: triangle {} (vertices {}, {}, {}) is degenerate: it repeats a vertex",
                                     t, a, b, c)));
    fail(FaceMeshError(Kind::DegenerateTriangle, tri, kNone,
                       fmt::format("face mesh: triangle {} (vertices {}, {}, {}) is degenerate: its corners lie on "
                                   "one line, it has no area",
                                   t, a, b, c)));
  }
  positions_.assign(positions.begin(), positions.end());
  sides_.assign(triangles, 3);
  try {
    LinkCorners<3>();
  } catch (const FaceMeshError& e) {
    fail(e);
  }
}

void FaceMesh::Link() {
  const auto nF = static_cast<std::uint32_t>(sides_.size());
  LinkScratch& scratch = Scratch();
  scratch.Reset(static_cast<std::uint32_t>(positions_.size()));
  CornerFiler corners(scratch);
  twin_.resize(std::size_t(nF) * 4);
  bool triangles = true, quads = true;
  for (std::uint32_t f = 0; f < nF; ++f) {
    const std::uint32_t s = sides_[f], *o = &origin_[std::size_t(f) * 4];
    for (std::uint32_t c = 0; c < s; ++c) corners.Place(o[c], o[c + 1 == s ? 0 : c + 1], f * 4 + c);
    if (s == 3) twin_[std::size_t(f) * 4 + 3] = kNone;
    triangles = triangles && s == 3;
    quads = quads && s == 4;
  }
  if (triangles)
    LinkCorners<3>();
  else if (quads)
    LinkCorners<4>();
  else
    LinkCorners<0>();
}

template <int S>
void FaceMesh::LinkCorners() {
  const auto nV = static_cast<std::uint32_t>(positions_.size());
  const auto nF = static_cast<std::uint32_t>(sides_.size());
  LinkScratch& scratch = Scratch();
  const std::uint8_t* sides = sides_.data();
  // The half-edge arriving at h's origin along h's face.
  auto prev = [sides](std::uint32_t h) -> std::uint32_t {
    const std::uint32_t c = h & 3;
    if constexpr (S == 4) return h - c + ((c + 3) & 3);
    const std::uint32_t s = S == 3 ? 3 : sides[h >> 2];
    return c == 0 ? h + s - 1 : h - 1;
  };
  std::size_t used = 0;
  if constexpr (S == 0)
    for (std::uint32_t f = 0; f < nF; ++f) used += sides[f];
  else
    used = std::size_t(nF) * S;
  if (used >= kNone - kLanes)
    throw FaceMeshError(Kind::IndexCount, kNone, kNone,
                        fmt::format("face mesh: {} face corners are more than it can index", used));
  vertexEdge_.resize(nV);  // twin_ is sized, its unused slots set, by the caller
  ringStart_.resize(std::size_t(nV) + 1);
  ring_.resize(used + kLanes);  // room for whole buckets' stores at the end
  next_.resize(nV);              // Average's output, sized now so that averaging allocates nothing
  edges_ = 0;
  const std::uint32_t* origin = origin_.data();
  std::uint32_t* twin = twin_.data();
  std::sort(scratch.overflow.begin(), scratch.overflow.end(),
            [](const Corner& a, const Corner& b) { return a.v < b.v || (a.v == b.v && a.h < b.h); });
  const Corner* spill = scratch.overflow.data();
  const std::uint32_t* fill = scratch.fill.data();
  std::uint32_t* vertexEdge = vertexEdge_.data();
  std::uint32_t* ringStart = ringStart_.data();
  std::uint32_t* ring = ring_.data();
  const std::uint32_t* bucket = scratch.bucket;
  std::uint32_t at = 0, boundaryHalfEdges = 0;
  for (std::uint32_t v = 0; v < nV; ++v) {
    const std::uint32_t k = fill[v];
    ringStart[v] = at;
    if (k == 0) {
      vertexEdge[v] = kNone;
      continue;
    }
    const std::uint32_t* x = bucket + std::size_t(v) * kStride;
    const std::uint32_t* h = x + kLanes;
    std::uint32_t first = 0, ends = 0;
    if (k <= kBucket) {
      const std::uint32_t got = LinkFew(x, h, k, origin, twin, prev);
      if (got == kNone) ThrowAt(v, {h, k});
      first = got & (kOpenFan - 1);
      ends = got >> 8;
      for (std::uint32_t q = 0; q < kLanes; ++q) ring[at + q] = x[q];  // past k: overwritten next
    } else {
      // A busy vertex: its bucket, then its overflow; departures looked up sorted by target.
      std::vector<std::uint32_t>& busy = scratch.busy;
      busy.resize(std::size_t(k) * 5);
      std::uint32_t *hs = busy.data(), *xs = hs + k, *order = xs + k, *nx = order + k, *claimed = nx + k;
      for (std::uint32_t q = 0; q < kBucket; ++q) {
        hs[q] = h[q];
        xs[q] = x[q];
      }
      for (std::uint32_t q = kBucket; q < k; ++q, ++spill) {
        hs[q] = spill->h;
        xs[q] = spill->x;
      }
      for (std::uint32_t q = 0; q < k; ++q) {
        order[q] = q;
        claimed[q] = 0;
      }
      std::sort(order, order + k, [xs](std::uint32_t a, std::uint32_t b) { return xs[a] < xs[b] || (xs[a] == xs[b] && a < b); });
      for (std::uint32_t j = 0; j < k; ++j) {
        const std::uint32_t arriving = prev(hs[j]), from = origin[arriving];
        const std::uint32_t* lo = std::lower_bound(order, order + k, from, [xs](std::uint32_t a, std::uint32_t y) { return xs[a] < y; });
        if (lo == order + k || xs[*lo] != from) {
          nx[j] = kNone;
          twin[arriving] = kNone;
          ++ends;
          continue;
        }
        const std::uint32_t i = *lo;
        if ((lo + 1 != order + k && xs[lo[1]] == from) || claimed[i]) ThrowAt(v, {hs, k});
        claimed[i] = 1;
        nx[j] = i;
        twin[arriving] = hs[i];
      }
      if (ends > 1) ThrowAt(v, {hs, k});
      if (ends == 1)
        while (claimed[first]) ++first;
      std::uint32_t i = first, n = 0;
      do {
        ++n;
        i = nx[i];
      } while (n < k && i != kNone && i != first);
      if (n != k || i != (ends == 1 ? kNone : first)) ThrowAt(v, {hs, k});
      std::copy(xs, xs + k, ring + at);
      h = hs;
    }
    vertexEdge[v] = h[first];
    if (ends == 1) ring[at] = kNone;  // held by averaging
    boundaryHalfEdges += ends;
    at += k;
  }
  ringStart[nV] = at;
  ring_.resize(used);
  edges_ = (used + boundaryHalfEdges) / 2;
}

void FaceMesh::ThrowAt(std::uint32_t v, std::span<const std::uint32_t> corners) const {
  // The half-edges at v along each edge: leaving to a neighbour and arriving from it.
  struct Along {
    std::uint32_t other, leaving = 0, arriving = 0;
    std::vector<std::uint32_t> faces;
  };
  std::vector<Along> edges;
  auto at = [&](std::uint32_t other) -> Along& {
    for (Along& a : edges)
      if (a.other == other) return a;
    edges.push_back(Along{other, 0, 0, {}});
    return edges.back();
  };
  for (std::uint32_t h : corners) {
    Along& out = at(Target(h));
    ++out.leaving;
    out.faces.push_back(FaceOf(h));
    Along& in = at(Origin(Prev(h)));
    ++in.arriving;
    in.faces.push_back(FaceOf(h));
  }
  for (Along& a : edges) {
    std::sort(a.faces.begin(), a.faces.end());
    if (a.leaving + a.arriving > 2)
      throw FaceMeshError(Kind::NonManifoldEdge, a.faces.front(), v,
                          fmt::format("face mesh: the edge between vertices {} and {} is shared by {} faces "
                                      "(triangles {}); an edge may join two faces at most",
                                      std::min(v, a.other), std::max(v, a.other), a.faces.size(), FacesList(a.faces)));
  }
  for (Along& a : edges)
    if (a.leaving > 1 || a.arriving > 1) {
      const std::uint32_t from = a.leaving > 1 ? v : a.other, to = a.leaving > 1 ? a.other : v;
      throw FaceMeshError(Kind::InconsistentWinding, a.faces.front(), v,
                          fmt::format("face mesh: triangles {} both run from vertex {} to vertex {}: their winding "
                                      "disagrees (one of them is turned over)",
                                      FacesList(a.faces), from, to));
    }
  std::vector<std::uint32_t> faces;
  for (std::uint32_t h : corners) faces.push_back(FaceOf(h));
  std::sort(faces.begin(), faces.end());
  throw FaceMeshError(Kind::NonManifoldVertex, faces.front(), v,
                      fmt::format("face mesh: vertex {} is where separate fans of faces meet (triangles {} touch "
                                  "only at that corner, as in a bow tie); a vertex may have one fan",
                                  v, FacesList(faces)));
}

// ---- back to triangles

void FaceMesh::ToTriangles(MeshData& out) const {
  const std::size_t nV = positions_.size(), nF = sides_.size();
  const std::size_t quads = quadCount();
  out.positions.resize(nV);
  out.normals.resize(nV);
  out.uvs.clear();
  out.indices.resize(3 * nF + 3 * quads);
  // The points in lanes of four, and each vertex's faces' area vectors summed the same way.
  thread_local std::vector<F4> points, sums;
  points.resize(nV);
  sums.assign(nV, F4{});
  const Vec3* p = positions_.data();
  Vec3* outP = out.positions.data();
  F4* q = points.data();
  F4 lo, hi;
  if (nV > 0) lo = hi = F4::Load3(p[0]);
  for (std::size_t v = 0; v < nV; ++v) {
    const F4 at = F4::Load3(p[v]);
    outP[v] = p[v];
    q[v] = at;
    lo = F4::Min(at, lo);
    hi = F4::Max(at, hi);
  }
  F4* n = sums.data();
  std::uint32_t* idx = out.indices.data();
  const std::uint32_t* o = origin_.data();
  for (std::size_t f = 0; f < nF; ++f, o += 4) {
    const std::uint32_t a = o[0], b = o[1], c = o[2];
    if (quads == 0 || sides_[f] == 3) {
      // Twice the area, pointing into the winding's back (right-handed cross of a front-facing face).
      const F4 cr = F4::Cross(q[b] - q[a], q[c] - q[a]);
      n[a] += cr;
      n[b] += cr;
      n[c] += cr;
      idx[0] = a;
      idx[1] = b;
      idx[2] = c;
      idx += 3;
    } else {
      const std::uint32_t d = o[3];
      const F4 cr = F4::Cross(q[c] - q[a], q[d] - q[b]);  // twice the quad's area vector
      n[a] += cr;
      n[b] += cr;
      n[c] += cr;
      n[d] += cr;
      idx[0] = a;
      idx[1] = b;
      idx[2] = c;
      idx[3] = a;
      idx[4] = c;
      idx[5] = d;
      idx += 6;
    }
  }
  // Unit length, pointing out of the front (a vertex no face uses gets +y).
  Vec3* normal = out.normals.data();
  std::size_t v = 0;
#if defined(AV_FACE_MESH_SSE2)
  const __m128 zero = _mm_setzero_ps(), minusOne = _mm_set1_ps(-1.0f), up = _mm_set1_ps(1.0f);
  for (; v + 4 <= nV; v += 4) {  // four at a time, lane by lane as below
    __m128 x = n[v].v, y = n[v + 1].v, z = n[v + 2].v, w = n[v + 3].v;
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
    const __m128 some = _mm_cmpgt_ps(len2, zero);
    const __m128 scale = _mm_div_ps(minusOne, _mm_sqrt_ps(_mm_or_ps(len2, _mm_andnot_ps(some, up))));
    x = _mm_and_ps(some, _mm_mul_ps(x, scale));
    y = _mm_or_ps(_mm_and_ps(some, _mm_mul_ps(y, scale)), _mm_andnot_ps(some, up));
    z = _mm_and_ps(some, _mm_mul_ps(z, scale));
    alignas(16) float fx[4], fy[4], fz[4];
    _mm_store_ps(fx, x);
    _mm_store_ps(fy, y);
    _mm_store_ps(fz, z);
    for (int i = 0; i < 4; ++i) normal[v + i] = {fx[i], fy[i], fz[i]};
  }
#endif
  for (; v < nV; ++v) {
    const float len2 = n[v].Dot3();
    normal[v] = len2 > 0 ? (n[v] * (-1.0f / std::sqrt(len2))).Vec() : Vec3{0, 1, 0};
  }
  out.boundsMin = lo.Vec();
  out.boundsMax = hi.Vec();
}

MeshData FaceMesh::ToTriangles() const {
  MeshData m;
  ToTriangles(m);
  return m;
}

// ---- elements and neighbours

std::size_t FaceMesh::triangleCount() const {
  return static_cast<std::size_t>(std::count(sides_.begin(), sides_.end(), std::uint8_t{3}));
}

std::array<std::uint32_t, 4> FaceMesh::FaceVertices(std::uint32_t f) const {
  const std::uint32_t* o = &origin_[std::size_t(f) * 4];
  return {o[0], o[1], o[2], sides_[f] == 4 ? o[3] : kNone};
}

Vec3 FaceMesh::FaceCentre(std::uint32_t f) const {
  const std::uint32_t* o = &origin_[std::size_t(f) * 4];
  Vec3 sum = positions_[o[0]] + positions_[o[1]] + positions_[o[2]];
  if (sides_[f] == 4) return (sum + positions_[o[3]]) * 0.25f;
  return sum * (1.0f / 3.0f);
}

std::uint32_t FaceMesh::FindEdge(std::uint32_t a, std::uint32_t b) const {
  std::uint32_t found = kNone;
  if (a >= positions_.size()) return found;
  ForEachOutgoing(a, [&](std::uint32_t h) {
    if (Target(h) == b) found = h;
  });
  return found;
}

void FaceMesh::FacesAroundVertex(std::uint32_t v, std::vector<std::uint32_t>& out) const {
  out.clear();
  ForEachOutgoing(v, [&](std::uint32_t h) { out.push_back(FaceOf(h)); });
}

void FaceMesh::VerticesAroundVertex(std::uint32_t v, std::vector<std::uint32_t>& out) const {
  out.clear();
  std::uint32_t last = kNone;
  ForEachOutgoing(v, [&](std::uint32_t h) {
    out.push_back(Target(h));
    last = h;
  });
  if (IsBoundaryVertex(v)) out.push_back(Origin(Prev(last)));  // the far end of the incoming boundary edge
}

int FaceMesh::Valence(std::uint32_t v) const {
  int n = 0;
  ForEachOutgoing(v, [&](std::uint32_t) { ++n; });
  return IsBoundaryVertex(v) ? n + 1 : n;
}

void FaceMesh::BoundaryEdges(std::vector<std::uint32_t>& out) const {
  out.clear();
  for (std::uint32_t f = 0; f < sides_.size(); ++f)
    for (std::uint32_t c = 0; c < sides_[f]; ++c)
      if (twin_[f * 4 + c] == kNone) out.push_back(f * 4 + c);
}

// ---- operations

int FaceMesh::PairQuads(float maxAngleDegrees) {
  const float cosMax = std::cos(std::clamp(maxAngleDegrees, 0.0f, 90.0f) * kDeg2Rad);
  const float sinCorner = std::sin(1.0f * kDeg2Rad);  // a corner must turn by a degree at least
  const std::uint32_t nF = static_cast<std::uint32_t>(sides_.size());
  struct Candidate {
    float score;
    std::uint32_t edge;
  };
  std::vector<Candidate> candidates;
  for (std::uint32_t f = 0; f < nF; ++f) {
    if (sides_[f] != 3) continue;
    for (std::uint32_t c = 0; c < 3; ++c) {
      const std::uint32_t h = f * 4 + c, t = twin_[h];
      if (t == kNone || t < h || sides_[FaceOf(t)] != 3) continue;
      const std::uint32_t u = origin_[h], w = Target(h), pA = Origin(Prev(h)), qB = Origin(Prev(t));
      if (pA == qB) continue;
      const Vec3 &U = positions_[u], &W = positions_[w], &P = positions_[pA], &Q = positions_[qB];
      const Vec3 nA = glm::cross(W - U, P - U), nB = glm::cross(U - W, Q - W);
      const float lA = glm::length(nA), lB = glm::length(nB);
      if (!(lA > 0 && lB > 0)) continue;
      const float cosAB = glm::dot(nA, nB) / (lA * lB);
      if (cosAB < cosMax) continue;
      const Vec3 n = nA + nB;
      const float ln = glm::length(n);
      const Vec3 quad[4] = {U, Q, W, P};
      bool convex = true;
      float score = std::acos(std::clamp(cosAB, -1.0f, 1.0f));
      for (int i = 0; i < 4 && convex; ++i) {
        const Vec3 in = quad[i] - quad[(i + 3) % 4], outE = quad[(i + 1) % 4] - quad[i];
        const float li = glm::length(in), lo = glm::length(outE);
        convex = glm::dot(glm::cross(in, outE), n) > sinCorner * li * lo * ln;
        const float cosCorner = std::clamp(-glm::dot(in, outE) / (li * lo), -1.0f, 1.0f);
        score += std::fabs(std::acos(cosCorner) - kPi / 2);
      }
      if (convex) candidates.push_back({score, h});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.score < b.score || (a.score == b.score && a.edge < b.edge);
  });
  std::vector<std::uint32_t> pairedBy(nF, kNone);  // the shared half-edge, from either face
  int quads = 0;
  for (const Candidate& c : candidates) {
    const std::uint32_t fa = FaceOf(c.edge), fb = FaceOf(twin_[c.edge]);
    if (pairedBy[fa] != kNone || pairedBy[fb] != kNone) continue;
    pairedBy[fa] = pairedBy[fb] = c.edge;
    ++quads;
  }
  if (quads == 0) return 0;

  std::vector<std::uint8_t> sides;
  detail::Buffer<std::uint32_t> origin;
  sides.reserve(nF - quads);
  origin.reserve((nF - quads) * std::size_t(4));
  for (std::uint32_t f = 0; f < nF; ++f) {
    const std::uint32_t h = pairedBy[f];
    if (h == kNone) {
      sides.push_back(sides_[f]);
      origin.insert(origin.end(), &origin_[f * 4], &origin_[f * 4] + 4);
    } else if (FaceOf(h) == f) {
      // Triangle (u, w, p) and its neighbour (w, u, q) across u-w make the quad u, q, w, p: its first
      // diagonal is the shared edge, so splitting it there gives the two triangles back.
      sides.push_back(4);
      origin.insert(origin.end(), {origin_[h], Origin(Prev(twin_[h])), Target(h), Origin(Prev(h))});
    }
  }
  sides_ = std::move(sides);
  origin_ = std::move(origin);
  Link();
  return quads;
}

void FaceMesh::Average(float amount) {
  const std::size_t nV = positions_.size();
  if (next_.size() != nV || ringStart_.size() != nV + 1) return;  // not built
  const Vec3* p = positions_.data();
  Vec3* q = next_.data();
  const std::uint32_t* start = ringStart_.data();
  const std::uint32_t* ring = ring_.data();
  for (std::size_t v = 0; v < nV; ++v) {
    const std::uint32_t b = start[v], e = start[v + 1];
    const Vec3 pv = p[v];
    if (b == e || ring[b] == kNone) {  // unused, or on the boundary: held
      q[v] = pv;
      continue;
    }
    Vec3 sum = p[ring[b]];
    for (std::uint32_t i = b + 1; i < e; ++i) sum += p[ring[i]];
    q[v] = pv + amount * (sum * (1.0f / float(e - b)) - pv);
  }
  positions_.swap(next_);
}

FaceMesh FaceMesh::Subdivided() const {
  const auto nV = static_cast<std::uint32_t>(positions_.size());
  const auto nF = static_cast<std::uint32_t>(sides_.size());
  FaceMesh m;
  // Edge numbers, shared by both half-edges of an edge.
  std::vector<std::uint32_t> edgeOf(origin_.size(), kNone);
  std::uint32_t nE = 0;
  for (std::uint32_t f = 0; f < nF; ++f)
    for (std::uint32_t c = 0; c < sides_[f]; ++c) {
      const std::uint32_t h = f * 4 + c;
      if (edgeOf[h] != kNone) continue;
      edgeOf[h] = nE;
      if (twin_[h] != kNone) edgeOf[twin_[h]] = nE;
      ++nE;
    }
  m.positions_.resize(std::size_t(nV) + nE + nF);
  Vec3* facePoint = m.positions_.data() + nV + nE;
  for (std::uint32_t f = 0; f < nF; ++f) facePoint[f] = FaceCentre(f);
  Vec3* edgePoint = m.positions_.data() + nV;
  for (std::uint32_t f = 0; f < nF; ++f)
    for (std::uint32_t c = 0; c < sides_[f]; ++c) {
      const std::uint32_t h = f * 4 + c, t = twin_[h];
      if (t < h) continue;
      const Vec3 mid = positions_[Origin(h)] + positions_[Target(h)];
      edgePoint[edgeOf[h]] = t == kNone ? mid * 0.5f : (mid + facePoint[f] + facePoint[FaceOf(t)]) * 0.25f;
    }
  for (std::uint32_t v = 0; v < nV; ++v) {
    const Vec3& p = positions_[v];
    if (vertexEdge_[v] == kNone || IsBoundaryVertex(v)) {
      m.positions_[v] = p;
      continue;
    }
    // (Q + 2R + (n - 3) P) / n: Q the faces' average, R the average of the edges' midpoints.
    Vec3 q{0, 0, 0}, r{0, 0, 0};
    int n = 0;
    ForEachOutgoing(v, [&](std::uint32_t h) {
      q += facePoint[FaceOf(h)];
      r += positions_[Target(h)];
      ++n;
    });
    const float inv = 1.0f / float(n);
    q *= inv;
    r = (p + r * inv) * 0.5f;
    m.positions_[v] = (q + 2.0f * r + float(n - 3) * p) * inv;
  }
  std::size_t faces = 0;
  for (std::uint8_t s : sides_) faces += s;
  m.sides_.assign(faces, 4);
  m.origin_.resize(faces * 4);
  std::uint32_t* o = m.origin_.data();
  for (std::uint32_t f = 0; f < nF; ++f)
    for (std::uint32_t c = 0; c < sides_[f]; ++c, o += 4) {
      const std::uint32_t h = f * 4 + c;
      o[0] = origin_[h];
      o[1] = nV + edgeOf[h];
      o[2] = nV + nE + f;
      o[3] = nV + edgeOf[Prev(h)];
    }
  m.Link();
  return m;
}

std::string FaceMesh::Validate() const {
  const auto nV = static_cast<std::uint32_t>(positions_.size());
  if (origin_.size() != sides_.size() * 4 || twin_.size() != origin_.size() || vertexEdge_.size() != nV)
    return "array sizes disagree";
  std::vector<std::uint32_t> corners(nV, 0);
  std::size_t edges = 0;
  for (std::uint32_t f = 0; f < sides_.size(); ++f) {
    if (sides_[f] != 3 && sides_[f] != 4) return fmt::format("face {} has {} sides", f, int(sides_[f]));
    for (std::uint32_t c = 0; c < 4; ++c) {
      const std::uint32_t h = f * 4 + c;
      if (c >= sides_[f]) {
        if (origin_[h] != kNone || twin_[h] != kNone) return fmt::format("unused slot {} is set", h);
        continue;
      }
      if (origin_[h] >= nV) return fmt::format("half-edge {} leaves no vertex", h);
      ++corners[origin_[h]];
      const std::uint32_t t = twin_[h];
      if (t == kNone || h < t) ++edges;
      if (t == kNone) continue;
      if (t >= twin_.size() || twin_[t] != h) return fmt::format("half-edge {}'s twin {} is not mutual", h, t);
      if (Origin(t) != Target(h) || Target(t) != Origin(h))
        return fmt::format("half-edge {} and its twin {} do not run opposite ways", h, t);
    }
  }
  if (edges != edges_) return fmt::format("{} edges counted, {} recorded", edges, edges_);
  for (std::uint32_t v = 0; v < nV; ++v) {
    const std::uint32_t e = vertexEdge_[v];
    if (e == kNone) {
      if (corners[v] != 0) return fmt::format("vertex {} is used but has no edge", v);
      continue;
    }
    if (Origin(e) != v) return fmt::format("vertex {}'s edge {} leaves another vertex", v, e);
    std::uint32_t reached = 0;
    std::vector<std::uint32_t> targets;
    ForEachOutgoing(v, [&](std::uint32_t h) {
      ++reached;
      targets.push_back(Target(h));
    });
    if (reached != corners[v]) return fmt::format("vertex {}: {} faces round it, {} corners", v, reached, corners[v]);
    if (ringStart_.size() != nV + 1 || ringStart_[v + 1] - ringStart_[v] != corners[v])
      return fmt::format("vertex {}'s ring has the wrong length", v);
    if (IsBoundaryVertex(v)) {
      if (ring_[ringStart_[v]] != kNone) return fmt::format("boundary vertex {}'s ring is not marked held", v);
    } else {
      std::vector<std::uint32_t> ring(ring_.begin() + ringStart_[v], ring_.begin() + ringStart_[v + 1]);
      std::sort(ring.begin(), ring.end());
      std::sort(targets.begin(), targets.end());
      if (ring != targets) return fmt::format("vertex {}'s ring is not its neighbours", v);
    }
  }
  return {};
}

// ---- welding and smoothing

MeshData WeldVertices(const MeshData& mesh, float tolerance) {
  MeshData out;
  const float tol = std::isfinite(tolerance) && tolerance > 0 ? tolerance : 0.0f;
  struct Key {
    std::int64_t x, y, z;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::uint64_t h = std::uint64_t(k.x) * 0x9E3779B97F4A7C15ull;
      h ^= std::uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
      h ^= std::uint64_t(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
      return static_cast<std::size_t>(h);
    }
  };
  auto cell = [&](const Vec3& p) {
    if (tol == 0) return Key{std::int64_t(std::llround(p.x * 1e6)), std::int64_t(std::llround(p.y * 1e6)),
                             std::int64_t(std::llround(p.z * 1e6))};
    return Key{std::int64_t(std::floor(p.x / tol)), std::int64_t(std::floor(p.y / tol)),
               std::int64_t(std::floor(p.z / tol))};
  };
  std::unordered_multimap<Key, std::uint32_t, KeyHash> cells;
  std::vector<std::uint32_t> remap(mesh.positions.size());
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const Vec3& p = mesh.positions[i];
    const Key k = cell(p);
    std::uint32_t found = FaceMesh::kNone;
    const int reach = tol > 0 ? 1 : 0;
    for (int dx = -reach; dx <= reach && found == FaceMesh::kNone; ++dx)
      for (int dy = -reach; dy <= reach && found == FaceMesh::kNone; ++dy)
        for (int dz = -reach; dz <= reach && found == FaceMesh::kNone; ++dz) {
          auto [lo, hi] = cells.equal_range(Key{k.x + dx, k.y + dy, k.z + dz});
          for (auto it = lo; it != hi; ++it) {
            const Vec3 d = out.positions[it->second] - p;
            if (tol > 0 ? glm::dot(d, d) <= tol * tol : d == Vec3{0, 0, 0}) {
              found = it->second;
              break;
            }
          }
        }
    if (found == FaceMesh::kNone) {
      found = static_cast<std::uint32_t>(out.positions.size());
      out.positions.push_back(p);
      cells.emplace(k, found);
    }
    remap[i] = found;
  }
  out.indices.reserve(mesh.indices.size());
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    std::uint32_t v[3];
    bool inRange = true;
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t i = mesh.indices[t + c];
      inRange = inRange && i < remap.size();
      v[c] = inRange ? remap[i] : FaceMesh::kNone;
    }
    if (!inRange) {  // left for the face mesh to report
      out.indices.insert(out.indices.end(), {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]});
      continue;
    }
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;  // collapsed
    out.indices.insert(out.indices.end(), {v[0], v[1], v[2]});
  }
  out.ComputeBounds();
  return out;
}

std::optional<MeshData> SmoothMesh(const MeshData& mesh, int levels) {
  MeshData plain = mesh;
  plain.ComputeBounds();
  const Vec3 lo = plain.boundsMin, hi = plain.boundsMax, extent = hi - lo;
  const float size = std::max({extent.x, extent.y, extent.z});
  if (!(size > 0) || !std::isfinite(size)) return std::nullopt;
  MeshData welded = WeldVertices(mesh, size * 1e-5f);
  MeshData out;
  try {
    FaceMesh fm = FaceMesh::FromTriangles(welded);
    fm.PairQuads();
    for (int i = 0; i < levels; ++i) fm = fm.Subdivided();
    fm.ToTriangles(out);
  } catch (const FaceMeshError&) {
    return std::nullopt;
  }
  // Back to the plain mesh's bounds, axis by axis; normals follow the inverse scale.
  Vec3 scale{1, 1, 1};
  const Vec3 got = out.boundsMax - out.boundsMin;
  for (int a = 0; a < 3; ++a)
    if (got[a] > 1e-6f * size && extent[a] > 1e-6f * size) scale[a] = extent[a] / got[a];
  const Vec3 from = out.boundsMin;
  for (std::size_t i = 0; i < out.positions.size(); ++i) {
    out.positions[i] = lo + (out.positions[i] - from) * scale;
    const Vec3 n = out.normals[i] / scale;
    const float len = glm::length(n);
    out.normals[i] = len > 0 ? n / len : Vec3{0, 1, 0};
  }
  out.ComputeBounds();
  const Vec3 centre = (lo + hi) * 0.5f;
  out.uvs.resize(out.positions.size());
  for (std::size_t i = 0; i < out.positions.size(); ++i) {
    const Vec3 d = out.positions[i] - centre;
    const float u = std::atan2(d.x, d.z) / (2 * kPi) + 0.5f;
    const float v = extent.y > 0 ? (out.positions[i].y - lo.y) / extent.y : 0.5f;
    out.uvs[i] = {std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f)};
  }
  return out;
}

}  // namespace av
