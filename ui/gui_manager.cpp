/*
 * Runs the game's canvas: it looks up the widgets once, switches between menu, play and end
 * screens, and animates counters, messages, dialogs and the control hint with tweens. SetUIState
 * drives the switching, closing old screens at once and opening the next after a delay or once the
 * background is dimmed. Two shared flags guard it: _isTransition drops state changes while an end
 * screen fades in, and _buttonState lets one press through per end screen. Tween callbacks hold
 * weak references, because objects may be gone when they fire. Awake has to run before Start,
 * which reports missing content and loads the managers that state changes need.
 */
#include "ui/gui_manager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <nlohmann/json.hpp>

#include "core/animation_manager.h"
#include "core/game_play_manager.h"
#include "core/level_manager.h"
#include "core/player_preferences.h"
#include "core/resource_loader.h"
#include "platform/assets/log.h"
#include "platform/input/input.h"
#include "platform/input/screen.h"
#include "platform/render/components.h"
#include "platform/render/render.h"
#include "platform/scene/random.h"
#include "platform/sdk/publisher.h"
#include "platform/text/text.h"
#include "platform/ui/ui_tween.h"
#include "services/audio_manager.h"
#include "ui/pop_up_controller.h"
#include "ui/ui_transition.h"

namespace av {

namespace {

std::string Describe(const Transform& t) { return "\"" + t.gameObject().name() + "\""; }

// The direct child `name` of `parent`; broken content otherwise.
Transform& Child(const Transform& parent, const char* name) {
  Transform* c = parent.Find(name);
  // Throwing here lets callers work with plain references and skip null checks of their own.
  if (!c) throw CanvasContentError("the canvas object " + Describe(parent) + " has no child \"" + name + "\"");
  return *c;
}

// The widget of type T on `t`; broken content otherwise.
template <class T>
T& Widget(const Transform& t, const char* what) {
  T* w = t.gameObject().GetComponent<T>();
  if (!w) throw CanvasContentError("the canvas object " + Describe(t) + " has no " + what);
  return *w;
}

Image& ImageOf(const Transform& parent, const char* name) { return Widget<Image>(Child(parent, name), "Image"); }
Text& TextOf(const Transform& parent, const char* name) { return Widget<Text>(Child(parent, name), "Text"); }

// A missing manager is an error in how the scene is put together, not in the canvas content, so it
// is reported with a different exception type than the look-ups above.
template <class M>
M& Need(M* manager, const char* name) {
  if (!manager) throw std::logic_error(std::string("GUIManager: no ") + name + " in the scene");
  return *manager;
}

// An object that has been freed counts as inactive.
bool Active(const Weak<GameObject>& o) { return o && o->activeSelf(); }

}  // namespace

// to_chars without a precision writes the shortest text that reads back as the same float,
// whatever the locale: 2.0 becomes "2" and 1.5 becomes "1.5". It adds no terminator, so the end is
// taken from r.ptr.
std::string FloatText(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// ---------------------------------------------------------------------------------------- set-up

void GUIManager::Awake() {
  // Registered first, so that other code can reach the manager through RootManager even when a
  // look-up below fails.
  RootManager::uiManager = this;

  Application::targetFrameRate = 60;
  // A screen reporting width 0 would otherwise lead to a division by zero in the next line.
  const int w = std::max(1, Screen::width());
  // The width is fixed at 720 and the height follows the screen's shape: 1080 x 2160 gives 2160 /
  // 1080 * 720 = 1440.
  const int height = static_cast<int>(static_cast<float>(Screen::height()) / static_cast<float>(w) * 720.0f);
  Application::SetResolution(720, height, true);

  // Look-ups. A missing object or widget is remembered and reported when the manager starts (an
  // error thrown while a template is being created would take the whole program down).
  auto child = [this](Transform* parent, const char* name) -> Transform* {
    // A missing parent passes through as null without a message. Its own look-up has already
    // recorded the problem, and only the first one is kept, so the report names the cause and not
    // what followed from it.
    if (!parent) return nullptr;
    Transform* c = parent->Find(name);
    if (!c && contentProblem_.empty())
      contentProblem_ = "the canvas object " + Describe(*parent) + " has no child \"" + name + "\"";
    return c;
  };
  // The unnamed pointer argument carries no value. It only tells the compiler which T to use, as a
  // lambda's template arguments cannot be written in an ordinary call.
  auto widget = [this]<class T>(Transform* t, T*, const char* what) -> T* {
    if (!t) return nullptr;
    T* w = t->gameObject().GetComponent<T>();
    if (!w && contentProblem_.empty()) contentProblem_ = "the canvas object " + Describe(*t) + " has no " + what;
    return w;
  };
  auto object = [](Transform* t) -> GameObject* { return t ? &t->gameObject() : nullptr; };
  Transform* self = &transform();
  Transform* safeArea = child(self, "SafeArea");
  _dimBgPanel = object(child(safeArea, DimObjBgName));
  // The result is dropped on purpose. This only checks that the panel has an Image, which DoDimBg
  // and KillDimBg rely on later.
  widget(_dimBgPanel ? &_dimBgPanel->transform() : nullptr, static_cast<Image*>(nullptr), "Image");
  _controllerUi = object(child(safeArea, ControllerUiObjName));
  _levelsSectionUi = object(child(safeArea, LevelsSectionObjName));
  _levelSuccessSectionUi = object(child(self, LevelSuccessSectionUiObjName));
  popupText = widget(child(self, "PopUpText"), static_cast<Text*>(nullptr), "Text");
  _levelFailedSectionUi = object(child(self, LevelFailedSectionUiObjName));
  _levelProgressSectionUi = object(child(safeArea, LevelProgressSectionObjName));
  // The slider is looked up without the reporting helper, so a section without one does not stop
  // the game from starting.
  if (_levelProgressSectionUi) _levelProgressBar = _levelProgressSectionUi->GetComponentInChildren<Slider>(true);
  _collectibleUi = object(child(safeArea, CollectibleUiObjName));
  Transform* success = _levelSuccessSectionUi ? &_levelSuccessSectionUi->transform() : nullptr;
  Transform* failed = _levelFailedSectionUi ? &_levelFailedSectionUi->transform() : nullptr;
  // Typed nulls for the widget helper, which deduces the widget type from them.
  Button* const noButton = nullptr;
  Text* const noText = nullptr;
  rewardedSuccessButton = widget(child(success, "ButtonRewarded"), noButton, "Button");
  normalSuccessButton = widget(child(success, "ButtonNormal"), noButton, "Button");
  rewardedFailButton = widget(child(failed, "ButtonRewarded"), noButton, "Button");
  normalFailButton = widget(child(failed, "ButtonNormal"), noButton, "Button");
  transParent = child(_collectibleUi ? &_collectibleUi->transform() : nullptr, "CollectibleMyLand3D");
  resourceTextCoin = widget(child(transParent.get(), "CollectibleTextCoin"), noText, "Text");
  resourceIconCoin = child(transParent.get(), "CollectibleIconCoin");
  resourceTextStone = widget(child(transParent.get(), "CollectibleTextStone"), noText, "Text");
  resourceIconStone = child(transParent.get(), "CollectibleIconStone");
  resourceTextWood = widget(child(transParent.get(), "CollectibleTextWood"), noText, "Text");
  resourceIconWood = child(transParent.get(), "CollectibleIconWood");
  _mainCamera = scene().FindWithTag("MainCamera");
  _levelCompletedSprite = ResourceLoader::LoadImage("Canvas/levelCompleted");
  _levelNextSprite = ResourceLoader::LoadImage("Canvas/levelNext");
  _levelCurrentSprite = ResourceLoader::LoadImage("Canvas/levelCurrent");

  // The authored opacities of the hint's text, area and arrow, restored each time the hint shows.
  if (_controllerUi)
    for (const char* name : {"Text", "Area", "Arrow"})
      if (Transform* c = _controllerUi->transform().Find(name))
        if (auto* g = c->gameObject().GetComponent<Graphic>()) hintAlpha_[name] = g->color.a;

  // The opacities have to be read before the first fade changes them, because
  // InitCollectibleMyLand restores from this map. The three parts are not looked up in Awake, and
  // any that is not set is skipped.
  for (const Weak<GameObject>* part : {&_collectibleUiText, &_collectibleUiBg, &_collectibleUiIcon})
    if (GameObject* o = part->get())
      if (auto* g = o->GetComponent<Graphic>()) collectibleAlpha_[o] = g->color.a;

  // A plain this is enough here because the buttons sit below the manager's own object. The null
  // checks let Awake get through with incomplete content, so that Start can report it.
  if (rewardedSuccessButton) rewardedSuccessButton->onClick.AddListener([this] { LevelSuccessButtons(ButtonType::Rewarded); });
  if (normalSuccessButton) normalSuccessButton->onClick.AddListener([this] { LevelSuccessButtons(ButtonType::Normal); });
  if (rewardedFailButton) rewardedFailButton->onClick.AddListener([this] { LevelFailButtons(ButtonType::Rewarded); });
  if (normalFailButton) normalFailButton->onClick.AddListener([this] { LevelFailButtons(ButtonType::Normal); });
}

void GUIManager::Start() {
  // The problem noted in Awake comes out before anything else runs, so no later code works on an
  // incomplete canvas.
  if (!contentProblem_.empty()) throw CanvasContentError(contentProblem_);
  LoadManagers();
  LoadModules();
  // The last two arguments matter only for the success screen; the menu ignores them.
  SetUIState(UIState::MainMenu, true, 0, 1);
}

// Fills the templates under the keys that UITransition and PopUp look for. Both call this
// themselves when their key is missing, so they also work before Start has run.
void GUIManager::LoadModules() {
  UIModules["UITransition"] = ResourceLoader::LoadPrefab("Prefabs/UI/UITransition");
  UIModules["UIPopUp"] = ResourceLoader::LoadPrefab("Prefabs/UI/PopUp");
}

void GUIManager::Update() {
  // The G key opens a fixed dialog with price 100. Its first button only writes a log line, its
  // second also closes the dialog.
  if (!Input::GetKeyDown(KeyCode::G)) return;
  PopUp("gathering speed", "upgrade?",
        std::string("Increase <color=#2CCF8D>") + "logging" + "</color> speed to <color=#2CCF8D>" + "16%" + "</color>",
        100, [] { LogInfo("aldim"); },
        // Its second button closes it: a dialog nobody can close would hold the game in the menu state.
        [self = Weak<GUIManager>(this)] {
          LogInfo("kapattim");
          if (GUIManager* g = self.get()) g->PopUpClose();
        },
        "ewd", "hyr", "Gain", false, false);
}

// ---------------------------------------------------------------------------------------- states

void GUIManager::SetUIState(UIState uiState, bool delayBeforeTransition, float levelCoinCollectedAmount,
                            float gainedMultiplier) {
  // A request that arrives while an end screen is fading in is dropped, not queued. The flag is
  // cleared when that screen's button background has finished its fade.
  if (_isTransition) return;
  _currentLevel = PlayerPreferences::GetLevel();

  // Only the main menu fills this. For the other states CallAfter receives an empty function.
  std::function<void()> delayed;
  Weak<GUIManager> self(this);
  switch (uiState) {
    case UIState::MainMenu:
      KillLevelProgressSection();
      KillLevelSuccessSectionUi();
      KillLevelFailedSectionUi();
      // The old screens begin to fade out at once, while the menu's own parts are set up after the
      // delay, when most of that fading is over.
      delayed = [self] {
        GUIManager* g = self.get();
        if (!g) return;
        g->InitCollectibleMyLand();
        g->InitLevelsSection();
        g->InitControlsSection();
      };
      break;
    // This branch only clears the canvas and leaves guiActiveState as it was. For the menu that
    // value is set in InitLevelsSection, for the end screens at the end of their fade-in, and
    // UIStateOverride sets it directly.
    case UIState::InGame:
      KillControlsSection();
      KillLevelSuccessSectionUi();
      KillLevelFailedSectionUi();
      break;
    case UIState::FailLevel:
      // The screen opens from the callback, once the background is dark. If the panel is already
      // up, DoDimBg drops the callback, so a repeated request does not build the screen twice.
      DoDimBg([self] {
        if (GUIManager* g = self.get()) g->InitLevelFailedSectionUi();
      });
      break;
    case UIState::SuccessLevel:
      DoDimBg([self, levelCoinCollectedAmount, gainedMultiplier] {
        if (GUIManager* g = self.get()) g->InitLevelSuccessSectionUi(levelCoinCollectedAmount, gainedMultiplier);
      });
      break;
    default:
      // Thrown before anything is scheduled, so an unknown state leaves the canvas unchanged.
      throw std::out_of_range("uiState");
  }
  Need(animManager, "AnimationManager").CallAfter(std::move(delayed), delayBeforeTransition ? 0.25f : 0.1f);
}

// Sets both states without opening or closing a screen and without looking at _isTransition. With
// no game play manager it throws before either value has changed.
void GUIManager::UIStateOverride(UIState uistate, SceneState gamestate) {
  Need(gameplayManager, "GamePlayManager").state = gamestate;
  guiActiveState = uistate;
}

// A null object is ignored, so callers can pass a look-up that found nothing.
void GUIManager::GuiActiveState(bool activeState, GameObject* guiName) {
  if (guiName) guiName->SetActive(activeState);
}

// ---------------------------------------------------------------------------------------- modules

void GUIManager::UITransition(std::function<void()> callThisAfter, std::string worldName, std::string levelNo) {
  if (!UIModules.count("UITransition")) LoadModules();
  GameObject& overlay = Instantiate(*UIModules.at("UITransition"), scene());
  auto* transition = overlay.GetComponent<av::UITransition>();
  if (!transition) {
    // The overlay is already in the scene at this point and would stay there after the exception
    // if it were not removed.
    scene().Destroy(&overlay);
    throw CanvasContentError("the template \"Prefabs/UI/UITransition\" has no UITransition component");
  }
  // The action runs once, whoever calls it first: the overlay when the screen is covered, or a caller
  // holding the record.
  auto pending = std::make_shared<std::function<void()>>(std::move(callThisAfter));
  std::function<void()> once = [pending] {
    // The slot is emptied before the action runs, so an action that ends up calling this again
    // finds nothing and cannot repeat itself.
    std::function<void()> action = std::exchange(*pending, nullptr);
    if (action) action();
  };
  constexpr float duration = 4.0f;
  // The record copies the texts and the action, so it has to be made before the call below moves
  // them away.
  transitionRequests_.push_back({&overlay, &transform(), duration, once, worldName, levelNo,
                                 av::UITransition::HeaderShown(worldName), av::UITransition::MiddleShown(levelNo)});
  transition->TransitionStart(&transform(), duration, std::move(once), std::move(worldName), std::move(levelNo));
}

// There is one dialog at a time. While one is open, a new request replaces its texts and buttons
// instead of stacking a second one on top.
void GUIManager::PopUp(std::string setUpperTitle, std::string setHeader, std::string setInfoText, int setPriceText,
                       std::function<void()> setPositiveButton, std::function<void()> setNegativeButton,
                       std::string setPositiveButtonText, std::string setNegativeButtonText,
                       std::string desiredPositiveButtonSound, bool isTextRewarded, bool isButtonRewarded) {
  // Recorded before the arguments are moved into the controller below; afterwards the strings and
  // functions would be in a moved-from state.
  popUpRequests_.push_back({setUpperTitle, setHeader, setInfoText, setPriceText, setPositiveButton, setNegativeButton,
                            setPositiveButtonText, setNegativeButtonText, desiredPositiveButtonSound, isTextRewarded,
                            isButtonRewarded});
  // The reference is weak, so a dialog that has been freed reads as null here and a new one is
  // made.
  GameObject* popup = activePopUp.get();
  if (!popup) {
    if (!UIModules.count("UIPopUp")) LoadModules();
    popup = &Instantiate(*UIModules.at("UIPopUp"), scene(), &transform());
    activePopUp = popup;
  }
  auto* controller = popup->GetComponent<PopUpController>();
  if (!controller) {
    scene().Destroy(popup);
    // Without the reset the next request could pick up this unusable object again instead of
    // creating a new one.
    activePopUp.reset();
    throw CanvasContentError("the template \"Prefabs/UI/PopUp\" has no PopUpController component");
  }
  controller->UpdatePopUp(std::move(setUpperTitle), std::move(setHeader), std::move(setInfoText), setPriceText,
                          std::move(setPositiveButton), std::move(setNegativeButton), std::move(setPositiveButtonText),
                          std::move(setNegativeButtonText), std::move(desiredPositiveButtonSound), isTextRewarded,
                          isButtonRewarded);
}

void GUIManager::PopUpClose() {
  GameObject* popup = activePopUp.get();
  if (!popup) return;
  if (auto* controller = popup->GetComponent<PopUpController>()) controller->ClosePopUp();
  // Forgotten at once, without waiting for the dialog to disappear. A request that follows
  // directly builds a new dialog and does not refill the one being closed.
  activePopUp.reset();
}

// ---------------------------------------------------------------------------------------- end screens

void GUIManager::InitLevelSuccessSectionUi(float levelCoinCollectedAmount, float gainedMultiplier) {
  GameObject* screen = _levelSuccessSectionUi.get();
  // A second call while the screen is up would send the coins to the counter again.
  if (!screen || screen->activeSelf()) return;
  screen->SetActive(true);
  Transform& s = screen->transform();
  // Every part is resolved before the first tween and before _isTransition is set. A missing one
  // throws here and does not leave state changes blocked.
  Image& titleBg = ImageOf(s, "TitleBg");
  Text& titleText = TextOf(s, "TitleText");
  Text& multiplierText = TextOf(s, "MultiplierAmountText");
  Image& collectibleIcon = ImageOf(s, "CollectibleIcon");
  Text& earnedText = TextOf(s, "EarnedAmountText");
  Image& buttonBg = ImageOf(s, "ButtonBg");
  Image& rewardedIcon = ImageOf(s, "RewardedIcon");
  Transform& buttonRewarded = Child(s, "ButtonRewarded");
  Text& rewardedMultiplierText = TextOf(buttonRewarded, "RewardedMultiplierAmountText");
  Text& rewardedEarnedText = TextOf(buttonRewarded, "EarnedAmountTextButtonRewarded");
  Transform& buttonNormal = Child(s, "ButtonNormal");
  Text& normalMultiplierText = TextOf(buttonNormal, "NormalMultiplierAmountText");
  Text& normalEarnedText = TextOf(buttonNormal, "EarnedAmountTextButtonNormal");

  const float product = levelCoinCollectedAmount * gainedMultiplier;
  // The fraction is cut off for the counter and the flying coins: 25 coins at 1.5x are 37.5, which
  // gives 37. The normal button's text below shows the uncut product.
  const int earned = static_cast<int>(std::trunc(product));

  DOFade(titleBg, 1, 0.5f);
  DOFade(titleText, 1, 0.5f);
  // Passing the size relies on the integer Range leaving out its upper bound.
  titleText.SetText(SuccessTexts[Random::Range(0, static_cast<int>(SuccessTexts.size()))]);
  DOFade(multiplierText, 1, 0.5f);
  multiplierText.SetText(FloatText(gainedMultiplier) + "x");
  // Taken by value now, because the callback that uses it runs only after the icon has faded in.
  const Vec3 iconPosition = collectibleIcon.transform().position();
  DOFade(earnedText, 1, 0.5f);
  DOCounter(earnedText, 0, earned, 0.75f, true);
  Weak<GUIManager> self(this);
  // The coins start once the icon is visible, 75 to the right of it and 50 below. The second false
  // keeps the start at this position instead of the player's.
  DOFade(collectibleIcon, 1, 0.25f).OnComplete([self, earned, iconPosition] {
    if (GUIManager* g = self.get()) g->AddCollectibleToUI(earned, 100, 1, false, false, iconPosition + Vec3(75, -50, 0));
  });
  rewardedMultiplierText.SetText(FloatText(gainedMultiplier * RewardedCoinMultiplier) + "x");
  rewardedEarnedText.SetText(FloatText(levelCoinCollectedAmount * 4 * gainedMultiplier));
  // From here until the button background has faded in, SetUIState ignores requests. _buttonState
  // is raised at the same moment, so early taps on the growing buttons have no effect.
  _isTransition = true;
  DOFade(buttonBg, 1, 0.5f).OnComplete([self] {
    GUIManager* g = self.get();
    if (!g) return;
    g->_isTransition = false;
    g->_buttonState = true;
    g->guiActiveState = UIState::SuccessLevel;
  });
  Weak<Transform> rewarded(&buttonRewarded);
  // The button grows to 0.75 and then swings between 0.75 and 0.8. With -1 loops the swing does
  // not end by itself; KillLevelSuccessSectionUi has to stop it.
  Tweens::Scale(buttonRewarded, 0.75f, 0.25f).OnComplete([rewarded] {
    if (Transform* t = rewarded.get()) Tweens::Scale(*t, 0.8f, 0.25f).SetLoops(-1, LoopType::Yoyo).SetEase(Ease::InOutSine);
  });
  DOFade(rewardedIcon, 1, 0.5f);
  normalMultiplierText.SetText(FloatText(gainedMultiplier) + "x");
  normalEarnedText.SetText(FloatText(levelCoinCollectedAmount * gainedMultiplier));
  // The button without the reward appears later, so for a moment the rewarded one is the only
  // choice on screen.
  Tweens::Scale(buttonNormal, 0.65f, 0.5f).SetDelay(NonRewardedButtonDelay);
}

// Built like the success screen, with the same locks and the same pulsing button, but with no coin
// amounts to count or send flying.
void GUIManager::InitLevelFailedSectionUi() {
  GameObject* screen = _levelFailedSectionUi.get();
  if (!screen || screen->activeSelf()) return;
  screen->SetActive(true);
  Transform& s = screen->transform();
  Image& titleBg = ImageOf(s, "TitleBg");
  Text& titleText = TextOf(s, "TitleText");
  Text& sadFace = TextOf(s, "SadFace");
  Image& buttonBg = ImageOf(s, "ButtonBg");
  Transform& buttonRewarded = Child(s, "ButtonRewarded");
  Transform& buttonNormal = Child(s, "ButtonNormal");

  DOFade(titleBg, 1, 0.5f);
  DOFade(titleText, 1, 0.5f);
  titleText.SetText(FailTexts[Random::Range(0, static_cast<int>(FailTexts.size()))]);
  DOFade(sadFace, 1, 0.5f);
  _isTransition = true;
  Weak<GUIManager> self(this);
  // Only now are taps accepted and state changes let through again. Until this point
  // guiActiveState still holds the previous state.
  DOFade(buttonBg, 1, 0.5f).OnComplete([self] {
    GUIManager* g = self.get();
    if (!g) return;
    g->_isTransition = false;
    g->_buttonState = true;
    g->guiActiveState = UIState::FailLevel;
  });
  Weak<Transform> rewarded(&buttonRewarded);
  Tweens::Scale(buttonRewarded, 0.75f, 0.25f).OnComplete([rewarded] {
    if (Transform* t = rewarded.get()) Tweens::Scale(*t, 0.8f, 0.25f).SetLoops(-1, LoopType::Yoyo).SetEase(Ease::InOutSine);
  });
  Tweens::Scale(buttonNormal, 0.65f, 0.5f).SetDelay(NonRewardedButtonDelay);
}

void GUIManager::KillLevelSuccessSectionUi() {
  GameObject* screen = _levelSuccessSectionUi.get();
  // The check makes this cheap to call on any state change: entering the menu closes both end
  // screens, whichever of them is open, if any.
  if (!screen || !screen->activeSelf()) return;
  Transform& s = screen->transform();
  DOFade(TextOf(s, "TitleText"), 0, 0.25f);
  DOFade(TextOf(s, "MultiplierAmountText"), 0, 0.25f);
  DOFade(TextOf(s, "EarnedAmountText"), 0, 0.5f);
  DOFade(ImageOf(s, "CollectibleIcon"), 0, 0.25f);
  DOFade(ImageOf(s, "ButtonBg"), 0, 0.25f);
  Transform& rewarded = Child(s, "ButtonRewarded");
  // The endless pulse would go on setting the scale against the shrinking tween, so it has to go
  // first.
  Tweens::Kill(rewarded);
  Tweens::Scale(rewarded, 0.0f, 0.25f);
  DOFade(ImageOf(s, "RewardedIcon"), 0, 0.25f);
  Transform& normal = Child(s, "ButtonNormal");
  // This button may still be waiting out its start delay. Without the kill it could grow back
  // while the screen is closing.
  Tweens::Kill(normal);
  Tweens::Scale(normal, 0.0f, 0.25f);
  Weak<GameObject> w(screen);
  // This fade takes slightly longer than the 0.25 ones around it, so they have finished when its
  // callback switches the whole screen off.
  DOFade(ImageOf(s, "TitleBg"), 0, 0.3f).OnComplete([w] {
    if (GameObject* o = w.get()) o->SetActive(false);
  });
  KillDimBg();
}

void GUIManager::KillLevelFailedSectionUi() {
  GameObject* screen = _levelFailedSectionUi.get();
  if (!screen || !screen->activeSelf()) return;
  Transform& s = screen->transform();
  DOFade(ImageOf(s, "TitleBg"), 0, 0.25f);
  DOFade(TextOf(s, "TitleText"), 0, 0.25f);
  DOFade(TextOf(s, "SadFace"), 0, 0.25f);
  DOFade(ImageOf(s, "ButtonBg"), 0, 0.25f);
  Transform& rewarded = Child(s, "ButtonRewarded");
  Tweens::Kill(rewarded);
  Tweens::Scale(rewarded, 0.0f, 0.25f);
  Transform& normal = Child(s, "ButtonNormal");
  Tweens::Kill(normal);
  Weak<GameObject> w(screen);
  // Here the shrinking of the normal button is the longest tween, 0.3 against 0.25, so it is the
  // one that switches the screen off.
  Tweens::Scale(normal, 0.0f, 0.3f).OnComplete([w] {
    if (GameObject* o = w.get()) o->SetActive(false);
  });
  KillDimBg();
}

// The callback runs only when this call is the one that raises the panel, and only after the fade
// has ended. With a missing or already active panel it is dropped. The returned function is empty
// on both paths.
std::function<void()> GUIManager::DoDimBg(std::function<void()> doOnComplete) {
  GameObject* panel = _dimBgPanel.get();
  if (!panel || panel->activeSelf()) return {};
  panel->SetActive(true);
  DOFade(Widget<Image>(panel->transform(), "Image"), DimAmount, DimDuration).OnComplete([doOnComplete] {
    if (doOnComplete) doOnComplete();
  });
  return {};
}

void GUIManager::KillDimBg() {
  GameObject* panel = _dimBgPanel.get();
  if (!panel || !panel->activeSelf()) return;
  Weak<GameObject> w(panel);
  // The panel counts as active until this fade ends, and a DoDimBg call made in the meantime
  // returns without running its callback.
  DOFade(Widget<Image>(panel->transform(), "Image"), 0, 0.25f).OnComplete([w] {
    if (GameObject* o = w.get()) o->SetActive(false);
  });
}

void GUIManager::LevelSuccessButtons(ButtonType buttonType) { EndScreenButton(buttonType, true); }
void GUIManager::LevelFailButtons(ButtonType buttonType) { EndScreenButton(buttonType, false); }

void GUIManager::EndScreenButton(ButtonType buttonType, bool success) {
  // Ignores taps that come before the screen has faded in, and a second tap after the first has
  // been accepted.
  if (!_buttonState) return;
  // Checked before _buttonState is cleared, so an invalid value does not use up the one press the
  // screen allows.
  if (buttonType != ButtonType::Rewarded && buttonType != ButtonType::Normal) throw std::out_of_range("buttonType");
  _buttonState = false;
  // The session is ended before the level manager hears of the result, so whatever it does next
  // starts without the old session.
  Need(gameplayManager, "GamePlayManager").EndSession();
  LevelManager& levels = Need(levelManager, "LevelManager");
  if (success)
    levels.OnLevelSuccess();
  else
    levels.OnLevelFail();
  // Entering the menu is also what closes the end screen, by way of the Kill calls in SetUIState.
  SetUIState(UIState::MainMenu, true, 0, 1);
  // Sound is optional: without an audio manager the button still does its work.
  if (audioManager) audioManager->PlaySfx("Button", 1);
}

// ---------------------------------------------------------------------------------------- HUD sections

void GUIManager::InitCollectibleMyLand() {
  GameObject* section = _collectibleUi.get();
  // A section that is still fading out is active too, but it must be brought back, so only one
  // that is fully open is left alone.
  if (!section || (section->activeSelf() && !collectibleClosing_)) return;
  section->SetActive(true);
  // A section closed earlier faded its coin total out (or is fading it now): bring it back.
  for (const Weak<GameObject>* part : {&_collectibleUiText, &_collectibleUiBg, &_collectibleUiIcon})
    if (GameObject* o = part->get())
      if (auto* g = o->GetComponent<Graphic>(); g && collectibleAlpha_.count(o)) {
        // The running fade has to stop first, or it would pull the restored opacity down again.
        Tweens::Kill(g->life());
        g->color.a = collectibleAlpha_[o];
      }
  // Clearing the flag also disarms a close that is still pending, since its callback checks the
  // flag before hiding anything.
  collectibleClosing_ = false;
}

void GUIManager::KillCollectibleSection() {
  GameObject* section = _collectibleUi.get();
  // The flag prevents a second call from starting the fades again while the first close is still
  // running.
  if (!section || !section->activeSelf() || collectibleClosing_) return;
  collectibleClosing_ = true;
  for (const Weak<GameObject>* part : {&_collectibleUiBg, &_collectibleUiIcon})
    if (GameObject* o = part->get())
      if (auto* g = o->GetComponent<Graphic>()) DOFade(*g, 0, 0.5f);
  Weak<GUIManager> self(this);
  Weak<GameObject> w(section);
  auto close = [self, w] {
    GUIManager* g = self.get();
    // If the section was opened again in the meantime the flag is down, and the late callback must
    // not hide it.
    if (!g || !g->collectibleClosing_) return;
    g->collectibleClosing_ = false;
    if (GameObject* o = w.get()) o->SetActive(false);
  };
  Graphic* label = _collectibleUiText ? _collectibleUiText->GetComponent<Graphic>() : nullptr;
  // The label's fade decides when the section is hidden. With no label there is nothing to wait
  // for, so it closes at once.
  if (label)
    DOFade(*label, 0, 0.5f).OnComplete(close);
  else
    close();
}

// ---------------------------------------------------------------------------------------- HUD counters

namespace {

// The icon jumps to `from` and shrinks back to its resting scale.
void PopIcon(Transform* icon, float from, float rest) {
  if (!icon) return;
  // With quick updates the previous shrink may still be running. It is stopped, and the resting
  // scale is passed in rather than read from the icon, which could be at any size in between.
  Tweens::Kill(*icon);
  Tweens::Scale(*icon, rest, 0.5f).From(from);
}

}  // namespace

// Handles stone and wood; any other resource type is ignored here, and coins go through SetCoin. A
// missing icon or label is skipped without affecting the other.
void GUIManager::UpdateGUIResource(ResourceType resourceType, int setAmount) {
  Transform* icon = nullptr;
  Text* label = nullptr;
  switch (resourceType) {
    case ResourceType::Stone:
      icon = resourceIconStone.get();
      label = resourceTextStone.get();
      break;
    case ResourceType::Wood:
      icon = resourceIconWood.get();
      label = resourceTextWood.get();
      break;
    default:
      return;
  }
  PopIcon(icon, 0.65f, 0.47f);
  if (label) label->SetText(std::to_string(setAmount));
}

void GUIManager::SetCoin(int setAmount) {
  // Starts at the same size as the other icons but settles at 0.355 instead of 0.47, the coin
  // icon's own resting scale.
  PopIcon(resourceIconCoin.get(), 0.65f, 0.355f);
  if (Text* label = resourceTextCoin.get()) label->SetText(std::to_string(setAmount));
}

// Races show the player's position among the racers; every island here is a normal one.
void GUIManager::UpdateRacingPos(int) {}

// ---------------------------------------------------------------------------------------- pop text

void GUIManager::PopText(std::string popText, bool repeatAnim, std::string textColor) {
  // An empty message is replaced by a random line of praise, so the label is not left blank.
  if (popText.empty()) popText = SuccessTexts[Random::Range(0, static_cast<int>(SuccessTexts.size()))];
  Text* label = popupText.get();
  if (!label) throw CanvasContentError("the canvas has no pop text label \"PopUpText\"");
  Color color;
  if (!ParseColorOrName(textColor, color)) {
    // A message must not vanish over a mistyped colour: show it in the label's white.
    LogInfo("PopText: \"" + textColor + "\" is no colour; showing \"" + popText + "\" in white");
    color = Color::White();
  }
  label->color = color;
  label->SetText(popText);
  // Kept as a history for DumpGui, and recorded after the empty text has been replaced, so it
  // holds what was shown.
  popTextsShown_.push_back(popText);
  Transform& t = label->transform();

  // In this mode each call plays the whole animation from the start. The sequence, the scale on
  // the transform and the fade on the label are stopped separately, because they are registered
  // under different owners.
  if (repeatAnim) {
    Tweens::Kill("popTextSeq");
    Tweens::Kill(t);
    Tweens::Kill(label->life());
    label->color.a = 0;
    Weak<Text> w(label);
    // The message shrinks from 1.5 to 1 while fading in for 0.5. The next step fades an opaque
    // label to 1, which changes nothing and so serves as a hold of 1.0. After these 1.5 it takes
    // another 0.5 to leave.
    Tweens::NewSequence()
        .Append(Tweens::Scale(t, 1.0f, 0.5f).From(1.5f).SetEase(Ease::InOutCubic))
        .Join(DOFade(*label, 1, 0.5f).SetEase(Ease::InOutCubic))
        .Append(DOFade(*label, 1, 1.0f))
        .SetId("popTextSeq")
        .OnComplete([w] {
          Text* l = w.get();
          if (!l) return;
          DOFade(*l, 0, 0.5f);
          Tweens::Scale(l->transform(), 0.0f, 0.5f);
        });
    return;
  }

  // While a message is showing, a new one only swaps text and colour; it does not pop in again.
  if (!_popTextOnGoing) {
    PopIn(*label);
    _popTextOnGoing = true;
  }
  // The timer starts over with each message. Otherwise the one from the previous message would
  // take the new text away too early.
  killPopTextCall_.Kill();
  Weak<GUIManager> self(this);
  killPopTextCall_ = Tweens::DelayedCall(_popTextDuration, [self] {
                       if (GUIManager* g = self.get()) g->KillPopText();
                     }).SetTarget(*this);
}

void GUIManager::PopIn(Text& label) {
  Transform& t = label.transform();
  // A message fading out (or a repeating pop) gives way to the new one.
  Tweens::Kill("popTextSeq");
  Tweens::Kill(t);
  Tweens::Kill(label.life());
  // The fade-in below starts from the current opacity, so the label is made transparent first.
  label.color.a = 0;
  Tweens::Scale(t, 1.0f, 0.5f).From(1.5f).SetEase(Ease::InOutCubic);
  DOFade(label, 1, 0.5f).SetEase(Ease::InOutCubic);
}

void GUIManager::KillPopText() {
  Text* label = popupText.get();
  if (label) {
    DOFade(*label, 0, 0.5f);
    Tweens::Scale(label->transform(), 0.0f, 0.5f);
  }
  // Lowered as the fade starts, not when it ends. A message that arrives during the fade then gets
  // a full PopIn, which stops the fade.
  _popTextOnGoing = false;
}

// ---------------------------------------------------------------------------------------- floating text

namespace {

// The whole number a plus-number label shows ("+12" reads 12, "-3" reads -3); 0 when it shows none.
long long SignedValue(const std::string& text) {
  std::string digits;
  // from_chars accepts a leading minus but no plus, so the plus signs have to be taken out first.
  for (char c : text)
    if (c != '+') digits += c;
  long long v = 0;
  const char* b = digits.data();
  // Reading stops at the first character that is not a digit, so "+12" gives 12. If nothing can be
  // read, v keeps its 0.
  std::from_chars(b, b + digits.size(), v);
  return v;
}

}  // namespace

// Amounts that come in quick succession are summed in one label: if it shows "+5" and 3 more
// arrive, it reads "+8". Only the first of them places the label and floats it up.
void GUIManager::AddFloatingText(float amountToAdd, float textAnimDuration, Vec3 textStartPos) {
  GameObject* section = _collectibleUi.get();
  if (!section) throw CanvasContentError("the canvas has no collectible section");
  Transform& lt = Child(section->transform(), "CollectedAmountText");
  Text& label = Widget<Text>(lt, "Text");
  // The label's text is the running total itself, so it has to be read before it is overwritten at
  // the end.
  const long long shown = SignedValue(label.text);

  Weak<GUIManager> self(this);
  auto scheduleComplete = [this, self] {
    // Each amount pushes the end back, so the label leaves 1.75 after the last one and not after
    // the first.
    floatingTextCompleteCall_.Kill();
    floatingTextCompleteCall_ = Tweens::DelayedCall(1.75f, [self] {
                                  if (GUIManager* g = self.get()) g->FloatingTextComplete();
                                }).SetTarget(*this);
  };
  auto pop = [&lt] {
    // A pop still running is finished first, so the scale read in the next line is the resting
    // one. Read in mid-pop it would be too large, and the label would grow with each amount.
    Tweens::Complete(lt);
    Tweens::Scale(lt, lt.localScale(), 0.25f).From(1.35f);
  };

  float value = 0;
  if (_floatingTextOnGoing) {
    scheduleComplete();
    pop();
    // A label on its way out comes back for the new amount.
    if (Tweens::Count("FloatOutro") > 0) {
      // The kill keeps the outro from hiding the label and from ending the sum, so the label only
      // has to fade back in from wherever it was.
      Tweens::Kill("FloatOutro");
      DOFade(label, 1, 0.25f);
    }
    value = static_cast<float>(shown) + amountToAdd;
  } else {
    // Without a camera the given position is used as it is, with no conversion to the screen.
    Camera* cam = _mainCamera ? _mainCamera->GetComponent<Camera>() : nullptr;
    const Vec3 p = cam ? cam->WorldToScreenPoint(textStartPos) : textStartPos;
    scheduleComplete();
    pop();
    lt.setPosition(Vec3(p.x + 50, p.y, p.z));
    // The label climbs 50 from where it was placed, and the move is relative, so this works for
    // any start position.
    Tweens::NewSequence()
        .Append(Tweens::Move(lt, Vec3(0, 50, 0), textAnimDuration).SetRelative())
        .Join(DOFade(label, 1, textAnimDuration))
        .SetId("FloatIntro");
    _floatingTextOnGoing = true;
    value = amountToAdd;
  }
  // A negative value brings its own minus sign from FloatText, so only zero and above get a plus.
  std::string plus = value < 0 ? "" : "+";  // built in two steps: GCC 12 misreads the one-line sum at -O2
  plus += FloatText(value);
  label.SetText(std::move(plus));
}

void GUIManager::FloatingTextComplete() {
  GameObject* section = _collectibleUi.get();
  if (!section) throw CanvasContentError("the canvas has no collectible section");
  Transform& lt = Child(section->transform(), "CollectedAmountText");
  Text& label = Widget<Text>(lt, "Text");
  Weak<GUIManager> self(this);
  Tweens::NewSequence()
      .Append(DOFade(label, 0, 0.35f))
      .Join(Tweens::Move(lt, Vec3(0, 50, 0), 0.35f).SetRelative())
      .SetId("FloatOutro")
      .OnComplete([self] {
        // The flag stays up until the outro is over, so an amount that arrives during the outro
        // still counts towards the old sum and takes the branch that cancels the outro.
        if (GUIManager* g = self.get()) g->_floatingTextOnGoing = false;
      });
}

void GUIManager::KillLevelProgressSection() {
  GameObject* section = _levelProgressSectionUi.get();
  if (!section || !section->activeSelf()) return;
  Weak<GameObject> w(section);
  // All the text fades take the same time, and each switches the section off when it ends; after
  // the first one the others change nothing.
  for (Text* t : section->GetComponentsInChildren<Text>(true))
    DOFade(*t, 0, 0.5f).OnComplete([w] {
      if (GameObject* o = w.get()) o->SetActive(false);
    });
  for (Image* i : section->GetComponentsInChildren<Image>(true)) DOFade(*i, 0, 0.5f);
}

void GUIManager::AddCollectibleToUI(int amountToAdd, float iconSpreadFactor, float animSpeedMultiplier, bool,
                                    bool centerPlayer, Vec3 fromPosition) {
  GameObject* section = _collectibleUi.get();
  if (!section) return;
  // Looked up without throwing, because the counter can be updated even when there is no icon to
  // copy.
  Transform* iconTemplate = section->transform().Find("CollectibleIcon");

  Vec3 start = fromPosition;
  // When set, the coins start at the player's place on the screen and fromPosition is not used.
  if (centerPlayer) {
    const Vec3 world = _playerTransform ? _playerTransform->position() : Vec3(0, 0, 0);
    Camera* cam = _mainCamera ? _mainCamera->GetComponent<Camera>() : nullptr;
    start = cam ? cam->WorldToScreenPoint(world) : world;
  }
  if (audioManager) audioManager->PlaySfx("CoinCollect", 1);

  // An icon spends 0.375 to 0.75 on each of its two legs and so lands after 0.75 to 1.5. At speed
  // 1 the counter waits 0.75 and counts for 0.75, the same span. The speed is a divisor and must
  // not be zero.
  const float step = 0.75f / animSpeedMultiplier;
  if (Text* counter = _collectibleUiText ? _collectibleUiText->GetComponent<Text>() : nullptr) {
    // A count still running is brought to its end before the text is read. If the label is on its
    // way from 10 to 15 and 3 more come in, it reads 15 and goes on to 18; a number read halfway
    // would lose coins.
    Tweens::Complete(counter->life());
    const int n = static_cast<int>(CounterValue(counter->text));
    DOCounter(*counter, n, n + amountToAdd, step, false).SetDelay(step);
  }

  // Only the number of flying icons is capped; the counter above gets the full amount. Zero or a
  // negative amount launches no icon.
  const int icons = std::min(amountToAdd, MaxIconAmount);
  if (!iconTemplate) return;
  const Image* templateImage = iconTemplate->gameObject().GetComponent<Image>();
  const RectTransform* templateRect = iconTemplate->gameObject().GetComponent<RectTransform>();
  for (int i = 0; i < icons; ++i) {
    GameObject& copy = scene().CreateObject("CollectibleIcon", &section->transform());
    if (templateRect) {
      auto& r = copy.AddComponent<RectTransform>();
      // Both anchors sit at the parent's centre, so the copy keeps the size set below whatever the
      // parent's size.
      r.anchorMin = r.anchorMax = Vec2(0.5f, 0.5f);
      r.pivot = templateRect->pivot;
      r.sizeDelta = templateRect->rect().size();
    }
    if (templateImage) {
      auto& img = copy.AddComponent<Image>();
      img.sprite = templateImage->sprite;
      img.color = templateImage->color;
      img.preserveAspect = templateImage->preserveAspect;
      // The icons fly across the screen and would otherwise catch touches meant for the buttons
      // below them.
      img.raycastTarget = false;
    }
    Transform& t = copy.transform();
    const Vec3 target = iconTemplate->position();
    t.setPosition(Vec3(start.x, start.y + 100, start.z));
    t.setRotation(Quat(1, 0, 0, 0));
    t.setLocalScale(iconTemplate->localScale() * 0.1f);
    // The lower bound keeps the icons from bunching at the start: a spread of 100 gives offsets
    // between about 33 and 100. They are positive on both axes, so the icons fan out to one side.
    const float rx = Random::Range(iconSpreadFactor / 3, iconSpreadFactor);
    const float ry = Random::Range(iconSpreadFactor / 3, iconSpreadFactor);
    const float time = Random::Range(0.375f, 0.75f) / animSpeedMultiplier;
    Tweens::Scale(t, 0.85f, time).SetEase(Ease::OutSine);
    Weak<Transform> wt(&t);
    Weak<GUIManager> self(this);
    // First leg, outwards. The second starts from its callback and takes the same time to reach
    // the target, whose position was read at launch.
    Tweens::Move(t, Vec3(start.x + rx, start.y + 100 + ry, start.z), time)
        .SetEase(Ease::OutSine)
        .OnComplete([wt, self, target, time] {
          Transform* icon = wt.get();
          if (!icon) return;
          Tweens::Move(*icon, target, time).SetEase(Ease::OutSine).OnComplete([wt, self] {
            // The HUD icon bounces even if the flying copy has been freed by now; the copy is then
            // destroyed only if it still exists.
            if (GUIManager* g = self.get()) g->CollectibleUpdatedAnim();
            if (Transform* ic = wt.get()) ic->gameObject().scene().Destroy(&ic->gameObject());
          });
        });
  }
}

void GUIManager::CollectibleUpdatedAnim() {
  for (const Weak<GameObject>* part : {&_collectibleUiBg, &_collectibleUiIcon}) {
    GameObject* o = part->get();
    if (!o) continue;
    Transform& t = o->transform();
    // Coins land in quick succession. Finishing the previous bounce first makes the scale read
    // next the resting one, so the parts do not grow with each coin.
    Tweens::Complete(t);
    Tweens::Scale(t, t.localScale(), 0.25f).From(1.25f);
  }
}

// ---------------------------------------------------------------------------------------- controls hint

void GUIManager::InitControlsSection() {
  GameObject* hint = _controllerUi.get();
  // The hint stays active while it fades out, so a call during that time does nothing.
  if (!hint || hint->activeSelf()) return;
  hint->SetActive(true);
  Transform& h = hint->transform();
  Transform& finger = Child(h, "Finger");
  Image& fingerImage = Widget<Image>(finger, "Image");
  Image& infinity = ImageOf(h, "Infinity");
  // The three results are dropped: KillControlsSection needs these parts, and a missing one should
  // show up when the hint opens rather than when play begins.
  ImageOf(h, "Arrow");
  ImageOf(h, "Area");
  TextOf(h, "Text");

  const float z = finger.localPosition().z;
  // This is also the last point of the path below, so the finger passes from one round to the next
  // without a jump.
  finger.setLocalPosition(Vec3(140, -90, z));
  finger.setLocalScale(Vec3(1.25f));
  const Vec3 path[] = {{-10, 5, z}, {-50, -40, z}, {-10, -90, z}, {140, 5, z}, {185, -40, z}, {140, -90, z}};
  // Constant speed and a restart at the end of each round make the movement look continuous. A
  // greater finger speed shortens the round. The id is how KillControlsSection finds this endless
  // tween.
  _fingerSeq = Tweens::LocalPath(finger, path, 2.0f / ControllerUiFingerSpeed, 10)
                   .SetEase(Ease::Linear)
                   .SetLoops(-1, LoopType::Restart)
                   .SetId("DragFourWaysAnimSeq");
  DOFade(fingerImage, 1, ControlSectionFadeInDuration);
  DOFade(infinity, 1, ControlSectionFadeInDuration);
  // The text, area and arrow faded out with the hint last time: bring back their authored look.
  for (auto& [name, alpha] : hintAlpha_)
    if (Transform* c = h.Find(name))
      if (auto* g = c->gameObject().GetComponent<Graphic>()) DOFade(*g, alpha, ControlSectionFadeInDuration);
}

void GUIManager::KillControlsSection() {
  GameObject* hint = _controllerUi.get();
  if (!hint || !hint->activeSelf()) return;
  Transform& h = hint->transform();
  DOFade(ImageOf(h, "Infinity"), 0, 0.25f);
  DOFade(ImageOf(h, "Area"), 0, 0.25f);
  DOFade(ImageOf(h, "Arrow"), 0, 0.25f);
  DOFade(TextOf(h, "Text"), 0, 0.25f);
  Weak<GUIManager> self(this);
  Weak<GameObject> w(hint);
  // The finger's fade closes the hint: it stops the endless path, which would otherwise keep
  // moving a hidden object, and then switches the hint off.
  DOFade(ImageOf(h, "Finger"), 0, 0.25f).OnComplete([self, w] {
    if (GUIManager* g = self.get()) g->KillObjAnimLoop("DragFourWaysAnimSeq");
    if (GameObject* o = w.get()) o->SetActive(false);
  });
}

void GUIManager::KillObjAnimLoop(const std::string& animName) {
  // Going back to the start before the kill leaves the animated object at the beginning of its
  // path and not wherever the loop happened to be.
  Tweens::Restart(std::string_view(animName));
  Tweens::Kill(std::string_view(animName));
}

// Opens nothing: it only records the menu as the active state, and skips even that while the
// levels section is showing.
void GUIManager::InitLevelsSection() {
  if (!Active(_levelsSectionUi)) guiActiveState = UIState::MainMenu;
}

// ---------------------------------------------------------------------------------------- dump

void DumpGui(Scene& scene, nlohmann::json& out) {
  GUIManager* g = scene.FindComponent<GUIManager>();
  // Without a manager the same keys are still written, with null, false or empty values, so
  // readers need not check whether they exist.
  if (!g) {
    out["guiActiveState"] = nullptr;
    out["screen"] = nlohmann::json::array();
    out["hud"] = nullptr;
    out["popTexts"] = nlohmann::json::array();
    out["popTextShowing"] = false;
    out["popup"] = nullptr;
    return;
  }
  out["guiActiveState"] = EnumName(g->guiActiveState);
  auto screen = nlohmann::json::array();
  Transform& canvas = g->transform();
  // Lists the active objects by name in child order. "SafeArea" is followed directly by its own
  // active children in the same flat list; deeper levels are left out.
  for (Transform* c : canvas.children()) {
    if (!c->gameObject().activeSelf()) continue;
    screen.push_back(c->gameObject().name());
    if (c->gameObject().name() == "SafeArea")
      for (Transform* s : c->children())
        if (s->gameObject().activeSelf()) screen.push_back(s->gameObject().name());
  }
  out["screen"] = std::move(screen);
  // A label that is gone is written as null, which keeps it apart from one showing an empty text.
  auto label = [](const Weak<Text>& t) -> nlohmann::json { return t ? nlohmann::json(t->text) : nlohmann::json(); };
  out["hud"] = {{"coin", label(g->resourceTextCoin)}, {"wood", label(g->resourceTextWood)},
                {"stone", label(g->resourceTextStone)}};
  out["popTexts"] = g->popTextsShown();
  // Follows the messages shown for a set time; those played with repeatAnim do not raise this
  // flag.
  out["popTextShowing"] = g->_popTextOnGoing;
  nlohmann::json popup = nullptr;
  // A dialog being closed is already reported as null, since PopUpClose drops the reference
  // immediately.
  if (GameObject* p = g->activePopUp.get())
    if (auto* c = p->GetComponent<PopUpController>()) {
      // Asks for the state including all parents, so a price inside a hidden group is reported as
      // not shown.
      auto shown = [](const Component* w) { return w && w->gameObject().activeInHierarchy(); };
      const GameObject* video = c->vidIcon.get();
      popup = {{"upperTitle", label(c->upperTitle)},
               {"header", label(c->header)},
               {"info", label(c->infoText)},
               {"price", c->price()},
               {"priceShown", shown(c->priceText.get())},
               {"videoIcon", video && video->activeInHierarchy()},
               {"positiveText", label(c->positiveButtonText)},
               {"optionalText", label(c->optionalButtonText)},
               {"optionalRewarded", c->optionalRewarded()}};
    }
  out["popup"] = std::move(popup);
}

}  // namespace av
