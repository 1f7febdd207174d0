#pragma once
// Builds the showcase canvas from content for the content test and the PNG driver.
#include "platform/scene/scene.h"

namespace av {

// Sets the content root to the repository's content/, registers the screen widgets and sprites,
// and instantiates "Canvas/Showcase" into `scene`. Returns its root.
GameObject& LoadShowcase(Scene& scene);

}  // namespace av
