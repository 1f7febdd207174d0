/*
 * Loads clip descriptions through the process-wide asset database and checks lookup by path,
 * caching and error reports. The fixture writes a good file and two faulty ones to a temporary
 * content root, points the database there and puts the former root back afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/assets/assets.h"
#include "platform/audio/audio_clip.h"

namespace av {
namespace {

namespace fs = std::filesystem;

// The asset database on a small content root of its own.
struct ClipAssets : ::testing::Test {
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path root = fs::temp_directory_path() / ("av_clip_assets_" + std::to_string(::getpid()));
  // Read while members are initialized, so before the constructor body changes the root.
  fs::path previous = Assets::Get().root();
  ClipAssets() {
    fs::remove_all(root);
    fs::create_directories(root / "Sounds");
    std::ofstream(root / "Sounds/Ping.clip.json") << R"({"layers":[{"freq":"A5","duration":0.1}]})";
    std::ofstream(root / "Sounds/Broken.clip.json") << R"({"layers":[{"wave":"sawtooth","freq":100}]})";
    std::ofstream(root / "Sounds/NotJson.clip.json") << R"({"layers":[)";
    Assets::Get().SetRoot(root);
    RegisterAudioAssets();
    RegisterAudioAssets();  // a second registration is harmless
  }
  ~ClipAssets() override {
    // Unused assets are released while the temporary root is still set, before the database goes
    // back to its former content.
    Assets::Get().ReleaseUnused();
    Assets::Get().SetRoot(previous);
    fs::remove_all(root);
  }
};

TEST_F(ClipAssets, LoadsByAssetPathOnceAndNamesTheClip) {
  auto clip = Assets::Get().Load<AudioClip>("Sounds/Ping");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->name, "Sounds/Ping");
  EXPECT_NEAR(clip->length(), 0.2, 1e-3);  // gate plus the default release
  EXPECT_EQ(Assets::Get().Load<AudioClip>("Sounds/Ping"), clip);
}

TEST_F(ClipAssets, MissingIsNullBrokenNamesFileAndPlace) {
  EXPECT_EQ(Assets::Get().Load<AudioClip>("Sounds/Nothing"), nullptr);
  try {
    Assets::Get().Load<AudioClip>("Sounds/Broken");
    // This records a failure without throwing, so the handler below does not see it.
    ADD_FAILURE() << "a broken clip loaded";
  } catch (const AssetError& e) {
    EXPECT_NE(e.file().find("Broken.clip.json"), std::string::npos);
    EXPECT_EQ(e.position(), "/layers/0/wave");
    EXPECT_NE(e.expected().find("\"saw\""), std::string::npos);
  }
  EXPECT_THROW(Assets::Get().Load<AudioClip>("Sounds/NotJson"), AssetError);
}

}  // namespace
}  // namespace av
