/*
 * Runs the level-selection menu and the sound and vibration switches. Awake wires the clicks, and
 * Start then replays the saved switch settings through those same clicks, so the wiring has to
 * come first. Opening the menu stores the interface and game states, spawns a panel and fills it
 * through SetMenu, which is run again for each page change and level choice. The chosen level
 * waits in changeToThisLevel until Travel closes the menu and asks the level manager to change
 * level. Closing restores the stored states and destroys the panel.
 */
#include "ui/menu_controller.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/game_play_manager.h"
#include "core/level_manager.h"
#include "core/player_preferences.h"
#include "core/resource_loader.h"
#include "platform/audio/audio.h"
#include "platform/sdk/publisher.h"
#include "platform/tween/tween.h"
#include "platform/ui/ui_tween.h"
#include "services/audio_manager.h"
#include "ui/gui_manager.h"

namespace av {

namespace {

// Builds the name shared by the image cache and the image assets: page 2, slot 1 gives
// "Level_W2_L1", or "LevelLocked_W2_L1" when locked. Changing the format means renaming the assets
// as well.
std::string Key(bool locked, int w, int s) {
  return std::string("Level") + (locked ? "Locked" : "") + "_W" + std::to_string(w) + "_L" + std::to_string(s);
}

void Show(const Weak<Button>& b, bool on) {
  if (Button* x = b.get()) x->gameObject().SetActive(on);
}

}  // namespace

// ---- set-up

void MenuController::Awake() {
  // Listeners hold a weak reference and look the controller up on each click, so a button that
  // outlives the controller does nothing instead of calling into a dead object.
  Weak<MenuController> self(this);
  auto bind = [&](const Weak<Button>& b, void (MenuController::*f)()) {
    if (Button* x = b.get()) x->onClick.AddListener([self, f] {
        if (MenuController* m = self.get()) (m->*f)();
      });
  };
  bind(menuButton, &MenuController::MenuOpen);
  bind(myCloseButton, &MenuController::MenuClose);
  bind(settingsButton, &MenuController::PopSettings);
  bind(removeAdsClick, &MenuController::RemoveAdsButtonClick);
  // Each switch button flips its setting and hands over to the other button of its pair.
  auto pair = [&](const Weak<Button>& from, const Weak<Button>& to, void (MenuController::*f)()) {
    if (Button* x = from.get()) x->onClick.AddListener([self, f, from, to] {
        MenuController* m = self.get();
        if (!m) return;
        (m->*f)();
        // Runs after the setting has flipped: the clicked button is hidden and its partner shown,
        // so the visible button always matches the state just set by the click.
        ShowOne(to, from);
      });
  };
  pair(musicOnButton, musicOffButton, &MenuController::MuteSounds);
  pair(musicOffButton, musicOnButton, &MenuController::MuteSounds);
  pair(hapticOnButton, hapticOffButton, &MenuController::HapticOnOff);
  pair(hapticOffButton, hapticOnButton, &MenuController::HapticOnOff);
}

void MenuController::Start() {
  // Has to run first: the image loading reads the level count from the level manager, and the
  // vibration restore needs the gameplay manager.
  LoadManagers();
  LoadLevelImages();
  UpdateSoundStateFromSave();
  UpdateHapticStateFromSave();
}

void MenuController::ShowOne(const Weak<Button>& shown, const Weak<Button>& hidden) {
  Show(shown, true);
  Show(hidden, false);
}

void MenuController::LoadLevelImages() {
  levelImages["DefaultLvlImg"] = ResourceLoader::LoadImage("Canvas/LevelImages/DefaultImg");
  const int n = levelManager ? levelManager->numLevels : 0;
  for (int i = 1; i <= n; ++i) {
    // Two levels share a page: level 4 gives w = 3 / 2 + 1 = 2 and s = 4 - 2 * 1 = 2, level 5
    // gives w = 3 and s = 1. SetMenu passes the same one-based pair when it looks the image up.
    const int w = (i - 1) / 2 + 1;
    const int s = i - 2 * ((i - 1) / 2);
    for (bool locked : {false, true}) {
      const std::string key = Key(locked, w, s);
      levelImages[key] = ResourceLoader::LoadImage("Canvas/LevelImages/" + key);
    }
  }
}

void MenuController::UpdateSoundStateFromSave() {
  if (PlayerPreferences::IsSoundMuted()) {
    // Sets the opposite of the saved state on purpose, because the click below flips it. For a
    // muted save the volume goes to 1, the click on the "on" button brings it to 0, saves muted
    // again and leaves the "off" button showing.
    AudioListener::volume = 1;
    if (Button* b = musicOnButton.get()) b->onClick.Invoke();
  } else {
    AudioListener::volume = 0;
    if (Button* b = musicOffButton.get()) b->onClick.Invoke();
  }
}

void MenuController::UpdateHapticStateFromSave() {
  if (!gameplayManager) return;
  if (PlayerPreferences::IsHapticMuted()) {
    // Same trick as for the sound: start from the opposite value and let the simulated click flip
    // it, save it and swap the buttons.
    gameplayManager->isHapticActive = true;
    if (Button* b = hapticOnButton.get()) b->onClick.Invoke();
  } else {
    gameplayManager->isHapticActive = false;
    if (Button* b = hapticOffButton.get()) b->onClick.Invoke();
  }
}

// ---- the menu

void MenuController::MenuOpen() {
  // An open panel blocks a second opening; otherwise the stored states would be overwritten with
  // LevelMenu and closing could no longer return to the real ones.
  if (LevelSelectionPopped || !LevelSelectionPrefab.asset || !uiManager || !gameplayManager) return;
  // Both states must be read before the override below replaces them; MenuClose puts them back.
  previousUiState = uiManager->guiActiveState;
  previousGameState = gameplayManager->state;
  uiManager->UIStateOverride(UIState::LevelMenu, SceneState::LevelMenu);
  if (GameObject* section = menuSection.get()) section->SetActive(true);
  GameObject& panel = Instantiate(*LevelSelectionPrefab.asset, scene(), &transform());
  LevelSelectionPopped = &panel;
  Tweens::Scale(panel.transform(), 1.0f, 0.5f).From(0.75f);
  // SetMenu returns at once without these settings, so they are fetched before the first fill.
  menuSettings = panel.GetComponent<LevelSelectionSettings>();
  if (levelManager) SetMenu(levelManager->currentLevel(), true);
  if (GameObject* b = uiManager->removeAdsButton.get()) b->SetActive(false);
}

std::string MenuController::PageText(const std::vector<std::string>& texts, int page) const {
  // An empty list gives an empty string, and a page outside the list is pulled to the nearest
  // entry: with three texts, page 7 shows the third.
  if (texts.empty()) return {};
  return texts[static_cast<std::size_t>(std::clamp(page, 0, static_cast<int>(texts.size()) - 1))];
}

// Fills the open panel with the page that holds `forThisLevel`. `isFromButtons` is true for
// opening and paging, which drop a pending choice, and false after a click on a level, which must
// keep it.
void MenuController::SetMenu(int forThisLevel, bool isFromButtons) {
  LevelSelectionSettings* settings = menuSettings.get();
  if (!settings || !levelManager) return;
  if (audioManager) audioManager->PlaySfx("Button", 1.2f);
  // Islands past the named pages (the island number keeps counting after the last template) are
  // shown on the last named page.
  const int named = static_cast<int>(std::min(levelManager->worldNames.size(), levelManager->infoTexts.size()));
  // Pages count from zero: with two levels a page, level 5 gives (5 - 1) / 2 = 2. The inner max
  // keeps the upper bound at 0 when there are no named pages, since clamp needs its bounds in
  // order.
  const int p = std::clamp((std::max(forThisLevel, 1) - 1) / levelsPerPage, 0, std::max(named - 1, 0));
  page_ = p;
  // Any level of the wanted page will do as a target. On page 1 (levels 3 and 4) back aims at
  // level 2 and next at level 6. These sums assume two levels a page, so levelsPerPage has to
  // agree with them.
  const int previousTarget = 2 * p;
  const int nextTarget = 2 * p + 4;
  if (Text* t = settings->worldName.get()) t->SetText(PageText(levelManager->worldNames, p));
  if (Text* t = settings->infoText.get()) t->SetText(PageText(levelManager->infoTexts, p));
  if (isFromButtons) changeToThisLevel = 0;

  Weak<MenuController> self(this);
  if (Button* back = settings->backButton.get()) {
    // The panel's buttons are refilled on every call, so old listeners go first; left in place,
    // one click would also run the targets of earlier pages.
    back->onClick.RemoveAllListeners();
    back->gameObject().SetActive(p >= 1);
    back->onClick.AddListener([self, previousTarget] {
      if (MenuController* m = self.get()) m->SetMenu(previousTarget, true);
    });
  }
  if (Button* next = settings->nextButton.get()) {
    next->onClick.RemoveAllListeners();
    // 2 * p + 3 is the first level of the following page, so a half-filled last page can still be
    // reached: with 5 levels, page 1 needs 5 >= 5. The page must also have its own name and text.
    next->gameObject().SetActive(levelManager->numLevels >= 2 * p + 3 && p + 1 < named);
    next->onClick.AddListener([self, nextTarget] {
      if (MenuController* m = self.get()) m->SetMenu(nextTarget, true);
    });
  }
  const int reached = PlayerPreferences::GetLevel();
  for (int k = 0; k < static_cast<int>(settings->levelImages.size()) && k < levelsPerPage; ++k) {
    // Slot k of page p: page 1 holds levels 3 (k = 0) and 4 (k = 1). A level is locked while it
    // lies above the saved progress.
    const int L = 2 * p + k + 1;
    const bool locked = reached < L;
    const bool current = !locked && levelManager->currentLevel() == L;
    SetLevelButton(settings->levelImages[static_cast<std::size_t>(k)], locked, p + 1, k + 1, current, L);
  }
  if (Button* go = settings->goButton.get()) {
    go->onClick.RemoveAllListeners();
    // Travel needs a pending choice other than the level being played; 0 means nothing is chosen.
    // Without one the button gets no listener and its label is dimmed.
    const bool travel = changeToThisLevel != 0 && changeToThisLevel != levelManager->currentLevel();
    if (travel)
      go->onClick.AddListener([self] {
        if (MenuController* m = self.get()) m->Travel();
      });
    go->interactable = travel;
    if (Text* label = settings->goButtonText.get()) label->color.a = travel ? 1.0f : 0.5f;
  }
}

void MenuController::SetLevelButton(LevelSelectionSettings::LevelImages& thisLevel, bool isLocked, int wId, int sId,
                                    bool isCurrentLevel, int levelForThisImg) {
  std::string key = Key(isLocked, wId, sId);
  auto it = levelImages.find(key);
  // A missing key and an entry whose image failed to load both fall back to the default picture;
  // if that is absent too, the sprite stays as it was.
  if (it == levelImages.end() || !it->second) it = levelImages.find("DefaultLvlImg");
  if (Image* img = thisLevel.myImage.get(); img && it != levelImages.end()) img->SetSprite(it->second);
  thisLevel.isLocked = isLocked;
  thisLevel.myActualLevel = levelForThisImg;
  if (Image* lock = thisLevel.myLocked.get()) lock->gameObject().SetActive(isLocked);
  if (Image* done = thisLevel.myCompleted.get())
    done->gameObject().SetActive(levelForThisImg < PlayerPreferences::GetLevel());
  if (Text* caption = thisLevel.myText.get())
    caption->SetText(isCurrentLevel ? "You Are Here" : "Level " + std::to_string(levelForThisImg));
  LevelSelectionSettings* settings = menuSettings.get();
  Button* button = thisLevel.myButton.get();
  if (button) button->onClick.RemoveAllListeners();
  if (Image* outline = thisLevel.myOutlineColor.get(); outline && settings) outline->color = settings->unSelectedColor;
  thisLevel.isSelected = false;
  // Marks the current level as the starting selection. Slots are filled in order and this call
  // clears the other outlines, so at most one stays selected.
  if (isCurrentLevel) SelectButton(thisLevel);
  if (!button) return;
  if (isLocked) {
    button->interactable = false;
    return;
  }
  button->interactable = true;
  Weak<MenuController> self(this);
  const int target = levelForThisImg;
  button->onClick.AddListener([self, target] {
    MenuController* m = self.get();
    if (!m) return;
    m->changeToThisLevel = target;
    // The refill enables the travel button but puts the selection back on the current level, so
    // the clicked level has to be selected after it, not before.
    m->SetMenu(target, false);
    if (LevelSelectionSettings* s = m->menuSettings.get())
      for (auto& li : s->levelImages)
        if (li.myActualLevel == target) m->SelectButton(li);
  });
}

void MenuController::SelectButton(const LevelSelectionSettings::LevelImages& thisLevel) {
  LevelSelectionSettings* settings = menuSettings.get();
  if (!settings) return;
  for (auto& li : settings->levelImages) {
    // Compares addresses, so the argument must be an element of the panel's own list; a copy would
    // match nothing and clear the whole selection.
    const bool selected = &li == &thisLevel;
    li.isSelected = selected;
    if (Image* outline = li.myOutlineColor.get()) outline->color = selected ? settings->selectedColor : settings->unSelectedColor;
  }
}

void MenuController::Travel() {
  const int to = changeToThisLevel;
  // The title is read while the panel is still there, since closing resets menuSettings.
  const std::string title = menuSettings && menuSettings->worldName ? menuSettings->worldName->text : std::string();
  // Closing through the button runs whatever else listens to it besides MenuClose. Either way the
  // earlier states are restored before the level change starts.
  if (Button* close = myCloseButton.get())
    close->onClick.Invoke();
  else
    MenuClose();
  if (levelManager && to > 0) levelManager->ChangeLevel(to, title, to);
}

void MenuController::MenuClose() {
  GameObject* panel = LevelSelectionPopped.get();
  // With no panel open nothing happens, so a repeated close cannot restore stale states.
  if (!panel) return;
  // The opening scale animation may still be running, so it is stopped before its target is
  // destroyed.
  Tweens::Kill(panel->transform());
  if (audioManager) audioManager->PlaySfx("Button", 0.8f);
  if (uiManager) uiManager->UIStateOverride(previousUiState, previousGameState);
  scene().Destroy(panel);
  LevelSelectionPopped.reset();
  menuSettings.reset();
  if (GameObject* section = menuSection.get()) section->SetActive(false);
  Publisher* pub = GamePublisher();
  // MenuOpen hid this button without conditions; it comes back only while the publisher still
  // shows adverts.
  if (uiManager && pub && pub->ads.AdvertsShown())
    if (GameObject* b = uiManager->removeAdsButton.get()) b->SetActive(true);
}

// ---- switches and the publisher

void MenuController::MuteSounds() {
  // Volume itself is the mute flag: 0 becomes 1 and any other value becomes 0. The saved value is
  // true when muted.
  AudioListener::volume = AudioListener::volume == 0 ? 1.0f : 0.0f;
  PlayerPreferences::SaveSoundState(AudioListener::volume == 0);
}

void MenuController::HapticOnOff() {
  if (!gameplayManager) return;
  gameplayManager->isHapticActive = !gameplayManager->isHapticActive;
  // The save holds "muted", the inverse of isHapticActive, hence the negation.
  PlayerPreferences::SaveHapticState(!gameplayManager->isHapticActive);
}

void MenuController::PopSettings() {
  if (Publisher* pub = GamePublisher()) pub->settingsPanel.Open();
}

void MenuController::RemoveAdsButtonClick() {
  if (Publisher* pub = GamePublisher()) pub->BeginRemoveAdsPurchase();
}

// ---- state dump

void DumpLevelMenu(Scene& scene, nlohmann::json& out) {
  // Writes "switches" in every case, and "levelMenu" as null unless a panel with its settings is
  // open.
  MenuController* m = scene.FindComponent<MenuController>();
  GamePlayManager* g = RootManager::gameplayManager;
  out["switches"] = {{"sound", AudioListener::volume > 0},
                     {"vibration", g && !g->destroyed() ? g->isHapticActive : false}};
  LevelSelectionSettings* s = m ? m->menuSettings.get() : nullptr;
  if (!m || !m->LevelSelectionPopped || !s) {
    out["levelMenu"] = nullptr;
    return;
  }
  nlohmann::json buttons = nlohmann::json::array();
  for (const auto& li : s->levelImages) {
    const bool completed = li.myCompleted && li.myCompleted->gameObject().activeSelf();
    buttons.push_back({{"level", li.myActualLevel},
                       {"caption", li.myText ? nlohmann::json(li.myText->text) : nlohmann::json(nullptr)},
                       {"locked", li.isLocked},
                       {"completed", completed},
                       {"selected", li.isSelected}});
  }
  auto shown = [](const Weak<Button>& b) { return b && b->gameObject().activeInHierarchy(); };
  // The page is worked out from the first slot's level, counting from zero: level 5 gives (5 - 1)
  // / 2 = 2.
  out["levelMenu"] = {{"page", s->levelImages.empty() ? 0 : (s->levelImages[0].myActualLevel - 1) / 2},
                      {"worldName", s->worldName ? nlohmann::json(s->worldName->text) : nlohmann::json(nullptr)},
                      {"info", s->infoText ? nlohmann::json(s->infoText->text) : nlohmann::json(nullptr)},
                      {"buttons", std::move(buttons)},
                      {"back", shown(s->backButton)},
                      {"next", shown(s->nextButton)},
                      {"travelEnabled", s->goButton && s->goButton->interactable}};
}

}  // namespace av
