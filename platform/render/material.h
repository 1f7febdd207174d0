#pragma once
// Materials: a shader name plus named colour and float properties ("_Color", "_Color1", "_Progress").
//
// A material file is content/<path>.mat.json:
//   { "shader": "lit", "colors": { "_Color": "#5FBF4A" }, "floats": { "_Glossiness": 0.2 } }
// Colours are "#RRGGBB", "#RRGGBBAA" or [r, g, b(, a)] with components 0..1. Shaders: "lit" (sun and
// ambient light, fog), "unlit" (flat colour, fog), "sky" (vertical gradient from "_Color1" at the
// bottom to "_Color2" at the top), "particle" (soft round sprites, alpha blended). A "_Color" with
// alpha below 1 is drawn transparent.
//
// Materials loaded from content are shared: changing one changes every renderer using it. A renderer
// that changes its own material gets a copy of its own (MeshRenderer::material()).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/math.h"
#include "platform/scene/registry.h"

namespace av {

class Assets;

class Material {
 public:
  Material();
  explicit Material(std::string shader);

  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  const std::string& shader() const { return shader_; }
  void setShader(std::string s);

  // "_Color", white when unset.
  Color color() const { return GetColor("_Color"); }
  void setColor(const Color& c) { SetColor("_Color", c); }

  bool HasColor(std::string_view prop) const;
  Color GetColor(std::string_view prop, Color fallback = Color::White()) const;
  void SetColor(std::string_view prop, const Color& c);
  bool HasFloat(std::string_view prop) const;
  float GetFloat(std::string_view prop, float fallback = 0) const;
  void SetFloat(std::string_view prop, float v);
  const std::map<std::string, Color, std::less<>>& colors() const { return colors_; }
  const std::map<std::string, float, std::less<>>& floats() const { return floats_; }

  // A copy with a new identity (renderers batch by identity).
  std::shared_ptr<Material> Clone() const;
  std::uint64_t id() const { return id_; }
  std::uint64_t version() const { return version_; }  // bumps on every change
  bool transparent() const { return color().a < 0.999f || shader_ == "particle"; }

 private:
  std::string name_, shader_ = "lit";
  std::map<std::string, Color, std::less<>> colors_;
  std::map<std::string, float, std::less<>> floats_;
  std::uint64_t id_;
  std::uint64_t version_ = 1;
};

template <>
struct AssetKindOf<Material> {
  static constexpr const char* value = "material";
};

// Builds a material from its JSON. Throws AssetError (file, JSON pointer, what was expected) for a
// malformed document.
std::shared_ptr<Material> MaterialFromJson(const nlohmann::json& j, const std::string& fileForErrors);
// Registers the "material" kind (".mat.json") with the asset database.
void RegisterMaterialKind(Assets& assets);

// Materials loaded as shared assets are handed out read-only; changing a shared material on purpose
// (a level's sky colours, a fade of every stone) goes through this.
inline std::shared_ptr<Material> MutableShared(const std::shared_ptr<const Material>& m) {
  return std::const_pointer_cast<Material>(m);
}

}  // namespace av
