// The level menu and the settings switches on the game's canvas: pages of two islands, locked,
// finished and current ones, travel, the switches and what the store remembers of them.
#include <string>
#include <vector>

#include "core/player_preferences.h"
#include "gui_fixture.h"
#include "platform/audio/audio.h"
#include "ui/menu_controller.h"

namespace av::testing {
namespace {

// Fixture for the level menu. A test calls Open first, then presses buttons by name with Tap and
// reads the result through `menu` and `settings`. Both are plain pointers into the canvas, so
// `settings` must not be used once the menu has been closed.
class MenuTest : public GuiTest {
 protected:
  // The volume is static and outlives the fixture, so a test that ends muted would hand silence to
  // the next one in the same process.
  void TearDown() override {
    AudioListener::volume = 1;
    PlayerPreferences::EndRun();
  }
  // The canvas on island `current` with `reached` the highest island and `islands` in all.
  void Open(int current, int reached, int islands) {
    // Level data and the stored highest island are in place before the canvas is built, so the
    // menu finds them when it opens. Three page names are given whatever `islands` is.
    levels->numLevels = islands;
    levels->worldNames = {"Page A", "Page B", "Page C"};
    levels->infoTexts = {"Info A", "Info B", "Info C"};
    Prefs().SetInt("level", reached);
    levels->InitWithLevel(current);
    MakeCanvas();
    menu = root->GetComponent<MenuController>();
    ASSERT_NE(menu, nullptr);
    Step();
    // Set after the first frame and before the tap, so InGame is the state the menu finds on
    // opening and has to give back on closing.
    gameplay->state = SceneState::InGame;
    Tap("MenuButton");
    settings = menu->menuSettings.get();
    ASSERT_NE(settings, nullptr);
  }
  // Slots count from 0 but the buttons from 1: Slot(0) belongs to LevelButton1 and Slot(1) to
  // LevelButton2.
  LevelSelectionSettings::LevelImages& Slot(int k) { return settings->levelImages[static_cast<std::size_t>(k)]; }
  // A button whose handle is empty counts as not shown, and so does one that is switched on under
  // an inactive parent.
  bool Shown(const Weak<Button>& b) { return b && b->gameObject().activeInHierarchy(); }
  nlohmann::json Dumped() {
    nlohmann::json out;
    DumpLevelMenu(scene, out);
    return out;
  }
  MenuController* menu = nullptr;
  LevelSelectionSettings* settings = nullptr;
};

TEST_F(MenuTest, OpensOnThePageOfTheCurrentIsland) {
  // A page holds two islands, so island 3 is on page index (3 - 1) / 2 = 1, "Page B", in its first
  // slot. Island 4 shares the page and is locked because the highest island reached is 3.
  Open(3, 3, 6);
  EXPECT_EQ(gameplay->state, SceneState::LevelMenu);
  EXPECT_EQ(gui->guiActiveState, UIState::LevelMenu);
  EXPECT_EQ(settings->worldName->text, "Page B");
  EXPECT_EQ(settings->infoText->text, "Info B");
  EXPECT_EQ(Slot(0).myActualLevel, 3);
  EXPECT_EQ(Slot(0).myText->text, "You Are Here");
  EXPECT_TRUE(Slot(0).isSelected);
  EXPECT_EQ(Slot(1).myActualLevel, 4);
  EXPECT_TRUE(Slot(1).isLocked);
  EXPECT_TRUE(Slot(1).myLocked->gameObject().activeSelf());
  EXPECT_FALSE(Slot(1).myButton->interactable);
  EXPECT_EQ(Slot(1).myText->text, "Level 4");
  EXPECT_TRUE(Shown(settings->backButton));
  EXPECT_TRUE(Shown(settings->nextButton));
  // Only the island being played is selected, so there is nowhere to travel: the button is
  // disabled and its text is at half opacity.
  EXPECT_FALSE(settings->goButton->interactable);
  EXPECT_NEAR(settings->goButtonText->color.a, 0.5f, 1e-5f);
  // The pictures: island 3's own, island 4's locked one (missing: the default picture).
  EXPECT_EQ(Slot(0).myImage->sprite.path, "Canvas/LevelImages/Level_W2_L1");
  EXPECT_EQ(Slot(1).myImage->sprite.path, "Canvas/LevelImages/DefaultImg");
  EXPECT_FALSE(gui->removeAdsButton->activeSelf());  // hidden while the menu is open
}

TEST_F(MenuTest, PickingAnUnlockedIslandEnablesTravelAndTurningThePageForgetsIt) {
  // With 4 as the highest island, the current island's neighbour on the page is unlocked and can
  // be picked.
  Open(3, 4, 6);
  Tap("LevelButton2");
  EXPECT_EQ(menu->changeToThisLevel, 4);
  EXPECT_TRUE(Slot(1).isSelected);
  EXPECT_FALSE(Slot(0).isSelected);
  EXPECT_EQ(Slot(1).myOutlineColor->color.r, settings->selectedColor.r);
  EXPECT_TRUE(settings->goButton->interactable);
  EXPECT_NEAR(settings->goButtonText->color.a, 1.0f, 1e-5f);
  Tap("NextButton");
  EXPECT_EQ(Slot(0).myActualLevel, 5);
  // 0 means that no target is chosen. Turning the page drops the pick, so travel cannot go to an
  // island that is no longer in view.
  EXPECT_EQ(menu->changeToThisLevel, 0);
  EXPECT_FALSE(settings->goButton->interactable);
  Tap("BackButton");
  EXPECT_EQ(Slot(0).myActualLevel, 3);
  // Picking the island being played does not travel.
  Tap("LevelButton1");
  EXPECT_FALSE(settings->goButton->interactable);
}

TEST_F(MenuTest, PageButtonsShowOnlyWhereThereAreIslands) {
  struct Case {
    const char* what;
    int current, reached, islands;
    bool back, next;
  };
  // Two islands fill one page, so neither button shows. A third island starts a second page,
  // giving the first page only Next and the last page only Back.
  const Case cases[] = {
      {"two islands in all", 1, 2, 2, false, false},
      {"first page of three", 1, 1, 3, false, true},
      {"last page of three", 3, 3, 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.current, c.reached, c.islands);
    EXPECT_EQ(Shown(settings->backButton), c.back);
    EXPECT_EQ(Shown(settings->nextButton), c.next);
    Tap("MenuCloseButton");
    // Each case builds its own canvas, so the old one is destroyed and a frame is run before the
    // next Open.
    scene.Destroy(root);
    Step();
  }
}

TEST_F(MenuTest, FinishedIslandsAreMarkedAndLockedOnesCannotBePressed) {
  Open(2, 2, 3);
  EXPECT_TRUE(Slot(0).myCompleted->gameObject().activeSelf());   // island 1 < the furthest, 2
  EXPECT_FALSE(Slot(1).myCompleted->gameObject().activeSelf());  // island 2 is being played
  Tap("NextButton");
  EXPECT_TRUE(Slot(0).isLocked);
  Tap("LevelButton1");
  // The press on the locked island 3 left no travel target.
  EXPECT_EQ(menu->changeToThisLevel, 0);
}

TEST_F(MenuTest, AnIslandPastTheNamedPagesShowsTheLastNamedPage) {
  // Island 9 would be on page index (9 - 1) / 2 = 4, but the names end at index 2. The menu stays
  // on index 2, whose first slot is island 2 * 2 + 1 = 5.
  Open(9, 9, 3);  // the island number keeps counting after the last template
  EXPECT_EQ(settings->worldName->text, "Page C");
  EXPECT_EQ(Slot(0).myActualLevel, 5);
  EXPECT_FALSE(Shown(settings->nextButton));
}

TEST_F(MenuTest, OpeningTwiceMakesOnePanelAndClosingGivesTheStatesBack) {
  Open(1, 1, 3);
  GameObject* panel = menu->LevelSelectionPopped.get();
  menu->MenuOpen();
  EXPECT_EQ(menu->LevelSelectionPopped.get(), panel);
  int panels = 0;
  // The search may still return components already marked as destroyed, so only the live ones are
  // counted.
  for (auto* s : scene.FindComponents<LevelSelectionSettings>()) panels += s->destroyed() ? 0 : 1;
  EXPECT_EQ(panels, 1);
  EXPECT_FALSE(Dumped()["levelMenu"].is_null());
  Tap("MenuCloseButton");
  Step();
  EXPECT_EQ(gameplay->state, SceneState::InGame);
  EXPECT_EQ(menu->LevelSelectionPopped.get(), nullptr);
  EXPECT_TRUE(Dumped()["levelMenu"].is_null());
  menu->MenuClose();  // closed already: nothing happens
  EXPECT_EQ(gameplay->state, SceneState::InGame);
}

TEST_F(MenuTest, TheSwitchesFlipTheSettingsAndTheStoreKeepsThem) {
  Open(1, 1, 3);
  // A fresh store: sound on, vibration off, and the matching buttons show.
  EXPECT_EQ(AudioListener::volume, 1.0f);
  EXPECT_FALSE(gameplay->isHapticActive);
  EXPECT_TRUE(Shown(menu->musicOnButton));
  EXPECT_FALSE(Shown(menu->musicOffButton));
  EXPECT_TRUE(Shown(menu->hapticOffButton));
  // The button that shows names the present setting, so pressing SoundOnButton turns the sound off
  // and brings up its counterpart.
  Tap("SoundOnButton");
  EXPECT_EQ(AudioListener::volume, 0.0f);
  EXPECT_TRUE(PlayerPreferences::IsSoundMuted());
  EXPECT_TRUE(Shown(menu->musicOffButton));
  EXPECT_FALSE(Shown(menu->musicOnButton));
  Tap("VibrationOffButton");
  EXPECT_TRUE(gameplay->isHapticActive);
  EXPECT_FALSE(PlayerPreferences::IsHapticMuted());
  EXPECT_TRUE(Shown(menu->hapticOnButton));
  EXPECT_EQ(Dumped()["switches"], (nlohmann::json{{"sound", false}, {"vibration", true}}));
  // A new start reads them back.
  scene.Destroy(root);
  Step();
  // Both values are set to the opposite of what was stored, so the checks below pass only if the
  // new canvas reads the store.
  AudioListener::volume = 1;
  gameplay->isHapticActive = false;
  MakeCanvas();
  MenuController* again = root->GetComponent<MenuController>();
  Step();
  EXPECT_EQ(AudioListener::volume, 0.0f);
  EXPECT_TRUE(gameplay->isHapticActive);
  // The menu is not opened on this second canvas, so the checks read each button's own flag and
  // not its visibility through its parents.
  EXPECT_TRUE(again->musicOffButton->gameObject().activeSelf());
  EXPECT_FALSE(again->musicOnButton->gameObject().activeSelf());
  EXPECT_TRUE(again->hapticOnButton->gameObject().activeSelf());
}

}  // namespace
}  // namespace av::testing
