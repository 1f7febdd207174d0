// The island colour mood: the colour-space arithmetic, the colours derived from the main colour, and
// what reaches the fog, the sky and a painted object.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mood_fixture.h"
#include "platform/assets/template.h"
#include "platform/mesh/mesh.h"
#include "services/level_mood.h"

namespace av {
namespace {

using nlohmann::json;

// The tables below round hues and saturations to six decimals, an error of at most 5e-7, so this
// tolerance absorbs the rounding and the float arithmetic but still catches a wrong factor.
constexpr float kEps = 1e-4f;

// Checks alpha as well as the three colour components. The EXPECT macros let every component
// report, and `what` names the failing comparison because the reported line lies in this helper.
void ExpectColor(const Color& got, const Color& want, const char* what) {
  EXPECT_NEAR(got.r, want.r, kEps) << what;
  EXPECT_NEAR(got.g, want.g, kEps) << what;
  EXPECT_NEAR(got.b, want.b, kEps) << what;
  EXPECT_NEAR(got.a, want.a, kEps) << what;
}

TEST(MoodColourSpace, RgbToHsvAndBack) {
  struct Case {
    Color rgb;
    Hsv hsv;
  };
  const Case cases[] = {
      {{1, 0, 0, 1}, {0, 1, 1}},
      {{0, 1, 0, 1}, {1.0f / 3, 1, 1}},
      {{0, 0, 1, 1}, {2.0f / 3, 1, 1}},
      {{1, 1, 0, 1}, {1.0f / 6, 1, 1}},
      {{1, 0, 1, 1}, {5.0f / 6, 1, 1}},
      {{0.2f, 0.6f, 0.4f, 1}, {0.416667f, 0.666667f, 0.6f}},
      {{0.5f, 0.5f, 0.5f, 1}, {0, 0, 0.5f}},  // grey: no hue, no saturation
      {{0, 0, 0, 1}, {0, 0, 0}},
      {{0.9f, 0.3f, 0.35f, 1}, {0.986111f, 0.666667f, 0.9f}},  // red side, hue wraps below 1
  };
  for (const Case& c : cases) {
    const Hsv h = RgbToHsv(c.rgb);
    EXPECT_NEAR(h.h, c.hsv.h, kEps) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    EXPECT_NEAR(h.s, c.hsv.s, kEps) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    EXPECT_NEAR(h.v, c.hsv.v, kEps) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    // The way back starts from the table's HSV and not from `h`, so an error in one conversion
    // cannot cancel the opposite error in the other.
    ExpectColor(HsvToRgb(c.hsv), c.rgb, "back to RGB");
  }
}

TEST(MoodColourSpace, BackToRgbGivesOpaqueUnclampedColours) {
  // Alpha is dropped; a value above 1 gives components above 1; hue 1 is hue 0.
  ExpectColor(HsvToRgb(RgbToHsv({0.2f, 0.6f, 0.4f, 0.25f})), {0.2f, 0.6f, 0.4f, 1}, "alpha");
  // Value 0.75 is the largest component, and the smallest is 0.75 * (1 - 0.333333) = 0.5. The hue
  // lies halfway between green and cyan, which puts blue halfway between them at 0.625.
  ExpectColor(HsvToRgb({0.416667f, 0.333333f, 0.75f}), {0.5f, 0.75f, 0.625f, 1}, "fog of the sample mood");
  ExpectColor(HsvToRgb({0, 0.5f, 1.25f}), {1.25f, 0.625f, 0.625f, 1}, "value above 1");
  ExpectColor(HsvToRgb({1, 1, 1}), {1, 0, 0, 1}, "hue 1");
}

// The content root is declared before the scene, so it is switched first and restored last.
// RenderSettings is global state that would otherwise carry over from one test to the next, hence
// the reset on both sides.
class LevelMoodTest : public ::testing::Test {
 protected:
  testing::GameContentRoot content;
  Scene scene;
  LevelMoodTest() {
    testing::RegisterMoodTestKinds();
    RenderSettings::Reset();
  }
  ~LevelMoodTest() override {
    // Runs before the members are destroyed, so the scene's objects go while the game's content
    // root is still set.
    scene.Clear();
    RenderSettings::Reset();
  }
  // An island root carrying the mood with `fields`, instantiated as an island template is.
  LevelMood& Island(const json& fields) {
    // Works on a copy, so the caller's fields do not gain the "type" entry that selects the
    // component kind.
    json mood = fields;
    mood["type"] = "LevelMood";
    auto t = ParseTemplate({{"name", "Level1"}, {"components", {mood}}}, "Test/Level1", "test");
    // The component belongs to the object in the scene, so the returned reference must not be used
    // after scene.Clear().
    return *Instantiate(*t, scene).GetComponent<LevelMood>();
  }
};

// The table encodes fixed ratios with the hue kept: sky bottom has saturation / 3.5, fog
// saturation / 2 and value * 1.25, line value / 7, bottom value / 4. For the first colour
// (saturation 0.666667, value 0.6) that gives 0.190476, 0.333333 and 0.75, 0.085714, and 0.15.
TEST_F(LevelMoodTest, DerivedColoursOfTheMainColour) {
  // Expected hue, saturation and value of each derived colour, per main colour.
  struct Case {
    Color main;
    Hsv skyBottom, fog, line, bottom;
  };
  const Case cases[] = {
      {{0.2f, 0.6f, 0.4f, 1}, {0.416667f, 0.190476f, 0.6f}, {0.416667f, 0.333333f, 0.75f},
       {0.416667f, 0.666667f, 0.085714f}, {0.416667f, 0.666667f, 0.15f}},
      {{1, 0.5f, 0, 1}, {1.0f / 12, 1 / 3.5f, 1}, {1.0f / 12, 0.5f, 1.25f}, {1.0f / 12, 1, 1 / 7.0f},
       {1.0f / 12, 1, 0.25f}},
      {{0.4f, 0.4f, 0.4f, 1}, {0, 0, 0.4f}, {0, 0, 0.5f}, {0, 0, 0.4f / 7}, {0, 0, 0.1f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<float>{c.main.r, c.main.g, c.main.b}));
    // Removes the previous case's island, so `m` is the only mood in the scene.
    scene.Clear();
    LevelMood& m = Island({{"moodMain", {c.main.r, c.main.g, c.main.b, c.main.a}}});
    ExpectColor(m.skyTopColor, c.main, "sky top is the main colour");
    ExpectColor(m.platformMiddleSet, c.main, "middle set");
    ExpectColor(m.skyBottomColor, HsvToRgb(c.skyBottom), "sky bottom");
    // The platform top shares the sky bottom's expected colour, so the table has no column of its
    // own for it.
    ExpectColor(m.platformTop, HsvToRgb(c.skyBottom), "platform top");
    // The orange case has fog value 1.25, so its red component must be stored as 1.25 and not cut
    // to 1.
    ExpectColor(m.fogColor, HsvToRgb(c.fog), "fog");
    ExpectColor(m.platformLine, HsvToRgb(c.line), "line");
    ExpectColor(m.platformBottom, HsvToRgb(c.bottom), "bottom");
    // Applied: fog and the sky gradient (bottom "_Color1", top "_Color2").
    EXPECT_TRUE(RenderSettings::fog);
    // The derived fog was already checked against the table above, so a failure here points at the
    // hand-over to the render settings.
    ExpectColor(RenderSettings::fogColor, m.fogColor, "render fog");
    ExpectColor(RenderSettings::skybox()->GetColor("_Color1"), m.skyBottomColor, "sky _Color1");
    ExpectColor(RenderSettings::skybox()->GetColor("_Color2"), c.main, "sky _Color2");
    // Authoring colours are left alone.
    ExpectColor(m.ground, {0.5f, 0.5f, 0.5f, 1}, "ground");
    ExpectColor(m.platformMiddle, Color::Black(), "middle");
  }
  // The sample mood of the first case, in the stored numbers themselves.
  scene.Clear();
  LevelMood& m = Island({{"moodMain", {0.2, 0.6, 0.4, 1}}});
  // Measures the stored colour by converting it back to HSV, independently of the expected RGB
  // used in the loop. The four-digit numbers are rounded, e.g. 0.1905 for 0.190476, which stays
  // within 1e-4.
  EXPECT_NEAR(RgbToHsv(m.skyBottomColor).s, 0.1905f, 1e-4f);
  EXPECT_NEAR(RgbToHsv(m.skyBottomColor).v, 0.6f, 1e-4f);
  EXPECT_NEAR(RgbToHsv(m.fogColor).s, 0.3333f, 1e-4f);
  EXPECT_NEAR(RgbToHsv(m.fogColor).v, 0.75f, 1e-4f);
  EXPECT_NEAR(RgbToHsv(m.platformLine).v, 0.0857f, 1e-4f);
  EXPECT_NEAR(RgbToHsv(m.platformBottom).v, 0.15f, 1e-4f);
}

TEST_F(LevelMoodTest, FogValuesReachTheRenderSettings) {
  struct Case {
    bool fog;
    float start, end;
  };
  for (const Case& c : {Case{true, 20, 90}, Case{false, 75, 400}, Case{true, 0, 10}}) {
    scene.Clear();
    // Starts from the opposite of the expected flag, so the check fails if the mood leaves the
    // flag untouched.
    RenderSettings::fog = !c.fog;
    Island({{"moodMain", "#3366CC"}, {"fogActive", c.fog}, {"fogDistanceStart", c.start}, {"fogDistanceEnd", c.end}});
    EXPECT_EQ(RenderSettings::fog, c.fog);
    EXPECT_FLOAT_EQ(RenderSettings::fogStartDistance, c.start);
    EXPECT_FLOAT_EQ(RenderSettings::fogEndDistance, c.end);
  }
}

// Turning off autoColorize stops the derivation but not the application: the authored fog and sky
// still reach the render settings, and platform colours that were not authored keep their black
// default.
TEST_F(LevelMoodTest, WithoutAutoColouringTheAuthoredColoursAreUsedAsTheyAre) {
  const Color fog{0.1f, 0.2f, 0.3f, 1}, top{0.9f, 0.8f, 0.7f, 1}, bottom{0.4f, 0.5f, 0.6f, 1}, line{0.3f, 0.3f, 0.9f, 1};
  LevelMood& m = Island({{"moodMain", {0.2, 0.6, 0.4, 1}},
                         {"autoColorize", false},
                         {"fogColor", {fog.r, fog.g, fog.b, 1}},
                         {"skyTopColor", {top.r, top.g, top.b, 1}},
                         {"skyBottomColor", {bottom.r, bottom.g, bottom.b, 1}},
                         {"platformLine", {line.r, line.g, line.b, 1}}});
  ExpectColor(m.fogColor, fog, "fog kept");
  ExpectColor(m.skyTopColor, top, "top kept");
  ExpectColor(m.skyBottomColor, bottom, "bottom kept");
  ExpectColor(m.platformLine, line, "line kept");
  ExpectColor(m.platformBottom, Color::Black(), "bottom not derived");
  ExpectColor(m.platformTop, Color::Black(), "top not derived");
  ExpectColor(m.platformMiddleSet, {0.2f, 0.6f, 0.4f, 1}, "middle set is still the main colour");
  ExpectColor(RenderSettings::fogColor, fog, "render fog");
  ExpectColor(RenderSettings::skybox()->GetColor("_Color1"), bottom, "sky _Color1");
  ExpectColor(RenderSettings::skybox()->GetColor("_Color2"), top, "sky _Color2");
}

TEST_F(LevelMoodTest, TheNextIslandsMoodReplacesThePrevious) {
  Island({{"moodMain", {0.2, 0.6, 0.4, 1}}});
  // The scene is not cleared in between, so both moods exist and the one instantiated last must
  // win. Its fog colour is applied even though its fog is switched off.
  LevelMood& second = Island({{"moodMain", {0.8, 0.3, 0.1, 1}}, {"fogActive", false}});
  ExpectColor(RenderSettings::skybox()->GetColor("_Color2"), {0.8f, 0.3f, 0.1f, 1}, "top");
  ExpectColor(RenderSettings::fogColor, second.fogColor, "fog");
  EXPECT_FALSE(RenderSettings::fog);
}

// Two renderers start on one shared material. Painting A must give its renderer a material of its
// own, since writing to the shared one would recolour B as well.
TEST_F(LevelMoodTest, PaintingAnObjectUsesTheLineColourOnItsOwnMaterial) {
  LevelMood& m = Island({{"moodMain", {0.2, 0.6, 0.4, 1}}});
  auto shared = std::make_shared<Material>("lit");
  shared->setColor({1, 1, 1, 1});
  GameObject& a = scene.CreateObject("A");
  auto& ra = a.AddComponent<MeshRenderer>();
  ra.setSharedMaterial(shared);
  GameObject& b = scene.CreateObject("B");
  auto& rb = b.AddComponent<MeshRenderer>();
  rb.setSharedMaterial(shared);

  m.SetXObject(a);
  const Material& got = *ra.drawMaterial();
  ExpectColor(got.GetColor("_Color"), m.platformLine, "_Color");
  const Hsv line = RgbToHsv(m.platformLine);
  // Dim curve and outline use the line colour at half its value, with hue and saturation
  // unchanged: 0.085714 / 2 = 0.042857.
  const Color dim = HsvToRgb({line.h, line.s, line.v / 2});
  ExpectColor(got.GetColor("_ColorDimCurve"), dim, "_ColorDimCurve");
  ExpectColor(got.GetColor("_OutlineColor"), dim, "_OutlineColor");
  EXPECT_NEAR(RgbToHsv(dim).v, 0.0857f / 2, 1e-4f);
  // Other users of the material are untouched.
  ExpectColor(shared->color(), Color::White(), "shared");
  ExpectColor(rb.drawMaterial()->color(), Color::White(), "other renderer");
  // The outline colour was never set on the shared material, so finding it there would mean the
  // paint went to the wrong one.
  EXPECT_FALSE(shared->HasColor("_OutlineColor"));

  GameObject& bare = scene.CreateObject("NoRenderer");
  m.SetXObject(bare);  // nothing to paint
  EXPECT_EQ(bare.GetComponent<MeshRenderer>(), nullptr);
}

}  // namespace
}  // namespace av
