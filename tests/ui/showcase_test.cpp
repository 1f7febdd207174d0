/*
 * Drives the real showcase content from loading through layout and a click to painted pixels, then
 * checks how sprite files load or fail. Screen and Assets are shared by the whole process, so the
 * tests set the state they need themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/assets/assets.h"
#include "platform/input/screen.h"
#include "platform/ui/ui.h"
#include "tests/ui/overlay_raster.h"
#include "tests/ui/showcase.h"

namespace av {
namespace {

TEST(Showcase, LoadsLaysOutClicksAndPaints) {
  Screen::Reset();
  Screen::SetSize(720, 1280);
  UiSystem ui;
  Overlay2D overlay;
  Scene scene;
  ui.SetOverlay(&overlay);
  scene.AddSystem(&ui);
  GameObject& root = LoadShowcase(scene);
  // Lays out the canvas, which the widget centre used for the click depends on.
  scene.Frame(1.0 / 60);

  int sprites = 0;
  for (Image* img : root.GetComponentsInChildren<Image>()) {
    if (!img->sprite.path.empty()) {
      ++sprites;
      EXPECT_TRUE(img->sprite.asset) << img->sprite.path;
    }
  }
  EXPECT_GE(sprites, 14);
  Text* title = scene.Find("TitleLabel")->GetComponent<Text>();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(StripRichText(title->text), "Build the island\none log at a time");

  auto centre = ui.WidgetCenter(scene, "PlayButton");
  ASSERT_TRUE(centre);
  int clicks = 0;
  scene.Find("PlayButton")->GetComponent<Button>()->onClick.AddListener([&] { ++clicks; });
  // Press and release at the same point must count as exactly one click.
  ui.PointerDown(scene, *centre);
  ui.PointerUp(scene, *centre);
  EXPECT_EQ(clicks, 1);

  scene.Frame(1.0 / 60);
  Image2D img = RasterizeOverlay(overlay, 720, 1280, Color(0, 0, 0, 1));
  // The button's orange, left of its label.
  Color c = PixelAt(img, static_cast<int>(centre->x - 170), static_cast<int>(centre->y));
  // The tolerance of 0.02 is about five of 255 colour steps.
  EXPECT_NEAR(c.r, 0xF5 / 255.0f, 0.02f);
  EXPECT_NEAR(c.g, 0xA6 / 255.0f, 0.02f);
  EXPECT_NEAR(c.b, 0x23 / 255.0f, 0.02f);
  // The slider fill stops at 60 %.
  UiRect bar = scene.Find("ProgressSlider")->GetComponent<RectTransform>()->screenRect();
  int y = static_cast<int>(bar.center().y);
  // Samples at 50 % and 70 % fall on either side of the fill's end, well clear of its edge.
  Color filled = PixelAt(img, static_cast<int>(bar.min.x + bar.size().x * 0.5f), y);
  Color empty = PixelAt(img, static_cast<int>(bar.min.x + bar.size().x * 0.7f), y);
  EXPECT_GT(filled.g, 0.7f);
  EXPECT_LT(empty.g, 0.2f);
  // Keeps this screen size from reaching later tests.
  Screen::Reset();
}

TEST(SpriteAssets, BadSpriteFileNamesFileAndPosition) {
  namespace fs = std::filesystem;
  Scene scene;
  LoadShowcase(scene);  // registers the kind
  fs::path root = fs::temp_directory_path() / "av_ui_sprite_test";
  fs::create_directories(root / "Sprites");
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded.
  std::ofstream(root / "Sprites" / "Bad.sprite.json") << R"({"icon": "coin", "width": -3})";
  std::ofstream(root / "Sprites" / "Good.sprite.json") << R"({"icon": "star", "width": 32, "height": 16})";
  // Has to follow LoadShowcase, which points the root at the repository's content.
  Assets::Get().SetRoot(root);
  try {
    Assets::Get().Load<Sprite>("Sprites/Bad");
    // Reached only if the load did not throw.
    ADD_FAILURE() << "expected an AssetError";
  } catch (const AssetError& e) {
    EXPECT_NE(e.file().find("Bad.sprite.json"), std::string::npos);
    // The position is a path into the JSON, naming the field with the negative width.
    EXPECT_EQ(e.position(), "/width");
  }
  auto good = Assets::Get().Load<Sprite>("Sprites/Good");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->image->width, 32);
  EXPECT_EQ(good->image->height, 16);
  EXPECT_EQ(good->name, "Sprites/Good");
  // A missing file gives null, unlike a malformed one, which throws.
  EXPECT_EQ(Assets::Get().Load<Sprite>("Sprites/Missing"), nullptr);
  fs::remove_all(root);
}

}  // namespace
}  // namespace av
