#pragma once
#include "platform/scene/registry.h"

namespace av {
// Registers the component types of the player character.
void RegisterCharacterComponents(ComponentRegistry& r);
}  // namespace av
