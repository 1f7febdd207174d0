/*
 * Stores material properties by name, builds materials from parsed JSON and registers that builder
 * as an asset kind. The loader fills a material through the public setters, so a freshly loaded
 * one can already have a version above 1. It throws at the first bad value, so a partly filled
 * material never reaches the caller.
 */
#include "platform/render/material.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"
#include "platform/text/text.h"

namespace av {
namespace {
// The counter is atomic, so materials constructed on different threads get distinct ids; counting
// starts at 1.
std::uint64_t NextMaterialId() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

// Reports failure by returning false, so the caller can throw with the property's own path.
bool ReadColor(const nlohmann::json& v, Color& out) {
  if (v.is_string()) return ParseHtmlColor(v.get<std::string>(), out);
  if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    // Alpha starts at 1, so a three-number array such as [1, 0.5, 0] comes out opaque.
    float c[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_number()) return false;
      c[i] = v[i].get<float>();
    }
    out = {c[0], c[1], c[2], c[3]};
    return true;
  }
  return false;
}
}  // namespace

Material::Material() : id_(NextMaterialId()) {}
Material::Material(std::string shader) : shader_(std::move(shader)), id_(NextMaterialId()) {}

void Material::setShader(std::string s) {
  shader_ = std::move(s);
  ++version_;
}
bool Material::HasColor(std::string_view prop) const { return colors_.find(prop) != colors_.end(); }
Color Material::GetColor(std::string_view prop, Color fallback) const {
  auto it = colors_.find(prop);
  return it == colors_.end() ? fallback : it->second;
}
// Searching by view first means a key string is built only for a new property. The version rises
// even when the value is unchanged.
void Material::SetColor(std::string_view prop, const Color& c) {
  auto it = colors_.find(prop);
  if (it == colors_.end()) colors_.emplace(std::string(prop), c);
  else it->second = c;
  ++version_;
}
bool Material::HasFloat(std::string_view prop) const { return floats_.find(prop) != floats_.end(); }
float Material::GetFloat(std::string_view prop, float fallback) const {
  auto it = floats_.find(prop);
  return it == floats_.end() ? fallback : it->second;
}
void Material::SetFloat(std::string_view prop, float v) {
  auto it = floats_.find(prop);
  if (it == floats_.end()) floats_.emplace(std::string(prop), v);
  else it->second = v;
  ++version_;
}

std::shared_ptr<Material> Material::Clone() const {
  auto m = std::make_shared<Material>(*this);
  // The copy brings the source's id along, so it needs a fresh one; otherwise renderers batching
  // by id would take both materials for the same one.
  m->id_ = NextMaterialId();
  m->version_ = 1;
  return m;
}

std::shared_ptr<Material> MaterialFromJson(const nlohmann::json& j, const std::string& file) {
  if (!j.is_object()) throw AssetError(file, "/", "an object with \"shader\", \"colors\" and \"floats\"");
  // Each section is optional: an empty object yields a "lit" material without properties, at
  // version 1. Other keys are ignored.
  auto m = std::make_shared<Material>();
  if (auto it = j.find("shader"); it != j.end()) {
    if (!it->is_string()) throw AssetError(file, "/shader", "a shader name such as \"lit\"");
    static const char* kShaders[] = {"lit", "unlit", "sky", "particle"};
    std::string s = it->get<std::string>();
    bool known = false;
    for (const char* k : kShaders) known = known || s == k;
    if (!known) throw AssetError(file, "/shader", "one of \"lit\", \"unlit\", \"sky\", \"particle\"");
    m->setShader(s);
  }
  if (auto it = j.find("colors"); it != j.end()) {
    if (!it->is_object()) throw AssetError(file, "/colors", "an object of named colours");
    for (auto& [name, v] : it->items()) {
      Color c;
      if (!ReadColor(v, c))
        throw AssetError(file, "/colors/" + name, "a colour \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b, a]");
      m->SetColor(name, c);
    }
  }
  if (auto it = j.find("floats"); it != j.end()) {
    if (!it->is_object()) throw AssetError(file, "/floats", "an object of named numbers");
    for (auto& [name, v] : it->items()) {
      if (!v.is_number()) throw AssetError(file, "/floats/" + name, "a number");
      m->SetFloat(name, v.get<float>());
    }
  }
  return m;
}

void RegisterMaterialKind(Assets& assets) {
  // Makes a repeated call do nothing once the kind is present.
  if (assets.HasKind("material")) return;
  assets.RegisterKind("material", ".mat.json", true, [](const AssetSource& src) -> std::shared_ptr<const void> {
    auto m = MaterialFromJson(*src.json, src.file.string());
    // The name comes from the asset path, not the JSON, and setting it leaves the version alone.
    m->setName(src.assetPath);
    return m;
  });
}

}  // namespace av
