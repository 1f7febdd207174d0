/*
 * Enters the trees, rocks, farms and goods buildings in the component registry under fixed names,
 * and fills the function slots through which collectors, interactors and building sites reach
 * them. Each slot gets a lambda that looks up the wanted component from the object it is handed
 * and goes on only if it finds one. The rest of the code starts the island's spawn points and
 * writes the state of sources and goods into a JSON object that the dump functions share, each
 * adding its own keys.
 */
#include "sources/register.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "character/char_collector.h"
#include "character/char_interactor.h"
#include "construction/structure_controller.h"
#include "platform/physics/physics.h"
#include "sources/dig_zone_controller.h"
#include "sources/drop_zone_controller.h"
#include "sources/farm_controller.h"
#include "sources/goods_common.h"
#include "sources/market_controller.h"
#include "sources/mine_cart_controller.h"
#include "sources/respawner.h"
#include "sources/smelter_controller.h"
#include "sources/stone_controller.h"
#include "sources/tree_controller.h"
#include "sources/tree_swinger.h"

namespace av {

// The lambdas capture nothing: what they work on arrives as arguments, so the slots keep no
// pointer to a scene object that could go stale.
void RegisterSourcesComponents(ComponentRegistry& r) {
  r.Register<TreeController>("TreeController");
  r.Register<Respawner>("Respawner");
  r.Register<StoneController>("StoneController");
  r.Register<Pickaxe>("Pickaxe");
  r.Register<TreeSwinger>("TreeSwinger");
  CollectorLinks::bindToTree = [](GameObject& source, CharCollector& c) {
    if (auto* t = source.GetComponent<TreeController>()) t->BindToTree(c);
  };
  CollectorLinks::bindToStone = [](GameObject& source, CharCollector& c) {
    if (auto* s = source.GetComponent<StoneController>()) s->BindToStone(c);
  };
  CollectorLinks::setPickaxeMining = [](GameObject& item, bool mining) {
    if (auto* p = item.GetComponentInChildren<Pickaxe>(true)) p->IsMining = mining;
  };

  // The goods: market, drop zones, the gold mine's cart and the smelter.
  r.Register<MarketController>("MarketController");
  r.Register<DropZoneController>("DropZoneController");
  r.Register<MineCartController>("MineCartController");
  r.Register<ProgressFill>("ProgressFill");
  r.Register<SmelterController>("SmelterController");
  r.Register<CoinPiece>("CoinPiece");
  CollectorLinks::dropResources = [](GameObject& dropZone, CraftResourceList& resources, CharCollector& c) {
    if (auto* z = dropZone.GetComponent<DropZoneController>()) z->DropResources(resources, c);
  };
  CollectorLinks::storageResourceTaken = [](GameObject& storage, CraftResource& piece) {
    if (auto* z = storage.GetComponent<DropZoneController>()) z->ResourceTaken(piece);
  };
  CollectorLinks::mineCartResourceTaken = [](Transform& cart, CraftResource& piece) {
    if (auto* m = cart.gameObject().GetComponent<MineCartController>()) m->ResourceTaken(piece);
  };
  // Marks the coin first, whether or not a smelter owns it. The result tells the caller if a
  // smelter was found above the coin; that search goes through the coin's parents, so the call has
  // to come while the coin still hangs under its smelter.
  CollectorLinks::smelterCoinTaken = [](GameObject& coin) {
    MarkCoinTaken(coin);
    SmelterController* s = coin.GetComponentInParent<SmelterController>();
    if (!s) return false;
    s->CoinTaken(coin);
    return true;
  };
  // The smelter is searched for from the volume upwards, so the volume may be a child of the
  // smelter's object. DropResources erases the gold directly from the character's own list, which
  // is why the back is rearranged only afterwards.
  InteractorLinks::smelterDropResources = [](GameObject& volume, CharCollector& c) {
    SmelterController* s = volume.GetComponentInParent<SmelterController>();
    if (!s) return;
    s->DropResources(c.resources);
    // The back closes the gaps the gold pieces left.
    c.OrganiseBackpack();
  };
  // A null point clears the cart's reference instead of leaving an earlier one in place.
  ConstructionLinks::setupMineCart = [](GameObject& cart, Transform* dropPoint, Transform* infoPoint) {
    auto* m = cart.GetComponent<MineCartController>();
    if (!m) return;
    m->cartDropPointTransform = dropPoint ? &dropPoint->gameObject() : nullptr;
    m->mineInfoPoint = infoPoint ? &infoPoint->gameObject() : nullptr;
  };

  // Farms and dig zones.
  r.Register<FarmController>("FarmController");
  r.Register<PlantField>("PlantField");
  r.Register<CropController>("CropController");
  r.Register<PlantSeeder>("PlantSeeder");
  r.Register<DigZoneController>("DigZoneController");
  r.Register<Shovel>("Shovel");
  // Null means that the site has no farm or that the farm's object has no box collider, so the
  // caller has to check the result.
  ConstructionLinks::farmTrigger = [](Transform& siteRoot) -> Collider* {
    auto* farm = siteRoot.gameObject().GetComponentInChildren<FarmController>(true);
    return farm ? farm->GetComponent<BoxCollider>() : nullptr;
  };
}

// Spawn points are found by tag, not by component: a Respawner on an object without the tag
// "Respawner" is passed over, and a tagged object without the component is ignored.
void InitialSpawnAll(Scene& scene) {
  for (GameObject* g : scene.FindGameObjectsWithTag("Respawner"))
    if (auto* r = g->GetComponent<Respawner>()) r->InitialSpawn();
}

namespace {
// Three plain numbers in braces become a JSON array, [x, y, z], not an object.
nlohmann::json Position(const Transform& t) {
  const Vec3 p = t.position();
  return {p.x, p.y, p.z};
}
}  // namespace

// Trees and rocks are listed by their spawn point, in the island's order, so that a tree that grows
// back keeps its place in the list; sources of no spawn point follow in creation order.
template <class T>
std::vector<T*> BySpawnPoint(Scene& scene, const std::unordered_map<const Respawner*, std::size_t>& order) {
  std::vector<T*> found = scene.FindComponents<T>();
  auto key = [&](const T* c) {
    auto it = order.find(c->mySpawner.get());
    // A source without a listed spawn point gets order.size(), one more than the highest index,
    // and so sorts last. With three spawn points, sources keyed 2, none and 0 get 2, 3 and 0 and
    // come out as 0, 2, none. The stable sort keeps sources with equal keys in the order the
    // search gave.
    return it == order.end() ? order.size() : it->second;
  };
  std::stable_sort(found.begin(), found.end(), [&](const T* a, const T* b) { return key(a) < key(b); });
  return found;
}

void DumpSources(Scene& scene, nlohmann::json& out) {
  std::unordered_map<const Respawner*, std::size_t> order;
  // The size is read before the insertion, so the spawn points are numbered 0, 1, 2 and so on in
  // search order.
  for (Respawner* r : scene.FindComponents<Respawner>()) order.emplace(r, order.size());
  nlohmann::json trees = nlohmann::json::array();
  // "standing" depends on the kind: a New tree stands while its treefull object exists, whatever
  // its hit points, and a Legacy tree while it has hit points left.
  for (TreeController* t : BySpawnPoint<TreeController>(scene, order))
    trees.push_back({{"name", t->gameObject().name()},
                     {"position", Position(t->transform())},
                     {"kind", t->treeType == TreeType::New ? "New" : "Legacy"},
                     {"hp", t->treeHP},
                     {"standing", t->treeType == TreeType::New ? t->treefull.get() != nullptr : t->treeHP > 0},
                     {"product", t->isWithProduct}});
  nlohmann::json rocks = nlohmann::json::array();
  for (StoneController* s : BySpawnPoint<StoneController>(scene, order)) {
    nlohmann::json r = {{"name", s->gameObject().name()},
                        {"position", Position(s->transform())},
                        {"kind", s->stoneType == StoneType::New ? "New" : "Legacy"},
                        {"hp", s->stoneHP}};
    // Only New rocks get this key, as StoneController::Start collects loose pieces for them alone.
    if (s->stoneType == StoneType::New) r["pieces"] = s->stoneParts.size();
    rocks.push_back(std::move(r));
  }
  out["trees"] = std::move(trees);
  out["rocks"] = std::move(rocks);
}

void DumpGoods(Scene& scene, nlohmann::json& out) {
  DumpMarkets(scene, out);
  DumpCoins(scene, out);
  DumpDropZones(scene, out);
  DumpMineCarts(scene, out);
  DumpSmelters(scene, out);
}

}  // namespace av
