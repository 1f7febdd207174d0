#include "ui/ui_safe_area.h"

#include <algorithm>

namespace av {

namespace {

Vec2 ScreenResolution() { return {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())}; }

}  // namespace

void UISafeArea::Awake() {
  const bool listed = std::any_of(helpers.begin(), helpers.end(), [this](const Weak<UISafeArea>& h) { return h.get() == this; });
  if (!listed) helpers.emplace_back(this);
  canvas = GetComponent<Canvas>();
  rectTransform = GetComponent<RectTransform>();
  Transform* child = transform().Find("SafeArea");
  safeAreaTransform = child ? child->gameObject().GetComponent<RectTransform>() : nullptr;

  if (!screenChangeVarsInitialized) {
    lastOrientation = Screen::orientation();
    lastResolution = ScreenResolution();
    lastSafeArea = Screen::safeArea();
    screenChangeVarsInitialized = true;
  }
  ApplySafeArea();
}

void UISafeArea::ApplySafeArea() {
  RectTransform* rt = safeAreaTransform.get();
  if (!rt) return;
  const Canvas* c = canvas.get();
  const Vec2 pixels = c ? c->pixelSize() : ScreenResolution();
  SafeAreaAnchors(Screen::safeArea(), pixels, rt->anchorMin, rt->anchorMax);
}

void UISafeArea::Update() {
  // The watch runs in the first instance that is running (an inactive canvas does not stop it).
  UISafeArea* first = nullptr;
  for (const Weak<UISafeArea>& h : helpers)
    if (UISafeArea* s = h.get(); s && s->isActiveAndEnabled()) {
      first = s;
      break;
    }
  if (first != this) return;

  if (mobilePlatform && Screen::orientation() != lastOrientation) OrientationChanged();
  if (!(Screen::safeArea() == lastSafeArea)) SafeAreaChanged();
  if (ScreenResolution() != lastResolution) ResolutionChanged();
}

void UISafeArea::OnDestroy() {
  helpers.erase(std::remove_if(helpers.begin(), helpers.end(),
                               [this](const Weak<UISafeArea>& h) { return !h.get() || h.get() == this; }),
                helpers.end());
}

void UISafeArea::OrientationChanged() {
  lastOrientation = Screen::orientation();
  lastResolution = ScreenResolution();
  ApplyAll();  // the anchors are fractions of the turned screen
  OnResolutionOrOrientationChanged.Invoke();
}

void UISafeArea::ResolutionChanged() {
  lastResolution = ScreenResolution();
  ApplyAll();  // the same safe area is a different fraction of a resized screen
  OnResolutionOrOrientationChanged.Invoke();
}

void UISafeArea::SafeAreaChanged() {
  lastSafeArea = Screen::safeArea();
  ApplyAll();
}

void UISafeArea::ApplyAll() {
  // A copy: an instance may be created or destroyed by a listener while the list is walked.
  const std::vector<Weak<UISafeArea>> list = helpers;
  for (const Weak<UISafeArea>& h : list)
    if (UISafeArea* s = h.get()) s->ApplySafeArea();
}

void UISafeArea::ResetScreenWatch() {
  helpers.clear();
  OnResolutionOrOrientationChanged.RemoveAllListeners();
  screenChangeVarsInitialized = false;
  lastOrientation = ScreenOrientation::LandscapeLeft;
  lastResolution = {0, 0};
  lastSafeArea = {};
  mobilePlatform = kMobileBuild;
}

}  // namespace av
