/*
 * Advances tweens frame by frame and carries out the commands that handles and filters give them.
 * A tween lives in a slot of the parallel arrays hot_ and cold_, and index plus generation tells
 * it from a later tenant of that slot. Step walks active_, where StepOne and Goto do the work, and
 * the lane, where RunLane updates plain running float tweens, merging the two by serial. When the
 * outermost Step ends, Compact frees dead slots and promotes eligible tweens into the lane. The
 * lane holds copies, so code that changes what it cannot model calls Leave first. Entries of a
 * sequence are flagged kNested and move only through DriveTo and Rewind.
 */
#include "platform/tween/tween.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/random.h"
#include "platform/tween/tween_internal.h"

namespace av {

namespace {
// Caches the manager last returned by Install. Current uses it only while its scene_ is the
// running scene, and the destructor clears it so that it cannot dangle.
TweenManager* gCurrent = nullptr;

TweenManager& Standalone() {
  static TweenManager m;
  return m;
}

// What the lane tests instead of an owner: tweens without one never die that way.
const LifeToken kAlwaysAlive{true};
// Given to a lane entry whose tween has left, so the loop's liveness test hands it to LaneSlow.
const LifeToken kGone{false};
}  // namespace

// ---------------------------------------------------------------------------------------------
// Manager lifetime and lookup

TweenManager::TweenManager() : lane_(std::make_unique<Lane>()), laneScratch_(std::make_unique<Lane>()) {}

TweenManager::~TweenManager() {
  // Handles hold this token too, so from here on TweenRef::manager() gives them null instead of a
  // dangling m_.
  life_->alive = false;
  if (gCurrent == this) gCurrent = nullptr;
}

TweenManager& TweenManager::Current() {
  Scene* s = Scene::Current();
  if (!s) return Standalone();
  if (gCurrent && gCurrent->scene_ == s) return *gCurrent;
  // Reached when the running scene changed or has no manager yet; Install finds or creates one and
  // refreshes the cache.
  return Install(*s);
}

TweenManager& TweenManager::Install(Scene& scene) {
  // Repeated calls for one scene return the same manager, so tweens already running there are
  // kept.
  if (auto* m = scene.GetSystem<TweenManager>()) {
    m->scene_ = &scene;
    gCurrent = m;
    return *m;
  }
  auto owned = std::make_unique<TweenManager>();
  TweenManager& m = *owned;
  m.scene_ = &scene;
  scene.AdoptSystem(std::move(owned));
  gCurrent = &m;
  return m;
}

// Creation stamps and the age of a fresh tween both come from here, so they share one clock: the
// scene's, or the manager's own when it has no scene.
double TweenManager::Now(bool unscaled) const {
  if (scene_) return unscaled ? scene_->clock().realTime() : scene_->clock().time();
  return unscaled ? ownRealTime_ : ownTime_;
}

void TweenManager::AfterUpdate(Scene& scene) {
  if (!scene_) scene_ = &scene;
  Step(scene.clock().deltaTime(), scene.clock().unscaledDeltaTime());
}

void TweenManager::Update(double deltaTime, double unscaledDeltaTime) {
  // The clocks move before Step so that a fresh tween, whose first step is Now minus its creation
  // time, gets this frame's time as well.
  ownTime_ += deltaTime;
  ownRealTime_ += unscaledDeltaTime;
  Step(deltaTime, unscaledDeltaTime);
}

// ---------------------------------------------------------------------------------------------
// Slots

std::uint32_t TweenManager::NewSlot(Kind kind, float duration) {
  std::uint32_t idx;
  if (!free_.empty()) {
    idx = free_.back();
    free_.pop_back();
  } else {
    idx = static_cast<std::uint32_t>(hot_.size());
    // Growing hot_ can move its elements, so a Hot reference must not be kept across code that may
    // create a tween. References into the deque cold_ survive this.
    hot_.emplace_back();
    cold_.emplace_back();
  }
  Hot& h = hot_[idx];
  // The generation outlives the reset. Losing it could make a handle to an earlier tween in this
  // slot match the new one.
  const std::uint32_t gen = h.gen;
  h = Hot{};
  h.gen = gen;
  h.serial = nextSerial_++;
  h.flags = kUsed | kFresh;
  h.kind = kind;
  h.duration = std::max(0.0f, duration);
  h.ease = ResolveEase(Ease::Unset);
  Cold& c = cold_[idx];
  // Both clocks are stamped because SetUnscaled may choose the other one after creation.
  c.createdTime = Now(false);
  c.createdRealTime = Now(true);
  // The newest serial goes last, so this append keeps active_ sorted. A Step already running has
  // fixed its count and leaves the newcomer for the next one.
  active_.push_back(idx);
  return idx;
}

Tween TweenManager::Handle(std::uint32_t idx) { return Tween(this, idx, hot_[idx].gen); }

// True also for a tween that is dead but not yet freed; Alive excludes those.
bool TweenManager::Valid(std::uint32_t idx, std::uint32_t gen) const {
  return idx < hot_.size() && hot_[idx].gen == gen && (hot_[idx].flags & kUsed);
}

bool TweenManager::Alive(std::uint32_t idx, std::uint32_t gen) const {
  return Valid(idx, gen) && !(hot_[idx].flags & kDead);
}

void TweenManager::Free(std::uint32_t idx) {
  Hot& h = hot_[idx];
  // Freeing twice would put the index into free_ twice and later give one slot to two tweens.
  if (!(h.flags & kUsed)) return;
  if (h.kind == Kind::Sequence) {
    auto children = std::move(cold_[idx].entries);
    for (auto& e : children)
      if (!e.callback && Valid(e.idx, e.gen)) Free(e.idx);
  }
  h.flags = 0;
  h.lane = kNoLane;
  // Makes handles and sequence entries that still name this slot fail Valid from now on.
  ++h.gen;
  cold_[idx] = Cold{};
  free_.push_back(idx);
}

// Runs only when no Step is in progress, since it reorders active_, frees slots and may replace
// the lane arrays that a running Step indexes.
void TweenManager::Compact() {
  std::size_t w = 0;
  for (std::size_t i = 0; i < active_.size(); ++i) {
    const std::uint32_t idx = active_[i];
    const std::uint16_t f = hot_[idx].flags;
    // A slot freed earlier in this pass: an entry of a dead sequence that had not left the list yet
    // (the sequence was made and killed before a tidy-up). Dropped before its slot can be reused.
    if (!(f & kUsed)) continue;
    if (f & kNested) continue;  // its sequence owns it now
    if (f & kDead) {
      Free(idx);
      continue;
    }
    active_[w++] = idx;
  }
  active_.resize(w);
  // Sorting before the split leaves ready_ in serial order, which the merge in PromoteToLane
  // relies on.
  SortActive();
  // Plain running float tweens move to the lane.
  ready_.clear();
  w = 0;
  for (std::size_t i = 0; i < active_.size(); ++i) {
    const std::uint32_t idx = active_[i];
    if (LaneEligible(idx))
      ready_.push_back(idx);
    else
      active_[w++] = idx;
  }
  active_.resize(w);
  CompactLane();
  if (!ready_.empty()) PromoteToLane(ready_);
}

void TweenManager::SortActive() {
  if (!activeUnsorted_) return;
  // Only Leave puts an older tween behind newer ones, so most frames skip this sort.
  std::sort(active_.begin(), active_.end(),
            [this](std::uint32_t a, std::uint32_t b) { return hot_[a].serial < hot_[b].serial; });
  activeUnsorted_ = false;
}

std::size_t TweenManager::ActiveCount() const {
  std::size_t n = 0;
  for (auto idx : active_)
    if (!(hot_[idx].flags & (kDead | kNested))) ++n;
  const Lane& L = *lane_;
  for (std::size_t l = 0; l < L.size(); ++l) {
    if (L.slot[l] == kNoSlot) continue;
    const Hot& h = hot_[L.slot[l]];
    // A tween that left during a Step can still be named by its old entry while it is already back
    // in active_; comparing the lane index keeps it from being counted twice.
    if (h.lane == l && !(h.flags & kDead)) ++n;
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// The lane

bool TweenManager::LaneEligible(std::uint32_t idx) const {
  const Hot& h = hot_[idx];
  constexpr std::uint16_t kBlocking = kStarted | kDead | kNested | kPaused | kUnscaled | kFresh | kHasCallbacks |
                                      kMuted | kCompleted | kOwed;
  // Masking with kBlocking and comparing with kStarted tests two things at once: the tween has
  // started, and none of the other listed flags is set.
  if (h.kind != Kind::FloatPtr || !h.out || (h.flags & kBlocking) != kStarted) return false;
  // A separate target is refused because a lane entry has room for one life token, and that one is
  // taken by the bound owner.
  if (h.loops != 1 || h.target || h.duration <= 0) return false;
  const double pos = h.elapsed - h.delay;
  // The tween must be past its delay and short of its end, as RunLane only writes values in
  // between.
  return pos >= 0 && pos + kEps < h.duration;
}

double TweenManager::ElapsedOf(std::uint32_t idx) const {
  const Hot& h = hot_[idx];
  if (h.lane == kNoLane) return h.elapsed;
  // The base was stored as laneNow_ minus position. Promoted at laneNow_ 10 with position 0.25,
  // the base is 9.75; when laneNow_ is 10.5 the position reads 0.75.
  double pos = laneNow_ - lane_->base[h.lane];
  if (updating_ && h.lane >= laneCursor_) pos -= stepDt_;  // the running Step has not reached it yet
  return pos + h.delay;
}

// Copies the lane's progress back to the slot and returns the tween to active_. It does nothing
// for a tween outside the lane, so callers need not check.
void TweenManager::Leave(std::uint32_t idx) {
  Hot& h = hot_[idx];
  const std::uint32_t l = h.lane;
  if (l == kNoLane) return;
  // Step has already fixed how many active_ entries it visits, so a tween appended now would miss
  // this frame unless its old lane entry still triggers it.
  const bool owed = updating_ && l >= laneCursor_;
  // Must come before h.lane is cleared, because ElapsedOf finds the base through it.
  h.elapsed = ElapsedOf(idx);
  h.lane = kNoLane;
  // The dead token sends RunLane to LaneSlow for this entry, which costs the loop no extra test
  // and stops it writing through the entry's pointer.
  lane_->alive[l] = &kGone;
  if (owed)
    h.flags |= kOwed;  // LaneSlow runs its frame when the loop gets there, then lets go of the entry
  else
    lane_->slot[l] = kNoSlot;
  ++laneGarbage_;
  active_.push_back(idx);
  activeUnsorted_ = true;
}

void TweenManager::RunLane(std::size_t begin, std::size_t end) {
  Lane& L = *lane_;
  // These raw pointers stay good for the whole loop, even across callbacks, because the lane
  // arrays are resized or swapped only by Compact after the outermost Step.
  float* const* out = L.out.data();
  const LifeToken* const* alive = L.alive.data();
  const double* base = L.base.data();
  const float* duration = L.duration.data();
  const float* inverse = L.inverseDuration.data();
  const float* from = L.from.data();
  const float* change = L.change.data();
  const Ease* ease = L.ease.data();
  const double now = laneNow_;
  for (std::size_t l = begin; l < end; ++l) {
    const double pos = now - base[l];
    if (pos + kEps >= duration[l] || !alive[l]->alive) [[unlikely]] {
      // The cursor moves past the entry before LaneSlow, so that Leave and ElapsedOf see it as
      // reached and neither marks it owed nor takes this frame's time off.
      laneCursor_ = l + 1;
      LaneSlow(l);
      continue;
    }
    const float u = static_cast<float>(pos) * inverse[l];
    const Ease e = ease[l];
    // The two common curves are computed in place. OutQuad at u = 0.5 gives 0.5 * 1.5 = 0.75, so
    // three quarters of the change is applied at half time.
    const float k = e == Ease::OutQuad ? u * (2 - u) : e == Ease::Linear ? u : EaseValue(e, u);
    *out[l] = from[l] + change[l] * k;
  }
  laneCursor_ = end;
}

// A lane entry at its end, whose owner died, or whose tween has left the lane.
void TweenManager::LaneSlow(std::size_t l) {
  const std::uint32_t idx = lane_->slot[l];
  if (idx == kNoSlot) return;
  Hot& h = hot_[idx];
  if (h.lane != l) {
    lane_->slot[l] = kNoSlot;
    if (h.flags & kOwed) {  // left earlier in this Step: its frame is due here, in creation order
      // Cleared first so the frame is run once; a set kOwed would also keep the tween from being
      // promoted again.
      h.flags &= ~kOwed;
      StepOne(idx, stepDt_, stepRealDt_);
    }
    return;
  }
  if (h.flags & kDead) return;
  // laneNow_ already includes this frame, so t is the full new time. The delay is added because
  // Goto counts from the tween's beginning.
  const double t = (laneNow_ - lane_->base[l]) + h.delay;
  // Leaving first puts the tween under the general path's rules; Goto then writes the end value
  // and completes it, or ends it quietly if its owner has died.
  Leave(idx);
  Goto(idx, t);
}

// Entries let go of stay in the loop (it skips them) until they are a quarter of it.
void TweenManager::CompactLane() {
  Lane& L = *lane_;
  // With 100 entries, 24 let go of are tolerated and the 25th triggers the compaction.
  if (!laneGarbage_ || laneGarbage_ * 4 < L.size()) return;
  std::size_t w = 0;
  for (std::size_t l = 0; l < L.size(); ++l) {
    const std::uint32_t idx = L.slot[l];
    // Until the first gap w equals l, so entries there are in place already and hot_ is not read
    // for them.
    if (idx == kNoSlot || (w != l && hot_[idx].lane != l)) continue;
    if (w != l) {
      L.move(l, w);
      hot_[idx].lane = static_cast<std::uint32_t>(w);
    }
    ++w;
  }
  L.resize(w);
  laneGarbage_ = 0;
}

void TweenManager::PromoteToLane(const std::vector<std::uint32_t>& ready) {
  auto push = [this](Lane& L, std::uint32_t idx) {
    Hot& h = hot_[idx];
    const double pos = h.elapsed - h.delay;
    // The entry copies the tween's values, so a later change to the slot alone does not reach the
    // loop. A tween without an owner gets kAlwaysAlive, which lets the loop test a token without a
    // null check.
    L.push(h.out, h.bound ? h.bound : &kAlwaysAlive, laneNow_ - pos, h.duration, h.inverseDuration, h.from,
           h.change, h.ease, idx, h.serial);
    h.lane = static_cast<std::uint32_t>(L.size() - 1);
  };
  Lane& L = *lane_;
  // The usual case: the candidates are all newer than the lane's last entry and can be appended
  // without disturbing the order.
  if (L.size() == 0 || L.serial.back() < hot_[ready.front()].serial) {
    for (auto idx : ready) push(L, idx);
    return;
  }
  // Older tweens (a delay just ran out, or one came back from the general path): merge by creation.
  Lane& M = *laneScratch_;
  M.clear();
  std::size_t i = 0, j = 0;
  while (i < L.size() || j < ready.size()) {
    // Takes the lower serial of the two sorted lists. A lane of 3 and 9 with candidate 5 becomes
    // 3, 5, 9; RunLane's ranges in Step are found by binary search and need this order.
    if (j == ready.size() || (i < L.size() && L.serial[i] < hot_[ready[j]].serial)) {
      if (L.slot[i] != kNoSlot && hot_[L.slot[i]].lane == i) {  // entries let go of are dropped here
        M.copyFrom(L, i);
        hot_[L.slot[i]].lane = static_cast<std::uint32_t>(M.size() - 1);
      }
      ++i;
    } else {
      push(M, ready[j++]);
    }
  }
  std::swap(lane_, laneScratch_);
  laneScratch_->clear();
  laneGarbage_ = 0;
}

// ---------------------------------------------------------------------------------------------
// The frame update

void TweenManager::Step(double dt, double realDt) {
  // Sorting under an outer Step, whose callback led here, would shift entries beneath its index
  // and make it skip or repeat tweens.
  if (!updating_) SortActive();
  ++updating_;
  // A callback may call Update again, so the outer pass's frame times and cursor are saved here
  // and restored at the end.
  const double outerDt = stepDt_, outerRealDt = stepRealDt_;
  const std::size_t outerCursor = laneCursor_;
  stepDt_ = dt;
  stepRealDt_ = realDt;
  laneNow_ += dt;
  // With the cursor at 0 after laneNow_ has moved, ElapsedOf and Leave treat the whole lane as not
  // yet updated.
  laneCursor_ = 0;
  // General tweens and lane runs interleaved in creation order, so that of two tweens writing the
  // same value the later one still writes last.
  const std::size_t laneN = lane_->size();
  // Fixed counts: tweens created by callbacks, and lane tweens that return to active_, are not
  // picked up by this loop.
  const std::size_t n = active_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t idx = active_[i];
    if (laneCursor_ < laneN) {
      const std::uint64_t serial = hot_[idx].serial;
      const auto& ls = lane_->serial;
      if (ls[laneCursor_] < serial) {
        // Runs the lane up to this tween's serial. With lane serials 2, 5, 6, 9 and active serials
        // 4, 8 the order is 2, 4, 5, 6, 8, 9.
        const auto upto = std::lower_bound(ls.begin() + static_cast<std::ptrdiff_t>(laneCursor_),
                                           ls.begin() + static_cast<std::ptrdiff_t>(laneN), serial);
        RunLane(laneCursor_, static_cast<std::size_t>(upto - ls.begin()));
      }
    }
    StepOne(idx, dt, realDt);
  }
  RunLane(laneCursor_, laneN);
  stepDt_ = outerDt;
  stepRealDt_ = outerRealDt;
  laneCursor_ = outerCursor;
  --updating_;
  // Only the outermost Step tidies up, so slots and lists stay put while an outer loop still walks
  // them.
  if (!updating_) Compact();
}

void TweenManager::StepOne(std::uint32_t idx, double dt, double realDt) {
  {
    Hot& h = hot_[idx];
    if (h.flags & (kDead | kNested | kPaused)) return;
    double d = (h.flags & kUnscaled) ? realDt : dt;
    if (h.flags & kFresh) {
      h.flags &= ~kFresh;
      const Cold& c = cold_[idx];
      // The first step lasts from creation to now, whatever dt is. A tween created when the clock
      // read 2.0 and stepped while it still reads 2.0 advances by 0, even if dt is 0.016.
      d = std::max(0.0, (h.flags & kUnscaled) ? Now(true) - c.createdRealTime : Now(false) - c.createdTime);
    }
    const double t = h.elapsed + d;
    // Fast path: a started float-pointer tween in the middle of its only loop, with no callbacks.
    if (h.kind == Kind::FloatPtr && (h.flags & (kStarted | kHasCallbacks | kMuted)) == kStarted && h.loops == 1) {
      const double pos = t - h.delay;
      if (pos + kEps < h.duration) {
        // Checked before the write below, because h.out may point into an object that died with
        // the token.
        if ((h.bound && !h.bound->alive) || (h.target && !h.target->alive)) {
          EndQuietly(idx);
          return;
        }
        h.elapsed = t;
        const float u = static_cast<float>(pos) * h.inverseDuration;
        // The default and the linear curves inline; the others go through the table of curves.
        const float e = h.ease == Ease::OutQuad ? u * (2 - u) : h.ease == Ease::Linear ? u : EaseValue(h.ease, u);
        *h.out = h.from + h.change * e;
        return;
      }
    }
    // Kept as the last use of h's data: Goto can run callbacks that add tweens and move hot_.
    Goto(idx, t);
  }
}

// Moves a tween to `t` seconds after it began (delay included). Returns false once the tween was
// killed during the call.
bool TweenManager::Goto(std::uint32_t idx, double t, bool backward) {
  Hot* h = &hot_[idx];
  const std::uint32_t gen = h->gen;
  if (h->flags & kDead) return false;
  if ((h->bound && !h->bound->alive) || (h->target && !h->target->alive)) {
    EndQuietly(idx);
    // A nested tween is only muted and still counts as alive, so this returns true for it; a
    // top-level one has been killed and gives false.
    return Alive(idx, gen);
  }
  if (h->flags & kMuted) return true;
  h->elapsed = t;
  if (t + kEps < h->delay) {
    // Going back into the delay puts the start value back, provided one was taken.
    if (backward && (h->flags & kStarted)) Apply(idx, 0, 0);
    return true;
  }
  if (!(h->flags & kStarted)) {
    // Without a start there is no start value to restore, so going backwards has nothing to undo.
    if (backward) return true;
    Startup(idx);
    // h is fetched again wherever user code may have run, as a new tween can have moved hot_.
    h = &hot_[idx];
    if (auto& f = cold_[idx].onStart) {
      f();
      if (!Alive(idx, gen)) return false;
      h = &hot_[idx];
    }
  }
  const double pos = t - h->delay;
  const double d = h->duration;
  int loop = 0;
  double u = 1;
  bool complete = false;
  // No duration means finished at once, on the last loop with u left at 1; this also keeps the
  // divisions below from dividing by zero.
  if (d <= 0) {
    complete = true;
    loop = h->loops > 0 ? h->loops - 1 : 0;
  } else if (h->loops > 0 && pos + kEps >= d * h->loops) {
    // At the very end the last loop is held at u = 1. Three loops of 0.5 at position 1.5 give loop
    // 2, u = 1, where the division below would give loop 3, u = 0.
    complete = true;
    loop = h->loops - 1;
  } else {
    const double p = std::max(0.0, pos);
    // At position 0.7 with duration 0.5 this gives loop 1 and u = 0.4. The tolerance may round up
    // just before a boundary, making the remainder slightly negative; the clamp turns that into 0.
    loop = static_cast<int>(std::floor((p + kEps) / d));
    u = std::clamp((p - loop * d) / d, 0.0, 1.0);
  }
  Apply(idx, loop, u);
  // Whatever Apply reached, such as a callback inside a sequence, may have killed this tween.
  if (!Alive(idx, gen)) return false;
  if (auto& f = cold_[idx].onUpdate) {
    f();
    if (!Alive(idx, gen)) return false;
  }
  h = &hot_[idx];
  // kCompleted makes OnComplete fire once per run, which matters for a nested tween that stays
  // parked at its end.
  if (complete && !(h->flags & kCompleted) && !backward) {
    h->flags |= kCompleted;
    if (auto& f = cold_[idx].onComplete) {
      f();
      if (!Alive(idx, gen)) return false;
    }
    h = &hot_[idx];
    // The flag is read again because OnComplete may have restarted the tween, which clears it and
    // keeps the tween alive. Nested tweens survive so their sequence can replay them.
    if ((h->flags & kCompleted) && !(h->flags & kNested)) {
      KillInternal(idx, true);
      return false;
    }
  }
  return true;
}

void TweenManager::KillInternal(std::uint32_t idx, bool callbacks) {
  Leave(idx);
  Hot& h = hot_[idx];
  if (h.flags & kDead) return;
  // Only marks the slot; Compact frees it later, so loops and callbacks in progress keep valid
  // data. Being set before OnKill, it turns a kill from inside that callback into a no-op.
  h.flags |= kDead;
  if (h.kind == Kind::Sequence)
    for (auto& e : cold_[idx].entries)
      if (!e.callback && Alive(e.idx, e.gen)) KillInternal(e.idx, false);
  if (callbacks)
    if (auto& f = cold_[idx].onKill) f();
}

void TweenManager::EndQuietly(std::uint32_t idx) {
  Hot& h = hot_[idx];
  if (h.flags & kNested)
    h.flags |= kMuted;  // its sequence keeps time without it
  else
    KillInternal(idx, false);
}

double TweenManager::Length(std::uint32_t idx) const {
  const Hot& h = hot_[idx];
  return h.delay + static_cast<double>(h.duration) * (h.loops > 0 ? h.loops : 1);
}

void TweenManager::CompleteInternal(std::uint32_t idx) {
  Leave(idx);
  Hot& h = hot_[idx];
  if (h.flags & (kDead | kNested)) return;
  if (h.loops < 0) {
    // An endless tween completes at the end of the loop it is in.
    const double pos = std::max(0.0, h.elapsed - h.delay);
    // Turns endless into the loops begun so far. With duration 2 at position 5 this is floor(2.5)
    // + 1 = 3, so the tween ends at 6. The result is capped to fit the 16-bit loop count.
    const double n = h.duration > 0 ? std::floor(pos / h.duration + kEps) + 1 : 1;
    h.loops = static_cast<std::int16_t>(std::min(n, 32767.0));
  }
  h.flags &= ~kPaused;
  // Slightly past the end, so rounding cannot leave it unfinished. A tween that has not started
  // goes through Startup and OnStart on the way.
  Goto(idx, Length(idx) + kEps);
}

void TweenManager::Rewind(std::uint32_t idx) {
  Hot& h = hot_[idx];
  if (h.kind == Kind::Sequence) {
    Cold& c = cold_[idx];
    // Last entry first, so where several wrote the same value, the start value of the earliest
    // entry is the one left standing.
    for (auto it = c.entries.rbegin(); it != c.entries.rend(); ++it)
      if (!it->callback && Valid(it->idx, it->gen)) Rewind(it->idx);
    // Before zero rather than at it, so that a callback placed at time 0 is crossed again on the
    // next forward drive.
    c.seqPos = -1;
    c.seqLoop = 0;
  } else if ((h.flags & kStarted) && !(h.flags & kMuted) && !(h.flags & kDead)) {
    Apply(idx, 0, 0);
  }
  Hot& h2 = hot_[idx];
  h2.elapsed = 0;
  // kStarted stays set, so a rewound tween that had started keeps its start value and does not
  // call OnStart again.
  h2.flags &= ~kCompleted;
}

void TweenManager::RestartInternal(std::uint32_t idx) {
  Leave(idx);
  Hot& h = hot_[idx];
  if (h.flags & (kDead | kNested)) return;
  // Rewind writes the start value, which must not happen once the written object is dead.
  if ((h.bound && !h.bound->alive) || (h.target && !h.target->alive)) {
    EndQuietly(idx);
    return;
  }
  Rewind(idx);
  // A tween still fresh would otherwise take the time since its creation as its next step, undoing
  // the rewind.
  hot_[idx].flags &= ~(kPaused | kFresh);
}

// ---------------------------------------------------------------------------------------------
// Sequences

void TweenManager::DriveSequence(std::uint32_t idx, int loop, double p) {
  const std::uint32_t gen = hot_[idx].gen;
  Cold& c = cold_[idx];
  const double len = hot_[idx].duration;
  if (loop != c.seqLoop) {
    const bool yoyo = hot_[idx].loopType == LoopType::Yoyo;
    const bool wasBackward = yoyo && (c.seqLoop & 1);
    if (!yoyo) {
      // The old loop is played to its end before the new one begins. With length 2, going from 1.8
      // to 0.1 of the next loop drives to 2, rewinds the entries, then drives to 0.1, so late
      // callbacks still fire.
      DriveTo(idx, len, true);
      if (!Alive(idx, gen)) return;
      for (auto it = c.entries.rbegin(); it != c.entries.rend(); ++it)
        if (!it->callback && Valid(it->idx, it->gen)) Rewind(it->idx);
      c.seqPos = -1;
    } else {
      // Yoyo turns round without rewinding: a forward loop is finished at the length, a backward
      // one at 0.
      DriveTo(idx, wasBackward ? 0 : len, !wasBackward);
      if (!Alive(idx, gen)) return;
    }
    c.seqLoop = loop;
  }
  // The direction follows from where the sequence last stood, so a falling p is played backwards.
  DriveTo(idx, p, p >= c.seqPos);
}

void TweenManager::DriveTo(std::uint32_t idx, double p, bool forward) {
  const std::uint32_t gen = hot_[idx].gen;
  Cold& c = cold_[idx];  // stable: cold_ is a deque
  const double prev = c.seqPos;
  // Stored before the entries run; prev keeps the old position for the callback test below.
  c.seqPos = p;
  const std::size_t n = c.entries.size();
  if (forward) {
    for (std::size_t i = 0; i < n; ++i) {
      const Entry& e = c.entries[i];
      if (e.callback) {
        // Fires when the start lies after prev and up to p. A callback at 1.0 fires on the move
        // from 0.98 to 1.0 and not on the next move, which begins at 1.0.
        if (prev + kEps < e.start && e.start <= p + kEps) {
          e.callback();
          if (!Alive(idx, gen)) return;
        }
        continue;
      }
      const double ct = p - e.start;
      if (ct + kEps < 0 || !Alive(e.idx, e.gen)) continue;
      // A finished entry is left alone, so it does not keep overwriting a value that something
      // else has since taken over.
      if ((hot_[e.idx].flags & kCompleted) && ct + kEps >= e.length) continue;
      // Time is capped at the entry's length, and a tiny overshoot makes Goto see it as complete.
      // An entry of length 1 reached at 1.3 is sent to 1 + kEps.
      Goto(e.idx, std::min(ct, e.length) + (ct + kEps >= e.length ? kEps : 0));
      if (!Alive(idx, gen)) return;
    }
  } else {
    // Backwards, the entries run in reverse order and callbacks are skipped; an earlier entry
    // sharing a value with a later one thus writes last.
    for (std::size_t i = n; i-- > 0;) {
      const Entry& e = c.entries[i];
      if (e.callback || !Alive(e.idx, e.gen)) continue;
      if (!(hot_[e.idx].flags & kStarted)) continue;
      const double ct = std::clamp(p - e.start, 0.0, e.length);
      // Moved off its end, the entry may complete again when the sequence next passes it going
      // forward.
      if (ct < e.length) hot_[e.idx].flags &= ~kCompleted;
      Goto(e.idx, ct, true);
      if (!Alive(idx, gen)) return;
    }
  }
}

Sequence TweenManager::NewSequence() {
  // The duration starts at 0 and grows as entries are added, so an empty sequence completes on the
  // first Goto past its delay.
  const std::uint32_t idx = NewSlot(Kind::Sequence, 0);
  hot_[idx].ease = Ease::Linear;  // a sequence keeps its entries' own timing unless told otherwise
  return Sequence(this, idx, hot_[idx].gen);
}

// ---------------------------------------------------------------------------------------------
// Target and id filters

struct TweenManager::Filter {
  enum class By { Target, IntId, StrId, All } by = By::All;
  const LifeToken* target = nullptr;
  int intId = 0;
  // Borrows the caller's characters, which is enough because the filter lives no longer than the
  // call.
  std::string_view strId;

  bool Matches(const Hot& h, const Cold& c) const {
    switch (by) {
      case By::All: return true;
      // A null target matches nothing; without that test it would equal the null pointers of
      // tweens that have no target.
      case By::Target: return target && (h.target == target || h.bound == target);
      // The separate flag is needed because 0 is a usable id and also the default.
      case By::IntId: return c.hasIntId && c.intId == intId;
      case By::StrId: return c.hasStrId && c.strId == strId;
    }
    return false;
  }
};

// Collects the matches first and then acts, since op can run callbacks that add, kill or move
// tweens while the lists are being walked.
template <class F>
int TweenManager::ForEachMatch(const Filter& f, F&& op) {
  struct Hit {
    std::uint64_t serial;
    std::uint32_t idx, gen;
  };
  std::vector<Hit> hits;
  for (auto idx : active_) {
    const Hot& h = hot_[idx];
    if (h.flags & (kDead | kNested)) continue;
    if (f.Matches(h, cold_[idx])) hits.push_back({h.serial, idx, h.gen});
  }
  const Lane& L = *lane_;
  bool fromLane = false;
  for (std::size_t l = 0; l < L.size(); ++l) {
    const std::uint32_t idx = L.slot[l];
    if (idx == kNoSlot) continue;
    const Hot& h = hot_[idx];
    // Skips entries whose tween has left the lane; active_ has supplied it already.
    if (h.lane != l || (h.flags & kDead)) continue;
    if (f.Matches(h, cold_[idx])) {
      hits.push_back({h.serial, idx, h.gen});
      fromLane = true;
    }
  }
  // In creation order, whichever path drives them.
  if (fromLane || activeUnsorted_)
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.serial < b.serial; });
  int n = 0;
  for (auto [serial, idx, gen] : hits) {
    // An earlier op may have killed this tween or put it into a sequence. Such hits are neither
    // touched nor counted.
    if (!Alive(idx, gen) || (hot_[idx].flags & kNested)) continue;
    op(idx);
    ++n;
  }
  return n;
}

// Selects by the same rules as ForEachMatch, but runs no user code and so needs no snapshot.
int TweenManager::CountMatches(const Filter& f) const {
  int n = 0;
  for (auto idx : active_) {
    const Hot& h = hot_[idx];
    if (h.flags & (kDead | kNested)) continue;
    if (f.Matches(h, cold_[idx])) ++n;
  }
  const Lane& L = *lane_;
  for (std::size_t l = 0; l < L.size(); ++l) {
    const std::uint32_t idx = L.slot[l];
    if (idx == kNoSlot) continue;
    const Hot& h = hot_[idx];
    if (h.lane != l || (h.flags & kDead)) continue;
    if (f.Matches(h, cold_[idx])) ++n;
  }
  return n;
}

// Defines Kill, Complete, Restart and Count for one kind of key. Setup fills the filter from the
// parameter that Param names.
#define AV_TWEEN_FILTER_OPS(Param, Setup)                                                       \
  int TweenManager::Kill(Param, bool complete) {                                              \
    Filter f;                                                                                 \
    Setup;                                                                                    \
    return ForEachMatch(f, [&](std::uint32_t i) {                                             \
      if (complete)                                                                           \
        CompleteInternal(i);                                                                  \
      else                                                                                    \
        KillInternal(i, true);                                                                \
    });                                                                                       \
  }                                                                                           \
  int TweenManager::Complete(Param) {                                                         \
    Filter f;                                                                                 \
    Setup;                                                                                    \
    return ForEachMatch(f, [&](std::uint32_t i) { CompleteInternal(i); });                    \
  }                                                                                           \
  int TweenManager::Restart(Param) {                                                          \
    Filter f;                                                                                 \
    Setup;                                                                                    \
    return ForEachMatch(f, [&](std::uint32_t i) { RestartInternal(i); });                     \
  }                                                                                           \
  int TweenManager::Count(Param) const {                                                      \
    Filter f;                                                                                 \
    Setup;                                                                                    \
    return CountMatches(f);                                                                   \
  }

// The outer parentheses keep the comma inside Setup from splitting the macro argument.
AV_TWEEN_FILTER_OPS(const Life& target, (f.by = Filter::By::Target, f.target = target.get()))
AV_TWEEN_FILTER_OPS(int id, (f.by = Filter::By::IntId, f.intId = id))
AV_TWEEN_FILTER_OPS(std::string_view id, (f.by = Filter::By::StrId, f.strId = id))
#undef AV_TWEEN_FILTER_OPS

int TweenManager::KillAll(bool complete) {
  // A default filter has By::All and so matches whatever is live and not nested.
  Filter f;
  return ForEachMatch(f, [&](std::uint32_t i) {
    if (complete)
      CompleteInternal(i);
    else
      KillInternal(i, true);
  });
}

// ---------------------------------------------------------------------------------------------
// Handles

TweenRef::TweenRef(TweenManager* m, std::uint32_t idx, std::uint32_t gen)
    : m_(m), mlife_(m ? m->life_ : Life{}), idx_(idx), gen_(gen) {}

// The token is tested before m_ is handed out, because the pointer itself cannot show that the
// manager is gone.
TweenManager* TweenRef::manager() const { return IsAlive(mlife_) ? m_ : nullptr; }

TweenManager* TweenRef::live() const {
  auto* m = manager();
  return m && m->Alive(idx_, gen_) ? m : nullptr;
}

bool TweenRef::IsActive() const { return live() != nullptr; }

bool TweenRef::IsPlaying() const {
  auto* m = live();
  return m && !(m->hot_[idx_].flags & kPaused);
}

bool TweenRef::IsComplete() const {
  auto* m = manager();
  // Valid rather than live(): a finished top-level tween is already dead but stays readable until
  // Compact frees its slot.
  if (!m || !m->Valid(idx_, gen_)) return false;
  return m->hot_[idx_].flags & kCompleted;
}

float TweenRef::Elapsed(bool includeLoops) const {
  auto* m = live();
  if (!m) return 0;
  const auto& h = m->hot_[idx_];
  double pos = std::max(0.0, m->ElapsedOf(idx_) - h.delay);
  if (h.loops > 0) pos = std::min(pos, static_cast<double>(h.duration) * h.loops);
  if (!includeLoops && h.duration > 0) {
    // At the end the remainder below would be 0, so a completed tween reports the full loop
    // instead.
    if (h.flags & kCompleted) return h.duration;
    // Removes the whole loops: at 1.2 with duration 0.5 it takes off 1.0 and leaves 0.2. The
    // tolerance can push the result just below 0, hence the clamp after it.
    pos -= std::floor(pos / h.duration + kEps) * h.duration;
    pos = std::max(0.0, pos);
  }
  return static_cast<float>(pos);
}

float TweenRef::Duration(bool includeLoops) const {
  auto* m = live();
  if (!m) return 0;
  const auto& h = m->hot_[idx_];
  if (!includeLoops) return h.duration;
  return h.loops < 0 ? -1.0f : h.duration * h.loops;
}

float TweenRef::ElapsedPercentage(bool includeLoops) const {
  auto* m = live();
  if (!m) return 0;
  const auto& h = m->hot_[idx_];
  if (h.flags & kCompleted) return 1;
  if (h.duration <= 0) return 0;
  // An endless tween has no total, so it falls through to the fraction of its current loop.
  if (includeLoops && h.loops > 0) return std::min(1.0f, Elapsed(true) / (h.duration * h.loops));
  return std::min(1.0f, Elapsed(false) / h.duration);
}

int TweenRef::CompletedLoops() const {
  auto* m = live();
  if (!m) return 0;
  const auto& h = m->hot_[idx_];
  if (h.duration <= 0) return (h.flags & kCompleted) ? std::max<int>(1, h.loops) : 0;
  const double pos = std::max(0.0, m->ElapsedOf(idx_) - h.delay);
  // With duration 2 at position 5 this gives 2; the loop in progress is not counted.
  int n = static_cast<int>(std::floor(pos / h.duration + kEps));
  if (h.loops > 0) n = std::min<int>(n, h.loops);
  return n;
}

void TweenRef::Pause() const {
  if (auto* m = live()) {
    // The lane knows no pause. If this frame was still owed, StepOne finds kPaused set and adds no
    // time.
    m->Leave(idx_);
    m->hot_[idx_].flags |= kPaused;
  }
}
void TweenRef::Play() const {
  // No Leave is needed, as a paused tween is not in the lane; Compact may promote it again later.
  if (auto* m = live()) m->hot_[idx_].flags &= ~kPaused;
}
void TweenRef::Kill(bool complete) const {
  auto* m = live();
  if (!m || (m->hot_[idx_].flags & kNested)) return;
  if (complete)
    m->CompleteInternal(idx_);
  else
    m->KillInternal(idx_, true);
}
void TweenRef::Complete() const {
  if (auto* m = live()) m->CompleteInternal(idx_);
}
void TweenRef::Restart() const {
  if (auto* m = live()) m->RestartInternal(idx_);
}

void TweenRef::SetEaseImpl(Ease e) const {
  if (auto* m = live()) {
    auto& h = m->hot_[idx_];
    h.ease = ResolveEase(e);
    // The ease can change without leaving the lane because the entry's copy is updated too.
    if (h.lane != kNoLane) m->lane_->ease[h.lane] = h.ease;
  }
}
void TweenRef::SetDelayImpl(float s) const {
  if (auto* m = live()) {
    // Must precede the new delay: ElapsedOf adds h.delay to the lane position, so changing it
    // first would falsify the elapsed time.
    m->Leave(idx_);
    m->hot_[idx_].delay = std::max(0.0f, s);
  }
}
void TweenRef::SetLoopsImpl(int count, LoopType type) const {
  if (auto* m = live()) {
    m->Leave(idx_);
    auto& h = m->hot_[idx_];
    // Negative counts become -1, 0 becomes 1, and 40000 is cut to 32767 to fit the 16-bit field.
    h.loops = static_cast<std::int16_t>(count < 0 ? -1 : std::clamp(count, 1, 32767));
    h.loopType = type;
  }
}
void TweenRef::SetIdImpl(int id) const {
  if (auto* m = live()) {
    // The lane does not read ids, so a tween can stay in it while they change.
    m->cold_[idx_].intId = id;
    m->cold_[idx_].hasIntId = true;
  }
}
void TweenRef::SetIdImpl(std::string_view id) const {
  if (auto* m = live()) {
    m->cold_[idx_].strId.assign(id);
    m->cold_[idx_].hasStrId = true;
  }
}
void TweenRef::SetTargetImpl(const Life& t) const {
  if (auto* m = live()) {
    m->Leave(idx_);
    // The stored Life keeps the token itself in memory, so the raw pointer beside it can still be
    // read after the target has died.
    m->cold_[idx_].targetLife = t;
    m->hot_[idx_].target = t.get();
  }
}
void TweenRef::SetRelativeImpl(bool r) const {
  if (auto* m = live()) {
    m->Leave(idx_);
    auto& h = m->hot_[idx_];
    h.flags = r ? (h.flags | kRelative) : (h.flags & ~kRelative);
  }
}
void TweenRef::SetUnscaledImpl(bool u) const {
  if (auto* m = live()) {
    // Lane time is a sum of scaled frame times, so a tween on real time cannot run there.
    m->Leave(idx_);
    auto& h = m->hot_[idx_];
    h.flags = u ? (h.flags | kUnscaled) : (h.flags & ~kUnscaled);
  }
}
void TweenRef::SetCallbackImpl(Callback which, std::function<void()> f) const {
  auto* m = live();
  if (!m) return;
  m->Leave(idx_);
  auto& c = m->cold_[idx_];
  switch (which) {
    case Callback::Start: c.onStart = std::move(f); break;
    case Callback::Update: c.onUpdate = std::move(f); break;
    case Callback::Complete: c.onComplete = std::move(f); break;
    case Callback::Kill: c.onKill = std::move(f); break;
  }
  auto& h = m->hot_[idx_];
  // The flag is recomputed from all four, as an empty function removes a callback. It lets the
  // fast paths skip cold_, so a stale value would silence callbacks or block the lane.
  if (c.onStart || c.onUpdate || c.onComplete || c.onKill)
    h.flags |= kHasCallbacks;
  else
    h.flags &= ~kHasCallbacks;
}

// Sequence building.

Sequence& Sequence::Insert(float atTime, const TweenRef& t) {
  auto* m = live();
  if (!m || m->hot_[idx_].flags & kStarted) return *this;
  // Refuses a tween of another manager, whose index would mean a different slot here, as well as a
  // dead one and the sequence itself.
  if (t.manager() != m || !m->Alive(t.index(), t.generation()) || t.index() == idx_) return *this;
  if (m->hot_[t.index()].flags & kNested) return *this;
  m->Leave(t.index());
  auto& ch = m->hot_[t.index()];
  // From now on StepOne skips it and the next Compact drops it from active_, leaving its clock to
  // the sequence.
  ch.flags |= kNested;
  ch.flags &= ~(kFresh | kPaused);
  ch.elapsed = 0;
  if (ch.loops < 0) ch.loops = 1;  // an endless entry would never let the sequence end
  TweenManager::Entry e;
  e.idx = t.index();
  e.gen = t.generation();
  e.start = std::max(0.0f, atTime);
  // Taken after the loop count is settled, with the delay included. It is a snapshot: later
  // changes to the entry's delay or loops do not alter it.
  e.length = m->Length(t.index());
  auto& c = m->cold_[idx_];
  c.entries.push_back(std::move(e));
  c.lastStart = c.entries.back().start;
  auto& h = m->hot_[idx_];
  // Adding never shortens the sequence. An entry of length 1 at 0.5 extends a duration of 1 to
  // 1.5, while one ending at 0.8 leaves it at 1.
  h.duration = std::max<float>(h.duration, static_cast<float>(c.entries.back().start + c.entries.back().length));
  return *this;
}

Sequence& Sequence::Append(const TweenRef& t) {
  auto* m = live();
  if (!m) return *this;
  return Insert(m->hot_[idx_].duration, t);
}

Sequence& Sequence::Join(const TweenRef& t) {
  auto* m = live();
  if (!m) return *this;
  // Negative until something has been added, in which case the tween joins at 0.
  const double at = m->cold_[idx_].lastStart;
  return Insert(static_cast<float>(at < 0 ? 0 : at), t);
}

Sequence& Sequence::AppendInterval(float seconds) {
  // Only the duration grows, so the next Append starts later while Join still uses the last
  // entry's start.
  if (auto* m = live())
    if (!(m->hot_[idx_].flags & kStarted)) m->hot_[idx_].duration += std::max(0.0f, seconds);
  return *this;
}

Sequence& Sequence::PrependInterval(float seconds) {
  auto* m = live();
  if (!m || (m->hot_[idx_].flags & kStarted)) return *this;
  seconds = std::max(0.0f, seconds);
  auto& c = m->cold_[idx_];
  // Entries at 0 and 1 in a sequence of 2 become 0.5 and 1.5 in one of 2.5 after prepending 0.5.
  // lastStart shifts as well, or a following Join would land too early.
  for (auto& e : c.entries) e.start += seconds;
  if (c.lastStart >= 0) c.lastStart += seconds;
  m->hot_[idx_].duration += seconds;
  return *this;
}

Sequence& Sequence::InsertCallback(float atTime, std::function<void()> f) {
  auto* m = live();
  // An empty function is refused because DriveTo recognises a callback entry by its function being
  // set and would otherwise take it for a tween.
  if (!m || (m->hot_[idx_].flags & kStarted) || !f) return *this;
  TweenManager::Entry e;
  e.start = std::max(0.0f, atTime);
  e.callback = std::move(f);
  auto& c = m->cold_[idx_];
  c.entries.push_back(std::move(e));
  c.lastStart = c.entries.back().start;
  auto& h = m->hot_[idx_];
  // A callback has no length but must lie within the timeline, or the sequence would end before
  // reaching it.
  h.duration = std::max<float>(h.duration, static_cast<float>(c.lastStart));
  return *this;
}

Sequence& Sequence::AppendCallback(std::function<void()> f) {
  auto* m = live();
  if (!m) return *this;
  return InsertCallback(m->hot_[idx_].duration, std::move(f));
}

}  // namespace av
