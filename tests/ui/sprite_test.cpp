#include <gtest/gtest.h>

#include <tuple>

#include <nlohmann/json.hpp>

#include "platform/ui/sprite.h"

namespace av {
namespace {

int Alpha(const Image2D& img, float fx, float fy) {  // fractions of the size, y up
  int x = std::min(img.width - 1, static_cast<int>(fx * img.width));
  int y = std::min(img.height - 1, static_cast<int>(fy * img.height));
  return img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4 + 3];
}

TEST(DrawIcon, EveryIconHasInkInsideAndClearCorners) {
  for (int s = 0; s <= static_cast<int>(IconShape::IslandPicture); ++s) {
    IconDesc d;
    d.shape = static_cast<IconShape>(s);
    d.width = d.height = 64;
    auto img = DrawIcon(d);
    ASSERT_EQ(img->rgba.size(), 64u * 64 * 4);
    int opaque = 0, partial = 0;
    for (std::size_t i = 3; i < img->rgba.size(); i += 4) {
      opaque += img->rgba[i] == 255;
      partial += img->rgba[i] > 0 && img->rgba[i] < 255;
    }
    EXPECT_GT(opaque, 64 * 64 / 20) << IconShapeName(d.shape);
    EXPECT_GT(partial, 0) << IconShapeName(d.shape) << " has no anti-aliased edge";
    if (d.shape != IconShape::RoundedRect && d.shape != IconShape::IslandPicture) {
      EXPECT_EQ(Alpha(*img, 0, 0), 0) << IconShapeName(d.shape);
      EXPECT_EQ(Alpha(*img, 0.99f, 0.99f), 0) << IconShapeName(d.shape);
    }
  }
}

TEST(DrawIcon, ShapesAreWhereTheyShouldBe) {
  IconDesc d;
  d.width = d.height = 100;
  d.shape = IconShape::Circle;
  auto circle = DrawIcon(d);
  EXPECT_EQ(Alpha(*circle, 0.5f, 0.5f), 255);
  EXPECT_EQ(Alpha(*circle, 0.05f, 0.05f), 0);
  // The arrow points right: ink at the right middle, none at the right top.
  d.shape = IconShape::Arrow;
  auto arrow = DrawIcon(d);
  EXPECT_EQ(Alpha(*arrow, 0.85f, 0.5f), 255);
  EXPECT_EQ(Alpha(*arrow, 0.85f, 0.9f), 0);
  // The finger points up: ink high in the left-middle column, none at the top right.
  d.shape = IconShape::PointingFinger;
  auto finger = DrawIcon(d);
  EXPECT_EQ(Alpha(*finger, 0.44f, 0.85f), 255);
  EXPECT_EQ(Alpha(*finger, 0.85f, 0.85f), 0);
  // A panel fills its corners' inside but not the very corner when rounded.
  d.shape = IconShape::RoundedRect;
  d.width = 200;
  d.radius = 0.25f;
  auto panel = DrawIcon(d);
  EXPECT_EQ(panel->width, 200);
  EXPECT_EQ(Alpha(*panel, 0.5f, 0.5f), 255);
  EXPECT_EQ(Alpha(*panel, 0.0f, 0.0f), 0);
  EXPECT_EQ(Alpha(*panel, 0.2f, 0.5f), 255);
  // Colours given replace the icon's own.
  d.shape = IconShape::Circle;
  d.width = 100;
  d.color = Color(1, 0, 0, 1);
  auto red = DrawIcon(d);
  std::size_t mid = (50 * 100 + 50) * 4;
  EXPECT_EQ(red->rgba[mid], 255);
  EXPECT_EQ(red->rgba[mid + 1], 0);
}

// Tiles are skipped or filled from one distance at their centre: every icon, in every variant and
// at sizes whose edge tiles are partial, must come out byte for byte as when each pixel is measured.
TEST(DrawIcon, TilesGiveExactlyThePixelByPixelImage) {
  for (int shape = 0; shape <= static_cast<int>(IconShape::Bars); ++shape)
    for (int variant = 0; variant < 4; ++variant)
      for (const auto& [w, h, locked] : {std::tuple{128, 128, false}, {37, 61, true}, {250, 96, false}}) {
        IconDesc d;
        d.shape = static_cast<IconShape>(shape);
        d.variant = variant;
        d.width = w;
        d.height = h;
        d.locked = locked;
        const auto tiled = DrawIcon(d, IconDrawing::ByTiles);
        const auto exact = DrawIcon(d, IconDrawing::EveryPixel);
        ASSERT_EQ(tiled->rgba.size(), exact->rgba.size());
        EXPECT_TRUE(tiled->rgba == exact->rgba)
            << IconShapeName(d.shape) << " variant " << variant << " at " << w << "x" << h;
      }
}

TEST(IconDescFromJson, ReadsFieldsAndNamesTheBadOne) {
  std::string pos, expected;
  auto d = IconDescFromJson(nlohmann::json::parse(R"({"icon": "Coin", "width": 96, "height": 48,
      "color": "#FF0000", "outline": "black", "radius": 0.1})"), pos, expected);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->shape, IconShape::Coin);
  EXPECT_EQ(d->width, 96);
  EXPECT_EQ(d->height, 48);
  EXPECT_EQ(d->color, Color(1, 0, 0, 1));
  EXPECT_EQ(d->outline, Color(0, 0, 0, 1));
  EXPECT_FALSE(d->secondary);
  EXPECT_FLOAT_EQ(d->radius, 0.1f);

  struct Case {
    const char* json;
    const char* pos;
    const char* expectedPart;
  } cases[] = {
      {R"([1, 2])", "", "object"},
      {R"({"width": 10})", "/icon", "coin"},
      {R"({"icon": "dragon"})", "/icon", "one of"},
      {R"({"icon": "star", "width": 0})", "/width", "1 to 2048"},
      {R"({"icon": "star", "height": 12.5})", "/height", "whole number"},
      {R"({"icon": "star", "color": "#12"})", "/color", "colour"},
      {R"({"icon": "star", "secondary": 5})", "/secondary", "colour"},
      {R"({"icon": "panel", "radius": 2})", "/radius", "0 to 0.5"},
  };
  for (const auto& c : cases) {
    pos = expected = "?";
    EXPECT_FALSE(IconDescFromJson(nlohmann::json::parse(c.json), pos, expected)) << c.json;
    EXPECT_EQ(pos, c.pos) << c.json;
    EXPECT_NE(expected.find(c.expectedPart), std::string::npos) << c.json << ": " << expected;
  }
}

}  // namespace
}  // namespace av
