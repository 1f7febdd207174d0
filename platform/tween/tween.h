#pragma once
// Tweens: values that move from where they are to a target over time, with an ease, a delay,
// loops and callbacks; sequences that chain and overlap them.
//
//   Tweens::LocalMove(piece.transform(), slot, 0.3f).OnComplete([w] { if (auto* p = w.get()) p->isMoving = false; });
//   Tweens::To(&amplitude, 1.75f, 0.15f, life()).OnUpdate([this] { noise->amplitude = amplitude; });
//   auto s = Tweens::NewSequence();
//   s.Append(Tweens::Scale(label, 1.0f, 0.5f).From(1.5f)).Join(fade).AppendInterval(1).SetId("popTextSeq");
//
// A tween's clock starts when it is created. It waits out its delay, then on its first update it
// takes its start value (unless From() gave one), calls OnStart, and writes a value on every
// update until the elapsed time reaches duration × loops, when it writes the end value, calls
// OnUpdate, OnComplete and OnKill, and is gone. A tween whose target (the object it writes, or the
// token given to SetTarget) is destroyed ends quietly: no more writes, no callbacks.
//
// The manager is a scene system updated after the frame's Update steps and routines; game code
// reaches the running scene's manager through the static `Tweens` functions.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/scene.h"
#include "platform/scene/weak.h"
#include "platform/time/life.h"
#include "platform/tween/ease.h"

namespace av {

class TweenManager;

enum class LoopType : std::uint8_t {
  Restart,      // every loop runs from the start value to the end value
  Yoyo,         // odd loops run backwards
  Incremental,  // every loop adds the change again (sequences treat it as Restart)
};

// Anything with a life token: Transform, GameObject, Component.
template <class T>
concept HasLife = requires(const T& t) {
  { t.life() } -> std::convertible_to<const Life&>;
};

// What both tween and sequence handles are: a weak reference to one tween of a manager. A handle
// whose tween is gone (killed, completed, or its manager destroyed) is inert: queries read false
// or 0 and commands do nothing.
class TweenRef {
 public:
  TweenRef() = default;

  bool IsActive() const;    // not killed yet
  bool IsPlaying() const;   // active and not paused (also while waiting out its delay)
  bool IsComplete() const;  // reached its end (a nested tween until its sequence restarts)
  // Elapsed fraction, delay excluded: of all loops, or of the current loop.
  float ElapsedPercentage(bool includeLoops = true) const;
  float Elapsed(bool includeLoops = true) const;   // seconds, delay excluded
  float Duration(bool includeLoops = true) const;  // seconds of one loop or of all; -1: endless
  int CompletedLoops() const;

  void Pause() const;
  void Play() const;
  void Kill(bool complete = false) const;
  void Complete() const;
  // Back to the start value and the start of the delay, playing.
  void Restart() const;

  TweenManager* manager() const;
  std::uint32_t index() const { return idx_; }
  std::uint32_t generation() const { return gen_; }

 protected:
  friend class TweenManager;
  TweenRef(TweenManager* m, std::uint32_t idx, std::uint32_t gen);
  TweenManager* live() const;  // the manager when the tween is still in it

  void SetEaseImpl(Ease e) const;
  void SetDelayImpl(float s) const;
  void SetLoopsImpl(int count, LoopType type) const;
  void SetIdImpl(int id) const;
  void SetIdImpl(std::string_view id) const;
  void SetTargetImpl(const Life& t) const;
  void FromImpl() const;
  void FromImpl(const float* v, int n) const;
  void SetRelativeImpl(bool r) const;
  void SetUnscaledImpl(bool u) const;
  enum class Callback : std::uint8_t { Start, Update, Complete, Kill };
  void SetCallbackImpl(Callback which, std::function<void()> f) const;

  TweenManager* m_ = nullptr;
  Life mlife_;  // the manager's token
  std::uint32_t idx_ = 0, gen_ = 0;
};

// Fluent settings shared by tweens and sequences; each returns the handle for chaining.
template <class Self>
class TweenSettings : public TweenRef {
 public:
  using TweenRef::TweenRef;
  Self& SetEase(Ease e) { return SetEaseImpl(e), self(); }
  Self& SetDelay(float seconds) { return SetDelayImpl(seconds), self(); }
  // count -1 (or any negative): endless.
  Self& SetLoops(int count, LoopType type = LoopType::Restart) { return SetLoopsImpl(count, type), self(); }
  Self& SetId(int id) { return SetIdImpl(id), self(); }
  Self& SetId(std::string_view id) { return SetIdImpl(id), self(); }
  Self& SetId(const char* id) { return SetIdImpl(std::string_view(id)), self(); }
  // The tween also ends quietly when `target` dies, and Kill/Complete/Restart(target) find it.
  Self& SetTarget(const Life& target) { return SetTargetImpl(target), self(); }
  template <HasLife T>
  Self& SetTarget(const T& obj) { return SetTargetImpl(obj.life()), self(); }
  template <class T>
  Self& SetTarget(const Weak<T>& w) {
    static const Life dead = [] { auto l = MakeLife(); l->alive = false; return l; }();
    return SetTargetImpl(w.get() ? w.get()->life() : dead), self();
  }
  // From the end value given at creation to the current value; applied at once. Call SetRelative first.
  Self& From() { return FromImpl(), self(); }
  // From `v` to the end value given at creation; `v` is applied at once. A float given to a vector
  // or colour tween fills every component.
  Self& From(float v) { return FromImpl(&v, 1), self(); }
  Self& From(double v) { return From(static_cast<float>(v)); }
  Self& From(int v) { return From(static_cast<float>(v)); }
  Self& From(const Vec2& v) { return FromImpl(&v.x, 2), self(); }
  Self& From(const Vec3& v) { return FromImpl(&v.x, 3), self(); }
  Self& From(const Color& c) { return FromImpl(&c.r, 4), self(); }
  Self& From(const Quat& q) {
    const float v[4] = {q.x, q.y, q.z, q.w};
    return FromImpl(v, -4), self();
  }
  // The end value is an offset from the start value (rotations: applied after the start rotation).
  Self& SetRelative(bool relative = true) { return SetRelativeImpl(relative), self(); }
  // Runs on real time: the game's time scale does not slow it.
  Self& SetUnscaled(bool unscaled = true) { return SetUnscaledImpl(unscaled), self(); }
  Self& OnStart(std::function<void()> f) { return SetCallbackImpl(Callback::Start, std::move(f)), self(); }
  Self& OnUpdate(std::function<void()> f) { return SetCallbackImpl(Callback::Update, std::move(f)), self(); }
  Self& OnComplete(std::function<void()> f) { return SetCallbackImpl(Callback::Complete, std::move(f)), self(); }
  Self& OnKill(std::function<void()> f) { return SetCallbackImpl(Callback::Kill, std::move(f)), self(); }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

class Tween : public TweenSettings<Tween> {
 public:
  using TweenSettings<Tween>::TweenSettings;
};

// A timeline of tweens and callbacks. A tween added to a sequence is driven by it (its own
// Pause/Kill/Complete are ignored) and ends with it. The sequence's length is the end of its last
// entry; its ease (Linear unless set) warps the whole timeline. Entries must be added before the
// sequence's first update.
class Sequence : public TweenSettings<Sequence> {
 public:
  using TweenSettings<Sequence>::TweenSettings;
  Sequence& Append(const TweenRef& t);             // at the current end
  Sequence& Join(const TweenRef& t);               // at the start of the last added entry
  Sequence& Insert(float atTime, const TweenRef& t);
  Sequence& AppendInterval(float seconds);
  Sequence& PrependInterval(float seconds);        // shifts every entry later
  Sequence& AppendCallback(std::function<void()> f);
  Sequence& InsertCallback(float atTime, std::function<void()> f);
};

// "1234567" or "1,234,567".
std::string FormatInt(long long value, bool thousandsSeparators);

class TweenManager : public SceneSystem {
 public:
  TweenManager();
  ~TweenManager() override;
  TweenManager(const TweenManager&) = delete;
  TweenManager& operator=(const TweenManager&) = delete;

  // The manager of the running scene (Scene::Current()), installed into it on first use; without a
  // scene, a standalone manager that only Update() drives.
  static TweenManager& Current();
  // The scene's manager, created and handed to the scene (which destroys it) when it has none.
  static TweenManager& Install(Scene& scene);

  void AfterUpdate(Scene& scene) override;
  // Drives a manager that belongs to no scene: advances its own clocks and updates every tween.
  void Update(double deltaTime, double unscaledDeltaTime);

  // Float tweens. The pointer form writes `*value` directly; `owner` dying ends it quietly.
  Tween To(float* value, float end, float duration, const Life& owner = {});
  Tween To(std::function<float()> get, std::function<void(float)> set, float end, float duration);
  Tween To(std::function<Vec2()> get, std::function<void(Vec2)> set, Vec2 end, float duration);
  Tween To(std::function<Vec3()> get, std::function<void(Vec3)> set, Vec3 end, float duration);
  Tween To(std::function<Color()> get, std::function<void(Color)> set, Color end, float duration);
  Tween To(std::function<Quat()> get, std::function<void(Quat)> set, Quat end, float duration);
  // Colour of anything (a material, a widget): all four channels, or the alpha only (the other
  // channels are read again on every update). `target` names what it colours.
  Tween ColorTo(std::function<Color()> get, std::function<void(Color)> set, Color end, float duration,
                const Life& target = {});
  Tween FadeTo(std::function<Color()> get, std::function<void(Color)> set, float alpha, float duration,
               const Life& target = {});
  // Calls `set` with the current whole number on every update, from `from` to `to`.
  Tween Counter(int from, int to, float duration, std::function<void(int)> set, const Life& target = {});
  // Waits `seconds`, then calls `f` (an empty tween with an OnComplete).
  Tween DelayedCall(float seconds, std::function<void()> f);

  // Transform tweens; each is bound to the transform's object.
  Tween Move(Transform& t, Vec3 end, float duration);
  Tween LocalMove(Transform& t, Vec3 end, float duration);
  Tween LocalMoveX(Transform& t, float end, float duration);
  Tween LocalMoveY(Transform& t, float end, float duration);
  Tween LocalMoveZ(Transform& t, float end, float duration);
  // Moves to `end` while bouncing `numJumps` arcs of height `jumpPower` on the way.
  Tween Jump(Transform& t, Vec3 end, float jumpPower, int numJumps, float duration);
  Tween LocalJump(Transform& t, Vec3 end, float jumpPower, int numJumps, float duration);
  // A Catmull-Rom curve from the current local position through `points`, at even speed;
  // `resolution` is the number of pieces per span used to measure it.
  Tween LocalPath(Transform& t, std::span<const Vec3> points, float duration, int resolution = 10);
  // Rotations take the shortest way. Euler angles in degrees.
  Tween Rotate(Transform& t, Vec3 eulerDegrees, float duration);
  Tween Rotate(Transform& t, Quat end, float duration);
  Tween LocalRotate(Transform& t, Vec3 eulerDegrees, float duration);
  Tween LocalRotate(Transform& t, Quat end, float duration);
  Tween Scale(Transform& t, float end, float duration);
  Tween Scale(Transform& t, Vec3 end, float duration);
  Tween ScaleX(Transform& t, float end, float duration);
  Tween ScaleY(Transform& t, float end, float duration);
  Tween ScaleZ(Transform& t, float end, float duration);
  // Shakes the local position (units) or local rotation (degrees) around where it was, `vibrato`
  // shakes a second, each direction turned by up to `randomness` degrees from the last one's
  // opposite; ends where it started. Paced by time: an ease set on a shake has no effect.
  Tween ShakePosition(Transform& t, float duration, Vec3 strength, int vibrato = 10, float randomness = 90,
                      bool snapping = false, bool fadeOut = true);
  Tween ShakePosition(Transform& t, float duration, float strength = 1, int vibrato = 10,
                      float randomness = 90, bool snapping = false, bool fadeOut = true);
  Tween ShakeRotation(Transform& t, float duration, Vec3 strength, int vibrato = 10, float randomness = 90,
                      bool fadeOut = true);
  Tween ShakeRotation(Transform& t, float duration, float strength = 90, int vibrato = 10,
                      float randomness = 90, bool fadeOut = true);

  Sequence NewSequence();

  // Operations on every tween whose target (or written object) is `target`, or with the id.
  // Tweens inside sequences are left to their sequence. Each returns how many it touched.
  int Kill(const Life& target, bool complete = false);
  int Kill(int id, bool complete = false);
  int Kill(std::string_view id, bool complete = false);
  template <HasLife T>
  int Kill(const T& obj, bool complete = false) { return Kill(obj.life(), complete); }
  int Complete(const Life& target);
  int Complete(int id);
  int Complete(std::string_view id);
  template <HasLife T>
  int Complete(const T& obj) { return Complete(obj.life()); }
  int Restart(const Life& target);
  int Restart(int id);
  int Restart(std::string_view id);
  template <HasLife T>
  int Restart(const T& obj) { return Restart(obj.life()); }
  int KillAll(bool complete = false);
  // Number of live tweens with this target or id (sequences count once).
  int Count(const Life& target) const;
  int Count(int id) const;
  int Count(std::string_view id) const;
  template <HasLife T>
  int Count(const T& obj) const { return Count(obj.life()); }
  // Live top-level tweens and sequences.
  std::size_t ActiveCount() const;

 private:
  friend class TweenRef;
  friend class Sequence;
  struct Hot;
  struct Cold;
  struct Entry;
  enum class Kind : std::uint8_t;
  enum class Prop : std::uint8_t;
  struct Filter;
  struct Lane;

  std::uint32_t NewSlot(Kind kind, float duration);
  Tween Handle(std::uint32_t idx);
  Tween MakeProp(Transform& t, Prop p, const float* end, float duration);
  Tween MakeFn(Kind kind, std::function<void(float*)> get, std::function<void(const float*)> set,
               const float* end, int n, float duration);
  void Step(double dt, double realDt);
  bool Alive(std::uint32_t idx, std::uint32_t gen) const;
  bool Valid(std::uint32_t idx, std::uint32_t gen) const;
  bool Goto(std::uint32_t idx, double t, bool backward = false);
  void Startup(std::uint32_t idx);
  void Apply(std::uint32_t idx, int loop, double u);
  void DriveSequence(std::uint32_t idx, int loop, double p);
  void DriveTo(std::uint32_t idx, double p, bool forward);
  void Rewind(std::uint32_t idx);
  void ReadValue(std::uint32_t idx, float* v);
  void WriteValue(std::uint32_t idx, const float* v);
  void KillInternal(std::uint32_t idx, bool callbacks);
  void EndQuietly(std::uint32_t idx);
  void CompleteInternal(std::uint32_t idx);
  void RestartInternal(std::uint32_t idx);
  void Free(std::uint32_t idx);
  void Compact();
  double Now(bool unscaled) const;
  double Length(std::uint32_t idx) const;  // delay + every loop; one loop when endless
  template <class F>
  int ForEachMatch(const Filter& f, F&& op);
  int CountMatches(const Filter& f) const;
  // One frame of one top-level tween on the general path.
  void StepOne(std::uint32_t idx, double dt, double realDt);
  // The lane: started float-pointer tweens with nothing but an ease, updated in one tight loop.
  bool LaneEligible(std::uint32_t idx) const;
  void RunLane(std::size_t begin, std::size_t end);
  void LaneSlow(std::size_t l);
  // Hands a lane tween to the general path before anything the lane does not model touches it.
  void Leave(std::uint32_t idx);
  double ElapsedOf(std::uint32_t idx) const;  // seconds since it began, delay included
  void SortActive();
  void CompactLane();
  void PromoteToLane(const std::vector<std::uint32_t>& ready);

  std::unique_ptr<Lane> lane_, laneScratch_;
  std::vector<std::uint32_t> ready_;  // promotion candidates of one Compact, reused
  double laneNow_ = 0;                // sum of the scaled frame times the lane has seen
  double stepDt_ = 0, stepRealDt_ = 0;
  std::size_t laneCursor_ = 0;        // lane entries before it were updated in the running Step
  std::size_t laneGarbage_ = 0;       // lane entries that no longer hold their tween
  std::uint64_t nextSerial_ = 1;      // creation order across the lane and the general path
  bool activeUnsorted_ = false;

  std::vector<Hot> hot_;
  std::deque<Cold> cold_;  // stable addresses: a callback may run while new tweens are added
  std::vector<std::uint32_t> free_;
  std::vector<std::uint32_t> active_;  // top-level tweens in creation order
  Life life_ = MakeLife();
  Scene* scene_ = nullptr;
  double ownTime_ = 0, ownRealTime_ = 0;
  int updating_ = 0;
};

// The running game's tweens, in the vocabulary the components are written in.
struct Tweens {
  static TweenManager& Manager() { return TweenManager::Current(); }

  static Tween To(float* value, float end, float duration, const Life& owner = {}) {
    return Manager().To(value, end, duration, owner);
  }
  template <class G, class S, class V>
  static Tween To(G&& get, S&& set, const V& end, float duration) {
    return Manager().To(std::forward<G>(get), std::forward<S>(set), end, duration);
  }
  template <class G, class S>
  static Tween ColorTo(G&& get, S&& set, Color end, float duration, const Life& target = {}) {
    return Manager().ColorTo(std::forward<G>(get), std::forward<S>(set), end, duration, target);
  }
  template <class G, class S>
  static Tween FadeTo(G&& get, S&& set, float alpha, float duration, const Life& target = {}) {
    return Manager().FadeTo(std::forward<G>(get), std::forward<S>(set), alpha, duration, target);
  }
  static Tween Counter(int from, int to, float duration, std::function<void(int)> set, const Life& target = {}) {
    return Manager().Counter(from, to, duration, std::move(set), target);
  }
  static Tween DelayedCall(float seconds, std::function<void()> f) {
    return Manager().DelayedCall(seconds, std::move(f));
  }
  static Tween Move(Transform& t, Vec3 end, float d) { return Manager().Move(t, end, d); }
  static Tween LocalMove(Transform& t, Vec3 end, float d) { return Manager().LocalMove(t, end, d); }
  static Tween LocalMoveX(Transform& t, float end, float d) { return Manager().LocalMoveX(t, end, d); }
  static Tween LocalMoveY(Transform& t, float end, float d) { return Manager().LocalMoveY(t, end, d); }
  static Tween LocalMoveZ(Transform& t, float end, float d) { return Manager().LocalMoveZ(t, end, d); }
  static Tween Jump(Transform& t, Vec3 end, float power, int jumps, float d) {
    return Manager().Jump(t, end, power, jumps, d);
  }
  static Tween LocalJump(Transform& t, Vec3 end, float power, int jumps, float d) {
    return Manager().LocalJump(t, end, power, jumps, d);
  }
  static Tween LocalPath(Transform& t, std::span<const Vec3> points, float d, int resolution = 10) {
    return Manager().LocalPath(t, points, d, resolution);
  }
  static Tween Rotate(Transform& t, Vec3 euler, float d) { return Manager().Rotate(t, euler, d); }
  static Tween Rotate(Transform& t, Quat end, float d) { return Manager().Rotate(t, end, d); }
  static Tween LocalRotate(Transform& t, Vec3 euler, float d) { return Manager().LocalRotate(t, euler, d); }
  static Tween LocalRotate(Transform& t, Quat end, float d) { return Manager().LocalRotate(t, end, d); }
  static Tween Scale(Transform& t, float end, float d) { return Manager().Scale(t, end, d); }
  static Tween Scale(Transform& t, Vec3 end, float d) { return Manager().Scale(t, end, d); }
  static Tween ScaleX(Transform& t, float end, float d) { return Manager().ScaleX(t, end, d); }
  static Tween ScaleY(Transform& t, float end, float d) { return Manager().ScaleY(t, end, d); }
  static Tween ScaleZ(Transform& t, float end, float d) { return Manager().ScaleZ(t, end, d); }
  static Tween ShakePosition(Transform& t, float d, Vec3 strength, int vibrato = 10, float randomness = 90,
                             bool snapping = false, bool fadeOut = true) {
    return Manager().ShakePosition(t, d, strength, vibrato, randomness, snapping, fadeOut);
  }
  static Tween ShakePosition(Transform& t, float d, float strength = 1, int vibrato = 10, float randomness = 90,
                             bool snapping = false, bool fadeOut = true) {
    return Manager().ShakePosition(t, d, strength, vibrato, randomness, snapping, fadeOut);
  }
  static Tween ShakeRotation(Transform& t, float d, Vec3 strength, int vibrato = 10, float randomness = 90,
                             bool fadeOut = true) {
    return Manager().ShakeRotation(t, d, strength, vibrato, randomness, fadeOut);
  }
  static Tween ShakeRotation(Transform& t, float d, float strength = 90, int vibrato = 10, float randomness = 90,
                             bool fadeOut = true) {
    return Manager().ShakeRotation(t, d, strength, vibrato, randomness, fadeOut);
  }
  static Sequence NewSequence() { return Manager().NewSequence(); }

  template <class K>
  static int Kill(const K& targetOrId, bool complete = false) { return Manager().Kill(targetOrId, complete); }
  static int Kill(const char* id, bool complete = false) { return Manager().Kill(std::string_view(id), complete); }
  template <class K>
  static int Complete(const K& targetOrId) { return Manager().Complete(targetOrId); }
  static int Complete(const char* id) { return Manager().Complete(std::string_view(id)); }
  template <class K>
  static int Restart(const K& targetOrId) { return Manager().Restart(targetOrId); }
  static int Restart(const char* id) { return Manager().Restart(std::string_view(id)); }
  static int KillAll(bool complete = false) { return Manager().KillAll(complete); }
  template <class K>
  static int Count(const K& targetOrId) { return Manager().Count(targetOrId); }
  static int Count(const char* id) { return Manager().Count(std::string_view(id)); }
};

}  // namespace av
