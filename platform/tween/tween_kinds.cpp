// What each kind of tween reads and writes: creation, start-up and the value at a point in time.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/scene/random.h"
#include "platform/tween/tween.h"
#include "platform/tween/tween_internal.h"

namespace av {

namespace {

// The Quat constructor takes w first while the float arrays hold it last, so v[3] leads here.
// FromQuat is the exact inverse; both must keep the same order, since getters, setters and stored
// ends exchange rotations through such arrays.
Quat ToQuat(const float* v) { return Quat(v[3], v[0], v[1], v[2]); }  // stored x, y, z, w
void FromQuat(const Quat& q, float* v) {
  v[0] = q.x;
  v[1] = q.y;
  v[2] = q.z;
  v[3] = q.w;
}

// Scrambles the bits with xor-shift and multiply rounds, so neighbouring inputs such as 1 and 2
// give unrelated results. It keeps no state: the same input gives the same output, which is what
// lets a shake be recomputed on every frame.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Two uniform floats in [0, 1) from a seed and an index.
void Rand2(std::uint64_t seed, std::uint64_t i, float& a, float& b) {
  // The index is mixed before it meets the seed. With a plain xor, seed 1 with index 2 and seed 2
  // with index 1 would both give 3 and so share their numbers.
  const std::uint64_t r = Mix(seed ^ Mix(i));
  // The shift leaves 24 bits, which a float holds exactly, so the largest result is (2^24 - 1) /
  // 2^24 and stays below 1. The second number uses bits 16 to 39, which the first does not touch.
  a = static_cast<float>(r >> 40) / static_cast<float>(1u << 24);
  b = static_cast<float>((r >> 16) & 0xFFFFFF) / static_cast<float>(1u << 24);
}

Vec3 RandomDirection(std::uint64_t seed, std::uint64_t i) {
  float a, b;
  Rand2(seed, i, a, b);
  // A uniform height plus a uniform angle spreads directions evenly over the sphere, without
  // crowding at the poles. The max below keeps rounding from putting a negative number under the
  // root.
  const float z = 2 * a - 1;
  const float phi = b * 6.2831853f;
  const float r = std::sqrt(std::max(0.0f, 1 - z * z));
  return {r * std::cos(phi), r * std::sin(phi), z};
}

// Returns p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the tangents. The slope at p1 is (p2 -
// p0) / 2, so neighbouring spans meet without a corner.
Vec3 CatmullRom(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t) {
  const float t2 = t * t, t3 = t2 * t;
  return 0.5f * ((2.0f * p1) + (-p0 + p2) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                 (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
}

// Point of span `s` (from pts[s] to pts[s+1]) at t; the ends are extended by reflection.
Vec3 PathPoint(const std::vector<Vec3>& pts, std::size_t s, float t) {
  // Needs at least two points and s no greater than size - 2. With just two points A and B the
  // reflected neighbours are 2A - B and 2B - A, which reduces the curve to a straight line at even
  // speed.
  const std::size_t last = pts.size() - 1;
  const Vec3 p0 = s == 0 ? 2.0f * pts[0] - pts[1] : pts[s - 1];
  const Vec3 p3 = s + 2 <= last ? pts[s + 2] : 2.0f * pts[last] - pts[last - 1];
  return CatmullRom(p0, pts[s], pts[s + 1], p3, t);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading and writing the tweened value

void TweenManager::ReadValue(std::uint32_t idx, float* v) {
  // Leaves v as it was when there is no pointer, getter or transform, so callers fill in defaults
  // first. Rotations and colours write four floats, so v needs room for four whatever the tween's
  // own dims.
  const Hot& h = hot_[idx];
  Cold& c = cold_[idx];
  switch (h.kind) {
    case Kind::FloatPtr:
      if (h.out) v[0] = *h.out;
      return;
    case Kind::Fn:
    case Kind::Alpha:
      if (c.get) c.get(v);
      return;
    default: break;
  }
  Transform* t = c.transform;
  if (!t) return;
  Vec3 p;
  switch (c.prop) {
    case Prop::None: return;
    case Prop::Position: p = t->position(); break;
    case Prop::LocalPosition: p = t->localPosition(); break;
    case Prop::LocalX: v[0] = t->localPosition().x; return;
    case Prop::LocalY: v[0] = t->localPosition().y; return;
    case Prop::LocalZ: v[0] = t->localPosition().z; return;
    case Prop::Rotation: FromQuat(t->rotation(), v); return;
    case Prop::LocalRotation: FromQuat(t->localRotation(), v); return;
    case Prop::LocalScale: p = t->localScale(); break;
    case Prop::ScaleX: v[0] = t->localScale().x; return;
    case Prop::ScaleY: v[0] = t->localScale().y; return;
    case Prop::ScaleZ: v[0] = t->localScale().z; return;
  }
  v[0] = p.x;
  v[1] = p.y;
  v[2] = p.z;
}

namespace {
// `q` with one axis replaced: the per-axis moves and scales change that component only.
Vec3 WithAxis(Vec3 q, int axis, float value) {
  q[axis] = value;
  return q;
}
}  // namespace

void TweenManager::WriteValue(std::uint32_t idx, const float* v) {
  // Takes the same layout ReadValue gives. Alpha tweens pass all four colour floats here, not just
  // the one they animate.
  const Hot& h = hot_[idx];
  Cold& c = cold_[idx];
  switch (h.kind) {
    case Kind::FloatPtr:
      if (h.out) *h.out = v[0];
      return;
    case Kind::Fn:
    case Kind::Alpha:
      if (c.set) c.set(v);
      return;
    default: break;
  }
  Transform* t = c.transform;
  if (!t) return;
  const Vec3 p{v[0], v[1], v[2]};
  switch (c.prop) {
    case Prop::None: return;
    case Prop::Position: t->setPosition(p); return;
    case Prop::LocalPosition: t->setLocalPosition(p); return;
    // The other two axes are read afresh at each write, so separate X and Y tweens can run on one
    // transform without undoing each other.
    case Prop::LocalX: t->setLocalPosition(WithAxis(t->localPosition(), 0, v[0])); return;
    case Prop::LocalY: t->setLocalPosition(WithAxis(t->localPosition(), 1, v[0])); return;
    case Prop::LocalZ: t->setLocalPosition(WithAxis(t->localPosition(), 2, v[0])); return;
    // Normalised at the write, because products and stored rotations can drift from unit length.
    case Prop::Rotation: t->setRotation(glm::normalize(ToQuat(v))); return;
    case Prop::LocalRotation: t->setLocalRotation(glm::normalize(ToQuat(v))); return;
    case Prop::LocalScale: t->setLocalScale(p); return;
    case Prop::ScaleX: t->setLocalScale(WithAxis(t->localScale(), 0, v[0])); return;
    case Prop::ScaleY: t->setLocalScale(WithAxis(t->localScale(), 1, v[0])); return;
    case Prop::ScaleZ: t->setLocalScale(WithAxis(t->localScale(), 2, v[0])); return;
  }
}

// ---------------------------------------------------------------------------------------------
// Start values

namespace {
void ResolveEnd(const float* from, const float* given, bool relative, bool quat, int dims, float* end,
                float* change) {
  // Rotations are interpolated from both ends, so `change` is left unwritten. A relative rotation
  // multiplies on the right, which turns about the start's own axes.
  if (quat) {
    const Quat e = relative ? ToQuat(from) * ToQuat(given) : ToQuat(given);
    FromQuat(glm::normalize(e), end);
    return;
  }
  // From 2 with 3 given, a relative tween ends at 5 with a change of 3, and an absolute one ends
  // at 3 with a change of 1.
  for (int i = 0; i < dims; ++i) {
    end[i] = relative ? from[i] + given[i] : given[i];
    change[i] = end[i] - from[i];
  }
}
}  // namespace

// Takes the start value from the target at this moment rather than at creation, so a tween begins
// wherever its target has got to by then. Values already fixed by From are kept.
void TweenManager::Startup(std::uint32_t idx) {
  Hot& h = hot_[idx];
  Cold& c = cold_[idx];
  h.flags |= kStarted;
  // A zero duration gets 0 here instead of a division by zero.
  h.inverseDuration = h.duration > 0 ? 1.0f / h.duration : 0.0f;
  const bool relative = h.flags & kRelative;
  switch (h.kind) {
    case Kind::Sequence:
    case Kind::Empty:
    case Kind::Int: return;
    case Kind::Path: {
      float v[4] = {0, 0, 0, 0};
      ReadValue(idx, v);
      // The transform's current position becomes the first point, so callers list only the points
      // to travel to. This changes the stored list, so a second run on the same tween would insert
      // another point.
      c.points.insert(c.points.begin(), Vec3{v[0], v[1], v[2]});
      // Entry 0 is zero and entry j is the distance covered at the end of piece j - 1. Three
      // points at resolution 10 give 2 spans, 20 pieces and 21 entries.
      c.lengths.assign(1, 0.0f);
      // With no points given, only the start remains; lengths then has one entry and Apply writes
      // nothing.
      if (c.points.size() < 2) return;
      float total = 0;
      for (std::size_t s = 0; s + 1 < c.points.size(); ++s) {
        Vec3 prev = PathPoint(c.points, s, 0);
        for (int r = 1; r <= c.resolution; ++r) {
          const Vec3 p = PathPoint(c.points, s, static_cast<float>(r) / c.resolution);
          // Straight chords stand in for the curve's length, so a higher resolution gives a closer
          // measure at the cost of more work here.
          total += glm::length(p - prev);
          c.lengths.push_back(total);
          prev = p;
        }
      }
      return;
    }
    case Kind::ShakePos:
    // A shake needs only its resting value, to which Apply adds offsets; it has no end to resolve.
    case Kind::ShakeRot: ReadValue(idx, c.from); return;
    default: break;
  }
  // From has already resolved both ends. Going on would overwrite the chosen start and add a
  // relative end a second time.
  if (h.flags & kFromSet) return;
  if (h.kind == Kind::Alpha) {
    float col[4] = {1, 1, 1, 1};
    ReadValue(idx, col);
    c.from[0] = col[3];
  } else {
    ReadValue(idx, c.from);
  }
  float end[4];
  ResolveEnd(c.from, c.to, relative, c.quat, c.dims, end, c.change);
  // From here on c.to holds the absolute end, so kRelative must not be applied to it again.
  std::copy(end, end + 4, c.to);
  if (h.kind == Kind::FloatPtr) {
    // Copied to the hot slot because Apply computes pointer tweens from there.
    h.from = c.from[0];
    h.change = c.change[0];
  }
}

// Reverses the tween: it starts at the given end and finishes at the current value. With the value
// at 10 and 3 given, it runs from 3 to 10, or from 13 to 10 if relative.
void TweenRef::FromImpl() const {
  auto* m = live();
  if (!m) return;
  // The lane holds its own copies of from and change, so the tween leaves it before the slot's
  // values are altered.
  m->Leave(idx_);
  auto& h = m->hot_[idx_];
  auto& c = m->cold_[idx_];
  using K = TweenManager::Kind;
  // The remaining kinds have no plain start and end pair to swap, so the call does not alter their
  // values.
  if (h.kind != K::FloatPtr && h.kind != K::Fn && h.kind != K::Alpha && h.kind != K::Prop && h.kind != K::Jump)
    return;
  float cur[4] = {1, 1, 1, 1};
  m->ReadValue(idx_, cur);
  if (h.kind == K::Alpha) cur[0] = cur[3];
  float from[4], unused[4];
  // The change computed here points the wrong way for a swapped tween, so it is dropped and worked
  // out again below.
  ResolveEnd(cur, c.to, h.flags & kRelative, c.quat, c.dims, from, unused);
  std::copy(from, from + 4, c.from);
  std::copy(cur, cur + 4, c.to);
  for (int i = 0; i < c.dims; ++i) c.change[i] = c.to[i] - c.from[i];
  h.flags |= kFromSet;
  if (h.kind == K::FloatPtr) {
    h.from = c.from[0];
    h.change = c.change[0];
  }
  // Writes the start value at once, so the target does not show its old value until the next
  // update.
  m->Apply(idx_, 0, 0);
}

// Starts the tween at the given value. n is the number of floats in v, with -4 marking a
// quaternion in x, y, z, w order; a single float is used for every component.
void TweenRef::FromImpl(const float* v, int n) const {
  auto* m = live();
  if (!m) return;
  m->Leave(idx_);
  auto& h = m->hot_[idx_];
  auto& c = m->cold_[idx_];
  using K = TweenManager::Kind;
  if (h.kind == K::Int) {
    // Counters keep their start in integer fields and have no value to read, so they finish here,
    // after rounding to the nearest whole number.
    c.intFrom = static_cast<long long>(std::llround(v[0]));
    m->Apply(idx_, 0, 0);
    return;
  }
  if (h.kind != K::FloatPtr && h.kind != K::Fn && h.kind != K::Alpha && h.kind != K::Prop && h.kind != K::Jump)
    return;
  float cur[4] = {1, 1, 1, 1};
  m->ReadValue(idx_, cur);
  if (h.kind == K::Alpha) {
    cur[0] = cur[3];
    // A full colour supplies its alpha as the fourth float; otherwise the first float is the alpha
    // itself.
    c.from[0] = n == 4 ? v[3] : v[0];
  } else if (c.quat) {
    if (n == -4) {
      std::copy(v, v + 4, c.from);
    } else {
      // Euler degrees given as a vector (or one angle for every axis).
      const Vec3 e = n == 1 ? Vec3(v[0]) : Vec3(v[0], n > 1 ? v[1] : 0, n > 2 ? v[2] : 0);
      FromQuat(Euler(e), c.from);
    }
  } else {
    const int k = std::abs(n);
    // Components not supplied keep the current value: a Vec2 start for a three-component tween
    // leaves z where it is.
    for (int i = 0; i < c.dims; ++i) c.from[i] = k == 1 ? v[0] : (i < k ? v[i] : cur[i]);
  }
  float end[4];
  // A relative end is measured from the current value, not from the given start. At 10, with a
  // relative 3 and a start of 0, the tween runs from 0 to 13.
  ResolveEnd(cur, c.to, h.flags & kRelative, c.quat, c.dims, end, c.change);
  std::copy(end, end + 4, c.to);
  // ResolveEnd measured the change from the current value; it is redone from the chosen start,
  // giving 13 rather than 3 in that case.
  for (int i = 0; i < c.dims; ++i) c.change[i] = c.to[i] - c.from[i];
  h.flags |= kFromSet;
  if (h.kind == K::FloatPtr) {
    h.from = c.from[0];
    h.change = c.change[0];
  }
  m->Apply(idx_, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// The value at a point of a loop

void TweenManager::Apply(std::uint32_t idx, int loop, double u) {
  // Computes the value for position u (0 to 1) of loop number `loop` from the stored start, not
  // from the previous frame, so steps may be skipped or run backwards without building up error.
  Hot& h = hot_[idx];
  Cold& c = cold_[idx];
  // Odd Yoyo loops mirror time before easing, so the way back retraces the same curve: u = 0.25 in
  // loop 1 is evaluated at 0.75.
  const bool backward = h.loopType == LoopType::Yoyo && (loop & 1);
  const double wd = backward ? 1 - u : u;
  if (h.kind == Kind::Sequence) {
    // The ease bends the sequence's own playhead, so its children speed up and slow down together.
    // Linear skips EaseValue and thereby keeps double precision.
    const double e = h.ease == Ease::Linear ? wd : EaseValue(h.ease, static_cast<float>(wd));
    DriveSequence(idx, loop, e * h.duration);
    return;
  }
  const float w = static_cast<float>(wd);
  // Incremental loops add whole changes on top of the eased part. From 0 with a change of 5, loop
  // 2 at e = 0.5 gives 5 * 2.5 = 12.5. Shakes, jumps and paths do not use k.
  const float k = h.loopType == LoopType::Incremental ? static_cast<float>(loop) : 0.0f;
  switch (h.kind) {
    case Kind::Empty: return;
    case Kind::Sequence: return;
    case Kind::ShakePos:
    case Kind::ShakeRot: {
      // Vibrato counts swings per second: 10 over 0.5 s gives 5 segments. At least two are needed,
      // because both outer points are zero and a single segment would never move.
      const int n = std::max(2, static_cast<int>(static_cast<float>(c.vibrato) * h.duration));
      const float x = w * static_cast<float>(n);
      // At w = 1 the floor would give n, one past the last segment; the clamp keeps n - 1 and f
      // becomes 1.
      const int seg = std::clamp(static_cast<int>(std::floor(x)), 0, n - 1);
      float f = std::clamp(x - static_cast<float>(seg), 0.0f, 1.0f);
      // Smooths the blend so that motion slows to a stop at each point instead of turning sharply.
      f = f * f * (3 - 2 * f);
      const Vec3 base = RandomDirection(c.seed, 0);
      // Points are derived from the seed on demand, so the end of one segment is exactly the start
      // of the next and no list is stored. Both outer points are zero, so the shake leaves from
      // and returns to rest.
      auto point = [&](int i) -> Vec3 {
        if (i <= 0 || i >= n) return Vec3(0);
        // Odd and even points lie on opposite sides, which makes the motion swing to and fro; the
        // random turn below only bends each swing.
        Vec3 dir = (i & 1) ? -base : base;
        float a, b;
        Rand2(c.seed, static_cast<std::uint64_t>(i) + 1, a, b);
        Vec3 axis = glm::cross(dir, RandomDirection(c.seed ^ 0x5A5A5A5Aull, static_cast<std::uint64_t>(i)));
        // Parallel vectors have a cross product near zero, which cannot be normalised, so such a
        // point keeps its unturned direction.
        if (glm::length(axis) > 1e-4f) dir = AngleAxis(a * c.randomness, glm::normalize(axis)) * dir;
        // Strength falls in a straight line: with n = 5, point 1 has 0.8 of it and point 4 has
        // 0.2.
        const float fade = c.fadeOut ? static_cast<float>(n - i) / static_cast<float>(n) : 1.0f;
        return c.strength * dir * fade;
      };
      Vec3 off = glm::mix(point(seg), point(seg + 1), f);
      if (u >= 1 && !backward) off = Vec3(0);
      if (h.kind == Kind::ShakePos) {
        // The offset is rounded, not the final position, so a resting value of 0.3 with an offset
        // of 1.6 gives 2.3.
        if (c.snapping) off = glm::round(off);
        const float v[4] = {c.from[0] + off.x, c.from[1] + off.y, c.from[2] + off.z, 0};
        WriteValue(idx, v);
      } else {
        float v[4];
        FromQuat(ToQuat(c.from) * Euler(off), v);
        WriteValue(idx, v);
      }
      return;
    }
    default: break;
  }
  // Shakes have returned by now, so the ease has no effect on them.
  const float e = EaseValue(h.ease, w);
  switch (h.kind) {
    case Kind::FloatPtr:
      if (h.out) *h.out = h.from + h.change * (e + k);
      return;
    case Kind::Int:
      if (c.setInt) {
        // The range is taken in long long because the difference of two ints may not fit an int,
        // as from -2 billion to 2 billion. Rounding to nearest turns 2.6 into 3.
        const double v = static_cast<double>(c.intFrom) + static_cast<double>(c.intTo - c.intFrom) * (e + k);
        c.setInt(static_cast<int>(std::llround(v)));
      }
      return;
    case Kind::Alpha: {
      float col[4] = {1, 1, 1, 1};
      // The live colour is read on each step and only its alpha replaced, so another tween can
      // change red, green and blue meanwhile.
      ReadValue(idx, col);
      col[3] = c.from[0] + c.change[0] * (e + k);
      WriteValue(idx, col);
      return;
    }
    case Kind::Jump: {
      // Only the arc uses the clamped ease; the travel below uses e itself, so an overshooting
      // ease still overshoots the end point. With 2 jumps, e = 0.25 gives s = 0.5, the top of the
      // first arc, where the height equals jumpPower.
      const float ec = std::clamp(e, 0.0f, 1.0f);
      float s = ec * static_cast<float>(c.numJumps);
      s -= std::floor(s);
      const float arc = ec >= 1 ? 0.0f : 4 * c.jumpPower * s * (1 - s);
      const float v[4] = {c.from[0] + c.change[0] * e, c.from[1] + c.change[1] * e + arc,
                          c.from[2] + c.change[2] * e, 0};
      WriteValue(idx, v);
      return;
    }
    case Kind::Path: {
      if (c.points.size() < 2 || c.lengths.size() < 2) return;
      const float total = c.lengths.back();
      // Progress is turned into a distance, so speed follows the ease and not the spacing of the
      // points.
      const float d = std::clamp(e, 0.0f, 1.0f) * total;
      // The search skips entry 0, so j is at least 1 and j - 1 is a valid index even at distance
      // zero.
      auto it = std::lower_bound(c.lengths.begin() + 1, c.lengths.end(), d);
      if (it == c.lengths.end()) --it;
      const std::size_t j = static_cast<std::size_t>(it - c.lengths.begin());  // piece j-1 ends at j
      const float a = c.lengths[j - 1], b = c.lengths[j];
      // A piece without length counts as finished, which avoids dividing by zero.
      const float frac = b > a ? (d - a) / (b - a) : 1.0f;
      const std::size_t piece = j - 1;
      // At resolution 10, piece 23 lies in span 2; with frac = 0.5 its t is (3 + 0.5) / 10 = 0.35.
      const std::size_t span = piece / static_cast<std::size_t>(c.resolution);
      const float t = (static_cast<float>(piece % static_cast<std::size_t>(c.resolution)) + frac) / c.resolution;
      // If all points coincide there is no distance to follow, so the first point is used.
      const Vec3 p = total > 0 ? PathPoint(c.points, span, t) : c.points.front();
      const float v[4] = {p.x, p.y, p.z, 0};
      WriteValue(idx, v);
      return;
    }
    default: break;
  }
  // Fn and Prop
  float v[4] = {0, 0, 0, 0};
  if (c.quat) {
    const Quat a = ToQuat(c.from), b = ToQuat(c.to);
    Quat q = glm::slerp(a, b, e);
    if (k != 0) {
      // The turn from start to end, repeated k times on top of the slerp: for 90 degrees, loop 1
      // at e = 0.5 gives 45 + 90 = 135. A turn of nearly zero has no reliable axis and is skipped.
      const Quat delta = glm::normalize(b * glm::conjugate(a));
      const float ang = glm::angle(delta);
      if (ang > 1e-6f) q = glm::angleAxis(ang * k, glm::axis(delta)) * q;
    }
    FromQuat(glm::normalize(q), v);
  } else {
    for (int i = 0; i < c.dims; ++i) v[i] = c.from[i] + c.change[i] * (e + k);
  }
  WriteValue(idx, v);
}

// ---------------------------------------------------------------------------------------------
// Creation

Tween TweenManager::To(float* value, float end, float duration, const Life& owner) {
  // A null pointer still yields a tween that takes its full duration but writes nothing.
  const std::uint32_t idx = NewSlot(value ? Kind::FloatPtr : Kind::Empty, duration);
  Hot& h = hot_[idx];
  Cold& c = cold_[idx];
  h.out = value;
  c.to[0] = end;
  if (owner) {
    // The slot keeps the Life here and its raw pointer in the hot part; the two must refer to the
    // same token.
    c.boundLife = owner;
    h.bound = owner.get();
  }
  return Handle(idx);
}

// A negative n marks a quaternion, so -4 means four floats blended by slerp, while 4 means four
// independent components such as a colour.
Tween TweenManager::MakeFn(Kind kind, std::function<void(float*)> get, std::function<void(const float*)> set,
                           const float* end, int n, float duration) {
  const std::uint32_t idx = NewSlot(kind, duration);
  Cold& c = cold_[idx];
  c.get = std::move(get);
  c.set = std::move(set);
  c.quat = n < 0;
  c.dims = static_cast<std::uint8_t>(std::abs(n));
  std::copy(end, end + std::abs(n), c.to);
  return Handle(idx);
}

Tween TweenManager::To(std::function<float()> get, std::function<void(float)> set, float end, float duration) {
  return MakeFn(
      Kind::Fn, [g = std::move(get)](float* o) { if (g) o[0] = g(); },
      [s = std::move(set)](const float* i) { if (s) s(i[0]); }, &end, 1, duration);
}

// Passing &end.x relies on the vector's floats lying side by side; the Vec3 and Color versions do
// the same.
Tween TweenManager::To(std::function<Vec2()> get, std::function<void(Vec2)> set, Vec2 end, float duration) {
  return MakeFn(
      Kind::Fn,
      [g = std::move(get)](float* o) {
        if (!g) return;
        const Vec2 v = g();
        o[0] = v.x;
        o[1] = v.y;
      },
      [s = std::move(set)](const float* i) { if (s) s(Vec2(i[0], i[1])); }, &end.x, 2, duration);
}

Tween TweenManager::To(std::function<Vec3()> get, std::function<void(Vec3)> set, Vec3 end, float duration) {
  return MakeFn(
      Kind::Fn,
      [g = std::move(get)](float* o) {
        if (!g) return;
        const Vec3 v = g();
        o[0] = v.x;
        o[1] = v.y;
        o[2] = v.z;
      },
      [s = std::move(set)](const float* i) { if (s) s(Vec3(i[0], i[1], i[2])); }, &end.x, 3, duration);
}

namespace {
std::function<void(float*)> ColorGetter(std::function<Color()> get) {
  return [g = std::move(get)](float* o) {
    if (!g) return;
    const Color v = g();
    o[0] = v.r;
    o[1] = v.g;
    o[2] = v.b;
    o[3] = v.a;
  };
}
std::function<void(const float*)> ColorSetter(std::function<void(Color)> set) {
  return [s = std::move(set)](const float* i) {
    if (s) s(Color(i[0], i[1], i[2], i[3]));
  };
}
}  // namespace

Tween TweenManager::To(std::function<Color()> get, std::function<void(Color)> set, Color end, float duration) {
  return MakeFn(Kind::Fn, ColorGetter(std::move(get)), ColorSetter(std::move(set)), &end.r, 4, duration);
}

Tween TweenManager::To(std::function<Quat()> get, std::function<void(Quat)> set, Quat end, float duration) {
  // Converted explicitly rather than passed by address, so the end has the x, y, z, w order
  // whatever the layout of Quat.
  float e[4];
  FromQuat(end, e);
  return MakeFn(
      Kind::Fn, [g = std::move(get)](float* o) { if (g) FromQuat(g(), o); },
      [s = std::move(set)](const float* i) { if (s) s(ToQuat(i)); }, e, -4, duration);
}

Tween TweenManager::ColorTo(std::function<Color()> get, std::function<void(Color)> set, Color end, float duration,
                            const Life& target) {
  Tween t = To(std::move(get), std::move(set), end, duration);
  if (target) t.SetTarget(target);
  return t;
}

Tween TweenManager::FadeTo(std::function<Color()> get, std::function<void(Color)> set, float alpha, float duration,
                           const Life& target) {
  // The end is a single float although the getter and setter carry whole colours; the Alpha cases
  // in Startup and Apply bridge the two.
  Tween t = MakeFn(Kind::Alpha, ColorGetter(std::move(get)), ColorSetter(std::move(set)), &alpha, 1, duration);
  if (target) t.SetTarget(target);
  return t;
}

Tween TweenManager::Counter(int from, int to, float duration, std::function<void(int)> set, const Life& target) {
  const std::uint32_t idx = NewSlot(Kind::Int, duration);
  Cold& c = cold_[idx];
  c.intFrom = from;
  c.intTo = to;
  c.setInt = std::move(set);
  // The start is given here, since a counter has no getter to read it from.
  hot_[idx].flags |= kFromSet;
  Tween t = Handle(idx);
  if (target) t.SetTarget(target);
  return t;
}

Tween TweenManager::DelayedCall(float seconds, std::function<void()> f) {
  // An Empty tween writes no value; the wait is its duration and the call is its completion
  // callback.
  const std::uint32_t idx = NewSlot(Kind::Empty, seconds);
  Tween t = Handle(idx);
  t.OnComplete(std::move(f));
  return t;
}

// The property decides how many floats are read from `end`: four in x, y, z, w order for
// rotations, three for whole vectors, one for a single axis.
Tween TweenManager::MakeProp(Transform& t, Prop p, const float* end, float duration) {
  const std::uint32_t idx = NewSlot(Kind::Prop, duration);
  Hot& h = hot_[idx];
  Cold& c = cold_[idx];
  c.transform = &t;
  // The transform is held by plain pointer, so its life token is stored with it to tell whether it
  // still exists.
  c.boundLife = t.life();
  h.bound = c.boundLife.get();
  c.prop = p;
  switch (p) {
    case Prop::Rotation:
    case Prop::LocalRotation:
      c.quat = true;
      c.dims = 4;
      break;
    case Prop::Position:
    case Prop::LocalPosition:
    case Prop::LocalScale: c.dims = 3; break;
    default: c.dims = 1; break;
  }
  std::copy(end, end + c.dims, c.to);
  return Handle(idx);
}

Tween TweenManager::Move(Transform& t, Vec3 end, float d) { return MakeProp(t, Prop::Position, &end.x, d); }
Tween TweenManager::LocalMove(Transform& t, Vec3 end, float d) {
  return MakeProp(t, Prop::LocalPosition, &end.x, d);
}
Tween TweenManager::LocalMoveX(Transform& t, float end, float d) { return MakeProp(t, Prop::LocalX, &end, d); }
Tween TweenManager::LocalMoveY(Transform& t, float end, float d) { return MakeProp(t, Prop::LocalY, &end, d); }
Tween TweenManager::LocalMoveZ(Transform& t, float end, float d) { return MakeProp(t, Prop::LocalZ, &end, d); }
Tween TweenManager::Rotate(Transform& t, Quat end, float d) {
  float e[4];
  FromQuat(glm::normalize(end), e);
  return MakeProp(t, Prop::Rotation, e, d);
}
// A quaternion holds an orientation and not a number of turns, so 370 degrees about one axis ends
// at the same place as 10.
Tween TweenManager::Rotate(Transform& t, Vec3 euler, float d) { return Rotate(t, Euler(euler), d); }
Tween TweenManager::LocalRotate(Transform& t, Quat end, float d) {
  float e[4];
  FromQuat(glm::normalize(end), e);
  return MakeProp(t, Prop::LocalRotation, e, d);
}
Tween TweenManager::LocalRotate(Transform& t, Vec3 euler, float d) { return LocalRotate(t, Euler(euler), d); }
Tween TweenManager::Scale(Transform& t, Vec3 end, float d) { return MakeProp(t, Prop::LocalScale, &end.x, d); }
Tween TweenManager::Scale(Transform& t, float end, float d) { return Scale(t, Vec3(end), d); }
Tween TweenManager::ScaleX(Transform& t, float end, float d) { return MakeProp(t, Prop::ScaleX, &end, d); }
Tween TweenManager::ScaleY(Transform& t, float end, float d) { return MakeProp(t, Prop::ScaleY, &end, d); }
Tween TweenManager::ScaleZ(Transform& t, float end, float d) { return MakeProp(t, Prop::ScaleZ, &end, d); }

Tween TweenManager::Jump(Transform& t, Vec3 end, float jumpPower, int numJumps, float d) {
  Tween tw = MakeProp(t, Prop::Position, &end.x, d);
  // Built as a position tween so that start, end and access work as for a move; only the kind
  // changes, which adds the arc in Apply. At least one jump is kept, or there would be no arc.
  hot_[tw.index()].kind = Kind::Jump;
  cold_[tw.index()].jumpPower = jumpPower;
  cold_[tw.index()].numJumps = std::max(1, numJumps);
  return tw;
}
Tween TweenManager::LocalJump(Transform& t, Vec3 end, float jumpPower, int numJumps, float d) {
  Tween tw = Jump(t, end, jumpPower, numJumps, d);
  // The start is read later, in Startup, so switching the property here makes both reading and
  // writing local.
  cold_[tw.index()].prop = Prop::LocalPosition;
  return tw;
}

Tween TweenManager::LocalPath(Transform& t, std::span<const Vec3> points, float d, int resolution) {
  const Vec3 zero{0, 0, 0};
  // The zero end only satisfies MakeProp; Apply follows the points instead. They are copied, so
  // the caller's span need not outlive this call. Resolution is at least 1 because it is used as a
  // divisor.
  Tween tw = MakeProp(t, Prop::LocalPosition, &zero.x, d);
  hot_[tw.index()].kind = Kind::Path;
  Cold& c = cold_[tw.index()];
  c.points.assign(points.begin(), points.end());
  c.resolution = std::max(1, resolution);
  return tw;
}

Tween TweenManager::ShakePosition(Transform& t, float d, Vec3 strength, int vibrato, float randomness,
                                  bool snapping, bool fadeOut) {
  const Vec3 zero{0, 0, 0};
  Tween tw = MakeProp(t, Prop::LocalPosition, &zero.x, d);
  hot_[tw.index()].kind = Kind::ShakePos;
  Cold& c = cold_[tw.index()];
  c.strength = strength;
  c.vibrato = std::max(1, vibrato);
  c.randomness = std::clamp(randomness, 0.0f, 180.0f);
  c.snapping = snapping;
  c.fadeOut = fadeOut;
  // One draw from the shared engine fixes the whole shake; later frames draw nothing more from it.
  c.seed = Random::engine()();
  return tw;
}
Tween TweenManager::ShakePosition(Transform& t, float d, float strength, int vibrato, float randomness,
                                  bool snapping, bool fadeOut) {
  return ShakePosition(t, d, Vec3(strength), vibrato, randomness, snapping, fadeOut);
}
Tween TweenManager::ShakeRotation(Transform& t, float d, Vec3 strength, int vibrato, float randomness,
                                  bool fadeOut) {
  Tween tw = ShakePosition(t, d, strength, vibrato, randomness, false, fadeOut);
  hot_[tw.index()].kind = Kind::ShakeRot;
  Cold& c = cold_[tw.index()];
  // Reuses the position shake and then redirects it, so the resting value is read as a rotation
  // and the strength acts as Euler angles.
  c.prop = Prop::LocalRotation;
  c.quat = true;
  c.dims = 4;
  return tw;
}
Tween TweenManager::ShakeRotation(Transform& t, float d, float strength, int vibrato, float randomness,
                                  bool fadeOut) {
  return ShakeRotation(t, d, Vec3(strength), vibrato, randomness, fadeOut);
}

// ---------------------------------------------------------------------------------------------

std::string FormatInt(long long value, bool thousandsSeparators) {
  // Negated as unsigned, because the lowest long long has no positive counterpart. Its 19 digits,
  // 6 commas and sign take 26 characters, within the buffer.
  unsigned long long mag =
      value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  char buf[32];
  int n = 0, digits = 0;
  // Digits come out lowest first and are reversed at the end. The count leaves out commas, so 999
  // gets none and 1000 becomes 1,000; the loop runs at least once, so 0 prints as 0.
  do {
    if (thousandsSeparators && digits > 0 && digits % 3 == 0) buf[n++] = ',';
    buf[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
    ++digits;
  } while (mag);
  if (value < 0) buf[n++] = '-';
  return std::string(std::make_reverse_iterator(buf + n), std::make_reverse_iterator(buf));
}

}  // namespace av
