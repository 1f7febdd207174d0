// OpenAL Soft backend: a small pool of sources, one buffer per clip.
#include <AL/al.h>
#include <AL/alc.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "platform/audio/audio.h"

namespace av {

namespace {

// Upper limit on voices sounding at once; when all are busy, FreeSlot takes one over.
constexpr int kPoolSize = 32;

// Keeps stderr quiet while a device is probed (the sound libraries under OpenAL may print).
class QuietStderr {
 public:
  QuietStderr() {
    saved_ = dup(STDERR_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    // Redirects only if the original descriptor was saved, since the destructor could not restore
    // it otherwise.
    if (saved_ >= 0 && devnull >= 0) dup2(devnull, STDERR_FILENO);
    if (devnull >= 0) close(devnull);
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

// Maps voice numbers onto pool slots. A slot can be taken over while a caller still holds its old
// number; that number then matches no slot, so Set and Stop do nothing and Playing returns false.
class OpenAlBackend : public AudioBackend {
 public:
  bool Open() {
    // The final 0 keeps a value already set in the environment. This has to come before the device
    // is opened to affect its logging.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    QuietStderr quiet;
    device_ = alcOpenDevice(nullptr);
    if (!device_) return false;
    context_ = alcCreateContext(device_, nullptr);
    if (!context_ || !alcMakeContextCurrent(context_)) return false;
    // Clears any earlier error so that the check in the loop sees only its own alGenSources call.
    alGetError();
    for (int i = 0; i < kPoolSize; ++i) {
      ALuint s = 0;
      alGenSources(1, &s);
      // Running out of sources early is not a failure: the pool is just smaller, and Open succeeds
      // with at least one.
      if (alGetError() != AL_NO_ERROR) break;
      // Pins the source to the listener, so OpenAL adds no distance effect of its own and loudness
      // depends only on the gains passed in.
      alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(s, AL_POSITION, 0, 0, 0);
      pool_.push_back({s, 0, 0, false});
    }
    return !pool_.empty();
  }
  // Also cleans up after an Open that stopped halfway. Sources go before buffers because OpenAL
  // refuses to delete a buffer still attached to a source, and the context goes before its device.
  ~OpenAlBackend() override {
    if (context_) {
      for (auto& p : pool_) {
        alSourceStop(p.source);
        alDeleteSources(1, &p.source);
      }
      for (auto& [clip, b] : buffers_) alDeleteBuffers(1, &b.buffer);
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context_);
    }
    if (device_) alcCloseDevice(device_);
  }

  const char* name() const override { return "openal"; }

  std::uint32_t Start(const std::shared_ptr<const AudioClip>& clip, float gain, float pitch, bool loop) override {
    if (!clip || clip->samples.empty()) return 0;
    ALuint buffer = BufferFor(clip);
    if (!buffer) return 0;
    Slot* slot = FreeSlot();
    if (!slot) return 0;
    alSourceStop(slot->source);
    alSourcei(slot->source, AL_BUFFER, ALint(buffer));
    alSourcef(slot->source, AL_GAIN, gain);
    alSourcef(slot->source, AL_PITCH, pitch);
    alSourcei(slot->source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(slot->source);
    // A fresh number for every start, even in a reused slot, is what makes old numbers go stale.
    slot->voice = next_++;
    slot->started = ++tick_;
    slot->loop = loop;
    return slot->voice;
  }
  void Set(std::uint32_t voice, float gain, float pitch) override {
    if (Slot* s = Find(voice)) {
      alSourcef(s->source, AL_GAIN, gain);
      alSourcef(s->source, AL_PITCH, pitch);
    }
  }
  void Stop(std::uint32_t voice) override {
    if (Slot* s = Find(voice)) {
      alSourceStop(s->source);
      // Detaches the buffer; clearing the voice below marks the slot free.
      alSourcei(s->source, AL_BUFFER, 0);
      s->voice = 0;
    }
  }
  bool Playing(std::uint32_t voice) const override {
    for (auto& s : pool_)
      if (s.voice == voice && voice) {
        ALint state = 0;
        alGetSourcei(s.source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
      }
    return false;
  }
  void SetListenerGain(float gain) override { alListenerf(AL_GAIN, gain); }
  void Advance(double) override {}

 private:
  struct Slot {
    ALuint source;
    std::uint32_t voice;
    std::uint64_t started;
    bool loop;
  };
  struct Buffer {
    ALuint buffer;
    std::shared_ptr<const AudioClip> clip;  // keeps the key's address from being reused
  };

  Slot* Find(std::uint32_t voice) {
    if (!voice) return nullptr;
    for (auto& s : pool_)
      if (s.voice == voice) return &s;
    return nullptr;
  }
  // A silent slot, else the oldest one-shot, else the oldest voice.
  Slot* FreeSlot() {
    // Loops are spared while any one-shot can be replaced, so a burst of effects does not cut the
    // music.
    Slot* oldest = nullptr;
    Slot* oldestAny = nullptr;
    for (auto& s : pool_) {
      if (!s.voice || !Playing(s.voice)) return &s;
      if (!s.loop && (!oldest || s.started < oldest->started)) oldest = &s;
      if (!oldestAny || s.started < oldestAny->started) oldestAny = &s;
    }
    return oldest ? oldest : oldestAny;
  }
  // Uploads a clip on first use and keeps the buffer until the backend is destroyed, so repeated
  // plays cost one map lookup.
  ALuint BufferFor(const std::shared_ptr<const AudioClip>& clip) {
    auto it = buffers_.find(clip.get());
    if (it != buffers_.end()) return it->second.buffer;
    ALuint b = 0;
    alGenBuffers(1, &b);
    auto pcm = clip->ToInt16();
    alBufferData(b, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * sizeof(std::int16_t)), clip->sampleRate);
    if (alGetError() != AL_NO_ERROR) {
      alDeleteBuffers(1, &b);
      return 0;
    }
    buffers_[clip.get()] = {b, clip};
    return b;
  }

  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  std::vector<Slot> pool_;
  std::map<const AudioClip*, Buffer> buffers_;
  std::uint32_t next_ = 1;
  std::uint64_t tick_ = 0;
};

}  // namespace

std::unique_ptr<AudioBackend> MakeOpenAlBackend() {
  auto b = std::make_unique<OpenAlBackend>();
  // On failure the destructor releases whatever Open had acquired.
  if (!b->Open()) return nullptr;
  return b;
}

}  // namespace av
