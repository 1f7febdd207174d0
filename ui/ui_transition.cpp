/*
 * Plays an overlay that covers the screen, runs a caller's action and then removes itself.
 * TransitionStart grows the images and fades in the labels, and the first finished growth tween
 * leads to the action and then to TransitionDone, which queues the reverse tweens and the
 * destruction. Both phases walk the same weak lists, filled by CollectWidgets, so widgets that
 * have since gone are skipped.
 */
#include "ui/ui_transition.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/tween/tween.h"
#include "platform/ui/ui_tween.h"
#include "ui/gui_manager.h"

namespace av {

void UITransition::Awake() { CollectWidgets(); }

void UITransition::CollectWidgets() {
  collected_ = true;
  uiImages.clear();
  uiTexts.clear();
  for (Image* i : gameObject().GetComponentsInChildren<Image>(true)) uiImages.emplace_back(i);
  for (Text* t : gameObject().GetComponentsInChildren<Text>(true)) uiTexts.emplace_back(t);
}

std::string UITransition::HeaderShown(const std::string& setHeaderText) {
  return setHeaderText.empty() ? DefaultHeaderText : setHeaderText;
}

std::string UITransition::MiddleShown(const std::string& setMiddleText) {
  return setMiddleText.empty() ? DefaultMiddleText : setMiddleText;
}

void UITransition::TransitionStart(Transform* canvas, float duration, std::function<void()> callAfter,
                                   std::string setHeaderText, std::string setMiddleText) {
  if (!collected_) CollectWidgets();  // started before its creation step ran
  transform().SetParent(canvas, false);
  // The times are shares of `duration`: with 10, the growth takes 1 s, the wait before the exit 5
  // s and the shrinking 1 s.
  const float transDur = duration / 10.0f;
  const float transDelay = transDur * 5.0f;

  if (Text* h = headerText.get()) h->SetText(HeaderShown(setHeaderText));
  if (Text* m = middleText.get()) m->SetText(MiddleShown(setMiddleText));

  // The screen is covered when the images have grown: the first completion runs the action and the
  // exit, the others find it done.
  auto covered = std::make_shared<bool>(false);
  Weak<UITransition> self(this);
  // Each image's tween gets its own copy of this callback, so the flag is shared through a
  // pointer. The overlay is held weakly and looked up only after the action, which may have
  // destroyed it.
  auto onCovered = [self, covered, transDur, transDelay, callAfter] {
    if (*covered) return;
    *covered = true;
    if (callAfter) callAfter();
    if (UITransition* t = self.get()) t->TransitionDone(transDur, transDelay, callAfter);
  };

  bool anyImage = false;
  for (const Weak<Image>& w : uiImages) {
    Image* img = w.get();
    if (!img) continue;
    anyImage = true;
    Transform& t = img->transform();
    t.setLocalScale(Vec3(0));
    Tweens::Scale(t, Vec3(CoveredScaleX, CoveredScaleY, CoveredScaleZ), transDur).OnComplete(onCovered);
  }
  for (const Weak<Text>& w : uiTexts) {
    Text* label = w.get();
    if (!label) continue;
    label->color.a = 0;
    DOFade(*label, 1, transDur);
  }
  // An overlay without images still covers for the same time before the action runs.
  if (!anyImage) Tweens::DelayedCall(transDur, onCovered).SetTarget(*this);
}

void UITransition::TransitionDone(float transDur, float transDelay, [[maybe_unused]] std::function<void()> callAfter) {
  if (isCalledOnce) return;
  for (const Weak<Image>& w : uiImages)
    if (Image* img = w.get()) Tweens::Scale(img->transform(), Vec3(0), transDur).SetDelay(transDelay);
  for (const Weak<Text>& w : uiTexts)
    if (Text* label = w.get()) DOFade(*label, 0, transDur).SetDelay(transDelay);
  // The delay outlasts the exit tweens by 0.1 s: with a `duration` of 10 they end after 5 + 1 = 6
  // s and the object goes at 6.1 s.
  scene().Destroy(&gameObject(), static_cast<double>(transDur) + transDelay + 0.1);
  isCalledOnce = true;
}

void DumpTransitions(Scene& scene, nlohmann::json& out) {
  auto list = nlohmann::json::array();
  // Without a GUIManager in the scene, "transitions" is still written, as an empty array.
  if (GUIManager* g = scene.FindComponent<GUIManager>())
    for (const TransitionRequest& r : g->transitionRequests())
      list.push_back({{"header", r.headerShown}, {"middle", r.middleShown}});
  out["transitions"] = std::move(list);
}

}  // namespace av
