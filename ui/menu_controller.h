#pragma once
// The level menu and the settings switches, on the screen canvas. The menu pages through the islands
// two at a time, shows which are locked, finished or the current one, and travels to a chosen
// unlocked island; the sound and vibration switches are remembered; the remove-ads purchase and the
// publisher's settings panel are reached from here. While the menu is open the game and the screen
// are in the LevelMenu state, as for the popup.
//
// The panel template carries LevelSelectionSettings on its root (two level buttons, page title,
// description, back, next and travel buttons). The canvas's buttons are wired to this component by
// its fields; each switch is a pair of buttons of which one shows.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/assets/template.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"
#include "platform/ui/sprite.h"
#include "platform/ui/ui.h"

namespace av {

class LevelSelectionSettings : public Component {
 public:
  // One level button of the panel.
  struct LevelImages {
    Weak<Image> myImage;         // the island picture
    Weak<Image> myLocked;        // lock overlay, shown when locked
    Weak<Image> myCompleted;     // overlay of a finished island
    Weak<Image> myOutlineColor;  // frame tinted selected / not selected
    int myActualLevel = 0;
    bool isLocked = false;
    bool isSelected = false;
    Weak<Button> myButton;
    Weak<Text> myText;  // caption
    AV_FIELDS(LevelImages, myImage, myLocked, myCompleted, myOutlineColor, myActualLevel, isLocked, isSelected,
              myButton, myText)
  };

  std::vector<LevelImages> levelImages;
  Color selectedColor{1, 0.8f, 0.2f, 1};
  Color unSelectedColor{1, 1, 1, 0.6f};
  Weak<Text> worldName, infoText, goButtonText;
  Weak<Button> nextButton, backButton, goButton;
  AV_FIELDS(LevelSelectionSettings, levelImages, selectedColor, unSelectedColor, worldName, infoText, goButtonText,
            nextButton, backButton, goButton)
};

class MenuController : public DuoBehaviour {
 public:
  static constexpr int levelsPerPage = 2;

  // ---- fields, in declared order
  std::map<std::string, std::shared_ptr<const Sprite>> levelImages;
  AssetRef<Template> LevelSelectionPrefab;
  Weak<GameObject> LevelSelectionPopped;
  UIState previousUiState = UIState::Preload;
  SceneState previousGameState = SceneState::MainMenu;
  int changeToThisLevel = 0;
  Weak<LevelSelectionSettings> menuSettings;
  Weak<Button> myCloseButton;
  Weak<Button> musicOnButton, musicOffButton;
  Weak<Button> hapticOnButton, hapticOffButton;
  Weak<Button> settingsButton;
  // The canvas's own wiring: the button that opens the menu, the remove-ads button, and the section
  // around the panel (its backdrop, the switches, the close button) shown while the menu is open.
  Weak<Button> menuButton;
  Weak<Button> removeAdsClick;
  Weak<GameObject> menuSection;
  AV_FIELDS(MenuController, LevelSelectionPrefab, myCloseButton, musicOnButton, musicOffButton, hapticOnButton,
            hapticOffButton, settingsButton, menuButton, removeAdsClick, menuSection)

  void Awake() override;  // the buttons' listeners
  // Pictures, then the two switches as the store remembers them.
  void Start() override;

  void MenuOpen();
  void MenuClose();
  void PopSettings();
  void RemoveAdsButtonClick();
  void MuteSounds();
  void HapticOnOff();

  // The page of island `level` (for the dump and tests): islands 2p + 1 and 2p + 2, p from 0.
  static int PageOf(int level) { return (level - 1) / levelsPerPage; }

 private:
  friend struct MenuControllerAccess;  // tests
  void LoadLevelImages();
  void UpdateSoundStateFromSave();
  void UpdateHapticStateFromSave();
  void SetMenu(int forThisLevel, bool isFromButtons);
  void SetLevelButton(LevelSelectionSettings::LevelImages& thisLevel, bool isLocked, int wId, int sId,
                      bool isCurrentLevel, int levelForThisImg);
  void SelectButton(const LevelSelectionSettings::LevelImages& thisLevel);
  void Travel();
  // Shows one button of a switch pair and hides the other.
  static void ShowOne(const Weak<Button>& shown, const Weak<Button>& hidden);
  std::string PageText(const std::vector<std::string>& texts, int page) const;

  int page_ = 0;
};

// Adds "levelMenu" (null when closed, else {"page", "worldName", "info", "buttons": [{"level",
// "caption", "locked", "completed", "selected"}], "back", "next", "travelEnabled"}) and "switches"
// ({"sound", "vibration"}: on or off as the game has them).
void DumpLevelMenu(Scene& scene, nlohmann::json& out);

}  // namespace av
