/*
 * Registers the interface's component types under string names and connects construction
 * milestones to the tutorial through a static callback, so the construction code needs no call to
 * PlayerTutorial itself.
 */
#include "ui/register.h"

#include "ui/gui_manager.h"
#include "ui/menu_controller.h"
#include "ui/player_tutorial.h"
#include "construction/structure_controller.h"
#include "core/game_play_manager.h"
#include "ui/pop_up_controller.h"
#include "ui/ui_safe_area.h"
#include "ui/ui_transition.h"

namespace av {

void RegisterGameUiComponents(ComponentRegistry& r) {
  r.Register<GUIManager>("GUIManager");
  r.Register<UITransition>("UITransition");
  r.Register<UISafeArea>("UISafeArea");
  r.Register<PopUpController>("PopUpController");
  r.Register<CoinPositioner>("CoinPositioner");
  r.Register<MenuController>("MenuController");
  r.Register<LevelSelectionSettings>("LevelSelectionSettings");
  r.Register<PlayerTutorial>("PlayerTutorial");
  // Buildings and pads name the milestones they complete; the island's tutorial, if any, runs them.
  ConstructionLinks::processTutorialStep = [](const std::string& step, bool instant) {
    // Looked up on each call instead of captured, so the hook follows the current manager; without
    // a manager or tutorial the milestone is ignored.
    GamePlayManager* g = RootManager::gameplayManager;
    if (PlayerTutorial* t = g ? g->tutManager.get() : nullptr) t->ProcessTutorial(step, instant);
  };
}

}  // namespace av
