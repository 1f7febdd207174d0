#pragma once
// The real main scene (island 1) with a small farm of three plots built beside it on a ground of its
// own, planted with the real sapling and corn templates and worked by the real player: its seeder,
// sickle and shovel, its animation events and the physics contacts they make.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "character/char_collector.h"
#include "character/char_equipments.h"
#include "character/char_movement.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "platform/tween/tween.h"
#include "services/audio_manager.h"
#include "sources/dig_zone_controller.h"
#include "sources/farm_controller.h"
#include "tests/goods/goods_fixture.h"

namespace av::testing {

inline constexpr Vec3 kFarmAt{40, 0, 40};
inline constexpr Vec3 kOutside{40, 0, 46};  // on the test ground, clear of the farm's volume

class FarmsTest : public GoodsTest {
 protected:
  void SetUp() override {
    GoodsTest::SetUp();
    if (HasFatalFailure()) return;
    Load();
    gameplay->StartGame();  // the character walks and animates in play only
    GameObject& ground = scene.CreateObject("TestGround");
    ground.setTag("Platform");
    ground.transform().setPosition(kFarmAt + Vec3(0, -0.5f, 0));
    ComponentRegistry::Get().Add<BoxCollider>(ground).size = Vec3(30, 1, 30);
    movement = Player().GetComponent<CharMovement>();
    equipments = Player().GetComponent<CharEquipments>();
    StandAt(kOutside);
  }

  // A farm of three plots 3 m apart along x (so that the seeder and the sickle reach one at a time).
  FarmController& MakeFarm(float grow = 2, float recharge = 1.5f, bool withTemplates = true) {
    nlohmann::json farm = {
        {"name", "TestFarm"},
        {"components",
         {{{"type", "FarmController"}, {"thisFarmGrowDuration", grow}, {"thisFarmRechargeTime", recharge}},
          {{"type", "BoxCollider"}, {"isTrigger", true}, {"center", {0, 0.8, 0}}, {"size", {10, 1.6, 3}}}}},
        {"children",
         {{{"name", "Rain"}, {"components", {{{"type", "ParticleSystem"}, {"emissionEnabled", false}}}}},
          {{"name", "Label"}, {"position", {0, 2, 0}}, {"components", {{{"type", "TextMeshLabel"}}}}},
          {{"generate", "list"},
           {"positions", {{-3, 0, 0}, {0, 0, 0}, {3, 0, 0}}},
           {"item", {{"template", "Prefabs/Farm/Plot"}, {"name", "Plot{i}"}}}}}}};
    if (withTemplates) {
      farm["components"][0]["thisFarmSapling"] = "Prefabs/Farm/Sapling";
      farm["components"][0]["thisFarmCrop"] = "Prefabs/Farm/CornCrop";
    }
    farmTemplate = Parse(farm, "TestFarm");
    GameObject& o = Instantiate(*farmTemplate, scene, kFarmAt, QuatIdentity());
    Step();
    return *o.GetComponent<FarmController>();
  }
  PlantField& Plot(FarmController& f, int i) { return *f.availableFields.at(i).get(); }
  Vec3 PlotAt(FarmController& f, int i) { return Plot(f, i).transform().position(); }

  std::string Tool() { return EnumName(equipments->currentHand); }

  CharMovement* movement = nullptr;
  CharEquipments* equipments = nullptr;
  std::shared_ptr<const Template> farmTemplate;
};

}  // namespace av::testing
