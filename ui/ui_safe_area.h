#pragma once
// Keeps a canvas's direct child "SafeArea" inside the device's safe area (away from notches and
// rounded corners), and watches the screen for changes of orientation, resolution and safe area.
// Every live instance is listed in `helpers`; the watch runs in the first running one.
#include <vector>

#include "platform/input/screen.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"
#include "platform/scene/weak.h"
#include "platform/ui/ui.h"

namespace av {

// Whether this build runs on a phone or tablet, where the device can be turned. The desktop build is
// not mobile: its window changes only by resizing, which the resolution watch sees.
#ifdef AV_MOBILE_BUILD
inline constexpr bool kMobileBuild = true;
#else
inline constexpr bool kMobileBuild = false;
#endif

class UISafeArea : public Component {
 public:
  // ---- class-wide state, in declared order
  static inline std::vector<Weak<UISafeArea>> helpers;       // every live instance, oldest first
  static inline UiEvent OnResolutionOrOrientationChanged;    // raised when orientation or resolution changes
  static inline bool screenChangeVarsInitialized = false;    // the screen values below have been taken
  static inline ScreenOrientation lastOrientation = ScreenOrientation::LandscapeLeft;
  static inline Vec2 lastResolution{0, 0};                   // pixels
  static inline ScreenRect lastSafeArea{};                   // pixels
  // Whether the orientation is watched (a mobile platform). Starts as the build says; tests switch it.
  static inline bool mobilePlatform = kMobileBuild;

  // ---- instance fields
  Weak<Canvas> canvas;                    // on the same object
  Weak<RectTransform> rectTransform;      // its own
  Weak<RectTransform> safeAreaTransform;  // the direct child "SafeArea", when it has a rectangle

  void Awake() override;      // registers, takes the screen values once, fits the child
  void Update() override;     // the screen watch, in the first running instance only
  void OnDestroy() override;  // leaves `helpers`

  // Back to the state at program start: no instances, no listeners, no screen values taken, the
  // build's platform (tests).
  static void ResetScreenWatch();

 private:
  // The child's anchors become the safe area as fractions of the canvas's pixel rectangle.
  void ApplySafeArea();
  static void OrientationChanged();
  static void ResolutionChanged();
  static void SafeAreaChanged();
  static void ApplyAll();
};

}  // namespace av
