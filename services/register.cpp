/*
 * Ties eight component types to the string names under which the registry knows them, so each
 * string must stay in step with whatever refers to the component by name.
 */
#include "services/register.h"

#include "services/audio_manager.h"
#include "services/coin_animation_controller.h"
#include "services/level_mood.h"
#include "services/visual_helpers.h"

namespace av {

void RegisterServiceComponents(ComponentRegistry& r) {
  r.Register<FaceCamera>("FaceCamera");
  r.Register<Bob>("Bob");
  r.Register<Rotate>("Rotate");
  r.Register<FeetFadeOut>("FeetFadeOut");
  r.Register<SeeThroughCover>("SeeThroughCover");
  r.Register<CoinAnimationController>("CoinAnimationController");
  r.Register<AudioManager>("AudioManager");
  r.Register<LevelMood>("LevelMood");
}

}  // namespace av
