#pragma once
#include "platform/scene/registry.h"

namespace av {
// Registers the component types of the services folder.
void RegisterServiceComponents(ComponentRegistry& r);
}  // namespace av
