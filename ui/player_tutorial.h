#pragma once
// The island's first-steps guide: arrows and hint boards that appear, vanish, slide or grow when
// named milestones happen (a building finished, a pad's purchase). The component sits on the
// island's "Tutorial" object, whose children are the guide's objects; buildings and pads name the
// milestones they complete in their triggerTutorial lists. Each step runs once per island load; a
// milestone replayed from the saved world applies its step at once, without animation.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/duo_behaviour.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class PlayerTutorial : public DuoBehaviour {
 public:
  // One change to one object.
  struct TutorialEnables {
    bool enableOrDisable = true;  // show or hide
    Weak<GameObject> enableObject;
    bool isAnimating = false;     // change the position or the scale as well
    bool posOrScale = true;       // true: the local position; false: the local scale
    float animDuration = 0;       // 0: at once
    float animDelay = 0;
    Vec3 vector3{0, 0, 0};        // the target; a component of exactly 0 keeps the current value
    AV_FIELDS(TutorialEnables, enableOrDisable, enableObject, isAnimating, posOrScale, animDuration, animDelay, vector3)
  };
  // One step.
  struct Tutorials {
    std::string tutorialName = "TT";
    std::vector<TutorialEnables> checkThese;
    std::string callThisMethod;  // a note for authors
    bool isCompleted = false;
    AV_FIELDS(Tutorials, tutorialName, checkThese, callThisMethod, isCompleted)
  };

  std::vector<Tutorials> PlayerTutorials;
  AV_FIELDS(PlayerTutorial, PlayerTutorials)

  // Runs the first step named `tutName` unless it ran already; `instant`: a milestone replayed
  // from the saved world.
  void ProcessTutorial(const std::string& tutName, bool instant);
};

// Adds "tutorial" ([{"name", "isCompleted"}] of the island's steps) and "tutorialObjects" ([{"name",
// "active", "position", "scale"}] of the objects the steps change, once each, in step order).
void DumpTutorial(Scene& scene, nlohmann::json& out);

}  // namespace av
