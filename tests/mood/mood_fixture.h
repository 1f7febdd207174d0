#pragma once
// Component kinds and the game's content root for the sound and mood tests.
#include <filesystem>

#include "platform/assets/assets.h"
#include "platform/audio/audio.h"
#include "platform/render/components.h"
#include "platform/render/material.h"
#include "platform/scene/registry.h"
#include "services/register.h"

namespace av::testing {

inline void RegisterMoodTestKinds() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& r = ComponentRegistry::Get();
  if (!r.Find("AudioSource")) RegisterAudioComponents(r);
  if (!r.Find("MeshRenderer")) RegisterRenderComponents(r);
  if (!r.Find("AudioManager")) RegisterServiceComponents(r);
  RegisterAudioAssets();
  RegisterMaterialKind(Assets::Get());
}

// Points the asset database at the game's content for the lifetime of the object.
struct GameContentRoot {
  std::filesystem::path old = Assets::Get().root();
  GameContentRoot() { Assets::Get().SetRoot(std::filesystem::path(AV_SOURCE_DIR) / "content"); }
  ~GameContentRoot() { Assets::Get().SetRoot(old); }
};

}  // namespace av::testing
