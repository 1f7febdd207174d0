/*
 * Plays clips for AudioSource components and keeps a log of the plays. A source asks its scene's
 * AudioSystem for a voice; the system computes the gain, records the play and starts it on the
 * backend, keeping an entry that ties the voice to its source. BeginFrame advances the backend and
 * drops finished voices, and LateStep sends current gain and pitch to the rest. Voice id 0 means
 * "no voice" throughout.
 */
#include "platform/audio/audio.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace av {

namespace {

constexpr float kMinPitch = 0.05f, kMaxPitch = 4.0f;

// A NaN or infinite pitch becomes the normal 1. The lower bound keeps pitch above zero, so a voice
// that does not loop still reaches its end.
float ClampPitch(float p) { return std::clamp(std::isfinite(p) ? p : 1.0f, kMinPitch, kMaxPitch); }
// A value that is not finite gives silence rather than full volume. There is no upper limit here.
float ClampGain(float g) { return std::isfinite(g) ? std::max(0.0f, g) : 0.0f; }

// Plays nothing; a voice lasts its clip's length divided by its pitch.
class NullBackend : public AudioBackend {
 public:
  const char* name() const override { return "null"; }
  std::uint32_t Start(const std::shared_ptr<const AudioClip>& clip, float, float pitch, bool loop) override {
    if (!clip) return 0;
    std::uint32_t id = next_++;
    voices_[id] = {clip->length(), 0.0, pitch, loop};
    return id;
  }
  void Set(std::uint32_t voice, float, float pitch) override {
    auto it = voices_.find(voice);
    if (it != voices_.end()) it->second.pitch = pitch;
  }
  void Stop(std::uint32_t voice) override { voices_.erase(voice); }
  bool Playing(std::uint32_t voice) const override { return voices_.count(voice) != 0; }
  void SetListenerGain(float) override {}
  void Advance(double seconds) override {
    for (auto it = voices_.begin(); it != voices_.end();) {
      V& v = it->second;
      // Pitch scales the speed: a 2 second clip at pitch 2 ends after 1 second.
      v.pos += seconds * v.pitch;
      // The small tolerance absorbs rounding from adding many steps. A clip without length is
      // dropped even when looping, since the fmod below would divide by zero.
      if (v.length <= 0 || (!v.loop && v.pos >= v.length - 1e-9)) it = voices_.erase(it);
      else {
        // Keeps the remainder, so a step longer than the clip also works: 3.5 in a 3 second loop
        // becomes 0.5.
        if (v.loop) v.pos = std::fmod(v.pos, v.length);
        ++it;
      }
    }
  }

 private:
  struct V {
    double length, pos;
    float pitch;
    bool loop;
  };
  std::unordered_map<std::uint32_t, V> voices_;
  std::uint32_t next_ = 1;
};

}  // namespace

std::unique_ptr<AudioBackend> MakeNullAudioBackend() { return std::make_unique<NullBackend>(); }

// ---- AudioSource

AudioSystem* AudioSource::System() const {
  return gameObject().scene().GetSystem<AudioSystem>();
}

void AudioSource::SetClip(std::shared_ptr<const AudioClip> c, std::string path) {
  // Reads the name before c is moved from below.
  if (path.empty() && c) path = c->name;
  clip.path = std::move(path);
  clip.asset = std::move(c);
}

void AudioSource::Play() {
  AudioSystem* sys = System();
  if (!sys) return;
  // Restarts instead of overlapping: the previous main voice ends first, even if there is no clip
  // to play now. One-shots carry on.
  if (mainVoice_) sys->StopVoice(mainVoice_);
  mainVoice_ = 0;
  if (!clip.asset) return;
  mainVoice_ = sys->StartVoice(*this, clip.asset, clip.path, 1.0f, false);
}

void AudioSource::PlayOneShot(const std::shared_ptr<const AudioClip>& c, float volumeScale) {
  AudioSystem* sys = System();
  if (!sys || !c) return;
  // The returned id is not kept, so one-shots can overlap and a later Play does not cut them off.
  // Stop still ends them, as it goes by source.
  sys->StartVoice(*this, c, c->name, volumeScale, true);
}

void AudioSource::Stop() {
  if (AudioSystem* sys = System()) sys->StopVoicesOf(*this);
  mainVoice_ = 0;
}

bool AudioSource::isPlaying() const {
  AudioSystem* sys = System();
  return sys && sys->AnyPlaying(*this);
}

void AudioSource::OnEnable() {
  if (playOnAwake && clip.asset) Play();
}
void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() { Stop(); }

// ---- AudioSystem

AudioSystem::AudioSystem(std::unique_ptr<AudioBackend> backend)
    : backend_(backend ? std::move(backend) : MakeNullAudioBackend()) {}

AudioSystem::~AudioSystem() {
  for (auto& v : voices_) backend_->Stop(v.id);
}

// Distance matters only as far as spatialBlend says, and not at all without a listener. With
// minDistance 1, maxDistance 11 and distance 6 the attenuation is 0.5; at blend 0.5 the gain is
// multiplied by 0.5 + 0.5 * 0.5 = 0.75.
float AudioSystem::GainOf(const AudioSource& src, float scale) const {
  float g = ClampGain(src.volume) * ClampGain(scale);
  float blend = std::clamp(src.spatialBlend, 0.0f, 1.0f);
  if (blend > 0) {
    Scene& scene = src.gameObject().scene();
    if (auto* listener = scene.FindComponent<AudioListener>()) {
      float d = glm::length(src.transform().position() - listener->transform().position());
      // Keeps a span between the limits when they are equal or reversed, so the falloff does not
      // divide by zero.
      float lo = std::max(0.0f, src.minDistance), hi = std::max(lo + 1e-3f, src.maxDistance);
      float att = d <= lo ? 1.0f : (d >= hi ? 0.0f : 1.0f - (d - lo) / (hi - lo));
      g *= (1.0f - blend) + blend * att;
    }
  }
  return g;
}

std::uint32_t AudioSystem::StartVoice(AudioSource& src, const std::shared_ptr<const AudioClip>& clip,
                                      const std::string& path, float scale, bool oneShot) {
  const bool loop = !oneShot && src.loop;
  const float pitch = ClampPitch(src.pitch);
  const float listener = std::clamp(AudioListener::volume, 0.0f, 1.0f);
  if (listener != listenerApplied_) {
    backend_->SetListenerGain(listener);
    listenerApplied_ = listener;
  }
  // Drops the oldest quarter in one go, so the costly shift of the remaining entries happens
  // rarely. The number dropped is kept for the dump.
  if (plays_.size() >= kMaxPlays) {
    plays_.erase(plays_.begin(), plays_.begin() + kMaxPlays / 4);
    dropped_ += kMaxPlays / 4;
  }
  const float gain = GainOf(src, scale);
  // Logged before the backend starts, so the play is recorded even if no voice results. Volume
  // leaves out distance; gain includes it.
  plays_.push_back({path.empty() ? clip->name : path, src.gameObject().name(),
                    ClampGain(src.volume) * ClampGain(scale), gain, pitch, listener,
                    src.gameObject().scene().clock().time(), oneShot, loop});
  std::uint32_t id = backend_->Start(clip, gain, pitch, loop);
  if (id) voices_.push_back({id, &src, src.life(), scale, oneShot});
  return id;
}

void AudioSystem::StopVoicesOf(AudioSource& src) {
  for (auto& v : voices_)
    if (v.source == &src) {
      backend_->Stop(v.id);
      // Clearing the pointer marks the entry for Sweep, which avoids erasing from the list while
      // looping over it.
      v.source = nullptr;
    }
  Sweep();
}

void AudioSystem::StopVoice(std::uint32_t id) {
  backend_->Stop(id);
  // Leaves the source's mainVoice_ alone, so the caller must reset it, as Play does.
  std::erase_if(voices_, [&](const Voice& v) { return v.id == id; });
}

bool AudioSystem::AnyPlaying(const AudioSource& src) const {
  for (auto& v : voices_)
    if (v.source == &src && backend_->Playing(v.id)) return true;
  return false;
}

void AudioSystem::Sweep() {
  std::erase_if(voices_, [&](const Voice& v) {
    // The order matters: the life handle is tested before the source is dereferenced below, as the
    // pointer alone cannot tell that the object is gone.
    bool gone = !v.source || !IsAlive(v.sourceLife) || !backend_->Playing(v.id);
    if (gone) backend_->Stop(v.id);
    // Compares ids so that the end of a one-shot or an older voice does not clear a newer main
    // voice.
    if (gone && v.source && IsAlive(v.sourceLife) && v.source->mainVoice_ == v.id) v.source->mainVoice_ = 0;
    return gone;
  });
}

void AudioSystem::BeginFrame(Scene& s) {
  // Uses unscaled time, so sounds keep their pace when the scene's clock is slowed or stopped.
  backend_->Advance(s.clock().unscaledDeltaTime());
  Sweep();
}

void AudioSystem::LateStep(Scene&) {
  const float listener = std::clamp(AudioListener::volume, 0.0f, 1.0f);
  if (listener != listenerApplied_) {
    backend_->SetListenerGain(listener);
    listenerApplied_ = listener;
  }
  for (auto& v : voices_)
    if (v.source && IsAlive(v.sourceLife))
      backend_->Set(v.id, GainOf(*v.source, v.scale), ClampPitch(v.source->pitch));
  Sweep();
}

// Only compares addresses, so it accepts a component of another type. Matching voices lose their
// pointer before it can dangle.
void AudioSystem::ComponentDestroyed(Component& c) {
  for (auto& v : voices_)
    if (v.source == &c) {
      backend_->Stop(v.id);
      v.source = nullptr;
    }
  Sweep();
}

std::unique_ptr<AudioSystem> CreateAudioSystem(bool headless) {
  std::unique_ptr<AudioBackend> backend;
  if (!headless) backend = MakeOpenAlBackend();
  // Covers both a headless run and an OpenAL backend that could not be made; the game then runs
  // silently with the same timing logic.
  if (!backend) backend = MakeNullAudioBackend();
  return std::make_unique<AudioSystem>(std::move(backend));
}

void RegisterAudioComponents(ComponentRegistry& registry) {
  // Testing first makes it possible to call this again on the same registry.
  if (!registry.Find("AudioSource")) registry.Register<AudioSource>("AudioSource");
  if (!registry.Find("AudioListener")) registry.Register<AudioListener>("AudioListener");
}

void DumpAudio(const AudioSystem* system, nlohmann::json& state) {
  nlohmann::json audio = nlohmann::json::object();
  // The raw setting, whereas the value stored with each play was clamped to 0..1.
  audio["listenerVolume"] = AudioListener::volume;
  nlohmann::json plays = nlohmann::json::array();
  if (system) {
    audio["backend"] = system->backendName();
    audio["droppedPlays"] = system->droppedPlays();
    for (const auto& p : system->plays())
      plays.push_back({{"clip", p.clip},
                       {"object", p.object},
                       {"volume", p.volume},
                       {"gain", p.gain},
                       {"pitch", p.pitch},
                       {"listenerVolume", p.listenerVolume},
                       {"time", p.time},
                       {"oneShot", p.oneShot},
                       {"loop", p.loop}});
  } else {
    audio["backend"] = "none";
  }
  audio["plays"] = std::move(plays);
  state["audio"] = std::move(audio);
}

}  // namespace av
