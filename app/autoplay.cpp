#include "app/autoplay.h"

#include "app/state_dump.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "character/mount.h"
#include "construction/structure_controller.h"
#include "sources/farm_controller.h"
#include "sources/market_controller.h"

namespace av {

namespace {

using json = nlohmann::json;

// What the bot looks at, every look (the dump builds only these parts).
const std::vector<std::string> kSight = {
    "sceneState", "levelFinishInProgress", "currentLevel", "realLevel", "player",      "finishLevel",
    "coins",      "backpack",              "maxCarry",     "gathering", "trees",       "rocks",
    "structures", "pads",                  "markets",      "coinsOnGround", "mineCarts", "smelters",
    "dropZones",  "piecesOnGround",        "popup",        "adverts",   "gift",        "levelMenu",
    "purchaseCard", "guiActiveState", "mounts", "farms", "workers"};

constexpr int kLookEvery = 6;             // frames between two looks while a move is under way
constexpr double kWalkTimeout = 40;       // seconds of game time a walk may take
constexpr double kShoppingSeconds = 60;   // earning for pads once the ship may sail (islands 1, 2)
constexpr int kEarnBackLimit = 5;         // an earning round starts with at most this much on the back
constexpr double kSellBeforeEnd = 15;     // ... the back is sold this long before that time is over
constexpr float kLeaveDistance = 3.5f;    // stepping off a volume to walk into it again
constexpr float kBelowGround = -0.5f;     // the player's height once it has dropped off the ground's edge
constexpr float kMountReach = 25.0f;      // a bought mount this near is fetched and ridden
constexpr double kPlantWait = 1.2;        // standing on a plot while the seeder swings
constexpr double kReapWait = 0.3;         // ... while the sickle cuts
constexpr int kReapWalks = 3;             // walks over a grown farm before it is left alone for a while
constexpr double kPlantEvery = 150;       // seconds between two plantings (the farm pays less than building)
constexpr int kGoldLoad = 6;              // gold pieces on the mine's pile worth a run while building
constexpr double kGoldEvery = 90;         // ... at most this often (seconds), so that building goes on
constexpr int kCoinHeap = 4;              // coins worth a walk (a nearer one is always picked up)
constexpr float kCoinNear = 6.0f;
constexpr float kPieceNear = 10.0f;       // a piece lying this near is picked up, a farther one only
constexpr double kIdleNudge = 6;          // seconds with nothing to do before the finger drags the player on
constexpr float kMarketBerth = 2.4f;      // a walk to a site passes a market's selling area no nearer
constexpr float kDropZoneReach = 2.4f;    // a piece this near a drop area is fetched with an empty back only
constexpr int kPieceHeap = 5;             // ... with this many of its kind around it
constexpr const char* kGoods[] = {"Wood", "Stone", "Corn", "Apple", "Carrot"};  // what a market may buy

// A walk of the bot's: to a point, or into `target`'s volume at that point when one is given.
ScenarioStep WalkStep(float x, float z, float within, double timeout, GameObject* target = nullptr) {
  ScenarioStep st;
  st.kind = ScenarioStep::Kind::WalkTo;
  st.targetObject = target;
  st.point = {x, z};
  st.within = within;
  st.timeout = timeout;
  st.label = "autoplay";
  return st;
}


struct P2 {
  float x = 0, z = 0;
};

P2 At(const json& position) {
  if (!position.is_array() || position.size() < 3) return {};
  return {position[0].get<float>(), position[2].get<float>()};
}
float Dist(P2 a, P2 b) { return std::hypot(a.x - b.x, a.z - b.z); }
int Int(const json& j, const char* key, int fallback = 0) {
  return j.contains(key) && j[key].is_number() ? j[key].get<int>() : fallback;
}
bool Bool(const json& j, const char* key) { return j.contains(key) && j[key].is_boolean() && j[key].get<bool>(); }
std::string Str(const json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// Scene objects with `tag` nearest to `near` (horizontally), no farther than `radius`.
GameObject* NearestTagged(Scene& scene, const char* tag, P2 near, float radius) {
  GameObject* best = nullptr;
  float bestD = radius;
  for (GameObject* o : scene.FindGameObjectsWithTag(tag)) {
    const Vec3 p = o->transform().position();
    const float d = Dist({p.x, p.z}, near);
    if (d <= bestD) {
      bestD = d;
      best = o;
    }
  }
  return best;
}

}  // namespace

// One island as the bot played it.
struct IslandRecord {
  int island = 0;
  double startTime = 0;
  double shipTime = -1;  // the ship sailed (game time); -1 not yet
  bool completed = false;  // the next island opened
  int coinsAtStart = 0, coinsEarned = 0, coinsSpent = 0, minCoins = std::numeric_limits<int>::max();
  int padsBought = 0, advertsWatched = 0, piecesByPlayer = 0, piecesByWorkers = 0;
  int padsValue = 0, padsPaidWithCoins = 0;  // the coin prices of the pads bought; of those paid with coins
  int rides = 0, cropsReaped = 0;  // times the player climbed into a saddle; crops cut on the farms
  double walked = 0, ridden = 0;   // metres on foot and in the saddle together; seconds in the saddle
  std::vector<json> bought;  // {"type", "uid", "level", "price", "paid"} of every pad bought here
  json storedAtEnd;          // the progress store when the next island opened
};

struct Autoplay::Brain {
  enum class Goal {
    None, Wait, Tap, Leave, Gather, GatherWait, Deliver, DeliverWait, Sell, SellWait, Coin, Piece,
    Smelt, Pad, PadWait, Gift, Finish, FinishWait, Menu, MenuWait, Mount, FarmWalk, Farm
  };

  ScenarioHooks hooks;
  std::optional<ScenarioRunner> runner;
  ScenarioStep lastStep;  // the move under way (taken up again after a detour)
  Goal goal = Goal::None;
  double goalSince = 0;
  std::string goalKey;  // what the goal is about (for the blacklist)
  P2 goalAt;
  int goalSite = -1;      // index of the site being supplied
  std::string gatherKind;  // "Wood" / "Stone" while gathering
  int gatherWant = 0;      // stop gathering once this many of the kind are carried
  json lastSeenSite;      // the site's counters when the hand-over began
  double lastChange = 0;  // game time the watched counters last moved
  int lastBack = 0;
  bool done = false, menuSeen = false;
  int frames = 0, lastLook = -1000;
  double now = 0;
  json s;  // the last look
  std::map<std::string, double> avoid;  // targets that failed, until this game time
  P2 lastTouched{1e9f, 1e9f};           // the volume last walked into
  double allBuiltAt = -1;               // the island's sites (but the ship) all stand since
  double readyAt = -1;                  // ... and the ship may sail since
  double lastAdvertAt = -1;             // an advert was last watched to the end
  bool giftTried = false;
  double plantedAt = -1;  // game time the farm was last planted
  double goldRunAt = -1;  // ... a load of gold was fetched between two sites
  std::map<std::string, int> firstLevel;  // upgrade type -> its level when the island first showed it
  double idleSince = -1;  // the bot found nothing to do since
  int earnFor = 0;        // the price of the upgrade or worker a back of goods is being sold for (0: none)
  std::string farmKey;    // the farm last walked over, its planted + cropped count then, and how
  int farmProgress = -1;  // many walks in a row changed nothing
  int farmStalls = 0;
  int reapWalks = 0;  // walks over the grown farm since it was planted
  P2 stuckAt;
  double stuckSince = 0;
  std::map<std::string, int> stuckCount;
  std::map<std::string, int> detours;  // detours made on the way to a goal
  std::map<std::string, int> tries;  // walks into the same coin
  std::string lastKey;               // the volume last walked into
  int gatherBack = 0;        // pieces carried when gathering last brought one
  double gatherGain = 0;     // game time of that

  // Records.
  std::vector<IslandRecord> islands;
  int lastIsland = 0;
  bool haveLast = false;
  int lastCoins = 0, lastBackTotal = 0, lastWatched = 0, lastWorkerGathered = 0, lastCropped = 0;
  bool lastMounted = false;
  double lastLookTime = 0;
  std::map<std::string, int> lastPadLevels;  // pad key -> level (purchased counts as a level up)
  std::map<std::string, std::pair<bool, int>> lastPadOffer;  // pad key -> out on the island, price
  P2 lastPos;
  bool havePos = false;
  std::chrono::steady_clock::time_point wallStart = std::chrono::steady_clock::now();

  explicit Brain(ScenarioHooks h) : hooks(std::move(h)) {}

  // ---- moves

  bool trace = std::getenv("AMBERVOSS_AUTOPLAY_TRACE") != nullptr;
  Scene* scene_ = nullptr;
  static const char* GoalName(Goal g) {
    static const char* names[] = {"None", "Wait", "Tap", "Leave", "Gather", "GatherWait", "Deliver", "DeliverWait",
                                  "Sell", "SellWait", "Coin", "Piece", "Smelt", "Pad", "PadWait", "Gift",
                                  "Finish", "FinishWait", "Menu", "MenuWait", "Mount", "FarmWalk", "Farm"};
    return names[static_cast<int>(g)];
  }

  void Run(ScenarioStep step, Goal g) {
    if (trace)
      std::fprintf(stderr, "autoplay %.2f %s %s (%.1f, %.1f) %s\n", now, GoalName(g), step.text.c_str(), step.point.x,
                   step.point.y, step.targetObject ? step.targetObject->name().c_str() : "");
    step.label = "autoplay";
    lastStep = step;
    Scenario sc;
    sc.steps.push_back(std::move(step));
    runner.emplace(std::move(sc), hooks);
    goal = g;
    goalSince = now;
    stuckSince = now;
    stuckAt = Me();
  }
  void Wait(double seconds, Goal g = Goal::Wait) {
    ScenarioStep st;
    st.kind = ScenarioStep::Kind::Wait;
    st.seconds = seconds;
    Run(std::move(st), g);
  }
  void Tap(const std::string& widget) {
    ScenarioStep st;
    st.kind = ScenarioStep::Kind::Tap;
    st.text = widget;
    st.timeout = 2;
    Run(std::move(st), Goal::Tap);
  }
  void WalkTo(P2 p, float within, Goal g, const std::string& key, double timeout = kWalkTimeout) {
    Run(WalkStep(p.x, p.z, within, timeout), g);
    goalKey = key;
    goalAt = p;
  }
  void WalkInto(GameObject& target, P2 p, Goal g, const std::string& key) {
    Run(WalkStep(p.x, p.z, 0.3f, kWalkTimeout, &target), g);
    goalKey = key;
    goalAt = p;
    lastTouched = p;
    lastKey = key;
  }
  void Stop() {
    if (runner) runner->Stop();
    runner.reset();
    goal = Goal::None;
  }
  void Avoid(const std::string& key, double seconds) {
    if (!key.empty()) avoid[key] = now + seconds;
  }
  bool Avoided(const std::string& key) const {
    auto it = avoid.find(key);
    return it != avoid.end() && it->second > now;
  }
  static std::string Key(const char* what, P2 p) { return fmt::format("{}@{:.1f},{:.1f}", what, p.x, p.z); }

  // The player's feet, and the walking path from them towards `p` on the navigation surface (none:
  // no way there; empty: no surface to walk). Both want a player in sight; the path, a path hook.
  Vec3 Feet() const {
    const json& pos = s["player"]["position"];
    return {pos[0].get<float>(), pos[1].get<float>(), pos[2].get<float>()};
  }
  std::optional<std::vector<Vec3>> PathTo(P2 p) const {
    const Vec3 from = Feet();
    return hooks.findPath(from, Vec3{p.x, from.y, p.z});
  }

  // Whether the navigation surface joins the player to `p` (a goal off the ground counts when the
  // path ends beside it).
  bool Reachable(P2 p) const {
    if (!hooks.findPath || !s["player"].is_object()) return true;
    auto path = PathTo(p);
    if (!path) return false;
    if (path->empty()) return true;  // no surface: straight on
    const Vec3 end = path->back();
    return Dist({end.x, end.z}, p) < 3.0f;
  }

  // Where a step towards `p` can end on the walkable ground: `p` itself, or where the path towards
  // it stops when `p` lies off the island's edge (a walk past the path's end goes straight on, and
  // off the ground it drops into the sea).
  P2 OnGround(P2 p) const {
    if (!hooks.findPath || !s["player"].is_object()) return p;
    auto path = PathTo(p);
    if (!path || path->empty()) return p;
    const P2 end{path->back().x, path->back().z};
    return Dist(end, p) > 0.3f ? end : p;
  }

  // ---- what is seen

  P2 Me() const { return s["player"].is_object() ? At(s["player"]["position"]) : P2{}; }
  int Coins() const { return s.contains("coins") && s["coins"].is_number() ? s["coins"].get<int>() : 0; }
  int Carried(const std::string& kind) const {
    return s.contains("backpack") && s["backpack"].contains(kind) ? s["backpack"][kind].get<int>() : 0;
  }
  int BackTotal() const {
    int n = 0;
    if (s.contains("backpack"))
      for (auto& [k, v] : s["backpack"].items()) n += v.get<int>();
    return n;
  }
  int MaxCarry() const { return Int(s, "maxCarry", 1); }
  int Island() const { return Int(s, "currentLevel", 1); }  // (later islands reuse the first templates)
  int MountsBought() const {
    int n = 0;
    for (auto& p : s["pads"])
      if (Str(p, "type") == "Purchase_Mount" && Bool(p, "purchased")) ++n;
    return n;
  }
  int WorkersBought() const {
    int n = 0;
    for (auto& p : s["pads"])
      if (Str(p, "type") == "Purchase_Worker" && Bool(p, "purchased")) ++n;
    return n;
  }
  bool MarketBuys(const std::string& kind) const {
    for (auto& m : s["markets"])
      for (auto& r : m["rows"])
        if (Str(r, "buying") == kind) return true;
    return false;
  }
  bool ShipBuilt() const {
    for (auto& st : s["structures"])
      if (Str(st, "type") == "Ship") return Bool(st, "isCompleted");
    return false;
  }
  bool AllBuilt(bool butShip) const {
    for (auto& st : s["structures"])
      if (!Bool(st, "isCompleted") && !(butShip && Str(st, "type") == "Ship")) return false;
    return true;
  }
  // The island's win asks for every building and two mounts from island 3 on.
  bool ShipMaySail() const {
    if (!ShipBuilt() || s["finishLevel"].is_null()) return false;
    if (Island() >= 3) return AllBuilt(false) && MountsBought() >= 2;
    return true;
  }

  // ---- the record

  IslandRecord* Current() { return islands.empty() ? nullptr : &islands.back(); }

  void Record(Scene& scene) {
    const int island = Island();
    if (!s["player"].is_object()) return;  // between islands
    if (!haveLast || island != lastIsland) {
      if (IslandRecord* r = Current(); r && island > r->island) {
        r->completed = true;
        r->storedAtEnd = hooks.state ? hooks.state({"prefs"})["prefs"] : json();
      }
      IslandRecord rec;
      rec.island = island;
      rec.startTime = now;
      rec.coinsAtStart = Coins();
      islands.push_back(rec);
      lastIsland = island;
      haveLast = true;
      lastCoins = Coins();
      lastBackTotal = BackTotal();
      lastWatched = Watched();
      lastWorkerGathered = WorkerGathered();
      lastCropped = Cropped();
      lastMounted = Mounted();
      lastLookTime = now;
      lastPadLevels = PadLevels();
      lastPadOffer = PadOffers();
      havePos = false;
      allBuiltAt = -1;
      readyAt = -1;
      earnFor = 0;
      firstLevel.clear();
      giftTried = false;
      plantedAt = -1;
      goldRunAt = -1;
      avoid.clear();
      (void)scene;
    }
    IslandRecord& r = islands.back();
    const int coins = Coins();
    const int coinsDrop = lastCoins - coins;  // (only a purchase takes coins)
    if (Watched() > lastWatched) lastAdvertAt = now;
    // (a rewarded advert pays once it is over, a moment after it was watched)
    const bool advertDone = lastAdvertAt >= 0 && now - lastAdvertAt < 3.0;
    if (coins > lastCoins) r.coinsEarned += coins - lastCoins;
    if (coins < lastCoins) r.coinsSpent += lastCoins - coins;
    r.minCoins = std::min(r.minCoins, coins);
    lastCoins = coins;
    const int back = BackTotal();
    if (back > lastBackTotal) r.piecesByPlayer += back - lastBackTotal;
    lastBackTotal = back;
    // The workers count what their hits make and what they pick up (a bot bought now starts at 0).
    const int byWorkers = WorkerGathered();
    if (byWorkers > lastWorkerGathered) r.piecesByWorkers += byWorkers - lastWorkerGathered;
    lastWorkerGathered = byWorkers;
    const int cropped = Cropped();
    if (cropped > lastCropped) r.cropsReaped += cropped - lastCropped;
    lastCropped = cropped;  // (a farm that starts again counts from 0)
    const bool mounted = Mounted();
    if (mounted && !lastMounted) ++r.rides;
    if (mounted && lastMounted) r.ridden += now - lastLookTime;
    lastMounted = mounted;
    lastLookTime = now;
    const int watched = Watched();
    if (watched > lastWatched) r.advertsWatched += watched - lastWatched;
    lastWatched = watched;
    auto levels = PadLevels();
    for (auto& p : s["pads"]) {
      const std::string key = PadKey(p);
      auto was = lastPadLevels.find(key);
      const int nowLevel = levels[key];
      // A level up of a pad that was out on the island, paid for now: bought. (A pad that comes out
      // with its site takes up the stored level at once: that is no purchase.)
      const auto offer = lastPadOffer.find(key);
      if (was == lastPadLevels.end() || nowLevel <= was->second || offer == lastPadOffer.end() ||
          !offer->second.first || (coinsDrop <= 0 && !advertDone))
        continue;
      const int price = offer->second.second;
      const bool coinsPaid = coinsDrop > 0 && coinsDrop >= price;
      if (!coinsPaid) lastAdvertAt = -1;  // that advert paid for this
      r.padsBought += nowLevel - was->second;
      r.padsValue += price;
      if (coinsPaid) r.padsPaidWithCoins += price;
      r.bought.push_back({{"type", Str(p, "type")},
                          {"uid", Int(p, "uid")},
                          {"level", Int(p, "level")},
                          {"price", price},
                          {"paid", coinsPaid ? "coins" : "advert"}});
    }
    lastPadLevels = std::move(levels);
    lastPadOffer = PadOffers();
    for (auto& p : s["pads"])
      if (Bool(p, "active")) firstLevel.emplace(Str(p, "type"), Int(p, "level"));
    const P2 me = Me();
    if (havePos) {
      const float d = Dist(me, lastPos);
      if (d < 3) r.walked += d;  // farther is a respawn, not a walk
    }
    lastPos = me;
    havePos = true;
    if (r.shipTime < 0 && Bool(s, "levelFinishInProgress")) r.shipTime = now;
  }
  int WorkerGathered() const {
    int n = 0;
    for (auto& w : s["workers"]) n += Int(w, "gathered");
    return n;
  }
  int Cropped() const {
    int n = 0;
    for (auto& f : s["farms"]) n += Int(f, "croppedCount");
    return n;
  }
  bool Mounted() const { return s["player"].is_object() && Bool(s["player"], "isMounted"); }
  int Watched() const {
    int n = 0;
    if (s.contains("adverts") && s["adverts"].contains("shown"))
      for (auto& a : s["adverts"]["shown"]) n += Bool(a, "watched");
    return n;
  }
  static std::string PadKey(const json& p) {
    const P2 at = At(p["position"]);
    return fmt::format("{}:{}@{:.1f},{:.1f}", Str(p, "type"), Int(p, "uid"), at.x, at.z);
  }
  // Whether each pad is out on the island, and its price (an advert's pad too has one).
  std::map<std::string, std::pair<bool, int>> PadOffers() const {
    std::map<std::string, std::pair<bool, int>> m;
    for (auto& p : s["pads"]) m[PadKey(p)] = {Bool(p, "active"), Int(p, "price")};
    return m;
  }
  std::map<std::string, int> PadLevels() const {
    std::map<std::string, int> m;
    for (auto& p : s["pads"]) m[PadKey(p)] = Int(p, "level") + (Bool(p, "purchased") ? 1 : 0);
    return m;
  }

  // ---- thinking

  void Look() {
    if (hooks.state) s = hooks.state(kSight);
  }

  bool IsWalk(Goal g) const {
    return g == Goal::Leave || g == Goal::Gather || g == Goal::Deliver || g == Goal::Sell || g == Goal::Coin ||
           g == Goal::Piece || g == Goal::Smelt || g == Goal::Pad || g == Goal::Gift || g == Goal::Finish ||
           g == Goal::Mount || g == Goal::FarmWalk;
  }


  // While a move is under way: whether what it was for has begun or what it waits for is over.
  void Watch() {
    const double since = now - goalSince;
    if (IsWalk(goal) && s["player"].is_object() && Feet().y < kBelowGround) {
      // Off the edge and below the ground: a finger pushing towards the island holds the player
      // against the ground's side. Let go, as a player would, and the fall ends at the spawn point.
      if (trace) std::fprintf(stderr, "autoplay %.2f off the ground at (%.1f, %.1f): letting go\n", now, Me().x, Me().z);
      Stop();
      Wait(1.0);
      return;
    }
    if (IsWalk(goal)) {
      // Held by something the paths do not know: give up on this goal for a while.
      if (Dist(Me(), stuckAt) > 0.3f) {
        stuckAt = Me();
        stuckSince = now;
      } else if (now - stuckSince > 3.0) {
        if (trace) std::fprintf(stderr, "autoplay %.2f stuck on %s at (%.1f, %.1f)\n", now, goalKey.c_str(), Me().x, Me().z);
        const P2 me = Me(), to = goalAt;
        const std::string key = goalKey;
        if (Detour(me, to)) return;
        Stop();
        if (++stuckCount[key] >= 3) {
          Avoid(key, 30);
          stuckCount[key] = 0;
          return;
        }
        // Step aside, to one side or the other, and try again from there.
        float dx = to.x - me.x, dz = to.z - me.z;
        const float len = std::max(1e-3f, std::hypot(dx, dz));
        dx /= len, dz /= len;
        const float side = (stuckCount[key] % 2) ? 1.0f : -1.0f;
        WalkTo(OnGround({me.x - dz * side * 1.8f - dx * 0.8f, me.z + dx * side * 1.8f - dz * 0.8f}), 0.4f, Goal::Leave, "", 4);
        return;
      }
    }
    switch (goal) {
      case Goal::Gather:
        if (!s["gathering"]["source"].is_null()) {
          const std::string key = goalKey;
          tries.erase(key);
          Stop();
          Wait(30, Goal::GatherWait);
          goalKey = key;
          gatherBack = BackTotal();
          gatherGain = now;
        }
        break;
      case Goal::GatherWait: {
        const bool gathering = !s["gathering"]["source"].is_null();
        const bool full = BackTotal() >= MaxCarry();
        const bool enough = Carried(gatherKind) >= gatherWant;
        if (gathering) tries.erase(goalKey);
        if (BackTotal() != gatherBack) gatherBack = BackTotal(), gatherGain = now;
        const bool barren = gathering && now - gatherGain > 5;  // chopping that brings nothing
        if (barren) Avoid(goalKey, 20);
        if (full || enough || barren || (!gathering && since > 0.6)) Stop();
        break;
      }
      case Goal::Deliver:
      case Goal::Sell: {
        const int back = BackTotal();
        if (back < lastBack) {  // the hand-over has begun: stand still until it ends
          const Goal next = goal == Goal::Deliver ? Goal::DeliverWait : Goal::SellWait;
          Stop();
          Wait(30, next);
          lastChange = now;
        }
        lastBack = back;
        break;
      }
      case Goal::DeliverWait:
      case Goal::SellWait: {
        const int back = BackTotal();
        if (back != lastBack) lastChange = now;
        lastBack = back;
        if (back == 0 || now - lastChange > 0.6) Stop();
        break;
      }
      case Goal::Smelt:
        if (Carried("Gold") == 0) Stop();
        break;
      case Goal::Mount:
        if (Mounted()) Stop();
        break;
      case Goal::PadWait:
        if (since > 1.5) {  // the pad said no (a message, not an offer)
          // A coin pad that says no sells no more here ("It is already maxed.", "Go to next level to
          // upgrade more."); an advert's may have one ready later.
          bool coinPad = false;
          for (auto& p : s["pads"])
            if (PadKey(p) == goalKey) coinPad = !Bool(p, "rewarded");
          Avoid(goalKey, coinPad ? 1e9 : 90);
          Stop();
        }
        break;
      case Goal::FinishWait:
        if (Bool(s, "levelFinishInProgress")) {
          Stop();
          Wait(1);
        } else if (since > 2) {
          Avoid(goalKey, 20);
          Stop();
        }
        break;
      default:
        break;
    }
  }

  // Held by a tree or a rock on the way (the walking paths run through the sources): walk round
  // it on the side the goal lies, then take the move up again.
  bool Detour(P2 me, P2 to) {
    const json* block = nullptr;
    float bestD = 2.2f;
    for (const char* list : {"rocks", "trees"})
      for (auto& src : s[list]) {
        const float d = Dist(At(src["position"]), me);
        if (d < bestD && Dist(At(src["position"]), to) > 1.5f) bestD = d, block = &src;
      }
    if (!block || ++detours[goalKey] > 3) return false;
    const P2 o = At((*block)["position"]);
    float dx = to.x - me.x, dz = to.z - me.z;
    const float len = std::max(1e-3f, std::hypot(dx, dz));
    dx /= len, dz /= len;
    // The side of the source the player already leans to, unless that way is closed.
    const float lean = (me.x - o.x) * -dz + (me.z - o.z) * dx;
    const float first = (detours[goalKey] % 2 == 1) == (lean >= 0) ? 1.0f : -1.0f;
    for (float side : {first, -first}) {
      const P2 wp{o.x - dz * side * 2.0f + dx * 1.2f, o.z + dx * side * 2.0f + dz * 1.2f};
      if (!Reachable(wp)) continue;
      if (trace) std::fprintf(stderr, "autoplay %.2f detour round (%.1f, %.1f) by (%.1f, %.1f)\n", now, o.x, o.z, wp.x, wp.z);
      Scenario sc;
      sc.steps.push_back(WalkStep(wp.x, wp.z, 0.5f, 6));
      sc.steps.push_back(lastStep);
      runner->Stop();
      runner.emplace(std::move(sc), hooks);
      stuckSince = now;
      stuckAt = me;
      return true;
    }
    return false;
  }

  // A popup is open: answer it as a player would.
  void AnswerPopup() {
    const json& p = s["popup"];
    const std::string positive = Str(p, "positiveText");
    const bool ready = Bool(s["adverts"], "rewardedReady");
    if (positive == "Watch") {
      if (ready) return Tap("PositiveButton");
      return Tap(Bool(p, "optionalRewarded") ? "PopUpCloseButton" : "OptionalButton");
    }
    if (positive == "Buy") {
      const int price = Int(p, "price");
      const bool mount = Str(p, "header") == "Get this mount?";
      const bool helper = mount || Str(p, "header") == "Get worker?";
      if (Coins() >= price && WantsToSpend(price, helper, mount)) return Tap("PositiveButton");
    }
    Tap(Bool(p, "optionalRewarded") || Str(p, "optionalText").empty() ? "PopUpCloseButton" : "OptionalButton");
  }

  // From island 3 on two mounts are needed: coins go to the mounts first.
  int MountPriceWanted() const {
    if (Island() < 3 || MountsBought() >= 2) return 0;
    int cheapest = std::numeric_limits<int>::max();
    for (auto& p : s["pads"])
      if (Str(p, "type") == "Purchase_Mount" && Bool(p, "active") && !Bool(p, "purchased") && !Bool(p, "rewarded"))
        cheapest = std::min(cheapest, Int(p, "price"));
    return cheapest == std::numeric_limits<int>::max() ? 0 : cheapest;
  }
  // Coins go to the helpers first: anything else only leaves enough for the cheapest one wanted.
  // The island's first worker comes first (it gathers while the rest is built); then, from island 3
  // on, the two mounts the ship asks for; then the other workers.
  bool WantsToSpend(int price, bool isHelper, bool isMount = false) const {
    if (isMount || (isHelper && WorkersBought() == 0)) return true;
    const int mount = MountPriceWanted();
    if (isHelper) return mount == 0 || Coins() - price >= mount;
    const int helper = HelperPrice();
    return helper == 0 || Coins() - price >= helper;
  }
  // Workers still earned for before sailing: the island's first; both where the ship asks for no
  // mounts (from island 3 on the coins go to the mounts).
  bool WorkersWanted() const { return WorkersBought() == 0 || (Island() < 3 && WorkersBought() < 2); }
  static bool IsHelperPad(const json& p) {
    const std::string type = Str(p, "type");
    return type == "Purchase_Worker" || type == "Purchase_Mount";
  }
  // The price of the cheapest helper on sale for coins (0: none wanted).
  int HelperPrice() const {
    int cheapest = 0;
    for (auto& p : s["pads"]) {
      const bool mount = Str(p, "type") == "Purchase_Mount";
      if (!IsHelperPad(p) || (mount && (Island() < 3 || MountsBought() >= 2))) continue;
      if (!Bool(p, "active") || Bool(p, "purchased") || Bool(p, "rewarded") || Avoided(PadKey(p))) continue;
      const int price = Int(p, "price");
      if (cheapest == 0 || price < cheapest) cheapest = price;
    }
    return cheapest;
  }

  // The pad worth walking to now, if any.
  const json* PadToBuy() const {
    const json* best = nullptr;
    float bestD = 1e9f;
    const bool ready = Bool(s["adverts"], "rewardedReady");
    for (auto& p : s["pads"]) {
      if (!Bool(p, "active") || Bool(p, "purchased") || Avoided(PadKey(p))) continue;
      const bool rewarded = Bool(p, "rewarded");
      const bool mount = Str(p, "type") == "Purchase_Mount";
      if (rewarded ? !ready : (Coins() < Int(p, "price") || !WantsToSpend(Int(p, "price"), IsHelperPad(p), mount)))
        continue;
      float d = Dist(At(p["position"]), Me());
      if (mount) d -= 1000;  // mounts first: the last island's win needs them
      else if (Str(p, "type") == "Purchase_Worker") d -= 500;  // then the workers: they gather for us
      if (d < bestD) {
        bestD = d;
        best = &p;
      }
    }
    return best;
  }
  // Coins still wanted for a helper on sale here, a worker or (from island 3 on) a mount: the bot
  // earns for those while it builds (0: none wanted). Upgrades wait for the coins left over.
  int HelpersWanted() const {
    int cheapest = 0;
    for (auto& p : s["pads"]) {
      const std::string type = Str(p, "type");
      const bool helper = type == "Purchase_Worker" || (type == "Purchase_Mount" && Island() >= 3 && MountsBought() < 2);
      if (!helper || !Bool(p, "active") || Bool(p, "purchased") || Bool(p, "rewarded") || Avoided(PadKey(p))) continue;
      const int price = Int(p, "price");
      if (price > Coins() && (cheapest == 0 || price < cheapest)) cheapest = price;
    }
    return cheapest;
  }
  // Coins still wanted for a pad on sale here (0: none).
  // (Items are bought with the coins left over, not earned for.)
  int CoinsWanted() const {
    if (const int mount = MountPriceWanted()) return mount;
    int cheapest = 0;
    for (auto& p : s["pads"]) {
      if (!Bool(p, "active") || Bool(p, "purchased") || Bool(p, "rewarded") || Avoided(PadKey(p))) continue;
      if (Str(p, "type") == "Purchase_Item" || !WorthEarning(p)) continue;
      const int price = Int(p, "price");
      if (price > Coins() && (cheapest == 0 || price < cheapest)) cheapest = price;
    }
    return cheapest;
  }

  // Walks into the volume at `p` (stepping off it first when standing on it).
  bool GoInto(Scene& scene, const char* tag, P2 p, Goal g, const std::string& key, float radius = 2.5f) {
    GameObject* o = NearestTagged(scene, tag, p, radius);
    if (!o) return false;
    return GoIntoObject(*o, p, g, key);
  }
  bool GoIntoObject(GameObject& o, P2 p, Goal g, const std::string& key) {
    const P2 me = Me();
    GameObject* player = scene_ ? scene_->FindWithTag("Player") : nullptr;
    if (player && hooks.touchingTrigger && hooks.touchingTrigger(*player, o)) {
      // Still in the volume: the game takes a new entry only, so step out of it first.
      float dx = me.x - p.x, dz = me.z - p.z;
      const float len = std::hypot(dx, dz);
      if (len < 1e-3f) dx = 1, dz = 0;
      else dx /= len, dz /= len;
      lastTouched = {1e9f, 1e9f};
      lastKey.clear();
      WalkTo(OnGround({me.x + dx * kLeaveDistance, me.z + dz * kLeaveDistance}), 0.5f, Goal::Leave, "", 6);
      return true;
    }
    if (!Reachable(p)) {
      Avoid(key, 30);
      return false;
    }
    WalkInto(o, p, g, key);
    lastBack = BackTotal();
    return true;
  }

  // Hands over to the site of `entry` (a "structures" entry of the dump).
  bool GoDeliver(Scene& scene, const json& entry) {
    const P2 at = At(entry["position"]);
    for (StructureController* c : scene.FindComponents<StructureController>())
      if (c->uid == Int(entry, "uid") && c->gameObject().activeInHierarchy()) {
        if (!GoIntoObject(c->gameObject(), at, Goal::Deliver, Key("site", at))) return false;
        if (goal == Goal::Deliver && CarriesSellable()) RoundTheMarket(at);
        return true;
      }
    return false;
  }

  // The way to a site runs through a market's selling area (which would buy what the site is to
  // get): go round it first, on its open side, then on to the site.
  void RoundTheMarket(P2 to) {
    if (!hooks.findPath || !runner) return;
    auto path = PathTo(to);
    if (!path || path->empty()) return;
    std::vector<P2> way{Me()};
    for (const Vec3& q : *path) way.push_back({q.x, q.z});
    for (auto& m : s["markets"]) {
      const P2 area = At(m["position"]);
      if (Dist(area, Me()) < kMarketBerth || Dist(area, to) < kMarketBerth) continue;
      bool crosses = false;
      for (std::size_t i = 1; i < way.size() && !crosses; ++i) {
        const float len = Dist(way[i - 1], way[i]);
        for (float t = 0; t <= len && !crosses; t += 0.4f) {
          const float f = len > 0 ? t / len : 0;
          const P2 q{way[i - 1].x + (way[i].x - way[i - 1].x) * f, way[i - 1].z + (way[i].z - way[i - 1].z) * f};
          crosses = Dist(q, area) < kMarketBerth;
        }
      }
      if (!crosses) continue;
      // Away from the stall (the market's building stands behind its selling area).
      P2 stall = area;
      float nearest = 1e9f;
      for (auto& st : s["structures"])
        if (Str(st, "type") == "Market")
          if (const float d = Dist(At(st["position"]), area); d < nearest) nearest = d, stall = At(st["position"]);
      float dx = area.x - stall.x, dz = area.z - stall.z;
      float len = std::hypot(dx, dz);
      if (len < 1e-3f) dx = 0, dz = -1, len = 1;
      const P2 berth{area.x + dx / len * kMarketBerth * 1.4f, area.z + dz / len * kMarketBerth * 1.4f};
      if (!Reachable(berth)) continue;
      if (trace) std::fprintf(stderr, "autoplay %.2f round the market by (%.1f, %.1f)\n", now, berth.x, berth.z);
      Scenario sc;
      sc.steps.push_back(WalkStep(berth.x, berth.z, 0.6f, 12));
      sc.steps.push_back(lastStep);
      runner->Stop();
      runner.emplace(std::move(sc), hooks);
      return;
    }
  }

  // Whether a point lies so near a storage's drop area that walking there touches it.
  bool NearDropZone(P2 at) const {
    for (auto& z : s["dropZones"])
      if (Dist(At(z["position"]), at) < kDropZoneReach) return true;
    return false;
  }

  // Pieces of `kind` the sites out on the island still want together (the ship once the rest stand):
  // a gathering round fills the back for several of them.
  int StillNeeded(const std::string& kind) const {
    const bool othersLeft = !AllBuilt(true);
    const char* req = kind == "Wood" ? "requiredWood" : "requiredStone";
    const char* cur = kind == "Wood" ? "curWood" : "curStone";
    int n = 0;
    for (auto& st : s["structures"])
      if (Bool(st, "active") && !Bool(st, "isCompleted") && !(othersLeft && Str(st, "type") == "Ship"))
        n += std::max(0, Int(st, req) - Int(st, cur));
    return n;
  }

  // The next site to build: the one nearest to standing (the ship last).
  int SiteToBuild() const {
    int best = -1;
    int bestLeft = std::numeric_limits<int>::max();
    const bool othersLeft = !AllBuilt(true);
    for (std::size_t i = 0; i < s["structures"].size(); ++i) {
      const json& st = s["structures"][i];
      if (!Bool(st, "active") || Bool(st, "isCompleted")) continue;
      if (Str(st, "type") == "Ship" && othersLeft) continue;
      if (Avoided(Key("site", At(st["position"])))) continue;
      if (!Reachable(At(st["position"]))) continue;
      int left = Int(st, "requiredWood") - Int(st, "curWood") + Int(st, "requiredStone") - Int(st, "curStone");
      // The helpers' houses first: their workers and mounts speed up the rest.
      if (Str(st, "type") == "WorkerHouse" || Str(st, "type") == "Stable") left -= 10000;
      if (left < bestLeft) {
        bestLeft = left;
        best = static_cast<int>(i);
      }
    }
    return best;
  }

  // Walks to the nearest source of `kind`: a piece lying about, else a standing tree or a rock.
  bool GoGather(Scene& scene, const std::string& kind, int want) {
    gatherKind = kind;
    gatherWant = want;
    const P2 me = Me();
    // Pieces lying in reach (a storage's lanes, the mine's pile, what fell) first.
    // A piece is worth a walk when it is near, or one of a heap (a storage's lanes, the mine's pile).
    const json* piece = nullptr;
    float bestD = 30;
    for (auto& p : s["piecesOnGround"]) {
      if (Str(p, "kind") != kind) continue;
      const P2 at = At(p["position"]);
      if (Avoided(Key("piece", at))) continue;
      if (NearDropZone(at) && BackTotal() > 0) continue;  // walking in there would unload the back
      const float d = Dist(at, me);
      if (d >= bestD) continue;
      if (d > kPieceNear) {
        int heap = 0;
        for (auto& q : s["piecesOnGround"])
          if (Str(q, "kind") == kind && Dist(At(q["position"]), at) < 3.0f) ++heap;
        if (heap < kPieceHeap) continue;
      }
      if (Reachable(at)) bestD = d, piece = &p;
    }
    if (piece) {
      const P2 at = At((*piece)["position"]);
      const std::string key = Key("piece", at);
      if (++tries[key] > 3) {  // walked into it and it stayed (a storage keeps what the back holds too)
        tries[key] = 0;
        Avoid(key, 8);
        return GoGather(scene, kind, want);
      }
      if (GameObject* o = NearestTagged(scene, "CraftResource", at, 0.3f)) {
        WalkInto(*o, at, Goal::Piece, Key("piece", at));
        return true;
      }
    }
    const bool wood = kind == "Wood";
    if (!wood && kind != "Stone") return false;
    const json* source = nullptr;
    bestD = 1e9f;
    for (auto& t : s[wood ? "trees" : "rocks"]) {
      const bool standing = wood ? Bool(t, "standing") && Int(t, "hp") > 0 : Int(t, "hp") > 0;
      if (!standing) continue;
      const P2 at = At(t["position"]);
      if (Avoided(Key("source", at))) continue;
      const float d = Dist(at, me);
      if (d < bestD && Reachable(at)) bestD = d, source = &t;
    }
    if (!source) return false;
    const P2 at = At((*source)["position"]);
    GameObject* trigger = NearestTagged(scene, wood ? "TreeTrigger" : "StoneTrigger", at, 2.0f);
    if (!trigger) return false;
    const std::string key = Key("source", at);
    // Gathering starts only close enough to the source: when standing in its volume did not start
    // it, walk right up to it; when that does not either, leave it for a while.
    const int tried = tries[key]++;
    if (tried >= 4) {
      tries[key] = 0;
      Avoid(key, 30);
      return GoGather(scene, kind, want);
    }
    if (tried >= 1)
      WalkTo(at, 1.2f, Goal::Gather, key);
    else
      WalkInto(*trigger, at, Goal::Gather, key);
    return true;
  }

  // Sells what the back holds of the market's kinds.
  bool GoSell(Scene& scene) {
    const json* best = nullptr;
    float bestD = 1e9f;
    for (auto& m : s["markets"]) {
      const P2 at = At(m["position"]);
      const float d = Dist(at, Me());
      if (d < bestD && !Avoided(Key("market", at))) bestD = d, best = &m;
    }
    if (!best) return false;
    const P2 at = At((*best)["position"]);
    MarketController* market = nullptr;
    float nearest = 1e9f;
    for (MarketController* m : scene.FindComponents<MarketController>()) {
      if (!m->gameObject().activeInHierarchy()) continue;
      const Vec3 p = m->transform().position();
      const float d = Dist({p.x, p.z}, at);
      if (d < nearest) nearest = d, market = m;
    }
    return market && GoIntoObject(market->gameObject(), at, Goal::Sell, Key("market", at));
  }

  // Coins a piece of `kind` fetches at the market, as its board shows (0: not bought there).
  double PaysPerPiece(const std::string& kind) const {
    double best = 0;
    for (auto& m : s["markets"])
      for (auto& r : m["rows"])
        if (Str(r, "buying") == kind && Int(r, "payingEvery") > 0)
          best = std::max(best, static_cast<double>(Int(r, "payingThis")) / Int(r, "payingEvery"));
    return best;
  }
  // What the back would fetch at the market (whole batches only).
  int BackValue() const {
    int coins = 0;
    for (const char* k : kGoods)
      coins += static_cast<int>(Carried(k) * PaysPerPiece(k));
    return coins;
  }
  // Of wood and stone, the goods the board pays most for (wood when even).
  std::string BestGoods() const { return PaysPerPiece("Stone") > PaysPerPiece("Wood") ? "Stone" : "Wood"; }
  // The price of the cheapest upgrade or worker on sale for coins that the coins and one back of
  // the best goods sold would pay for (0: none). (Items and mounts wait for coins left over.)
  int OneBackBuys() const {
    if (s["markets"].empty()) return 0;
    const double each = PaysPerPiece(BestGoods());
    const int reach = Coins() + static_cast<int>(MaxCarry() * each);
    int cheapest = 0;
    for (auto& p : s["pads"]) {
      const std::string type = Str(p, "type");
      if (type == "Purchase_Item" || type == "Purchase_Mount") continue;
      if (!Bool(p, "active") || Bool(p, "purchased") || Bool(p, "rewarded") || Avoided(PadKey(p))) continue;
      const int price = Int(p, "price");
      if (!WorthEarning(p)) continue;
      if (price <= Coins() || price > reach || !WantsToSpend(price, type == "Purchase_Worker")) continue;
      if (cheapest == 0 || price < cheapest) cheapest = price;
    }
    return cheapest;
  }
  // Whether a pad is worth earning coins for: a helper, or an upgrade's first two levels on this
  // island (one for coins, one for an advert: upgrades beyond wait for coins left over).
  bool WorthEarning(const json& p) const {
    const std::string type = Str(p, "type");
    if (type == "Purchase_Worker" || type == "Purchase_Mount") return true;
    if (type == "Purchase_Item") return false;
    auto first = firstLevel.find(type);
    return first == firstLevel.end() || Int(p, "level") <= first->second + 1;
  }
  // Seconds left for earning and buying once the ship may sail (islands 1 and 2).
  double ShoppingLeft() const { return readyAt < 0 ? kShoppingSeconds : kShoppingSeconds - (now - readyAt); }

  bool CarriesSellable() const {
    for (const char* k : kGoods)
      if (Carried(k) > 0 && MarketBuys(k)) return true;
    return false;
  }

  // Gold to coins: the pile at the mine, then the smelter.
  bool GoldRun(Scene& scene) {
    if (s["smelters"].empty()) return false;
    if (Carried("Gold") > 0 && (BackTotal() >= MaxCarry() || !GoldLying())) {
      const P2 at = At(s["smelters"][0]["position"]);
      return GoInto(scene, "SmelterController", at, Goal::Smelt, Key("smelter", at), 3.0f);
    }
    if (GoldLying() && BackTotal() < MaxCarry()) return GoGather(scene, "Gold", MaxCarry());
    return false;
  }
  int GoldPieces() const {
    int n = 0;
    for (auto& p : s["piecesOnGround"])
      if (Str(p, "kind") == "Gold" && !Avoided(Key("piece", At(p["position"])))) ++n;
    return n;
  }
  bool GoldLying() const {
    for (auto& p : s["piecesOnGround"])
      if (Str(p, "kind") == "Gold" && !Avoided(Key("piece", At(p["position"])))) return true;
    return false;
  }

  void Decide(Scene& scene) {
    const int island = Island();
    if (island >= kLastIsland) return LookAtMenu();
    if (!s["player"].is_object() || Bool(s, "levelFinishInProgress") || Str(s, "sceneState") == "WinStage")
      return Wait(0.5);
    if (Bool(s["adverts"], "showing")) return Wait(0.25);  // watched to the end
    if (!s["purchaseCard"].is_null()) return Tap("PurchaseCancelButton");
    if (!s["popup"].is_null()) return AnswerPopup();
    if (!s["levelMenu"].is_null()) return Tap("MenuCloseButton");

    const P2 me = Me();
    const int back = BackTotal();
    const int free = MaxCarry() - back;
    if (AllBuilt(true) && allBuiltAt < 0) allBuiltAt = now;
    if (ShipMaySail() && readyAt < 0) readyAt = now;

    // A bought mount: ride it (it walks faster, and picks up, unloads and buys as the player would).
    if (GoMount(scene)) return;

    // Coins lying in reach: a heap of them, or one close by (a smelter's coins come one by one).
    const bool heap = static_cast<int>(s["coinsOnGround"]["at"].size()) >= kCoinHeap;
    for (auto& c : s["coinsOnGround"]["at"]) {
      const P2 at = At(c);
      const std::string key = Key("coin", at);
      if (Dist(at, me) > (heap ? 30 : kCoinNear) || Avoided(key) || !Reachable(at)) continue;
      if (GameObject* o = NearestTagged(scene, "Coin", at, 0.3f)) {
        if (++tries[key] > 3) {  // walked into it and it stayed: leave it for now
          tries[key] = 0;
          Avoid(key, 15);
          continue;
        }
        GoIntoObject(*o, at, Goal::Coin, key);
        return;
      }
    }
    // The gift: a free speed-up for an advert.
    if (!giftTried && s["gift"].is_object() && Bool(s["gift"], "active") && Bool(s["adverts"], "rewardedReady")) {
      giftTried = true;
      const P2 at = At(s["gift"]["position"]);
      if (GoInto(scene, "RewardedBenefit", at, Goal::Gift, Key("gift", at))) return;
    }
    if (const json* pad = PadToBuy()) {
      const P2 at = At((*pad)["position"]);
      if (GoInto(scene, "InteractionZone", at, Goal::Pad, PadKey(*pad), 1.0f)) return;
    }
    if (Carried("Gold") > 0 && GoldRun(scene)) return;
    // While there is something to buy: a load of gold at the mine is run to the smelter at once,
    // the farm is planted now and then and reaped when grown, and what it gives picked up.
    if (HelpersWanted() > 0 && GoldPieces() >= kGoldLoad && free >= kGoldLoad &&
        (goldRunAt < 0 || now - goldRunAt >= kGoldEvery) && GoldRun(scene)) {
      goldRunAt = now;
      return;
    }
    if (GoFarm(scene)) return;
    if (free > 0 && GoProduce(scene)) return;

    // Sail once everything wanted is done.
    const bool shopping = CoinsWanted() > 0 &&
                          (MountPriceWanted() > 0 || (WorkersWanted() && HelpersWanted() > 0) ||
                           (ShoppingLeft() > 0 &&
                            (OneBackBuys() > 0 || (CarriesSellable() && Coins() + BackValue() >= CoinsWanted()))));
    if (trace && ShipMaySail())
      std::fprintf(stderr, "autoplay %.2f ship may sail: coins %d, wanted %d, ready since %.1f\n", now, Coins(),
                   CoinsWanted(), readyAt);
    if (ShipMaySail() && !shopping) {
      const P2 at = At(s["finishLevel"]);
      if (!Avoided(Key("finish", at)) && GoInto(scene, "FinishLevel", at, Goal::Finish, Key("finish", at), 1.0f)) return;
    }

    // Build.
    const int site = SiteToBuild();
    // Between two sites, with nothing for them on the back: earn an upgrade or a worker that one
    // back of goods sold pays for (the loop the market and the pads teach), then build on.
    if (earnFor > 0 && (Coins() >= earnFor || OneBackBuys() == 0)) earnFor = 0;
    if (earnFor == 0 && site >= 0 && back < kEarnBackLimit) earnFor = OneBackBuys();
    if (earnFor > 0 && site >= 0) {
      const int value = BackValue();
      if (CarriesSellable() && (free <= 0 || Coins() + value >= earnFor) && GoSell(scene)) return;
      const std::string kind = BestGoods();
      const int want = MaxCarry();  // a full back: what is left over goes to the next purchase
      if (trace) std::fprintf(stderr, "autoplay %.2f earning %d coins: %d %s\n", now, earnFor, want, kind.c_str());
      if (free > 0 && GoGather(scene, kind, want)) return;
      earnFor = 0;
    }
    if (site >= 0 && !(shopping && AllBuilt(true) && ShipBuilt())) {
      const json& st = s["structures"][site];
      const int needWood = Int(st, "requiredWood") - Int(st, "curWood");
      const int needStone = Int(st, "requiredStone") - Int(st, "curStone");
      const int wood = Carried("Wood"), stone = Carried("Stone");
      const bool useful = (wood > 0 && needWood > 0) || (stone > 0 && needStone > 0);
      std::string kind;
      int want = 0;
      if (wood < needWood) {
        kind = "Wood";
        want = std::min(std::max(needWood, StillNeeded("Wood")), wood + free);
      } else if (stone < needStone) {
        kind = "Stone";
        want = std::min(std::max(needStone, StillNeeded("Stone")), stone + free);
      }
      if (trace)
        std::fprintf(stderr, "autoplay %.2f site %d (%s) needs %d wood %d stone, carrying %d wood %d stone, %d free\n",
                     now, site, Str(st, "type").c_str(), needWood, needStone, wood, stone, free);
      if (useful && (kind.empty() || free <= 0)) {
        const P2 at = At(st["position"]);
        goalSite = site;
        (void)at;
        if (GoDeliver(scene, st)) return;
      }
      if (free <= 0) {
        // A full back: any other site that takes some of it, else sell it, else leave it at a storage.
        for (auto& other : s["structures"]) {
          if (!Bool(other, "active") || Bool(other, "isCompleted")) continue;
          const bool takes = (wood > 0 && Int(other, "requiredWood") > Int(other, "curWood")) ||
                             (stone > 0 && Int(other, "requiredStone") > Int(other, "curStone"));
          const P2 at = At(other["position"]);
          if (!takes || Avoided(Key("site", at))) continue;
          if (Str(other, "type") == "Ship" && !AllBuilt(true)) continue;
          if (GoDeliver(scene, other)) return;
        }
        if (CarriesSellable() && GoSell(scene)) return;
        if (!s["dropZones"].empty()) {
          const P2 at = At(s["dropZones"][0]["position"]);
          if (GoInto(scene, "DropZone", at, Goal::Deliver, Key("zone", at), 3.0f)) return;
        }
        return Idle();
      }
      if (!kind.empty() && GoGather(scene, kind, want)) return;
    }

    // Earn coins for what is on sale: gold from the mine, goods at the market.
    if (const int wanted = CoinsWanted(); wanted > 0 || (site < 0 && !ShipMaySail())) {
      if (GoldRun(scene)) return;
      if (!s["markets"].empty()) {
        // Sell once the back pays for what is wanted, is full, or the time for shopping runs out.
        const int value = BackValue();
        const bool pays = wanted > 0 && Coins() + value >= wanted;
        const bool late = readyAt >= 0 && ShoppingLeft() < kSellBeforeEnd;
        if (CarriesSellable() && (free <= 0 || pays || late || !SourcesLeft())) {
          if (GoSell(scene)) return;
        }
        if (free > 0 && !late) {
          // The goods the board pays most for; enough of them for what is wanted (a full back at most).
          const std::string kind = BestGoods();
          const double each = PaysPerPiece(kind);
          int want = MaxCarry();
          if (wanted > 0 && each > 0)
            want = std::min(want, Carried(kind) + static_cast<int>(std::ceil((wanted - Coins() - value) / each)));
          if (GoGather(scene, kind, want)) return;
        }
        if (CarriesSellable() && GoSell(scene)) return;
      }
    }
    Idle();
  }
  // Nothing to do: wait a moment. Idle for long (no walking path from where the player stands, say,
  // after a push off the paths): drag the finger towards the nearest unfinished site for a moment.
  void Idle() {
    if (idleSince < 0 || now - idleSince > kIdleNudge + 5) idleSince = now;
    if (now - idleSince < kIdleNudge) return Wait(0.5);
    idleSince = -1;
    P2 to{0, 0};
    float best = 1e9f;
    for (auto& st : s["structures"])
      if (Bool(st, "active") && !Bool(st, "isCompleted"))
        if (const float d = Dist(At(st["position"]), Me()); d < best) best = d, to = At(st["position"]);
    float dx = to.x - Me().x, dz = to.z - Me().z;
    const float len = std::max(1e-3f, std::hypot(dx, dz));
    dx /= len, dz /= len;
    if (trace) std::fprintf(stderr, "autoplay %.2f idle: a drag towards (%.1f, %.1f)\n", now, to.x, to.z);
    Scenario sc;
    auto finger = [&](ScenarioStep::Kind kind, float x, float y, double seconds = 0) {
      ScenarioStep st;
      st.kind = kind;
      st.point = {x, y};
      st.seconds = seconds;
      st.label = "autoplay";
      sc.steps.push_back(std::move(st));
    };
    // (screen pixels from the bottom left; up the screen walks towards +z)
    finger(ScenarioStep::Kind::Press, 200, 300);
    finger(ScenarioStep::Kind::Move, 200 + dx * 100, 300 + dz * 100);
    finger(ScenarioStep::Kind::Wait, 0, 0, 1.5);
    finger(ScenarioStep::Kind::Release, 0, 0);
    runner.emplace(std::move(sc), hooks);
    goal = Goal::Wait;
    goalSince = now;
  }

  // The nearest bought mount in reach that lets itself be mounted now: walk into it.
  bool GoMount(Scene& scene) {
    if (Mounted() || !s["player"].is_object()) return false;
    const P2 me = Me();
    int uid = -1;
    P2 at;
    float bestD = kMountReach;
    for (auto& m : s["mounts"]) {
      if (!Bool(m, "canDetectCollisions") || Bool(m, "ridden")) continue;
      const P2 p = At(m["position"]);
      const float d = Dist(p, me);
      if (d < bestD && !Avoided(fmt::format("mount:{}", Int(m, "uid"))) && Reachable(p)) bestD = d, at = p, uid = Int(m, "uid");
    }
    if (uid < 0) return false;
    for (class Mount* m : scene.FindComponents<class Mount>())
      if (m->uid == uid && m->gameObject().activeInHierarchy()) {
        WalkInto(m->gameObject(), at, Goal::Mount, fmt::format("mount:{}", uid));
        return true;
      }
    return false;
  }

  // A farm that wants the player now (bare: plant it; grown: reap it): walk into it and over every
  // plot in turn, standing on each while the tool works.
  bool GoFarm(Scene& scene) {
    for (auto& f : s["farms"]) {
      // Planting while there is something to buy, now and then; a grown farm is reaped at once.
      const bool bare = !Bool(f, "isFullyPlanted") && !Bool(f, "isFieldCropped");
      const std::string tool = Str(s["player"], "tool");
      const bool holding = tool == (bare ? "Seeder" : "Sickle");
      const bool plant =
          bare && (holding || (HelpersWanted() > 0 && (plantedAt < 0 || now - plantedAt >= kPlantEvery)));
      const bool reap = Bool(f, "isFullyPlanted") && Bool(f, "isFieldReadyToCrop");
      const P2 at = At(f["position"]);
      const std::string key = Key("farm", at);
      if ((!plant && !reap) || Avoided(key) || !Reachable(at)) continue;
      FarmController* farm = nullptr;
      float nearest = 1.0f;
      for (FarmController* c : scene.FindComponents<FarmController>()) {
        if (!c->gameObject().activeInHierarchy()) continue;
        const Vec3 p = c->transform().position();
        if (const float d = Dist({p.x, p.z}, at); d < nearest) nearest = d, farm = c;
      }
      if (!farm) continue;
      if (!holding) {
        // The farm hands its tool over on entering (stepping out first when inside already).
        if (plant) plantedAt = now;
        return GoIntoObject(farm->gameObject(), at, Goal::FarmWalk, key);
      }
      // Over the plots, nearest first from where the player stands.
      // The plots still bare (planting) or with a standing crop (reaping), as a player sees them.
      std::vector<GameObject*> plots;
      for (auto& w : farm->availableFields) {
        PlantField* field = w.get();
        if (!field) continue;
        const GameObject* crop = field->myCrop.get();
        const CropController* cc = crop ? crop->GetComponent<CropController>() : nullptr;
        if (plant ? !field->isPlanted : (cc && !cc->thisCropped)) plots.push_back(&field->gameObject());
      }
      if (plant) reapWalks = 0;
      else if (++reapWalks > kReapWalks) {  // the sickle leaves a crop standing: the farm rests for a while
        Avoid(key, 240);
        reapWalks = 0;
        continue;
      }
      const int progress = Int(f, "plantedCount") + Int(f, "croppedCount");
      if (farmKey == key && farmProgress == progress) {
        if (++farmStalls >= 3) {  // walking the plots does nothing: leave the farm alone for a while
          farmStalls = 0;
          Avoid(key, 60);
          continue;
        }
      } else {
        farmStalls = 0;
      }
      farmKey = key;
      farmProgress = progress;
      if (plots.empty()) continue;
      Scenario sc;
      P2 from = Me();
      {
        // Standing on the first plot already: step to the field's middle first (the tool acts on entering).
        const Vec3 c = farm->transform().position();
        bool onOne = false;
        for (GameObject* o : plots) {
          const Vec3 q = o->transform().position();
          onOne = onOne || Dist({q.x, q.z}, from) < 0.9f;
        }
        if (onOne) {
          sc.steps.push_back(WalkStep(c.x, c.z, 0.3f, 8));
          from = {c.x, c.z};
        }
      }
      while (!plots.empty()) {
        auto next = std::min_element(plots.begin(), plots.end(), [&](GameObject* a, GameObject* b) {
          const Vec3 pa = a->transform().position(), pb = b->transform().position();
          return Dist({pa.x, pa.z}, from) < Dist({pb.x, pb.z}, from);
        });
        const Vec3 p = (*next)->transform().position();
        sc.steps.push_back(WalkStep(p.x, p.z, 0.4f, 20, *next));
        ScenarioStep wait;
        wait.kind = ScenarioStep::Kind::Wait;
        wait.seconds = plant ? kPlantWait : kReapWait;
        wait.label = "autoplay";
        sc.steps.push_back(std::move(wait));
        from = {p.x, p.z};
        plots.erase(next);
      }
      if (trace) std::fprintf(stderr, "autoplay %.2f Farm %s %s\n", now, plant ? "plant" : "reap", key.c_str());
      runner.emplace(std::move(sc), hooks);
      goal = Goal::Farm;
      goalSince = now;
      goalKey = key;
      goalAt = at;
      stuckSince = now;
      stuckAt = Me();
      return true;
    }
    return false;
  }

  // Produce lying about that the market buys (the farm's crops): pick it up.
  bool GoProduce(Scene& scene) {
    for (const char* kind : {"Corn", "Apple", "Carrot"}) {
      if (!MarketBuys(kind)) continue;
      for (auto& p : s["piecesOnGround"])
        if (Str(p, "kind") == kind && Dist(At(p["position"]), Me()) < 30 && !Avoided(Key("piece", At(p["position"]))))
          return GoGather(scene, kind, MaxCarry());
    }
    return false;
  }

  bool SourcesLeft() const {
    for (auto& t : s["trees"])
      if (Bool(t, "standing")) return true;
    return false;
  }

  // Island 4 opened: the level menu says where the player is; then the run is over.
  void LookAtMenu() {
    if (!s["popup"].is_null()) return AnswerPopup();
    if (Bool(s["adverts"], "showing")) return Wait(0.25);
    const json& menu = s["levelMenu"];
    if (menu.is_null()) {
      if (menuSeen) {
        done = true;
        return;
      }
      if (now - goalSince < 0.5 && goal == Goal::MenuWait) return Wait(0.1, Goal::MenuWait);
      Tap("MenuButton");
      goal = Goal::MenuWait;
      return;
    }
    for (auto& b : menu["buttons"])
      if (Int(b, "level") == Island() && Str(b, "caption") == "You Are Here") menuSeen = true;
    if (!menuSeen && Bool(menu, "next")) return Tap("NextButton");
    menuSeen = true;  // looked at every page
    Tap("MenuCloseButton");
  }

  void Think(Scene& scene) {
    scene_ = &scene;
    Look();
    Record(scene);
    if (runner) {
      // Whatever the move, an advert or a popup comes first.
      const bool advert = Bool(s["adverts"], "showing");
      const bool popup = !s["popup"].is_null() || !s["purchaseCard"].is_null();
      if ((advert || popup) && goal != Goal::Tap && goal != Goal::Wait && goal != Goal::MenuWait) {
        if (goal == Goal::Pad || goal == Goal::PadWait || goal == Goal::Gift) Avoid(goalKey, 0);
        Stop();
      } else {
        Watch();
      }
    }
    if (!runner) Decide(scene);
  }

  void Finished(const ScenarioRunner& r) {
    const Goal was = goal;
    const bool failed = r.status() == ScenarioRunner::Status::Failed;
    goal = Goal::None;
    if (failed) {
      if (trace) std::fprintf(stderr, "autoplay %.2f failed %s: %s\n", now, GoalName(was), r.failure().c_str());
      // Out of reach (for now): try something else.
      Avoid(goalKey, was == Goal::Coin || was == Goal::Piece ? 20 : 60);
      return;
    }
    detours.erase(goalKey);
    switch (was) {
      case Goal::Gather: {  // arrived: gathering starts once the player stands still
        const std::string key = goalKey;
        Wait(30, Goal::GatherWait);
        goalKey = key;
        gatherBack = BackTotal();
        gatherGain = now;
        break;
      }
      case Goal::Pad:
      case Goal::Gift:
        Wait(5, Goal::PadWait);
        break;
      case Goal::Finish:
        Wait(5, Goal::FinishWait);
        break;
      case Goal::Deliver:
      case Goal::Sell:
        // Arrived: the hand-over runs while the player stands in the volume.
        Wait(30, was == Goal::Deliver ? Goal::DeliverWait : Goal::SellWait);
        lastChange = now;
        lastBack = BackTotal();
        break;
      case Goal::Smelt:
        Wait(0.5);
        break;
      case Goal::FarmWalk:
        Wait(0.2);  // the tool comes to hand; the plots are walked next
        break;
      default:
        break;
    }
  }
};

Autoplay::Autoplay(ScenarioHooks hooks) : brain_(std::make_unique<Brain>(std::move(hooks))) {}
Autoplay::~Autoplay() = default;

bool Autoplay::finished() const { return brain_->done; }

Autoplay::Status Autoplay::Tick(Scene& scene) {
  Brain& b = *brain_;
  if (b.done) return Status::Done;
  ++b.frames;
  b.now = scene.clock().time();
  if (!b.runner || b.frames - b.lastLook >= kLookEvery) {
    b.lastLook = b.frames;
    b.Think(scene);
  }
  if (b.done) return Status::Done;
  if (b.runner) {
    const auto st = b.runner->Tick(scene);
    if (st != ScenarioRunner::Status::Running) {
      ScenarioRunner finished = std::move(*b.runner);
      b.runner.reset();
      b.Finished(finished);
    }
  }
  return Status::Running;
}

void Autoplay::Finish(Scene& scene) {
  Brain& b = *brain_;
  if (b.runner) b.runner->Stop();
  b.Look();
  b.Record(scene);
  (void)scene;
}

nlohmann::json Autoplay::Report() const {
  const Brain& b = *brain_;
  json islands = json::array();
  for (const IslandRecord& r : b.islands) {
    if (r.island >= kLastIsland) continue;
    islands.push_back({{"island", r.island},
                       {"completed", r.completed},
                       {"startTime", r.startTime},
                       {"timeToShip", r.shipTime < 0 ? json(nullptr) : json(r.shipTime - r.startTime)},
                       {"coinsAtStart", r.coinsAtStart},
                       {"coinsEarned", r.coinsEarned},
                       {"coinsSpent", r.coinsSpent},
                       {"minCoins", r.minCoins == std::numeric_limits<int>::max() ? r.coinsAtStart : r.minCoins},
                       {"padsBought", r.padsBought},
                       {"padsValue", r.padsValue},
                       {"padsPaidWithCoins", r.padsPaidWithCoins},
                       {"bought", r.bought},
                       {"advertsWatched", r.advertsWatched},
                       {"piecesByPlayer", r.piecesByPlayer},
                       {"piecesByWorkers", r.piecesByWorkers},
                       {"walked", std::round(r.walked * 10) / 10},
                       {"rides", r.rides},
                       {"riddenSeconds", std::round(r.ridden * 10) / 10},
                       {"cropsReaped", r.cropsReaped},
                       {"storedAtEnd", r.storedAtEnd}});
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - b.wallStart).count();
  return {{"reachedIsland", b.islands.empty() ? 0 : b.islands.back().island},
          {"finished", b.done},
          {"gameTime", b.now},
          {"wallSeconds", std::round(wall * 10) / 10},
          {"islands", islands}};
}

std::string Autoplay::Table() const {
  const json r = Report();
  std::string out = fmt::format("{:>6} {:>9} {:>7} {:>7} {:>5} {:>6} {:>8} {:>8} {:>7} {:>8} {:>8} {:>6} {:>6}\n",
                                "island", "to ship s", "earned", "spent", "pads", "value", "by coins", "adverts",
                                "player", "workers", "walked m", "rides", "crops");
  for (const json& i : r["islands"]) {
    const std::string ship = i["timeToShip"].is_null() ? "-" : fmt::format("{:.1f}", i["timeToShip"].get<double>());
    out += fmt::format("{:>6} {:>9} {:>7} {:>7} {:>5} {:>6} {:>8} {:>8} {:>7} {:>8} {:>8.1f} {:>6} {:>6}\n",
                       i["island"].get<int>(), ship, i["coinsEarned"].get<int>(), i["coinsSpent"].get<int>(),
                       i["padsBought"].get<int>(), i["padsValue"].get<int>(), i["padsPaidWithCoins"].get<int>(),
                       i["advertsWatched"].get<int>(), i["piecesByPlayer"].get<int>(),
                       i["piecesByWorkers"].get<int>(), i["walked"].get<double>(), i["rides"].get<int>(),
                       i["cropsReaped"].get<int>());
  }
  out += fmt::format("reached island {}{}, {:.1f} s of game time, {:.1f} s of wall time\n",
                     r["reachedIsland"].get<int>(), r["finished"].get<bool>() ? "" : " (not finished)",
                     r["gameTime"].get<double>(), r["wallSeconds"].get<double>());
  return out;
}

bool Autoplay::WriteReport(const std::string& file, std::string& error) const {
  return WriteOutputFile(file, Report().dump(2) + "\n", "the autoplay report", error);
}

}  // namespace av
