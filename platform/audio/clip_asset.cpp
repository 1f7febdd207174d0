/*
 * Installs the loader that turns a clip description into a playable AudioClip: parsing and
 * synthesis both run inside the loader callback, so playback later only reads finished samples.
 */
#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"
#include "platform/audio/audio_clip.h"

namespace av {

void RegisterAudioAssets() {
  Assets& assets = Assets::Get();
  if (assets.HasKind("clip")) return;
  assets.RegisterKind("clip", ".clip.json", true, [](const AssetSource& src) -> std::shared_ptr<const void> {
    if (!src.json) throw AssetError(src.file.string(), "/", "a JSON clip description");
    try {
      auto clip = std::make_shared<AudioClip>(Synthesize(ParseClipDesc(*src.json)));
      clip->name = src.assetPath;
      return clip;
    } catch (const ClipFormatError& e) {
      // Rethrown with the file's path, which the parser never sees.
      throw AssetError(src.file.string(), e.pointer().empty() ? "/" : e.pointer(), e.expected());
    }
  }, /*standalone=*/true);
}

}  // namespace av
