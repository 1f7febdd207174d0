#pragma once
// The real game with pads of the real templates added to island 1, away from the player, and the
// publisher's adverts finishing at once unless a test says otherwise.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "character/char_collector.h"
#include "character/char_equipments.h"
#include "character/char_interactor.h"
#include "construction/interaction_zone.h"
#include "core/best_ad_manager.h"
#include "platform/sdk/publisher.h"
#include "services/audio_manager.h"
#include "tests/world/world_fixture.h"
#include "ui/gui_manager.h"
#include "ui/pop_up_controller.h"

namespace av::testing {

class PurchasesTest : public WorldTest {
 protected:
  // A pad of template `tmpl` named `name` at `x` on a strip of ground far from the player, with the
  // given InteractionZone fields.
  void AddPad(const std::string& tmpl, const std::string& name, float x, nlohmann::json fields, int island = 1) {
    fields["type"] = "InteractionZone";
    AddToIsland(island, {{"template", tmpl}, {"name", name}, {"position", {x, 0, -40}}, {"components", {fields}}});
  }
  void Load() {
    LoadMain();
    GamePublisher()->ads.SetWatchMode(AdWatchMode::FinishAtOnce);
    Run(2.5);  // the first rewarded advert is ready
  }
  // The pad named `name` on the island, shown or not.
  InteractionZone& Zone(const std::string& name) {
    if (GameObject* w = gameplay->world.get())
      for (InteractionZone* z : w->GetComponentsInChildren<InteractionZone>(true))
        if (z->gameObject().name() == name) return *z;
    ADD_FAILURE() << "no pad " << name;
    throw std::runtime_error("no pad");
  }
  CharCollector& Collector() { return *gameplay->collector.get(); }
  void SetCoins(int n) { Collector().coin = n; }
  PopUpController* Popup() {
    GameObject* p = gui->activePopUp.get();
    return p ? p->GetComponent<PopUpController>() : nullptr;
  }
  std::string PopupHeader() { return Popup() ? Popup()->header->text : std::string("<none>"); }
  bool PopupShowsVideo() { return Popup() && Popup()->vidIcon && Popup()->vidIcon->activeInHierarchy(); }
  std::string LastPopText() { return gui->popTextsShown().empty() ? std::string() : gui->popTextsShown().back(); }
  // The sound effects played since the start, by name.
  std::vector<std::string> Sounds() {
    std::vector<std::string> out;
    if (auto* a = RootManager::audioManager)
      for (auto& p : a->played()) out.push_back(p.name);
    return out;
  }
  int CountOf(const std::vector<std::string>& v, const std::string& what) {
    return static_cast<int>(std::count(v.begin(), v.end(), what));
  }
  // Enters the pad and waits for the popup to start.
  void Enter(InteractionZone& z) {
    z.InteractWith(Collector());
    Step();
  }
};

}  // namespace av::testing
