#include "ui/pop_up_controller.h"

#include <utility>

#include "core/game_play_manager.h"
#include "platform/input/screen.h"
#include "platform/tween/tween.h"
#include "platform/ui/ui_tween.h"
#include "services/audio_manager.h"
#include "ui/gui_manager.h"

namespace av {

// ---- coin icon

void CoinPositioner::UpdatePos() {
  Text* label = snapToThis.get();
  if (!label) return;
  Vec2 first{0, 0};
  if (!label->FirstCharacterTopLeft(first)) first = {0, 0};
  // The offset is written in the label's own units, so it keeps its proportions on every screen
  // size and while the panel scales in.
  const Vec3 at = label->transform().TransformPoint(Vec3(0.5f * first.x - kGap, 0, 0));
  const Vec3 p = transform().position();
  transform().setPosition(Vec3(at.x, at.y, p.z));
}

// ---- the dialog

void PopUpController::Awake() {
  if (Button* b = closeButton.get()) {
    Weak<PopUpController> self(this);
    b->onClick.AddListener([self] {
      if (PopUpController* p = self.get()) p->ClosePopUp();
    });
  }
}

void PopUpController::Start() {
  LoadManagers();
  if (closed_) return;
  if (audioManager) audioManager->PlaySfx("Button", 0.8f);
  if (auto* bg = GetComponent<Image>()) defaultBgColor = bg->color;
  if (uiManager) previousUiState = uiManager->guiActiveState;
  if (gameplayManager) previousGameState = gameplayManager->state;
  if (uiManager && gameplayManager) {
    uiManager->UIStateOverride(UIState::LevelMenu, SceneState::LevelMenu);
    started_ = true;
  }
  FitToSafeArea();
}

void PopUpController::LateUpdate() { FitToSafeArea(); }

void PopUpController::FitToSafeArea() {
  auto* rt = GetComponent<RectTransform>();
  Transform* parent = transform().parent();
  Canvas* canvas = parent ? parent->gameObject().GetComponent<Canvas>() : nullptr;
  if (!rt || !canvas) return;
  Vec2 lo, hi;
  SafeAreaAnchors(Screen::safeArea(), canvas->pixelSize(), lo, hi);
  const Vec2 centre = (lo + hi) * 0.5f;
  rt->anchorMin = rt->anchorMax = centre;
}

void PopUpController::UpdatePopUp(std::string setUpperTitle, std::string setHeader, std::string setInfoText,
                                  int setPriceText, std::function<void()> positiveButtonAction,
                                  std::function<void()> optionalButtonAction, std::string setPositiveButtonText,
                                  std::string setOptionalButtonText, std::string desiredPositiveButtonSound,
                                  bool isTextRewarded, bool isButtonRewarded) {
  // 1. The handlers' work.
  positiveAction_ = std::move(positiveButtonAction);
  optionalAction_ = std::move(optionalButtonAction);
  positiveSound_ = std::move(desiredPositiveButtonSound);
  price_ = setPriceText;
  optionalRewarded_ = isButtonRewarded;

  // 2. Price or video icon. A coin offer shows its price again even when the popup showed an
  // advert offer before (the same popup is updated in place).
  CoinPositioner* coin = myCoinIcon.get();
  Text* price = priceText.get();
  if (isTextRewarded) {
    if (coin) coin->gameObject().SetActive(false);
    if (price) price->gameObject().SetActive(false);
    if (GameObject* v = vidIcon.get()) v->SetActive(true);
  } else {
    if (GameObject* v = vidIcon.get()) v->SetActive(false);
    if (coin) coin->gameObject().SetActive(true);
    if (price) price->gameObject().SetActive(true);
  }

  // 3. The optional button: blue "WATCH" for an advert, reddish with its own label otherwise.
  if (Button* b = optionalButton.get())
    if (auto* img = b->GetComponent<Image>()) img->color = isButtonRewarded ? kRewardedButtonColor : kOptionalButtonColor;
  if (Text* t = optionalButtonText.get()) t->SetText(isButtonRewarded ? "WATCH" : std::move(setOptionalButtonText));

  // 4. Texts.
  if (Text* t = upperTitle.get()) t->SetText(std::move(setUpperTitle));
  if (Text* t = header.get()) t->SetText(std::move(setHeader));
  if (Text* t = infoText.get()) t->SetText(std::move(setInfoText));
  if (price) price->SetText(std::to_string(setPriceText));
  if (Text* t = positiveButtonText.get()) t->SetText(std::move(setPositiveButtonText));

  // 5. The buttons' listeners.
  Weak<PopUpController> self(this);
  if (Button* b = positiveButton.get()) {
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener([self] {
      if (PopUpController* p = self.get()) p->PositiveHandler();
    });
  }
  if (Button* b = optionalButton.get()) {
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener([self] {
      if (PopUpController* p = self.get()) p->OptionalHandler();
    });
  }

  // 6.
  if (coin) coin->UpdatePos();

  // 7. The opening animation, once.
  if (!isOpen) {
    Weak<CoinPositioner> coinRef(coin);
    Tweens::Scale(transform(), 1.0f, 0.25f).From(0.75f).OnUpdate([coinRef] {
      if (CoinPositioner* c = coinRef.get()) c->UpdatePos();
    });
    isOpen = true;
  }
}

void PopUpController::PositiveHandler() {
  if (Text* info = infoText.get()) {
    Transform& t = info->transform();
    Tweens::Scale(t, 1.1f, 0.15f).From(1.0f).SetLoops(2, LoopType::Yoyo);
  }
  if (auto* bg = GetComponent<Image>()) DOColor(*bg, Color(0, 1, 0, 1), 0.25f).From(defaultBgColor).SetLoops(2, LoopType::Yoyo);
  if (audioManager) audioManager->PlaySfx(positiveSound_, 1.0f);
  // The action may close (destroy) the popup; it is called last.
  if (std::function<void()> action = positiveAction_) action();
}

void PopUpController::OptionalHandler() {
  if (std::function<void()> action = optionalAction_) {
    action();
    return;
  }
  ClosePopUp();
}

void PopUpController::ClosePopUp() {
  if (closed_) return;
  closed_ = true;
  if (!audioManager) LoadManagers();
  if (audioManager) audioManager->PlaySfx("Button", 0.8f);
  // Closed before its first frame: the states were never switched, so there is nothing to give back.
  if (started_ && uiManager) uiManager->UIStateOverride(previousUiState, previousGameState);
  scene().Destroy(&gameObject());
}

}  // namespace av
