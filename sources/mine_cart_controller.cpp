/*
 * Runs a cart through an endless cycle of rolling in, mining, rolling out and cooling, and piles
 * up what it brings back. MineCartTryWorking, Mine and Unload hand over to each other through
 * tween callbacks and a delayed call, and Unload's delay leads back to the start. The isGathering
 * flag is set from departure until cooling ends and keeps a second trip from starting meanwhile.
 * The resources list is both the pile and the measure of free storage: a full one parks the cart
 * until ResourceTaken removes a piece. ProgressFill follows the progress value that the cart
 * writes into the bar's material.
 */
#include "sources/mine_cart_controller.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/render/material.h"
#include "sources/goods_common.h"
#include "sources/tree_controller.h"

namespace av {

namespace {

// The cart writes the material property under this name and ProgressFill reads it back, so both
// sides must use the same key.
constexpr const char* kProgress = "_Progress";

}  // namespace

void MineCartController::After(float seconds, std::function<void()> f) { SourcesCallAfter(*this, seconds, std::move(f)); }

void MineCartController::Start() {
  DuoBehaviour::Start();
  if (!mineSound) mineSound = GetComponent<AudioSource>();
  // Must be read before the first trip starts below, because every return journey ends at this
  // position.
  minerCartStartPos = transform().localPosition();
  if (const Template* panelTemplate = infoPrefab.get()) {
    // The panel is placed beside the cart under the same parent, not under the cart, so it stays
    // put while the cart travels.
    Transform* parent = transform().parent();
    const Transform* at = mineInfoPoint ? &mineInfoPoint->transform() : &transform();
    GameObject& panel = Instantiate(*panelTemplate, scene(), at->position(), at->rotation(), parent);
    infoPanel = &panel;
    if (Transform* t = panel.transform().Find("StatusText")) statusText = t->gameObject().GetComponent<TextMeshLabel>();
    if (Transform* t = panel.transform().Find("ProgressBar")) progressBar = t->gameObject().GetComponent<MeshRenderer>();
  }
  MineCartTryWorking();
}

// ---- the panel and the sound

void MineCartController::SetStatus(const char* text) {
  if (TextMeshLabel* label = statusText.get()) label->text = text;
}

void MineCartController::SetProgress(float p) {
  if (MeshRenderer* r = progressBar.get()) r->instanceMaterial().SetFloat(kProgress, p);
}

float MineCartController::Progress() const {
  const MeshRenderer* r = progressBar.get();
  // Without an instance material no progress has been written to this bar yet, so it counts as 0.
  if (!r || !r->hasInstanceMaterial()) return 0;
  return r->drawMaterial()->GetFloat(kProgress);
}

std::string MineCartController::Status() const {
  const TextMeshLabel* label = statusText.get();
  return label ? label->text : std::string();
}

void MineCartController::RunProgress(float seconds) {
  // The previous stage's tween has to go first, or two tweens would write the same property and
  // the bar would jump between them.
  progressTween_.Kill();
  SetProgress(0);
  MeshRenderer* r = progressBar.get();
  if (!r) return;
  Weak<MeshRenderer> ref(r);
  progressTween_ = Tweens::To(
                       [ref] {
                         MeshRenderer* m = ref.get();
                         return m ? m->instanceMaterial().GetFloat(kProgress) : 0.0f;
                       },
                       [ref](float v) {
                         if (MeshRenderer* m = ref.get()) m->instanceMaterial().SetFloat(kProgress, v);
                       },
                       1.0f, seconds)
                       .From(0.0f)
                       .SetEase(Ease::Linear)
                       .SetTarget(r->life());
}

void MineCartController::PlaySound(const AssetRef<AudioClip>& clip) {
  AudioSource* s = mineSound.get();
  if (!s) return;
  s->SetClip(clip.asset, clip.path);
  s->Play();
}

// ---- the cycle

void MineCartController::MineCartTryWorking() {
  // The limit is tested only before departure, and the load is not cut to fit. With a capacity of
  // 10 and 8 entries the cart still leaves, and a load of 5 brings the list to 13.
  if (static_cast<int>(resources.size()) >= mineStorageCapacity || isGathering) {
    progressTween_.Kill();
    SetProgress(0);
    SetStatus("Storage is full.");
    if (!isGathering) stage = MineCartStage::StorageFull;
    return;
  }
  PlaySound(mineCartGoing);
  SetStatus("Cart Moving...");
  RunProgress(travelDuration);
  isGathering = true;
  stage = MineCartStage::RollingIn;
  Weak<MineCartController> self(this);
  // Moves along local z only, and arrival starts the mining. The weak self reference makes the
  // callback do nothing if the cart has been destroyed on the way.
  Tweens::LocalMoveZ(transform(), kMineDepth, travelDuration).OnComplete([self] {
    if (MineCartController* c = self.get()) c->Mine();
  });
}

void MineCartController::Mine() {
  stage = MineCartStage::Mining;
  PlaySound(mineWorking);
  SetStatus("Mining...");
  RunProgress(miningDuration);
  if (ParticleSystem* vfx = vfxForThisMining.get()) vfx->Play();

  Weak<GameObject> load;
  if (const Template* t = whatIsThisMining.get()) {
    GameObject& l = Instantiate(*t, scene(), &transform());
    Vec3 s = l.transform().localScale();
    if (Transform* parent = transform().parent()) {
      const Vec3 ps = parent->localScale();
      // Divides out the scale of the cart's parent on each axis: a load scale of 1 under a parent
      // scaled by 2 becomes 0.5. An axis with scale 0 is left alone to avoid a division by zero.
      s = Vec3(ps.x != 0 ? s.x / ps.x : s.x, ps.y != 0 ? s.y / ps.y : s.y, ps.z != 0 ? s.z / ps.z : s.z);
    }
    l.transform().setLocalScale(s);
    load = &l;
  }
  Weak<ParticleSystem> vfxRef = vfxForThisMining;
  // The effect ends shortly before mining does: with a miningDuration of 6 it stops after 5
  // seconds.
  After(miningDuration / 1.2f, [vfxRef] {
    if (ParticleSystem* v = vfxRef.get()) v->Stop();
  });
  Weak<MineCartController> self(this);
  // The return is scheduled now but waits for mining to end. With 6 seconds of mining and 3 of
  // travel, the status changes to returning at 6 and Unload runs at 9. The load is passed along
  // weakly, since it may be missing or destroyed by then.
  Tweens::LocalMove(transform(), minerCartStartPos, travelDuration)
      .SetDelay(miningDuration)
      .OnStart([self] {
        MineCartController* c = self.get();
        if (!c) return;
        c->stage = MineCartStage::RollingOut;
        c->SetStatus("Cart Returning...");
        c->PlaySound(c->mineCartGoing);
        c->RunProgress(c->travelDuration);
      })
      .OnComplete([self, load] {
        if (MineCartController* c = self.get()) c->Unload(load);
      });
}

// Empties the cart at once but leaves isGathering set while the mine cools, so pieces taken during
// that time do not send the cart off early.
void MineCartController::Unload(Weak<GameObject> load) {
  stage = MineCartStage::Cooling;
  RunProgress(waitForDistributation);
  SetStatus("Mine Cooling...");
  if (AudioSource* s = mineSound.get()) s->Stop();
  if (GameObject* l = load.get()) DistributeMinedGoods(*l);
  ++trips;
  Weak<MineCartController> self(this);
  After(waitForDistributation, [self] {
    MineCartController* c = self.get();
    if (!c) return;
    // Has to be cleared before the call below, which refuses to start a trip while the flag is
    // set.
    c->isGathering = false;
    c->stage = MineCartStage::Parked;
    c->MineCartTryWorking();
  });
}

// ---- the pile

Vec3 MineCartController::SlotPosition(int slot) const {
  // Slots fill a row along the drop point's forward direction, then go up a layer. With 4 per row,
  // slot 6 is row 1, column 2: two spacings forward and one up. The lower bound of 1 prevents a
  // division by zero.
  const int perRow = std::max(1, maxItemPerRow);
  const int row = slot / perRow, column = slot % perRow;
  const Transform* drop = cartDropPointTransform ? &cartDropPointTransform->transform() : &transform();
  return drop->position() + drop->forward() * (static_cast<float>(column) * kPileSpacing) +
         Vec3(0, static_cast<float>(row) * kPileSpacing, 0);
}

void MineCartController::DistributeMinedGoods(GameObject& minedStuff) {
  const int c = static_cast<int>(resources.size());
  OrganiseDropZone();
  Transform* pileParent = transform().parent();
  const Quat dropRotation = cartDropPointTransform ? cartDropPointTransform->transform().rotation() : transform().rotation();
  // Works on a copy, because SetParent below takes children out of the very list being walked.
  std::vector<Transform*> pieces(minedStuff.transform().children().begin(), minedStuff.transform().children().end());
  int i = 0;
  for (Transform* t : pieces) {
    CraftResource* piece = t->gameObject().GetComponent<CraftResource>();
    if (!piece) continue;  // not a piece: it goes with the emptied load
    GameObject& o = piece->gameObject();
    o.setTag("CraftResource");
    // Moves the piece out of the load while keeping its world position. This must happen before
    // the load is destroyed at the end, or the piece would be destroyed with it.
    t->SetParent(pileParent, true);
    piece->place = ResourcePlace::MineStorage;
    piece->isMoving = true;
    piece->ownerTransform = Weak<Transform>(&transform());
    resources.emplace_back(piece);
    Weak<CraftResource> ref(piece);
    auto seq = Tweens::NewSequence();
    seq.Append(Tweens::Jump(*t, SlotPosition(c + i), 1, 1, kPieceFlight))
        .Join(Tweens::Rotate(*t, dropRotation, kPieceFlight))
        .SetDelay(kPieceInterval * static_cast<float>(i))
        .SetTarget(o.life())
        .OnComplete([ref] {
          if (CraftResource* p = ref.get()) p->isMoving = false;
        });
    ++i;
  }
  scene().Destroy(&minedStuff);
}

void MineCartController::OrganiseDropZone() {
  // SlotPosition gives world positions, hence the false for local.
  GlideToSlots(resources, [this](const CraftResource&, int i) { return SlotPosition(i); }, false, kPieceFlight);
}

// Removes the entry by identity; an unknown piece changes nothing in the list. The rest of the
// pile keeps its places until the next load calls OrganiseDropZone. A cart that is not on a trip
// then tries again, which is what wakes it after a full storage.
void MineCartController::ResourceTaken(CraftResource& resource) {
  auto it = std::find_if(resources.begin(), resources.end(),
                         [&](const Weak<CraftResource>& r) { return r.get() == &resource; });
  if (it != resources.end()) resources.erase(it);
  if (!isGathering) MineCartTryWorking();
}

// ---- the bar's fill

void ProgressFill::LateUpdate() {
  GameObject* f = fill.get();
  MeshRenderer* r = GetComponent<MeshRenderer>();
  if (!f || !r) return;
  const float p = std::clamp(r->hasInstanceMaterial() ? r->drawMaterial()->GetFloat(kProgress) : 0.0f, 0.0f, 1.0f);
  Transform& t = f->transform();
  const Vec3 s = t.localScale();
  const Vec3 at = t.localPosition();
  // Keeps the x scale just above zero, so an empty bar does not collapse to a degenerate
  // transform.
  const float shown = std::max(p, 0.001f);
  // Skips the writes when the fill already has this scale and position, so an idle bar leaves its
  // transform untouched.
  if (s.x == shown && at.x == -0.5f * width * (1 - shown)) return;
  t.setLocalScale(Vec3(shown, s.y, s.z));
  // Shifts the fill so that it grows from its left edge. With width 2 and progress 0.25 the centre
  // goes to -0.75, so the fill spans -1 to -0.5.
  t.setLocalPosition(Vec3(-0.5f * width * (1 - shown), at.y, at.z));
}

// ---- state dump

void DumpMineCarts(Scene& scene, nlohmann::json& out) {
  nlohmann::json list = nlohmann::json::array();
  for (MineCartController* c : scene.FindComponents<MineCartController>()) {
    int piled = 0;
    // Entries whose piece is gone stay in the list until the next re-layout, so piled can be lower
    // than the size tested against the capacity.
    for (const auto& r : c->resources) piled += r.get() ? 1 : 0;
    const GameObject* drop = c->cartDropPointTransform.get();
    list.push_back({{"position", PositionJson(drop ? drop->transform().position() : c->transform().position())},
                    {"state", EnumName(c->stage)},
                    {"trips", c->trips},
                    {"piled", piled},
                    {"status", c->Status()},
                    {"progress", c->Progress()}});
  }
  out["mineCarts"] = std::move(list);
}

}  // namespace av
