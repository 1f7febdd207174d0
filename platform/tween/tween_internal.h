#pragma once
// The manager's slot layout, shared by its source files only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/tween/tween.h"

namespace av {

// Slack for comparing accumulated frame times with durations (60 frames of 1/60 s make 1 s).
inline constexpr double kEps = 1e-6;

enum TweenFlag : std::uint16_t {
  kUsed = 1 << 0,
  kDead = 1 << 1,
  kStarted = 1 << 2,
  kCompleted = 1 << 3,
  kPaused = 1 << 4,
  kNested = 1 << 5,       // driven by a sequence
  kUnscaled = 1 << 6,
  kFresh = 1 << 7,        // not updated yet: its first step covers the time since creation
  kFromSet = 1 << 8,      // start value already given
  kRelative = 1 << 9,
  kMuted = 1 << 10,       // nested and its target died: no more writes
  kHasCallbacks = 1 << 11,
  kOwed = 1 << 12,        // left the lane during a Step before the lane updated it: owes that frame
};

inline constexpr std::uint32_t kNoLane = ~std::uint32_t{0};
inline constexpr std::uint32_t kNoSlot = ~std::uint32_t{0};  // a lane entry whose tween has gone

enum class TweenManager::Kind : std::uint8_t {
  FloatPtr,  // writes *out
  Fn,        // typed getter/setter, `dims` floats (4 + quat flag for rotations)
  Alpha,     // colour getter/setter, alpha channel only
  Int,       // int setter
  Prop,      // a transform property
  Jump,
  Path,
  ShakePos,
  ShakeRot,
  Sequence,
  Empty,     // duration only (delayed calls)
};

enum class TweenManager::Prop : std::uint8_t {
  None,
  Position,
  LocalPosition,
  LocalX,
  LocalY,
  LocalZ,
  Rotation,
  LocalRotation,
  LocalScale,
  ScaleX,
  ScaleY,
  ScaleZ,
};

// Data the update loop touches every frame.
struct TweenManager::Hot {
  double elapsed = 0;  // seconds since it began, delay included
  float duration = 0;  // one loop
  float delay = 0;
  float* out = nullptr;
  LifeToken* bound = nullptr;   // the object written
  LifeToken* target = nullptr;  // SetTarget
  float from = 0, change = 0;   // FloatPtr values
  float inverseDuration = 0;    // FloatPtr, once started
  std::uint64_t serial = 0;     // creation order
  std::uint32_t lane = kNoLane; // its lane entry while the lane drives it
  std::uint32_t gen = 1;
  std::int16_t loops = 1;       // -1: endless
  std::uint16_t flags = 0;
  Kind kind = Kind::Empty;
  Ease ease = Ease::Linear;
  LoopType loopType = LoopType::Restart;
};

// Structure of arrays, one entry per lane tween, in creation order. While a tween is here its
// slot's `elapsed` is not advanced: the position in its loop is laneNow_ - base. An entry whose
// tween left has `alive` = a dead token and, once nothing is owed to it, slot = kNoSlot.
struct TweenManager::Lane {
  std::vector<float*> out;
  std::vector<const LifeToken*> alive;  // the owner's token, or one that never dies
  std::vector<double> base;
  std::vector<float> duration, inverseDuration, from, change;
  std::vector<Ease> ease;
  std::vector<std::uint32_t> slot;
  std::vector<std::uint64_t> serial;

  std::size_t size() const { return out.size(); }
  void clear() {
    out.clear(), alive.clear(), base.clear(), duration.clear(), inverseDuration.clear();
    from.clear(), change.clear(), ease.clear(), slot.clear(), serial.clear();
  }
  void push(float* o, const LifeToken* a, double b, float d, float inv, float f, float c, Ease e,
            std::uint32_t s, std::uint64_t n) {
    out.push_back(o), alive.push_back(a), base.push_back(b), duration.push_back(d);
    inverseDuration.push_back(inv), from.push_back(f), change.push_back(c), ease.push_back(e);
    slot.push_back(s), serial.push_back(n);
  }
  void move(std::size_t src, std::size_t dst) {
    out[dst] = out[src], alive[dst] = alive[src], base[dst] = base[src], duration[dst] = duration[src];
    inverseDuration[dst] = inverseDuration[src], from[dst] = from[src], change[dst] = change[src];
    ease[dst] = ease[src], slot[dst] = slot[src], serial[dst] = serial[src];
  }
  void resize(std::size_t n) {
    out.resize(n), alive.resize(n), base.resize(n), duration.resize(n), inverseDuration.resize(n);
    from.resize(n), change.resize(n), ease.resize(n), slot.resize(n), serial.resize(n);
  }
  void copyFrom(const Lane& o, std::size_t i) {
    push(o.out[i], o.alive[i], o.base[i], o.duration[i], o.inverseDuration[i], o.from[i], o.change[i],
         o.ease[i], o.slot[i], o.serial[i]);
  }
};

struct TweenManager::Entry {
  std::uint32_t idx = 0, gen = 0;
  double start = 0;
  double length = 0;
  std::function<void()> callback;  // set: a callback entry
};

// Everything else.
struct TweenManager::Cold {
  double createdTime = 0, createdRealTime = 0;
  Life boundLife, targetLife;
  std::function<void()> onStart, onUpdate, onComplete, onKill;
  std::function<void(float*)> get;
  std::function<void(const float*)> set;
  std::function<void(int)> setInt;
  Transform* transform = nullptr;
  Prop prop = Prop::None;
  std::uint8_t dims = 1;
  bool quat = false;
  float from[4] = {0, 0, 0, 0};
  float to[4] = {0, 0, 0, 0};  // the end given at creation, then the resolved end
  float change[4] = {0, 0, 0, 0};
  long long intFrom = 0, intTo = 0;
  // jump
  float jumpPower = 0;
  int numJumps = 1;
  // path
  std::vector<Vec3> points;
  std::vector<float> lengths;  // cumulative, `resolution` pieces per span
  int resolution = 10;
  // shake
  Vec3 strength{0, 0, 0};
  int vibrato = 10;
  float randomness = 90;
  bool snapping = false;
  bool fadeOut = true;
  std::uint64_t seed = 0;
  // ids
  int intId = 0;
  bool hasIntId = false;
  bool hasStrId = false;
  std::string strId;
  // sequence
  std::vector<Entry> entries;
  double lastStart = -1;
  double seqPos = -1;
  int seqLoop = 0;
};

}  // namespace av
