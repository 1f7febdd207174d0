#include "ui/register.h"

#include "ui/gui_manager.h"

namespace av {

void RegisterGameUiComponents(ComponentRegistry& r) { r.Register<GUIManager>("GUIManager"); }

}  // namespace av
