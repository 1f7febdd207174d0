#pragma once
// The real main scene on a copy of the game's content whose islands the tests extend with small
// building sites, purchase pads and drop zones of their own, so that the real island setup
// (SetupGame → LoadWorld) finds them, and so that ending the session and setting the island up
// again brings them back as a restart would.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "construction/structure_controller.h"
#include "core/purchase_pad.h"
#include "core/world_manager.h"
#include "platform/render/components.h"
#include "tests/session/session_fixture.h"

namespace av::testing {

// One call a pad received, in the order they came.
struct PadCall {
  int uid;
  std::string what;  // "purchase" or "upgrade"
  int level;         // upgrades: the level
  bool bySave;
};
inline std::vector<PadCall>& PadCalls() {
  static std::vector<PadCall> calls;
  return calls;
}

// A purchase pad of the tests: records what it is asked and, like the real pads, completes a
// purchase of its own kind once: a mount pad adds itself as the bought mount and switches off, an
// item pad adds its item, a worker pad adds its uid and switches off.
class TestPad : public PurchasePad {
 public:
  int uid = 0;
  InteractionType interactionType = InteractionType::Purchase_Mount;
  int level = 1;
  bool isPurchased = false;
  AV_FIELDS(TestPad, uid, interactionType)

  int PadUid() const override { return uid; }
  InteractionType PadType() const override { return interactionType; }
  void CompletePurchase(bool bySave) override {
    PadCalls().push_back({uid, "purchase", 0, bySave});
    WorldManager* w = RootManager::worldManager;
    if (isPurchased || !w) return;
    switch (interactionType) {
      case InteractionType::Purchase_Mount:
        isPurchased = true;
        w->mounts.emplace_back(uid);
        gameObject().SetActive(false);
        break;
      case InteractionType::Purchase_Item:
        isPurchased = true;
        w->items.emplace_back(EquipmentTypePrimary::Head, EquipmentTypeSecondary::Hat, uid);
        break;
      case InteractionType::Purchase_Worker:
        isPurchased = true;
        w->miscInteractions.push_back(uid);
        gameObject().SetActive(false);
        break;
      default:
        break;
    }
  }
  void UpdateUpgradeLevel(int to, bool bySave) override {
    PadCalls().push_back({uid, "upgrade", to, bySave});
    level = to;
  }
};

class WorldTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& ch : name)
      if (ch == '/') ch = '_';
    content_ = std::filesystem::temp_directory_path() / ("av_world_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(content_);
    std::filesystem::copy(std::filesystem::path(AV_SOURCE_DIR) / "content", content_,
                          std::filesystem::copy_options::recursive);
    Assets::Get().SetRoot(content_);
    ComponentRegistry::Get().Register<TestPad>("TestPad");
    PadCalls().clear();
  }
  void TearDown() override {
    SessionTest::TearDown();
    Assets::Get().SetRoot(std::filesystem::path(AV_SOURCE_DIR) / "content");
    std::filesystem::remove_all(content_);
  }

  // Adds `object` to island template `level` (before the island is loaded).
  void AddToIsland(int level, const nlohmann::json& object) {
    const auto file = content_ / "Prefabs" / "Levels" / ("Level" + std::to_string(level) + ".json");
    nlohmann::json island;
    {
      std::ifstream in(file);
      in >> island;
    }
    island["children"].push_back(object);
    std::ofstream(file) << island.dump(1);
    Assets::Get().SetRoot(content_);  // forget the island loaded before
  }

  // A site root "TestSite<uid>" at `at` with every named child and a block holder (tagged "Structure")
  // holding `wood` log blocks, then `stone` stone blocks, then one child of neither kind.
  // `unlocks` are put into its "EnableThese".
  static nlohmann::json Site(int uid, StructureType type, int wood, int stone, Vec3 at,
                             nlohmann::json unlocks = nlohmann::json::array()) {
    auto label = [](const char* name) {
      return nlohmann::json{{"name", name}, {"components", {{{"type", "TextMeshLabel"}, {"text", ""}}}}};
    };
    nlohmann::json blocks = nlohmann::json::array();
    for (int i = 0; i < wood; ++i) blocks.push_back({{"name", "Log" + std::to_string(i)}, {"tag", "BuildingWood"}});
    for (int i = 0; i < stone; ++i) blocks.push_back({{"name", "Stone" + std::to_string(i)}, {"tag", "BuildingStone"}});
    blocks.push_back({{"name", "Decor"}});
    return {{"name", "TestSite" + std::to_string(uid)},
            {"position", {at.x, at.y, at.z}},
            {"children",
             {{{"name", "Holder"},
               {"tag", "Structure"},
               {"components",
                {{{"type", "StructureController"}, {"structureType", std::string(EnumName(type))}, {"uid", uid}},
                 {{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {3, 2, 3}}}}},
               {"children", blocks}},
              {{"name", "VFX"}, {"components", {{{"type", "ParticleSystem"}, {"playOnAwake", false}}}}},
              label("BuildingName"),
              label("CompletedText"),
              {{"name", "Makyaj"}},
              {{"name", "ConstructionSite"}},
              {{"name", "WoodIcon"}},
              {{"name", "StoneIcon"}},
              label("TextWood"),
              label("TextStone"),
              {{"name", "Collision"}},
              {{"name", "SpawnPoint"}},
              {{"name", "EnableThese"}, {"children", unlocks}}}}};
  }
  static nlohmann::json Pad(int uid, InteractionType type, bool active = true) {
    return {{"name", "Pad" + std::to_string(uid)},
            {"tag", "InteractionZone"},
            {"active", active},
            {"components", {{{"type", "TestPad"}, {"uid", uid}, {"interactionType", std::string(EnumName(type))}}}}};
  }
  static nlohmann::json DropZone(const std::string& name, int pieces) {
    nlohmann::json j = {{"name", name}, {"tag", "DropZone"}, {"children", nlohmann::json::array()}};
    for (int i = 0; i < pieces; ++i) j["children"].push_back({{"name", "Piece" + std::to_string(i)}});
    return j;
  }

  void StoreText(const std::string& key, const std::string& v) { Prefs().SetString(key, v); }
  static std::string Stored(const std::string& key) { return Prefs().GetString(key, "<absent>"); }

  WorldManager& World() { return *RootManager::worldManager; }
  StructureController& SiteOf(int uid) {
    for (StructureController* s : World().structures)
      if (s && s->uid == uid) return *s;
    ADD_FAILURE() << "no site " << uid;
    throw std::runtime_error("no site");
  }
  // The tests' own sites (the island's own sites are listed too), in list order.
  std::vector<StructureController*> MySites() {
    std::vector<StructureController*> out;
    for (StructureController* s : World().structures)
      if (s && s->Root().gameObject().name().rfind("TestSite", 0) == 0) out.push_back(s);
    return out;
  }
  // The entries of a stored "structures" text whose uid is one of `uids`, in stored order.
  static std::string EntriesOf(const std::string& text, const std::vector<int>& uids) {
    std::string out;
    std::size_t at = 0;
    while (at <= text.size() && !text.empty()) {
      const std::size_t comma = std::min(text.find(',', at), text.size());
      const std::string entry = text.substr(at, comma - at);
      const std::size_t dash = entry.find('-');
      if (dash != std::string::npos) {
        const int uid = std::atoi(entry.c_str() + dash + 1);
        if (std::find(uids.begin(), uids.end(), uid) != uids.end()) out += (out.empty() ? "" : ",") + entry;
      }
      at = comma + 1;
    }
    return out;
  }
  static std::size_t EntryCount(const std::string& text) {
    return text.empty() ? 0 : static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
  }
  TestPad& PadOf(int uid) {
    for (PurchasePad* p : World().interactionZones)
      if (auto* t = dynamic_cast<TestPad*>(p); t && t->PadUid() == uid) return *t;
    ADD_FAILURE() << "no pad " << uid;
    throw std::runtime_error("no pad");
  }
  // The tests' own pads the world lists (the island's real pads aside).
  std::size_t TestPadsListed() {
    std::size_t n = 0;
    for (PurchasePad* p : World().interactionZones) n += dynamic_cast<TestPad*>(p) != nullptr;
    return n;
  }
  // The names of the site's blocks that show.
  static std::vector<std::string> Shown(StructureController& s) {
    std::vector<std::string> out;
    for (Transform* c : s.transform().children())
      if (c->gameObject().activeSelf()) out.push_back(c->gameObject().name());
    return out;
  }
  static GameObject& Named(StructureController& s, const char* name) { return s.Root().Find(name)->gameObject(); }
  static std::string Text(StructureController& s, const char* name) {
    return Named(s, name).GetComponent<TextMeshLabel>()->text;
  }
  std::vector<PadCall> CallsOf(const std::string& what) const {
    std::vector<PadCall> out;
    for (const PadCall& c : PadCalls())
      if (c.what == what) out.push_back(c);
    return out;
  }

  // Ends the session and sets the same island up again after the level manager's pause, as a
  // restart of the game on the same store would.
  void Rebuild() {
    gameplay->EndSession();
    Step();
    gameplay->SetupGame(levels->realLevel());
    Step();
  }

 private:
  std::filesystem::path content_;
};

}  // namespace av::testing
