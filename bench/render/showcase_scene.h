#pragma once
// A small island built in code: ground, trees, rocks, logs, a camera, fog and sky, a particle
// fountain and a label. Used by the showcase driver and the frame-time benchmark.
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace av::bench {

struct ShowcaseOptions {
  int extraObjects = 0;  // logs and stones scattered around (same meshes and materials)
  bool particles = true;
  bool label = true;
  float particleRate = 60;           // sparkles per second (1.6 s each)
  Vec3 cameraOffset{0, 15, -15};
};

// Returns the player stand-in the follow camera tracks.
GameObject& BuildShowcase(Scene& scene, const ShowcaseOptions& options);

}  // namespace av::bench
