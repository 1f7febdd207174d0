/*
 * Checks small helpers that game code shares: positions on a circle and a square spiral,
 * shuffling, tag searches, name drawing, and components that spin, turn or fade objects. The pure
 * functions are compared with tables of expected values. Random ones are seeded first and then
 * judged by what must hold for any draw. The components run inside a Scene stepped at 60 frames a
 * second, and the tests read the transform, fade or material they leave behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "services/math_util.h"
#include "services/name_generator.h"
#include "services/transform_extensions.h"
#include "services/visual_helpers.h"

namespace av {
namespace {

// Angles are in degrees and the result lies on the unit circle: 0 points along +x and 90 along +y.
// Cosine and sine of 90 or 180 degrees are not exact in floating point, hence the tolerances.
TEST(MathUtil, AngularPos) {
  const Vec2 a = MathUtil::AngularPos(90);
  EXPECT_NEAR(a.x, 0, 1e-6);
  EXPECT_NEAR(a.y, 1, 1e-6);
  const Vec2 b = MathUtil::AngularPos(0);
  EXPECT_FLOAT_EQ(b.x, 1);
  EXPECT_FLOAT_EQ(b.y, 0);
  const Vec2 c = MathUtil::AngularPos(-180);
  EXPECT_NEAR(c.x, -1, 1e-6);
}

TEST(MathUtil, SpiralPos) {
  // Index -1 is the centre. Ring r starts at (1 - r, -r) and holds 8r cells, so ring 1 covers 0 to
  // 7, ring 2 covers 8 to 23, and 24 opens ring 3 at (-2, -3). The rows around 7, 8 and 24 pin the
  // steps from one ring to the next.
  const std::vector<std::pair<int, Vec2>> cases = {
      {-1, {0, 0}}, {0, {0, -1}}, {1, {1, -1}}, {2, {1, 0}},   {3, {1, 1}},   {4, {0, 1}},
      {5, {-1, 1}}, {6, {-1, 0}}, {7, {-1, -1}}, {8, {-1, -2}}, {9, {0, -2}}, {24, {-2, -3}},
  };
  for (auto& [i, want] : cases) {
    const Vec2 got = MathUtil::SpiralPos(i);
    EXPECT_EQ(got, want) << "i = " << i << " gave (" << got.x << ", " << got.y << ")";
  }
}

TEST(MathUtil, ShuffleKeepsElementsAndVisitsEveryOrder) {
  // A fixed seed makes the run repeatable. With 600 shuffles over 3! = 6 orders, a fair shuffle
  // gives each about 100 times, so a missing order points to a bias.
  Random::InitState(7);
  std::set<std::vector<int>> seen;
  for (int n = 0; n < 600; ++n) {
    std::vector<int> v{1, 2, 3};
    MathUtil::Shuffle(v);
    std::vector<int> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<int>{1, 2, 3}));
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 6u);
  std::vector<int> empty;
  MathUtil::Shuffle(empty);
  std::vector<int> one{4};
  MathUtil::Shuffle(one);
  EXPECT_EQ(one, std::vector<int>{4});
}

TEST(TransformExtensions, DepthFirstPreOrderIncludingInactive) {
  Scene scene;
  auto& root = scene.CreateObject("root");
  root.setTag("T");  // the parent itself is never a result
  auto& a = scene.CreateObject("A", &root.transform());
  auto& a1 = scene.CreateObject("A1", &a.transform());
  auto& b = scene.CreateObject("B", &root.transform());
  a1.setTag("T");
  b.setTag("T");
  a.SetActive(false);
  // A1 lies deeper than B but comes first, since A's subtree is finished before its sibling is
  // visited. A breadth-first search would return B. A1 is found although its parent is inactive.
  EXPECT_EQ(TransformExtensions::FindObjectWithTag(root.transform(), "T"), &a1);
  EXPECT_EQ(TransformExtensions::FindObjectsWithTag(root.transform(), "T"), (std::vector<GameObject*>{&a1, &b}));
  EXPECT_EQ(TransformExtensions::FindObjectWithTag(root.transform(), "none"), nullptr);
}

TEST(NameGenerator, FormattingStyles) {
  struct Case {
    int style;
    const char* in;
    const char* out;
  };
  // Style 0 alternates case by position in the input and counts the space before dropping it: in
  // "ab cd" the c is at index 3, so it stays lower and the result is AbcD, not AbCd. Style 1 gives
  // upper case, style 2 keeps the case, and 6 and 9 give lower case.
  for (auto c : {Case{0, "ab cd", "AbcD"}, Case{0, "Brisk Otter", "BrIsKOtTeR"}, Case{1, "Mossy Pike", "MOSSYPIKE"},
                 Case{2, "Mossy Pike", "MossyPike"}, Case{5, "a b", "ab"}, Case{6, "Mossy Pike", "mossypike"},
                 Case{9, "X", "x"}}) {
    EXPECT_EQ(NameGenerator::Format(c.in, c.style), c.out) << c.style << " " << c.in;
  }
}

TEST(NameGenerator, DrawsDistinctNamesAndRefusesTooMany) {
  auto& g = NameGenerator::Instance();
  // Four lines but three different names, as the repeated one counts once. The generator is a
  // shared instance, so this list stays in place after the test.
  g.SetNames("Ann\nBo\nAnn\nCy");
  Random::InitState(3);
  for (int round = 0; round < 20; ++round) {
    // Asking for as many names as exist means every round must return the whole set, so one
    // repeated name would show up.
    auto names = g.GetRandomEnemyNames(3);
    ASSERT_EQ(names.size(), 3u);
    std::set<std::string> lower;
    for (auto n : names) {
      // Drawn names may come back in different letter cases, so they are compared in lower case.
      std::transform(n.begin(), n.end(), n.begin(), ::tolower);
      lower.insert(n);
    }
    EXPECT_EQ(lower, (std::set<std::string>{"ann", "bo", "cy"}));
  }
  EXPECT_THROW(g.GetRandomEnemyNames(4), std::invalid_argument);
  EXPECT_TRUE(g.GetRandomEnemyNames(0).empty());
}

TEST(VisualHelpers, RotateSpinsByDegreesPerSecond) {
  Scene scene;
  auto& o = scene.CreateObject("spinner");
  auto& r = o.AddComponent<Rotate>();
  r.speed = 2;
  // The speed multiplies these angles: 2 x 45 = 90 degrees a second about y, so half a second of
  // frames turns the object by 45.
  r.eulerAngles = {0, 45, 0};
  for (int i = 0; i < 30; ++i) scene.Frame(1.0 / 60);  // 30 updates of 1/60 s
  EXPECT_NEAR(o.transform().eulerAngles().y, 90.0 * 30 / 60, 1e-2);
}

TEST(VisualHelpers, FaceCameraTurnsItsBackToTheCamera) {
  Scene scene;
  auto& cam = scene.CreateObject("cam");
  // The object has no Camera component; the tag is what marks it as the camera here.
  cam.setTag("MainCamera");
  cam.transform().setPosition({0, 0, -10});
  auto& label = scene.CreateObject("label");
  label.AddComponent<FaceCamera>();
  scene.Frame(1.0 / 60);
  // Its forward points away from the camera, so the text's front faces it.
  const Vec3 f = label.transform().forward();
  EXPECT_NEAR(f.z, 1, 1e-4);
}

}  // namespace
}  // namespace av

#include "platform/mesh/mesh.h"
#include "platform/render/components.h"
#include "platform/render/material.h"
#include "platform/tween/ease.h"
#include "platform/tween/tween.h"

namespace av {
namespace {

TEST(VisualHelpers, SeeThroughCoverFadesOnlyThePartsBetweenTheCameraAndThePlayer) {
  Scene scene;
  auto& camObj = scene.CreateObject("camera");
  camObj.setTag("MainCamera");
  camObj.AddComponent<Camera>();
  camObj.transform().setPosition({0, 10, -10});
  auto& player = scene.CreateObject("player");
  player.setTag("Player");
  auto& building = scene.CreateObject("building");
  auto& cover = building.AddComponent<SeeThroughCover>();
  // Adds a flat box under the building, with its position set after parenting. The renderer is
  // returned because its fade value is what the test reads.
  const auto part = [&](const char* name, Vec3 at) -> MeshRenderer& {
    auto& o = scene.CreateObject(name);
    o.transform().SetParent(&building.transform(), false);
    o.transform().setPosition(at);
    o.AddComponent<MeshFilter>().size = {2, 0.2f, 2};
    return o.AddComponent<MeshRenderer>();
  };
  MeshRenderer& roof = part("roof", {0, 5, -5});     // on the line from the camera to the player
  MeshRenderer& side = part("side", {5, 5, -5});     // beside it
  MeshRenderer& behind = part("behind", {0, 1, 3});  // behind the player
  const auto run = [&](double seconds) {
    // The small margin stops rounding in the summed time from adding one more frame.
    for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) scene.Frame(1.0 / 60);
  };
  run(cover.fadeTime * 0.5);
  EXPECT_LT(roof.fade, 1.0f);
  EXPECT_GT(roof.fade, cover.fadedAlpha + 0.1f) << "the fade takes its time";
  // With the half above this makes 1.5 times fadeTime, enough for the fade to settle exactly on
  // its end value.
  run(cover.fadeTime);
  EXPECT_FLOAT_EQ(roof.fade, cover.fadedAlpha);
  EXPECT_FLOAT_EQ(side.fade, 1);
  EXPECT_FLOAT_EQ(behind.fade, 1);
  // Far from the building, the faded parts still come back.
  player.transform().setPosition({200, 0, 200});
  run(cover.fadeTime * 1.5);
  EXPECT_FLOAT_EQ(roof.fade, 1);
  player.transform().setPosition({0, 0, 0});
  run(cover.fadeTime * 1.5);
  EXPECT_FLOAT_EQ(roof.fade, cover.fadedAlpha);
  // The player walks east: now the side part covers it and the roof comes back.
  player.transform().setPosition({10, 0, 0});
  run(cover.fadeTime * 1.5);
  EXPECT_FLOAT_EQ(roof.fade, 1);
  EXPECT_FLOAT_EQ(side.fade, cover.fadedAlpha);
  // Any one line of sight crossing a part is enough: a rail in front of the feet only and a lintel
  // in front of the head only both fade.
  player.transform().setPosition({0, 0, 0});
  auto thin = [&](const char* name, float y) -> MeshRenderer& {
    MeshRenderer& r = part(name, {0, y, -1});
    // Thin enough to be crossed by one line of sight and to fit between two neighbours. A taller
    // box could touch several and prove nothing about a single one.
    r.GetComponent<MeshFilter>()->size = {2, 0.05f, 0.05f};
    return r;
  };
  // Where each line from the camera (0, 10, -10) crosses z = -1, nine tenths of the way to the player.
  const auto crossing = [](float sight) { return 10 - (10 - sight) * 0.9f; };
  MeshRenderer& rail = thin("rail", crossing(SeeThroughCover::kSights[0]));
  // Indexing the end with -1 picks the last sight, so this still works if more are added between
  // the first and the last.
  MeshRenderer& lintel = thin("lintel", crossing(std::end(SeeThroughCover::kSights)[-1]));
  // and a part that no line crosses, between two of them, stays
  MeshRenderer& gap = thin("gap", crossing((SeeThroughCover::kSights[0] + SeeThroughCover::kSights[1]) / 2));
  run(cover.fadeTime * 1.5);
  EXPECT_FLOAT_EQ(side.fade, 1);
  EXPECT_FLOAT_EQ(rail.fade, cover.fadedAlpha);
  EXPECT_FLOAT_EQ(lintel.fade, cover.fadedAlpha);
  EXPECT_FLOAT_EQ(gap.fade, 1);
  // The thin parts are done with; the checks that remain concern the roof alone.
  rail.gameObject().SetActive(false);
  lintel.gameObject().SetActive(false);
  gap.gameObject().SetActive(false);
  // Hidden parts and a switched-off cover leave everything as authored.
  roof.gameObject().SetActive(false);
  run(cover.fadeTime * 1.5);
  EXPECT_FLOAT_EQ(roof.fade, 1);
  roof.gameObject().SetActive(true);
  run(cover.fadeTime * 1.5);
  EXPECT_FLOAT_EQ(roof.fade, cover.fadedAlpha);
  cover.setEnabled(false);
  // One frame is enough: switching the cover off restores the parts at once instead of fading them
  // back over fadeTime.
  scene.Frame(1.0 / 60);
  EXPECT_FLOAT_EQ(roof.fade, 1);
}

TEST(VisualHelpers, FeetFadeOutFadesItsOwnMaterialWithTheDefaultEase) {
  Scene scene;
  // The fade is a tween, so the scene needs the tween manager before any frame runs.
  TweenManager::Install(scene);
  auto& puff = scene.CreateObject("puff");
  auto& r = puff.AddComponent<MeshRenderer>();
  // A second renderer that nothing fades. It shows at the end that the puff changed a material of
  // its own and not the shared one.
  auto& other = scene.CreateObject("other").AddComponent<MeshRenderer>();
  puff.AddComponent<FeetFadeOut>();
  const double half = FeetFadeOut::kDuration / 2;
  while (scene.clock().time() + 1e-9 < half) scene.Frame(1.0 / 60);
  // Started on the first frame, so its clock is one frame behind the scene's.
  const float t = static_cast<float>((scene.clock().time() - 1.0 / 60) / FeetFadeOut::kDuration);
  const float k = EaseValue(kDefaultEase, t);
  // Red goes from 1 to 0 and alpha from 1 to 0.05 on the same eased value: at k = 0.5 they are 0.5
  // and 0.525.
  EXPECT_NEAR(r.drawMaterial()->color().r, 1 - k, 0.03);
  EXPECT_NEAR(r.drawMaterial()->color().a, 1 - 0.95f * k, 0.03);
  while (scene.clock().time() < 3.0) scene.Frame(1.0 / 60);
  const Color end = r.drawMaterial()->color();
  EXPECT_NEAR(end.r, 0, 1e-5);
  EXPECT_NEAR(end.a, 0.05, 1e-5);
  EXPECT_FALSE(other.hasInstanceMaterial()) << "other renderers keep the shared material";
  // Destroying the puff mid-fade ends the tween quietly.
  auto& puff2 = scene.CreateObject("puff2");
  puff2.AddComponent<MeshRenderer>();
  puff2.AddComponent<FeetFadeOut>();
  scene.Frame(1.0 / 60);
  scene.Destroy(&puff2);
  // These frames give a tween left behind the chance to reach for the renderer that was destroyed
  // with the puff.
  for (int i = 0; i < 10; ++i) scene.Frame(1.0 / 60);
}

}  // namespace
}  // namespace av
