#pragma once
#include "platform/scene/registry.h"

namespace av {
// Registers the component types of the game's screen interface.
void RegisterGameUiComponents(ComponentRegistry& r);
}  // namespace av
