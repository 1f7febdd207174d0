// The character's clip events on the real main scene and player: footsteps, tool trails and
// the landing of gathering swings.
#include <cmath>
#include <string>
#include <vector>

#include "character/animation_event_controller.h"
#include "character/char_equipments.h"
#include "core/animation_manager.h"
#include "platform/render/components.h"
#include "platform/render/material.h"
#include "services/audio_manager.h"
#include "services/visual_helpers.h"
#include "tests/session/session_fixture.h"

namespace av::testing {
namespace {

// Builds an event by hand, so a test can call the handler at a chosen moment without waiting for a
// clip to reach it.
AnimationEvent Event(const char* function, int i, std::string s = {}) {
  AnimationEvent e;
  e.functionName = function;
  e.intParameter = i;
  e.stringParameter = std::move(s);
  return e;
}

// Loads the main scene and keeps plain pointers to the player's model, its event component and two
// managers. The audio manager's list of played sounds keeps growing, so tests note its size before
// an event and compare only what came after.
class CharEventsTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    LoadMain();
    model = &Player().transform().Find("Model")->gameObject();
    events = model->GetComponent<AnimationEventController>();
    audio = RootManager::audioManager;
    anims = RootManager::animManager;
  }
  // Pass the list size taken before the event; the result is empty when nothing has played since.
  std::vector<std::string> SoundsSince(std::size_t from) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < audio->played().size(); ++i) out.push_back(audio->played()[i].name);
    return out;
  }
  // A second character: a bare object with its model and event component, no movement.
  AnimationEventController& MakeWorker(Vec3 at) {
    GameObject& w = scene.CreateObject("WorkerBody");
    w.transform().setPosition(at);
    GameObject& m = scene.CreateObject("Model", &w.transform());
    auto& c = m.AddComponent<AnimationEventController>();
    Step();  // starts
    return c;
  }
  TrailRenderer& AddTrail(GameObject& parent, const char* name) {
    GameObject& o = scene.CreateObject(name, &parent.transform());
    auto& t = o.AddComponent<TrailRenderer>();
    // Starts dark, so a trail seen emitting later was switched on by an event.
    t.emitting = false;
    return t;
  }

  GameObject* model = nullptr;
  AnimationEventController* events = nullptr;
  AudioManager* audio = nullptr;
  AnimationManager* anims = nullptr;
};

TEST_F(CharEventsTest, ThePlayersModelCarriesTheRig) {
  ASSERT_NE(events, nullptr);
  EXPECT_NE(model->GetComponent<Animator>(), nullptr);
  EXPECT_TRUE(events->IsPlayer());
  // The worn tools as the equipment has them.
  CharEquipments* eq = Player().GetComponent<CharEquipments>();
  ASSERT_NE(eq, nullptr);
  EXPECT_EQ(events->equipments.get(), eq);
  ASSERT_NE(events->axeObj.get(), nullptr);
  // Identity is compared, not likeness: the trails and swings must act on the very objects that
  // the equipment hands out.
  EXPECT_EQ(events->axeObj.get(), eq->GetItem(EquipmentTypeSecondary::Axe));
  ASSERT_NE(events->pickAxeObj.get(), nullptr);
  EXPECT_EQ(events->pickAxeObj.get(), eq->GetItem(EquipmentTypeSecondary::PickAxe));
  EXPECT_NE(events->axeObj.get(), events->pickAxeObj.get());
  ASSERT_NE(events->leftF.get(), nullptr);
  ASSERT_NE(events->rightF.get(), nullptr);
  EXPECT_LT(events->leftF->transform().position().y - PlayerPos().y, 0.1f) << "the feet are at the ground";
  // Limbs swing about their joints: each limb object sits at the top of its mesh.
  for (const char* limb : {"LegL", "LegR", "ArmL", "ArmR"}) {
    SCOPED_TRACE(limb);
    Transform* t = nullptr;
    // A limb may hang directly under the model or under its Body, so both places are searched.
    for (Transform* c : model->transform().children())
      if (c->gameObject().name() == limb) t = c;
    if (!t) t = model->transform().Find("Body")->Find(limb);
    ASSERT_NE(t, nullptr);
    ASSERT_GT(t->childCount(), 0);
    // The joint is the limb object's origin. With the mesh offset downwards, rotating the object
    // swings the limb from its top end and not about its middle.
    EXPECT_LT(t->GetChild(0)->localPosition().y, -0.1f) << "the mesh hangs below the joint";
  }
}

TEST_F(CharEventsTest, FootstepsSoundAndLeaveAPuffForThreeSeconds) {
  struct Case {
    int parameter;
    const char* sound;
    bool left;
  };
  // Only parameter 1 means the left foot; 2 and 0 both give the right one.
  const std::vector<Case> cases = {{1, "LeftF", true}, {2, "RightF", false}, {0, "RightF", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    // Longer than the 3 s life of a print, so the count of one below belongs to this case alone.
    Run(3.5);  // earlier puffs gone
    ASSERT_TRUE(scene.FindComponents<FeetFadeOut>().empty());
    const std::size_t n = audio->played().size();
    events->OnAnimationEvent(Event("FeetTouch", c.parameter));
    ASSERT_EQ(SoundsSince(n), std::vector<std::string>{c.sound});
    EXPECT_FLOAT_EQ(audio->played().back().pitch, 1);
    auto puffs = scene.FindComponents<FeetFadeOut>();
    ASSERT_EQ(puffs.size(), 1u);
    // The print must lie under the foot that stepped; only x and z are compared, so its height is
    // left open.
    const Vec3 foot = (c.left ? events->leftF : events->rightF)->transform().position();
    const Vec3 at = puffs[0]->transform().position();
    EXPECT_NEAR(at.x, foot.x, 1e-4);
    EXPECT_NEAR(at.z, foot.z, 1e-4);
    // The print is a faint shade of the ground under it, drawn see-through, and fades out.
    auto* print = puffs[0]->GetComponent<MeshRenderer>();
    ASSERT_NE(print, nullptr) << "the fade works on the print's own renderer";
    // What is seen is the material's alpha times the renderer's own, so the fade may work on
    // either; a missing material counts as opaque.
    const auto alpha = [print] {
      const Material* m = print->drawMaterial();
      return (m ? m->color().a : 1.0f) * print->color.a;
    };
    const float startAlpha = alpha();
    EXPECT_LT(startAlpha, 0.5f);
    EXPECT_GT(startAlpha, 0.1f);
    Run(1.5);
    EXPECT_LT(alpha(), startAlpha * 0.8f) << "halfway it has faded";
    // Now 2.9 s after the step: the print still exists and has almost reached its end colour. The
    // next 0.2 s carry it past 3 s, when it must be gone.
    Run(1.4);
    EXPECT_NEAR(alpha(), startAlpha * FeetFadeOut::kEndColor.a, 0.01);
    EXPECT_EQ(scene.FindComponents<FeetFadeOut>().size(), 1u);
    Run(0.2);
    EXPECT_TRUE(scene.FindComponents<FeetFadeOut>().empty());
  }
}

TEST_F(CharEventsTest, WalkingStepsLeftAndRightInTurn) {
  const std::size_t n = audio->played().size();
  // The pointer is held down and dragged to the right, which keeps the player walking until
  // Release.
  Press(300, 640);
  MoveTo(460, 641);
  Run(1.3);
  const auto steps = SoundsSince(n);
  ASSERT_GE(steps.size(), 4u);
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], i % 2 == 0 ? "LeftF" : "RightF") << i;
  // Prints live 3 s and the walk took 1.3 s, so those of all the steps are still there.
  EXPECT_GE(scene.FindComponents<FeetFadeOut>().size(), 4u);
  Release();
  // Gives the walk time to die down before the count is taken, so a last step on release is not
  // mistaken for one made while standing.
  Run(0.5);
  const std::size_t stopped = audio->played().size();
  Run(1.0);
  EXPECT_EQ(audio->played().size(), stopped) << "standing still makes no footsteps";
}

TEST_F(CharEventsTest, AWorkerStepsSilently) {
  AnimationEventController& w = MakeWorker(Vec3(3, 0, 3));
  EXPECT_FALSE(w.IsPlayer());
  const std::size_t n = audio->played().size();
  w.OnAnimationEvent(Event("FeetTouch", 1));
  EXPECT_TRUE(SoundsSince(n).empty());
  EXPECT_TRUE(scene.FindComponents<FeetFadeOut>().empty());
}

TEST_F(CharEventsTest, TrailsFlashAndGoOutHalfASecondAfterTheirLastEvent) {
  TrailRenderer& axe = AddTrail(*model, "AxeTrail");
  TrailRenderer& pick = AddTrail(*model, "PickTrail");
  // Only one trail known (the worn tools' own trails set aside): events change nothing.
  events->trailAxe = &axe;
  // An empty weak reference stands for a trail that is not known. The handler then leaves the axe
  // trail alone as well, although that one is set.
  events->trailPickAxe = Weak<TrailRenderer>();
  std::size_t n = audio->played().size();
  events->OnAnimationEvent(Event("TrailEventCall", 1, "Axe"));
  EXPECT_FALSE(axe.emitting);
  EXPECT_TRUE(SoundsSince(n).empty());
  events->trailPickAxe = &pick;

  struct Case {
    const char* text;
    bool axeTarget;
    int tag;
  };
  // Only the text "Axe" selects the axe trail; the other texts tried here, Sickle included, select
  // the pickaxe trail. The tag is the key under which the pending switch-off is kept: 1 for the
  // axe trail, 2 for the other.
  for (const Case& c : std::vector<Case>{{"Axe", true, 1}, {"PickAxe", false, 2}, {"Sickle", false, 2}}) {
    SCOPED_TRACE(c.text);
    TrailRenderer& target = c.axeTarget ? axe : pick;
    TrailRenderer& other = c.axeTarget ? pick : axe;
    n = audio->played().size();
    events->OnAnimationEvent(Event("TrailEventCall", 1, c.text));
    EXPECT_TRUE(target.emitting);
    EXPECT_FALSE(other.emitting);
    EXPECT_EQ(SoundsSince(n), std::vector<std::string>{"Swing"});
    EXPECT_EQ(anims->activeCoroutines.count(c.tag), 1u);
    // Another "on" 0.3 s later replaces the pending switch-off.
    Run(0.3);
    // With the first event at 0 s and this one at 0.3 s, the switch-offs would fall at 0.5 s and
    // 0.8 s. The check at 0.7 s finds the trail lit, so the first was dropped; at 0.85 s it is
    // dark and its entry is gone.
    events->OnAnimationEvent(Event("TrailEventCall", 1, c.text));
    Run(0.4);
    EXPECT_TRUE(target.emitting) << "the first switch-off was cancelled";
    Run(0.15);
    EXPECT_FALSE(target.emitting) << "off 0.5 s after the last event";
    EXPECT_EQ(anims->activeCoroutines.count(c.tag), 0u);
  }
  // An "off" event switches off at once and makes no sound.
  events->OnAnimationEvent(Event("TrailEventCall", 1, "Axe"));
  // Counted after the "on" event, so that its Swing sound is not taken for one made by the "off".
  n = audio->played().size();
  events->OnAnimationEvent(Event("TrailEventCall", 0, "Axe"));
  EXPECT_FALSE(axe.emitting);
  EXPECT_TRUE(SoundsSince(n).empty());
}

// Pending switch-offs are keyed by the kind of trail and not by character, so a second character's
// event replaces the first one's. This test pins down what follows from that for both trails.
TEST_F(CharEventsTest, TrailTagsAreSharedBetweenCharacters) {
  TrailRenderer& axe = AddTrail(*model, "AxeTrail");
  events->trailAxe = &axe;
  events->trailPickAxe = &AddTrail(*model, "PickTrail");
  AnimationEventController& w = MakeWorker(Vec3(2, 0, 2));
  TrailRenderer& wAxe = AddTrail(w.gameObject(), "AxeTrail");
  w.trailAxe = &wAxe;
  w.trailPickAxe = &AddTrail(w.gameObject(), "PickTrail");
  events->OnAnimationEvent(Event("TrailEventCall", 1, "Axe"));
  Run(0.2);
  const std::size_t n = audio->played().size();
  w.OnAnimationEvent(Event("TrailEventCall", 1, "Axe"));
  EXPECT_TRUE(SoundsSince(n).empty()) << "a worker's swing is silent";
  // 0.55 s after the player's event and 0.35 s after the worker's: the player's trail would have
  // gone out at 0.5 s had its switch-off survived.
  Run(0.35);
  EXPECT_TRUE(axe.emitting) << "the worker's event took over the player's switch-off";
  EXPECT_TRUE(wAxe.emitting);
  // The worker's switch-off, due at 0.7 s, has run by 0.75 s. It darkens only the worker's trail,
  // and the player's stays lit because nothing is pending for it any more.
  Run(0.2);
  EXPECT_FALSE(wAxe.emitting);
  EXPECT_TRUE(axe.emitting);
  // A trail destroyed while its switch-off is pending is left alone.
  w.OnAnimationEvent(Event("TrailEventCall", 1, "Axe"));
  // From here wAxe must not be touched; only the entry under tag 1 is checked, which has to clear
  // even though its target is gone.
  scene.Destroy(&wAxe.gameObject());
  Run(0.6);
  EXPECT_EQ(anims->activeCoroutines.count(1), 0u);
}

// Adds gather sources placed relative to the player's model, and reads the camera's shake gain as
// the sign that a swing landed.
class GatherHitTest : public CharEventsTest {
 protected:
  GameObject& Source(Vec3 offset) {
    GameObject& s = scene.CreateObject("Source");
    s.transform().setPosition(model->transform().position() + offset);
    return s;
  }
  float Frequency() const { return gameplay->mainVCAMshake->frequencyGain; }
};

TEST_F(GatherHitTest, ASwingLandsOnlyWithinReach) {
  struct Case {
    const char* label;
    Vec3 offset;
    std::string text;
    bool lands;             // camera shake and the effects below
    const char* sound;      // nullptr: none; "StoneHit": StoneHit1..3
    bool turns;
  };
  // Reach is measured on the ground plane and ends somewhere between 1.9 and 2.05. The tree at
  // (1.2, 1.2) is about 1.7 away and lands. The one 6 up is 1.9 away on the ground and lands too,
  // though over 6 away in space. The rock at (-2.2, 1.5) is about 2.66 away and does not.
  const std::vector<Case> cases = {
      {"a tree in reach", {1.2f, 0, 1.2f}, "Tree", true, "TreeHit1", true},
      {"a rock in reach", {-1.5f, 0, 0.5f}, "Stone", true, "StoneHit", true},
      {"height does not count", {0, 6, 1.9f}, "Tree", true, "TreeHit1", true},
      {"just out of reach", {2.05f, 0, 0}, "Tree", false, nullptr, false},
      {"walked away from the rock", {-2.2f, 0, 1.5f}, "Stone", false, nullptr, false},
      {"no text shakes only", {1, 0, 0}, "", true, nullptr, false},
      {"another text shakes only", {1, 0, 0}, "Crop", true, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GameObject& src = Source(c.offset);
    events->gatherSource = &src;
    // Cleared for each case, since a gain left by an earlier hit would look like a landing.
    gameplay->mainVCAMshake->frequencyGain = 0;
    // Heading and transform are set together so that they agree. At 180 degrees the player faces
    // -z, while the sources that make it turn all lie towards +z, so a missing turn cannot go
    // unnoticed.
    Movement().rotation = 180;
    Player().transform().setRotation(Euler(0, 180, 0));
    const Quat srcRot = src.transform().rotation();
    const std::size_t n = audio->played().size();
    events->OnAnimationEvent(Event("GatherHit", 0, c.text));
    EXPECT_FLOAT_EQ(Frequency(), c.lands ? 0.07f : 0.0f);
    const auto sounds = SoundsSince(n);
    if (!c.sound) {
      EXPECT_TRUE(sounds.empty());
    } else {
      ASSERT_EQ(sounds.size(), 1u);
      // Any of the three variants is accepted, because the test does not fix which one is chosen.
      if (std::string(c.sound) == "StoneHit") {
        EXPECT_TRUE(sounds[0] == "StoneHit1" || sounds[0] == "StoneHit2" || sounds[0] == "StoneHit3") << sounds[0];
        EXPECT_FLOAT_EQ(audio->played().back().pitch, 1);
      } else {
        EXPECT_EQ(sounds[0], c.sound);
        EXPECT_FLOAT_EQ(audio->played().back().pitch, 0.92f);
      }
    }
    // The height is dropped, so the raised tree gives the same heading as one on the ground.
    const float want = HeadingOf(Vec3(c.offset.x, 0, c.offset.z));
    if (c.turns) {
      EXPECT_NEAR(Movement().rotation, want, 0.01f);
      // The model faces the source once: the root turned, the model with it.
      const Vec3 fwd = model->transform().rotation() * Vec3(0, 0, 1);
      // Checks the model's world direction as well as the stored heading; if root and model both
      // turned, the model would end up rotated twice.
      EXPECT_NEAR(HeadingOf(Vec3(fwd.x, 0, fwd.z)), want, 0.5f);
    } else {
      EXPECT_FLOAT_EQ(Movement().rotation, 180);
    }
    if (c.text == "Stone" && c.lands) {
      Run(0.1);
      EXPECT_NE(src.transform().rotation(), srcRot) << "the rock shakes";
      Run(0.5);
      const Quat end = src.transform().rotation();
      // A quaternion and its negative are the same rotation, so the absolute dot product is
      // compared with 1.
      EXPECT_NEAR(std::abs(end.w * srcRot.w + end.x * srcRot.x + end.y * srcRot.y + end.z * srcRot.z), 1, 1e-4)
          << "and settles where it was";
    } else {
      Run(0.1);
      // Exact equality holds here because a source that does not shake is not written to at all.
      EXPECT_EQ(src.transform().rotation(), srcRot);
    }
    // The step lets the destruction take effect before the next case creates its own source.
    scene.Destroy(&src);
    Step();
  }
}

TEST_F(GatherHitTest, AGoneSourceLandsNothing) {
  GameObject& src = Source({1, 0, 0});
  events->gatherSource = &src;
  // The source stood 1 unit away, well within reach, so only its destruction can explain why
  // nothing lands. No frame is stepped in between: the reference has to count as gone at once.
  scene.Destroy(&src);
  gameplay->mainVCAMshake->frequencyGain = 0;
  const std::size_t n = audio->played().size();
  events->OnAnimationEvent(Event("GatherHit", 0, "Tree"));
  EXPECT_TRUE(SoundsSince(n).empty());
  EXPECT_FLOAT_EQ(Frequency(), 0);
}

// The worker has no movement component to hold a heading, so the turn is read from the transform
// of its model. The tree is 1 unit away towards -x, so the forward vector must become (-1, 0, 0).
TEST_F(GatherHitTest, AWorkersSwingTurnsItSilentlyWithoutShakingTheCamera) {
  AnimationEventController& w = MakeWorker(Vec3(10, 0, 10));
  GameObject& tree = scene.CreateObject("Tree");
  tree.transform().setPosition(Vec3(9, 0, 10));  // to the worker's -x
  w.gatherSource = &tree;
  gameplay->mainVCAMshake->frequencyGain = 0;
  const std::size_t n = audio->played().size();
  w.OnAnimationEvent(Event("GatherHit", 0, "Tree"));
  EXPECT_TRUE(SoundsSince(n).empty());
  EXPECT_FLOAT_EQ(Frequency(), 0);
  const Vec3 fwd = w.transform().rotation() * Vec3(0, 0, 1);
  EXPECT_NEAR(fwd.x, -1, 1e-3);
  EXPECT_NEAR(fwd.z, 0, 1e-3);
}

}  // namespace
}  // namespace av::testing
