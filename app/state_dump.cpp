#include "app/state_dump.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/prefs/prefs.h"

namespace av {

void StateDump::Add(std::string name, Contributor c) { contributors_.emplace_back(std::move(name), std::move(c)); }

nlohmann::json StateDump::Build(Scene& scene) const {
  nlohmann::json doc = nlohmann::json::object();
  nlohmann::json prefs = nlohmann::json::object();
  for (const PrefsEntry& e : Prefs().Entries()) {
    if (const auto* i = std::get_if<std::int64_t>(&e.value))
      prefs[e.key] = *i;
    else
      prefs[e.key] = std::get<std::string>(e.value);
  }
  doc["prefs"] = std::move(prefs);
  doc["time"] = scene.clock().time();
  doc["frames"] = scene.clock().frameCount();
  std::map<std::string, int> byTag;
  for (auto& o : scene.objects())
    if (!o->destroyed() && o->activeInHierarchy()) ++byTag[o->tag()];
  doc["objects"] = byTag;
  for (auto& [name, c] : contributors_) c(scene, doc);
  return doc;
}

bool StateDump::Write(Scene& scene, const std::string& file, std::string& error) const {
  const std::string text = Build(scene).dump(2) + "\n";
  const std::filesystem::path path(file);
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot write the state dump to '" + file + "'";
      return false;
    }
    out << text;
    if (!out.flush()) {
      error = "cannot write the state dump to '" + file + "'";
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    error = "cannot write the state dump to '" + file + "': " + ec.message();
    return false;
  }
  return true;
}

}  // namespace av
