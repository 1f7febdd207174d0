/*
 * Finds the shared coin template, lays pieces out in slots, marks coins as taken and turns
 * positions and coins into JSON. MarkCoinTaken and DumpCoins meet in the taken flag: once it is
 * set, a coin drops out of both counts.
 */
#include "sources/goods_common.h"

#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/game_play_manager.h"
#include "core/resource_loader.h"
#include "platform/assets/template.h"
#include "platform/physics/physics.h"
#include "platform/tween/tween.h"

namespace av {

const Template* SharedCoinTemplate(GamePlayManager* gameplay) {
  if (gameplay) {
    auto it = gameplay->prefabs.find("GoldCoin");
    if (it != gameplay->prefabs.end() && it->second) return it->second.get();
  }
  // The static pointer keeps the template alive between calls. If a load gives null the next call
  // tries again, so callers must accept a null result.
  static std::shared_ptr<const Template> fallback;
  if (!fallback) fallback = ResourceLoader::LoadPrefab("Prefabs/GoldCoin/CoinPrefab");
  return fallback.get();
}

nlohmann::json PositionJson(const Vec3& p) {
  // Rounds to three decimals, so 1.23456 becomes 1.235.
  auto mm = [](float v) { return std::round(static_cast<double>(v) * 1000.0) / 1000.0; };
  return {mm(p.x), mm(p.y), mm(p.z)};
}

nlohmann::json VolumePosition(const GameObject& o) {
  for (Collider* c : o.GetComponents<Collider>()) {
    if (!c->isTrigger) continue;
    return PositionJson(o.transform().TransformPoint(c->Describe().center));
  }
  return PositionJson(o.transform().position());
}

void GlideToSlots(CraftResourceList& pieces, const std::function<Vec3(const CraftResource&, int)>& slot, bool local,
                  float seconds) {
  std::size_t i = 0;
  while (i < pieces.size()) {
    CraftResource* piece = pieces[i].get();
    if (!piece) {
      // The erase moves the next entry into index i, so i must not advance. In [A, gone, B], B
      // therefore takes slot 1.
      pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    piece->isMoving = true;
    // The piece may be destroyed while it glides, so the callback holds it weakly.
    Weak<CraftResource> ref(piece);
    const Vec3 to = slot(*piece, static_cast<int>(i));
    auto tween = local ? Tweens::LocalMove(piece->transform(), to, seconds) : Tweens::Move(piece->transform(), to, seconds);
    tween.OnComplete([ref] {
      if (CraftResource* p = ref.get()) p->isMoving = false;
    });
    ++i;
  }
}

void MarkCoinTaken(GameObject& coin) {
  if (CoinPiece* p = coin.GetComponent<CoinPiece>()) p->taken = true;
  coin.setTag("Untagged");
}

void DumpCoins(Scene& scene, nlohmann::json& out) {
  int count = 0, pickable = 0;
  nlohmann::json at = nlohmann::json::array();
  for (CoinPiece* c : scene.FindComponents<CoinPiece>()) {
    if (c->taken) continue;
    ++count;
    if (c->gameObject().CompareTag("Coin")) {
      ++pickable;
      at.push_back(PositionJson(c->transform().position()));
    }
  }
  out["coinsOnGround"] = {{"count", count}, {"pickable", pickable}, {"at", std::move(at)}};
}

}  // namespace av
