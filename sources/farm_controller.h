#pragma once
// A farm and its cycle. Walking into the farm hands the player the seeder and slows the walk; the
// seeder's spray plants every plot it touches (a sapling grows in and the soil darkens); when every
// plot is planted it rains while the crops grow; once they are grown the player comes back with the
// sickle and walks through them: each crop bursts, its loose parts fall and fade, and its produce
// drops to the ground to be picked up. Then the plots fade back to bare earth over the farm's
// recharge time and the farm is ready to plant again. A label above the farm tells the stage.
//
// Layout: the FarmController sits on the farm's object with its box trigger; the plots are objects
// tagged "PlantField" anywhere below it, each with a PlantField, a renderer and a trigger the spray
// can touch; the rain is the first particle effect below the farm and the label the first world
// text label. The crop template holds produce tagged "CropToTake" (body, mesh collider and a pickup),
// breakable parts tagged "PlantToBreak" (bodies) and the children "disable" (the standing crop) and
// "break" (the burst one). The sickle's collider bears the tag "Sickle".
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/assets/template.h"
#include "platform/render/components.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class CharCollector;
class CharMovement;
class CharEquipments;
class Collider;
class Material;
class MeshRenderer;
class Rigidbody;
class PlantField;
class PlantSeeder;

class FarmController : public DuoBehaviour {
 public:
  static constexpr float kSeederSlowDown = 3.0f;  // the walk while seeding: a third of the speed
  static constexpr float kSickleSlowDown = 1.5f;  // while reaping: two thirds

  Weak<CharCollector> collector;
  Weak<CharMovement> movement;
  Weak<CharEquipments> equipments;
  std::vector<Weak<PlantField>> availableFields;
  bool shouldCropsRotateRandom = false;
  int fieldCount = 0;
  int plantedCount = 0;
  int croppedCount = 0;
  int resettedCount = 0;
  bool isFullyPlanted = false;
  bool isFieldReadyToCrop = false;
  bool isFieldCropped = false;
  AssetRef<Template> thisFarmSapling;
  AssetRef<Template> thisFarmCrop;
  float thisFarmGrowDuration = 10;
  float thisFarmRechargeTime = 10;
  Weak<ParticleSystem> rainVfx;
  Weak<TextMeshLabel> statusText;
  AV_FIELDS(FarmController, shouldCropsRotateRandom, thisFarmSapling, thisFarmCrop, thisFarmGrowDuration,
            thisFarmRechargeTime)

  void Start() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

  // Reports from the plots and crops.
  void CropPlanted();
  void CropReady();
  void Cropped();
  void FieldReset();

  // The label's text now ("" without a label).
  std::string Status() const;
  bool IsRaining() const;

 private:
  void SetupFarm();
  void RestartFarm();
  void SetField(PlantField& field);
  void FarmGrow();
  void FarmerStart(EquipmentTypeSecondary farmerUsing, float speedReduction);
  void FarmerStop();
  void SetStatus(const std::string& text);
  void SetRain(bool on);
  PlantSeeder* Seeder() const;
};

// One plot of a farm: bare or planted, with the sapling and the crop the farm made for it.
class PlantField : public Component {
 public:
  static constexpr float SapGrowDuration = 1.0f;
  static constexpr float kPlantedFadeTime = 2.0f;

  bool isPlanted = false;
  Weak<MeshRenderer> fieldColor;  // the plot's renderer; its own material is faded
  Weak<FarmController> myFarm;
  Weak<GameObject> mySapling;
  Weak<GameObject> myCrop;
  float fieldGrowDuration = 0;
  std::vector<Weak<GameObject>> myProduct;
  Color Planted{0.33f, 0.22f, 0.13f, 1};
  Color Empty{0.62f, 0.46f, 0.3f, 1};
  AV_FIELDS(PlantField, isPlanted, Planted, Empty)

  void Start() override;

  // The spray touched the plot: the sapling grows in and the soil darkens.
  void TryPlant();
  // The farm is fully planted: the sapling gives way to the crop over the grow duration.
  void PlantGrow();
  // After the harvest: back to bare earth over `duration` seconds.
  void FieldReset(float duration);

  // The plot material's colour now.
  Color SoilColor();

 private:
  Material* Soil();
};

// A crop standing on a plot: sways in the wind until the sickle cuts it, then bursts.
class CropController : public DuoBehaviour {
 public:
  static constexpr float CropBreakLifeTime = 4.0f;
  static constexpr float kPartShrinkDelay = 0.4f;
  static constexpr float kPartShrinkTime = 3.4f;
  static constexpr float kPartShrunkScale = 0.1f;
  static constexpr float kProduceSettleTime = 1.3333334f;  // falling produce keeps its body this long
  static constexpr float kProduceTagDelay = 0.5f;          // then this long until it can be picked up

  Weak<FarmController> myFarm;
  bool thisCropped = false;
  std::vector<Weak<Rigidbody>> cropBrokenRb;
  std::vector<Weak<GameObject>> cropReady;
  Weak<GameObject> disableThis;
  Weak<GameObject> enableThis;
  std::string setTag = "CraftResource";
  AV_FIELDS(CropController, thisCropped)

  void Start() override;
  void OnTriggerEnter(Collider& other) override;

  // The sickle's cut: once per crop.
  void BreakCrop();

 private:
  void WindBehave();
};

// The spray of the seeder the player holds: on during each seeding swing (the animation's
// SeedingStart and SeedingStop), planting every plot it touches. Its own collider is switched on
// with the spray, so a plot under the seeder is touched anew by every swing. While the farm is
// being reaped the seeder stays silent.
class PlantSeeder : public DuoBehaviour {
 public:
  bool isSeederActive = false;
  bool isCropping = false;
  Weak<ParticleSystem> seedVfx;  // on the seeder's parent (the tool itself)
  AV_FIELDS(PlantSeeder, isSeederActive, isCropping)

  void Awake() override;
  void Start() override;
  void OnTriggerEnter(Collider& other) override;

  void StartSeeding();
  void StopSeeding();

 private:
  void FindVfx();
  void SetSprayVolume(bool on);
};

// Adds "farms": every built farm with its plots, counts, stage flags and label.
void DumpFarms(Scene& scene, nlohmann::json& out);

}  // namespace av
