#pragma once
// The game's static loader for templates, materials, audio clips and sprites by asset path.
#include <memory>
#include <stdexcept>
#include <string>

namespace av {

class Template;
class Material;   // render module, kind "material"
struct AudioClip; // audio module, kind "clip"
struct Sprite;    // ui module, kind "sprite"

// A template, material or audio clip that the content does not have.
// The loader's error. Its message is the game's own text; `path()` names the asset that was asked
// for, so whoever reports the error can say which one.
class FileNotFoundError : public std::runtime_error {
 public:
  explicit FileNotFoundError(const std::string& message, std::string path = {})
      : std::runtime_error(message), path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class ResourceLoader {
 public:
  ResourceLoader() = delete;

  static constexpr const char* kDefaultImage = "Canvas/LevelImages/DefaultImg";

  // Each throws FileNotFoundError when there is no asset of that kind at `path` (also when no module
  // registered the kind); a file that exists but is malformed throws AssetError.
  static std::shared_ptr<const Template> LoadPrefab(const std::string& path);
  static std::shared_ptr<const Material> LoadMaterial(const std::string& path);
  static std::shared_ptr<const AudioClip> LoadAudioClip(const std::string& path);
  // The sprite at `path`, else the default level image, else nullptr.
  static std::shared_ptr<const Sprite> LoadImage(const std::string& path);
};

}  // namespace av
