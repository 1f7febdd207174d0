#pragma once
// The content root and loading of assets by asset path.
//
// Every asset lives under the content root as a file named after its asset path plus the extension
// of its kind: the template "Prefabs/Levels/Level1" is content/Prefabs/Levels/Level1.json, the
// material "Materials/Grass" is content/Materials/Grass.mat.json, the text "Util/EnemyNames" is
// content/Util/EnemyNames.txt. A module that owns a kind registers its loader once (render:
// materials, audio: clips, ui: sprites); Load<T> finds the kind through AssetKindOf<T>.
//
// Asset paths are relative, use '/', and can never leave the content root ('..', absolute paths,
// backslashes and links pointing outside are refused as "not found").
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/registry.h"

namespace av {

// A content file that exists but cannot be used: names the file, the position (line:column for
// syntax errors, a JSON pointer such as /children/3/components/0/speed for content errors) and what
// was expected there.
class AssetError : public std::runtime_error {
 public:
  AssetError(std::string file, std::string position, std::string expected);
  const std::string& file() const { return file_; }
  const std::string& position() const { return position_; }
  const std::string& expected() const { return expected_; }

 private:
  std::string file_, position_, expected_;
};

// What a loader gets: the asset path, the file, and its contents (parsed when the kind is JSON).
struct AssetSource {
  std::string assetPath;
  std::filesystem::path file;
  const nlohmann::json* json = nullptr;  // JSON kinds
  std::string text;                      // text kinds (and the raw text of JSON kinds)
};

class Assets {
 public:
  using Loader = std::function<std::shared_ptr<const void>(const AssetSource&)>;

  static Assets& Get();

  void SetRoot(std::filesystem::path contentRoot);
  const std::filesystem::path& root() const { return root_; }

  // Registers the loader of a kind. `extension` includes the dot (".mat.json"); `json` says whether
  // the file is parsed before the loader is called. A `standalone` loader makes its asset from its
  // source alone (it loads no other asset and touches no shared state): Prefetch may run it on a
  // worker thread.
  void RegisterKind(std::string kind, std::string extension, bool json, Loader loader, bool standalone = false);
  bool HasKind(std::string_view kind) const;
  // Forgets a kind and its cached assets (tools and tests).
  void UnregisterKind(std::string_view kind);

  // The file for an asset path of that kind, or nothing when the path is unsafe or no file exists.
  std::optional<std::filesystem::path> Resolve(std::string_view assetPath, std::string_view kind) const;
  // Loads (once; later calls return the cached asset) or returns nullptr when there is no such file.
  // A file that exists but is malformed throws AssetError.
  std::shared_ptr<const void> LoadKind(std::string_view assetPath, std::string_view kind);
  template <class T>
  std::shared_ptr<const T> Load(std::string_view assetPath) {
    return std::static_pointer_cast<const T>(LoadKind(assetPath, AssetKindOf<T>::value));
  }
  // Starts making every asset of a standalone kind directly inside `folder` on worker threads (icons
  // drawn, sounds synthesized while the window opens); Load then takes each from there, waiting for
  // it if a worker is making it (one no worker has started yet is made by the Load itself), and a
  // malformed file throws there as it would have. Assets already
  // cached or already under way are skipped; other kinds are ignored.
  void Prefetch(std::string_view folder, std::string_view kind);
  // Waits for the worker threads (SetRoot and UnregisterKind wait too); what they made stays ready.
  void FinishPrefetch();
  // Asset paths of that kind directly inside `folder`, sorted by name.
  std::vector<std::string> List(std::string_view folder, std::string_view kind) const;
  // Forgets cached assets nobody else holds.
  void ReleaseUnused();
  // Number of assets in the cache.
  std::size_t cachedCount() const { return cache_.size(); }

  // Objects and arrays in a content file nest at most this deep.
  static constexpr std::size_t kMaxJsonDepth = 1000;
  // Parses a JSON file; throws AssetError naming line:column and what was expected (also for a
  // number beyond the range of a double, or nesting deeper than kMaxJsonDepth).
  static nlohmann::json ParseJsonFile(const std::filesystem::path& file);
  static nlohmann::json ParseJsonText(std::string_view text, const std::string& fileForErrors);

 private:
  struct Kind {
    std::string extension;
    bool json;
    Loader loader;
    bool standalone = false;
  };
  struct Prefetched;
  static std::shared_ptr<const void> Make(const Kind& kind, const std::string& assetPath,
                                          const std::filesystem::path& file);
  std::filesystem::path root_;
  std::map<std::string, Kind, std::less<>> kinds_;
  std::map<std::string, std::shared_ptr<const void>, std::less<>> cache_;  // "kind:path"
  std::shared_ptr<Prefetched> prefetch_;  // work handed to the worker threads, "kind:path"
};

// True when `assetPath` is a safe relative asset path (no '..', no absolute path, no backslash).
bool IsSafeAssetPath(std::string_view assetPath);

// A text asset (kind "text", extension ".txt").
struct TextAsset {
  std::string text;
};
template <>
struct AssetKindOf<TextAsset> {
  static constexpr const char* value = "text";
};
// The text asset at `assetPath`, or nullptr when there is none.
std::shared_ptr<const TextAsset> LoadTextAsset(std::string_view assetPath);

}  // namespace av

#include "platform/assets/template.h"
