#pragma once
// The game's one dialog: an upper title, a question, an explanation, a price beside a coin icon (or
// a video icon when an advert pays), a positive button and an optional second button. Purchase pads,
// the one-time gift and the test key open it through GUIManager::PopUp; while it is open the game
// and the screen are in the LevelMenu state, and closing it restores both. Opening it again while
// it is open changes its contents in place.
//
// The template ("Prefabs/UI/PopUp") carries this component on its root, which is also the panel's
// background image, and a CoinPositioner on the coin icon.
#include <functional>
#include <string>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"
#include "platform/ui/ui.h"

namespace av {

// Keeps the coin icon to the left of the price label however long the price is.
class CoinPositioner : public Component {
 public:
  static constexpr float kGap = 110;  // canvas units from the price's first letter (halved) to the icon
  Weak<Text> snapToThis;
  AV_FIELDS(CoinPositioner, snapToThis)

  void Start() override { UpdatePos(); }
  // Puts the icon at (X + 0.5 x0 - 110, Y) of the label, x0 being the label-space x of the top-left
  // corner of the first character of its first line and (X, Y) the label's own position.
  void UpdatePos();
};

class PopUpController : public DuoBehaviour {
 public:
  static inline const Color kRewardedButtonColor{0, 0.82f, 1, 1};
  static inline const Color kOptionalButtonColor{1, 0.42f, 0.42f, 1};

  // ---- fields, in declared order; the public widgets are wired in the template
  Weak<Text> upperTitle;
  Weak<Text> header;
  Weak<Text> infoText;
  Weak<Text> priceText;
  Weak<Text> positiveButtonText;
  Weak<Text> optionalButtonText;
  Weak<CoinPositioner> myCoinIcon;
  Weak<Button> positiveButton;
  Weak<Button> optionalButton;
  UIState previousUiState = UIState::Preload;
  SceneState previousGameState = SceneState::MainMenu;
  Color defaultBgColor = Color::White();
  bool isOpen = false;
  Weak<GameObject> vidIcon;
  // The corner button that closes the popup whatever it offers: a coin offer's two buttons are
  // "Buy" and "WATCH", and the player must be able to decline both.
  Weak<Button> closeButton;
  AV_FIELDS(PopUpController, upperTitle, header, infoText, priceText, positiveButtonText, optionalButtonText,
            myCoinIcon, positiveButton, optionalButton, vidIcon, closeButton)

  void Awake() override;  // the close button's listener

  // Saves the states it found and switches both to LevelMenu (before the popup's first frame).
  void Start() override;
  void LateUpdate() override;  // stays centred in the screen's safe area

  // Sets every text and the two buttons' actions; the first call also plays the opening animation.
  void UpdatePopUp(std::string setUpperTitle, std::string setHeader, std::string setInfoText, int setPriceText,
                   std::function<void()> positiveButtonAction, std::function<void()> optionalButtonAction,
                   std::string setPositiveButtonText, std::string setOptionalButtonText,
                   std::string desiredPositiveButtonSound, bool isTextRewarded, bool isButtonRewarded);
  // Restores the states found at the start and destroys the popup.
  void ClosePopUp();

  // What the popup offers now (read by the state dump).
  int price() const { return price_; }
  bool optionalRewarded() const { return optionalRewarded_; }

 private:
  void PositiveHandler();
  void OptionalHandler();
  void FitToSafeArea();

  std::function<void()> positiveAction_, optionalAction_;
  std::string positiveSound_;
  int price_ = 0;
  bool optionalRewarded_ = false;
  bool started_ = false;  // the states were saved and switched
  bool closed_ = false;
};

}  // namespace av

