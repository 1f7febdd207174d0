// The market on the real main scene: board labels, batch payments, the vendor's animation
// flags, coins thrown to the landing area and pickable only once tagged, and the visits.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sources/market_controller.h"
#include "tests/goods/goods_fixture.h"

namespace av::testing {
namespace {

// Builds small markets in code and checks how sales turn into label text, coins, sounds, vendor
// animation and ad requests. A test describes the board as rows of kind, batch size and coins per
// batch; MakeMarket turns them into scene objects and runs one frame so the controller can start.
// Sales then come either from direct calls to Bought, which isolate the counting, or from a visit
// that feeds pieces off the player's back one at a time. Counters keep rising over a market's
// life, so expected values are running totals and not amounts per visit.
struct Row {
  ResourceType kind;
  int every;
  int pays;
};

// Handles to the objects MakeMarket created, which the scene owns. Entry i of labels and icons
// belongs to row i.
struct Market {
  GameObject* root = nullptr;
  MarketController* mc = nullptr;
  Animator* vendor = nullptr;
  ParticleSystem* vfx = nullptr;
  std::vector<TextMeshLabel*> labels;
  std::vector<GameObject*> icons;
  Collider* volume = nullptr;
};

class MarketTest : public GoodsTest {
 protected:
  // A market at `at`: its volume (the component's object) and vendor under one root, one label and
  // icon per row; coins land around `target` in the root's space.
  Market MakeMarket(const std::vector<Row>& rows, Vec3 at = kFar, Vec3 target = Vec3(3, -0.7f, 0)) {
    Market m;
    m.root = &scene.CreateObject("MarketRoot");
    m.root->transform().setPosition(at);
    GameObject& area = scene.CreateObject("MarketArea", &m.root->transform());
    auto& box = ComponentRegistry::Get().Add<BoxCollider>(area);
    box.isTrigger = true;
    box.center = Vec3(0, 0.8f, 0);
    box.size = Vec3(2, 1.6f, 2);
    // The volume sits on the same object as the controller, below the root. Coins and board are
    // children of the root, so coin positions are measured in the root's space.
    m.volume = &box;
    GameObject& vendor = scene.CreateObject("Vendor", &m.root->transform());
    vendor.transform().setLocalPosition(Vec3(0, 1, 1.5f));
    auto& anim = ComponentRegistry::Get().Add<Animator>(vendor);
    anim.SetController(Assets::Get().Load<AnimatorController>("Animations/Vendor"), "Animations/Vendor");
    m.vendor = &anim;
    GameObject& fx = scene.CreateObject("PayVfx", &vendor.transform());
    auto& ps = ComponentRegistry::Get().Add<ParticleSystem>(fx);
    // Neither playing at start nor looping, so a playing effect can only come from a payment.
    ps.playOnAwake = false;
    ps.looping = false;
    m.vfx = &ps;
    auto& mc = ComponentRegistry::Get().Add<MarketController>(area);
    mc.marketBuyer = &vendor;
    mc.coinDropTarget = target;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      GameObject& label = scene.CreateObject("Label" + std::to_string(i), &m.root->transform());
      auto& text = ComponentRegistry::Get().Add<TextMeshLabel>(label);
      // A placeholder the controller must overwrite at start; a label still showing it was never
      // written.
      text.text = "?";
      GameObject& icon = scene.CreateObject("Icon" + std::to_string(i), &m.root->transform());
      // A different scale on each axis shows whether the pop animates from the icon's own scale or
      // from a uniform one.
      icon.transform().setLocalScale(Vec3(0.8f, 0.6f, 0.4f));
      VendorBuy row;
      row.buying = rows[i].kind;
      row.payingEvery = rows[i].every;
      row.payingThis = rows[i].pays;
      row.text = &text;
      row.icon = &icon;
      // Rows, vendor and drop target are all set before the first Step, because the start of the
      // controller reads them to write the labels and find the animator and effect.
      mc.marketBuying.push_back(row);
      m.labels.push_back(&text);
      m.icons.push_back(&icon);
    }
    m.mc = &mc;
    Step();
    return m;
  }
  // The coins thrown by `m` (children of its root).
  static std::vector<GameObject*> Coins(const Market& m) {
    std::vector<GameObject*> out;
    // The root also holds the area, the vendor, labels and icons, so coins are told apart by their
    // CoinPiece component.
    for (Transform* c : m.root->transform().children())
      if (c->gameObject().GetComponent<CoinPiece>()) out.push_back(&c->gameObject());
    return out;
  }
};

// ---- the board and the payments

TEST_F(MarketTest, TheBoardCountsDownToEachBatchAndTheBatchPaysItsCoins) {
  Load();
  Market m = MakeMarket({{ResourceType::Wood, 5, 2}});
  EXPECT_EQ(m.labels[0]->text, "x 5 =") << "written at start";
  EXPECT_EQ(m.mc->vendorAnim.get(), m.vendor) << "taken from the vendor's hierarchy";
  EXPECT_EQ(m.mc->marketVfx.get(), m.vfx);
  // Sounds played so far; counting from this index leaves out whatever loading the scene played.
  const std::size_t sounds = audio->played().size();
  for (int i = 1; i <= 4; ++i) {
    m.mc->Bought(ResourceType::Wood);
    // The label shows how many pieces are missing until the next payment: with a batch of 5, the
    // first sale leaves 4 and the fourth leaves 1.
    EXPECT_EQ(m.labels[0]->text, "x " + std::to_string(5 - i) + " =");
  }
  EXPECT_EQ(m.labels[0]->text, "x 1 =");
  EXPECT_TRUE(Coins(m).empty());
  EXPECT_EQ(TimesPlayed("Sell", sounds), 4);
  EXPECT_EQ(TimesPlayed("Pop", sounds), 0);

  m.mc->Bought(ResourceType::Wood);
  EXPECT_EQ(m.labels[0]->text, "x 5 =") << "right after a payment the full batch shows again";
  EXPECT_EQ(m.mc->boughtWood, 5);
  EXPECT_EQ(Coins(m).size(), 2u);
  EXPECT_EQ(m.mc->coinsPaid, 2);
  EXPECT_TRUE(m.vendor->GetTrigger("Bought"));
  EXPECT_TRUE(m.vfx->isPlaying());
  EXPECT_EQ(TimesPlayed("Sell", sounds), 5);
  EXPECT_EQ(TimesPlayed("Pop", sounds), 1);
  EXPECT_EQ(TimesPlayed("Gain", sounds), 1);
  // "Pop" then "Gain", both at pitch 1, after the sale's "Sell".
  const auto& played = audio->played();
  ASSERT_GE(played.size(), 3u);
  EXPECT_EQ(played[played.size() - 3].name, "Sell");
  EXPECT_EQ(played[played.size() - 2].name, "Pop");
  EXPECT_EQ(played[played.size() - 1].name, "Gain");
  for (std::size_t i = played.size() - 3; i < played.size(); ++i) EXPECT_FLOAT_EQ(played[i].pitch, 1.0f);
  // The trigger stays set until the animator's next update uses it, so it has to be read before
  // this step and the state after it.
  Step();
  EXPECT_FALSE(m.vendor->GetTrigger("Bought")) << "taken by the vendor's transition";
  EXPECT_TRUE(m.vendor->IsInState("Bought"));

  for (int i = 0; i < 5; ++i) m.mc->Bought(ResourceType::Wood);
  EXPECT_EQ(m.mc->coinsPaid, 4) << "the counter runs on without reset: 10 pays again";
  EXPECT_EQ(m.labels[0]->text, "x 5 =");
}

TEST_F(MarketTest, TwoRowsCountIndependentlyAndAVisitOfThreeAndThreePaysTwice) {
  Load();
  Market m = MakeMarket({{ResourceType::Wood, 3, 1}, {ResourceType::Stone, 3, 1}});
  Carry("WWWSSS");
  // The market stands out of the player's reach and the enter is called by hand, so no physics
  // contact can start or end the visit in between.
  m.mc->OnTriggerEnter(*playerBody);
  EXPECT_TRUE(m.vendor->GetBool("Buying"));
  EXPECT_EQ(it->activeBuyer.get(), m.mc);
  // A piece sells every 0.12 s, and each wait may run up to a frame over, so six sales need at
  // most 6 × 0.137 = 0.82 s; 0.02 s is slack.
  Run(6 * (0.12 + kFrame) + 0.02);
  EXPECT_EQ(m.mc->boughtWood, 3);
  EXPECT_EQ(m.mc->boughtStone, 3);
  EXPECT_EQ(m.mc->coinsPaid, 2);
  EXPECT_EQ(Coins(m).size(), 2u);
  EXPECT_EQ(m.labels[0]->text, "x 3 =");
  EXPECT_EQ(m.labels[1]->text, "x 3 =");
  EXPECT_EQ(Back(*col), "");
  // One more interval: the visit ends when the next sale step finds the back empty, not together
  // with the last sale.
  Run(0.15);
  EXPECT_EQ(it->activeBuyer.get(), nullptr) << "nothing left to sell ends the visit's chain";
  EXPECT_FALSE(m.vendor->GetBool("Buying"));

  // Counting one kind leaves the other's count and label alone.
  m.mc->Bought(ResourceType::Stone);
  EXPECT_EQ(m.labels[0]->text, "x 3 =");
  // Four stones at a batch of 3 leave a remainder of 1, so 2 are missing until the next payment.
  EXPECT_EQ(m.labels[1]->text, "x 2 =");
  EXPECT_EQ(m.mc->BoughtOf(ResourceType::Wood), 3);
  EXPECT_EQ(m.mc->BoughtOf(ResourceType::Stone), 4);
  EXPECT_EQ(m.mc->BoughtOf(ResourceType::Gold), 0) << "gold has no counter";
}

TEST_F(MarketTest, QuickSalesRestartTheIconPopFromHalfScaleAndFlashTheLabel) {
  Load();
  Market m = MakeMarket({{ResourceType::Wood, 10, 1}});
  Transform& icon = m.icons[0]->transform();
  const Vec3 full = icon.localScale();
  m.mc->Bought(ResourceType::Wood);
  EXPECT_NEAR(icon.localScale().x, full.x * 0.5f, 1e-5) << "the start value is applied at once";
  EXPECT_NEAR(icon.localScale().y, full.y * 0.5f, 1e-5);
  EXPECT_EQ(m.labels[0]->color, Color(0, 1, 0, 1));
  Run(0.1);
  const float midway = icon.localScale().x;
  EXPECT_GT(midway, full.x * 0.5f);
  EXPECT_LT(midway, full.x);
  // The second sale completes the running pop first, so it starts from half of the full scale again.
  m.mc->Bought(ResourceType::Wood);
  EXPECT_NEAR(icon.localScale().x, full.x * 0.5f, 1e-5);
  EXPECT_NEAR(icon.localScale().z, full.z * 0.5f, 1e-5);
  // Past the 0.2 s of pop and flash; the icon must be back at exactly its first scale after both
  // sales.
  Run(0.25);
  EXPECT_NEAR(icon.localScale().x, full.x, 1e-5);
  EXPECT_NEAR(icon.localScale().y, full.y, 1e-5);
  EXPECT_EQ(m.labels[0]->color, Color(1, 1, 1, 1)) << "white again after 0.2 s";
}

TEST_F(MarketTest, ACoinCannotBeTakenDuringItsFirstTwoSeconds) {
  Load();
  Market m = MakeMarket({{ResourceType::Wood, 1, 1}});
  m.mc->Bought(ResourceType::Wood);
  auto coins = Coins(m);
  ASSERT_EQ(coins.size(), 1u);
  GameObject& coin = *coins[0];
  Collider& volume = *coin.GetComponent<Collider>();
  EXPECT_TRUE(volume.isTrigger);
  const int before = col->coin;
  // Just short of the two seconds. The coin is far from the player, so the enter and exit are
  // called directly and only the tag decides whether it is taken.
  Run(1.9);
  EXPECT_FALSE(coin.CompareTag("Coin"));
  it->OnTriggerEnter(volume);
  it->OnTriggerExit(volume);
  EXPECT_EQ(col->coin, before) << "an untagged coin is not taken";
  Run(0.15);
  EXPECT_TRUE(coin.CompareTag("Coin"));
  it->OnTriggerEnter(volume);
  EXPECT_EQ(col->coin, before + 1);
  // The new total is stored at the moment of taking. The default of -1 makes a missing key fail.
  EXPECT_EQ(Prefs().GetInt("coin", -1), before + 1);
  EXPECT_TRUE(coin.GetComponent<CoinPiece>()->taken);
  EXPECT_FALSE(coin.CompareTag("Coin")) << "a taken coin is not taken again while it shrinks";
  it->OnTriggerExit(volume);
  it->OnTriggerEnter(volume);
  EXPECT_EQ(col->coin, before + 1);
  // The weak reference turns empty once the coin is destroyed, which the raw reference could not
  // show.
  Weak<GameObject> ref(&coin);
  Run(0.4);
  EXPECT_FALSE(ref);
}

TEST_F(MarketTest, CoinsJumpFromTheVendorOntoTheLandingSquare) {
  Load();
  const Vec3 target(2.5f, -0.7f, -1.0f);
  // One stone pays twelve coins at once, which gives several jumps and landing points to check
  // from a single sale.
  Market m = MakeMarket({{ResourceType::Stone, 1, 12}}, kFar, target);
  const Vec3 vendorAt = m.mc->marketBuyer->transform().position();
  m.mc->Bought(ResourceType::Stone);
  auto coins = Coins(m);
  ASSERT_EQ(coins.size(), 12u);
  std::vector<float> highest(coins.size(), -1e9f);
  for (GameObject* c : coins) {
    EXPECT_LT(glm::length(c->transform().position() - vendorAt), 0.05f) << "they start at the vendor";
    EXPECT_EQ(c->transform().parent(), &m.root->transform()) << "children of the market's parent";
    EXPECT_EQ(c->transform().rotation(), QuatIdentity());
  }
  int stillFlyingAt17 = 0;
  for (double t = 0; t < 2.3; t += kFrame) {
    Step();
    for (std::size_t i = 0; i < coins.size(); ++i) highest[i] = std::max(highest[i], coins[i]->transform().localPosition().y);
    // The half-frame window picks the one step nearest to 1.7 s on the clock. A coin counts as
    // flying while its height is more than 0.001 away from the resting height, target.y + 0.75.
    if (std::abs(Now() - 1.7) < kFrame / 2)
      for (GameObject* c : coins) stillFlyingAt17 += std::abs(c->transform().localPosition().y - (target.y + 0.75f)) > 1e-3f;
  }
  EXPECT_EQ(stillFlyingAt17, 12) << "every jump lasts at least 1.75 s";
  for (std::size_t i = 0; i < coins.size(); ++i) {
    const Vec3 p = coins[i]->transform().localPosition();
    EXPECT_NEAR(p.y, target.y + 0.75f, 1e-4) << i;
    // The landing area is a square reaching 0.75 to each side of the target in x and z, so both
    // axes are tested separately and not as a distance.
    EXPECT_LE(std::abs(p.x - target.x), 0.75f + 1e-4) << i;
    EXPECT_LE(std::abs(p.z - target.z), 0.75f + 1e-4) << i;
    // The bound is below 1.5 because frames may miss the peak. The vendor's own height is only
    // 0.95 above the resting height (1 against 0.05), so the start position alone cannot pass.
    EXPECT_GT(highest[i] - p.y, 1.4f) << "an arc of 1.5 to 2.5 above the line";
    EXPECT_TRUE(coins[i]->CompareTag("Coin"));
  }
}

// ---- the visits

TEST_F(MarketTest, ThePlayerWalkingInSellsAndWalkingOutEndsTheVisitAndAsksForAnInterstitial) {
  Load(2);  // no opening grace for interstitials
  const Vec3 at = PlayerPos() + Vec3(6, 0, 0);
  Market m = MakeMarket({{ResourceType::Wood, 2, 1}}, at);
  Carry("WWWWWWWWWW");
  // Half a second at 0.12 s per piece sells at least one batch of two and leaves most of the ten
  // pieces, so the visit is still running when the player leaves.
  StandAt(at + Vec3(0, 0.02f, 0), 0.5);
  EXPECT_EQ(it->activeBuyer.get(), m.mc);
  EXPECT_TRUE(m.vendor->GetBool("Buying"));
  EXPECT_GE(m.mc->boughtWood, 2);
  const int asked = Interstitials();
  StandAt(at + Vec3(8, 0.02f, 0));
  EXPECT_EQ(it->activeBuyer.get(), nullptr);
  EXPECT_FALSE(m.vendor->GetBool("Buying"));
  EXPECT_EQ(Interstitials(), asked + 1) << "at once on leaving";
  const int sold = m.mc->boughtWood;
  Run(0.5);
  EXPECT_EQ(m.mc->boughtWood, sold) << "the chain ends with the visit";
  // Pieces were left over, so the sales stopped because of the exit and not because the back ran
  // empty.
  EXPECT_LT(sold, 10);

  // Others walking in do nothing; a second enter of the player while it sells here starts nothing.
  GameObject& other = scene.CreateObject("Crate");
  auto& box = ComponentRegistry::Get().Add<BoxCollider>(other);
  m.mc->OnTriggerEnter(box);
  m.mc->OnTriggerExit(box);
  EXPECT_EQ(Interstitials(), asked + 1);
  m.mc->OnTriggerEnter(*playerBody);
  m.mc->OnTriggerEnter(*playerBody);
  // Room for exactly one sale step. If the second enter had started another chain, two pieces
  // would be gone.
  Run(0.12 + 0.01);
  EXPECT_EQ(m.mc->boughtWood, sold + 1) << "one chain: one piece per step";
}

TEST_F(MarketTest, AKindWithoutARowIsCountedButNeverPaid) {
  Load();
  Market m = MakeMarket({{ResourceType::Wood, 1, 1}});
  // The kind's own counter rises, but with no row there is no batch to complete and no label to
  // change.
  m.mc->Bought(ResourceType::Apple);
  EXPECT_EQ(m.mc->boughtApple, 1);
  EXPECT_EQ(m.mc->coinsPaid, 0);
  EXPECT_EQ(m.labels[0]->text, "x 1 =");
}

TEST_F(MarketTest, ABatchOfLessThanOnePieceCountsAsOneAndNoCoinsPayNothing) {
  Load();
  // A payingEvery of 0 acts as 1: the label reads "x 1 =" and the first wood pays its 3 coins. The
  // second row completes its batch after two stones but adds nothing to the total.
  Market m = MakeMarket({{ResourceType::Wood, 0, 3}, {ResourceType::Stone, 2, 0}});
  EXPECT_EQ(m.labels[0]->text, "x 1 =");
  m.mc->Bought(ResourceType::Wood);
  EXPECT_EQ(m.mc->coinsPaid, 3);
  m.mc->Bought(ResourceType::Stone);
  m.mc->Bought(ResourceType::Stone);
  EXPECT_EQ(m.mc->coinsPaid, 3) << "a row paying 0 coins throws none";
  EXPECT_TRUE(m.vendor->GetTrigger("Bought")) << "but the vendor still plays its payment";
}

TEST_F(MarketTest, TheStateDumpListsTheMarketsRowsAndCounters) {
  Load();
  Market m = MakeMarket({{ResourceType::Wood, 5, 2}, {ResourceType::Stone, 4, 1}}, Vec3(10, 0, 12));
  m.mc->Bought(ResourceType::Stone);
  nlohmann::json out;
  DumpMarkets(scene, out);
  ASSERT_EQ(out["markets"].size(), 1u);
  const auto& j = out["markets"][0];
  // The height of 0.8 is the centre of the volume; the market itself stands at 0.
  EXPECT_EQ(j["position"], nlohmann::json({10.0, 0.8, 12.0}));
  EXPECT_EQ(j["rows"][0]["buying"], "Wood");
  EXPECT_EQ(j["rows"][0]["payingEvery"], 5);
  EXPECT_EQ(j["rows"][0]["payingThis"], 2);
  EXPECT_EQ(j["rows"][0]["text"], "x 5 =");
  EXPECT_EQ(j["rows"][1]["text"], "x 3 =");
  EXPECT_EQ(j["bought"]["Stone"], 1);
  // Kinds never sold are still listed, with a count of 0.
  EXPECT_EQ(j["bought"]["Carrot"], 0);
  EXPECT_EQ(j["paid"], 0);
}

}  // namespace
}  // namespace av::testing
