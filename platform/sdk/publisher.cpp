/*
 * Runs simulated adverts, purchases, an event log and haptic pulses from one per-frame step, and
 * draws and hit-tests their cards. Each frame the input stage passes real time to
 * Publisher::Update, which ends an advert whose time is up, retries a waiting interstitial and
 * sends due pulses; if a card is then open, a press goes to HandleTap and the game clock pauses.
 * Waits and countdowns use the real time last given to Update, while the logged records carry game
 * time. Pending state is moved out and cleared before completion callbacks run, so a callback may
 * start another advert or purchase.
 */
#include "platform/sdk/publisher.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/input/input.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text.h"
#include "platform/time/clock.h"

namespace av {

using nlohmann::json;

// ---- settings

PublisherSettings LoadPublisherSettings(const std::filesystem::path& file, std::string* error) {
  PublisherSettings s;
  // Returns fresh defaults rather than `s`, so one bad value discards the fields already read: the
  // result is either the whole file or none of it.
  auto fail = [&](const std::string& why) {
    if (error) *error = file.string() + ": " + why + "; using the default publisher settings";
    return PublisherSettings{};
  };
  std::ifstream in(file);
  if (!in) return fail("no file found");
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // check turns into the defaults.
  json j = json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  // An absent key counts as success and leaves the default in place; only a value of the wrong
  // type or outside lo..hi fails. Both bounds are allowed, so 0 and 3600 pass below.
  auto num = [&](const char* key, double& out, double lo, double hi) {
    if (!j.contains(key)) return true;
    if (!j[key].is_number() || j[key].get<double>() < lo || j[key].get<double>() > hi) return false;
    out = j[key].get<double>();
    return true;
  };
  if (j.contains("removeAdsProductId")) {
    if (!j["removeAdsProductId"].is_string() || j["removeAdsProductId"].get<std::string>().empty())
      return fail("/removeAdsProductId: expected a non-empty text");
    s.removeAdsProductId = j["removeAdsProductId"].get<std::string>();
  }
  // Pairs each key with a pointer into `s`, so a new duration setting needs one more row here and
  // gets the same range check.
  for (auto [key, field] : {std::pair{"advertSeconds", &s.advertSeconds},
                            std::pair{"rewardedLoadSeconds", &s.rewardedLoadSeconds},
                            std::pair{"interstitialLoadSeconds", &s.interstitialLoadSeconds},
                            std::pair{"interstitialIntervalSeconds", &s.interstitialIntervalSeconds},
                            std::pair{"interstitialSessionGraceSeconds", &s.interstitialSessionGraceSeconds},
                            std::pair{"interstitialWaitSeconds", &s.interstitialWaitSeconds}})
    if (!num(key, *field, 0, 3600)) return fail(std::string("/") + key + ": expected seconds from 0 to 3600");
  if (error) error->clear();
  return s;
}

const char* AdKindName(AdKind k) { return k == AdKind::Rewarded ? "rewarded" : "interstitial"; }

// ---- purchases

PurchaseService::PurchaseService(std::vector<std::string> products, PrefsStore* store)
    : products_(std::move(products)), store_(store) {}

PrefsStore& PurchaseService::Store() const { return store_ ? *store_ : Prefs(); }

// Ids count up from 1 and are not reused, so an old id cannot remove a later listener.
int PurchaseService::AddListener(const std::string& productId, std::function<void(const std::string&)> onBought) {
  listeners_.push_back({nextId_, productId, std::move(onBought)});
  return nextId_++;
}

// An unknown id does nothing. A listener removed while Buy is calling listeners can still be
// called in that round, because Buy walks a copy.
void PurchaseService::RemoveListener(int id) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id; });
}

// Refusals are logged too, with their reason. The unknown-product check comes before the forced
// failure, so an unknown product is reported as such even when purchases are set to fail.
bool PurchaseService::Buy(const std::string& productId) {
  const double t = GameClock().time();
  if (std::find(products_.begin(), products_.end(), productId) == products_.end()) {
    records_.push_back({productId, t, false, "unknown product"});
    return false;
  }
  if (fail_) {
    records_.push_back({productId, t, false, "purchase failed"});
    return false;
  }
  // The flag and the record are written before the listeners run, so a listener that calls Owns or
  // reads records() already sees the purchase.
  Store().SetInt(OwnedKey(productId), 1);
  records_.push_back({productId, t, true, ""});
  auto listeners = listeners_;  // a listener may add or remove listeners
  for (auto& l : listeners)
    if (l.productId == productId && l.fn) l.fn(productId);
  return true;
}

bool PurchaseService::Owns(const std::string& productId) const {
  return Store().GetInt(OwnedKey(productId), 0) == 1;
}

// An empty pending_ means that no card is open. A second request while a card is open is refused
// without a record; an unknown product is refused with one.
bool PurchaseService::BeginPurchase(const std::string& productId) {
  if (!pending_.empty()) return false;
  if (std::find(products_.begin(), products_.end(), productId) == products_.end()) {
    records_.push_back({productId, GameClock().time(), false, "unknown product"});
    return false;
  }
  pending_ = productId;
  return true;
}

bool PurchaseService::Confirm() {
  if (pending_.empty()) return false;
  // Clears pending_ before buying, so the card is already closed when listeners run and one of
  // them may open the next. The card closes even if Buy then fails.
  const std::string product = std::exchange(pending_, std::string());
  return Buy(product);
}

void PurchaseService::Cancel() {
  if (pending_.empty()) return;
  records_.push_back({std::exchange(pending_, std::string()), GameClock().time(), false, "cancelled"});
}

// ---- adverts

AdService::AdService(const PublisherSettings& settings, PurchaseService& purchases)
    : settings_(settings),
      purchases_(purchases),
      rewardedReadyAt_(settings.rewardedLoadSeconds),
      interstitialReadyAt_(settings.interstitialLoadSeconds) {}

bool AdService::AdvertsShown() const { return !purchases_.Owns(settings_.removeAdsProductId); }

namespace {
constexpr double kTimeSlack = 1e-6;  // frame times summed in floating point land a hair early
}

// Remove-ads ownership, the hold and the session grace play no part here: they restrict
// interstitials only.
bool AdService::IsRewardedReady() const { return !current_ && now_ + kTimeSlack >= rewardedReadyAt_; }

// Covers loading and the interval, but not ownership, the hold or the session grace. With the
// default settings this turns true at 2 s, while ShowInterstitial still answers "session start"
// until 120 s.
bool AdService::IsInterstitialReady() const {
  return !current_ && now_ + kTimeSlack >= interstitialReadyAt_ &&
         now_ - lastInterstitialEnd_ + kTimeSlack >= settings_.interstitialIntervalSeconds;
}

std::optional<AdKind> AdService::showingKind() const {
  if (!current_) return std::nullopt;
  return current_->kind;
}

double AdService::remainingSeconds() const { return current_ ? std::max(0.0, current_->end - now_) : 0.0; }

// Counts refused requests as well as shown ones. A request that waited counts once, since
// UpdateWaiting rewrites its record instead of adding another.
int AdService::requestCount(AdKind kind) const {
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [kind](const AdRequestRecord& r) {
    return r.kind == kind;
  }));
}

void AdService::Request(AdKind kind, bool shown, std::string reason) {
  requests_.push_back({kind, GameClock().time(), shown, std::move(reason)});
}

bool AdService::ShowRewarded(std::function<void(bool)> onDone) {
  // IsRewardedReady is also false while an advert shows; testing that first gives the log the more
  // exact reason. The comma form logs the refusal and then returns false.
  if (current_) return Request(AdKind::Rewarded, false, "advert showing"), false;
  if (!IsRewardedReady()) return Request(AdKind::Rewarded, false, "not ready"), false;
  // Logged before Begin, which in the at-once watch modes runs onDone before returning; any
  // request made from onDone then lands after this one in the log.
  Request(AdKind::Rewarded, true, "");
  Begin(AdKind::Rewarded, std::move(onDone));
  return true;
}

// The order of the tests decides which reason is logged when several apply. Example with the
// defaults: after an interstitial ends at 200 s, the next is "not ready" until 202 s, "paced"
// until 320 s, then allowed.
const char* AdService::InterstitialPacing() const {
  if (!AdvertsShown()) return "adverts removed";
  if (current_) return "advert showing";
  if (now_ + kTimeSlack < interstitialReadyAt_) return "not ready";
  // The grace is compared with now_ itself, so it is measured from zero on the clock passed to
  // Update, not from when this service was built.
  if (now_ + kTimeSlack < settings_.interstitialSessionGraceSeconds) return "session start";
  if (now_ - lastInterstitialEnd_ + kTimeSlack < settings_.interstitialIntervalSeconds) return "paced";
  return nullptr;
}

void AdService::BeginInterstitial(std::function<void()> onClosed) {
  // Adapts the callback to the shared Begin/Finish path by dropping the watched flag; the inner
  // test allows an empty onClosed.
  Begin(AdKind::Interstitial, [fn = std::move(onClosed)](bool) {
    if (fn) fn();
  });
}

bool AdService::ShowInterstitial(std::function<void()> onClosed) {
  if (!AdvertsShown()) return Request(AdKind::Interstitial, false, "adverts removed"), false;
  if (current_) return Request(AdKind::Interstitial, false, "advert showing"), false;
  // The hold is asked before the pacing, so a held request waits even if the pacing would refuse
  // it now; UpdateWaiting checks the pacing once the hold clears.
  const std::string held = hold_ ? hold_() : std::string();
  if (!held.empty()) {
    if (waiting_) return Request(AdKind::Interstitial, false, "already waiting"), false;
    Request(AdKind::Interstitial, false, "waiting: " + held);
    // Keeps the record's index, not a pointer, because requests_ may reallocate as it grows.
    // Example: held at 130 s with a 10 s wait, the request expires at 140 s.
    waiting_ = Waiting{requests_.size() - 1, now_ + settings_.interstitialWaitSeconds, std::move(onClosed), held};
    return false;
  }
  if (const char* reason = InterstitialPacing()) return Request(AdKind::Interstitial, false, reason), false;
  Request(AdKind::Interstitial, true, "");
  BeginInterstitial(std::move(onClosed));
  return true;
}

// Settles the one waiting request by rewriting its original log record. Once the hold clears it
// gets a single pacing check: it is either shown or dropped, and a dropped request never calls
// onClosed.
void AdService::UpdateWaiting() {
  if (!waiting_) return;
  const std::string held = hold_ ? hold_() : std::string();
  AdRequestRecord& record = requests_[waiting_->record];
  if (!held.empty()) {
    waiting_->why = held;
    // Before the deadline the request stays queued and its logged reason keeps the "waiting: "
    // text from when it was made.
    if (now_ + kTimeSlack < waiting_->until) return;
    record.reason = "held back: " + held;
    waiting_.reset();
    return;
  }
  // Emptied before the advert begins, because in the at-once modes onClosed runs inside
  // BeginInterstitial and may queue a new wait, which a later reset would erase.
  Waiting w = std::move(*waiting_);
  waiting_.reset();
  if (const char* reason = InterstitialPacing()) {
    record.reason = reason;
    return;
  }
  // `record` refers into requests_, so it must be updated before BeginInterstitial: a callback
  // there can add requests and move the storage.
  record.shown = true;
  record.reason.clear();
  BeginInterstitial(std::move(w.onClosed));
}

void AdService::Begin(AdKind kind, std::function<void(bool)> onDone) {
  shows_.push_back({kind, GameClock().time()});
  // Stores the index of the show record just added, so that Finish can fill in its end time and
  // watched flag.
  current_ = Showing{kind, now_, now_ + settings_.advertSeconds, std::move(onDone), shows_.size() - 1};
  // Both at-once modes finish here, so the completion callback has already run when ShowRewarded
  // or ShowInterstitial returns true.
  if (mode_ == AdWatchMode::CloseAtOnce) Finish(false);
  else if (mode_ == AdWatchMode::FinishAtOnce) Finish(true);
}

void AdService::Finish(bool watched) {
  if (!current_) return;
  // Taken out of current_ first, so that during the callback no advert is showing and a new one
  // may begin without being overwritten.
  Showing s = std::move(*current_);
  current_.reset();
  shows_[s.record].endTime = GameClock().time();
  shows_[s.record].watched = watched;
  // Loading restarts only for the kind that ended, and before the callback. Example: a rewarded
  // advert ending at 50 s with a 2 s load is ready again at 52 s, so asking for another from its
  // own onDone gives "not ready".
  if (s.kind == AdKind::Rewarded) rewardedReadyAt_ = now_ + settings_.rewardedLoadSeconds;
  else {
    interstitialReadyAt_ = now_ + settings_.interstitialLoadSeconds;
    lastInterstitialEnd_ = now_;
  }
  if (s.onDone) s.onDone(watched);
}

void AdService::Close() {
  // Uses the same slack as Update, so a press just as the time runs out counts as watched.
  if (current_) Finish(now_ + kTimeSlack >= current_->end);
}

void AdService::Update(double now) {
  now_ = now;
  // Ends a finished advert before looking at the waiting request; otherwise a hold clearing in the
  // same frame would drop that request as "advert showing".
  if (current_ && now_ + kTimeSlack >= current_->end) Finish(true);
  UpdateWaiting();
}

// ---- analytics

Analytics::Analytics(std::filesystem::path logFile) : file_(std::move(logFile)) {}

// Remembers the island because GameFinished is not told which one it ends.
void Analytics::GameStarted(int island) {
  island_ = island;
  Append({"game_started", island, std::nullopt, GameClock().time()});
}

void Analytics::GameFinished(bool won) { Append({"game_finished", island_, won, GameClock().time()}); }

void Analytics::Append(const Event& e) {
  // Stored in memory first, so no file problem below can lose the event for events().
  events_.push_back(e);
  if (file_.empty()) return;
  json line = {{"event", e.name}, {"island", e.island}, {"time", e.time}};
  if (e.won) line["won"] = *e.won;
  std::error_code ec;
  // Passing an error code keeps a failed directory creation from throwing; the trouble then shows
  // up as a file that cannot be opened.
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  std::ofstream out(file_, std::ios::app);
  if (out) out << line.dump() << '\n';
  if (!out) {
    std::string msg = "analytics: cannot write " + file_.string() + "; events are kept in memory only";
    // Prints only when the message changes, so a lasting failure is reported once. A successful
    // write clears it, which lets a later failure print again.
    if (writeError_ != msg) std::fprintf(stderr, "%s\n", msg.c_str());
    writeError_ = msg;
  } else {
    writeError_.clear();
  }
}

// ---- haptics

void Haptics::PlaySuccess() {
  taps_.push_back({"success", GameClock().time()});
  // Queues pulses only when a device exists, though the tap is logged either way. Played at 10 s,
  // they fall at 10, 10.12 and 10.24 s with low/high strengths 0.3/0.5, 0.5/0.75 and 0.7/1.0, each
  // lasting 70 ms.
  if (device_)
    for (int i = 0; i < 3; ++i) pending_.push_back({now_ + i * 0.12, 0.3f + 0.2f * i, 0.5f + 0.25f * i, 70});
}

void Haptics::PlaySoftImpact() {
  taps_.push_back({"soft", GameClock().time()});
  if (device_) pending_.push_back({now_, 0.15f, 0.25f, 35});
}

void Haptics::Update(double now) {
  now_ = now;
  if (!device_) {
    // Drops pulses left from a removed device, so they do not all fire at once when another is
    // set.
    pending_.clear();
    return;
  }
  // The predicate sends each due pulse as it marks it for removal, so none is sent twice. After a
  // long frame, several overdue pulses go out in the same call.
  std::erase_if(pending_, [&](const Pulse& p) {
    if (p.at > now_ + 1e-9) return false;
    device_->Rumble(p.low, p.high, p.ms);
    return true;
  });
}

// ---- drawing

namespace {

void Solid(Overlay2D& out, Vec2 min, Vec2 max, Color c) {
  Quad2D q;
  q.min = min;
  q.max = max;
  q.color = c;
  out.Add(q);
}

// Without a default font the text is skipped, while the card's boxes and buttons are still drawn.
void Label(Overlay2D& out, const std::string& text, Vec2 min, Vec2 max, float size, Color c) {
  if (!Font::Default()) return;
  TextSettings ts;
  ts.fontSize = size;
  ts.hAlign = HAlign::Center;
  ts.vAlign = VAlign::Middle;
  ts.richText = false;
  ts.color = c;
  AppendTextQuads(LayoutText(text, max - min, ts), min, 1.0f, Color::White(), out);
}

// `unit` is one hundredth of the screen's shorter side; text sizes and margins are multiples of
// it, so they scale with the screen.
struct Card {
  Vec2 min, max;
  float unit;
};
// Centres a card 84% of the screen wide and 60% high. On 1080 x 1920, unit is 10.8 and the card
// runs from (86.4, 384) to (993.6, 1536).
Card CardIn(Vec2 screen) {
  float unit = std::min(screen.x, screen.y) / 100.0f;
  Vec2 c = screen * 0.5f;
  Vec2 half{screen.x * 0.42f, screen.y * 0.3f};
  return {c - half, c + half, unit};
}
// Used for both drawing and hit-testing, so the visible button and its tap area stay the same. It
// is 12 units square, set 2 units in from the card's top right corner: 129.6 and 21.6 pixels on a
// 1080 x 1920 screen.
PixelRect CloseRect(Vec2 screen) {
  Card k = CardIn(screen);
  float s = k.unit * 12;
  return {{k.max.x - s - k.unit * 2, k.max.y - s - k.unit * 2}, {k.max.x - k.unit * 2, k.max.y - k.unit * 2}};
}
void CloseButton(Overlay2D& out, Vec2 screen) {
  PixelRect r = CloseRect(screen);
  Solid(out, r.min, r.max, {0.85f, 0.25f, 0.25f, 1});
  Vec2 c = r.Center();
  // Both are half sizes, measured out from the centre: a 100 pixel button gets bars 70 long and 12
  // thick, turned to opposite angles to form the cross.
  float len = (r.max.x - r.min.x) * 0.35f, thick = (r.max.x - r.min.x) * 0.06f;
  for (float angle : {45.0f, -45.0f}) {
    Quad2D q;
    q.min = {c.x - len, c.y - thick};
    q.max = {c.x + len, c.y + thick};
    q.color = Color::White();
    q.rotation = angle;
    out.Add(q);
  }
}

}  // namespace

PixelRect AdService::CloseButtonRect(Vec2 screen) const { return CloseRect(screen); }

void AdService::Draw(Overlay2D& out, Vec2 screen) const {
  if (!current_) return;
  Solid(out, {0, 0}, screen, {0, 0, 0, 0.85f});
  Card k = CardIn(screen);
  const bool rewarded = current_->kind == AdKind::Rewarded;
  Solid(out, k.min, k.max, rewarded ? Color{0.2f, 0.45f, 0.8f, 1} : Color{0.35f, 0.6f, 0.3f, 1});
  const float h = k.max.y - k.min.y;
  Label(out, rewarded ? "Rewarded advert" : "Advert", {k.min.x, k.max.y - h * 0.3f}, {k.max.x, k.max.y - h * 0.1f},
        k.unit * 7, Color::White());
  // Rounds up, so 4.2 s left reads 5 and 0 appears only when the time is up. The small subtraction
  // keeps a remainder a hair above 3 from reading 4.
  int secs = int(std::ceil(remainingSeconds() - 1e-9));
  Label(out, (rewarded ? "Reward in " : "Ends in ") + std::to_string(secs), {k.min.x, k.min.y + h * 0.35f},
        {k.max.x, k.min.y + h * 0.6f}, k.unit * 6, Color::White());
  // Progress bar.
  float frac = settings_.advertSeconds > 0
                   ? float(std::clamp((now_ - current_->start) / settings_.advertSeconds, 0.0, 1.0))
                   : 1.0f;
  Vec2 barMin{k.min.x + k.unit * 6, k.min.y + h * 0.15f}, barMax{k.max.x - k.unit * 6, k.min.y + h * 0.15f + k.unit * 3};
  Solid(out, barMin, barMax, {0, 0, 0, 0.4f});
  // The white fill grows from the left: 2.5 s into a 5 s advert it covers half the bar. An advert
  // length of 0 skips the division and shows a full bar.
  Solid(out, barMin, {barMin.x + (barMax.x - barMin.x) * frac, barMax.y}, Color::White());
  CloseButton(out, screen);
}

namespace {

// The purchase card's two buttons, side by side near its bottom.
PixelRect PurchaseButtonRect(Vec2 screen, bool buy) {
  Card k = CardIn(screen);
  // The 18 units are a 6 unit margin on each side and a 6 unit gap between the buttons. On 1080 x
  // 1920 each is 356.4 pixels wide: Buy spans x 151.2 to 507.6, Cancel 572.4 to 928.8.
  const float w = (k.max.x - k.min.x - k.unit * 18) * 0.5f, h = k.unit * 14;
  const float x0 = buy ? k.min.x + k.unit * 6 : k.min.x + k.unit * 12 + w;
  const float y0 = k.min.y + k.unit * 6;
  return {{x0, y0}, {x0 + w, y0 + h}};
}

void DrawPurchaseCard(Overlay2D& out, Vec2 screen) {
  Solid(out, {0, 0}, screen, {0, 0, 0, 0.6f});
  Card k = CardIn(screen);
  Solid(out, k.min, k.max, {0.98f, 0.95f, 0.88f, 1});
  const float h = k.max.y - k.min.y;
  const Color ink{0.23f, 0.18f, 0.15f, 1};
  Label(out, "Remove adverts", {k.min.x, k.max.y - h * 0.3f}, {k.max.x, k.max.y - h * 0.08f}, k.unit * 7, ink);
  Label(out, "No more adverts between plays.\nAdverts you ask for, for a reward,\nstay available.",
        {k.min.x + k.unit * 4, k.min.y + h * 0.38f}, {k.max.x - k.unit * 4, k.max.y - h * 0.32f}, k.unit * 4.2f, ink);
  Label(out, "Store purchase (simulated on this device)", {k.min.x, k.min.y + h * 0.26f},
        {k.max.x, k.min.y + h * 0.36f}, k.unit * 3.2f, {0.45f, 0.4f, 0.35f, 1});
  for (bool buy : {true, false}) {
    // HandleTap and ButtonRect use this same rectangle, so moving a button there moves its tap
    // area as well.
    PixelRect r = PurchaseButtonRect(screen, buy);
    Solid(out, r.min, r.max, buy ? Color{0.17f, 0.81f, 0.55f, 1} : Color{1, 0.42f, 0.42f, 1});
    Label(out, buy ? "Buy" : "Cancel", r.min, r.max, k.unit * 5.5f, Color::White());
  }
}

}  // namespace

PixelRect PublisherSettingsPanel::CloseButtonRect(Vec2 screen) const { return CloseRect(screen); }

void PublisherSettingsPanel::Draw(Overlay2D& out, Vec2 screen) const {
  if (!open_) return;
  Solid(out, {0, 0}, screen, {0, 0, 0, 0.6f});
  Card k = CardIn(screen);
  Solid(out, k.min, k.max, {0.93f, 0.93f, 0.95f, 1});
  const float h = k.max.y - k.min.y;
  Label(out, "Privacy & adverts", {k.min.x, k.max.y - h * 0.3f}, {k.max.x, k.max.y - h * 0.1f}, k.unit * 6,
        {0.15f, 0.15f, 0.2f, 1});
  Label(out, "Adverts are simulated on this device.\nNo data leaves it.", {k.min.x + k.unit * 4, k.min.y + h * 0.3f},
        {k.max.x - k.unit * 4, k.min.y + h * 0.65f}, k.unit * 4, {0.25f, 0.25f, 0.3f, 1});
  CloseButton(out, screen);
}

// ---- the services together

Publisher::Publisher(PublisherSettings settings, std::filesystem::path dataDir, PrefsStore* store)
    : purchases({settings.removeAdsProductId}, store),
      ads(settings, purchases),
      analytics(dataDir.empty() ? std::filesystem::path{} : dataDir / Analytics::kFileName),
      settings_(std::move(settings)) {}

// Tests the cards in the reverse of the order Draw paints them, so the topmost open card takes the
// tap and those beneath it see nothing. A new card needs a place in Draw, HandleTap, ButtonRect
// and overlayOpen.
bool Publisher::HandleTap(Vec2 p, Vec2 screen) {
  if (ads.showing()) {
    if (ads.CloseButtonRect(screen).Contains(p)) ads.Close();
    return true;
  }
  if (purchases.cardOpen()) {
    if (PurchaseButtonRect(screen, true).Contains(p)) purchases.Confirm();
    else if (PurchaseButtonRect(screen, false).Contains(p)) purchases.Cancel();
    return true;
  }
  if (settingsPanel.isOpen()) {
    if (settingsPanel.CloseButtonRect(screen).Contains(p)) settingsPanel.Close();
    return true;
  }
  return false;
}

std::optional<PixelRect> Publisher::ButtonRect(const std::string& name, Vec2 screen) const {
  // Follows the order of HandleTap, so a covered card's button yields nothing and a scripted tap
  // cannot aim at it.
  if (ads.showing()) {
    if (name == "AdvertCloseButton") return ads.CloseButtonRect(screen);
    return std::nullopt;
  }
  if (purchases.cardOpen()) {
    if (name == "PurchaseBuyButton") return PurchaseButtonRect(screen, true);
    if (name == "PurchaseCancelButton") return PurchaseButtonRect(screen, false);
    return std::nullopt;
  }
  if (name == "PublisherSettingsClose" && settingsPanel.isOpen()) return settingsPanel.CloseButtonRect(screen);
  return std::nullopt;
}

void Publisher::Update(double realNow) {
  // Adverts go first: a haptic played from an advert's callback is stamped with the previous
  // frame's time, so its first pulse is due and goes out in the haptics step just below.
  ads.Update(realNow);
  haptics.Update(realNow);
}

void Publisher::Draw(Overlay2D& out, Vec2 screen) const {
  settingsPanel.Draw(out, screen);
  if (purchases.cardOpen()) DrawPurchaseCard(out, screen);
  ads.Draw(out, screen);  // an advert covers everything
}

namespace {
// A plain pointer that owns nothing: whoever sets it must keep the Publisher alive while it is in
// use, or set nullptr first.
Publisher* gPublisher = nullptr;
}
Publisher* GamePublisher() { return gPublisher; }
void SetGamePublisher(Publisher* p) { gPublisher = p; }

void PublisherSystem::InputStage::BeginFrame(Scene& s) {
  Publisher& p = owner.publisher_;
  // Uses real time because an open card pauses the game clock, and a countdown on that clock would
  // never end. It runs before the overlay check, so an advert expiring this frame no longer takes
  // the press.
  p.Update(s.clock().realTime());
  if (p.overlayOpen()) {
    InputSystem& input = GameInput();
    if (input.frame().pointerDown) p.HandleTap(input.frame().pointer, owner.screen_);
    // Captured even if the tap has just closed the card, so the press that closes it does not also
    // act on what lies underneath.
    input.CapturePointer();
  }
  // Asks overlayOpen() again, since the tap may have closed the last card; the pause then ends in
  // this same frame.
  s.clock().setPaused(p.overlayOpen());
}

void PublisherSystem::EndFrame(Scene&) {
  // With no overlay set nothing is drawn, yet the input stage still takes presses and pauses while
  // a card is open.
  if (overlay_) overlay_->Paint([this, screen = screen_](Overlay2D& out) { publisher_.Draw(out, screen); });
}

// ---- dump

void DumpSdk(const Publisher& p, json& state) {
  json requested = json::array(), shown = json::array();
  for (const auto& r : p.ads.requests())
    requested.push_back({{"kind", AdKindName(r.kind)}, {"time", r.time}, {"shown", r.shown}, {"reason", r.reason}});
  for (const auto& s : p.ads.shows()) {
    json j = {{"kind", AdKindName(s.kind)}, {"start", s.startTime}, {"watched", s.watched}};
    // A negative end time marks an advert still showing, written as null so readers do not mistake
    // -1 for a time.
    if (s.endTime >= 0) j["end"] = s.endTime;
    else j["end"] = nullptr;
    shown.push_back(std::move(j));
  }
  // Replaces only the keys written in this function; anything else already in `state` is left
  // alone.
  state["adverts"] = {{"requested", std::move(requested)},
                      {"shown", std::move(shown)},
                      {"showing", p.ads.showing()},
                      {"rewardedReady", p.ads.IsRewardedReady()},
                      {"waiting", p.ads.interstitialWaiting()},
                      {"interstitialsRequested", p.ads.requestCount(AdKind::Interstitial)},
                      {"removed", !p.ads.AdvertsShown()}};
  json events = json::array();
  for (const auto& e : p.analytics.events()) {
    json j = {{"event", e.name}, {"island", e.island}, {"time", e.time}};
    if (e.won) j["won"] = *e.won;
    events.push_back(std::move(j));
  }
  state["analytics"] = std::move(events);
  json taps = json::array();
  for (const auto& t : p.haptics.taps()) taps.push_back({{"name", t.name}, {"time", t.time}});
  state["haptics"] = std::move(taps);
  json buys = json::array();
  for (const auto& r : p.purchases.records())
    buys.push_back({{"product", r.productId}, {"time", r.time}, {"bought", r.bought}, {"reason", r.reason}});
  state["purchases"] = std::move(buys);
  state["purchaseCard"] = p.purchases.cardOpen() ? json(p.purchases.pendingProduct()) : json(nullptr);
}

}  // namespace av
