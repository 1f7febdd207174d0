#pragma once
// The screen interface's manager: the UI state machine, the end-of-island screens and the dimming
// panel under them, the controls hint and the levels bar, the screen modules (transition, popup)
// and the device's render settings. It sits on the root of the main canvas.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/assets/template.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"
#include "platform/tween/tween.h"
#include "platform/ui/sprite.h"
#include "platform/ui/ui.h"

namespace av {

enum class ButtonType { Rewarded = 0, Normal = 1 };
enum class GameType { Normal = 0, Race = 1 };
enum class ControllerType { DragSideWays = 0, DragFourWays = 1, TapToStart = 2, HoldToPlay = 3 };

// The canvas lacks an object or widget the manager needs (broken content).
class CanvasContentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A popup the manager was asked to open, kept as asked.
struct PopUpRequest {
  std::string upperTitle, header, infoText;
  int price = 0;
  std::function<void()> positiveAction, negativeAction;
  std::string positiveButtonText, negativeButtonText, positiveButtonSound;
  bool isTextRewarded = false, isButtonRewarded = false;
};

// A screen transition the manager started: the overlay, what it was started with and the texts it
// shows. `callAfter` is the caller's action behind a guard shared with the overlay: whichever of the
// two calls it first runs it, later calls do nothing.
struct TransitionRequest {
  Weak<GameObject> overlay;
  Weak<Transform> canvas;
  float duration = 0;
  std::function<void()> callAfter;
  std::string headerText, middleText;    // as asked
  std::string headerShown, middleShown;  // as shown (the defaults for empty texts)
};

class GUIManager : public DuoBehaviour {
 public:
  static constexpr int LevelCount = 5;
  static constexpr float UiNotSpecificAnimDuration = 0.5f;
  static constexpr float NonRewardedButtonDelay = 1.5f;
  static constexpr const char* LevelFailedSectionUiObjName = "LevelFailedSection";
  static constexpr float RewardedCoinMultiplier = 4.0f;
  static constexpr const char* LevelSuccessSectionUiObjName = "LevelSuccessSection";
  static constexpr const char* LevelProgressSectionObjName = "CurrentLevelProgress";
  static constexpr const char* CollectibleUiObjName = "CollectibleSection";
  static constexpr float AddCollectibleAnimDuration = 1.5f;
  static constexpr float DefaultCollectibleSpreadFactor = -200.0f;
  static constexpr int MaxIconAmount = 1;
  static constexpr const char* ControllerUiTitle = "DRAG TO MOVE";
  static constexpr float ControlSectionFadeInDuration = 0.5f;
  static constexpr float ControllerUiFingerSpeed = 1.0f;
  static constexpr const char* ControllerUiObjName = "ControllerSection";
  static constexpr float LevelsAnimDuration = 0.25f;
  static constexpr const char* LevelsSectionObjName = "LevelsSection";
  static constexpr bool BossLevelActive = true;
  static constexpr bool KeysLevelsActive = true;
  static constexpr int KeyLevelsDivider = 2;
  static constexpr const char* DimObjBgName = "DIMBg";
  static constexpr float DimDuration = 0.25f;
  static constexpr float DimAmount = 0.5f;

  // ---- fields, in declared order
  int _currentLevel = 1;
  int _currentCoinAmount = 0;
  const std::vector<std::string> SuccessTexts{"Great!", "Awesome!", "Perfect!", "Success!"};
  const std::vector<std::string> FailTexts{"Unlucky", "Failed", "Try Again"};
  Weak<GameObject> _mainCamera;
  Weak<Transform> _playerTransform;
  bool _isTransition = false;
  UIState guiActiveState = UIState::Preload;  // authoring value
  bool _floatingTextOnGoing = false;
  bool _popTextOnGoing = false;
  float _popTextDuration = 2.5f;
  Weak<Text> popupText;
  Weak<Button> rewardedSuccessButton;
  Weak<Button> rewardedFailButton;
  Weak<Button> normalSuccessButton;
  Weak<Button> normalFailButton;
  bool _buttonState = false;
  Weak<GameObject> _levelFailedSectionUi;
  Weak<GameObject> _levelSuccessSectionUi;
  Weak<GameObject> _levelProgressSectionUi;
  av::GameType GameType = av::GameType::Normal;
  Weak<Slider> _levelProgressBar;
  Weak<GameObject> _collectibleUi;
  // Parts of the collectible section (coin total label, its background and icon); no operation sets
  // them: the canvas names them.
  Weak<GameObject> _collectibleUiText, _collectibleUiBg, _collectibleUiIcon;
  av::ControllerType ControllerType = av::ControllerType::DragFourWays;
  Weak<GameObject> _controllerUi;
  TweenRef _fingerSeq;
  std::shared_ptr<const Sprite> _levelCompletedSprite, _levelNextSprite, _levelCurrentSprite;
  Weak<GameObject> _levelsSectionUi;
  Weak<GameObject> _dimBgPanel;
  Weak<Text> resourceTextCoin, resourceTextStone, resourceTextWood;
  Weak<Transform> transParent;
  Weak<Transform> resourceIconCoin, resourceIconWood, resourceIconStone;
  Weak<GameObject> activePopUp;
  std::map<std::string, std::shared_ptr<const Template>> UIModules;
  Weak<GameObject> removeAdsButton;  // authoring value

  AV_FIELDS(GUIManager, guiActiveState, _collectibleUiText, _collectibleUiBg, _collectibleUiIcon, removeAdsButton)

  // ---- lifecycle
  void Awake() override;   // registration, render settings, look-ups, click listeners
  // Managers, modules, the main-menu state. Throws CanvasContentError when the canvas lacks a named
  // object or widget.
  void Start() override;
  void Update() override;  // the test key G

  // ---- states
  // Shows and hides the sections of `uiState` (MainMenu, InGame, FailLevel, SuccessLevel); the
  // coin figures are those of the success screen. Throws std::out_of_range ("uiState") for the
  // other states.
  void SetUIState(UIState uiState, bool delayBeforeTransition, float levelCoinCollectedAmount, float gainedMultiplier);
  // Sets the game-flow state, then the UI state; nothing else.
  void UIStateOverride(UIState uistate, SceneState gamestate);
  void SetPlayer(Transform* player) { _playerTransform = player; }
  Slider* LevelProgressBar() const { return _levelProgressBar.get(); }
  void LevelProgressBar(Slider* s) { _levelProgressBar = s; }

  // ---- modules
  // Creates the transition overlay at the scene root and starts it over this canvas for 4 s; the
  // action runs once the screen is covered. Throws CanvasContentError when the overlay template has
  // no UITransition component.
  virtual void UITransition(std::function<void()> callThisAfter, std::string worldName, std::string levelNo);
  // Opens the popup dialog from the "UIPopUp" module under this canvas, or updates the open one.
  void PopUp(std::string setUpperTitle, std::string setHeader, std::string setInfoText, int setPriceText,
             std::function<void()> setPositiveButton, std::function<void()> setNegativeButton,
             std::string setPositiveButtonText, std::string setNegativeButtonText,
             std::string desiredPositiveButtonSound, bool isTextRewarded, bool isButtonRewarded);
  // Closes the open popup; nothing when none is open.
  void PopUpClose();
  // The popups asked for and the transitions shown, newest last, kept as long as the manager lives
  // (the popup component picks the popup requests up).
  const std::vector<PopUpRequest>& popUpRequests() const { return popUpRequests_; }
  const std::vector<TransitionRequest>& transitionRequests() const { return transitionRequests_; }

  // ---- HUD counters
  // Shows the carried count of stone or wood and pops its icon; other types change nothing.
  void UpdateGUIResource(ResourceType resourceType, int setAmount);
  // Shows the player's coin total and pops the coin icon.
  void SetCoin(int setAmount);
  // Only races show the player's position; this game has none.
  void UpdateRacingPos(int playerPos);

  // ---- pop text
  // Shows a short message in the middle of the screen (an empty text: a random success title) in
  // `textColor` ("#RRGGBB", "#RRGGBBAA" or a colour name). It pops in unless one is already showing,
  // and fades `_popTextDuration` seconds after the last message. `repeatAnim`: a self-contained pop
  // in, hold and fade that ignores the timer.
  void PopText(std::string popText, bool repeatAnim, std::string textColor);
  // Every pop text shown, oldest first.
  const std::vector<std::string>& popTextsShown() const { return popTextsShown_; }

  // ---- collectible section
  // Flies a coin icon (at most MaxIconAmount) from `fromPosition` (screen; or the player's projected
  // position with `centerPlayer`) to the coin total, which counts up by `amountToAdd`.
  void AddCollectibleToUI(int amountToAdd, float iconSpreadFactor, float animSpeedMultiplier, bool textActive,
                          bool centerPlayer, Vec3 fromPosition);
  // Shows "+N" next to the projected `textStartPos`; further calls while it shows add to N.
  void AddFloatingText(float amountToAdd, float textAnimDuration, Vec3 textStartPos);
  // Fades the plus-number label out.
  void FloatingTextComplete();
  // Fades the coin total, its background and icon out, then hides the section.
  void KillCollectibleSection();

 private:
  friend struct GuiManagerAccess;  // tests

  void LoadModules();
  void GuiActiveState(bool activeState, GameObject* guiName);
  void LevelSuccessButtons(ButtonType buttonType);
  void LevelFailButtons(ButtonType buttonType);
  void EndScreenButton(ButtonType buttonType, bool success);
  void InitLevelSuccessSectionUi(float levelCoinCollectedAmount, float gainedMultiplier);
  void InitLevelFailedSectionUi();
  void KillLevelSuccessSectionUi();
  void KillLevelFailedSectionUi();
  std::function<void()> DoDimBg(std::function<void()> doOnComplete);
  void KillDimBg();
  void InitCollectibleMyLand();
  void KillLevelProgressSection();
  void CollectibleUpdatedAnim();
  void KillPopText();
  void PopIn(Text& label);
  void InitControlsSection();
  void KillControlsSection();
  void KillObjAnimLoop(const std::string& animName);
  void InitLevelsSection();

  std::string contentProblem_;  // the first object or widget the canvas lacks
  std::map<std::string, float> hintAlpha_;  // authored opacities of the hint's text, area, arrow
  std::vector<PopUpRequest> popUpRequests_;
  std::vector<TransitionRequest> transitionRequests_;
  std::vector<std::string> popTextsShown_;
  TweenRef killPopTextCall_, floatingTextCompleteCall_;  // the pending delayed calls
  std::map<const GameObject*, float> collectibleAlpha_;  // authored opacities of the coin total's parts
  bool collectibleClosing_ = false;                      // the section is fading out to close
};

// "1", "37.5", "12.5": the shortest text that reads back as the same float.
std::string FloatText(float v);

// Adds "guiActiveState" (by name), "screen" (the active direct children of the canvas and of its
// SafeArea, by name, in hierarchy order), "hud" ({"coin", "wood", "stone"}: the counters' texts),
// "popTexts" (every pop text shown, oldest first), "popTextShowing" (a message is on screen) and
// "popup" (null, or what the open popup shows: {"upperTitle", "header", "info", "price",
// "priceShown", "videoIcon", "positiveText", "optionalText", "optionalRewarded"}).
void DumpGui(Scene& scene, nlohmann::json& out);

}  // namespace av

AV_ENUM_NAMES(av::ButtonType, {"Rewarded", 0}, {"Normal", 1});
AV_ENUM_NAMES(av::GameType, {"Normal", 0}, {"Race", 1});
AV_ENUM_NAMES(av::ControllerType, {"DragSideWays", 0}, {"DragFourWays", 1}, {"TapToStart", 2}, {"HoldToPlay", 3});
