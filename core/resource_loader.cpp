/*
 * Loads assets by path through one helper that asks Assets for a given kind, then casts the
 * untyped result. Templates, materials and clips throw when absent, while images fall back to a
 * default.
 */
#include "core/resource_loader.h"

#include "platform/assets/assets.h"

namespace av {
namespace {

constexpr const char* kNotFound = "...no file found - please check the configuration";

std::shared_ptr<const void> Load(const std::string& path, const char* kind) {
  return Assets::Get().LoadKind(path, kind);
}

}  // namespace

std::shared_ptr<const Template> ResourceLoader::LoadPrefab(const std::string& path) {
  auto a = Load(path, "template");
  if (!a) throw FileNotFoundError(kNotFound, path);
  // The cast is unchecked, so the kind text passed to Load must match the type named here.
  return std::static_pointer_cast<const Template>(a);
}

std::shared_ptr<const Material> ResourceLoader::LoadMaterial(const std::string& path) {
  auto a = Load(path, "material");
  if (!a) throw FileNotFoundError(kNotFound, path);
  return std::static_pointer_cast<const Material>(a);
}

std::shared_ptr<const AudioClip> ResourceLoader::LoadAudioClip(const std::string& path) {
  auto a = Load(path, "clip");
  if (!a) throw FileNotFoundError(path + kNotFound, path);
  return std::static_pointer_cast<const AudioClip>(a);
}

std::shared_ptr<const Sprite> ResourceLoader::LoadImage(const std::string& path) {
  auto a = Load(path, "sprite");
  // The default can be absent too; the cast then passes on null, so callers must test the result.
  if (!a) a = Load(kDefaultImage, "sprite");
  return std::static_pointer_cast<const Sprite>(a);
}

}  // namespace av
