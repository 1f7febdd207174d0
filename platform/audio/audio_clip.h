#pragma once
// Audio clips: mono PCM synthesized from a small description (content/Sounds/*.clip.json).
//
// A description is a list of layers, each one oscillator with an optional frequency sweep, an ADSR
// envelope, simple one-pole filters and a start delay, mixed and optionally passed through an echo.
// A music bed is written as a short chord progression (an arpeggio over each chord plus a bass line)
// repeated; it loops: notes ringing past the end of the loop wrap around to its start, so the end
// joins the beginning without a click. Synthesis is deterministic: the same description always gives
// the same samples.
//
//   { "volume": 0.8,
//     "layers": [ { "wave": "sine", "freq": "E6", "freqEnd": "B6", "duration": 0.08,
//                   "envelope": { "attack": 0.002, "decay": 0.05, "sustain": 0.3, "release": 0.2 } } ],
//     "echo": { "time": 0.09, "feedback": 0.3, "mix": 0.25 } }
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/registry.h"

namespace av {

constexpr int kAudioSampleRate = 44100;

struct AudioClip {
  std::string name;                // asset path, for the dump and logs
  int sampleRate = kAudioSampleRate;
  std::vector<float> samples;      // mono, -1..1
  bool loop = false;               // written to loop (music bed): the end joins the start

  double length() const { return sampleRate > 0 ? double(samples.size()) / sampleRate : 0.0; }
  std::vector<std::int16_t> ToInt16() const;
  float Peak() const;              // largest absolute sample
};

template <>
struct AssetKindOf<AudioClip> {
  static constexpr const char* value = "clip";
};

enum class Wave { Sine, Square, Triangle, Saw, Noise };

struct Envelope {
  float attack = 0.005f, decay = 0.05f, sustain = 0.7f, release = 0.1f;
  // Level at `t` seconds after the note began, for a note held `gate` seconds.
  float At(float t, float gate) const;
};

// One oscillator voice of a clip.
struct ToneDesc {
  Wave wave = Wave::Sine;
  float freq = 440;          // Hz; noise: 0 is white noise, above 0 a stepped noise at that rate
  float freqEnd = -1;        // end of an exponential sweep over `duration`; below 0: no sweep
  float start = 0;           // seconds after the clip begins
  float duration = 0.2f;     // gate: the envelope's release starts here
  float volume = 1;
  float duty = 0.5f;         // square wave's duty cycle
  float lowpass = 0;         // cutoff Hz, 0 = off
  float lowpassEnd = -1;     // the cutoff sweeps to this over the note; below 0: fixed
  float highpass = 0;        // cutoff Hz, 0 = off
  std::uint32_t seed = 1;    // noise
  Envelope envelope;
  float end() const { return start + duration + envelope.release; }
};

struct EchoDesc {
  float time = 0;       // seconds between repeats; 0 = off
  float feedback = 0;   // 0..0.95
  float mix = 0;        // level of the repeats
};

// A looping bed: for every chord, an arpeggio over its notes and a bass note on each beat.
struct MusicDesc {
  float bpm = 100;
  int beatsPerChord = 4;
  int stepsPerBeat = 2;                       // arpeggio steps per beat
  std::vector<std::vector<float>> chords;     // frequencies, lowest first
  std::vector<int> pattern{0, 1, 2, 1};       // index into the chord per step; -1 = rest
  int repeat = 1;
  ToneDesc lead;                              // timbre of the arpeggio (freq/start/duration unused)
  ToneDesc bass;                              // timbre of the bass (one octave under the root)
  bool bassEnabled = true;
  float lengthSeconds() const;
};

struct ClipDesc {
  float volume = 1;
  float duration = 0;        // 0: as long as the layers ring (and the echo decays)
  bool loop = false;
  bool normalize = false;    // scale so the peak equals `volume`
  std::vector<ToneDesc> layers;
  EchoDesc echo;
  std::optional<MusicDesc> music;
};

// A description that cannot be used: `pointer` is a JSON pointer into the file ("/layers/2/wave"),
// `expected` says what was expected there.
class ClipFormatError : public std::runtime_error {
 public:
  ClipFormatError(std::string pointer, std::string expected);
  const std::string& pointer() const { return pointer_; }
  const std::string& expected() const { return expected_; }

 private:
  std::string pointer_, expected_;
};

// Note names: "A4" = 440 Hz, "C#5", "Bb2". Returns false for anything else.
bool NoteFrequency(const std::string& note, float& hz);

ClipDesc ParseClipDesc(const nlohmann::json& j);          // throws ClipFormatError
AudioClip Synthesize(const ClipDesc& desc, int sampleRate = kAudioSampleRate);

// Registers the "clip" kind (".clip.json") with the asset database.
void RegisterAudioAssets();

}  // namespace av
