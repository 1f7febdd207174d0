#pragma once
// A generic loader component kept for reuse: assets by path, numbered series, whole folders and
// JSON text assets, with a log line for each series loaded.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/duo_behaviour.h"
#include "platform/assets/assets.h"
#include "platform/assets/log.h"

namespace av {

class ComponentRegistry;

// "Template" for av::Template: the class name without its namespace.
std::string AssetTypeName(const std::type_info& type);

class AResourcesManager : public DuoBehaviour {
 public:
  bool _needUnload = false;

  // The asset of type T at `path`, or nullptr.
  template <class T>
  std::shared_ptr<const T> Load(const std::string& path) const {
    return Assets::Get().Load<T>(path);
  }

  // path + startIndex, path + (startIndex + 1), ... until one is missing; logs the count.
  template <class T>
  std::vector<std::shared_ptr<const T>> LoadIterator(const std::string& path, int startIndex) {
    std::vector<std::shared_ptr<const T>> out;
    for (long long i = startIndex;; ++i) {
      auto a = Load<T>(path + std::to_string(i));
      if (!a) break;
      out.push_back(std::move(a));
    }
    LogLoaded(path, out.size(), AssetTypeName(typeid(T)));
    return out;
  }

  // Every asset of type T directly inside the folder `path`, keyed by asset name; logs the count.
  template <class T>
  std::map<std::string, std::shared_ptr<const T>> LoadDictionary(const std::string& path) {
    std::map<std::string, std::shared_ptr<const T>> out;
    for (const std::string& assetPath : Assets::Get().List(path, AssetKindOf<T>::value)) {
      auto a = Load<T>(assetPath);
      if (!a) continue;
      out[assetPath.substr(assetPath.rfind('/') + 1)] = std::move(a);
    }
    LogLoaded(path, out.size(), AssetTypeName(typeid(T)));
    return out;
  }

  // The text asset `file` parsed as JSON into a T; nothing (and a log line) when it is missing.
  // Text that is not JSON, or JSON that does not fit T, throws AssetError.
  template <class T>
  std::optional<T> LoadJson(const std::string& file) {
    auto text = LoadTextAsset(file);
    if (!text) {
      LogInfo("[ JSON: " + file + " not found !");
      return std::nullopt;
    }
    const nlohmann::json j = Assets::ParseJsonText(text->text, file);
    try {
      return j.get<T>();
    } catch (const nlohmann::json::exception& e) {
      throw AssetError(file, "", e.what());
    }
  }

  // Asks for unused assets to be released on the next frame.
  void UnloadUnusedAssets();
  void DebugCheckNbResources(const std::string& path, int nb);

  void Update() override;

 private:
  static void LogLoaded(const std::string& path, std::size_t count, const std::string& typeName);
  std::uint64_t unloadRequestFrame_ = 0;
};

// Registers the component types of the asset loaders.
void RegisterAssetComponents(ComponentRegistry& r);

}  // namespace av
