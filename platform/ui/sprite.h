#pragma once
// Sprites: images for screen widgets. Our icons are drawn by code (anti-aliased distance shapes) and
// described by small ".sprite.json" files under the content root:
//   {"icon": "coin", "width": 128, "height": 128, "color": "#FFC928", "secondary": "#C98A12",
//    "outline": "#5A3A10", "radius": 0.25}
// Every key but "icon" is optional; colours default per icon (white shapes are meant to be tinted).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/render/draw2d.h"
#include "platform/scene/registry.h"

namespace av {

struct Sprite {
  std::string name;                      // the asset path (or a given name)
  std::shared_ptr<const Image2D> image;  // never null for a loaded sprite
  Vec4 border{0, 0, 0, 0};               // pixels kept unstretched by sliced images: left, bottom, right, top
  float aspect() const { return image && image->height ? float(image->width) / image->height : 1.0f; }
};
template <>
struct AssetKindOf<Sprite> {
  static constexpr const char* value = "sprite";
};

enum class IconShape {
  Coin, WoodLog, Stone, Lock, VideoCamera, PointingFinger, Infinity, Star, Arrow, Check, Cross, Circle,
  RoundedRect, IslandPicture, Speaker, Phone, Gear, Bars
};
// "coin", "wood", "stone", "lock", "video", "finger", "infinity", "star", "arrow", "check", "cross",
// "circle", "panel", "island", "speaker", "phone" (a phone that buzzes), "gear", "bars" (a menu's
// three lines) (case-insensitive). The speaker and the phone drawn with "locked" are struck through.
std::optional<IconShape> IconShapeFromName(std::string_view name);
const char* IconShapeName(IconShape s);

struct IconDesc {
  IconShape shape = IconShape::Circle;
  int width = 128, height = 128;
  std::optional<Color> color, secondary, outline;  // empty: the icon's own colours
  float radius = 0.25f;                            // panel corner radius, fraction of the short side
  int variant = 0;      // the island picture's scene: 0 a palm islet, 1 meadow, 2 sand and quarry, 3 snow peaks
  bool locked = false;  // drawn in greys, darkened: a place not reached yet
};

// Draws the icon into a new image (rows bottom to top, straight alpha).
std::shared_ptr<Image2D> DrawIcon(const IconDesc& desc);
// How the shapes are measured: in tiles of pixels (the fast way the game uses), or at every pixel
// (slow; the reference the tiles must match exactly).
enum class IconDrawing { ByTiles, EveryPixel };
std::shared_ptr<Image2D> DrawIcon(const IconDesc& desc, IconDrawing how);
// The border a sliced image keeps (the rounded corners of a panel; zero for other icons).
Vec4 IconBorder(const IconDesc& desc);

// Reads a ".sprite.json" description. On bad content returns nothing and fills `errorPosition` (a
// JSON pointer such as /width) and `expected` (what should be there).
std::optional<IconDesc> IconDescFromJson(const nlohmann::json& j, std::string& errorPosition,
                                         std::string& expected);

// Registers the "sprite" asset kind (".sprite.json") with the asset database.
class Assets;
void RegisterSpriteAssets(Assets& assets);

}  // namespace av
