#pragma once
// What the market, drop zones, mine cart and smelter share: the coin piece marker, the shared coin
// template, and the world position the state dump gives for a trigger volume.
#include <functional>

#include <nlohmann/json_fwd.hpp>

#include "character/craft_resource.h"
#include "core/duo_behaviour.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"

namespace av {

class GamePlayManager;
class Template;

// On the root of the "GoldCoin" template: marks a coin piece so that coins can be counted, and
// remembers that a collector has taken it (it then only shrinks away).
class CoinPiece : public Component {
 public:
  bool taken = false;
  AV_FIELDS(CoinPiece, taken)
};

// The shared "GoldCoin" template of the game-flow manager's table, or the coin template
// itself when there is no manager (tests).
const Template* SharedCoinTemplate(GamePlayManager* gameplay);

// World [x, y, z] of the centre of the first trigger collider on `o` (its position when it has none).
nlohmann::json VolumePosition(const GameObject& o);
// World [x, y, z] of a point.
nlohmann::json PositionJson(const Vec3& p);

// The re-layout of a pile or lane: walking the list upwards, an entry whose piece is gone leaves it
// (the walk stays at that index); every other piece is marked in flight and glides in `seconds` to
// the slot of its index (`slot(piece, index)`: a local position with `local`, else a world one), and
// is no longer in flight when it gets there.
void GlideToSlots(CraftResourceList& pieces, const std::function<Vec3(const CraftResource&, int)>& slot, bool local,
                  float seconds);

// A coin a collector takes: marked taken and untagged, so that it is never taken twice while it
// shrinks away.
void MarkCoinTaken(GameObject& coin);

// Adds "coinsOnGround": {"count": coins in the world not yet taken (thrown, on a smelter's line or
// lying), "pickable": those of them that bear the tag "Coin"}.
void DumpCoins(Scene& scene, nlohmann::json& out);

}  // namespace av
