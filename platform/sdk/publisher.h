#pragma once
// The publisher services, simulated locally: adverts (rewarded and interstitial, shown as a card on
// the screen overlay with a countdown and a close button), the analytics log, the remove-ads
// purchase, the publisher's settings panel, and haptics.
//
// Everything runs on the main loop. PublisherSystem (a SceneSystem) advances the advert and haptic
// timers once a frame in real time and draws the open card or panel into the overlay it is given;
// taps reach it through HandleTap (the app passes pointer presses first to it while a card is open).
// Completion callbacks are called from those frame steps or from the tap, never from elsewhere.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/render/draw2d.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace av {

class PrefsStore;

// content/Settings/Publisher.json
struct PublisherSettings {
  std::string removeAdsProductId = "ambervoss.removeads";
  double advertSeconds = 5;             // length of a shown advert (real time)
  double rewardedLoadSeconds = 2;       // a rewarded advert is ready this long after start / the last one
  double interstitialLoadSeconds = 2;
  double interstitialIntervalSeconds = 120;      // least time between the end of one interstitial and the next
  double interstitialSessionGraceSeconds = 120;  // no interstitial this long after the game started
  double interstitialWaitSeconds = 10;  // a request the game holds back waits this long at most
};
// Reads the settings; a missing or malformed file gives the defaults and a message in `error`.
PublisherSettings LoadPublisherSettings(const std::filesystem::path& file, std::string* error = nullptr);

// How a shown advert ends: counted down in real time (the close button ends it early), closed at
// once (not watched to the end), or finished at once (watched to the end).
enum class AdWatchMode { Countdown, CloseAtOnce, FinishAtOnce };

enum class AdKind { Rewarded, Interstitial };
const char* AdKindName(AdKind k);

struct AdRequestRecord {
  AdKind kind;
  double time;           // game time
  bool shown;
  // Why not shown: "not ready", "adverts removed", "advert showing", "session start" (the game's
  // first minutes), "paced" (too soon after the last one), "waiting: <why>" (held back by the game,
  // still waiting), "held back: <why>" (the wait ran out), "already waiting".
  std::string reason;
};
struct AdShowRecord {
  AdKind kind;
  double startTime;      // game time
  double endTime = -1;   // -1 while showing
  bool watched = false;  // watched to the end
};

// Screen rectangle in pixels (origin bottom left).
struct PixelRect {
  Vec2 min{0, 0}, max{0, 0};
  bool Contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
  Vec2 Center() const { return (min + max) * 0.5f; }
};

class PurchaseService {
 public:
  // The flag of an owned product is the preferences key "purchase_" + product identifier.
  static std::string OwnedKey(const std::string& productId) { return "purchase_" + productId; }

  // `store` null: the game's store (Prefs()).
  PurchaseService(std::vector<std::string> products, PrefsStore* store = nullptr);
  // Listeners of one product are called, in the order added, when it is bought.
  int AddListener(const std::string& productId, std::function<void(const std::string&)> onBought);
  void RemoveListener(int id);
  // Buys a known product: stores its flag and calls its listeners (again, when already owned).
  // False, changing nothing, for an unknown product or when purchases are set to fail.
  bool Buy(const std::string& productId);
  bool Owns(const std::string& productId) const;
  void SetPurchasesFail(bool fail) { fail_ = fail; }

  // The store's own purchase flow: a card asks the player to confirm (Confirm buys as Buy does,
  // Cancel leaves everything as it was). False, opening nothing, for an unknown product or while a
  // card is open.
  bool BeginPurchase(const std::string& productId);
  bool cardOpen() const { return !pending_.empty(); }
  const std::string& pendingProduct() const { return pending_; }
  bool Confirm();
  void Cancel();
  struct Record {
    std::string productId;
    double time;
    bool bought;
    std::string reason;
  };
  const std::vector<Record>& records() const { return records_; }

 private:
  PrefsStore& Store() const;
  std::vector<std::string> products_;
  PrefsStore* store_;
  struct Listener {
    int id;
    std::string productId;
    std::function<void(const std::string&)> fn;
  };
  std::vector<Listener> listeners_;
  std::vector<Record> records_;
  int nextId_ = 1;
  bool fail_ = false;
  std::string pending_;  // the product the open card offers
};

class AdService {
 public:
  AdService(const PublisherSettings& settings, PurchaseService& purchases);

  bool IsRewardedReady() const;
  // Shows a rewarded advert; `onDone(watchedToEnd)` is called once when it ends. False (and no
  // call) when none is ready.
  bool ShowRewarded(std::function<void(bool watchedToEnd)> onDone);
  bool IsInterstitialReady() const;
  // Shows an interstitial when one is ready, adverts are not removed and the pacing allows;
  // `onClosed` is called when it ends. False when not shown now. While the game holds
  // interstitials back (SetInterstitialHold), the request waits instead, at most
  // interstitialWaitSeconds, and is shown once the hold clears if the pacing still allows.
  bool ShowInterstitial(std::function<void()> onClosed = {});
  // The game's say: a non-empty reason ("popup open", "message on screen") holds interstitials back.
  void SetInterstitialHold(std::function<std::string()> hold) { hold_ = std::move(hold); }
  bool interstitialWaiting() const { return waiting_.has_value(); }
  // False once the remove-ads product is owned (interstitials stop; rewarded adverts stay).
  bool AdvertsShown() const;

  bool showing() const { return current_.has_value(); }
  std::optional<AdKind> showingKind() const;
  double remainingSeconds() const;  // of the advert showing
  // The close button: ends the advert showing (watched to the end only if its time is up).
  void Close();
  void SetWatchMode(AdWatchMode m) { mode_ = m; }
  AdWatchMode watchMode() const { return mode_; }

  // Advances the countdown to the real time `now` (seconds, as Clock::realTime()).
  void Update(double now);
  void Draw(Overlay2D& out, Vec2 screen) const;
  PixelRect CloseButtonRect(Vec2 screen) const;

  const std::vector<AdRequestRecord>& requests() const { return requests_; }
  int requestCount(AdKind kind) const;
  const std::vector<AdShowRecord>& shows() const { return shows_; }

 private:
  struct Showing {
    AdKind kind;
    double start, end;
    std::function<void(bool)> onDone;
    std::size_t record;
  };
  struct Waiting {
    std::size_t record;
    double until;
    std::function<void()> onClosed;
    std::string why;
  };
  void Request(AdKind kind, bool shown, std::string reason);
  void Begin(AdKind kind, std::function<void(bool)> onDone);
  void Finish(bool watched);
  // Why an interstitial cannot be shown now by the pacing (nullptr: it can).
  const char* InterstitialPacing() const;
  void BeginInterstitial(std::function<void()> onClosed);
  void UpdateWaiting();

  PublisherSettings settings_;
  PurchaseService& purchases_;
  AdWatchMode mode_ = AdWatchMode::Countdown;
  double now_ = 0;
  double rewardedReadyAt_, interstitialReadyAt_;
  double lastInterstitialEnd_ = -1e9;
  std::optional<Showing> current_;
  std::function<std::string()> hold_;
  std::optional<Waiting> waiting_;
  std::vector<AdRequestRecord> requests_;
  std::vector<AdShowRecord> shows_;
};

// The analytics log: kept in memory and appended, one JSON object a line, to a file.
class Analytics {
 public:
  static constexpr const char* kFileName = "analytics.log";
  // `logFile` empty: memory only.
  explicit Analytics(std::filesystem::path logFile = {});
  void GameStarted(int island);
  void GameFinished(bool won);
  struct Event {
    std::string name;   // "game_started" / "game_finished"
    int island;         // the island started (for a finish: the last one started, 0 if none)
    std::optional<bool> won;
    double time;        // game time
  };
  const std::vector<Event>& events() const { return events_; }
  const std::filesystem::path& file() const { return file_; }
  // The last problem writing the file ("" when none); events are kept in memory regardless.
  const std::string& writeError() const { return writeError_; }

 private:
  void Append(const Event& e);
  std::filesystem::path file_;
  std::vector<Event> events_;
  int island_ = 0;
  std::string writeError_;
};

// A rumble motor (a game controller); the desktop's stand-in for a phone's vibration.
class RumbleDevice {
 public:
  virtual ~RumbleDevice() = default;
  virtual void Rumble(float low, float high, int milliseconds) = 0;
};
// The first SDL game controller or joystick that can rumble, or nullptr.
std::unique_ptr<RumbleDevice> OpenSdlRumble();

class Haptics {
 public:
  struct Tap {
    std::string name;  // "success" / "soft"
    double time;       // game time
  };
  void PlaySuccess();     // three quick pulses, rising
  void PlaySoftImpact();  // one light pulse
  const std::vector<Tap>& taps() const { return taps_; }
  void SetDevice(std::unique_ptr<RumbleDevice> d) { device_ = std::move(d); }
  bool hasDevice() const { return device_ != nullptr; }
  // Sends due pulses of a pattern to the device (real time).
  void Update(double now);

 private:
  struct Pulse {
    double at;
    float low, high;
    int ms;
  };
  std::vector<Tap> taps_;
  std::vector<Pulse> pending_;
  std::unique_ptr<RumbleDevice> device_;
  double now_ = 0;
};

// The publisher's own settings panel: a card with a close button.
class PublisherSettingsPanel {
 public:
  void Open() { open_ = true; ++opened_; }
  void Close() { open_ = false; }
  bool isOpen() const { return open_; }
  int timesOpened() const { return opened_; }
  void Draw(Overlay2D& out, Vec2 screen) const;
  PixelRect CloseButtonRect(Vec2 screen) const;

 private:
  bool open_ = false;
  int opened_ = 0;
};

// All the services together, as the game reaches them.
class Publisher {
 public:
  // `dataDir` empty: no analytics file. `store` null: the game's preferences store.
  Publisher(PublisherSettings settings, std::filesystem::path dataDir, PrefsStore* store = nullptr);

  const PublisherSettings& settings() const { return settings_; }
  PurchaseService purchases;
  AdService ads;
  Analytics analytics;
  Haptics haptics;
  PublisherSettingsPanel settingsPanel;

  // The remove-ads purchase (its product identifier comes from the settings): bought at once, or
  // through the store's card that asks the player first.
  void BuyRemoveAds() { purchases.Buy(settings_.removeAdsProductId); }
  bool BeginRemoveAdsPurchase() { return purchases.BeginPurchase(settings_.removeAdsProductId); }
  int OnRemoveAdsBought(std::function<void(const std::string&)> fn) {
    return purchases.AddListener(settings_.removeAdsProductId, std::move(fn));
  }

  // A card (advert, purchase or settings panel) covers the screen, takes the taps and pauses the game.
  bool overlayOpen() const { return ads.showing() || purchases.cardOpen() || settingsPanel.isOpen(); }
  // A press at `p` pixels: true when a card took it (a button, or anywhere on an open card).
  bool HandleTap(Vec2 p, Vec2 screen);
  // Buttons of the open cards by name ("AdvertCloseButton", "PurchaseBuyButton",
  // "PurchaseCancelButton", "PublisherSettingsClose"), for scripted taps; only the topmost card's.
  std::optional<PixelRect> ButtonRect(const std::string& name, Vec2 screen) const;
  void Update(double realNow);
  void Draw(Overlay2D& out, Vec2 screen) const;

 private:
  PublisherSettings settings_;
};

// The services of the running game, set by the app (nullptr until then).
Publisher* GamePublisher();
void SetGamePublisher(Publisher* p);

// The publisher's cards in the frame, in two stages installed around the screen interface:
// `input()` right after the input system (before the screen interface) advances the timers (real
// time) and, while a card is open, hands it this frame's press, captures the pointer so that nothing
// under the card sees the finger, and pauses the game's clock; the system itself, installed after
// the screen interface, draws the open card over what the interface drew (EndFrame). `screen` is the
// overlay's size in pixels.
class PublisherSystem : public SceneSystem {
 public:
  explicit PublisherSystem(Publisher& p) : publisher_(p), input_(*this) {}
  void SetOverlay(Overlay2D* overlay, Vec2 screen) {
    overlay_ = overlay;
    screen_ = screen;
  }
  SceneSystem& input() { return input_; }
  void EndFrame(Scene& s) override;

 private:
  struct InputStage : SceneSystem {
    explicit InputStage(PublisherSystem& o) : owner(o) {}
    void BeginFrame(Scene& s) override;
    PublisherSystem& owner;
  };
  Publisher& publisher_;
  InputStage input_;
  Overlay2D* overlay_ = nullptr;
  Vec2 screen_{1080, 1920};
};

// Adds "adverts" {"requested": [...], "shown": [...], "showing", "rewardedReady", "waiting",
// "interstitialsRequested" (how many requests were interstitials), "removed"}, "analytics" [...], "haptics" [...], "purchases" [...] and "purchaseCard" (the product
// the open purchase card offers, or null).
void DumpSdk(const Publisher& p, nlohmann::json& state);

}  // namespace av
