// Rocks on their spawn points: strikes, the pickaxe, breaking and coming back.
#include <string>
#include <vector>

#include "character/char_equipments.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "tests/sources/sources_fixture.h"

namespace av::testing {
namespace {

class StonesTest : public SourcesTest {
 protected:
  int AttachedPieces(GameObject& rock) {
    // A missing container counts as zero, so the check also holds if the rock drops its stoneparts
    // object once it is empty.
    Transform* parts = rock.transform().Find("stoneparts");
    return parts ? parts->childCount() : 0;
  }
};

TEST_F(StonesTest, EachStrikeKnocksOffUpToHalfTheLoosePiecesAndTheLastOnesTogether) {
  struct Case {
    int pieces;
    std::vector<int> leftAfterStrike;  // the rock breaks on the strike that leaves none
  };
  // The numbers fit this rule: ten or fewer pieces go together, otherwise half of them rounded up,
  // but at most 13. So 25 loses 13 and leaves 12, then 6, then none, while 30 loses 13 rather than
  // 15 and leaves 17, then 8, then none.
  const std::vector<Case> cases = {{25, {12, 6, 0}}, {11, {5, 0}}, {30, {17, 8, 0}}, {10, {0}}, {4, {0}}};
  Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces);
    Respawner& spot = Spawner({NewRock(c.pieces)}, 30);
    GameObject& rock = Spawned(spot);
    auto* s = rock.GetComponent<StoneController>();
    ASSERT_EQ(static_cast<int>(s->stoneParts.size()), c.pieces);
    CharCollector& worker = Worker();
    // The total keeps running across the cases, so each case compares against its own starting
    // value.
    const int brokeBefore = gameplay->totalStoneBreak;
    for (std::size_t strike = 0; strike < c.leftAfterStrike.size(); ++strike) {
      SCOPED_TRACE(strike + 1);
      EXPECT_TRUE(spot.isAlive);
      // No call to Working comes before this: unlike a tree, a rock accepts a strike from a cutter
      // that has no gather source.
      s->StoneGotHit(worker);
      EXPECT_EQ(AttachedPieces(rock), c.leftAfterStrike[strike]);
      EXPECT_EQ(static_cast<int>(s->stoneParts.size()), c.leftAfterStrike[strike]);
      EXPECT_EQ(worker.ResourceCountOf(ResourceType::Stone), static_cast<int>(strike) + 1);
    }
    EXPECT_EQ(gameplay->totalStoneBreak - brokeBefore, 1) << "broken on the strike that emptied it";
    EXPECT_FALSE(spot.isAlive);
    // The controller can still be read here because the broken rock is removed later, during the
    // Run below. After that neither `s` nor `rock` may be used.
    EXPECT_EQ(s->activeCollecters.size(), 1u) << "the striker was bound";
    Weak<GameObject> gone = &rock;
    Run(0.1);
    EXPECT_EQ(gone.get(), nullptr);
  }
}

TEST_F(StonesTest, KnockedOffPiecesFlyLooseOnTheirOwnLayerAndVanish) {
  Load();
  GameObject& rock = Spawned(Spawner({NewRock(3)}, 30));
  auto* s = rock.GetComponent<StoneController>();
  // This copy is needed because the strike empties the controller's own list. With three pieces a
  // single strike knocks all of them loose and breaks the rock, yet the pieces must outlive it.
  std::vector<Weak<Rigidbody>> pieces = s->stoneParts;
  CharCollector& worker = Worker();
  s->StoneGotHit(worker);
  Step();  // the bodies leave kinematic mode at the physics step
  for (auto& p : pieces) {
    Rigidbody* b = p.get();
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isKinematic);
    EXPECT_EQ(b->gameObject().layer(), StoneController::kLoosePieceLayer);
    EXPECT_EQ(b->transform().parent(), nullptr);
    EXPECT_GT(b->velocity().y, 0.0f) << "kicked upwards";
  }
  // Two checks bracket the removal time: after about 3.95 s the pieces are still there, and after
  // about 4.15 s they are gone.
  Run(3.95);
  for (auto& p : pieces) EXPECT_NE(p.get(), nullptr);
  Run(0.2);
  for (auto& p : pieces) EXPECT_EQ(p.get(), nullptr) << "removed 4.1 s after the hit";
}

TEST_F(StonesTest, ThePickaxeKnocksOffTouchedPiecesOnlyWhileMining) {
  Load();
  Respawner& spot = Spawner({NewRock(12)}, 30);
  GameObject& rock = Spawned(spot);
  auto* s = rock.GetComponent<StoneController>();
  // A bare object with only the Pickaxe component will do, since the test calls OnTriggerEnter by
  // hand and leaves the physics world out of it.
  GameObject& tool = scene.CreateObject("Pickaxe");
  auto& pick = ComponentRegistry::Get().Add<Pickaxe>(tool);
  auto pieceCollider = [&](int i) {
    return rock.transform().Find("stoneparts")->GetChild(i)->gameObject().GetComponent<Collider>();
  };
  // The collider is fetched once and kept. A knocked-off piece leaves the container, so asking for
  // child 0 again would give the next piece instead of this one.
  Collider* first = pieceCollider(0);
  pick.OnTriggerEnter(*first);
  EXPECT_EQ(s->stoneParts.size(), 12u) << "not mining";
  pick.IsMining = true;
  pick.OnTriggerEnter(*first);
  EXPECT_EQ(s->stoneParts.size(), 11u) << "removed from the list";
  pick.OnTriggerEnter(*first);
  EXPECT_EQ(s->stoneParts.size(), 11u) << "a loose piece is ignored";
  // Not a rock piece: the rock's own trigger.
  pick.OnTriggerEnter(*rock.GetComponent<BoxCollider>());
  EXPECT_EQ(s->stoneParts.size(), 11u);
  while (!s->stoneParts.empty()) pick.OnTriggerEnter(*s->stoneParts.front().get()->gameObject().GetComponent<Collider>());
  // The loop above ends only because each touch takes the front piece off the list. If a touch
  // left the list alone, it would run forever.
  EXPECT_EQ(AttachedPieces(rock), 0);
  // The rock emptied by the pickaxe breaks at the next strike, which still yields stone.
  CharCollector& worker = Worker();
  const int brokeBefore = gameplay->totalStoneBreak;
  s->StoneGotHit(worker);
  EXPECT_EQ(worker.ResourceCountOf(ResourceType::Stone), 1);
  EXPECT_EQ(gameplay->totalStoneBreak - brokeBefore, 1);
  EXPECT_FALSE(spot.isAlive);
}

// The worn pickaxe's own trigger volume meets the pieces through the physics world.
TEST_F(StonesTest, TheWornPickaxeKnocksOffAPieceItsHeadTouches) {
  Load();
  GameObject& rock = Spawned(Spawner({NewRock(6)}, 30));
  auto* s = rock.GetComponent<StoneController>();
  auto* equipment = Player().GetComponentInChildren<CharEquipments>(true);
  ASSERT_NE(equipment, nullptr);
  GameObject* tool = equipment->currentlyEquippedHandPickaxe.get();
  ASSERT_NE(tool, nullptr);
  auto* pick = tool->GetComponent<Pickaxe>();
  ASSERT_NE(pick, nullptr) << "the pickaxe item carries the component";
  // The tool is switched on explicitly, because its trigger volume can only take part in physics
  // while the object is active.
  tool->SetActive(true);
  // Out of the player's hand and away from it, so that only the tool meets the rock.
  tool->transform().SetParent(nullptr, true);
  // The tool is parked three units above the rock with no rotation, clear of the pieces until the
  // rock is moved to it.
  tool->transform().setPositionAndRotation(kFar + Vec3{0, 3, 0}, Quat(1, 0, 0, 0));
  Run(0.1);
  // This is computed once, which is enough because from here on the rock moves and the tool stays
  // where it is.
  const Vec3 head = tool->transform().TransformPoint(Vec3{0, 0.52f, 0.1f});
  Transform& first = *rock.transform().Find("stoneparts")->GetChild(0);
  // The whole rock is shifted by the gap between its first piece and the head, which puts that
  // piece's centre on the head. With an unscaled tool the head is at (0, 3.52, 0.1) from kFar and
  // the piece at (0, 0.2, 0), so the rock moves by (0, 3.32, 0.1).
  auto touch = [&] { rock.transform().setPosition(rock.transform().position() + (head - first.position())); };
  touch();
  Run(0.1);
  EXPECT_EQ(s->stoneParts.size(), 6u) << "not mining: nothing is knocked off";
  // Moving the rock away ends the first contact. Without that, the second touch would be the same
  // contact going on and would not raise a new enter event.
  rock.transform().setPosition(kFar);
  Run(0.1);
  pick->IsMining = true;
  touch();
  Run(0.1);
  EXPECT_LT(s->stoneParts.size(), 6u);
  EXPECT_GE(s->stoneParts.size(), 1u) << "only pieces within the head's reach";
}

TEST_F(StonesTest, ABrokenNewRockIsRemovedAndItsSpotGrowsANewOneFromATenthOfItsScale) {
  Load();
  Respawner& spot = Spawner({NewRock(2)}, 1);
  GameObject& rock = Spawned(spot);
  CharCollector& player = PlayerCollector();
  // The player has to be working the rock beforehand, or the later check that the break stopped
  // the miner would pass without proving anything.
  Working(player, rock);
  const std::size_t from = audio->played().size();
  Weak<GameObject> gone = &rock;
  rock.GetComponent<StoneController>()->StoneGotHit(player);
  EXPECT_EQ(TimesPlayed("StoneBreak", from), 1);
  EXPECT_FALSE(IsWorking(player)) << "the break stops the miner";
  Run(0.1);
  EXPECT_EQ(gone.get(), nullptr);
  EXPECT_FALSE(spot.isAlive);
  // Together with the 0.1 s above this makes 1.1 s, just past the spawn point's respawn time of 1.
  Run(1.0);
  GameObject* next = spot.current.get();
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(spot.isAlive);
  Run(2.4);
  const Vec3 s = next->transform().localScale();
  EXPECT_NEAR(s.x, 1.0f, 1e-3f) << "a rock grows to its template's own scale";
}

TEST_F(StonesTest, ALegacyRockSwapsModelsShowsRubbleAndComesBack) {
  Load();
  // This is the time that brings a Legacy rock back, not the 30 given to the spawn point. Two
  // seconds keeps the test short.
  gameplay->stoneRespawnTime = 2;
  Respawner& spot = Spawner({LegacyRock()}, 30);
  GameObject& rock = Spawned(spot);
  auto* s = rock.GetComponent<StoneController>();
  ASSERT_EQ(s->stoneHP, 4) << "as many hit points as children minus one";
  auto shown = [&](const char* name) { return rock.transform().Find(name)->gameObject().activeSelf(); };
  struct Strike {
    bool rock1, rock2, rock3, whole;
  };
  // The last column is the rock's own renderer, which goes off at the first strike and stays off
  // while Rock1, Rock2 and Rock3 take turns.
  const Strike strikes[] = {{true, false, false, false}, {false, true, false, false}, {false, false, true, false},
                            {false, false, true, false}};  // the fourth changes no model
  CharCollector& worker = Worker();
  // Each strike shrinks the effect object to 0.9 of its size, so four strikes leave 0.9^4 = 0.6561
  // of the starting scale. The comeback then sets it to 0.5.
  Vec3 vfxScale = s->vfx.get()->transform().localScale();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    s->StoneGotHit(worker);
    EXPECT_EQ(s->stoneHP, 3 - i);
    EXPECT_EQ(shown("Rock1"), strikes[i].rock1);
    EXPECT_EQ(shown("Rock2"), strikes[i].rock2);
    EXPECT_EQ(shown("Rock3"), strikes[i].rock3);
    EXPECT_EQ(rock.GetComponent<MeshRenderer>()->enabled(), strikes[i].whole);
    vfxScale *= 0.9f;
    EXPECT_NEAR(s->vfx.get()->transform().localScale().x, vfxScale.x, 1e-4f);
    EXPECT_FALSE(shown("RockBroken"));
  }
  EXPECT_FALSE(spot.isAlive);
  // The swap to rubble comes shortly after the last strike, not within it, which is why the loop
  // above still finds RockBroken hidden on the fourth strike.
  Run(0.07);
  EXPECT_TRUE(shown("RockBroken"));
  EXPECT_FALSE(shown("Rock3"));
  EXPECT_FALSE(rock.GetComponent<BoxCollider>()->enabled());
  // The rock comes back 1.1 times stoneRespawnTime after breaking, 2.2 s here, and the extra 0.1
  // is margin.
  Run(2.2 + 0.1);
  EXPECT_EQ(s->stoneHP, 4);
  EXPECT_FALSE(shown("RockBroken"));
  EXPECT_TRUE(rock.GetComponent<MeshRenderer>()->enabled());
  EXPECT_TRUE(rock.GetComponent<BoxCollider>()->enabled());
  EXPECT_TRUE(rock.GetComponent<Rigidbody>()->detectCollisions);
  EXPECT_NEAR(s->vfx.get()->transform().localScale().x, 0.5f, 1e-5f);
  // The comeback does not go through the spawn point, so isAlive stays false although the rock is
  // whole again.
  EXPECT_FALSE(spot.isAlive);
  EXPECT_FALSE(rock.destroyed());  // still standing in place
}

}  // namespace
}  // namespace av::testing
