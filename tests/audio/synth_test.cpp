#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/audio/audio_clip.h"

namespace av {
namespace {

using nlohmann::json;

AudioClip Make(const char* text) { return Synthesize(ParseClipDesc(json::parse(text))); }

// Largest absolute sample in [from, to) seconds.
float PeakIn(const AudioClip& c, double from, double to) {
  std::size_t a = std::size_t(std::max(0.0, from) * c.sampleRate);
  std::size_t b = std::min(c.samples.size(), std::size_t(to * c.sampleRate));
  float p = 0;
  for (std::size_t i = a; i < b; ++i) p = std::max(p, std::fabs(c.samples[i]));
  return p;
}

// Counts upward zero crossings in [from, to) seconds: about the frequency times the span.
int Crossings(const AudioClip& c, double from, double to) {
  std::size_t a = std::size_t(from * c.sampleRate) + 1;
  std::size_t b = std::min(c.samples.size(), std::size_t(to * c.sampleRate));
  int n = 0;
  for (std::size_t i = a; i < b; ++i)
    if (c.samples[i - 1] < 0 && c.samples[i] >= 0) ++n;
  return n;
}

TEST(NoteFrequency, NamesAndRejects) {
  struct Case {
    const char* name;
    bool ok;
    float hz;
  };
  const Case cases[] = {{"A4", true, 440.0f},   {"A5", true, 880.0f},   {"C4", true, 261.63f},
                        {"C#4", true, 277.18f}, {"Db4", true, 277.18f}, {"a3", true, 220.0f},
                        {"B-1", true, 15.43f},   {"H4", false, 0},       {"A", false, 0},
                        {"A44", false, 0},      {"#4", false, 0},       {"", false, 0}};
  for (const Case& c : cases) {
    float hz = -1;
    EXPECT_EQ(NoteFrequency(c.name, hz), c.ok) << c.name;
    if (c.ok) {
      EXPECT_NEAR(hz, c.hz, 0.02f) << c.name;
    }
  }
}

TEST(Synthesize, LengthFollowsLayersReleaseAndEcho) {
  struct Case {
    const char* desc;
    double seconds;
  };
  const Case cases[] = {
      // gate + release
      {R"({"layers":[{"freq":440,"duration":0.2,"envelope":{"release":0.1}}]})", 0.3},
      // the latest layer decides, including its start delay
      {R"({"layers":[{"freq":440,"duration":0.1,"envelope":{"release":0}},
                     {"freq":660,"start":0.25,"duration":0.1,"envelope":{"release":0.05}}]})", 0.4},
      // an explicit duration wins
      {R"({"duration":0.05,"layers":[{"freq":440,"duration":1}]})", 0.05},
      // echo without feedback adds one repeat
      {R"({"layers":[{"freq":440,"duration":0.1,"envelope":{"release":0}}],
           "echo":{"time":0.2,"feedback":0,"mix":0.5}})", 0.3},
      // a music bed lasts repeat x chords x beats x 60 / bpm exactly
      {R"({"music":{"bpm":120,"beatsPerChord":4,"repeat":2,"chords":[["C4","E4","G4"],["F4","A4","C5"]]}})", 8.0},
  };
  for (const Case& c : cases) {
    AudioClip clip = Make(c.desc);
    EXPECT_EQ(clip.sampleRate, 44100);
    EXPECT_NEAR(clip.length(), c.seconds, 1.5 / 44100) << c.desc;
  }
}

TEST(Synthesize, SameDescriptionSameSamplesSeedChangesNoise) {
  const char* noise = R"({"layers":[{"wave":"noise","duration":0.1,"lowpass":3000,"seed":7}]})";
  AudioClip a = Make(noise), b = Make(noise);
  ASSERT_FALSE(a.samples.empty());
  EXPECT_EQ(a.samples, b.samples);
  AudioClip other = Make(R"({"layers":[{"wave":"noise","duration":0.1,"lowpass":3000,"seed":8}]})");
  EXPECT_NE(a.samples, other.samples);
  AudioClip music = Make(R"({"music":{"bpm":140,"chords":[["A3","C4","E4"]]}})");
  EXPECT_EQ(music.samples, Make(R"({"music":{"bpm":140,"chords":[["A3","C4","E4"]]}})").samples);
}

TEST(Synthesize, EnvelopeShapesTheNote) {
  // 0.1 s attack, 0.1 s decay to 0.5, held to 0.5 s, released over 0.2 s.
  AudioClip c = Make(R"({"layers":[{"wave":"square","freq":200,"duration":0.5,
                         "envelope":{"attack":0.1,"decay":0.1,"sustain":0.5,"release":0.2}}]})");
  EXPECT_LT(PeakIn(c, 0.0, 0.01), 0.11f);            // starts quiet
  EXPECT_NEAR(PeakIn(c, 0.09, 0.11), 1.0f, 0.02f);   // top of the attack
  EXPECT_NEAR(PeakIn(c, 0.25, 0.45), 0.5f, 0.01f);   // sustain level
  EXPECT_NEAR(PeakIn(c, 0.599, 0.601), 0.25f, 0.02f);  // half way through the release
  EXPECT_LT(PeakIn(c, 0.695, 0.7), 0.02f);           // gone at the end
  EXPECT_EQ(Envelope({0.1f, 0.1f, 0.5f, 0.2f}).At(-0.01f, 0.5f), 0.0f);
  EXPECT_EQ(Envelope({0.1f, 0.1f, 0.5f, 0.2f}).At(0.75f, 0.5f), 0.0f);
  // A gate shorter than the attack releases from the level reached.
  EXPECT_NEAR(Envelope({0.2f, 0, 1, 0.1f}).At(0.15f, 0.1f), 0.25f, 1e-5f);
}

TEST(Synthesize, WavesHaveTheirFrequencyAndSweepsMoveIt) {
  for (const char* wave : {"sine", "square", "triangle", "saw"}) {
    json d = {{"layers", {{{"wave", wave}, {"freq", 500}, {"duration", 1.0}}}}};
    AudioClip c = Synthesize(ParseClipDesc(d));
    EXPECT_NEAR(Crossings(c, 0.1, 0.9), 400, 3) << wave;
  }
  AudioClip up = Make(R"({"layers":[{"freq":200,"freqEnd":800,"duration":1.0}]})");
  EXPECT_NEAR(Crossings(up, 0.0, 0.1), 21, 3);   // near 200 Hz at the start
  EXPECT_NEAR(Crossings(up, 0.9, 1.0), 76, 3);   // near 800 Hz at the end
}

TEST(Synthesize, FiltersCutTheirSide) {
  auto peak = [](const char* filter) {
    json d = json::parse(R"({"layers":[{"wave":"square","freq":5000,"duration":0.3}]})");
    if (*filter) d["layers"][0].update(json::parse(filter));
    return PeakIn(Synthesize(ParseClipDesc(d)), 0.1, 0.3);
  };
  float open = peak("");
  EXPECT_LT(peak(R"({"lowpass":300})"), open * 0.2f);     // a 5 kHz tone under a 300 Hz low pass
  EXPECT_GT(peak(R"({"highpass":300})"), open * 0.8f);    // passes a 300 Hz high pass
  json low = json::parse(R"({"layers":[{"wave":"square","freq":50,"duration":0.5,"highpass":4000}]})");
  AudioClip c = Synthesize(ParseClipDesc(low));
  // A 50 Hz square under a 4 kHz high pass keeps only its edges: tiny between them.
  EXPECT_LT(PeakIn(c, 0.203, 0.208), 0.05f);
}

TEST(Synthesize, EchoRepeatsLater) {
  AudioClip c = Make(R"({"layers":[{"freq":1000,"duration":0.05,"envelope":{"attack":0,"release":0}}],
                         "echo":{"time":0.2,"feedback":0.5,"mix":0.5}})");
  EXPECT_LT(PeakIn(c, 0.06, 0.19), 1e-6f);           // silence between note and first repeat
  EXPECT_NEAR(PeakIn(c, 0.2, 0.25), 0.5f, 0.02f);     // first repeat at mix
  EXPECT_NEAR(PeakIn(c, 0.4, 0.45), 0.25f, 0.02f);    // second one fed back
}

TEST(Synthesize, LoopWrapsItsTailToTheStart) {
  // A 1 s loop whose only note starts at 0.9 s and rings for 0.3 s: the last 0.2 s come out at
  // the start, so the loop point joins without a gap or a click.
  AudioClip c = Make(R"({"loop":true,"duration":1.0,
                         "layers":[{"freq":300,"start":0.9,"duration":0.25,
                                    "envelope":{"attack":0,"decay":0,"sustain":1,"release":0.05}}]})");
  ASSERT_TRUE(c.loop);
  EXPECT_EQ(c.samples.size(), 44100u);
  EXPECT_GT(PeakIn(c, 0.0, 0.1), 0.9f);
  EXPECT_LT(PeakIn(c, 0.3, 0.85), 1e-6f);
  EXPECT_LT(std::fabs(c.samples.back() - c.samples.front()), 0.1f);
  AudioClip once = Make(R"({"duration":1.0,"layers":[{"freq":300,"start":0.9,"duration":0.25}]})");
  EXPECT_LT(PeakIn(once, 0.0, 0.1), 1e-6f);  // not looping: the tail is cut
}

TEST(Synthesize, MusicBedLoopsWithBassAndArpeggio) {
  AudioClip c = Make(R"({"music":{"bpm":120,"beatsPerChord":2,"stepsPerBeat":2,
                                  "chords":[["C4","E4","G4"]],"pattern":[0,-1,2,-1]}})");
  EXPECT_TRUE(c.loop);
  EXPECT_NEAR(c.length(), 1.0, 1e-4);
  EXPECT_GT(c.Peak(), 0.1f);
  AudioClip noBass = Make(R"({"music":{"bpm":120,"beatsPerChord":2,"stepsPerBeat":2,"bass":false,
                                       "chords":[["C4","E4","G4"]],"pattern":[0,-1,2,-1]}})");
  EXPECT_NE(c.samples, noBass.samples);
  // Rests are silent in the arpeggio: step 2 (0.25..0.5 s) holds only the release of step 1.
  EXPECT_LT(PeakIn(noBass, 0.45, 0.5), 0.02f);
  EXPECT_GT(PeakIn(noBass, 0.5, 0.6), 0.1f);
}

TEST(Synthesize, VolumeNormalizeAndClipping) {
  AudioClip quiet = Make(R"({"volume":0.25,"layers":[{"wave":"square","freq":100,"duration":0.2}]})");
  EXPECT_NEAR(quiet.Peak(), 0.25f, 0.01f);
  AudioClip norm = Make(R"({"normalize":true,"volume":0.8,"layers":[{"freq":100,"volume":0.1,"duration":0.2}]})");
  EXPECT_NEAR(norm.Peak(), 0.8f, 1e-4f);
  AudioClip loud = Make(R"({"layers":[{"wave":"square","freq":100,"duration":0.2},
                                      {"wave":"square","freq":100,"duration":0.2}]})");
  EXPECT_LE(loud.Peak(), 1.0f);
  auto pcm = loud.ToInt16();
  EXPECT_EQ(*std::max_element(pcm.begin(), pcm.end()), 32767);
}

TEST(ParseClipDesc, BadDescriptionsNameThePlace) {
  struct Case {
    const char* desc;
    const char* pointer;
    const char* expectedFragment;
  };
  const Case cases[] = {
      {R"([1,2])", "", "an object"},
      {R"({})", "/layers", "at least one layer"},
      {R"({"layers":[{"wave":"sawtooth","freq":1}]})", "/layers/0/wave", "\"saw\""},
      {R"({"layers":[{"freq":"Q9"}]})", "/layers/0/freq", "note name"},
      {R"({"layers":[{"wave":"sine"}]})", "/layers/0/freq", "required"},
      {R"({"layers":[{"freq":440,"duraton":1}]})", "/layers/0/duraton", "unknown field 'duraton'"},
      {R"({"layers":[{"freq":440,"volume":"loud"}]})", "/layers/0/volume", "a number"},
      {R"({"layers":[{"freq":440,"envelope":{"sustain":2}}]})", "/layers/0/envelope/sustain", "from 0 to 1"},
      {R"({"layers":[{"freq":440,"lowpassEnd":100}]})", "/layers/0/lowpassEnd", "\"lowpass\""},
      {R"({"loop":true,"layers":[{"freq":440}]})", "/duration", "looping"},
      {R"({"layers":[{"freq":440}],"echo":{"time":0.1,"feedback":1.5}})", "/echo/feedback", "0 to 0.95"},
      {R"({"music":{"chords":[]}})", "/music/chords", "non-empty"},
      {R"({"music":{"chords":[["C4",30000]]}})", "/music/chords/0/1", "frequency"},
      {R"({"music":{"chords":[["C4"]],"pattern":[0,"x"]}})", "/music/pattern/1", "integer"},
      {R"({"music":{"chords":[["C4"]],"bpm":20,"repeat":64,"beatsPerChord":16}})", "/music/repeat", "120 s"},
  };
  for (const Case& c : cases) {
    try {
      ParseClipDesc(json::parse(c.desc));
      ADD_FAILURE() << "accepted: " << c.desc;
    } catch (const ClipFormatError& e) {
      EXPECT_EQ(e.pointer(), c.pointer) << c.desc;
      EXPECT_NE(e.expected().find(c.expectedFragment), std::string::npos) << c.desc << " -> " << e.what();
    }
  }
}

}  // namespace
}  // namespace av
