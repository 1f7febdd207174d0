/*
 * Registers the game flow's component types by name, connects the special reward popup to the ad
 * manager, and passes the registry on to RegisterAssetComponents.
 */
#include "core/register.h"

#include "character/char_interactor.h"
#include "core/a_resources_manager.h"
#include "core/animation_manager.h"
#include "core/best_ad_manager.h"
#include "core/game_play_manager.h"
#include "core/level_manager.h"
#include "core/ship_controller.h"
#include "core/world_manager.h"

namespace av {

void RegisterCoreComponents(ComponentRegistry& r) {
  r.Register<AnimationManager>("AnimationManager");
  r.Register<GamePlayManager>("GamePlayManager");
  r.Register<LevelManager>("LevelManager");
  r.Register<WorldManager>("WorldManager");
  r.Register<BestAdManager>("BestAdManager");
  r.Register<ShipController>("ShipController");
  // Reads the slot when called, not when registered; while it is still null the call does nothing.
  InteractorLinks::showSpecialRewardPopup = [] {
    if (BestAdManager* a = RootManager::adManager) a->ShowSpecialRewardPopup();
  };
  RegisterAssetComponents(r);
}

}  // namespace av
