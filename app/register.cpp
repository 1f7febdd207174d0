/*
 * Fills the single component registry, engine modules first and then the game's own, which RunGame
 * needs done before it instantiates the scene.
 */
#include "app/game_app.h"
#include "character/register.h"
#include "construction/register.h"
#include "core/register.h"
#include "platform/anim/anim.h"
#include "platform/audio/audio.h"
#include "platform/mesh/mesh.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "platform/scene/registry.h"
#include "platform/ui/ui.h"
#include "services/register.h"
#include "sources/register.h"
#include "ui/register.h"

namespace av {

void RegisterAllComponents() {
  // Makes later calls return at once, so the types are not registered twice from here. It is a
  // plain bool set before the work: call this from one thread.
  static bool done = false;
  if (done) return;
  done = true;
  auto& r = ComponentRegistry::Get();
  RegisterMeshComponents(r);
  RegisterAnimComponents(r);
  RegisterAnimAssets(Assets::Get());
  RegisterPhysicsComponents(r);
  RegisterNavComponents(r);
  RegisterRenderComponents(r);
  RegisterAudioComponents(r);
  RegisterUiComponents(r);
  RegisterCoreComponents(r);
  RegisterCharacterComponents(r);
  RegisterServiceComponents(r);
  RegisterGameUiComponents(r);
  RegisterSourcesComponents(r);
  RegisterConstructionComponents(r);
}

}  // namespace av
