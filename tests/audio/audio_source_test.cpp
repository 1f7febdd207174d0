/*
 * Runs audio sources in a real scene on the null backend and judges playback by voice counts and
 * the log of recorded plays, so no sound device is needed. The fixture makes the scene clock the
 * game clock; a test creates a source, starts it, steps frames with Run and then reads isPlaying,
 * voiceCount and plays. Since voices age with the frames, a sound ends by itself only after enough
 * of them have been stepped. The closing tests stand outside the fixture and cover a scene without
 * an audio system, the system factory and component registration.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/audio/audio.h"

namespace av {
namespace {

// Every sample is a constant 0.1, because these tests depend on the length of a clip and not on
// its content. The count is seconds times the clip's own rate: at 44100 Hz, 0.5 s gives 22050
// samples.
std::shared_ptr<const AudioClip> Tone(const char* name, double seconds) {
  auto c = std::make_shared<AudioClip>();
  c->name = name;
  c->samples.assign(std::size_t(seconds * c->sampleRate), 0.1f);
  return c;
}

// A scene with the null audio system, stepped in 1/60 s frames.
struct AudioFixture : ::testing::Test {
  Scene scene;
  AudioSystem audio{MakeNullAudioBackend()};
  std::shared_ptr<const AudioClip> beep = Tone("Sounds/Beep", 0.5);
  std::shared_ptr<const AudioClip> click = Tone("Sounds/Click", 0.1);

  AudioFixture() {
    SetGameClock(&scene.clock());
    scene.AddSystem(&audio);
    // The listener volume is static and so outlives a test; it is set here and again in the
    // destructor because one test turns it to 0.
    AudioListener::volume = 1;
  }
  // The order matters. Clearing the scene first lets the sources go while the audio system is
  // still registered. The system must then be removed, since audio is declared after scene and is
  // destroyed before it, and the clock pointer must be reset before the scene that owns the clock
  // goes away.
  ~AudioFixture() override {
    scene.Clear();
    scene.RemoveSystem(&audio);
    SetGameClock(nullptr);
    AudioListener::volume = 1;
  }
  // The batch ends when this function returns, so a playOnAwake source with a clip is already
  // playing when the caller gets it. Fields the caller sets afterwards are too late for that first
  // play.
  AudioSource& Source(const char* name, std::shared_ptr<const AudioClip> clip = nullptr, bool playOnAwake = false) {
    GameObject& o = scene.CreateObject(name);
    Scene::Batch batch(scene);  // fields are set before the component wakes, as a template does
    auto& s = o.AddComponent<AudioSource>();
    s.playOnAwake = playOnAwake;
    if (clip) s.SetClip(clip);
    return s;
  }
  // Adding 0.5 rounds to the nearest whole frame, so a product that lands just under an integer
  // does not lose one: 0.4 s is 24 frames, 0.15 s is 9.
  void Run(double seconds) {
    for (int i = 0, n = int(seconds * 60 + 0.5); i < n; ++i) scene.Frame(1.0 / 60);
  }
};

TEST_F(AudioFixture, PlayRunsForTheClipLengthThenStops) {
  AudioSource& s = Source("Sfx", beep);
  EXPECT_FALSE(s.isPlaying());
  s.Play();
  EXPECT_TRUE(s.isPlaying());
  Run(0.4);
  EXPECT_TRUE(s.isPlaying());
  // Now 0.6 s in all, safely past the 0.5 s clip; the checks keep clear of the exact end, where
  // one frame would decide the result.
  Run(0.2);
  EXPECT_FALSE(s.isPlaying());
  EXPECT_EQ(audio.voiceCount(), 0u);
  ASSERT_EQ(audio.plays().size(), 1u);
  EXPECT_EQ(audio.plays()[0].clip, "Sounds/Beep");
  EXPECT_EQ(audio.plays()[0].object, "Sfx");
  EXPECT_FALSE(audio.plays()[0].oneShot);
}

TEST_F(AudioFixture, PlayRestartsFromTheBeginning) {
  AudioSource& s = Source("Sfx", beep);
  s.Play();
  Run(0.4);
  s.Play();  // restart: another full 0.5 s, and only one voice
  EXPECT_EQ(audio.voiceCount(), 1u);
  // 0.8 s after the first Play but only 0.4 s after the second, so a source that had not restarted
  // would be silent here.
  Run(0.4);
  EXPECT_TRUE(s.isPlaying());
  Run(0.15);
  EXPECT_FALSE(s.isPlaying());
  EXPECT_EQ(audio.plays().size(), 2u);
}

TEST_F(AudioFixture, OneShotsOverlapAndAreFreedWhenDone) {
  AudioSource& s = Source("Sfx");
  s.PlayOneShot(beep, 0.5f);
  Run(0.1);
  s.PlayOneShot(beep, 1.0f);
  s.PlayOneShot(click);
  EXPECT_EQ(audio.voiceCount(), 3u);
  Run(0.2);  // the click is over, both beeps still ring
  EXPECT_EQ(audio.voiceCount(), 2u);
  // The first beep is now 0.55 s old and over, the second 0.45 s old and still sounding.
  Run(0.25);  // first beep over
  EXPECT_EQ(audio.voiceCount(), 1u);
  EXPECT_TRUE(s.isPlaying());
  Run(0.1);
  EXPECT_FALSE(s.isPlaying());
  EXPECT_EQ(audio.voiceCount(), 0u);
  ASSERT_EQ(audio.plays().size(), 3u);
  EXPECT_FLOAT_EQ(audio.plays()[0].volume, 0.5f);
  EXPECT_TRUE(audio.plays()[0].oneShot);
}

TEST_F(AudioFixture, StopEndsClipAndOneShots) {
  AudioSource& s = Source("Sfx", beep);
  s.Play();
  s.PlayOneShot(click);
  s.Stop();
  EXPECT_FALSE(s.isPlaying());
  EXPECT_EQ(audio.voiceCount(), 0u);
  s.Stop();  // stopping a silent source is harmless
  s.Play();
  EXPECT_TRUE(s.isPlaying());
}

TEST_F(AudioFixture, PitchIsPerSourceAndSetsDuration) {
  AudioSource& low = Source("Low", beep);
  AudioSource& normal = Source("Normal", beep);
  low.pitch = 0.5f;
  low.Play();
  normal.Play();
  // At 0.6 s the low source has used only 0.3 s of its 0.5 s clip; after 1.05 s it is through.
  Run(0.6);
  EXPECT_FALSE(normal.isPlaying());
  EXPECT_TRUE(low.isPlaying());  // half speed: 1 s
  Run(0.45);
  EXPECT_FALSE(low.isPlaying());
  ASSERT_EQ(audio.plays().size(), 2u);
  EXPECT_FLOAT_EQ(audio.plays()[0].pitch, 0.5f);
  EXPECT_FLOAT_EQ(audio.plays()[1].pitch, 1.0f);
}

TEST_F(AudioFixture, PitchChangeWhilePlayingTakesEffect) {
  AudioSource& s = Source("Sfx", beep);
  s.Play();
  s.pitch = 2.0f;  // applied at the end of the frame: 0.5 s of clip in about 0.25 s
  Run(0.3);
  EXPECT_FALSE(s.isPlaying());
}

TEST_F(AudioFixture, LoopPlaysUntilStopped) {
  AudioSource& s = Source("Music", beep);
  s.loop = true;
  s.Play();
  Run(2.0);
  EXPECT_TRUE(s.isPlaying());
  EXPECT_TRUE(audio.plays().back().loop);
  s.Stop();
  EXPECT_FALSE(s.isPlaying());
}

TEST_F(AudioFixture, PlayOnAwakeStartsOnCreationAndReactivation) {
  AudioSource& awake = Source("Awake", beep, true);
  AudioSource& quiet = Source("Quiet", beep, false);
  EXPECT_TRUE(awake.isPlaying());
  EXPECT_FALSE(quiet.isPlaying());
  awake.gameObject().SetActive(false);  // deactivation stops it
  EXPECT_FALSE(awake.isPlaying());
  awake.gameObject().SetActive(true);
  EXPECT_TRUE(awake.isPlaying());
  // One play for waking and one for the reactivation; the quiet source adds none.
  EXPECT_EQ(audio.plays().size(), 2u);
}

TEST_F(AudioFixture, NoClipNoPlay) {
  AudioSource& s = Source("Empty", nullptr, true);
  s.Play();
  s.PlayOneShot(std::shared_ptr<const AudioClip>{});
  EXPECT_FALSE(s.isPlaying());
  EXPECT_TRUE(audio.plays().empty());
}

TEST_F(AudioFixture, DestroyedSourceStopsItsVoices) {
  AudioSource& s = Source("Sfx", beep);
  s.Play();
  s.PlayOneShot(beep);
  scene.Destroy(&s.gameObject());
  // A single frame is far shorter than the 0.5 s beeps, so the voices can only have ended through
  // the destruction.
  Run(1.0 / 60);
  EXPECT_EQ(audio.voiceCount(), 0u);
}

TEST_F(AudioFixture, ListenerVolumeIsRecordedAndDumped) {
  AudioSource& s = Source("Sfx");
  s.volume = 0.8f;
  s.PlayOneShot(click);
  AudioListener::volume = 0;
  // The recorded volume is source volume times one-shot scale, 0.8 x 0.5 = 0.4. The listener
  // volume is logged beside it and not multiplied in, which is why a muted play still shows 0.4.
  s.PlayOneShot(click, 0.5f);
  ASSERT_EQ(audio.plays().size(), 2u);
  EXPECT_FLOAT_EQ(audio.plays()[0].listenerVolume, 1.0f);
  EXPECT_FLOAT_EQ(audio.plays()[1].listenerVolume, 0.0f);
  EXPECT_FLOAT_EQ(audio.plays()[1].volume, 0.4f);
  Run(0.05);
  EXPECT_TRUE(s.isPlaying());  // muting does not stop what plays

  nlohmann::json state;
  DumpAudio(&audio, state);
  EXPECT_EQ(state["audio"]["backend"], "null");
  EXPECT_EQ(state["audio"]["listenerVolume"], 0.0);
  ASSERT_EQ(state["audio"]["plays"].size(), 2u);
  EXPECT_EQ(state["audio"]["plays"][1]["clip"], "Sounds/Click");
  EXPECT_NEAR(state["audio"]["plays"][1]["volume"].get<double>(), 0.4, 1e-6);
}

TEST_F(AudioFixture, PlayTimesAreGameTime) {
  AudioSource& s = Source("Sfx");
  Run(0.5);
  s.PlayOneShot(click);
  EXPECT_NEAR(audio.plays()[0].time, 0.5, 1e-6);
}

TEST_F(AudioFixture, SpatialBlendFadesWithDistanceOnly) {
  GameObject& ear = scene.CreateObject("Camera");
  ear.AddComponent<AudioListener>();
  // Expected gain is volume x (1 - blend x (1 - fade)), where fade runs from 1 at minDistance to 0
  // at maxDistance. At distance 6 the fade is (10 - 6) / (10 - 2) = 0.5, so blend 1 gives 0.8 x
  // 0.5 = 0.4 and blend 0.5 gives 0.8 x 0.75 = 0.6.
  struct Case {
    float blend, distance, gain;
  };
  // minDistance 2, maxDistance 10: full up to 2, linear to nothing at 10.
  const Case cases[] = {{0, 100, 0.8f}, {1, 1, 0.8f}, {1, 6, 0.4f}, {1, 10, 0},
                        {1, 50, 0},     {0.5f, 50, 0.4f}, {0.5f, 6, 0.6f}};
  for (const Case& c : cases) {
    AudioSource& s = Source("Spatial", beep);
    s.volume = 0.8f;
    s.spatialBlend = c.blend;
    s.minDistance = 2;
    s.maxDistance = 10;
    s.transform().setPosition({0, 0, c.distance});
    s.Play();
    EXPECT_TRUE(s.isPlaying());  // faded, never culled
    // Sources of earlier cases stay in the scene, so the last entry is the one that belongs to
    // this case.
    EXPECT_NEAR(audio.plays().back().gain, c.gain, 1e-5f) << c.blend << " at " << c.distance;
    EXPECT_FLOAT_EQ(audio.plays().back().volume, 0.8f);
  }
}

TEST(AudioSourceNoSystem, PlaysNothingAndDoesNotCrash) {
  Scene scene;
  auto& s = scene.CreateObject("Sfx").AddComponent<AudioSource>();
  auto c = std::make_shared<AudioClip>();
  c->samples.assign(100, 0.f);
  s.SetClip(c, "Sounds/X");
  s.Play();
  s.PlayOneShot(c);
  EXPECT_FALSE(s.isPlaying());
  nlohmann::json state;
  DumpAudio(nullptr, state);
  EXPECT_EQ(state["audio"]["backend"], "none");
  EXPECT_TRUE(state["audio"]["plays"].empty());
}

TEST(AudioSystemFactory, HeadlessIsNullAndSilent) {
  // The capture has to start before either system is created, because a failed attempt to open a
  // device must not print anything.
  testing::internal::CaptureStderr();
  auto sys = CreateAudioSystem(true);
  EXPECT_STREQ(sys->backendName(), "null");
  auto real = CreateAudioSystem(false);  // a device if there is one, else null; never noise
  EXPECT_TRUE(std::string(real->backendName()) == "openal" || std::string(real->backendName()) == "null");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AudioRegistry, RegistersSourceWithFields) {
  ComponentRegistry reg;
  RegisterAudioComponents(reg);
  RegisterAudioComponents(reg);  // twice is fine
  const ComponentType* t = reg.Find("AudioSource");
  ASSERT_NE(t, nullptr);
  for (const char* f : {"clip", "volume", "pitch", "loop", "playOnAwake", "spatialBlend"})
    EXPECT_NE(t->Field(f), nullptr) << f;
  EXPECT_EQ(t->Field("clip")->type->kind, FieldKind::Asset);
  EXPECT_STREQ(t->Field("clip")->type->assetKind, "clip");
  EXPECT_NE(reg.Find("AudioListener"), nullptr);
}

}  // namespace
}  // namespace av
