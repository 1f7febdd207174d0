/*
 * Drives a Publisher and its services (adverts, purchases, analytics, haptics and the cards drawn
 * over the game) and checks what they record. Tests on the fixture share an in-memory prefs store,
 * a temp folder and a hand-stepped clock. Time moves when Run or a Scene steps it, so a test first
 * runs past a load time, then makes a request, then runs or closes the advert. Results come back
 * through callbacks and through the lists of requests, shows and records, where refusals leave a
 * reason string. The last test needs no Publisher and checks how the settings file is read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/input/input.h"
#include "platform/prefs/prefs.h"
#include "platform/sdk/publisher.h"

namespace av {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Wipes and recreates a folder under the temp directory, so files from an earlier run cannot reach
// the test. The process id in the path keeps test processes that run at the same time apart.
// remove_all accepts a path that does not exist yet.
fs::path FreshDir(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("av_sdk_test_" + std::to_string(::getpid())) / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Parses one JSON value per line. A file that cannot be opened gives an empty vector, while a
// malformed or blank line makes json::parse throw and fails the test.
std::vector<json> ReadLines(const fs::path& f) {
  std::vector<json> out;
  std::ifstream in(f);
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

// Short times that the tests count on: a rewarded advert is ready after 2 s and an interstitial
// after 1 s, an advert lasts 5 s, and a held interstitial waits up to 4 s. The grace of 0 lets
// interstitials show from the start; the test of the opening minutes overrides it.
PublisherSettings TestSettings() {
  PublisherSettings s;
  s.removeAdsProductId = "test.noads";
  s.advertSeconds = 5;
  s.rewardedLoadSeconds = 2;
  s.interstitialLoadSeconds = 1;
  s.interstitialIntervalSeconds = 30;
  s.interstitialSessionGraceSeconds = 0;
  s.interstitialWaitSeconds = 4;
  return s;
}

// Services on an in-memory store and a test clock, stepped in real time.
struct PublisherFixture : ::testing::Test {
  Clock clock;
  // Members are built in this order and destroyed in reverse, so the store exists before the
  // Publisher that takes a raw pointer to it and outlives it.
  std::unique_ptr<PrefsStore> prefs = PrefsStore::InMemory();
  // The running test's name picks the folder, so tests do not share an analytics log.
  fs::path dir = FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<Publisher> pub = std::make_unique<Publisher>(TestSettings(), dir, prefs.get());

  PublisherFixture() { SetGameClock(&clock); }
  // The global clock pointer is cleared before the clock member it points to is destroyed.
  ~PublisherFixture() override { SetGameClock(nullptr); }
  // Steps whole 60 Hz frames. Adding 0.5 rounds to the nearest frame, so Run(4.9) is 294 frames
  // and Run(1.0 / 60) is exactly one, even if the product falls just short of a whole number.
  void Run(double seconds) {
    for (int i = 0, n = int(seconds * 60 + 0.5); i < n; ++i) {
      clock.BeginFrame(1.0 / 60);
      pub->Update(clock.realTime());
    }
  }
};

TEST_F(PublisherFixture, RewardedLoadsShowsAndReportsWatched) {
  EXPECT_FALSE(pub->ads.IsRewardedReady());
  int calls = 0;
  bool watched = false;
  // A refused request must drop its callback: calls is still 0 after the later runs, up to the end
  // of the advert that does show.
  EXPECT_FALSE(pub->ads.ShowRewarded([&](bool) { ++calls; }));
  Run(2.0);
  ASSERT_TRUE(pub->ads.IsRewardedReady());
  ASSERT_TRUE(pub->ads.ShowRewarded([&](bool w) { ++calls, watched = w; }));
  EXPECT_TRUE(pub->ads.showing());
  EXPECT_FALSE(pub->ads.IsRewardedReady());
  EXPECT_FALSE(pub->ads.ShowRewarded([&](bool) { ++calls; }));  // one at a time
  Run(4.9);
  EXPECT_EQ(calls, 0);
  // 5 s minus the 4.9 s just run leaves 0.1 s. The tolerance is a little over one frame.
  EXPECT_NEAR(pub->ads.remainingSeconds(), 0.1, 0.02);
  Run(0.2);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(watched);
  EXPECT_FALSE(pub->ads.showing());
  EXPECT_FALSE(pub->ads.IsRewardedReady());  // the next one loads
  // The advert ended about 0.1 s before the last Run stopped, so this brings the next load to
  // about 2.2 s, past the 2 s it needs.
  Run(2.1);
  EXPECT_TRUE(pub->ads.IsRewardedReady());

  const auto& req = pub->ads.requests();
  // Refused requests are recorded too, in call order, whereas shows() below holds just the advert
  // that appeared.
  ASSERT_EQ(req.size(), 3u);
  EXPECT_EQ(req[0].reason, "not ready");
  EXPECT_TRUE(req[1].shown);
  EXPECT_EQ(req[2].reason, "advert showing");
  ASSERT_EQ(pub->ads.shows().size(), 1u);
  EXPECT_TRUE(pub->ads.shows()[0].watched);
  EXPECT_NEAR(pub->ads.shows()[0].endTime - pub->ads.shows()[0].startTime, 5.0, 0.02);
}

// Runs one rewarded advert per row and checks the flag given to the callback, the time on screen,
// and that the callback comes exactly once.
TEST_F(PublisherFixture, HowAnAdvertEndsDecidesWatched) {
  struct Case {
    const char* what;
    AdWatchMode mode;
    double closeAfter;  // < 0: never pressed
    bool watched;
    double lasted;
  };
  // A negative closeAfter lets the row run 6 s, longer than the 5 s countdown. The two AtOnce
  // modes must end with a duration near 0 however long the row runs.
  const Case cases[] = {
      {"counted down", AdWatchMode::Countdown, -1, true, 5.0},
      {"closed early", AdWatchMode::Countdown, 1.0, false, 1.0},
      {"closed at once", AdWatchMode::CloseAtOnce, -1, false, 0},
      {"finished at once", AdWatchMode::FinishAtOnce, -1, true, 0},
  };
  for (const Case& c : cases) {
    // A new Publisher per row starts with empty lists and its own load. The fixture's clock keeps
    // running, so durations are measured from start and not from zero.
    pub = std::make_unique<Publisher>(TestSettings(), fs::path{}, prefs.get());
    pub->ads.SetWatchMode(c.mode);
    Run(2.0);
    int calls = 0;
    // Starts as the opposite of the expected value, so a callback that never runs cannot pass by
    // luck.
    bool watched = !c.watched;
    double start = clock.time();
    ASSERT_TRUE(pub->ads.ShowRewarded([&](bool w) { ++calls, watched = w; })) << c.what;
    if (c.closeAfter >= 0) {
      Run(c.closeAfter);
      pub->ads.Close();
    } else {
      Run(6.0);
    }
    EXPECT_EQ(calls, 1) << c.what;
    EXPECT_EQ(watched, c.watched) << c.what;
    EXPECT_NEAR(pub->ads.shows().back().endTime - start, c.lasted, 0.03) << c.what;
    pub->ads.Close();  // nothing showing: no second call
    EXPECT_EQ(calls, 1) << c.what;
  }
}

TEST_F(PublisherFixture, InterstitialsAreReadyPacedAndClosed) {
  int closed = 0;
  EXPECT_FALSE(pub->ads.ShowInterstitial([&] { ++closed; }));  // still loading
  Run(1.0);
  EXPECT_TRUE(pub->ads.IsInterstitialReady());
  ASSERT_TRUE(pub->ads.ShowInterstitial([&] { ++closed; }));
  EXPECT_EQ(pub->ads.showingKind(), AdKind::Interstitial);
  Run(1.0);
  pub->ads.Close();
  EXPECT_EQ(closed, 1);
  // Now at about 4 s, the next interstitial has had its 1 s to load, so the refusal below comes
  // from pacing and not from loading.
  Run(2.0);
  EXPECT_FALSE(pub->ads.ShowInterstitial());  // too soon after the last one
  // Brings the time to 32.5 s. That is past the 30 s interval whether it is counted from the show
  // at 1 s or from the close at 2 s.
  Run(28.5);
  EXPECT_TRUE(pub->ads.ShowInterstitial());
  std::vector<std::string> reasons;
  for (const auto& r : pub->ads.requests()) reasons.push_back(r.reason);
  // One entry per request in call order; an empty reason marks one that was shown.
  EXPECT_EQ(reasons, (std::vector<std::string>{"not ready", "", "paced", ""}));
}

TEST_F(PublisherFixture, RemovedAdvertsStopInterstitialsOnlyAndStayRemoved) {
  Run(2.0);
  EXPECT_TRUE(pub->ads.AdvertsShown());
  int bought = 0;
  pub->OnRemoveAdsBought([&](const std::string& id) {
    EXPECT_EQ(id, "test.noads");
    ++bought;
  });
  // The purchase completes inside this call: the listener has run and the adverts are off before
  // any further frame.
  pub->BuyRemoveAds();
  EXPECT_EQ(bought, 1);
  EXPECT_FALSE(pub->ads.AdvertsShown());
  // The && calls ShowInterstitial only if an interstitial is loaded, and the next line reads the
  // request which that call records. So buying must leave the loaded advert ready and refuse it at
  // show time.
  EXPECT_FALSE(pub->ads.IsInterstitialReady() && pub->ads.ShowInterstitial());
  EXPECT_EQ(pub->ads.requests().back().reason, "adverts removed");
  EXPECT_FALSE(pub->ads.showing());
  EXPECT_TRUE(pub->ads.ShowRewarded([](bool) {}));  // rewarded adverts are the player's choice
  EXPECT_EQ(prefs->GetInt(PurchaseService::OwnedKey("test.noads")), 1);

  // A later run reads the flag back from the store.
  Publisher again(TestSettings(), fs::path{}, prefs.get());
  EXPECT_TRUE(again.purchases.Owns("test.noads"));
  EXPECT_FALSE(again.ads.AdvertsShown());
}

// Covers the listener rules: calls go by product in the order of registration, a failed or unknown
// purchase notifies nobody, and a removed listener stays silent.
TEST_F(PublisherFixture, PurchasesReachOnlyTheirProductsListeners) {
  std::vector<std::string> calls;
  // The returned id is the handle for RemoveListener, used below to drop this listener while "b"
  // stays on the same product.
  int a = pub->purchases.AddListener("test.noads", [&](const std::string&) { calls.push_back("a"); });
  pub->purchases.AddListener("other.product", [&](const std::string&) { calls.push_back("other"); });
  pub->purchases.AddListener("test.noads", [&](const std::string&) { calls.push_back("b"); });

  EXPECT_FALSE(pub->purchases.Buy("other.product"));  // not sold here
  EXPECT_FALSE(pub->purchases.Owns("other.product"));
  pub->purchases.SetPurchasesFail(true);
  EXPECT_FALSE(pub->purchases.Buy("test.noads"));
  EXPECT_FALSE(pub->purchases.Owns("test.noads"));
  // A failed purchase must not leave a key behind, since the owned flag is read back from this
  // store by the next run.
  EXPECT_FALSE(prefs->HasKey(PurchaseService::OwnedKey("test.noads")));
  EXPECT_TRUE(calls.empty());
  pub->purchases.SetPurchasesFail(false);
  EXPECT_TRUE(pub->purchases.Buy("test.noads"));
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
  pub->purchases.RemoveListener(a);
  EXPECT_TRUE(pub->purchases.Buy("test.noads"));  // owned already: listeners hear it again
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "b"}));
  std::vector<std::string> reasons;
  for (const auto& r : pub->purchases.records()) reasons.push_back(r.reason);
  // Each Buy call leaves one record, failed or not. The repeat purchase counts as a success, with
  // an empty reason like the first.
  EXPECT_EQ(reasons, (std::vector<std::string>{"unknown product", "purchase failed", "", ""}));
}

TEST_F(PublisherFixture, AnalyticsKeepsEventsAndAppendsTheLog) {
  Run(1.0);
  pub->analytics.GameStarted(3);
  Run(0.5);
  pub->analytics.GameFinished(true);
  pub->analytics.GameStarted(4);
  pub->analytics.GameFinished(false);
  // Another run appends to the same file.
  Publisher next(TestSettings(), dir, prefs.get());
  // The island number belongs to one Publisher, so this finish does not inherit island 4 from pub.
  next.analytics.GameFinished(false);

  const auto& ev = pub->analytics.events();
  // The fifth event went to the other Publisher, so memory holds four here while the shared file
  // holds five.
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[1].island, 3);  // a finish names the island last started
  EXPECT_EQ(ev[1].won, true);

  // Both Publishers are still alive here, so events must reach the file as they happen and not
  // when a Publisher is destroyed.
  auto lines = ReadLines(dir / "analytics.log");
  ASSERT_EQ(lines.size(), 5u);
  // The time is copied from the line itself, which makes this an exact check of the set of keys.
  // The time gets its own check with a tolerance below.
  EXPECT_EQ(lines[0], (json{{"event", "game_started"}, {"island", 3}, {"time", lines[0]["time"]}}));
  EXPECT_NEAR(lines[0]["time"].get<double>(), 1.0, 1e-6);
  EXPECT_EQ(lines[1]["event"], "game_finished");
  EXPECT_EQ(lines[1]["won"], true);
  EXPECT_NEAR(lines[1]["time"].get<double>(), 1.5, 1e-6);
  EXPECT_EQ(lines[2]["island"], 4);
  EXPECT_EQ(lines[3]["won"], false);
  EXPECT_EQ(lines[4]["island"], 0);  // nothing started in that run
  EXPECT_FALSE(lines[0].contains("won"));
}

TEST_F(PublisherFixture, AnalyticsThatCannotWriteKeepsEventsAndSaysSo) {
  // Opening a directory for writing fails, which forces the error without relying on file
  // permissions. The call also creates the "blocked" folder that the Publisher is given.
  fs::create_directories(dir / "blocked" / "analytics.log");  // a directory where the file should be
  Publisher blocked(TestSettings(), dir / "blocked", prefs.get());
  testing::internal::CaptureStderr();
  blocked.analytics.GameStarted(1);
  blocked.analytics.GameStarted(2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(blocked.analytics.events().size(), 2u);
  EXPECT_NE(blocked.analytics.writeError().find("cannot write"), std::string::npos);
  // One message, not one per event.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

  // An empty folder path means no log file at all: events stay in memory and file() is empty.
  Publisher memoryOnly(TestSettings(), fs::path{}, prefs.get());
  memoryOnly.analytics.GameStarted(1);
  EXPECT_TRUE(memoryOnly.analytics.file().empty());
  EXPECT_EQ(memoryOnly.analytics.events().size(), 1u);
}

// Stands in for a controller and notes the high strength and length of each pulse. It does not own
// the vector, which has to stay alive for as long as pulses can arrive.
struct FakeRumble : RumbleDevice {
  std::vector<std::pair<float, int>>* pulses;
  explicit FakeRumble(std::vector<std::pair<float, int>>* p) : pulses(p) {}
  void Rumble(float, float high, int ms) override { pulses->push_back({high, ms}); }
};

TEST_F(PublisherFixture, HapticsRecordTapsAndDriveARumbleDevice) {
  pub->haptics.PlaySoftImpact();  // no device: recorded only
  std::vector<std::pair<float, int>> pulses;
  pub->haptics.SetDevice(std::make_unique<FakeRumble>(&pulses));
  Run(0.5);
  pub->haptics.PlaySuccess();
  // One frame lets the first pulse of the pattern out. The 0.3 s that follow are enough for the
  // other two.
  Run(1.0 / 60);
  EXPECT_EQ(pulses.size(), 1u);  // the pattern plays out over time
  Run(0.3);
  ASSERT_EQ(pulses.size(), 3u);
  EXPECT_LT(pulses[0].first, pulses[2].first);  // rising
  pub->haptics.PlaySoftImpact();
  Run(1.0 / 60);
  ASSERT_EQ(pulses.size(), 4u);
  // The tap made before the device was set sent no pulse, so index 0 is the first success pulse
  // and index 3 is this soft tap.
  EXPECT_LT(pulses[3].first, pulses[0].first);  // lighter than any success pulse

  const auto& taps = pub->haptics.taps();
  // Taps count calls and not pulses: three calls are recorded, though the device received four
  // pulses.
  ASSERT_EQ(taps.size(), 3u);
  EXPECT_EQ(taps[0].name, "soft");
  EXPECT_EQ(taps[1].name, "success");
  EXPECT_NEAR(taps[1].time, 0.5, 1e-6);
  EXPECT_EQ(taps[2].name, "soft");
}

TEST_F(PublisherFixture, TapsGoToTheOpenCard) {
  const Vec2 screen{1080, 1920};
  EXPECT_FALSE(pub->HandleTap({10, 10}, screen));  // nothing open: the game gets it
  pub->settingsPanel.Open();
  // ButtonRect tests false when the named button is not on screen, so it also tells which card is
  // open. Ask for the rect while the card is up, before using its Center.
  ASSERT_TRUE(pub->ButtonRect("PublisherSettingsClose", screen));
  EXPECT_FALSE(pub->ButtonRect("AdvertCloseButton", screen));
  EXPECT_TRUE(pub->HandleTap({10, 10}, screen));  // swallowed, panel stays
  EXPECT_TRUE(pub->settingsPanel.isOpen());
  EXPECT_TRUE(pub->HandleTap(pub->ButtonRect("PublisherSettingsClose", screen)->Center(), screen));
  EXPECT_FALSE(pub->settingsPanel.isOpen());

  Run(2.0);
  // Starts true so that the false seen at the end must come from the callback of the early close.
  bool watched = true;
  pub->ads.ShowRewarded([&](bool w) { watched = w; });
  EXPECT_TRUE(pub->overlayOpen());
  auto close = pub->ButtonRect("AdvertCloseButton", screen);
  ASSERT_TRUE(close);
  EXPECT_TRUE(pub->HandleTap({10, 10}, screen));
  EXPECT_TRUE(pub->ads.showing());
  pub->HandleTap(close->Center(), screen);
  EXPECT_FALSE(pub->ads.showing());
  EXPECT_FALSE(watched);
  EXPECT_FALSE(pub->overlayOpen());
}

TEST_F(PublisherFixture, CardsAreDrawnOnlyWhileOpen) {
  const Vec2 screen{1080, 1920};
  Overlay2D out;
  pub->Draw(out, screen);
  EXPECT_TRUE(out.quads().empty());
  Run(2.0);
  pub->ads.ShowRewarded([](bool) {});
  pub->Draw(out, screen);
  ASSERT_FALSE(out.quads().empty());
  // The first quad darkens the whole screen; the close button lies on the screen.
  EXPECT_EQ(out.quads()[0].min, Vec2(0, 0));
  EXPECT_EQ(out.quads()[0].max, screen);
  PixelRect close = pub->ads.CloseButtonRect(screen);
  const PixelRect whole{{0, 0}, screen};
  // Both corners inside is enough, because the rectangles are aligned to the screen axes.
  EXPECT_TRUE(whole.Contains(close.min) && whole.Contains(close.max));
  // Longer than the 5 s advert, so the card goes away by itself without Close.
  Run(6.0);
  // Drops the quads of the earlier draw, so anything left afterwards could only come from the Draw
  // below.
  out.Clear();
  pub->Draw(out, screen);
  EXPECT_TRUE(out.quads().empty());
}

// Here the frames of a Scene move the Publisher through PublisherSystem, in place of the fixture's
// Run.
TEST_F(PublisherFixture, SystemAdvancesAdvertsWithRealTime) {
  Scene scene;
  PublisherSystem sys(*pub);
  Overlay2D overlay;
  sys.SetOverlay(&overlay, {1080, 1920});
  scene.AddSystem(&sys.input());
  scene.AddSystem(&sys);
  scene.clock().setTimeScale(0);  // a paused game still counts the advert down
  // 120 frames make up the 2 s load; the extra one is a margin.
  for (int i = 0; i < 121; ++i) scene.Frame(1.0 / 60);
  bool done = false;
  ASSERT_TRUE(pub->ads.ShowRewarded([&](bool w) { done = w; }));
  scene.Frame(1.0 / 60);
  EXPECT_FALSE(overlay.quads().empty());
  for (int i = 0; i < 5 * 60 + 1; ++i) scene.Frame(1.0 / 60);
  EXPECT_TRUE(done);
  // The scene was given the addresses of locals that are destroyed before it, so they are taken
  // out first.
  scene.RemoveSystem(&sys);
  scene.RemoveSystem(&sys.input());
}

TEST_F(PublisherFixture, DumpHasAdvertsAnalyticsAndHaptics) {
  Run(2.0);
  pub->ads.ShowInterstitial();
  // Closing straight away gives a finished show with watched false, next to the rewarded one that
  // is still running, so the dump has both kinds.
  pub->ads.Close();
  pub->ads.ShowRewarded([](bool) {});
  pub->analytics.GameStarted(2);
  pub->haptics.PlaySuccess();
  json state;
  DumpSdk(*pub, state);
  ASSERT_EQ(state["adverts"]["requested"].size(), 2u);
  EXPECT_EQ(state["adverts"]["requested"][0]["kind"], "interstitial");
  EXPECT_EQ(state["adverts"]["shown"][0]["watched"], false);
  EXPECT_TRUE(state["adverts"]["shown"][1]["end"].is_null());  // still showing
  EXPECT_EQ(state["adverts"]["showing"], true);
  EXPECT_EQ(state["adverts"]["removed"], false);
  EXPECT_EQ(state["analytics"][0]["event"], "game_started");
  EXPECT_EQ(state["analytics"][0]["island"], 2);
  EXPECT_EQ(state["haptics"][0]["name"], "success");
  EXPECT_TRUE(state["purchases"].empty());
}

TEST_F(PublisherFixture, NoInterstitialInTheSessionsOpeningMinutes) {
  PublisherSettings s = TestSettings();
  s.interstitialSessionGraceSeconds = 120;
  pub = std::make_unique<Publisher>(s, fs::path{}, prefs.get());
  Run(60);
  EXPECT_FALSE(pub->ads.ShowInterstitial());
  EXPECT_EQ(pub->ads.requests().back().reason, "session start");
  // This advert has to end before the interstitial is asked for, as one shows at a time. The 6 s
  // below cover its 5 s.
  EXPECT_TRUE(pub->ads.ShowRewarded([](bool) {}));  // the player's own choice is never held back
  Run(6);
  // 60 + 6 + 60 = 126 s since the Publisher was made, just past the grace of 120 s.
  Run(60);
  EXPECT_TRUE(pub->ads.ShowInterstitial());
}

TEST_F(PublisherFixture, AHeldBackInterstitialWaitsForTheHoldToClear) {
  std::string hold = "message on screen";
  // The hold returns a reason, and an empty string means the interstitial may show. It captures
  // the string by reference, so clearing it later changes the answer.
  pub->ads.SetInterstitialHold([&] { return hold; });
  Run(2.0);
  int closed = 0;
  // False means not shown now. The request and its callback are kept, and closed reaches 1 once
  // the advert has finally shown and been closed.
  EXPECT_FALSE(pub->ads.ShowInterstitial([&] { ++closed; }));
  EXPECT_TRUE(pub->ads.interstitialWaiting());
  EXPECT_EQ(pub->ads.requests().back().reason, "waiting: message on screen");
  EXPECT_FALSE(pub->ads.ShowInterstitial());  // one waits at a time
  EXPECT_EQ(pub->ads.requests().back().reason, "already waiting");
  Run(1.0);
  EXPECT_FALSE(pub->ads.showing());
  hold.clear();  // the message has faded
  Run(1.0 / 60);
  EXPECT_EQ(pub->ads.showingKind(), AdKind::Interstitial);
  // The waiting request is updated in place: its "waiting" reason is cleared and shown becomes
  // true, with no new entry added for the late show.
  EXPECT_TRUE(pub->ads.requests()[0].shown);
  EXPECT_EQ(pub->ads.requests()[0].reason, "");
  pub->ads.Close();
  EXPECT_EQ(closed, 1);
}

TEST_F(PublisherFixture, AHeldBackInterstitialIsDroppedWhenTheWaitRunsOutOrThePacingSaysNo) {
  struct Case {
    const char* what;
    double holdFor;        // seconds the game keeps holding after the request
    bool removeAdsMeanwhile;
    const char* reason;
  };
  // In the first row the 10 s hold outlasts the 4 s wait. In the second the hold clears after 1 s,
  // within the wait, but the purchase made meanwhile must still block the advert, so the checks
  // run again when the hold lifts.
  const Case cases[] = {
      {"the hold outlasts the wait", 10, false, "held back: popup open"},
      {"adverts removed while it waited", 1, true, "adverts removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The store outlives the Publisher of each row. Without this, a purchase in one row would
    // leave adverts removed in the rows after it.
    prefs->DeleteAll();
    pub = std::make_unique<Publisher>(TestSettings(), fs::path{}, prefs.get());
    bool holding = true;
    pub->ads.SetInterstitialHold([&] { return holding ? std::string("popup open") : std::string(); });
    Run(2.0);
    EXPECT_FALSE(pub->ads.ShowInterstitial());
    if (c.removeAdsMeanwhile) pub->BuyRemoveAds();
    Run(c.holdFor);
    // Lifting the hold after the wait has run out shows that a dropped request does not come back
    // late.
    holding = false;
    Run(1.0);
    EXPECT_FALSE(pub->ads.showing());
    EXPECT_FALSE(pub->ads.interstitialWaiting());
    EXPECT_FALSE(pub->ads.requests()[0].shown);
    EXPECT_EQ(pub->ads.requests()[0].reason, c.reason);
  }
}

TEST_F(PublisherFixture, ThePurchaseCardBuysOnlyWhenConfirmed) {
  const Vec2 screen{720, 1280};
  int bought = 0;
  pub->OnRemoveAdsBought([&](const std::string&) { ++bought; });
  // An unknown product is refused before any card opens.
  EXPECT_FALSE(pub->purchases.BeginPurchase("no.such.product"));
  EXPECT_FALSE(pub->overlayOpen());
  ASSERT_TRUE(pub->BeginRemoveAdsPurchase());
  EXPECT_FALSE(pub->BeginRemoveAdsPurchase());  // one card at a time
  EXPECT_TRUE(pub->overlayOpen());
  ASSERT_TRUE(pub->ButtonRect("PurchaseCancelButton", screen));
  EXPECT_FALSE(pub->ButtonRect("AdvertCloseButton", screen));
  EXPECT_TRUE(pub->HandleTap({2, 2}, screen));  // off the buttons: taken, nothing happens
  EXPECT_TRUE(pub->purchases.cardOpen());
  pub->HandleTap(pub->ButtonRect("PurchaseCancelButton", screen)->Center(), screen);
  EXPECT_FALSE(pub->overlayOpen());
  EXPECT_EQ(bought, 0);
  EXPECT_TRUE(pub->ads.AdvertsShown());
  // Cancelling leaves a record as well, but no listener call and no change to the adverts.
  EXPECT_EQ(pub->purchases.records().back().reason, "cancelled");

  ASSERT_TRUE(pub->BeginRemoveAdsPurchase());
  pub->HandleTap(pub->ButtonRect("PurchaseBuyButton", screen)->Center(), screen);
  EXPECT_EQ(bought, 1);
  EXPECT_FALSE(pub->ads.AdvertsShown());
  EXPECT_EQ(prefs->GetInt(PurchaseService::OwnedKey("test.noads")), 1);
  json state;
  DumpSdk(*pub, state);
  EXPECT_TRUE(state["purchaseCard"].is_null());
  EXPECT_EQ(state["purchases"].back()["bought"], true);
}

// Follows one finger across the opening and closing of a card. A press that the card has taken
// stays hidden from the game up to and including its release, even if the card closes first.
TEST_F(PublisherFixture, AnOpenCardTakesThePointerAndPausesTheGame) {
  Scene scene;
  InputSystem input;
  SetGameInput(&input);
  PublisherSystem sys(*pub);
  // The screen size matches the one passed to ButtonRect below, so the centre of that rectangle is
  // where the card looks for the tap.
  sys.SetOverlay(nullptr, {720, 1280});
  scene.AddSystem(&input);
  scene.AddSystem(&sys.input());
  scene.AddSystem(&sys);
  auto frame = [&] { scene.Frame(1.0 / 60); };
  for (int i = 0; i < 121; ++i) frame();
  const double before = scene.clock().time();
  input.PointerDown(100, 100);  // a finger already down when the advert starts
  frame();
  EXPECT_TRUE(input.frame().pointerHeld);
  ASSERT_TRUE(pub->ads.ShowRewarded([](bool) {}));
  frame();
  EXPECT_FALSE(input.frame().pointerHeld);  // the game no longer sees the finger
  frame();
  // Three frames have run since before was read, but two count: the one ahead of the advert and
  // the one it opened in. The third adds no game time.
  EXPECT_NEAR(scene.clock().time(), before + 2.0 / 60, 1e-9);  // paused from the frame after
  input.PointerUp(100, 100);
  frame();
  EXPECT_FALSE(input.frame().pointerUp);  // nor its release
  const Vec2 close = pub->ButtonRect("AdvertCloseButton", {720, 1280})->Center();
  input.PointerDown(close.x, close.y);
  frame();
  EXPECT_FALSE(pub->ads.showing());
  EXPECT_FALSE(input.frame().pointerDown);  // the tap belonged to the card
  // The card is already gone when this release arrives, yet the game must not see a release for a
  // press it was never shown.
  input.PointerUp(close.x, close.y);
  frame();
  EXPECT_FALSE(input.frame().pointerUp);
  const double resumed = scene.clock().time();
  frame();
  EXPECT_NEAR(scene.clock().time(), resumed + 1.0 / 60, 1e-9);  // the game runs again
  input.PointerDown(5, 5);
  frame();
  EXPECT_TRUE(input.frame().pointerDown);  // and gets the next finger
  scene.RemoveSystem(&sys);
  scene.RemoveSystem(&sys.input());
  scene.RemoveSystem(&input);
  // The global pointer refers to a local, so it is cleared before input goes out of scope.
  SetGameInput(nullptr);
}

TEST(PublisherSettingsFile, ReadsValuesOrFallsBackWithAMessage) {
  fs::path d = FreshDir("settings");
  struct Case {
    const char* content;  // nullptr: no file
    bool ok;
    const char* errorFragment;
    const char* product;
    double advertSeconds;
  };
  // A missing key takes its default without a message. A missing file, broken JSON or a bad value
  // gives the defaults plus a message, which for a bad value names the key by its path.
  const Case cases[] = {
      {R"({"removeAdsProductId":"x.y","advertSeconds":3})", true, "", "x.y", 3},
      {R"({})", true, "", "ambervoss.removeads", 5},
      {nullptr, false, "no file found", "ambervoss.removeads", 5},
      {R"({"advertSeconds":)", false, "not a JSON object", "ambervoss.removeads", 5},
      {R"({"advertSeconds":-1})", false, "/advertSeconds", "ambervoss.removeads", 5},
      {R"({"removeAdsProductId":""})", false, "/removeAdsProductId", "ambervoss.removeads", 5},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "p";  // appended piece by piece: GCC 12 misreads "p" + ... + ".json" at -O2
    name += std::to_string(n++);
    name += ".json";
    fs::path f = d / name;
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is loaded.
    if (c.content) std::ofstream(f) << c.content;
    // Starts non-empty so that a successful load has to clear it.
    std::string error = "stale";
    PublisherSettings s = LoadPublisherSettings(f, &error);
    EXPECT_EQ(error.empty(), c.ok) << error;
    // An empty fragment is found in any string, so for the good rows the check above does the
    // work.
    EXPECT_NE(error.find(c.errorFragment), std::string::npos) << error;
    EXPECT_EQ(s.removeAdsProductId, c.product);
    EXPECT_EQ(s.advertSeconds, c.advertSeconds);
  }
  std::string error;
  // Loads the settings file kept in the source tree, so a bad edit to it fails here.
  PublisherSettings shipped = LoadPublisherSettings(fs::path(AV_SOURCE_DIR) / "content/Settings/Publisher.json", &error);
  EXPECT_EQ(error, "");
  EXPECT_FALSE(shipped.removeAdsProductId.empty());
}

}  // namespace
}  // namespace av
