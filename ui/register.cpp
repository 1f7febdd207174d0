#include "ui/register.h"

#include "ui/gui_manager.h"
#include "ui/menu_controller.h"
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
}

}  // namespace av
