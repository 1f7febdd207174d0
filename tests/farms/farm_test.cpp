// Farms: the whole cycle on the real player and physics (seeding by the animation's swings, rain,
// growth, reaping with the sickle, produce to pick up, recharge), the label at each stage, and the
// contacts that must change nothing.
#include <algorithm>

#include "tests/farms/farms_fixture.h"

namespace av::testing {
namespace {

// Every label the farm shows, in order, sampled once per frame.
struct LabelLog {
  std::vector<std::string> seen;
  void Note(const FarmController& f) {
    if (seen.empty() || seen.back() != f.Status()) seen.push_back(f.Status());
  }
};

TEST_F(FarmsTest, AFullCycleOfThreePlotsShowsEveryStageAndStartsAgain) {
  FarmController& farm = MakeFarm(2, 3);
  LabelLog log;
  auto run = [&](double seconds) {
    const double end = scene.clock().time() + seconds;
    while (scene.clock().time() + 1e-9 < end) {
      Step();
      log.Note(farm);
    }
  };
  log.Note(farm);
  ASSERT_EQ(farm.fieldCount, 3);
  std::vector<GameObject*> firstCrops;
  for (int i = 0; i < 3; ++i) {
    PlantField& p = Plot(farm, i);
    ASSERT_NE(p.mySapling.get(), nullptr);
    ASSERT_NE(p.myCrop.get(), nullptr);
    EXPECT_FALSE(p.mySapling->activeSelf());
    EXPECT_FALSE(p.myCrop->activeSelf());
    EXPECT_NEAR(glm::length(p.myCrop->transform().position() - PlotAt(farm, i)), 0, 1e-4f);
    EXPECT_EQ(p.myCrop->GetComponent<CropController>()->myFarm.get(), &farm);
    firstCrops.push_back(p.myCrop.get());
  }

  // Planting: in with the seeder at a third of the speed; each swing sprays the plot underfoot.
  StandAt(PlotAt(farm, 0), 0.05);
  EXPECT_EQ(Tool(), "Seeder");
  EXPECT_FLOAT_EQ(movement->activeMoveSpeed, CharMovement::defaultMoveSpeed / 3);
  EXPECT_TRUE(movement->isSeeding);
  const std::size_t sounds = audio->played().size();
  run(2.0);
  EXPECT_TRUE(Plot(farm, 0).isPlanted);
  EXPECT_FALSE(Plot(farm, 1).isPlanted) << "the spray reaches the plot underfoot only";
  EXPECT_GE(TimesPlayed("Seeding", sounds), 1);
  EXPECT_TRUE(Plot(farm, 0).mySapling->activeSelf());
  for (int i = 1; i < 3; ++i) {
    StandAt(PlotAt(farm, i), 0.05);
    run(2.0);
  }
  // The last report turned "planting 3/3" into "crops are growing..." at once.
  EXPECT_EQ(farm.plantedCount, 3);
  EXPECT_TRUE(farm.isFullyPlanted);
  EXPECT_TRUE(farm.IsRaining());
  EXPECT_EQ(Tool(), "Axe");
  EXPECT_FLOAT_EQ(movement->activeMoveSpeed, CharMovement::defaultMoveSpeed);
  EXPECT_FALSE(movement->isSeeding);

  // Walking in while the crops grow changes nothing: no tool, no label, no slow-down.
  StandAt(kOutside, 0.05);
  StandAt(PlotAt(farm, 1), 0.05);
  EXPECT_EQ(Tool(), "Axe");
  EXPECT_EQ(farm.Status(), "crops are growing...");
  EXPECT_FLOAT_EQ(movement->activeMoveSpeed, CharMovement::defaultMoveSpeed);
  StandAt(kOutside, 0.05);

  run(2.2);
  EXPECT_TRUE(farm.isFieldReadyToCrop);
  EXPECT_FALSE(farm.IsRaining());
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Plot(farm, i).mySapling->activeSelf()) << "the sapling gave way to the crop";
    EXPECT_TRUE(Plot(farm, i).myCrop->activeSelf());
    ASSERT_EQ(Plot(farm, i).myProduct.size(), 2u);
  }
  EXPECT_EQ(Tweens::Count("windbehave"), 3);

  // Reaping: back in with the sickle at two thirds of the speed; the seeder keeps quiet.
  StandAt(PlotAt(farm, 0), 0.04);
  EXPECT_EQ(Tool(), "Sickle");
  EXPECT_FLOAT_EQ(movement->activeMoveSpeed, CharMovement::defaultMoveSpeed / 1.5f);
  PlantSeeder* seeder = equipments->GetItem(EquipmentTypeSecondary::Seeder)->GetComponentInChildren<PlantSeeder>(true);
  EXPECT_TRUE(seeder->isCropping);
  GameObject* crop0 = Plot(farm, 0).myCrop.get();
  std::vector<GameObject*> produce;
  for (auto& p : crop0->GetComponent<CropController>()->cropReady) produce.push_back(p.get());
  run(0.1);
  const Quat standing1 = Plot(farm, 1).myCrop->transform().rotation();
  EXPECT_TRUE(crop0->GetComponent<CropController>()->thisCropped);
  EXPECT_EQ(farm.Status(), "2 crops left");
  // The first cut halts the sway of every crop, not only its own.
  EXPECT_EQ(Tweens::Count("windbehave"), 0);
  run(0.5);
  EXPECT_EQ(Plot(farm, 1).myCrop->transform().rotation(), standing1);
  EXPECT_FALSE(crop0->transform().Find("disable")->gameObject().activeSelf());
  EXPECT_TRUE(crop0->transform().Find("break")->gameObject().activeSelf());
  ASSERT_EQ(produce.size(), 2u);
  for (GameObject* p : produce) {
    EXPECT_EQ(p->transform().parent(), nullptr);
    EXPECT_FALSE(p->GetComponent<Rigidbody>()->isKinematic);
    EXPECT_TRUE(p->GetComponent<MeshCollider>()->enabled());
    EXPECT_TRUE(p->CompareTag("CropToTake"));
  }
  gameplay->totalStructureBuilt = 1;  // past island 1's opening, where no interstitial is asked for
  const int adsBefore = Interstitials();
  StandAt(PlotAt(farm, 1), 0.0);
  run(0.3);
  EXPECT_EQ(farm.Status(), "1 crop left");
  StandAt(PlotAt(farm, 2), 0.0);
  run(0.3);
  EXPECT_EQ(farm.croppedCount, 3);
  EXPECT_TRUE(farm.isFieldCropped);
  EXPECT_FALSE(farm.isFullyPlanted);
  EXPECT_FALSE(farm.isFieldReadyToCrop);
  EXPECT_EQ(Tool(), "Axe");
  EXPECT_FLOAT_EQ(movement->activeMoveSpeed, CharMovement::defaultMoveSpeed);
  EXPECT_FALSE(seeder->isCropping);
  EXPECT_EQ(Interstitials(), adsBefore + 1) << "the harvest's end asks for an interstitial";

  // The produce lands, loses its body, then can be picked up.
  run(0.6);  // 1.33 s after the first cut
  for (GameObject* p : produce) {
    EXPECT_EQ(p->GetComponent<Rigidbody>(), nullptr);
    EXPECT_EQ(p->GetComponent<MeshCollider>(), nullptr);
    EXPECT_TRUE(p->CompareTag("CropToTake"));
  }
  run(0.6);
  for (GameObject* p : produce) EXPECT_TRUE(p->CompareTag("CraftResource"));
  StandAt(kOutside, 0.05);
  const Vec3 lying = produce[0]->transform().position();
  StandAt(Vec3(lying.x, 0, lying.z), 0.2);
  EXPECT_GE(std::count_if(col->resources.begin(), col->resources.end(),
                          [](auto& r) { return r.get() && r.get()->type == ResourceType::Corn; }),
            1)
      << "the cob underfoot went onto the back";

  // Cooling: the farm ignores the player until the plots are bare again, then starts afresh.
  StandAt(PlotAt(farm, 1), 0.05);
  EXPECT_EQ(Tool(), "Axe");
  EXPECT_EQ(farm.Status(), "farm cooling...");
  StandAt(kOutside, 0.05);
  run(3.0);
  EXPECT_EQ(scene.FindComponents<CropController>().size(), 0u) << "the cut crops are removed";
  EXPECT_FALSE(farm.isFieldCropped);
  EXPECT_EQ(farm.plantedCount + farm.croppedCount + farm.resettedCount, 0);
  for (int i = 0; i < 3; ++i) {
    PlantField& p = Plot(farm, i);
    EXPECT_FALSE(p.isPlanted);
    ASSERT_NE(p.myCrop.get(), nullptr);
    EXPECT_TRUE(std::find(firstCrops.begin(), firstCrops.end(), p.myCrop.get()) == firstCrops.end()) << "a fresh crop";
    EXPECT_FALSE(p.mySapling->activeSelf());
    const Color soil = p.SoilColor();
    EXPECT_NEAR(soil.r, p.Empty.r, 1e-3f);
  }
  const std::vector<std::string> expected = {"ready to plant", "planting...",    "planting 1/3",   "planting 2/3",
                                             "crops are growing...", "crops are grown", "2 crops left", "1 crop left",
                                             "farm cooling...", "ready to plant"};
  EXPECT_EQ(log.seen, expected);
  StandAt(PlotAt(farm, 0), 0.05);
  EXPECT_EQ(Tool(), "Seeder") << "the next planting starts at the next entry";
  EXPECT_EQ(farm.Status(), "planting...");
}

TEST_F(FarmsTest, TheSprayPlantsOnlyDuringASwingAndOnlyPlots) {
  FarmController& farm = MakeFarm();
  StandAt(kOutside);  // no seeding animation near the plots
  PlantSeeder* seeder = equipments->GetItem(EquipmentTypeSecondary::Seeder)->GetComponentInChildren<PlantSeeder>(true);
  ASSERT_NE(seeder, nullptr);
  Collider* spray = seeder->GetComponent<Collider>();
  ASSERT_NE(spray, nullptr);
  EXPECT_FALSE(spray->enabled()) << "no spray outside a swing";
  struct Case {
    const char* name;
    bool active;
    bool plotTag;
    bool planted;
  } cases[] = {{"in a swing, a plot", true, true, true},
               {"between swings", false, true, false},
               {"in a swing, something else", true, false, false}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlantField& plot = Plot(farm, i++);
    if (!c.plotTag) plot.gameObject().setTag("Untagged");
    seeder->isSeederActive = c.active;
    seeder->OnTriggerEnter(*plot.GetComponent<Collider>());
    EXPECT_EQ(plot.isPlanted, c.planted);
  }
  // The swing switches the spray's volume with it; while reaping it stays silent.
  const std::size_t sounds = audio->played().size();
  seeder->isCropping = true;
  seeder->StartSeeding();
  EXPECT_TRUE(spray->enabled());
  EXPECT_FALSE(seeder->seedVfx->isPlaying());
  seeder->StopSeeding();
  EXPECT_FALSE(spray->enabled());
  EXPECT_EQ(TimesPlayed("Seeding", sounds), 0);
  seeder->isCropping = false;
  seeder->StartSeeding();
  EXPECT_TRUE(seeder->seedVfx->isPlaying());
  EXPECT_EQ(TimesPlayed("Seeding", sounds), 1);
  seeder->StopSeeding();
  EXPECT_FALSE(seeder->seedVfx->isEmitting());
}

TEST_F(FarmsTest, PlotsWithoutSaplingOrCropAreSkipped) {
  FarmController& farm = MakeFarm(2, 1.5f, false);
  PlantField& plot = Plot(farm, 0);
  plot.TryPlant();
  plot.PlantGrow();
  EXPECT_FALSE(plot.isPlanted);
  Run(1.5);
  EXPECT_EQ(farm.plantedCount, 0);
  EXPECT_EQ(farm.Status(), "ready to plant");
}

TEST_F(FarmsTest, OnlyTheSickleCutsAStandingCropOfAFarmAndOnlyOnce) {
  FarmController& farm = MakeFarm();
  for (int i = 0; i < 3; ++i) Plot(farm, i).TryPlant();
  Run(1.1);
  Run(2.2);  // grown
  ASSERT_TRUE(farm.isFieldReadyToCrop);
  GameObject* sickle = equipments->GetItem(EquipmentTypeSecondary::Sickle);
  ASSERT_NE(sickle, nullptr);
  ASSERT_TRUE(sickle->CompareTag("Sickle"));
  Collider* blade = sickle->GetComponent<Collider>();
  Collider* other = Player().GetComponent<Collider>();
  struct Case {
    const char* name;
    int plot;
    bool farmSet;
    bool bySickle;
    int cropped;
  } cases[] = {{"not the sickle", 0, true, false, 0},
               {"a crop of no farm", 1, false, true, 0},
               {"the sickle", 2, true, true, 1},
               {"the sickle again on the cut crop", 2, true, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* crop = Plot(farm, c.plot).myCrop->GetComponent<CropController>();
    if (!c.farmSet) crop->myFarm.reset();
    crop->OnTriggerEnter(c.bySickle ? *blade : *other);
    EXPECT_EQ(farm.croppedCount, c.cropped);
  }
}

}  // namespace
}  // namespace av::testing
