/*
 * Applies a milestone's object changes in list order and reports the outcome. ProcessTutorial
 * records completion in the component's own step list; DumpTutorial reaches that component through
 * the gameplay manager and reads the flags beside the objects' live transforms. Tweens are only
 * started here, so a dump can show a completed step whose objects are still moving.
 */
#include "ui/player_tutorial.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/game_play_manager.h"
#include "platform/tween/tween.h"

namespace av {

namespace {

// The target with every component that is exactly 0 taken from `current`.
Vec3 KeepZeros(const Vec3& target, const Vec3& current) {
  // Target (0, 2, 0) with current (5, 1, 3) gives (5, 2, 3), so an entry can't ask for a
  // coordinate of exactly 0 this way.
  return {target.x == 0 ? current.x : target.x, target.y == 0 ? current.y : target.y,
          target.z == 0 ? current.z : target.z};
}

}  // namespace

void PlayerTutorial::ProcessTutorial(const std::string& tutName, bool instant) {
  auto step = std::find_if(PlayerTutorials.begin(), PlayerTutorials.end(),
                           [&](const Tutorials& t) { return t.tutorialName == tutName; });
  if (step == PlayerTutorials.end() || step->isCompleted) return;
  for (const TutorialEnables& e : step->checkThese) {
    GameObject* o = e.enableObject.get();
    if (!o) continue;
    if (!e.isAnimating) {
      o->SetActive(e.enableOrDisable);
      continue;
    }
    float duration = e.animDuration, delay = e.animDelay;
    // Only a replay sets the active flag of an animated entry; in live play the entry changes just
    // its position or scale.
    if (instant) {
      o->SetActive(e.enableOrDisable);
      duration = 0;
      delay = 0;
    }
    Transform& t = o->transform();
    if (e.posOrScale) {
      const Vec3 target = KeepZeros(e.vector3, t.localPosition());
      // A zero duration writes the value directly, so animDelay has no effect then.
      if (duration != 0)
        Tweens::LocalMove(t, target, duration).SetDelay(delay).SetEase(Ease::InOutSine);
      else
        t.setLocalPosition(target);
    } else {
      // Hiding shrinks to zero whatever vector3 holds; passing zeros through KeepZeros would leave
      // the scale unchanged.
      const Vec3 target = e.enableOrDisable ? KeepZeros(e.vector3, t.localScale()) : Vec3(0, 0, 0);
      if (duration != 0)
        Tweens::Scale(t, target, duration).SetDelay(delay).SetEase(Ease::InOutSine);
      else
        t.setLocalScale(target);
    }
  }
  step->isCompleted = true;
}

void DumpTutorial(Scene&, nlohmann::json& out) {
  nlohmann::json steps = nlohmann::json::array(), objects = nlohmann::json::array();
  GamePlayManager* g = RootManager::gameplayManager;
  PlayerTutorial* tut = g && !g->destroyed() ? g->tutManager.get() : nullptr;
  if (tut) {
    std::vector<const GameObject*> seen;
    for (const auto& s : tut->PlayerTutorials) {
      steps.push_back({{"name", s.tutorialName}, {"isCompleted", s.isCompleted}});
      for (const auto& e : s.checkThese) {
        const GameObject* o = e.enableObject.get();
        // Several steps may change the same object, so it is listed only at its first appearance.
        if (!o || std::find(seen.begin(), seen.end(), o) != seen.end()) continue;
        seen.push_back(o);
        const Vec3 p = o->transform().localPosition(), sc = o->transform().localScale();
        objects.push_back({{"name", o->name()},
                           {"active", o->activeSelf()},
                           {"position", {p.x, p.y, p.z}},
                           {"scale", {sc.x, sc.y, sc.z}}});
      }
    }
  }
  out["tutorial"] = std::move(steps);
  out["tutorialObjects"] = std::move(objects);
}

}  // namespace av
