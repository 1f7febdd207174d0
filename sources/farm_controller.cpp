/*
 * Runs a farm through a repeating cycle of planting, growing, harvesting and cooling.
 * FarmController hands its plots hidden saplings and crops, then waits for reports: the seeder's
 * volume plants a plot, its grown sapling calls CropPlanted, and the last one starts growth
 * everywhere. The sickle cuts ripe crops, and the last cut sends the plots into FieldReset, whose
 * final report restarts the cycle. Planting, cutting and cooling each end when a counter equals
 * fieldCount, so a plot must report once per stage. Deferred callbacks hold weak references, since
 * their objects can vanish first.
 */
#include "sources/farm_controller.h"

#include <nlohmann/json.hpp>

#include "character/char_collector.h"
#include "character/char_equipments.h"
#include "character/char_movement.h"
#include "core/best_ad_manager.h"
#include "platform/physics/physics.h"
#include "platform/render/material.h"
#include "platform/scene/random.h"
#include "platform/tween/tween.h"
#include "services/audio_manager.h"
#include "services/transform_extensions.h"
#include "sources/tree_controller.h"

namespace av {

namespace {

// The start of every produce's grow-in: thin and flat, then it swells to its own size.
constexpr Vec3 kProduceBudScale{0.072f, 0.1f, 0.1f};
// Both values are fractions of the plot's grow duration and add up to one, so produce finishes
// together with its crop: over 8 s it waits 6 s, then swells for 2 s.
constexpr float kProduceGrowDelay = 0.75f;  // of the grow duration
constexpr float kProduceGrowShare = 0.25f;

// Fades the renderer's own material copy between two given colours, starting at `from` whatever
// the current colour is. The tween is returned so that a caller such as PlantField::FieldReset can
// chain its completion.
Tween FadeMaterial(MeshRenderer& r, Color from, Color to, float duration) {
  Weak<MeshRenderer> ref(&r);
  return Tweens::ColorTo([ref] { return ref.get() ? ref.get()->instanceMaterial().color() : Color::White(); },
                         [ref](Color c) {
                           if (MeshRenderer* m = ref.get()) m->instanceMaterial().setColor(c);
                         },
                         to, duration, r.life())
      .From(from);
}

}  // namespace

// ---- FarmController

void FarmController::Start() {
  SetupFarm();
  LoadManagers();
}

void FarmController::SetupFarm() {
  for (GameObject* o : TransformExtensions::FindObjectsWithTag(transform(), "PlantField")) {
    PlantField* field = o->GetComponent<PlantField>();
    if (!field) continue;
    availableFields.emplace_back(field);
    SetField(*field);
  }
  rainVfx = gameObject().GetComponentInChildren<ParticleSystem>(true);
  statusText = gameObject().GetComponentInChildren<TextMeshLabel>(true);
  SetStatus("ready to plant");
  // Counts only objects that carry a PlantField; a tagged object without one could never report,
  // and the counters would not reach this total.
  fieldCount = static_cast<int>(availableFields.size());
}

// Gives a plot a fresh sapling and crop for one cycle, both parented to the farm and hidden until
// TryPlant and PlantGrow show them. It also runs on each restart, by which time FieldReset has
// destroyed the old sapling and BreakCrop has scheduled the old crop's destruction.
void FarmController::SetField(PlantField& field) {
  const Vec3 at = field.transform().position();
  GameObject* sapling = nullptr;
  GameObject* crop = nullptr;
  auto own = [](const Template& t) { return Euler(t.root.rotation); };
  if (const Template* t = thisFarmSapling.get()) {
    sapling = &Instantiate(*t, scene(), at, own(*t), &transform());
    sapling->SetActive(false);
  }
  if (const Template* t = thisFarmCrop.get()) {
    crop = &Instantiate(*t, scene(), at, own(*t), &transform());
    if (auto* c = crop->GetComponent<CropController>()) c->myFarm = this;
    crop->SetActive(false);
  }
  if (shouldCropsRotateRandom) {
    if (sapling) sapling->transform().Rotate(Vec3(0, static_cast<float>(Random::Range(0, 360)), 0));
    if (crop) crop->transform().Rotate(Vec3(0, static_cast<float>(Random::Range(0, 360)), 0));
  }
  field.myFarm = this;
  field.myCrop = crop;
  field.fieldGrowDuration = thisFarmGrowDuration;
  field.mySapling = sapling;
}

// Reached once the plots have cooled. isFullyPlanted and isFieldReadyToCrop are not touched
// because Cropped has already cleared them; clearing isFieldCropped lets the player start planting
// again.
void FarmController::RestartFarm() {
  for (auto& f : availableFields)
    if (PlantField* field = f.get()) SetField(*field);
  SetStatus("ready to plant");
  plantedCount = 0;
  croppedCount = 0;
  resettedCount = 0;
  isFieldCropped = false;
}

void FarmController::FarmGrow() {
  for (auto& f : availableFields)
    if (PlantField* field = f.get()) field->PlantGrow();
}

// Called when a sapling has finished growing in, not when the seeder touches the plot, so the farm
// moves on only after the last sapling stands.
void FarmController::CropPlanted() {
  ++plantedCount;
  SetStatus("planting " + std::to_string(plantedCount) + "/" + std::to_string(fieldCount));
  if (plantedCount != fieldCount) return;
  FarmerStop();
  FarmGrow();
  SetRain(true);
  SetStatus("crops are growing...");
  isFullyPlanted = true;
}

// Each plot calls this as its crop reaches full size; repeated calls set the same state again, so
// no counter is needed.
void FarmController::CropReady() {
  SetRain(false);
  SetStatus("crops are grown");
  isFieldReadyToCrop = true;
}

void FarmController::Cropped() {
  ++croppedCount;
  const int left = fieldCount - croppedCount;
  // With nine plots the eighth cut shows "1 crop left"; the ninth writes "0 crops left", which the
  // cooling text replaces at once.
  SetStatus(std::to_string(left) + " crop" + (left == 1 ? "" : "s") + " left");
  if (croppedCount != fieldCount) return;
  SetStatus("farm cooling...");
  isFieldCropped = true;
  isFullyPlanted = false;
  isFieldReadyToCrop = false;
  for (auto& f : availableFields)
    if (PlantField* field = f.get()) field->FieldReset(thisFarmRechargeTime);
  FarmerStop();
  if (adManager) adManager->TryShowInterstitial(false);
}

void FarmController::FieldReset() {
  ++resettedCount;
  if (resettedCount == fieldCount) RestartFarm();
}

void FarmController::OnTriggerEnter(Collider& other) {
  GameObject& o = other.gameObject();
  if (!o.CompareTag("Player") || isFieldCropped) return;
  if (!collector) collector = o.GetComponent<CharCollector>();
  if (!movement) movement = o.GetComponent<CharMovement>();
  if (!equipments) equipments = o.GetComponent<CharEquipments>();
  if (isFullyPlanted) {
    if (!isFieldReadyToCrop) return;  // still growing
    if (PlantSeeder* s = Seeder()) s->isCropping = true;
    FarmerStart(EquipmentTypeSecondary::Sickle, kSickleSlowDown);
    return;
  }
  CharMovement* m = movement.get();
  // Already seeding: another FarmerStart would divide the walking speed a second time.
  if (m && m->isSeeding) return;
  SetStatus("planting...");
  FarmerStart(EquipmentTypeSecondary::Seeder, kSeederSlowDown);
}

void FarmController::OnTriggerExit(Collider& other) {
  if (other.gameObject().CompareTag("Player")) FarmerStop();
}

void FarmController::FarmerStart(EquipmentTypeSecondary farmerUsing, float speedReduction) {
  if (CharEquipments* e = equipments.get()) e->SwitchEquipment(farmerUsing, EquipmentTypePrimary::Hand);
  if (CharMovement* m = movement.get()) {
    m->activeMoveSpeed /= speedReduction;
    m->isSeeding = true;
  }
}

// Puts the axe back and sets the default speed outright instead of undoing the division, so a
// second call, as when the player walks out after the last plot was planted, ends in the same
// state.
void FarmController::FarmerStop() {
  if (PlantSeeder* s = Seeder()) s->isCropping = false;
  if (CharEquipments* e = equipments.get()) e->SwitchEquipment(EquipmentTypeSecondary::Axe, EquipmentTypePrimary::Hand);
  if (CharMovement* m = movement.get()) {
    m->activeMoveSpeed = CharMovement::defaultMoveSpeed;
    m->isSeeding = false;
  }
}

// The cropping flag lives on the seeder, so it is looked up through the equipment even while the
// sickle is in hand. Null until a player with a seeder has entered.
PlantSeeder* FarmController::Seeder() const {
  CharEquipments* e = equipments.get();
  GameObject* item = e ? e->GetItem(EquipmentTypeSecondary::Seeder) : nullptr;
  return item ? item->GetComponentInChildren<PlantSeeder>(true) : nullptr;
}

void FarmController::SetStatus(const std::string& text) {
  if (TextMeshLabel* l = statusText.get()) l->text = text;
}

std::string FarmController::Status() const {
  const TextMeshLabel* l = statusText.get();
  return l ? l->text : std::string();
}

void FarmController::SetRain(bool on) {
  if (ParticleSystem* p = rainVfx.get()) {
    p->emissionEnabled = on;
    if (on && !p->isPlaying()) p->Play();
  }
}

bool FarmController::IsRaining() const {
  const ParticleSystem* p = rainVfx.get();
  return p && p->isEmitting();
}

// ---- PlantField

void PlantField::Start() {
  if (!fieldColor) fieldColor = GetComponent<MeshRenderer>();
}

Material* PlantField::Soil() {
  MeshRenderer* r = fieldColor.get();
  return r ? &r->instanceMaterial() : nullptr;
}

Color PlantField::SoilColor() {
  Material* m = Soil();
  return m ? m->color() : Color::White();
}

// Does nothing without a sapling and a crop, or if the plot is already planted, so the spray may
// touch a plot repeatedly.
void PlantField::TryPlant() {
  GameObject* sapling = mySapling.get();
  if (!sapling || !myCrop.get() || isPlanted) return;
  sapling->SetActive(true);
  Transform& st = sapling->transform();
  Weak<FarmController> farm = myFarm;
  Tweens::Scale(st, st.localScale(), SapGrowDuration).From(0.0f).OnComplete([farm] {
    if (FarmController* f = farm.get()) f->CropPlanted();
  });
  // Set at once rather than on completion: a second touch while the sapling grows would otherwise
  // start another tween and report twice.
  isPlanted = true;
  if (MeshRenderer* r = fieldColor.get()) FadeMaterial(*r, Empty, Planted, kPlantedFadeTime);
}

// Swaps sapling for crop over one duration: the sapling shrinks to nothing while the crop grows
// linearly from zero. Produce below the crop is found although the crop is still hidden, since the
// tag search includes inactive objects.
void PlantField::PlantGrow() {
  GameObject* sapling = mySapling.get();
  GameObject* crop = myCrop.get();
  if (!sapling || !crop) return;
  const float d = fieldGrowDuration;
  myProduct.clear();
  for (GameObject* p : TransformExtensions::FindObjectsWithTag(crop->transform(), "CropToTake")) {
    myProduct.emplace_back(p);
    Transform& pt = p->transform();
    Tweens::Scale(pt, pt.localScale(), kProduceGrowShare * d).From(kProduceBudScale).SetDelay(kProduceGrowDelay * d);
  }
  Tweens::Scale(sapling->transform(), 0.0f, d);
  Transform& ct = crop->transform();
  Weak<FarmController> farm = myFarm;
  Weak<GameObject> sap(sapling);
  Tweens::Scale(ct, ct.localScale(), d).From(0.0f).SetEase(Ease::Linear).OnComplete([farm, sap] {
    if (FarmController* f = farm.get()) f->CropReady();
    if (GameObject* s = sap.get()) s->SetActive(false);
  });
  crop->SetActive(true);
}

// Cools the plot by fading its soil back to the empty colour, then reports to the farm. Clearing
// isPlanted here does not open the plot early: with the sapling and crop references empty,
// TryPlant refuses until SetField supplies new ones.
void PlantField::FieldReset(float duration) {
  isPlanted = false;
  // The grown-out sapling has served its cycle; the next one is made fresh.
  if (GameObject* s = mySapling.get()) scene().Destroy(s);
  mySapling.reset();
  myCrop.reset();
  Weak<FarmController> farm = myFarm;
  auto done = [farm] {
    if (FarmController* f = farm.get()) f->FieldReset();
  };
  // A plot without a renderer waits the same time on a plain timer; if it never reported, the farm
  // would not restart.
  if (MeshRenderer* r = fieldColor.get())
    FadeMaterial(*r, Planted, Empty, duration).OnComplete(done);
  else
    Tweens::DelayedCall(duration, done);
}

// ---- CropController

void CropController::Start() {
  LoadManagers();
  WindBehave();
  if (Transform* d = transform().Find("disable")) disableThis = &d->gameObject();
  if (Transform* b = transform().Find("break")) enableThis = &b->gameObject();
  cropReady.clear();
  for (GameObject* p : TransformExtensions::FindObjectsWithTag(transform(), "CropToTake")) cropReady.emplace_back(p);
  cropBrokenRb.clear();
  for (GameObject* p : TransformExtensions::FindObjectsWithTag(transform(), "PlantToBreak"))
    if (auto* b = p->GetComponent<Rigidbody>()) cropBrokenRb.emplace_back(b);
}

// Sways the crop by chaining tweens: each leg picks a new tilt of up to 4 degrees about x and z,
// keeps the heading, and starts the next on completion. A cut crop ends the chain.
void CropController::WindBehave() {
  if (thisCropped) return;
  Transform& t = transform();
  const float x = Random::Range(-4.0f, 4.0f);
  const float z = Random::Range(-4.0f, 4.0f);
  const float y = t.eulerAngles().y;
  const float d = Random::Range(1.65f, 3.3f);
  Tweens::Rotate(t, Euler(x, y, z), d)
      .SetEase(Ease::InOutSine)
      .SetId("windbehave")
      .OnComplete([w = Weak<CropController>(this)] {
        if (CropController* c = w.get()) c->WindBehave();
      });
}

void CropController::OnTriggerEnter(Collider& other) {
  if (!myFarm || thisCropped || !other.gameObject().CompareTag("Sickle")) return;
  BreakCrop();
}

// Turns the standing crop into falling pieces and loose produce, then reports the cut. thisCropped
// makes this a one-time act, so several sickle contacts count as one in the farm's tally.
void CropController::BreakCrop() {
  if (thisCropped) return;
  Tweens::Kill("windbehave");
  if (audioManager) audioManager->PlaySfx("CropHit", 1);
  if (GameObject* d = disableThis.get()) d->SetActive(false);
  if (GameObject* b = enableThis.get()) b->SetActive(true);
  for (auto& r : cropBrokenRb) {
    Rigidbody* body = r.get();
    if (!body) continue;
    body->isKinematic = false;
    Weak<GameObject> part(&body->gameObject());
    SourcesCallAfter(*this, kPartShrinkDelay, [part] {
      if (GameObject* g = part.get()) Tweens::Scale(g->transform(), kPartShrunkScale, kPartShrinkTime);
    });
  }
  const std::string tag = setTag;
  for (auto& p : cropReady) {
    GameObject* produce = p.get();
    if (!produce) continue;
    // Moved to the scene root so that destroying the crop does not take the produce with it.
    produce->transform().SetParent(nullptr, true);
    if (auto* b = produce->GetComponent<Rigidbody>()) b->isKinematic = false;
    if (auto* m = produce->GetComponent<MeshCollider>()) m->setEnabled(true);
    Weak<GameObject> w(produce);
    SourcesCallAfter(*this, kProduceSettleTime, [w, tag, self = Weak<CropController>(this)] {
      GameObject* g = w.get();
      if (!g) return;
      // Physics serves only for the fall. Once the settle time is over, the produce loses its body
      // and mesh collider, and gets its new tag after a further delay.
      if (auto* b = g->GetComponent<Rigidbody>()) g->scene().Destroy(b);
      if (auto* m = g->GetComponent<MeshCollider>()) g->scene().Destroy(m);
      auto tagIt = [w, tag] {
        if (GameObject* o = w.get()) o->setTag(tag);
      };
      if (CropController* c = self.get())
        SourcesCallAfter(*c, kProduceTagDelay, tagIt);
      else
        Tweens::DelayedCall(kProduceTagDelay, tagIt);
    });
  }
  thisCropped = true;
  if (FarmController* f = myFarm.get()) f->Cropped();
  // Destruction is delayed because the broken parts stay under the crop while they fall and
  // shrink.
  scene().Destroy(&gameObject(), CropBreakLifeTime);
}

// ---- PlantSeeder

void PlantSeeder::Awake() {
  FindVfx();
  // The volume stays off until StartSeeding, so carrying the seeder past a plot plants nothing.
  SetSprayVolume(false);
}

void PlantSeeder::Start() {
  LoadManagers();
  FindVfx();
}

void PlantSeeder::FindVfx() {
  if (seedVfx) return;
  if (Transform* parent = transform().parent()) seedVfx = parent->gameObject().GetComponent<ParticleSystem>();
}

void PlantSeeder::SetSprayVolume(bool on) {
  if (auto* c = GetComponent<Collider>()) c->setEnabled(on);
}

// Opens the spray volume even when cropping, but then without sound or particles. Planted plots
// refuse TryPlant, so the open volume does nothing to them during a harvest.
void PlantSeeder::StartSeeding() {
  isSeederActive = true;
  SetSprayVolume(true);
  // The seeder starts hidden and wakes when first shown; its swings may come before that.
  FindVfx();
  if (!audioManager) LoadManagers();
  if (isCropping) return;
  if (audioManager) audioManager->PlaySfx("Seeding", 1);
  if (ParticleSystem* p = seedVfx.get()) p->Play();
}

void PlantSeeder::StopSeeding() {
  isSeederActive = false;
  SetSprayVolume(false);
  if (isCropping) return;
  FindVfx();
  if (ParticleSystem* p = seedVfx.get()) p->Stop();
}

void PlantSeeder::OnTriggerEnter(Collider& other) {
  if (!isSeederActive || !other.gameObject().CompareTag("PlantField")) return;
  if (auto* f = other.gameObject().GetComponent<PlantField>()) f->TryPlant();
}

// ---- dump

void DumpFarms(Scene& scene, nlohmann::json& out) {
  nlohmann::json farms = nlohmann::json::array();
  for (FarmController* f : scene.FindComponents<FarmController>()) {
    const Vec3 p = f->transform().position();
    nlohmann::json fields = nlohmann::json::array();
    int planted = 0;
    for (auto& w : f->availableFields)
      if (PlantField* field = w.get()) {
        const Vec3 q = field->transform().position();
        fields.push_back({q.x, q.z});
        // This tally may run ahead of plantedCount: isPlanted is set on the seeder's touch,
        // plantedCount only rises when the sapling has grown in.
        planted += field->isPlanted ? 1 : 0;
      }
    farms.push_back({{"position", {p.x, p.y, p.z}},
                     {"fields", std::move(fields)},
                     {"growDuration", f->thisFarmGrowDuration},
                     {"rechargeTime", f->thisFarmRechargeTime},
                     {"fieldCount", f->fieldCount},
                     {"plantedCount", f->plantedCount},
                     {"plotsPlanted", planted},
                     {"croppedCount", f->croppedCount},
                     {"resettedCount", f->resettedCount},
                     {"isFullyPlanted", f->isFullyPlanted},
                     {"isFieldReadyToCrop", f->isFieldReadyToCrop},
                     {"isFieldCropped", f->isFieldCropped},
                     {"raining", f->IsRaining()},
                     {"status", f->Status()}});
  }
  out["farms"] = std::move(farms);
}

}  // namespace av
