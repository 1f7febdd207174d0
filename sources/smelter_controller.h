#pragma once
// A smelter turns gold pieces into coins. The player walking into its input area (tagged
// "SmelterController") hands it the whole back; it takes every gold piece that is not in flight and
// stacks it on its input pile. An assembly line carries the pieces one after another along five
// waypoints through the furnace; a little over a third of the way along a piece vanishes and one or
// two coins appear in its place, ride to the end of the line and drop on the output tray, where the
// player collects them by walking over them. The line takes no new piece while the tray holds its
// maximum of coins and resumes when coins are taken.
//
// Layout: the component's object holds the children "InputDropPoint" and "SmelterPoint0" …
// "SmelterPoint4"; pieces on the pile, pieces on the line and the coins on the tray are its
// children too.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "character/craft_resource.h"
#include "core/duo_behaviour.h"
#include "platform/render/components.h"
#include "platform/scene/math.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class SmelterController : public DuoBehaviour {
 public:
  static constexpr float kPieceFlight = 0.3f;  // a piece's jump onto the pile
  static constexpr float kPieceInterval = 0.1f;
  static constexpr float kPileSpacing = 0.15f;
  static constexpr float kFurnaceFraction = 0.35f;  // of the line's sequence: the piece turns into coins

  int maxItemPerRow = 8;
  int maxCoinStorage = 40;
  int maxCoinPerIngot = 2;
  Weak<ParticleSystem> smelterVfx;
  float travelDuration = 1.5f;
  std::vector<Weak<GameObject>> smelterTravelPoints;
  std::vector<Weak<GameObject>> coins;
  CraftResourceList resources;
  Weak<GameObject> inputDropPoint;
  bool isAssemblyLineBusy = false;
  // Coins made so far and pieces on the line now (for the state dump).
  int coinsMade = 0;
  int onLine = 0;
  AV_FIELDS(SmelterController, smelterVfx)

  void Start() override;
  // Takes the gold pieces of the player's back that are not in flight onto the input pile.
  void DropResources(CraftResourceList& charResources);
  // A coin of the tray was collected.
  void CoinTaken(GameObject& coin);

  // World position of input pile slot `slot`.
  Vec3 SlotPosition(int slot) const;
  // The line's sequence length for a travel time unit `t`: 88 ÷ 15 × t.
  static float LineDuration(float t) { return 88.0f / 15.0f * t; }

 private:
  void FindPoints();
  void OrganiseResources();
  void TrySmeltStorage();
  void SmelterMoveObject(CraftResource& movingBar);
};

// Adds "smelters": per smelter, its input volume's world position, the pieces queued on the pile,
// the coins made so far, the coins on the tray and the pieces on the line.
void DumpSmelters(Scene& scene, nlohmann::json& out);

}  // namespace av
