#include "ui/register.h"

#include "ui/gui_manager.h"
#include "ui/ui_safe_area.h"
#include "ui/ui_transition.h"

namespace av {

void RegisterGameUiComponents(ComponentRegistry& r) {
  r.Register<GUIManager>("GUIManager");
  r.Register<UITransition>("UITransition");
  r.Register<UISafeArea>("UISafeArea");
}

}  // namespace av
