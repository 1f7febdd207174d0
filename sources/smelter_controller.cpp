/*
 * Runs gold from the input pile over an assembly line and leaves coins on a tray. DropResources
 * moves pieces from a character's list to the pile, TrySmeltStorage takes one from the top when
 * the line's entrance is free and the tray has room, and SmelterMoveObject plays its whole ride as
 * one tween sequence with callbacks. Three events try the next piece: a drop, a piece clearing the
 * entrance, and a coin being taken. Tween callbacks hold weak references, because the smelter or a
 * piece may be gone when they run.
 */
#include "sources/smelter_controller.h"

#include <algorithm>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/best_ad_manager.h"
#include "platform/assets/template.h"
#include "platform/scene/random.h"
#include "platform/tween/tween.h"
#include "sources/goods_common.h"

namespace av {

void SmelterController::Start() {
  DuoBehaviour::Start();
  FindPoints();
}

void SmelterController::FindPoints() {
  Transform& self = transform();
  if (Transform* t = self.Find("InputDropPoint")) inputDropPoint = &t->gameObject();
  // The list is rebuilt from nothing, so a repeated call adds no duplicates. Missing points are
  // left out, and a size below five tells SmelterMoveObject that the layout is incomplete.
  smelterTravelPoints.clear();
  for (int i = 0; i < 5; ++i)
    if (Transform* t = self.Find("SmelterPoint" + std::to_string(i))) smelterTravelPoints.emplace_back(&t->gameObject());
}

Vec3 SmelterController::SlotPosition(int slot) const {
  // The lower limit of 1 prevents a division by zero. With 8 per row, slot 10 is row 1, column 2:
  // 0.30 along the drop point's forward direction and 0.15 up.
  const int perRow = std::max(1, maxItemPerRow);
  const int row = slot / perRow, column = slot % perRow;
  const Transform* drop = inputDropPoint ? &inputDropPoint->transform() : &transform();
  return drop->position() + drop->forward() * (static_cast<float>(column) * kPileSpacing) +
         Vec3(0, static_cast<float>(row) * kPileSpacing, 0);
}

// ---- the input pile

void SmelterController::OrganiseResources() {
  GlideToSlots(resources, [this](const CraftResource&, int i) { return SlotPosition(i); }, false, kPieceFlight);
}

void SmelterController::DropResources(CraftResourceList& charResources) {
  if (!inputDropPoint) FindPoints();
  OrganiseResources();
  int c = static_cast<int>(resources.size());
  const Quat dropRotation = inputDropPoint ? inputDropPoint->transform().rotation() : transform().rotation();
  int k = 0;
  std::size_t i = 0;
  // The index moves on only past pieces that stay, since an erase pulls the next one into the same
  // position. With three pieces piled and a back of stone, gold, gold, the stone is skipped, and
  // the gold pieces go to slot 3 without delay and to slot 4 after 0.1 s.
  while (i < charResources.size()) {
    CraftResource* piece = charResources[i].get();
    if (!piece || piece->isMoving || piece->type != ResourceType::Gold) {
      ++i;
      continue;
    }
    charResources.erase(charResources.begin() + static_cast<std::ptrdiff_t>(i));
    piece->isMoving = true;
    piece->place = ResourcePlace::SmelterStorage;
    Transform& t = piece->transform();
    t.SetParent(&transform(), true);
    resources.emplace_back(piece);
    Weak<CraftResource> ref(piece);
    auto seq = Tweens::NewSequence();
    seq.Append(Tweens::Jump(t, SlotPosition(c), 1, 1, kPieceFlight))
        .Join(Tweens::Rotate(t, dropRotation, kPieceFlight))
        .SetDelay(kPieceInterval * static_cast<float>(k))
        .SetTarget(piece->gameObject().life())
        .OnComplete([ref] {
          if (CraftResource* p = ref.get()) p->isMoving = false;
        });
    ++k;
    ++c;
  }
  TrySmeltStorage();
  // A stop at the smelter is a moment for an advert (the policy and the publisher decide).
  if (adManager) adManager->TryShowInterstitial(true);
}

// ---- the line

void SmelterController::TrySmeltStorage() {
  // Entries whose piece is gone are dropped from the top of the pile first.
  while (!resources.empty() && !resources.back().get()) resources.pop_back();
  // The coin count covers only coins that have reached the tray; those still riding on a piece are
  // added when its sequence ends.
  if (resources.empty() || static_cast<int>(coins.size()) >= maxCoinStorage || isAssemblyLineBusy) return;
  CraftResource* bar = resources.back().get();
  resources.pop_back();
  // The piece may still be jumping to the pile, or waiting for its delay. Both targets are cleared
  // so that no older tween pulls against the line's moves, and this must come before
  // SmelterMoveObject, whose sequence uses the same life target.
  Tweens::Kill(bar->gameObject().life());
  Tweens::Kill(bar->transform());
  SmelterMoveObject(*bar);
}

void SmelterController::SmelterMoveObject(CraftResource& movingBar) {
  if (smelterTravelPoints.size() < 5) FindPoints();
  if (smelterTravelPoints.size() < 5) {
    // Without its line the smelter cannot run the piece: it stays where it lies.
    return;
  }
  isAssemblyLineBusy = true;
  ++onLine;
  struct Bar {
    bool throughFurnace = false;
    std::vector<Weak<GameObject>> coins;
  };
  // Shared by the update and completion callbacks, which run long after this method has returned.
  auto state = std::make_shared<Bar>();
  const float T = travelDuration;
  Transform& self = transform();
  Transform& bar = movingBar.transform();
  // The line moves in the smelter's local space, as the piece is its child, so the waypoints are
  // converted once at the start.
  auto local = [&](int i) { return self.InverseTransformPoint(smelterTravelPoints[i]->transform().position()); };
  auto rot = [&](int i) { return smelterTravelPoints[i]->transform().rotation(); };

  Weak<SmelterController> smelter(this);
  Weak<GameObject> barObject(&movingBar.gameObject());
  auto seq = Tweens::NewSequence();
  // The steps add up to T × (1/3 + 1 + 1/5 + 3 + 1 + 1/3) = 88/15 × T, or 8.8 s for T = 1.5.
  // LineDuration repeats this sum and has to change with the steps.
  seq.Append(Tweens::LocalJump(bar, local(0), 1, 1, T / 3)).Join(Tweens::Rotate(bar, rot(0), T / 3));
  seq.Append(Tweens::LocalMove(bar, local(1), T));
  // The entrance is free once the piece reaches the second waypoint, after 2 s for T = 1.5, while
  // the piece rides on. Several pieces can thus be under way, which is why onLine is counted apart
  // from the busy flag.
  seq.AppendCallback([smelter] {
    if (SmelterController* s = smelter.get()) {
      s->isAssemblyLineBusy = false;
      s->TrySmeltStorage();
    }
  });
  seq.Append(Tweens::Rotate(bar, rot(1), T / 5));
  seq.Append(Tweens::LocalMove(bar, local(2), 3 * T));
  seq.Append(Tweens::LocalMove(bar, local(3), T));
  const float dz = Random::Range(-0.7f, 0.7f);
  const float dx = Random::Range(-0.4f, 0.25f);
  seq.Append(Tweens::LocalJump(bar, local(4) + Vec3(dx, 0.2f, dz), 1, 1, T / 3)).Join(Tweens::Rotate(bar, rot(4), T / 3));
  seq.SetTarget(movingBar.gameObject().life());
  const Sequence handle = seq;
  seq.OnUpdate([handle, state, smelter, barObject] {
    SmelterController* s = smelter.get();
    GameObject* b = barObject.get();
    // The flag lets the change to coins happen once, at the first update past 35 percent, about
    // 3.1 s into an 8.8 s ride.
    if (!s || !b || state->throughFurnace || handle.ElapsedPercentage() <= kFurnaceFraction) return;
    const Template* coinTemplate = SharedCoinTemplate(s->gameplayManager);
    const Vec3 at = b->transform().position();
    float z = at.z;
    // The limit is drawn again at each check. With a maximum of 2 the first coin is certain, and
    // the second comes only if the next draw is 2.
    for (int i = 0; coinTemplate && i < Random::Range(1, s->maxCoinPerIngot + 1); ++i) {
      z += i == 0 ? 0.2f : -0.2f;
      GameObject& coin = Instantiate(*coinTemplate, s->scene(), Vec3(at.x, at.y + 0.2f, z), QuatIdentity(), &b->transform());
      state->coins.emplace_back(&coin);
      ++s->coinsMade;
    }
    // Only the renderer is switched off: the piece has to live on, as the coins ride along as its
    // children.
    if (MeshRenderer* r = b->GetComponentInChildren<MeshRenderer>(true)) r->setEnabled(false);
    state->throughFurnace = true;
    if (ParticleSystem* vfx = s->smelterVfx.get()) vfx->Play();
  });
  seq.OnComplete([state, smelter, barObject] {
    SmelterController* s = smelter.get();
    if (!s) return;
    --s->onLine;
    for (const Weak<GameObject>& c : state->coins) {
      GameObject* coin = c.get();
      if (!coin) continue;
      // The coins leave the piece before it is destroyed below.
      coin->transform().SetParent(&s->transform(), true);
      coin->setTag("Coin");
      s->coins.emplace_back(coin);
    }
    if (GameObject* b = barObject.get()) s->scene().Destroy(b);
  });
}

void SmelterController::CoinTaken(GameObject& coin) {
  // A coin taken during the ride is not in the list yet, so nothing is erased, but the line is
  // tried all the same.
  auto it = std::find_if(coins.begin(), coins.end(), [&](const Weak<GameObject>& c) { return c.get() == &coin; });
  if (it != coins.end()) coins.erase(it);
  TrySmeltStorage();
}

// ---- state dump

void DumpSmelters(Scene& scene, nlohmann::json& out) {
  nlohmann::json list = nlohmann::json::array();
  for (SmelterController* s : scene.FindComponents<SmelterController>()) {
    int queued = 0, tray = 0;
    for (const auto& r : s->resources) queued += r.get() ? 1 : 0;
    for (const auto& c : s->coins) tray += c.get() ? 1 : 0;
    list.push_back({{"position", VolumePosition(s->gameObject())},
                    {"queued", queued},
                    {"coinsMade", s->coinsMade},
                    {"tray", tray},
                    {"onLine", s->onLine},
                    {"lineBusy", s->isAssemblyLineBusy}});
  }
  out["smelters"] = std::move(list);
}

}  // namespace av
