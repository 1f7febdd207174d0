#pragma once
// Sound effects by name and the background music.
//
// The effects are a list of named entries (authoring data of the manager's template). An entry with
// neither pitch flag plays on one source shared by all such entries; an entry whose pitch is the
// caller's (`usingPitch`) or random (`randomizePitch`) gets a source of its own, so bending its pitch
// never bends another effect. The music is every audio source on the object tagged "MainCamera".
// Global muting is the listener volume (AudioListener::volume), switched by the settings menu.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/duo_behaviour.h"
#include "platform/audio/audio.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

// One configured effect.
struct SfxClipsClass {
  std::string clipName = "SFX Name";  // the name callers use
  AssetRef<AudioClip> audioClip;
  float clipVolume = 1;
  bool randomizePitch = false;        // pitch random in [1 - randomizeRange, 1 + randomizeRange]
  bool usingPitch = false;            // pitch is the caller's value
  float randomizeRange = 0.15f;
  Weak<AudioSource> mySource;         // the source that plays it, assigned when the manager wakes
  bool shouldNotSpam = false;         // a new play restarts the source instead of overlapping
  AV_FIELDS(SfxClipsClass, clipName, audioClip, clipVolume, randomizePitch, usingPitch, randomizeRange,
            shouldNotSpam)
};

class AudioManager : public DuoBehaviour {
 public:
  std::vector<SfxClipsClass> sfxClips;
  AV_FIELDS(AudioManager, sfxClips)

  std::vector<Weak<AudioSource>> mainSounds;        // the music players on the main camera
  std::map<std::string, SfxClipsClass> SfxSources;  // by clipName, a later entry replacing an earlier one
  Weak<AudioSource> _mainSfxSource;                 // shared by the entries without pitch control

  // Registers the manager and sets up every source.
  void Awake() override;

  // Plays the effect named `clipName`; a name no entry carries is ignored. `pitch` counts only for an
  // entry with `usingPitch`.
  void PlaySfx(const std::string& clipName, float pitch);
  // Starts / stops every music source.
  void StartMainSounds();
  void StopMainSounds();
  // True while any music source plays.
  bool IsMusicPlaying() const;

  // What was played, oldest first: the name, the pitch the caller passed and the pitch the source
  // played it at (the oldest are dropped beyond kMaxPlayed).
  struct Played {
    std::string name;
    float pitch = 1;
    float sourcePitch = 1;
  };
  static constexpr std::size_t kMaxPlayed = 20000;
  const std::vector<Played>& played() const { return played_; }

 private:
  AudioSource& AddSource();
  void Record(const std::string& name, float pitch, float sourcePitch);
  std::vector<Played> played_;
};

// Adds "sounds" (every effect played, in order, as {"name", "pitch", "sourcePitch"}) and "music"
// (whether the music plays) for the scene's audio manager; nothing when the scene has none.
void DumpAudioManager(Scene& scene, nlohmann::json& out);

}  // namespace av
