#include "app/state_dump.h"

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/prefs/prefs.h"

namespace av {

namespace {
const std::vector<std::string> kBuiltIn = {"prefs", "time", "frames", "objects"};

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xf];
  }
  return out;
}

bool Wanted(const std::vector<std::string>* keys, const std::string& key) {
  return !keys || std::find(keys->begin(), keys->end(), key) != keys->end();
}
}  // namespace

void StateDump::Add(std::string name, std::vector<std::string> keys, Contributor c) {
  contributors_.push_back({std::move(name), std::move(keys), std::move(c)});
}

std::vector<std::string> StateDump::Keys() const {
  std::vector<std::string> out = kBuiltIn;
  for (const Part& p : contributors_)
    for (const std::string& k : p.keys)
      if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  return out;
}

nlohmann::json StateDump::Build(Scene& scene) const { return BuildWith(scene, nullptr); }

nlohmann::json StateDump::Build(Scene& scene, const std::vector<std::string>& keys) const {
  return BuildWith(scene, &keys);
}

nlohmann::json StateDump::BuildWith(Scene& scene, const std::vector<std::string>* keys) const {
  nlohmann::json doc = nlohmann::json::object();
  if (Wanted(keys, "prefs")) {
    nlohmann::json prefs = nlohmann::json::object();
    for (const PrefsEntry& e : Prefs().Entries()) {
      // The document is UTF-8: a key or text that is not shows its other bytes escaped, and a BLOB
      // shows as {"blob": hex digits}.
      nlohmann::json& slot = prefs[EscapeNonUtf8(e.key)];
      if (const auto* i = std::get_if<std::int64_t>(&e.value))
        slot = *i;
      else if (const auto* t = std::get_if<std::string>(&e.value))
        slot = EscapeNonUtf8(*t);
      else
        slot = {{"blob", Hex(std::get<PrefsBlob>(e.value).bytes)}};
    }
    doc["prefs"] = std::move(prefs);
  }
  if (Wanted(keys, "time")) doc["time"] = scene.clock().time();
  if (Wanted(keys, "frames")) doc["frames"] = scene.clock().frameCount();
  if (Wanted(keys, "objects")) {
    std::map<std::string, int> byTag;
    for (auto& o : scene.objects())
      if (!o->destroyed() && o->activeInHierarchy()) ++byTag[o->tag()];
    doc["objects"] = byTag;
  }
  for (const Part& p : contributors_) {
    bool run = !keys || p.keys.empty();
    for (const std::string& k : p.keys) run = run || Wanted(keys, k);
    if (run) p.write(scene, doc);
  }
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
