#pragma once
// The island-change overlay: a screen that grows in over everything, runs the caller's action while
// the screen is covered, holds for a moment showing a title and a line of text, then shrinks away and
// destroys itself. GUIManager::UITransition creates it from "Prefabs/UI/UITransition" and starts it.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/registry.h"
#include "platform/scene/scene.h"
#include "platform/scene/weak.h"
#include "platform/ui/ui.h"

namespace av {

class UITransition : public Component {
 public:
  static constexpr const char* DefaultHeaderText = "LEVEL COMPLETED";
  static constexpr const char* DefaultMiddleText = "Traveling to Next Island...";
  static constexpr float CoveredScaleX = 2.0f, CoveredScaleY = 1.2f, CoveredScaleZ = 2.0f;

  // ---- fields, in declared order
  std::vector<Weak<Image>> uiImages;  // every image on the overlay and below, taken when created
  std::vector<Weak<Text>> uiTexts;    // every label on the overlay and below, taken when created
  bool isCalledOnce = false;          // the exit has started
  Weak<Text> headerText;              // the title (authoring)
  Weak<Text> middleText;              // the line below it (authoring)

  AV_FIELDS(UITransition, headerText, middleText)

  void Awake() override;  // takes the images and labels

  // Moves the overlay under `canvas` keeping its local placement, shows the texts (empty: the
  // defaults), grows every image from nothing to (2, 1.2, 2) and fades every label in, in
  // duration / 10 seconds. Once the images have grown, `callAfter` runs (once, however many images
  // there are; an overlay without images waits the same time), then the exit starts.
  void TransitionStart(Transform* canvas, float duration, std::function<void()> callAfter,
                       std::string setHeaderText, std::string setMiddleText);

  // The texts as TransitionStart shows them.
  static std::string HeaderShown(const std::string& setHeaderText);
  static std::string MiddleShown(const std::string& setMiddleText);

 private:
  friend struct UITransitionAccess;  // tests

  // Once: after `transDelay` every image shrinks to nothing and every label fades out in `transDur`;
  // the overlay is destroyed transDur + transDelay + 0.1 s from now.
  void TransitionDone(float transDur, float transDelay, std::function<void()> callAfter);
  void CollectWidgets();

  bool collected_ = false;  // uiImages and uiTexts have been taken
};

// Adds "transitions": every transition the screen manager has shown, oldest first, as
// {"header", "middle"} with the texts as shown (defaults included).
void DumpTransitions(Scene& scene, nlohmann::json& out);

}  // namespace av
