// The "sprite" asset kind: ".sprite.json" icon descriptions drawn when first loaded.
#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"
#include "platform/ui/sprite.h"

namespace av {

void RegisterSpriteAssets(Assets& assets) {
  assets.RegisterKind("sprite", ".sprite.json", true, [](const AssetSource& src) -> std::shared_ptr<const void> {
    std::string pos, expected;
    auto desc = IconDescFromJson(*src.json, pos, expected);
    if (!desc) throw AssetError(src.file.string(), pos, expected);
    auto s = std::make_shared<Sprite>();
    s->name = src.assetPath;
    s->image = DrawIcon(*desc);
    s->border = IconBorder(*desc);
    return s;
  }, /*standalone=*/true);
}

}  // namespace av
