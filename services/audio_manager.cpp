/*
 * Gives each configured effect a source when the manager wakes, then plays effects by looking
 * their names up in a map. Awake must run before PlaySfx, since the map is empty until then and
 * every name would be ignored. Each effect that gets played is also logged, and DumpAudioManager
 * writes that log out with the music state. Music is handled apart, through weak references to the
 * camera's sources.
 */
#include "services/audio_manager.h"

#include <nlohmann/json.hpp>

#include "core/root_manager.h"
#include "platform/scene/random.h"

namespace av {

AudioSource& AudioManager::AddSource() {
  const ComponentType* type = ComponentRegistry::Get().Of<AudioSource>();
  auto& src = static_cast<AudioSource&>(gameObject().AddComponent(std::make_unique<AudioSource>(), type));
  // Keeps a new source silent until PlaySfx uses it.
  src.playOnAwake = false;
  return src;
}

void AudioManager::Awake() {
  RootManager::audioManager = this;

  mainSounds.clear();
  if (GameObject* cam = scene().FindWithTag("MainCamera"))
    for (AudioSource* s : cam->GetComponents<AudioSource>()) mainSounds.emplace_back(s);

  // The shared source exists whether or not the camera carries music: effects never depend on it.
  _mainSfxSource = Weak<AudioSource>(&AddSource());

  SfxSources.clear();
  for (SfxClipsClass& entry : sfxClips) {
    if (entry.randomizePitch || entry.usingPitch) {
      AudioSource& own = AddSource();
      own.SetClip(entry.audioClip.asset, entry.audioClip.path);
      // Set once here because the one-shot call for an entry with its own source passes no volume.
      own.volume = entry.clipVolume;
      entry.mySource = Weak<AudioSource>(&own);
    } else {
      entry.mySource = _mainSfxSource;
    }
    // The map stores a copy, so mySource has to be assigned before this line.
    SfxSources[entry.clipName] = entry;
  }
}

void AudioManager::Record(const std::string& name, float pitch, float sourcePitch) {
  // Drops the older half in one go, 10000 of 20000, so that a full log does not shift all its
  // entries on every play.
  if (played_.size() >= kMaxPlayed) played_.erase(played_.begin(), played_.begin() + kMaxPlayed / 2);
  played_.push_back({name, pitch, sourcePitch});
}

void AudioManager::PlaySfx(const std::string& clipName, float pitch) {
  auto it = SfxSources.find(clipName);
  if (it == SfxSources.end()) return;
  const SfxClipsClass& entry = it->second;
  AudioSource* src = entry.mySource.get();
  // No clip (an entry left unfinished) or no source (gone with the manager's object): nothing plays.
  if (!src || !entry.audioClip) return;

  if (entry.randomizePitch || entry.usingPitch) {
    src->pitch = entry.randomizePitch ? Random::Range(1 - entry.randomizeRange, 1 + entry.randomizeRange) : pitch;
    if (!entry.shouldNotSpam) {
      src->PlayOneShot(entry.audioClip);
    } else {
      src->SetClip(entry.audioClip.asset, entry.audioClip.path);
      src->Play();
    }
  } else if (!entry.shouldNotSpam) {
    // The volume goes with the shot because other effects share this source.
    src->PlayOneShot(entry.audioClip, entry.clipVolume);
  } else {
    src->SetClip(entry.audioClip.asset, entry.audioClip.path);
    src->volume = entry.clipVolume;
    src->Play();
  }
  // Logged after the source's pitch is set, so a random pitch is recorded as drawn.
  Record(clipName, pitch, src->pitch);
}

void AudioManager::StartMainSounds() {
  for (auto& s : mainSounds)
    if (s) s->Play();
}

void AudioManager::StopMainSounds() {
  for (auto& s : mainSounds)
    if (s) s->Stop();
}

bool AudioManager::IsMusicPlaying() const {
  for (auto& s : mainSounds)
    if (s && s->isPlaying()) return true;
  return false;
}

void DumpAudioManager(Scene& scene, nlohmann::json& out) {
  const AudioManager* m = scene.FindComponent<AudioManager>();
  if (!m) return;
  nlohmann::json sounds = nlohmann::json::array();
  for (auto& p : m->played()) sounds.push_back({{"name", p.name}, {"pitch", p.pitch}, {"sourcePitch", p.sourcePitch}});
  out["sounds"] = std::move(sounds);
  out["music"] = m->IsMusicPlaying();
}

}  // namespace av
