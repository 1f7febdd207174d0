/*
 * Checks the game-facing loaders built on the asset database: ResourceLoader, which throws or
 * falls back when an asset is missing, and AResourcesManager, which loads numbered series, folders
 * and JSON settings and releases unused assets a frame late. Files come from a temporary
 * ContentDir, and simple text loaders stand in for the material, clip and sprite kinds. The
 * fixtures unregister those kinds and clear the log before each test, because both live in shared
 * state and the tests compare log lines exactly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/a_resources_manager.h"
#include "core/resource_loader.h"
#include "platform/assets/assets.h"
#include "platform/assets/log.h"
#include "tests/assets/content_dir.h"

namespace av::testing {
namespace {

// Prefab and material errors carry exactly this text, without the path; audio clip errors put the
// asset path in front of it.
const std::string kMessage = "...no file found - please check the configuration";

// Stands in for a module's loader: the asset is the file's text.
void RegisterTextKind(const char* kind, const char* ext) {
  Assets::Get().RegisterKind(kind, ext, false, [](const AssetSource& s) -> std::shared_ptr<const void> {
    return std::make_shared<const std::string>(s.text);
  });
}
// The stored type is erased, so the pointer must be non-null and come from a kind made by
// RegisterTextKind; neither is checked here.
std::string TextOf(const std::shared_ptr<const void>& p) { return *static_cast<const std::string*>(p.get()); }

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered kinds outlive a test. Without this, the checks for a kind that is not registered
    // yet would depend on the order in which tests run.
    for (const char* k : {"material", "clip", "sprite"}) Assets::Get().UnregisterKind(k);
    SetLogEcho(false);
    ClearLog();
  }
  void TearDown() override { SetLogEcho(true); }
};

TEST_F(LoaderTest, MissingAssetsRaiseFileNotFoundWithTheGamesMessages) {
  // Grass.mat and Pop.clip do exist, so the first failures to load them come from the unregistered
  // kind, not from a missing file.
  ContentDir dir({{"Prefabs/Player/Player.json", R"({"name": "Player"})"}, {"Materials/Grass.mat", "green"},
                  {"Sounds/Pop.clip", "pop"}});
  auto player = ResourceLoader::LoadPrefab("Prefabs/Player/Player");
  ASSERT_NE(player, nullptr);
  // The same pointer shows that LoadPrefab goes through the shared cache rather than making its
  // own copy.
  EXPECT_EQ(player, Assets::Get().Load<Template>("Prefabs/Player/Player"));

  struct Case {
    const char* label;
    // Wrapped in a function so that the load runs inside the try block below, not while the table
    // is being built.
    std::function<void()> load;
    std::string message;
  } cases[] = {
      {"prefab", [] { ResourceLoader::LoadPrefab("Prefabs/Nope"); }, kMessage},
      {"unsafe prefab", [] { ResourceLoader::LoadPrefab("../Prefabs/Player/Player"); }, kMessage},
      // Kinds nobody registered behave as missing files.
      {"material, no kind", [] { ResourceLoader::LoadMaterial("Materials/Grass"); }, kMessage},
      {"clip, no kind", [] { ResourceLoader::LoadAudioClip("Sounds/Pop"); }, "Sounds/Pop" + kMessage},
  };
  for (auto& c : cases) {
    try {
      c.load();
      ADD_FAILURE() << c.label;
    } catch (const FileNotFoundError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.label;
    }
  }

  // The paths that failed above load once their kinds exist, so an earlier failure is not
  // remembered.
  RegisterTextKind("material", ".mat");
  RegisterTextKind("clip", ".clip");
  EXPECT_EQ(TextOf(ResourceLoader::LoadMaterial("Materials/Grass")), "green");
  EXPECT_EQ(TextOf(ResourceLoader::LoadAudioClip("Sounds/Pop")), "pop");
  try {
    ResourceLoader::LoadAudioClip("Sounds/Bang");
    ADD_FAILURE();
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()), "Sounds/Bang...no file found - please check the configuration");
  }
  try {
    ResourceLoader::LoadMaterial("Materials/Mud");
    ADD_FAILURE();
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()), kMessage);
  }
}

// The file is there but ends after its opening brace. The syntax error has to reach the caller, or
// a broken prefab would look like a wrong path.
TEST_F(LoaderTest, MalformedTemplateIsNotReportedAsMissing) {
  ContentDir dir({{"Broken.json", "{"}});
  EXPECT_THROW(ResourceLoader::LoadPrefab("Broken"), AssetError);
}

TEST_F(LoaderTest, ImageFallsBackToTheDefaultLevelImage) {
  ContentDir dir({{"Canvas/LevelImages/Level1.sprite", "one"}, {"Canvas/LevelImages/DefaultImg.sprite", "default"}});
  // Without a sprite kind neither the image nor the default can load, and the result is null where
  // the other loaders throw.
  EXPECT_EQ(ResourceLoader::LoadImage("Canvas/LevelImages/Level1"), nullptr);  // no sprite kind yet
  RegisterTextKind("sprite", ".sprite");
  EXPECT_EQ(TextOf(ResourceLoader::LoadImage("Canvas/LevelImages/Level1")), "one");
  EXPECT_EQ(TextOf(ResourceLoader::LoadImage("Canvas/LevelImages/Level9")), "default");
  // An unsafe path is handled like a missing image and gets the default.
  EXPECT_EQ(TextOf(ResourceLoader::LoadImage("../../etc/passwd")), "default");

  // This second folder takes over as the root and has no default image. The default cached from
  // the first root must not be returned here.
  ContentDir noDefault({{"Canvas/LevelImages/Level1.sprite", "one"}});
  EXPECT_EQ(ResourceLoader::LoadImage("Canvas/LevelImages/Level9"), nullptr);
}

struct Settings {
  int volume = 0;
  std::string name;
};
// The JSON library finds this by its argument type, so it must stay in the same namespace as
// Settings. Both keys are required: at() throws if one is absent, and get_to() throws on a wrong
// type.
void from_json(const nlohmann::json& j, Settings& s) {
  j.at("volume").get_to(s.volume);
  j.at("name").get_to(s.name);
}

class ResourcesManagerTest : public LoaderTest {
 protected:
  void SetUp() override {
    // An override replaces the base SetUp, so it has to be called by hand; without it, log lines
    // from earlier tests would break the exact comparisons.
    LoaderTest::SetUp();
    RegisterAssetComponents(ComponentRegistry::Get());
    manager = &ComponentRegistry::Get().Add<AResourcesManager>(scene.CreateObject("Resources"));
  }
  Scene scene;
  AResourcesManager* manager = nullptr;
};

TEST_F(ResourcesManagerTest, IteratorLoadsNumberedAssetsUntilTheFirstGap) {
  ContentDir dir({{"Levels/Level1.json", R"({"name": "L1"})"}, {"Levels/Level2.json", R"({"name": "L2"})"},
                  {"Levels/Level3.json", R"({"name": "L3"})"}, {"Levels/Level5.json", R"({"name": "L5"})"},
                  {"Words/W0.txt", "zero"}});
  // Tries Level1, Level2 and so on until one is missing. Level4 does not exist, so the result is
  // three levels and Level5 is never reached. Starting at 2 gives two, and starting at 4 gives
  // none.
  auto levels = manager->LoadIterator<Template>("Levels/Level", 1);
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[0]->root.name, "L1");
  EXPECT_EQ(levels[2]->root.name, "L3");
  auto fromTwo = manager->LoadIterator<Template>("Levels/Level", 2);
  EXPECT_EQ(fromTwo.size(), 2u);
  auto none = manager->LoadIterator<Template>("Levels/Level", 4);
  EXPECT_TRUE(none.empty());
  auto words = manager->LoadIterator<TextAsset>("Words/W", 0);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0]->text, "zero");
  // Each call logs one line, even when it loads nothing, with the path as passed and the type name
  // without its namespace.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"[Levels/Level] : 3 Template load !",
                                                  "[Levels/Level] : 2 Template load !",
                                                  "[Levels/Level] : 0 Template load !",
                                                  "[Words/W] : 1 TextAsset load !"}));
}

TEST_F(ResourcesManagerTest, DictionaryKeysAssetsOfTheFolderByName) {
  ContentDir dir({{"Names/Boys.txt", "tom"}, {"Names/Girls.txt", "ann"}, {"Names/Other.json", "{}"},
                  {"Names/Sub/Deep.txt", "deep"}});
  auto names = manager->LoadDictionary<TextAsset>("Names");
  // Only the two text files directly in the folder count: Other.json is of another kind and
  // Deep.txt is in a subfolder. Keys are bare names such as "Boys", not full asset paths.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names.at("Boys")->text, "tom");
  EXPECT_EQ(names.at("Girls")->text, "ann");
  // A folder that does not exist gives an empty result and a log line, not an exception.
  auto empty = manager->LoadDictionary<TextAsset>("Nowhere");
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"[Names] : 2 TextAsset load !", "[Nowhere] : 0 TextAsset load !"}));
  EXPECT_EQ(manager->Load<TextAsset>("Names/Boys"), names.at("Boys"));
  EXPECT_EQ(manager->Load<TextAsset>("Names/Nobody"), nullptr);
}

TEST_F(ResourcesManagerTest, JsonTextAssetsParseIntoTheType) {
  ContentDir dir({{"Config/Audio.txt", R"({"volume": 7, "name": "loud"})"}, {"Config/Broken.txt", "{\"volume\": }"},
                  {"Config/Wrong.txt", R"({"volume": "high", "name": "x"})"}});
  auto s = manager->LoadJson<Settings>("Config/Audio");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->volume, 7);
  EXPECT_EQ(s->name, "loud");
  EXPECT_TRUE(LogLines().empty());

  EXPECT_FALSE(manager->LoadJson<Settings>("Config/Missing"));
  // A missing file is logged and gives an empty result, while a malformed one throws, as the next
  // case shows.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"[ JSON: Config/Missing not found !"}));

  try {
    manager->LoadJson<Settings>("Config/Broken");
    ADD_FAILURE();
  } catch (const AssetError& e) {
    // The JSON is parsed from a text asset, so the error names the asset path without its
    // extension. Column 12 is the closing brace, found where a value was due.
    EXPECT_EQ(e.file(), "Config/Broken");
    EXPECT_EQ(e.position(), "1:12");
  }
  // This file is valid JSON, but its volume is text. The type error from from_json must come out
  // as an AssetError too.
  EXPECT_THROW(manager->LoadJson<Settings>("Config/Wrong"), AssetError);
}

TEST_F(ResourcesManagerTest, UnloadReleasesUnusedAssetsOnTheNextFrame) {
  ContentDir dir({{"A.txt", "a"}, {"B.txt", "b"}});
  auto kept = LoadTextAsset("A");
  // The result is dropped, so only the cache holds B, while A is also held by `kept`.
  LoadTextAsset("B");
  ASSERT_EQ(Assets::Get().cachedCount(), 2u);
  // This only sets a flag; the release happens in the next frame, which also clears the flag.
  manager->UnloadUnusedAssets();
  EXPECT_TRUE(manager->_needUnload);
  EXPECT_EQ(Assets::Get().cachedCount(), 2u);  // not at once
  scene.Frame(1.0 / 60.0);
  EXPECT_FALSE(manager->_needUnload);
  EXPECT_EQ(Assets::Get().cachedCount(), 1u);  // the one still held stays
  EXPECT_EQ(LoadTextAsset("A"), kept);

  // Without a request nothing is released.
  LoadTextAsset("B");
  // B is cached again with no other holder, but the flag is clear, so this frame leaves it alone.
  scene.Frame(1.0 / 60.0);
  EXPECT_EQ(Assets::Get().cachedCount(), 2u);
  manager->DebugCheckNbResources("A", 5);
  EXPECT_EQ(Assets::Get().cachedCount(), 2u);
}

TEST(AssetTypeNames, StripNamespaces) {
  EXPECT_EQ(AssetTypeName(typeid(Template)), "Template");
  EXPECT_EQ(AssetTypeName(typeid(TextAsset)), "TextAsset");
  EXPECT_EQ(AssetTypeName(typeid(int)), "int");
  // Only the outer namespace is removed; those inside the template arguments stay. The allocator
  // and the spacing come from the standard library's own name for the type.
  EXPECT_EQ(AssetTypeName(typeid(std::vector<Template>)), "vector<av::Template, std::allocator<av::Template> >");
}

}  // namespace
}  // namespace av::testing
