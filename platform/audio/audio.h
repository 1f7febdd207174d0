#pragma once
// Audio sources, the listener and the audio system.
//
// An AudioSource plays its clip (Play restarts it, Stop ends everything it plays) and any number of
// overlapping one-shots (PlayOneShot). Sources are heard at full volume wherever they are (2D);
// spatialBlend > 0 fades them with the distance to the AudioListener component's object between
// minDistance and maxDistance. AudioListener::volume scales everything (0 = silent).
//
// The AudioSystem (a SceneSystem) owns the voices: it pushes volume and pitch changes to them each
// frame and frees finished one-shots. Its backend is OpenAL Soft, or a silent null backend in
// headless runs and wherever no device opens; both keep the same semantics (a clip plays for its
// length divided by its pitch) and both record every play for the state dump and tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/audio/audio_clip.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"

namespace av {

class AudioSystem;

class AudioListener : public Component {
 public:
  static inline float volume = 1;  // global volume, 0..1
};

class AudioSource : public Component {
 public:
  AssetRef<AudioClip> clip;
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  bool playOnAwake = true;     // plays its clip when created (and when activated again)
  float spatialBlend = 0;      // 0: 2D; 1: fully faded by distance
  float minDistance = 1;
  float maxDistance = 50;
  AV_FIELDS(AudioSource, clip, volume, pitch, loop, playOnAwake, spatialBlend, minDistance, maxDistance)

  void SetClip(std::shared_ptr<const AudioClip> c, std::string path = {});
  // Starts the clip from the beginning (stopping it first if it plays).
  void Play();
  // Plays `c` once on top of whatever this source plays, at volume × volumeScale.
  void PlayOneShot(const std::shared_ptr<const AudioClip>& c, float volumeScale = 1);
  void PlayOneShot(const AssetRef<AudioClip>& c, float volumeScale = 1) { PlayOneShot(c.asset, volumeScale); }
  // Stops the clip and every one-shot of this source.
  void Stop();
  // True while the clip or any of its one-shots still plays.
  bool isPlaying() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class AudioSystem;
  AudioSystem* System() const;
  std::uint32_t mainVoice_ = 0;
};

// What a backend is asked to do; voices are numbered from 1 (0 = none).
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual const char* name() const = 0;
  virtual std::uint32_t Start(const std::shared_ptr<const AudioClip>& clip, float gain, float pitch,
                              bool loop) = 0;
  virtual void Set(std::uint32_t voice, float gain, float pitch) = 0;
  virtual void Stop(std::uint32_t voice) = 0;
  virtual bool Playing(std::uint32_t voice) const = 0;
  virtual void SetListenerGain(float gain) = 0;
  // Moves time on by `seconds` (the null backend advances its play heads; a device plays by itself).
  virtual void Advance(double seconds) = 0;
};

std::unique_ptr<AudioBackend> MakeNullAudioBackend();
// OpenAL Soft on the default device, or nullptr when none opens (nothing is printed).
std::unique_ptr<AudioBackend> MakeOpenAlBackend();

struct PlayRecord {
  std::string clip;        // asset path (or the clip's name)
  std::string object;      // the source's scene object
  float volume = 1;        // the source's volume × one-shot scale (before the listener)
  float gain = 1;          // volume after the distance fade of a spatial source
  float pitch = 1;
  float listenerVolume = 1;
  double time = 0;         // game time
  bool oneShot = false;
  bool loop = false;
};

class AudioSystem : public SceneSystem {
 public:
  explicit AudioSystem(std::unique_ptr<AudioBackend> backend);
  ~AudioSystem() override;

  const char* backendName() const { return backend_->name(); }
  // Every play since the start (the oldest are dropped beyond kMaxPlays; droppedPlays counts them).
  static constexpr std::size_t kMaxPlays = 20000;
  const std::vector<PlayRecord>& plays() const { return plays_; }
  std::size_t droppedPlays() const { return dropped_; }
  void ClearPlays() { plays_.clear(); dropped_ = 0; }
  std::size_t voiceCount() const { return voices_.size(); }

  void BeginFrame(Scene& s) override;
  void LateStep(Scene& s) override;
  void ComponentDestroyed(Component& c) override;

 private:
  friend class AudioSource;
  struct Voice {
    std::uint32_t id;
    AudioSource* source;
    Life sourceLife;
    float scale;
    bool oneShot;
  };
  std::uint32_t StartVoice(AudioSource& src, const std::shared_ptr<const AudioClip>& clip,
                           const std::string& path, float scale, bool oneShot);
  void StopVoicesOf(AudioSource& src);
  void StopVoice(std::uint32_t id);
  bool AnyPlaying(const AudioSource& src) const;
  float GainOf(const AudioSource& src, float scale) const;
  void Sweep();

  std::unique_ptr<AudioBackend> backend_;
  std::vector<Voice> voices_;
  std::vector<PlayRecord> plays_;
  std::size_t dropped_ = 0;
  float listenerApplied_ = -1;
};

// OpenAL when a device opens and not headless, else the null backend.
std::unique_ptr<AudioSystem> CreateAudioSystem(bool headless);

// Registers AudioSource and AudioListener.
void RegisterAudioComponents(ComponentRegistry& registry);

// Adds "audio": { "backend", "listenerVolume", "plays": [ {clip, object, volume, pitch, time, ...} ] }.
void DumpAudio(const AudioSystem* system, nlohmann::json& state);

}  // namespace av
