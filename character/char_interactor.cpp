/*
 * Moves carried pieces from the player's back to a building site or a market, and sends the
 * player's other contacts on to the components that handle them. A paced routine waits, calls one
 * hand-over step and repeats while its target link is set. The step takes a resting piece out of
 * the collector's list, tells the target, launches the piece and then refreshes the interface and
 * the back. When nothing can be handed over, the step clears the target link, and that ends the
 * routine. Contacts are told apart by tag, with the latest trigger and collision object remembered
 * to ignore repeats.
 */
#include "character/char_interactor.h"

#include <iterator>
#include <optional>

#include "character/char_collector.h"
#include "character/char_movement.h"
#include "character/craft_resource.h"
#include "character/market_buyer.h"
#include "construction/structure_controller.h"
#include "core/game_play_manager.h"
#include "core/world_manager.h"
#include "platform/audio/audio.h"
#include "platform/physics/physics.h"
#include "platform/sdk/publisher.h"
#include "services/transform_extensions.h"
#include "ui/gui_manager.h"

namespace av {

namespace {

// Takes the first waiting block tagged `tag` out of the site's list; nullptr when none is left.
GameObject* TakeBlock(StructureController& site, const char* tag) {
  auto& blocks = site.constructionObjects;
  for (auto it = blocks.begin(); it != blocks.end(); ++it) {
    GameObject* b = it->get();
    if (b && b->CompareTag(tag)) {
      // Erasing invalidates the iterator, so the function returns straight away with the pointer
      // read beforehand. Links whose block is gone are skipped and stay in the list.
      blocks.erase(it);
      return b;
    }
  }
  return nullptr;
}

}  // namespace

// ---- start

void CharInteractor::Start() {
  DuoBehaviour::Start();
  GameObject& self = gameObject();
  // Links that are already set are kept; only empty ones are filled from the player's own object.
  if (!collector) collector = self.GetComponent<CharCollector>();
  if (!movement) movement = self.GetComponent<CharMovement>();
  if (!buildingSound_) buildingSound_ = self.GetComponent<AudioSource>();
}

// ---- paced chains

Routine CharInteractor::TryPutResourceToActiveStructure() {
  Weak<CharInteractor> self(this);
  for (;;) {
    // The wait comes first, so with a delay of 0.12 the first piece leaves 0.12 s after the start
    // and the tenth after about 1.2 s. The player or the site may vanish meanwhile, hence both are
    // fetched again through weak links afterwards.
    co_await Wait(buildDelay);
    CharInteractor* me = self.get();
    if (!me) co_return;
    StructureController* site = me->activeConstruction.get();
    if (!site) co_return;
    me->TryPutResourceToStructure(*site);
    // The step may have cleared the site through StopConstructing. Checking self here also matters
    // for the next round, which reads buildDelay from this object.
    if (!self || !me->activeConstruction) co_return;
  }
}

Routine CharInteractor::TryPutResourceToActiveBuyer() {
  Weak<CharInteractor> self(this);
  for (;;) {
    co_await Wait(kBuyDelay);
    CharInteractor* me = self.get();
    if (!me) co_return;
    MarketBuyer* market = me->activeBuyer.get();
    if (!market) co_return;
    me->TryPutResourceToBuyer(*market);
    if (!self || !me->activeBuyer) co_return;
  }
}

void CharInteractor::StartStructureChain(Component& host) {
  structureRoutine_.Stop();
  structureRoutine_ = host.StartRoutine(TryPutResourceToActiveStructure());
}

void CharInteractor::StartBuyerChain(Component& host) {
  buyerRoutine_.Stop();
  buyerRoutine_ = host.StartRoutine(TryPutResourceToActiveBuyer());
}

void CharInteractor::StopConstructing() {
  // Clearing the link is what ends the chain when this is called from inside its own step: the
  // loop tests it right after the hand-over.
  activeConstruction.reset();
  PlayerConstructing(false);
  structureRoutine_.Stop();
}

void CharInteractor::PlayerConstructing(bool on) {
  AudioSource* sound = buildingSound_.get();
  // The sound reacts only to a change of state. This is called with true after every piece, and
  // without the test the sound would be started again each time.
  if (on && !isConstructing) {
    if (sound) sound->Play();
  } else if (!on && isConstructing) {
    if (sound) sound->Stop();
  }
  isConstructing = on;
}

// ---- hand-overs

std::pair<CraftResource*, int> CharInteractor::GetLastStableResourceAndIndex(ResourceType type) {
  CharCollector* col = collector.get();
  if (!col) return {nullptr, -1};
  // The signed index lets an empty list start at -1 and skip the loop. For wood in [wood, stone,
  // flying wood], index 2 is passed over as moving, 1 as stone, and 0 is returned. The index holds
  // only until the list changes, so callers erase at once.
  for (int i = static_cast<int>(col->resources.size()) - 1; i >= 0; --i) {
    CraftResource* p = col->resources[static_cast<std::size_t>(i)].get();
    if (p && p->type == type && !p->isMoving) return {p, i};
  }
  return {nullptr, -1};
}

void CharInteractor::SoftHaptic() {
  if (!gameplayManager || !gameplayManager->isHapticActive) return;
  if (Publisher* pub = GamePublisher()) pub->haptics.PlaySoftImpact();
}

void CharInteractor::TryPutResourceToStructure(StructureController& structure) {
  if (structure.IsCompleted()) {
    StopConstructing();
    return;
  }
  CharCollector* col = collector.get();
  const bool needWood = structure.requiredWood - structure.curWood >= 1;
  const bool needStone = structure.requiredStone - structure.curStone >= 1;
  CraftResource* piece = nullptr;
  const char* blockTag = nullptr;
  auto take = [&](ResourceType type) {
    auto [p, index] = GetLastStableResourceAndIndex(type);
    if (!p) return false;
    col->resources.erase(col->resources.begin() + index);
    piece = p;
    return true;
  };
  // take removes the piece from the back, so it must run last, after the collector and the need
  // are known. Stone gets its turn when wood is not needed or no resting wood is carried: with
  // both needed and only stone on the back, stone goes.
  if (col && needWood && take(ResourceType::Wood)) {
    structure.IncreaseWood();
    blockTag = "BuildingWood";
  } else if (col && needStone && take(ResourceType::Stone)) {
    structure.IncreaseStone();
    blockTag = "BuildingStone";
  }
  // Past this point col is not null, since a piece can only have come from it.
  if (!piece) {
    PlayerConstructing(false);
    StopConstructing();
    return;
  }

  Transform& site = structure.transform();
  if (GameObject* block = TakeBlock(structure, blockTag)) {
    LaunchToBuilding(*piece, site, *block, structure.type == StructureType::Statue, col->movingResources);
  } else {
    // A need without a block of its own (more required than the site has blocks): the piece still
    // counts, so the site can complete, and shrinks away into the site's centre.
    piece->place = ResourcePlace::Structure;
    piece->PrepareMoveToBuilding(site, Vec3(0, 0, 0), Vec3(0, 0, 0), QuatIdentity());
    col->movingResources.emplace_back(piece);
  }

  PlayerConstructing(true);
  structure.activeResources.emplace_back(piece);
  // The count, the save and the restacking follow the removal from the back and the site's
  // increase, so they work on the state after the hand-over, while the piece is still in flight.
  if (uiManager) uiManager->UpdateGUIResource(piece->type, col->ResourceCountOf(piece->type));
  if (worldManager) worldManager->SaveStructures();
  col->OrganiseBackpack();
  if (col->isPlayer) SoftHaptic();
}

void CharInteractor::TryPutResourceToBuyer(MarketBuyer& market) {
  CharCollector* col = collector.get();
  CraftResource* piece = nullptr;
  if (col) {
    // Kinds are tried in the market's order, and the first one with a resting piece is sold. If it
    // lists wood then stone and only stone is carried, stone goes. The break keeps it to one piece
    // per step.
    for (ResourceType kind : market.BuyingKinds()) {
      auto [p, index] = GetLastStableResourceAndIndex(kind);
      if (!p) continue;
      col->resources.erase(col->resources.begin() + index);
      piece = p;
      market.Bought(kind);
      break;
    }
  }
  if (!piece) {
    market.SetBuying(false);
    // Only a link to this very market is cleared, so another market that has become active keeps
    // its chain.
    if (activeBuyer.get() == &market) activeBuyer.reset();
    return;
  }
  // Copied now because the piece may be destroyed below, before the interface needs its kind.
  const ResourceType type = piece->type;
  if (GameObject* buyer = market.marketBuyer.get()) {
    LaunchToMarket(*piece, buyer->transform(), col->movingResources);
  } else {
    // Without a vendor to fly to, the sold piece goes at once rather than staying on the back.
    piece->transform().SetParent(nullptr, true);
    scene().Destroy(&piece->gameObject());
  }
  if (uiManager) uiManager->UpdateGUIResource(type, col->ResourceCountOf(type));
  col->OrganiseBackpack();
  SoftHaptic();
}

// ---- contacts

void CharInteractor::OnTriggerEnter(Collider& other) {
  GameObject& volume = other.gameObject();
  // Further contacts with the same object are ignored until it is left or another volume takes its
  // place, so one entry triggers its action once.
  if (activeTriggerObject.get() == &volume) return;
  activeTriggerObject = &volume;
  CharCollector* col = collector.get();
  if (volume.CompareTag("FinishLevel")) {
    if (gameplayManager && !gameplayManager->levelFinishInProgress) {
      // The ship is looked up from the volume's grandparent, so it must sit beside the volume's
      // parent there; without it the win stage does not start.
      Transform* parent = volume.transform().parent();
      Transform* grandparent = parent ? parent->parent() : nullptr;
      if (Transform* ship = grandparent ? grandparent->Find("Ship") : nullptr)
        gameplayManager->RunWinStage(*ship, volume.transform().position());
    }
  } else if (volume.CompareTag("Coin")) {
    if (col) col->GainCoin(volume);
  } else if (volume.CompareTag("InteractionZone")) {
    if (col && InteractorLinks::interactWith) InteractorLinks::interactWith(volume, *col);
  } else if (volume.CompareTag("SmelterController")) {
    if (col && InteractorLinks::smelterDropResources) InteractorLinks::smelterDropResources(volume, *col);
  } else if (volume.CompareTag("RewardedBenefit")) {
    // Set before the popup opens, so the gift is already known while the offer is shown. Leaving
    // the volume does not clear it.
    activeSpecialRewardObject = &volume;
    if (InteractorLinks::showSpecialRewardPopup) InteractorLinks::showSpecialRewardPopup();
  }
}

void CharInteractor::OnTriggerExit(Collider& other) {
  GameObject* volume = &other.gameObject();
  if (activeCraftResource.first.get() == volume) activeCraftResource.first.reset();
  // Volumes can overlap: after entering A and then B, leaving A must not forget B, so the link is
  // cleared only for the volume it names.
  if (activeTriggerObject.get() == volume) activeTriggerObject.reset();
}

void CharInteractor::OnCollisionEnter(const Collision& c) {
  GameObject* o = c.gameObject;
  if (!o || activeCollisionObject.get() == o) return;
  activeCollisionObject = o;
  if (o->CompareTag("Trap")) {
    if (gameplayManager) gameplayManager->Die();
  } else if (o->CompareTag("Mount")) {
    CharMovement* m = movement.get();
    // An unset link counts as a refusal, so the player mounts only when the mount itself confirms
    // that it takes a rider.
    if (!m || !InteractorLinks::mountCanDetectCollisions || !InteractorLinks::mountCanDetectCollisions(*o)) return;
    GameObject* saddle = TransformExtensions::FindObjectWithTag(o->transform(), "Saddle");
    if (saddle && InteractorLinks::mount) InteractorLinks::mount(*m, saddle->transform(), *o);
  }
}

void CharInteractor::OnCollisionExit(const Collision& c) {
  if (c.gameObject && activeCollisionObject.get() == c.gameObject) activeCollisionObject.reset();
}

}  // namespace av
