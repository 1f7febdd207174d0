/*
 * Turns a JSON description of a sound into a finished buffer of mono samples. ParseClipDesc checks
 * types and ranges first and throws ClipFormatError with the path of the bad field; the synthesis
 * half relies on that and divides by durations, tempo and chord sizes unchecked. Synthesize
 * expands a music bed into plain tones, lets RenderTone add every tone to one work buffer, then
 * applies echo, loop wrap, trimming and gain. That order matters, since the echo's tail must exist
 * before it can wrap. Each tone owns its phase, filter and noise state, so tones do not influence
 * one another.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "platform/audio/audio_clip.h"

namespace av {

using nlohmann::json;

// ---- clip helpers

std::vector<std::int16_t> AudioClip::ToInt16() const {
  std::vector<std::int16_t> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Clamping first keeps the cast in range. Both ends scale by 32767, so -1 becomes -32767 and
    // -32768 is not used.
    float s = std::clamp(samples[i], -1.0f, 1.0f);
    out[i] = static_cast<std::int16_t>(std::lround(s * 32767.0f));
  }
  return out;
}

float AudioClip::Peak() const {
  float p = 0;
  for (float s : samples) p = std::max(p, std::fabs(s));
  return p;
}

// Piecewise linear level. With the default envelope and a gate of 0.2 s, t = 0.25 is 0.05 s into
// the 0.1 s release, so the result is 0.7 * (1 - 0.5) = 0.35.
float Envelope::At(float t, float gate) const {
  if (t < 0) return 0;
  auto held = [&](float u) {
    if (u < attack) return attack > 0 ? u / attack : 1.0f;
    u -= attack;
    if (u < decay) return 1.0f + (sustain - 1.0f) * (u / decay);
    return sustain;
  };
  if (t < gate) return held(t);
  // The release falls from the level actually reached, not from sustain, so a note shorter than
  // its attack does not jump. With attack 0.01 and gate 0.005 it starts from 0.5.
  float atGate = held(gate);
  float r = t - gate;
  if (release <= 0 || r >= release) return 0;
  return atGate * (1.0f - r / release);
}

// Two repeats of four chords with four beats each at 120 bpm give 32 * 60 / 120 = 16 seconds.
float MusicDesc::lengthSeconds() const {
  return float(repeat) * float(chords.size()) * float(beatsPerChord) * 60.0f / bpm;
}

// The base class is initialized first, so the message is built before the strings are moved from.
ClipFormatError::ClipFormatError(std::string pointer, std::string expected)
    : std::runtime_error((pointer.empty() ? std::string("/") : pointer) + ": expected " + expected),
      pointer_(std::move(pointer)),
      expected_(std::move(expected)) {}

// Converts through MIDI numbers, where A4 is 69. "Bb2" gives semitone 11 - 1 = 10, MIDI 12 * 3 +
// 10 = 46 and about 116.5 Hz. On failure `hz` is left untouched.
bool NoteFrequency(const std::string& note, float& hz) {
  if (note.size() < 2) return false;
  static const int kSemis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
  char letter = note[0];
  if (letter >= 'a' && letter <= 'g') letter = char(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'G') return false;
  int semi = kSemis[letter - 'A'];
  std::size_t i = 1;
  // The result may leave the octave's 0..11 range: "B#3" has semitone 12 and lands on MIDI 60, the
  // same as "C4".
  if (note[i] == '#') { ++semi; ++i; }
  else if (note[i] == 'b') { --semi; ++i; }
  if (i >= note.size()) return false;
  bool neg = false;
  if (note[i] == '-') { neg = true; ++i; }
  // Exactly one digit must remain, so octaves run from -9 to 9 and trailing text is rejected.
  if (i + 1 != note.size() || note[i] < '0' || note[i] > '9') return false;
  int octave = (note[i] - '0') * (neg ? -1 : 1);
  int midi = 12 * (octave + 1) + semi;
  hz = 440.0f * std::pow(2.0f, float(midi - 69) / 12.0f);
  return true;
}

// ---- parsing

namespace {

constexpr float kMaxSeconds = 120.0f;

// A view of one JSON object plus its JSON pointer, which prefixes each error. It holds a
// reference, so the document must outlive it.
struct Reader {
  const json& j;
  std::string at;

  [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
    throw ClipFormatError(key.empty() ? at : at + "/" + key, what);
  }
  // Rejecting unknown fields turns a misspelled name into an error instead of a silently used
  // default. Callers run this first, which also establishes that the value is an object.
  void OnlyKeys(std::initializer_list<const char*> keys) const {
    if (!j.is_object()) Fail("", "an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
      bool known = false;
      for (const char* k : keys) known = known || it.key() == k;
      if (!known) Fail(it.key(), "one of the known fields (unknown field '" + it.key() + "')");
    }
  }
  bool Has(const char* key) const { return j.contains(key); }
  // The default is returned without a range check, so a caller can pass one outside lo..hi to mean
  // "absent", as lowpassEnd does with -1.
  float Number(const char* key, float def, float lo, float hi) const {
    if (!j.contains(key)) return def;
    const json& v = j.at(key);
    if (!v.is_number()) Fail(key, "a number");
    float f = v.get<float>();
    // Written as a negated range test so that NaN fails too.
    if (!(f >= lo && f <= hi)) Fail(key, "a number from " + Fmt(lo) + " to " + Fmt(hi));
    return f;
  }
  int Int(const char* key, int def, int lo, int hi) const {
    if (!j.contains(key)) return def;
    const json& v = j.at(key);
    if (!v.is_number_integer()) Fail(key, "an integer");
    int n = v.get<int>();
    if (n < lo || n > hi) Fail(key, "an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
    return n;
  }
  bool Bool(const char* key, bool def) const {
    if (!j.contains(key)) return def;
    if (!j.at(key).is_boolean()) Fail(key, "true or false");
    return j.at(key).get<bool>();
  }
  // Shortens the six decimals of to_string for messages: "0.950000" becomes "0.95" and
  // "20000.000000" becomes "20000", since stripping stops at the decimal point.
  static std::string Fmt(float f) {
    std::string s = std::to_string(f);
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }
  Reader Sub(const char* key) const { return Reader{j.at(key), at + "/" + key}; }
};

float ParseFrequency(const json& v, const std::string& at) {
  if (v.is_number()) {
    float f = v.get<float>();
    if (!(f >= 0 && f <= 20000)) throw ClipFormatError(at, "a frequency from 0 to 20000 Hz");
    return f;
  }
  if (v.is_string()) {
    float hz = 0;
    // An unreadable note name falls through to the general error below.
    if (NoteFrequency(v.get<std::string>(), hz) && hz <= 20000) return hz;
  }
  throw ClipFormatError(at, "a frequency in Hz or a note name such as \"A4\", \"C#5\", \"Bb2\"");
}

Wave ParseWave(const Reader& r) {
  if (!r.Has("wave")) return Wave::Sine;
  const json& v = r.j.at("wave");
  static const std::pair<const char*, Wave> kNames[] = {{"sine", Wave::Sine},
                                                        {"square", Wave::Square},
                                                        {"triangle", Wave::Triangle},
                                                        {"saw", Wave::Saw},
                                                        {"noise", Wave::Noise}};
  if (v.is_string())
    for (auto& [n, w] : kNames)
      if (v.get<std::string>() == n) return w;
  // Reached for a non-string value as well as for an unknown name.
  r.Fail("wave", "one of \"sine\", \"square\", \"triangle\", \"saw\", \"noise\"");
}

Envelope ParseEnvelope(const Reader& r) {
  r.OnlyKeys({"attack", "decay", "sustain", "release"});
  Envelope e;
  e.attack = r.Number("attack", e.attack, 0, 10);
  e.decay = r.Number("decay", e.decay, 0, 10);
  e.sustain = r.Number("sustain", e.sustain, 0, 1);
  e.release = r.Number("release", e.release, 0, 10);
  return e;
}

// A tone's timbre fields; `withTiming` also reads frequency and timing (layers, not music parts).
ToneDesc ParseTone(const Reader& r, bool withTiming) {
  if (withTiming)
    r.OnlyKeys({"wave", "freq", "freqEnd", "start", "duration", "volume", "duty", "lowpass",
                "lowpassEnd", "highpass", "seed", "envelope"});
  else
    r.OnlyKeys({"wave", "volume", "duty", "lowpass", "lowpassEnd", "highpass", "seed", "envelope"});
  ToneDesc t;
  t.wave = ParseWave(r);
  if (withTiming) {
    // Noise may omit the frequency and then gets 0, white noise, rather than the 440 Hz that
    // ToneDesc starts with.
    if (r.Has("freq")) t.freq = ParseFrequency(r.j.at("freq"), r.at + "/freq");
    else if (t.wave != Wave::Noise) r.Fail("freq", "a frequency (required for this wave)");
    else t.freq = 0;
    if (r.Has("freqEnd")) t.freqEnd = ParseFrequency(r.j.at("freqEnd"), r.at + "/freqEnd");
    t.start = r.Number("start", 0, 0, kMaxSeconds);
    // The lower bound keeps the division by duration in RenderTone away from zero.
    t.duration = r.Number("duration", t.duration, 0.001f, kMaxSeconds);
  }
  t.volume = r.Number("volume", 1, 0, 4);
  t.duty = r.Number("duty", 0.5f, 0.01f, 0.99f);
  t.lowpass = r.Number("lowpass", 0, 0, 20000);
  t.lowpassEnd = r.Number("lowpassEnd", -1, 1, 20000);
  // A cutoff sweep needs a starting point; RenderTone would otherwise ignore lowpassEnd.
  if (t.lowpassEnd >= 0 && t.lowpass <= 0) r.Fail("lowpassEnd", "a \"lowpass\" start cutoff as well");
  t.highpass = r.Number("highpass", 0, 0, 20000);
  t.seed = static_cast<std::uint32_t>(r.Int("seed", 1, 0, 1 << 30));
  if (r.Has("envelope")) t.envelope = ParseEnvelope(r.Sub("envelope"));
  return t;
}

MusicDesc ParseMusic(const Reader& r) {
  r.OnlyKeys({"bpm", "beatsPerChord", "stepsPerBeat", "chords", "pattern", "repeat", "lead", "bass"});
  MusicDesc m;
  m.bpm = r.Number("bpm", m.bpm, 20, 300);
  m.beatsPerChord = r.Int("beatsPerChord", m.beatsPerChord, 1, 16);
  m.stepsPerBeat = r.Int("stepsPerBeat", m.stepsPerBeat, 1, 8);
  m.repeat = r.Int("repeat", m.repeat, 1, 64);
  if (!r.Has("chords") || !r.j.at("chords").is_array() || r.j.at("chords").empty())
    r.Fail("chords", "a non-empty list of chords (lists of notes)");
  const json& chords = r.j.at("chords");
  for (std::size_t c = 0; c < chords.size(); ++c) {
    std::string at = r.at + "/chords/" + std::to_string(c);
    if (!chords[c].is_array() || chords[c].empty()) throw ClipFormatError(at, "a non-empty list of notes");
    std::vector<float> notes;
    for (std::size_t n = 0; n < chords[c].size(); ++n)
      notes.push_back(ParseFrequency(chords[c][n], at + "/" + std::to_string(n)));
    m.chords.push_back(std::move(notes));
  }
  if (r.Has("pattern")) {
    const json& p = r.j.at("pattern");
    if (!p.is_array() || p.empty()) r.Fail("pattern", "a non-empty list of note indices (-1 = rest)");
    m.pattern.clear();
    for (std::size_t i = 0; i < p.size(); ++i) {
      // The limit is independent of chord size because ExpandMusic wraps an index that is too
      // large for its chord.
      if (!p[i].is_number_integer() || p[i].get<int>() < -1 || p[i].get<int>() > 15)
        throw ClipFormatError(r.at + "/pattern/" + std::to_string(i), "an integer from -1 to 15");
      m.pattern.push_back(p[i].get<int>());
    }
  }
  // These timbres apply only when the part is absent. A given "lead" or "bass" object replaces the
  // whole tone, so fields it omits take ParseTone's defaults (sine, volume 1), not these.
  m.lead.wave = Wave::Triangle;
  m.lead.volume = 0.35f;
  m.lead.envelope = {0.005f, 0.12f, 0.4f, 0.18f};
  if (r.Has("lead")) m.lead = ParseTone(r.Sub("lead"), false);
  m.bass.wave = Wave::Sine;
  m.bass.volume = 0.45f;
  m.bass.envelope = {0.01f, 0.2f, 0.6f, 0.15f};
  if (r.Has("bass")) {
    // A boolean only switches the bass on or off and keeps the default timbre.
    if (r.j.at("bass").is_boolean()) m.bassEnabled = r.j.at("bass").get<bool>();
    else m.bass = ParseTone(r.Sub("bass"), false);
  }
  // Bounds the memory and time of synthesis. At 100 bpm, four chords of four beats last 9.6 s, so
  // 12 repeats (115.2 s) pass and 13 (124.8 s) fail.
  if (m.lengthSeconds() > kMaxSeconds) r.Fail("repeat", "a music bed no longer than 120 s");
  return m;
}

}  // namespace

ClipDesc ParseClipDesc(const json& j) {
  Reader r{j, ""};
  r.OnlyKeys({"volume", "duration", "loop", "normalize", "layers", "echo", "music"});
  ClipDesc d;
  d.volume = r.Number("volume", 1, 0, 4);
  d.duration = r.Number("duration", 0, 0, kMaxSeconds);
  d.loop = r.Bool("loop", false);
  d.normalize = r.Bool("normalize", false);
  if (r.Has("layers")) {
    const json& layers = j.at("layers");
    if (!layers.is_array()) r.Fail("layers", "a list of layers");
    for (std::size_t i = 0; i < layers.size(); ++i)
      d.layers.push_back(ParseTone(Reader{layers[i], "/layers/" + std::to_string(i)}, true));
  }
  if (r.Has("echo")) {
    Reader e = r.Sub("echo");
    e.OnlyKeys({"time", "feedback", "mix"});
    d.echo.time = e.Number("time", 0, 0.001f, 2);
    d.echo.feedback = e.Number("feedback", 0.3f, 0, 0.95f);
    d.echo.mix = e.Number("mix", 0.3f, 0, 1);
  }
  if (r.Has("music")) {
    d.music = ParseMusic(r.Sub("music"));
    // A music bed loops unless the description sets "loop" itself.
    if (!r.Has("loop")) d.loop = true;
  }
  if (d.layers.empty() && !d.music) r.Fail("layers", "at least one layer (or a \"music\" bed)");
  // Layers alone have no natural loop point, because their ring and echo tail would set the
  // length; a bed has its bar length.
  if (d.loop && d.duration <= 0 && !d.music) r.Fail("duration", "a duration for a looping clip");
  return d;
}

// ---- synthesis

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A small generator on wrapping 32-bit arithmetic, so a seed gives the same noise sequence
// everywhere.
struct Lcg {
  std::uint32_t s;
  explicit Lcg(std::uint32_t seed) : s(seed * 2654435761u + 12345u) {}
  float Next() {  // -1..1
    s = s * 1664525u + 1013904223u;
    // Drops the low eight bits, the least random ones in such a generator, and maps the other 24
    // from 0 at -1 up to about 1.
    return float((s >> 8) & 0xFFFFFF) / float(0x7FFFFF) - 1.0f;
  }
};

// Adds one tone into `out` (which is long enough for its whole ring).
void RenderTone(const ToneDesc& t, int sr, std::vector<float>& out) {
  const std::size_t first = static_cast<std::size_t>(std::llround(double(t.start) * sr));
  // Covers the gate and the release, after which the envelope is zero.
  const std::size_t count = static_cast<std::size_t>(std::ceil(double(t.duration + t.envelope.release) * sr));
  // The sweep multiplies by a ratio, so both ends must be above zero; a freqEnd of 0 leaves the
  // pitch fixed.
  const bool sweep = t.freqEnd >= 0 && t.freq > 0 && t.freqEnd > 0;
  const bool cutSweep = t.lowpassEnd > 0 && t.lowpass > 0;
  Lcg rng(t.seed);
  // Position within the cycle, 0 to 1. It is accumulated sample by sample rather than computed
  // from time, so a sweep changes pitch without breaks in the waveform.
  double phase = 0;
  float held = rng.Next();
  float lp = 0, hpLow = 0;
  for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
    const float time = float(i) / float(sr);
    // Stays at 1 during the release, which therefore holds the final pitch and cutoff.
    const float u = std::min(1.0f, time / t.duration);
    float f = t.freq;
    // Equal times give equal ratios: from 440 to 880 Hz, the halfway point is about 622 Hz, not
    // 660.
    if (sweep) f = t.freq * std::pow(t.freqEnd / t.freq, u);
    float s = 0;
    switch (t.wave) {
      case Wave::Sine: s = float(std::sin(kTwoPi * phase)); break;
      case Wave::Square: s = phase < t.duty ? 1.0f : -1.0f; break;
      case Wave::Triangle: s = float(phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase); break;
      case Wave::Saw: s = float(2 * phase - 1); break;
      case Wave::Noise:
        if (f <= 0) s = rng.Next();
        else s = held;
        break;
    }
    double next = phase + double(f) / sr;
    // Stepped noise draws a new value once per cycle: 441 Hz at 44100 samples per second holds
    // each for about 100 samples.
    if (t.wave == Wave::Noise && f > 0 && next >= 1.0) held = rng.Next();
    phase = next - std::floor(next);
    if (t.lowpass > 0) {
      float fc = cutSweep ? t.lowpass * std::pow(t.lowpassEnd / t.lowpass, u) : t.lowpass;
      // One-pole smoothing factor: a 1000 Hz cutoff at 44100 gives about 0.13, the share of the
      // remaining difference that the output closes per sample.
      float a = 1.0f - std::exp(float(-kTwoPi) * fc / float(sr));
      lp += a * (s - lp);
      s = lp;
    }
    if (t.highpass > 0) {
      float a = 1.0f - std::exp(float(-kTwoPi) * t.highpass / float(sr));
      // The high-pass follows the slow part of the signal with a low-pass and subtracts it.
      hpLow += a * (s - hpLow);
      s -= hpLow;
    }
    out[first + i] += s * t.volume * t.envelope.At(time, t.duration);
  }
}

// The notes of a music bed as plain tones.
std::vector<ToneDesc> ExpandMusic(const MusicDesc& m) {
  std::vector<ToneDesc> tones;
  const float beat = 60.0f / m.bpm;
  const float step = beat / float(m.stepsPerBeat);
  float t = 0;
  for (int r = 0; r < m.repeat; ++r)
    for (const auto& chord : m.chords) {
      const int steps = m.beatsPerChord * m.stepsPerBeat;
      for (int s = 0; s < steps; ++s) {
        // Steps count from 0 for each chord, so the pattern restarts on every chord change even if
        // it was cut short.
        int idx = m.pattern[std::size_t(s) % m.pattern.size()];
        if (idx >= 0) {
          ToneDesc n = m.lead;
          // Wraps within the chord: index 3 on a three-note chord plays its first note again.
          n.freq = chord[std::size_t(idx) % chord.size()];
          n.freqEnd = -1;
          n.start = t + float(s) * step;
          // The gate ends before the next step; the release rings on and may overlap the next
          // note.
          n.duration = step * 0.8f;
          tones.push_back(n);
        }
      }
      if (m.bassEnabled)
        for (int b = 0; b < m.beatsPerChord; ++b) {
          ToneDesc n = m.bass;
          // Halving the frequency lowers the root by one octave; this relies on the chord listing
          // its lowest note first.
          n.freq = chord[0] * 0.5f;
          n.freqEnd = -1;
          n.start = t + float(b) * beat;
          n.duration = beat * 0.7f;
          tones.push_back(n);
        }
      t += float(m.beatsPerChord) * beat;
    }
  return tones;
}

}  // namespace

AudioClip Synthesize(const ClipDesc& d, int sr) {
  AudioClip clip;
  clip.sampleRate = sr;
  clip.loop = d.loop;
  std::vector<ToneDesc> tones = d.layers;
  float natural = 0;
  if (d.music) {
    auto notes = ExpandMusic(*d.music);
    tones.insert(tones.end(), notes.begin(), notes.end());
    natural = d.music->lengthSeconds();
  }
  float ring = 0;
  for (const auto& t : tones) ring = std::max(ring, t.end());
  float echoTail = 0;
  if (d.echo.time > 0 && d.echo.mix > 0) {
    // Counts the repeats until the echo falls to 1% of its level. Feedback 0.3 gives ceil(3.82) =
    // 4, so with a time of 0.09 s the tail is 0.36 s.
    int repeats = d.echo.feedback > 0.0f
                      ? int(std::ceil(std::log(0.01f) / std::log(std::max(d.echo.feedback, 0.01f))))
                      : 1;
    echoTail = d.echo.time * float(std::clamp(repeats, 1, 200));
  }
  // Length of the finished clip; loops keep their exact length and wrap what rings past it.
  float length = d.duration > 0 ? d.duration : (d.loop && d.music ? natural : ring + echoTail);
  const std::size_t n = static_cast<std::size_t>(std::llround(double(length) * sr));
  // The work buffer holds the full ring and echo even when the clip is shorter; the excess is
  // either wrapped or cut off below.
  const std::size_t work = std::max<std::size_t>(
      n, static_cast<std::size_t>(std::ceil(double(ring + echoTail) * sr)) + 1);
  std::vector<float> buf(work, 0.0f);
  for (const auto& t : tones) RenderTone(t, sr, buf);
  if (d.echo.time > 0 && d.echo.mix > 0) {
    // A delay of zero would make wet[i] depend on itself.
    const std::size_t delay = std::max<std::size_t>(1, std::size_t(std::llround(double(d.echo.time) * sr)));
    std::vector<float> wet(buf.size(), 0.0f);
    // Each pass feeds on the previous one, so a single click returns at levels 1, feedback,
    // feedback squared and so on, before `mix` is applied.
    for (std::size_t i = delay; i < buf.size(); ++i) wet[i] = buf[i - delay] + d.echo.feedback * wet[i - delay];
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] += d.echo.mix * wet[i];
  }
  // The modulo folds tails longer than the loop several times: with n = 1000, sample 2300 is added
  // to sample 300. It has to run before the resize discards the tail.
  if (d.loop && n > 0)
    for (std::size_t i = n; i < buf.size(); ++i) buf[i % n] += buf[i];
  buf.resize(n);
  float gain = d.volume;
  // Measured after echo and wrapping, so the peak includes everything audible. A silent buffer
  // gets gain 0 instead of a division by zero.
  if (d.normalize) {
    float peak = 0;
    for (float s : buf) peak = std::max(peak, std::fabs(s));
    gain = peak > 0 ? d.volume / peak : 0;
  }
  for (float& s : buf) s = std::clamp(s * gain, -1.0f, 1.0f);
  clip.samples = std::move(buf);
  return clip;
}

}  // namespace av
