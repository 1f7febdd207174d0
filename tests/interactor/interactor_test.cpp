// The player's hand-over and contacts on the real main scene: small building sites and a market
// built in code receive the carried pieces at a steady pace in the right order, the chains end on
// their own, re-entering never doubles the pace, and the other contacts reach their handlers.
#include <cmath>
#include <string>
#include <vector>

#include "../session/session_fixture.h"
#include "character/char_collector.h"
#include "character/char_interactor.h"
#include "character/craft_resource.h"
#include "character/market_buyer.h"
#include "construction/structure_controller.h"
#include "core/world_manager.h"
#include "platform/audio/audio.h"
#include "platform/physics/physics.h"
#include "platform/sdk/publisher.h"

namespace av::testing {
namespace {

// The lateness that ExpectPaced allows: a wait that runs out between two frames is noticed only on
// the next one.
constexpr double kFrame = 1.0 / 60.0;
constexpr Vec3 kFar{40, 0, 40};  // out of the player's reach

// Back and delivery strings, oldest first: W wood, S stone, G gold on the back; w / s the same kinds
// still flying onto the back.
ResourceType KindOf(char c) {
  // Any letter other than wood and stone falls through to gold, so a typo in a back string gives a
  // gold piece and not an error.
  switch (c) {
    case 'W':
    case 'w':
      return ResourceType::Wood;
    case 'S':
    case 's':
      return ResourceType::Stone;
    default:
      return ResourceType::Gold;
  }
}
char KindLetter(const CraftResource& p) {
  // Kinds beyond wood and stone all read as G, so corn on the back would look like gold in the
  // compared strings.
  return p.type == ResourceType::Wood ? 'W' : p.type == ResourceType::Stone ? 'S' : 'G';
}
char Letter(const CraftResource& p) {
  const char c = KindLetter(p);
  // Shifts a capital to its small letter: W is 87, and 87 - 65 + 97 = 119 is w.
  return p.isMoving ? static_cast<char>(c - 'A' + 'a') : c;
}

// A market with its board rows in order; it records each sale and the vendor's flag.
class TestMarket : public MarketBuyer {
 public:
  // The order of the rows decides which kind is sold first.
  std::vector<ResourceType> rows;
  std::string sold;
  bool buying = false;
  // Counts calls rather than changes, so a chain that switches the flag off twice is noticed
  // although the flag itself looks the same.
  int buyingOff = 0;
  std::vector<ResourceType> BuyingKinds() const override { return rows; }
  void Bought(ResourceType t) override {
    sold += t == ResourceType::Wood ? 'W' : t == ResourceType::Stone ? 'S' : 'G';
  }
  void SetBuying(bool on) override {
    buying = on;
    if (!on) ++buyingOff;
  }
};

// The blocks list keeps the full original order, while the controller's own list of waiting blocks
// shrinks as pieces arrive. Tests use the first to name the block that must have left the second.
struct Site {
  GameObject* root = nullptr;
  StructureController* sc = nullptr;
  std::vector<GameObject*> blocks;
  Collider* volume = nullptr;
};

// One hand-over seen by the watcher: when, and of which kind.
struct Given {
  // Read after the frame in which the piece arrived, so it can trail the end of the wait by up to
  // one frame.
  double time;
  char kind;
};

// Drives hand-overs with simulated time. A test calls Load first, since the helpers use the
// pointers it fills in. Carry then loads the back, MakeSite or MakeMarket builds the receiver, and
// Enter or EnterMarket starts the chain. Watch or WatchMarket steps the frames and returns timed
// records, which Kinds turns into an order and ExpectPaced checks for rhythm.
class InteractorTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The values must follow the field order of saved_. The first two have the same function type,
    // so swapping them would compile and restore each handler to the wrong place.
    saved_ = {InteractorLinks::interactWith, InteractorLinks::smelterDropResources,
              InteractorLinks::showSpecialRewardPopup, InteractorLinks::mountCanDetectCollisions,
              InteractorLinks::mount};
  }
  void TearDown() override {
    // Tests install lambdas that capture their own locals by reference. Those locals are gone once
    // the test body has returned, so the saved handlers go back before the session is torn down.
    InteractorLinks::interactWith = saved_.interact;
    InteractorLinks::smelterDropResources = saved_.smelter;
    InteractorLinks::showSpecialRewardPopup = saved_.reward;
    InteractorLinks::mountCanDetectCollisions = saved_.canMount;
    InteractorLinks::mount = saved_.mount;
    SessionTest::TearDown();
  }

  // Besides filling the pointers, this pins the starting state: no active site and a silent
  // looping sound. A test that later finds the sound playing can therefore credit it to the chain
  // it started.
  void Load() {
    LoadMain();
    col = gameplay->collector.get();
    ASSERT_NE(col, nullptr);
    it = Player().GetComponent<CharInteractor>();
    ASSERT_NE(it, nullptr) << "the player template carries the interactor";
    ASSERT_EQ(it->collector.get(), col);
    ASSERT_EQ(it->movement.get(), &Movement());
    ASSERT_EQ(it->activeConstruction.get(), nullptr);
    playerBody = Player().GetComponent<Collider>();
    ASSERT_NE(playerBody, nullptr);
    sound = Player().GetComponent<AudioSource>();
    ASSERT_NE(sound, nullptr) << "the building sound sits on the player";
    ASSERT_TRUE(sound->loop);
    ASSERT_FALSE(sound->isPlaying());
    // The delivery tests expect one soft tap for each hand-over, so haptics are switched on here.
    gameplay->isHapticActive = true;
  }

  // Pieces on the back as in `back`, oldest first.
  std::vector<CraftResource*> Carry(const std::string& back) {
    std::vector<CraftResource*> out;
    Transform& pack = col->backpack->transform();
    for (char c : back) {
      GameObject& o = Instantiate(*gameplay->resourcePrefabs.at(KindOf(c)), scene, &pack);
      auto* p = o.GetComponent<CraftResource>();
      p->place = ResourcePlace::Backpack;
      // Small letters have higher codes than capitals, so w passes and W does not. Only the flag
      // is set and no flight is started, so such a piece stays marked as moving to the end of the
      // test.
      p->isMoving = c >= 'a';
      col->resources.emplace_back(p);
      out.push_back(p);
    }
    // The pieces went straight into the list, so the layout on the back and the counters on screen
    // have to be brought in line with it afterwards.
    col->OrganiseBackpack();
    col->UpdateAllResourcesUI();
    return out;
  }
  // An entry whose piece no longer exists adds no letter, so the result shows live pieces only.
  std::string Back() const {
    std::string s;
    for (auto& r : col->resources)
      if (CraftResource* p = r.get()) s += Letter(*p);
    return s;
  }
  // Runs over all the taps recorded so far, so a test takes the count before and after and
  // compares the difference.
  int SoftTaps() const {
    int n = 0;
    for (const auto& t : GamePublisher()->haptics.taps()) n += t.name == "soft";
    return n;
  }

  // A site: a root with a block holder whose children are the blocks (W / S / other letters: a
  // child of neither kind), counted and hidden the way the world load does it.
  Site MakeSite(const std::string& blocks, StructureType type = StructureType::Misc, Vec3 at = kFar) {
    Site s;
    s.root = &scene.CreateObject("SiteRoot");
    s.root->transform().setPosition(at);
    GameObject& holder = scene.CreateObject("Blocks", &s.root->transform());
    holder.setTag("Structure");
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      GameObject& b = scene.CreateObject("Block" + std::to_string(i), &holder.transform());
      if (blocks[i] == 'W') b.setTag("BuildingWood");
      if (blocks[i] == 'S') b.setTag("BuildingStone");
      // Blocks stand 0.5 apart along x, so the landing place tells which one a piece took: block 2
      // is at x = 1.0. The three unequal scale values keep the axes distinguishable too.
      b.transform().setLocalPosition(Vec3(0.5f * static_cast<float>(i), 0.25f, 0.1f));
      b.transform().setLocalScale(Vec3(0.4f, 0.3f, 0.5f));
      s.blocks.push_back(&b);
    }
    auto& box = ComponentRegistry::Get().Add<BoxCollider>(holder);
    box.isTrigger = true;
    box.size = Vec3(3, 2, 3);
    s.volume = &box;
    s.sc = &ComponentRegistry::Get().Add<StructureController>(holder);
    s.sc->type = type;
    // A fixed number, because it reappears in the saved string that the delivery test compares.
    s.sc->uid = 77;
    // The needs are counted from the tags, while every block joins the waiting list. "SxWW"
    // therefore needs one stone and two wood but has four blocks waiting.
    for (GameObject* b : s.blocks) {
      if (b->CompareTag("BuildingWood")) ++s.sc->requiredWood;
      if (b->CompareTag("BuildingStone")) ++s.sc->requiredStone;
      s.sc->constructionObjects.emplace_back(b);
      b->SetActive(false);
    }
    Step();
    return s;
  }
  // Calls the handler directly while the player stays where he is. With the site at its default
  // place out of reach, physics adds no contact of its own and the test knows the exact moment of
  // entry.
  void Enter(Site& s) { s.sc->OnTriggerEnter(*playerBody); }
  void Leave(Site& s) { s.sc->OnTriggerExit(*playerBody); }

  // Runs `seconds` and notes every piece the site receives.
  std::vector<Given> Watch(Site& s, double seconds) {
    std::vector<Given> out;
    // Pieces the site already has are left out, so a second call on the same site reports only new
    // ones.
    std::size_t seen = s.sc->activeResources.size();
    const double end = Now() + seconds;
    // The small margin keeps rounding in the summed frame times from adding one extra frame at the
    // end.
    while (Now() + 1e-9 < end) {
      Step();
      // A loop rather than a single check, so two pieces arriving in one frame are both noted with
      // the same time. ExpectPaced then sees a gap of zero and fails, which exposes a doubled
      // chain.
      for (; seen < s.sc->activeResources.size(); ++seen) {
        CraftResource* p = s.sc->activeResources[seen].get();
        out.push_back({Now(), p ? KindLetter(*p) : '?'});
      }
    }
    return out;
  }
  // Works like Watch but reads the market's own record, because a sold piece may already be
  // destroyed when the frame ends.
  std::vector<Given> WatchMarket(TestMarket& m, double seconds) {
    std::vector<Given> out;
    std::size_t seen = m.sold.size();
    const double end = Now() + seconds;
    while (Now() + 1e-9 < end) {
      Step();
      for (; seen < m.sold.size(); ++seen) out.push_back({Now(), m.sold[seen]});
    }
    return out;
  }
  static std::string Kinds(const std::vector<Given>& g) {
    std::string s;
    for (const Given& x : g) s += x.kind;
    return s;
  }
  // Consecutive hand-overs are one wait apart: never sooner, and at most a frame later.
  static void ExpectPaced(const std::vector<Given>& g, double start, double wait) {
    // The start counts as the previous hand-over, so the first piece must wait as well. With a
    // wait of 0.12 and 60 frames a second, 7.2 frames round up to 8, or about 0.133, which lies
    // between 0.12 and 0.137. An empty list passes, so callers check the number or kinds
    // separately.
    double last = start;
    for (const Given& x : g) {
      EXPECT_GE(x.time - last, wait - 1e-6) << "at " << x.time;
      EXPECT_LE(x.time - last, wait + kFrame + 1e-6) << "at " << x.time;
      last = x.time;
    }
  }

  // Without a vendor the market's marketBuyer stays unset, which is the case where a sold piece
  // has nothing to fly to.
  TestMarket& MakeMarket(std::vector<ResourceType> rows, bool withVendor) {
    GameObject& o = scene.CreateObject("Market");
    o.transform().setPosition(kFar);
    auto& m = o.AddComponent<TestMarket>();
    m.rows = std::move(rows);
    if (withVendor) {
      GameObject& vendor = scene.CreateObject("Vendor", &o.transform());
      vendor.transform().setLocalPosition(Vec3(0, 1, 2));
      m.marketBuyer = &vendor;
    }
    Step();
    return m;
  }
  // What the market does when the player walks in.
  void EnterMarket(TestMarket& m) {
    // A second entry while this market is active starts nothing, so the pace can double only
    // through a fault in the chain itself.
    if (it->activeBuyer.get() == &m) return;
    m.SetBuying(true);
    it->activeBuyer = &m;
    it->StartBuyerChain(m);
  }
  void LeaveMarket(TestMarket& m) {
    // A chain that ended on its own has already cleared activeBuyer. Leaving after that does not
    // switch the flag off again, so buyingOff keeps its count.
    if (it->activeBuyer.get() != &m) return;
    m.SetBuying(false);
    it->activeBuyer.reset();
  }

  // These stay null until Load has run.
  CharCollector* col = nullptr;
  CharInteractor* it = nullptr;
  Collider* playerBody = nullptr;
  AudioSource* sound = nullptr;

 private:
  struct {
    std::function<void(GameObject&, CharCollector&)> interact;
    std::function<void(GameObject&, CharCollector&)> smelter;
    std::function<void()> reward;
    std::function<bool(GameObject&)> canMount;
    std::function<void(CharMovement&, Transform&, GameObject&)> mount;
  } saved_;
};

// ---- building sites

struct OrderCase {
  const char* name;
  const char* blocks;
  int paidWood, paidStone;  // already delivered before the visit
  const char* back;
  // Letters in the order of hand-over, unlike the back strings, which run from oldest to newest.
  const char* given;
  const char* left;
  bool completes;
};
// Lets GoogleTest show the case by name; without it a struct like this is printed as raw bytes.
void PrintTo(const OrderCase& k, std::ostream* os) { *os << k.name; }
class DeliveryOrder : public InteractorTest, public ::testing::WithParamInterface<OrderCase> {};

// The two seconds of stepping leave room to spare: five pieces and the closing step take six waits
// of 8 frames, which is 48 frames or 0.8 seconds.
TEST_P(DeliveryOrder, NewestWoodFirstThenStoneOnePerStepUntilTheChainEnds) {
  const OrderCase k = GetParam();
  Load();
  Site s = MakeSite(k.blocks);
  for (int i = 0; i < k.paidWood; ++i) s.sc->IncreaseWood();
  for (int i = 0; i < k.paidStone; ++i) s.sc->IncreaseStone();
  // The paid blocks are no longer waiting.
  int wood = k.paidWood, stone = k.paidStone;
  // Removes as many blocks of each kind as were paid, from the front. The comma expression lowers
  // the counter and then answers true; with "WWSS" and two wood paid, both W blocks go and the
  // stone stays. The counters are captured by reference, so copies of the predicate made by the
  // algorithm share them.
  std::erase_if(s.sc->constructionObjects, [&](const Weak<GameObject>& b) {
    if (b->CompareTag("BuildingWood") && wood > 0) return --wood, true;
    if (b->CompareTag("BuildingStone") && stone > 0) return --stone, true;
    return false;
  });
  auto pieces = Carry(k.back);
  // The world's list is replaced by this one site, so the saved string checked below describes
  // nothing else.
  gameplay->worldManager->structures = {s.sc};
  const int tapsBefore = SoftTaps();

  const double entered = Now();
  Enter(s);
  EXPECT_EQ(it->activeConstruction.get(), s.sc);
  EXPECT_FALSE(it->isConstructing) << "the first piece goes after one wait";
  std::vector<Given> given;
  std::string firstSave;
  // When no piece is expected the loop never samples the sound, so the value starts as true and
  // the later check passes.
  bool soundWhileBuilding = !*k.given;
  double ended = -1;
  const double end = Now() + 2.0;
  std::size_t seen = 0;
  while (Now() + 1e-9 < end) {
    Step();
    for (; seen < s.sc->activeResources.size(); ++seen) {
      given.push_back({Now(), KindLetter(*s.sc->activeResources[seen].get())});
      // The save, the state and the sound are read at the first hand-over, while the chain still
      // runs. After the loop they would show only how it ended.
      if (seen == 0) {
        firstSave = Prefs().GetString("structures", "");
        soundWhileBuilding = it->isConstructing && sound->isPlaying();
      }
    }
    if (ended < 0 && !it->activeConstruction) ended = Now();
  }
  EXPECT_EQ(Kinds(given), k.given);
  ExpectPaced(given, entered, 0.12);
  EXPECT_EQ(Back(), k.left);
  EXPECT_EQ(s.sc->IsCompleted(), k.completes);
  EXPECT_TRUE(soundWhileBuilding);

  // The step after the last hand-over ends the chain: no building state, no sound.
  ASSERT_GE(ended, 0) << "the chain ended";
  // Treats the end as one more event in the rhythm, with '-' as a mere filler kind. After five
  // pieces the last comes at frame 40 and the end at frame 48; with none given, the end comes one
  // wait after entering.
  ExpectPaced({{ended, '-'}}, given.empty() ? entered : given.back().time, 0.12);
  EXPECT_FALSE(it->isConstructing);
  EXPECT_FALSE(sound->isPlaying());
  EXPECT_EQ(SoftTaps() - tapsBefore, static_cast<int>(given.size()));

  // Every piece given is the newest of its kind at its turn: the ones left are the oldest.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool stays = std::find_if(col->resources.begin(), col->resources.end(), [&](const Weak<CraftResource>& r) {
                         return r.get() == pieces[i];
                       }) != col->resources.end();
    if (!stays) {
      EXPECT_EQ(pieces[i]->place, ResourcePlace::Structure) << "piece " << i;
    }
  }
  int expectWood = 0, expectStone = 0;
  // KindOf accepts small letters, so flying pieces count as carried: with "wws" left, the screen
  // must show 2 wood and 1 stone.
  for (const char* c = k.left; *c; ++c) {
    expectWood += KindOf(*c) == ResourceType::Wood;
    expectStone += KindOf(*c) == ResourceType::Stone;
  }
  EXPECT_EQ(gui->resourceTextWood->text, std::to_string(expectWood));
  EXPECT_EQ(gui->resourceTextStone->text, std::to_string(expectStone));
  if (!given.empty()) {
    // Saved at the first hand-over with its count already risen.
    const std::string first = given.front().kind == 'W' ? "1-" + std::to_string(k.paidStone)
                                                        : std::to_string(k.paidWood) + "-" + std::to_string(k.paidStone + 1);
    // The 77 is the uid from MakeSite and the last two numbers are the delivered wood and stone.
    // With two wood paid and a stone given first, the string ends in 2-1. The fixed 1 for wood
    // holds only while no case that starts with wood has wood paid beforehand.
    EXPECT_EQ(firstSave, "9-77-0-" + first);
  }
}

// In BothNeeded the wood sits at places 0, 2, 4, 6 and 8 and the stone between. Wood leaves from
// 8, 6 and 4, then stone from 9 and 7, so places 0, 1, 2, 3 and 5 remain and read WSWSS.
INSTANTIATE_TEST_SUITE_P(
    Interactor, DeliveryOrder,
    ::testing::Values(
        OrderCase{"BothNeeded", "WWWSS", 0, 0, "WSWSWSWSWS", "WWWSS", "WSWSS", true},
        OrderCase{"OnlyStoneStillNeeded", "WWSS", 2, 0, "WSWSW", "SS", "WWW", true},
        OrderCase{"NothingNeededIsCarried", "WWW", 0, 0, "SGS", "", "SGS", false},
        OrderCase{"GoldIsNeverGiven", "WS", 0, 0, "GG", "", "GG", false},
        OrderCase{"TheBackRunsOut", "WWWSS", 0, 0, "SW", "WS", "", false},
        OrderCase{"EmptyBack", "WS", 0, 0, "", "", "", false},
        OrderCase{"FlyingPiecesAreSkipped", "WWW", 0, 0, "WWww", "WW", "ww", false},
        OrderCase{"OnlyFlyingPiecesEndAtOnce", "WWS", 0, 0, "wws", "", "wws", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each piece takes the first waiting block of its kind; a statue's block grows in place of the
// piece, any other block stays hidden under the landed piece.
TEST_F(InteractorTest, PiecesTakeTheFirstWaitingBlockOfTheirKind) {
  Load();
  for (StructureType type : {StructureType::Misc, StructureType::Statue}) {
    SCOPED_TRACE(std::string(EnumName(type)));
    Site s = MakeSite("SxWW", type);
    GameObject* wood1 = s.blocks[2];
    // Read before entering, because a statue's block changes its scale while it grows.
    const Vec3 blockScale = wood1->transform().localScale();
    auto pieces = Carry("W");
    Enter(s);
    // Long enough for the first hand-over at about 0.133 seconds and too short for the landing, so
    // the next checks see the piece on its way.
    Run(0.15);
    ASSERT_EQ(s.sc->activeResources.size(), 1u);
    CraftResource& p = *pieces[0];
    EXPECT_EQ(p.transform().parent(), &s.sc->transform());
    EXPECT_TRUE(p.isMovingToBuilding);
    ASSERT_EQ(s.sc->constructionObjects.size(), 3u);
    EXPECT_EQ(s.sc->constructionObjects[1].get(), s.blocks[1]);
    EXPECT_EQ(s.sc->constructionObjects[2].get(), s.blocks[3]) << "the first wood block was taken";
    const bool statue = type == StructureType::Statue;
    EXPECT_EQ(wood1->activeSelf(), statue);
    EXPECT_EQ(p.constructionObject.get(), statue ? wood1 : nullptr);
    ASSERT_TRUE(p.localScale.has_value());
    // The piece's target scale differs by type: it shrinks to nothing where the statue's block
    // grows in its place, and otherwise takes the block's own 0.4.
    EXPECT_NEAR(p.localScale->x, statue ? 0.0f : blockScale.x, 1e-5f);
    Run(1.0);  // landed
    EXPECT_FALSE(p.isMoving);
    const Vec3 at = p.transform().localPosition();
    EXPECT_NEAR(at.x, wood1->transform().localPosition().x, 1e-4f);
    EXPECT_NEAR(at.y, wood1->transform().localPosition().y, 1e-4f);
    if (statue) {
      EXPECT_NEAR(wood1->transform().localScale().z, blockScale.z, 1e-4f) << "the block has grown back";
    }
    Leave(s);
  }
}

// More wood required than the site has blocks for: the extra piece still counts and shrinks away
// into the site, so the site can complete.
TEST_F(InteractorTest, ANeedWithoutABlockStillTakesItsPiece) {
  Load();
  Site s = MakeSite("W");
  // Two wood are now needed with a single block waiting. The newest piece, pieces[1], goes first
  // and takes that block, so pieces[0] is the one without a place.
  s.sc->requiredWood += 1;
  auto pieces = Carry("WW");
  Enter(s);
  auto given = Watch(s, 0.5);
  EXPECT_EQ(Kinds(given), "WW");
  EXPECT_TRUE(s.sc->IsCompleted());
  EXPECT_TRUE(col->resources.empty());
  ASSERT_TRUE(pieces[0]->localScale.has_value());
  EXPECT_NEAR(pieces[0]->localScale->x, 0.0f, 1e-6f) << "no block left for the second-newest piece";
  EXPECT_EQ(pieces[0]->transform().parent(), &s.sc->transform());
  EXPECT_EQ(it->activeConstruction.get(), nullptr);
}

TEST_F(InteractorTest, LeavingStopsTheChainAndReenteringStartsExactlyOne) {
  Load();
  Site s = MakeSite("WWWWWWWWWWWW");
  Carry("WWWWWWWWWWWW");
  double start = Now();
  Enter(s);
  Enter(s);  // a repeated notification starts nothing more
  // 0.3 seconds are 18 frames and each wait takes 8, so one chain gives at frames 8 and 16. Two
  // chains would give four pieces.
  auto first = Watch(s, 0.3);
  EXPECT_EQ(first.size(), 2u);
  ExpectPaced(first, start, 0.12);
  EXPECT_TRUE(it->isConstructing);
  Leave(s);
  EXPECT_EQ(it->activeConstruction.get(), nullptr);
  EXPECT_FALSE(it->isConstructing);
  EXPECT_FALSE(sound->isPlaying());
  EXPECT_TRUE(Watch(s, 0.3).empty()) << "leaving between two steps: the next step does nothing";

  // Out and straight back in, twice over, then the chain asked for once more by hand.
  Leave(s);
  Enter(s);
  Step();
  // Leaves one frame after entering, with a step of that chain still pending. If it survived, its
  // piece would come a frame early, about 0.117 seconds after the last entry, and fail the pace
  // check.
  Leave(s);
  start = Now();
  Enter(s);
  it->StartStructureChain(*s.sc);
  // 0.7 seconds are 42 frames, which hold five waits of 8. The extra request by hand must not add
  // to that number.
  auto again = Watch(s, 0.7);
  EXPECT_EQ(again.size(), 5u);
  ExpectPaced(again, start, 0.12);
}

TEST_F(InteractorTest, TheBuildDelaySetsThePaceOfASite) {
  Load();
  it->buildDelay = 0.3f;
  Site s = MakeSite("WWWW");
  Carry("WWWW");
  const double start = Now();
  Enter(s);
  // One second fits three waits of 0.3 and not a fourth. A piece is still on the back at the end,
  // so the pace limits the count and not the supply.
  auto given = Watch(s, 1.0);
  EXPECT_EQ(given.size(), 3u);
  ExpectPaced(given, start, 0.3);
}

// The real contact: the player's body walks into the site's volume and out again.
TEST_F(InteractorTest, WalkingIntoASiteHandsOverAndWalkingOutStops) {
  Load();
  Site s = MakeSite("WWWWWWWW", StructureType::Misc, kFar);
  Carry("WWWWWWWW");
  Step();
  EXPECT_TRUE(Watch(s, 0.3).empty());
  Player().transform().setPosition(s.sc->transform().position());
  auto inside = Watch(s, 0.5);
  // The contact now comes from physics instead of a direct call, so the exact start is not known
  // and only a lower bound is checked.
  EXPECT_GE(inside.size(), 2u);
  EXPECT_EQ(it->activeConstruction.get(), s.sc);
  EXPECT_TRUE(sound->isPlaying());
  Player().transform().setPosition(s.sc->transform().position() + Vec3(10, 0, 0));
  // Gives physics a few frames to report that the bodies have parted before the state is read.
  Run(0.1);
  EXPECT_EQ(it->activeConstruction.get(), nullptr);
  EXPECT_TRUE(Watch(s, 0.4).empty());
  EXPECT_FALSE(sound->isPlaying());
}

// The building state and its sound only change on a real switch.
TEST_F(InteractorTest, PlayerConstructingSwitchesTheLoopingSound) {
  Load();
  it->PlayerConstructing(true);
  EXPECT_TRUE(it->isConstructing);
  EXPECT_TRUE(sound->isPlaying());
  it->PlayerConstructing(true);  // already on: keeps playing
  EXPECT_TRUE(sound->isPlaying());
  it->PlayerConstructing(false);
  EXPECT_FALSE(it->isConstructing);
  EXPECT_FALSE(sound->isPlaying());
  it->PlayerConstructing(false);
  EXPECT_FALSE(sound->isPlaying());
}

// ---- market

struct MarketCase {
  const char* name;
  std::vector<ResourceType> rows;
  bool vendor;
  const char* back;
  const char* sold;
  const char* left;
};
void PrintTo(const MarketCase& k, std::ostream* os) { *os << k.name; }
class MarketOrder : public InteractorTest, public ::testing::WithParamInterface<MarketCase> {};

TEST_P(MarketOrder, TheFirstListedKindGoesFirstAtAFixedPace) {
  const MarketCase k = GetParam();
  Load();
  it->buildDelay = 0.5f;  // the market keeps its own pace
  TestMarket& m = MakeMarket(k.rows, k.vendor);
  // Sold pieces are destroyed during the run, so plain pointers would dangle. The weak ones turn
  // null instead and let the survivors be counted at the end.
  std::vector<Weak<CraftResource>> pieces;
  for (CraftResource* p : Carry(k.back)) pieces.emplace_back(p);
  const double start = Now();
  EnterMarket(m);
  double ended = -1;
  std::vector<Given> sold;
  const double end = Now() + 2.0;
  while (Now() + 1e-9 < end) {
    // Watches one frame at a time so the end of the chain is looked for after each frame. Every
    // call starts from the current length of the sale record, so no sale is noted twice.
    auto step = WatchMarket(m, kFrame);
    sold.insert(sold.end(), step.begin(), step.end());
    if (ended < 0 && !it->activeBuyer) ended = Now();
  }
  EXPECT_EQ(Kinds(sold), k.sold);
  ExpectPaced(sold, start, CharInteractor::kBuyDelay);
  EXPECT_EQ(Back(), k.left);
  ASSERT_GE(ended, 0);
  ExpectPaced({{ended, '-'}}, sold.empty() ? start : sold.back().time, CharInteractor::kBuyDelay);
  EXPECT_FALSE(m.buying) << "nothing left to sell turns the vendor's flag off";
  EXPECT_EQ(m.buyingOff, 1);
  Step();
  // Sold pieces are gone (at the vendor, or at once without one), the rest stay on the back.
  int alive = 0;
  for (const auto& p : pieces) alive += p.get() != nullptr;
  EXPECT_EQ(alive, static_cast<int>(std::string(k.left).size()));
  EXPECT_EQ(col->backpack->transform().childCount(), alive);
}

// NothingToSell lists only corn while wood and stone are carried: the chain still waits once,
// finds nothing and ends without a sale.
INSTANTIATE_TEST_SUITE_P(
    Interactor, MarketOrder,
    ::testing::Values(
        MarketCase{"WoodThenStone", {ResourceType::Wood, ResourceType::Stone}, true, "WSWSWG", "WWWSS", "G"},
        MarketCase{"StoneThenWood", {ResourceType::Stone, ResourceType::Wood}, true, "WSWSW", "SSWWW", ""},
        MarketCase{"OnlyListedKindsAndStablePieces", {ResourceType::Wood}, true, "SwWW", "WW", "Sw"},
        MarketCase{"NothingToSell", {ResourceType::Corn}, true, "WS", "", "WS"},
        MarketCase{"NoVendorObject", {ResourceType::Wood}, false, "WWS", "WW", "S"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InteractorTest, SoldPiecesFlyToTheVendorAndVanishThere) {
  Load();
  TestMarket& m = MakeMarket({ResourceType::Wood}, true);
  auto pieces = Carry("W");
  Weak<CraftResource> piece(pieces[0]);
  EnterMarket(m);
  Run(0.15);
  // The sale counts as soon as the piece leaves the back: the record and the wood counter have
  // changed while it is still in the air.
  ASSERT_EQ(m.sold, "W");
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->transform().parent(), &m.marketBuyer->transform());
  EXPECT_TRUE(piece->destroyOnDestination);
  EXPECT_EQ(gui->resourceTextWood->text, "0");
  Run(1.0);
  EXPECT_FALSE(piece) << "gone on arrival";
}

TEST_F(InteractorTest, ReenteringTheMarketRunsOneChain) {
  Load();
  TestMarket& m = MakeMarket({ResourceType::Wood}, true);
  Carry("WWWWWWWWWW");
  EnterMarket(m);
  Run(0.07);  // half way to the first sale
  LeaveMarket(m);
  const double start = Now();
  // The first sale must come a full wait after this second entry. If the half-finished wait
  // carried over, the first gap would be too short for ExpectPaced.
  EnterMarket(m);
  auto sold = WatchMarket(m, 0.7);
  EXPECT_EQ(sold.size(), 5u);
  ExpectPaced(sold, start, CharInteractor::kBuyDelay);
  LeaveMarket(m);
  EXPECT_TRUE(WatchMarket(m, 0.3).empty());
}

// ---- other contacts

GameObject& Volume(Scene& scene, const char* name, const char* tag, Transform* parent, Vec3 at) {
  GameObject& v = scene.CreateObject(name, parent);
  v.setTag(tag);
  // Set after parenting and in world space, so the place does not depend on where the parent
  // stands: below a dock at kFar, the finish volume is still at kFar plus (1, 0, 2).
  v.transform().setPosition(at);
  auto& box = ComponentRegistry::Get().Add<BoxCollider>(v);
  box.isTrigger = true;
  return v;
}

struct FinishCase {
  const char* name;
  bool finishing;   // a finish already in progress
  bool withShip;    // the volume's grandparent has its "Ship"
  bool runs;
};
void PrintTo(const FinishCase& k, std::ostream* os) { *os << k.name; }
class FinishLevel : public InteractorTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(FinishLevel, TheShipsVolumeStartsTheWinStage) {
  const FinishCase k = GetParam();
  Load();
  // The dock holds the ship on one side and the pier with the volume on the other. Two levels up
  // from the volume is therefore the dock, where the ship is looked up.
  GameObject& dock = scene.CreateObject("Dock");
  dock.transform().setPosition(kFar);
  GameObject* ship = nullptr;
  if (k.withShip) ship = &scene.CreateObject("Ship", &dock.transform());
  GameObject& pier = scene.CreateObject("Pier", &dock.transform());
  GameObject& volume = Volume(scene, "Finish", "FinishLevel", &pier.transform(), kFar + Vec3(1, 0, 2));
  gameplay->state = SceneState::InGame;
  gameplay->levelFinishInProgress = k.finishing;
  it->OnTriggerEnter(*volume.GetComponent<Collider>());
  EXPECT_EQ(gameplay->state, k.runs ? SceneState::WinStage : SceneState::InGame);
  // The ship's address is taken only when the case runs, so each case marked as running must also
  // have a ship.
  EXPECT_EQ(Player().transform().parent(), k.runs ? &ship->transform() : nullptr);
  if (k.runs) {
    Run(0.6);
    const Vec3 at = PlayerPos();
    EXPECT_NEAR(at.x, kFar.x + 1, 1e-3f) << "the player steps to the volume";
    EXPECT_NEAR(at.z, kFar.z + 2, 1e-3f);
  }
}

INSTANTIATE_TEST_SUITE_P(Interactor, FinishLevel,
                         ::testing::Values(FinishCase{"Runs", false, true, true},
                                           FinishCase{"AlreadyFinishing", true, true, false},
                                           FinishCase{"NoShip", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InteractorTest, AFinishVolumeWithoutGrandparentDoesNothing) {
  Load();
  gameplay->state = SceneState::InGame;
  GameObject& volume = Volume(scene, "Finish", "FinishLevel", nullptr, kFar);
  it->OnTriggerEnter(*volume.GetComponent<Collider>());
  EXPECT_EQ(gameplay->state, SceneState::InGame);
}

// The player's body touches a coin: one coin, although the collector hears the contact as well.
TEST_F(InteractorTest, ACoinIsGainedOnceOnContact) {
  Load();
  const int before = col->coin;
  GameObject& coin = Volume(scene, "GoldCoin", "Coin", nullptr, PlayerPos() + Vec3(0, 0.8f, 0.2f));
  Weak<GameObject> ref(&coin);
  Run(0.1);
  EXPECT_EQ(col->coin, before + 1);
  // The second check covers the time in which the coin shrinks away and could still be counted
  // again.
  Run(0.5);
  EXPECT_EQ(col->coin, before + 1);
  EXPECT_FALSE(ref) << "the coin shrinks away";
}

struct LinkCase {
  const char* tag;
};
void PrintTo(const LinkCase& k, std::ostream* os) { *os << k.tag; }
class RoutedContacts : public InteractorTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(RoutedContacts, EachVolumeReachesItsHandlerOncePerVisit) {
  const char* tag = GetParam().tag;
  Load();
  GameObject& v = Volume(scene, "V", tag, nullptr, kFar);
  Collider& c = *v.GetComponent<Collider>();
  // No handler on this island: nothing happens.
  it->OnTriggerEnter(c);
  // Ends the visit as well, because a volume that was entered and not left would make the later
  // entry a repeat, and repeats are ignored.
  it->OnTriggerExit(c);

  std::vector<std::string> calls;
  InteractorLinks::interactWith = [&](GameObject& o, CharCollector& who) {
    calls.push_back("pad:" + o.name() + (&who == col ? ":player" : ""));
  };
  InteractorLinks::smelterDropResources = [&](GameObject& o, CharCollector& who) {
    calls.push_back("smelter:" + o.name() + (&who == col ? ":player" : ""));
  };
  InteractorLinks::showSpecialRewardPopup = [&] { calls.push_back("reward"); };
  // The reward handler receives no arguments, so its record names neither the volume nor the
  // player.
  const std::string want = std::string(tag) == "InteractionZone" ? "pad:V:player"
                           : std::string(tag) == "SmelterController" ? "smelter:V:player"
                                                                     : "reward";
  it->OnTriggerEnter(c);
  it->OnTriggerEnter(c);  // repeated: ignored
  EXPECT_EQ(calls, std::vector<std::string>{want});
  it->OnTriggerExit(c);
  it->OnTriggerEnter(c);
  EXPECT_EQ(calls.size(), 2u);
  // The last contact was an entry, so the reward volume is still remembered; the other two tags
  // must leave this field empty.
  EXPECT_EQ(it->activeSpecialRewardObject.get(), std::string(tag) == "RewardedBenefit" ? &v : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Interactor, RoutedContacts,
                         ::testing::Values(LinkCase{"InteractionZone"}, LinkCase{"SmelterController"},
                                           LinkCase{"RewardedBenefit"}),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST_F(InteractorTest, LeavingAVolumeForgetsItsCraftResource) {
  Load();
  GameObject& v = Volume(scene, "Tree", "TreeTrigger", nullptr, kFar);
  it->activeCraftResource = {Weak<GameObject>(&v), ResourceType::Wood};
  GameObject& other = Volume(scene, "Other", "Untagged", nullptr, kFar);
  // Leaving another volume must keep the entry, so the object left has to be compared with the
  // remembered one.
  it->OnTriggerExit(*other.GetComponent<Collider>());
  EXPECT_EQ(it->activeCraftResource.first.get(), &v);
  it->OnTriggerExit(*v.GetComponent<Collider>());
  EXPECT_EQ(it->activeCraftResource.first.get(), nullptr);
}

TEST_F(InteractorTest, ATrapPutsThePlayerBack) {
  Load();
  GameObject& trap = scene.CreateObject("Spikes");
  trap.setTag("Trap");
  const Vec3 spawn = gameplay->playerSpawnPoint();
  // Starts well away from the spawn point, so the position checked later proves a real move back.
  Player().transform().setPosition(spawn + Vec3(6, 0, 3));
  Collision c;
  c.gameObject = &trap;
  it->OnCollisionEnter(c);
  EXPECT_EQ(it->activeCollisionObject.get(), &trap);
  Run(0.3);
  EXPECT_NEAR(PlayerPos().x, spawn.x, 1e-3f);
  EXPECT_NEAR(PlayerPos().z, spawn.z, 1e-3f);
  it->OnCollisionExit(c);
  EXPECT_EQ(it->activeCollisionObject.get(), nullptr);
}

TEST_F(InteractorTest, AMountIsRiddenOnlyWhenItTakesARider) {
  Load();
  GameObject& horse = scene.CreateObject("Horse");
  horse.setTag("Mount");
  GameObject& body = scene.CreateObject("Body", &horse.transform());
  // The saddle lies two levels below the horse and is named Seat, so it can be found only by its
  // tag and by searching deeper than the direct children.
  GameObject& saddle = scene.CreateObject("Seat", &body.transform());
  saddle.setTag("Saddle");
  bool takesRider = false;
  std::vector<std::string> rides;
  // Captures takesRider by reference, so changing the variable later changes the answer without
  // installing a new handler.
  InteractorLinks::mountCanDetectCollisions = [&](GameObject& m) { return &m == &horse && takesRider; };
  InteractorLinks::mount = [&](CharMovement& mv, Transform& seat, GameObject& m) {
    rides.push_back(seat.gameObject().name() + "/" + m.name() + (&mv == &Movement() ? "/player" : ""));
  };
  Collision c;
  c.gameObject = &horse;
  it->OnCollisionEnter(c);
  EXPECT_TRUE(rides.empty());
  // The refused contact has to end first, since a repeated contact with the same object is ignored
  // and the horse would never be asked again.
  it->OnCollisionExit(c);
  takesRider = true;
  it->OnCollisionEnter(c);
  it->OnCollisionEnter(c);  // the same contact again: ignored
  EXPECT_EQ(rides, std::vector<std::string>{"Seat/Horse/player"});
}

}  // namespace
}  // namespace av::testing
