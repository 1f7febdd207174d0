#pragma once
#include "platform/scene/registry.h"

namespace av {
// Registers the component types of the game flow (managers, loaders).
void RegisterCoreComponents(ComponentRegistry& r);
}  // namespace av
