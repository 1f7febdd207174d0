// Sound effects by name: sources per entry, pitch rules, overlap versus restart, the music on the main
// camera, what is recorded for the state dump, and the shipped authoring list.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/root_manager.h"
#include "mood_fixture.h"
#include "platform/assets/template.h"
#include "platform/scene/random.h"
#include "platform/time/clock.h"
#include "services/audio_manager.h"

namespace av {
namespace {

using nlohmann::json;

// Fixture that runs a real scene with an audio system on the null backend, so tests read what was
// played from the system's records instead of hearing it. A test calls Make to build the scene
// from JSON, then plays effects, and uses Run where time must pass. The audio system outlives the
// objects in the scene, so a test that builds several scenes in turn must clear both the scene and
// the recorded plays between them.
class AudioManagerTest : public ::testing::Test {
 protected:
  testing::GameContentRoot content;
  Scene scene;
  AudioSystem audio{MakeNullAudioBackend()};
  // Set by Make and owned by the scene, so it is stale after scene.Clear() until Make runs again.
  AudioManager* manager = nullptr;

  // The game clock, the listener volume and RootManager::audioManager are global, so they are set
  // here and put back in the destructor; otherwise one test's mute or manager would carry over
  // into the next.
  AudioManagerTest() {
    testing::RegisterMoodTestKinds();
    SetGameClock(&scene.clock());
    scene.AddSystem(&audio);
    AudioListener::volume = 1;
    RootManager::audioManager = nullptr;
  }
  // Members are destroyed in reverse order, so the audio system goes before the scene. It must be
  // taken out of the scene here, after the objects are cleared, or the scene would be left holding
  // a pointer to it.
  ~AudioManagerTest() override {
    scene.Clear();
    scene.RemoveSystem(&audio);
    SetGameClock(nullptr);
    AudioListener::volume = 1;
    RootManager::audioManager = nullptr;
  }

  // A main scene: a camera tagged "MainCamera" with `musicSources` looping music players (when
  // `camera`), and the manager with the entries `clips`, created in one batch like a scene.
  AudioManager& Make(const json& clips, bool camera = true, int musicSources = 2) {
    // Building through a template rather than by hand sends the entries through the same parsing
    // and waking as authored content, including the defaults for fields left out.
    json root = {{"name", "Main"}, {"children", json::array()}};
    if (camera) {
      json cam = {{"name", "Camera"}, {"tag", "MainCamera"}, {"components", json::array()}};
      for (int i = 0; i < musicSources; ++i)
        cam["components"].push_back(
            {{"type", "AudioSource"}, {"clip", "Sounds/Music"}, {"loop", true}, {"playOnAwake", false}});
      root["children"].push_back(cam);
    }
    root["children"].push_back(
        {{"name", "AudioManager"}, {"components", {{{"type", "AudioManager"}, {"sfxClips", clips}}}}});
    auto t = ParseTemplate(root, "Test/Main", "test");
    Instantiate(*t, scene);
    manager = scene.FindComponent<AudioManager>();
    return *manager;
  }
  void Run(double seconds) {
    // Adding 0.5 rounds to the nearest frame, so 0.1 s gives 6 frames even if the product comes
    // out slightly under 6.
    for (int i = 0, n = int(seconds * 60 + 0.5); i < n; ++i) scene.Frame(1.0 / 60);
  }
  // Needs at least one recorded play. The reference points into the system's list, so copy what is
  // needed before playing more.
  const PlayRecord& LastPlay() { return audio.plays().back(); }
  std::size_t SourcesOnManager() { return manager->gameObject().GetComponents<AudioSource>().size(); }
};

// Builds one sfxClips entry. The flag is the name of a boolean field to switch on; with nullptr
// every flag keeps its default. The clip name gets the "Sounds/" prefix here, so callers pass the
// bare name.
json Entry(const char* name, const char* clip, float volume, const char* flag = nullptr) {
  json e = {{"clipName", name}, {"audioClip", std::string("Sounds/") + clip}, {"clipVolume", volume}};
  if (flag) e[flag] = true;
  return e;
}

TEST_F(AudioManagerTest, WakingRegistersAndGivesPitchControlledEntriesTheirOwnSource) {
  AudioManager& m = Make(json::array({Entry("Plain", "Pop", 0.7f), Entry("Own", "Button", 0.4f, "usingPitch"),
                                      Entry("Rand", "Swing", 0.6f, "randomizePitch"),
                                      Entry("Plain2", "Sell", 1)}));
  EXPECT_EQ(RootManager::audioManager, &m);
  ASSERT_TRUE(m._mainSfxSource);
  EXPECT_EQ(SourcesOnManager(), 3u);  // the shared one plus one per pitch-controlled entry
  EXPECT_EQ(m.SfxSources.at("Plain").mySource.get(), m._mainSfxSource.get());
  EXPECT_EQ(m.SfxSources.at("Plain2").mySource.get(), m._mainSfxSource.get());
  AudioSource* own = m.SfxSources.at("Own").mySource.get();
  AudioSource* rand = m.SfxSources.at("Rand").mySource.get();
  ASSERT_TRUE(own && rand);
  EXPECT_NE(own, rand);
  EXPECT_NE(own, m._mainSfxSource.get());
  // A source of its own is loaded with its entry's clip and volume on waking, before anything is
  // played.
  EXPECT_EQ(own->clip.path, "Sounds/Button");
  EXPECT_FLOAT_EQ(own->volume, 0.4f);
  EXPECT_FLOAT_EQ(rand->volume, 0.6f);
  // The own sources already hold a clip, so one left to play on awake would sound as soon as the
  // scene runs. The short run below confirms that none does.
  for (AudioSource* s : manager->gameObject().GetComponents<AudioSource>()) EXPECT_FALSE(s->playOnAwake);
  // The list entries carry their sources too.
  EXPECT_EQ(m.sfxClips[1].mySource.get(), own);
  // Nothing plays by itself.
  Run(0.1);
  EXPECT_TRUE(audio.plays().empty());
  // The music players are the camera's sources, not the manager's.
  ASSERT_EQ(m.mainSounds.size(), 2u);
  for (auto& s : m.mainSounds) EXPECT_EQ(s->gameObject().name(), "Camera");
}

TEST_F(AudioManagerTest, LaterEntryWithTheSameNameReplacesTheEarlier) {
  // SfxSources is keyed by name, so both entries compete for the one key "Hit". The clip and the
  // volume must both come from the second, not a mixture.
  AudioManager& m = Make(json::array({Entry("Hit", "StoneHit1", 0.5f), Entry("Hit", "StoneHit2", 0.9f)}));
  m.PlaySfx("Hit", 1);
  ASSERT_EQ(audio.plays().size(), 1u);
  EXPECT_EQ(LastPlay().clip, "Sounds/StoneHit2");
  EXPECT_FLOAT_EQ(LastPlay().volume, 0.9f);
}

TEST_F(AudioManagerTest, PitchAndVolumeOfEachKindOfEntry) {
  struct Case {
    const char* label;
    const char* flag;     // nullptr: shared source
    float passed;
    float wantPitch;
    const char* wantObject;
  };
  const Case cases[] = {
      {"shared source ignores the passed pitch", nullptr, 1.8f, 1, "AudioManager"},
      {"caller's pitch", "usingPitch", 0.5f, 0.5f, "AudioManager"},
      {"caller's pitch above 1", "usingPitch", 1.5f, 1.5f, "AudioManager"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Make looks the manager up by type, so the previous one has to be gone first. The plays are
    // cleared separately because they belong to the audio system, not to the scene's objects.
    scene.Clear();
    audio.ClearPlays();
    AudioManager& m = Make(json::array({Entry("Fx", "Pop2", 0.3f, c.flag)}));
    m.PlaySfx("Fx", c.passed);
    ASSERT_EQ(audio.plays().size(), 1u);
    EXPECT_FLOAT_EQ(LastPlay().pitch, c.wantPitch);
    EXPECT_FLOAT_EQ(LastPlay().volume, 0.3f);
    EXPECT_TRUE(LastPlay().oneShot);
    EXPECT_EQ(LastPlay().clip, "Sounds/Pop2");
    ASSERT_EQ(m.played().size(), 1u);
    EXPECT_EQ(m.played()[0].name, "Fx");
    // The manager's record keeps both values: the pitch asked for and the pitch the source really
    // had. In the first case these are 1.8 and 1.
    EXPECT_FLOAT_EQ(m.played()[0].pitch, c.passed);
    EXPECT_FLOAT_EQ(m.played()[0].sourcePitch, c.wantPitch);
  }
}

TEST_F(AudioManagerTest, RandomPitchStaysInItsRangeWhateverIsPassed) {
  json e = Entry("Step", "LeftF", 1, "randomizePitch");
  e["usingPitch"] = true;  // the random pitch wins over the caller's
  AudioManager& m = Make(json::array({e}));
  EXPECT_FLOAT_EQ(m.SfxSources.at("Step").randomizeRange, 0.15f);  // default range
  // A fixed seed makes the sequence, and so the spread checks at the end, repeatable.
  Random::InitState(11);
  std::set<float> seen;
  for (int i = 0; i < 300; ++i) {
    // Both passed pitches lie outside 0.85 to 1.15, so if either reached the source the range
    // checks would fail at once.
    m.PlaySfx("Step", i % 2 ? 3.0f : 0.1f);
    const float p = LastPlay().pitch;
    ASSERT_GE(p, 0.85f);
    ASSERT_LE(p, 1.15f);
    seen.insert(p);
  }
  // With a range of 0.15 around 1, many distinct values rule out a handful of fixed steps, and
  // values under 0.9 and over 1.1 show that both ends are used. The set is sorted, so its first
  // and last elements are the lowest and highest pitch.
  EXPECT_GT(seen.size(), 100u);
  EXPECT_LT(*seen.begin(), 0.9f);
  EXPECT_GT(*seen.rbegin(), 1.1f);
}

TEST_F(AudioManagerTest, UnknownNameIsIgnored) {
  AudioManager& m = Make(json::array({Entry("Pop", "Pop", 1)}));
  m.PlaySfx("pop", 1);  // names are exact
  m.PlaySfx("Nope", 1);
  m.PlaySfx("", 1);
  EXPECT_TRUE(audio.plays().empty());
  // A miss leaves no trace in the manager's own record either, so the state dump lists only
  // effects that were really played.
  EXPECT_TRUE(m.played().empty());
}

TEST_F(AudioManagerTest, QuickPlaysOverlapUnlessTheEntryMustNotSpam) {
  struct Case {
    const char* label;
    const char* pitchFlag;
    bool noSpam;
    std::size_t wantVoices;
    bool wantOneShot;
  };
  // Overlapping entries play as one-shots, which add a voice and leave the earlier one running,
  // hence 2 voices. Entries that must not spam play the source itself, which replaces what it was
  // playing, hence 1. The rule is the same on the shared source and on an own one.
  const Case cases[] = {
      {"shared, overlapping", nullptr, false, 2, true},
      {"shared, restarted", nullptr, true, 1, false},
      {"own source, overlapping", "usingPitch", false, 2, true},
      {"own source, restarted", "usingPitch", true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    scene.Clear();
    audio.ClearPlays();
    json e = Entry("Win", "LevelWin", 0.5f, c.pitchFlag);  // a long clip: still playing 0.1 s later
    e["shouldNotSpam"] = c.noSpam;
    // No music sources are made, so the voice count can only come from effects.
    AudioManager& m = Make(json::array({e}), true, 0);
    m.PlaySfx("Win", 1);
    Run(0.1);
    m.PlaySfx("Win", 1);
    EXPECT_EQ(audio.voiceCount(), c.wantVoices);
    // Both plays are recorded even where the second one cut the first, so this count says nothing
    // about overlap; the voice count above does.
    ASSERT_EQ(audio.plays().size(), 2u);
    EXPECT_EQ(LastPlay().oneShot, c.wantOneShot);
    EXPECT_FLOAT_EQ(LastPlay().volume, 0.5f);
    EXPECT_EQ(m.played().size(), 2u);
  }
}

// Neither entry has a pitch flag, so both use the shared source. A restart therefore cuts whatever
// that source was playing, even under another name, and leaves its own clip and volume set on it.
TEST_F(AudioManagerTest, RestartingOnTheSharedSourceCutsItsPreviousClip) {
  json a = Entry("WinA", "LevelWin", 0.5f), b = Entry("WinB", "LevelFail", 0.8f);
  a["shouldNotSpam"] = b["shouldNotSpam"] = true;
  AudioManager& m = Make(json::array({a, b}), true, 0);
  m.PlaySfx("WinA", 1);
  Run(0.1);
  m.PlaySfx("WinB", 1);
  EXPECT_EQ(audio.voiceCount(), 1u);
  EXPECT_EQ(m._mainSfxSource->clip.path, "Sounds/LevelFail");
  EXPECT_FLOAT_EQ(m._mainSfxSource->volume, 0.8f);
}

TEST_F(AudioManagerTest, PitchOfOneEffectDoesNotBendAnother) {
  AudioManager& m = Make(json::array({Entry("Low", "WoodPlace", 1, "usingPitch"),
                                      Entry("Other", "StonePlace", 1, "usingPitch"), Entry("Plain", "Pop", 1)}));
  // The bent pitch comes first on purpose: a pitch of 0.5 left on a shared source would show up in
  // the plays that follow.
  m.PlaySfx("Low", 0.5f);
  m.PlaySfx("Plain", 1);
  EXPECT_FLOAT_EQ(LastPlay().pitch, 1);
  m.PlaySfx("Other", 1);
  EXPECT_FLOAT_EQ(LastPlay().pitch, 1);
  // The source keeps its last pitch after playing, which does no harm because no other entry uses
  // it.
  EXPECT_FLOAT_EQ(m.SfxSources.at("Low").mySource->pitch, 0.5f);
  EXPECT_FLOAT_EQ(m._mainSfxSource->pitch, 1);
}

TEST_F(AudioManagerTest, MusicStartsAndStopsOnEveryCameraSource) {
  AudioManager& m = Make(json::array({Entry("Pop", "Pop", 1)}));
  json out;
  DumpAudioManager(scene, out);
  EXPECT_EQ(out["music"], false);
  m.StartMainSounds();
  Run(0.5);
  EXPECT_TRUE(m.IsMusicPlaying());
  for (auto& s : m.mainSounds) EXPECT_TRUE(s->isPlaying());
  // One play for each of the camera's two sources. This is counted before the effect below adds a
  // third.
  EXPECT_EQ(audio.plays().size(), 2u);
  for (auto& p : audio.plays()) {
    EXPECT_EQ(p.clip, "Sounds/Music");
    EXPECT_TRUE(p.loop);
  }
  DumpAudioManager(scene, out);
  EXPECT_EQ(out["music"], true);
  m.PlaySfx("Pop", 1);  // effects do not touch the music
  EXPECT_TRUE(m.IsMusicPlaying());
  m.StopMainSounds();
  // No frame runs between the stop and this check, so the music has to end within the call itself.
  EXPECT_FALSE(m.IsMusicPlaying());
  for (auto& s : m.mainSounds) EXPECT_FALSE(s->isPlaying());
  DumpAudioManager(scene, out);
  EXPECT_EQ(out["music"], false);
  // Started again by the next island's setup.
  m.StartMainSounds();
  EXPECT_TRUE(m.IsMusicPlaying());
}

TEST_F(AudioManagerTest, WithoutCameraMusicThereIsNoMusicButEffectsStillPlay) {
  // Two ways to have no music: no tagged camera to find, and a camera that carries no sources.
  // Both must leave the list empty, and starting the music on an empty list must do nothing.
  for (bool camera : {false, true}) {
    SCOPED_TRACE(camera ? "camera without sources" : "no camera");
    scene.Clear();
    audio.ClearPlays();
    AudioManager& m = Make(json::array({Entry("Pop", "Pop", 1), Entry("Btn", "Button", 1, "usingPitch")}), camera, 0);
    EXPECT_TRUE(m.mainSounds.empty());
    m.StartMainSounds();
    EXPECT_FALSE(m.IsMusicPlaying());
    m.PlaySfx("Pop", 1);
    m.PlaySfx("Btn", 1.2f);
    ASSERT_EQ(audio.plays().size(), 2u);
    EXPECT_FLOAT_EQ(LastPlay().pitch, 1.2f);
  }
}

TEST_F(AudioManagerTest, MutedListenerSilencesEffectsWithoutLosingTheirRecord) {
  AudioManager& m = Make(json::array({Entry("Pop", "Pop", 1)}));
  AudioListener::volume = 0;  // the settings menu's sound switch
  m.PlaySfx("Pop", 1);
  ASSERT_EQ(audio.plays().size(), 1u);
  // Muting does not skip the play: it is recorded with the listener volume of that moment, so
  // tests can still see which effects a muted game asked for.
  EXPECT_FLOAT_EQ(LastPlay().listenerVolume, 0);
  EXPECT_EQ(m.played().size(), 1u);
  AudioListener::volume = 1;
  m.PlaySfx("Pop", 1);
  EXPECT_FLOAT_EQ(LastPlay().listenerVolume, 1);
}

TEST_F(AudioManagerTest, DumpListsEveryEffectPlayedInOrder) {
  AudioManager& m = Make(json::array({Entry("Pop2", "Pop2", 1, "usingPitch"), Entry("Gain", "Gain", 1)}));
  m.PlaySfx("Pop2", 1.5f);
  m.PlaySfx("Missing", 1);
  m.PlaySfx("Gain", 0.8f);
  m.PlaySfx("Pop2", 1);
  json out;
  DumpAudioManager(scene, out);
  // Four calls give three entries, since the unknown name is dropped. The pitch is stored as a
  // float, so 0.8 widens to 0.800000011920929 and a plain 0.8 would not compare equal. Its source
  // pitch is 1 because that entry uses the shared source.
  const json want = json::array({{{"name", "Pop2"}, {"pitch", 1.5}, {"sourcePitch", 1.5}},
                                 {{"name", "Gain"}, {"pitch", 0.800000011920929}, {"sourcePitch", 1.0}},
                                 {{"name", "Pop2"}, {"pitch", 1.0}, {"sourcePitch", 1.0}}});
  EXPECT_EQ(out["sounds"], want) << out["sounds"].dump();
  json none;
  // With no manager in the scene the dump must add nothing and must not fail.
  scene.Clear();
  DumpAudioManager(scene, none);
  EXPECT_TRUE(none.is_null() || none.empty());
}

TEST_F(AudioManagerTest, LongSessionsKeepTheNewestPlaysWithinTheCap) {
  AudioManager& m = Make(json::array({Entry("Step", "LeftF", 1, "usingPitch")}), true, 0);
  const int n = int(AudioManager::kMaxPlayed) + 10;
  // The pitch doubles as a serial number, so the record itself shows which plays were kept.
  for (int i = 0; i < n; ++i) m.PlaySfx("Step", float(i));
  ASSERT_LE(m.played().size(), AudioManager::kMaxPlayed);
  // The lower bound lets the manager drop old plays in blocks instead of one at a time, as long as
  // at least half the cap remains.
  ASSERT_GE(m.played().size(), AudioManager::kMaxPlayed / 2);
  // Oldest first, none missing between the first kept and the newest.
  const float first = m.played().front().pitch;
  // If the first kept play is number 10, then the one at index i must be 10 + i; a gap or a swap
  // breaks the run. Whole numbers of this size are exact in a float.
  for (std::size_t i = 0; i < m.played().size(); ++i) ASSERT_FLOAT_EQ(m.played()[i].pitch, first + float(i));
  EXPECT_FLOAT_EQ(m.played().back().pitch, float(n - 1));
}

TEST_F(AudioManagerTest, EntryWithoutClipPlaysNothing) {
  json e = {{"clipName", "Empty"}};
  AudioManager& m = Make(json::array({e}));
  m.PlaySfx("Empty", 1);
  EXPECT_TRUE(audio.plays().empty());
  EXPECT_TRUE(m.played().empty());
}

TEST(AudioManagerAuthoring, EntryFieldsLeftOutKeepTheirDefaults) {
  testing::RegisterMoodTestKinds();
  testing::GameContentRoot content;
  // The first entry is an empty object, so every value checked on it is a default. The second sets
  // one flag, which shows that setting one field leaves the others at their defaults.
  json root = {{"name", "M"},
               {"components", {{{"type", "AudioManager"}, {"sfxClips", json::array({json::object(), {{"usingPitch", true}}})}}}}};
  Scene scene;
  auto t = ParseTemplate(root, "Test/M", "test");
  Instantiate(*t, scene);
  auto* m = scene.FindComponent<AudioManager>();
  ASSERT_TRUE(m);
  ASSERT_EQ(m->sfxClips.size(), 2u);
  const SfxClipsClass& a = m->sfxClips[0];
  EXPECT_EQ(a.clipName, "SFX Name");
  EXPECT_FALSE(a.audioClip);
  EXPECT_FLOAT_EQ(a.clipVolume, 1);
  EXPECT_FALSE(a.randomizePitch || a.usingPitch || a.shouldNotSpam);
  EXPECT_FLOAT_EQ(a.randomizeRange, 0.15f);
  EXPECT_TRUE(m->sfxClips[1].usingPitch);
  EXPECT_EQ(m->sfxClips[1].clipName, "SFX Name");
  // The component dump writes the entries back as objects.
  const json dumped = ComponentToJson(*m);
  EXPECT_EQ(dumped["sfxClips"][1]["usingPitch"], true);
  EXPECT_EQ(dumped["sfxClips"][0]["clipName"], "SFX Name");
  // A clip that was never set is written as null, not as an empty string.
  EXPECT_EQ(dumped["sfxClips"][0]["audioClip"], nullptr);
  // This test does not use the fixture, so it has to clear the global manager pointer itself; the
  // manager it names is gone with the scene.
  scene.Clear();
  RootManager::audioManager = nullptr;
}

TEST(AudioManagerAuthoring, MalformedEntriesNameThePlaceAndWhatWasExpected) {
  testing::RegisterMoodTestKinds();
  testing::GameContentRoot content;
  // The position is the path into the JSON, with list indices counted from 0. The expected text
  // only has to occur somewhere in the error's own text, so the rest of the message may change
  // freely.
  struct Case {
    json entries;
    const char* position;
    const char* expected;
  };
  // The field names are matched exactly, so "clipname" is refused although it differs only in
  // case. The third case puts the fault in the second entry, to show that the index in the path
  // follows the entry and is not fixed at 0.
  const Case cases[] = {
      {json::array({{{"clipname", "Pop"}}}), "/components/0/sfxClips/0/clipname", "one of the fields clipName"},
      {json::array({"Pop"}), "/components/0/sfxClips/0", "an object with the fields clipName"},
      {json::array({json::object(), {{"clipVolume", "loud"}}}), "/components/0/sfxClips/1/clipVolume", "a number"},
      {json::array({{{"audioClip", "Sounds/NoSuchSound"}}}), "/components/0/sfxClips/0/audioClip", "NoSuchSound"},
  };
  for (const Case& c : cases) {
    json root = {{"name", "M"}, {"components", {{{"type", "AudioManager"}, {"sfxClips", c.entries}}}}};
    try {
      // Parsing alone must report the fault, before any object is created. The failure on the next
      // line is reached only if nothing was thrown.
      ParseTemplate(root, "Test/M", "bad.json");
      ADD_FAILURE() << "accepted " << c.entries.dump();
    } catch (const AssetError& e) {
      EXPECT_EQ(e.file(), "bad.json");
      EXPECT_EQ(e.position(), c.position) << e.what();
      EXPECT_NE(e.expected().find(c.expected), std::string::npos) << e.expected();
    }
  }
}

// Every name the game plays has an entry with its clip; names played at a pitch other than 1 take
// the caller's pitch, or that pitch would be lost.
TEST(AudioManagerContent, ShippedListCoversEveryNameTheGamePlays) {
  testing::RegisterMoodTestKinds();
  testing::GameContentRoot content;
  Scene scene;
  AudioSystem audio{MakeNullAudioBackend()};
  scene.AddSystem(&audio);
  auto t = Assets::Get().Load<Template>("Prefabs/Managers/AudioManager");
  ASSERT_TRUE(t);
  Instantiate(*t, scene);
  auto* m = scene.FindComponent<AudioManager>();
  ASSERT_TRUE(m);
  // Each name is also the file name of its clip under "Sounds/", which the loop relies on when it
  // compares paths.
  const char* names[] = {"Bonus", "BuildingComplete1", "BuildingComplete2", "Button", "CoinCollect", "CropHit",
                         "Gain", "LevelWin", "LeftF", "RightF", "Mounted", "Pop", "Pop2", "Seeding", "Sell",
                         "StoneBreak", "StoneHit1", "StoneHit2", "StoneHit3", "StonePlace", "WoodPlace", "Swing",
                         "TreeCut", "TreeCut2", "TreeHit1", "WorkerCreated"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    auto it = m->SfxSources.find(n);
    ASSERT_NE(it, m->SfxSources.end());
    EXPECT_EQ(it->second.audioClip.path, std::string("Sounds/") + n);
    EXPECT_TRUE(it->second.audioClip);
    EXPECT_GT(it->second.clipVolume, 0);
    EXPECT_LE(it->second.clipVolume, 1);
    m->PlaySfx(n, 1);
  }
  // Equal counts mean the shipped list holds nothing beyond these names, so adding an entry there
  // means adding its name here.
  EXPECT_EQ(m->SfxSources.size(), std::size(names));
  EXPECT_EQ(audio.plays().size(), std::size(names));
  // A random pitch would win over the caller's, so the entry must have usingPitch on and
  // randomizePitch off.
  for (const char* n : {"BuildingComplete2", "Button", "Pop2", "WoodPlace", "TreeHit1"})
    EXPECT_TRUE(m->SfxSources.at(n).usingPitch && !m->SfxSources.at(n).randomizePitch) << n;
  scene.Clear();
  scene.RemoveSystem(&audio);
  RootManager::audioManager = nullptr;
}

}  // namespace
}  // namespace av
