/*
 * Covers materials from JSON text to draw data. The first tests parse documents, check the errors
 * for malformed ones and load files through the asset database. The fixture tests then put one
 * shared material on several sphere renderers and call BuildFrame without a render system, to see
 * which colours reach the instances and how renderers are split into opaque, transparent and
 * culled.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"
#include "platform/render/components.h"
#include "platform/render/frame.h"

namespace av {
namespace {

TEST(MaterialJson, ReadsShaderColoursAndFloats) {
  auto j = nlohmann::json::parse(R"({"shader": "unlit", "colors": {"_Color": "#FF8000", "_Color2": [0, 0.5, 1, 0.25]},
                                     "floats": {"_Progress": 0.75}})");
  auto m = MaterialFromJson(j, "Test.mat.json");
  EXPECT_EQ(m->shader(), "unlit");
  // Hex channels are divided by 255, so 80 becomes 128 / 255, and a colour without an alpha part
  // is opaque.
  EXPECT_EQ(m->color(), Color(1, 128 / 255.0f, 0, 1));
  EXPECT_EQ(m->GetColor("_Color2"), Color(0, 0.5f, 1, 0.25f));
  EXPECT_FLOAT_EQ(m->GetFloat("_Progress"), 0.75f);
  EXPECT_FALSE(m->HasFloat("_Missing"));
  // The second argument is returned when the float is not set.
  EXPECT_FLOAT_EQ(m->GetFloat("_Missing", 3), 3);
  // An empty document is valid and gives the lit shader.
  EXPECT_EQ(MaterialFromJson(nlohmann::json::object(), "Empty.mat.json")->shader(), "lit");
}

TEST(MaterialJson, MalformedDocumentsNameThePositionAndWhatWasExpected) {
  struct Case {
    const char* json;
    const char* position;
  };
  // Positions are slash-separated paths to the rejected value, with a lone slash for the document
  // itself. A bad array element is reported at its colour, not at its index.
  const Case cases[] = {
      {R"([1, 2])", "/"},
      {R"({"shader": 3})", "/shader"},
      {R"({"shader": "glow"})", "/shader"},
      {R"({"colors": []})", "/colors"},
      {R"({"colors": {"_Color": "#12"}})", "/colors/_Color"},
      {R"({"colors": {"_Color": [1, "a", 0]}})", "/colors/_Color"},
      {R"({"floats": {"_Progress": "half"}})", "/floats/_Progress"},
  };
  for (const Case& c : cases) {
    try {
      MaterialFromJson(nlohmann::json::parse(c.json), "Bad.mat.json");
      // Reached only when the parser did not throw.
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const AssetError& e) {
      EXPECT_EQ(e.file(), "Bad.mat.json");
      EXPECT_EQ(e.position(), c.position) << c.json;
      EXPECT_FALSE(e.expected().empty());
    }
  }
}

TEST(MaterialJson, LoadsThroughTheAssetDatabaseAsASharedAsset) {
  auto dir = std::filesystem::temp_directory_path() / "av_render_material_test";
  std::filesystem::create_directories(dir / "Materials");
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded.
  std::ofstream(dir / "Materials" / "Leaf.mat.json") << R"({"colors": {"_Color": "#40A040"}})";
  std::ofstream(dir / "Materials" / "Broken.mat.json") << R"({"colors": {"_Color": 5}})";
  Assets& a = Assets::Get();
  // The database is one shared object, so its root is kept here and put back at the end.
  auto oldRoot = a.root();
  a.SetRoot(dir);
  RegisterMaterialKind(a);
  auto leaf = a.Load<Material>("Materials/Leaf");
  ASSERT_TRUE(leaf);
  EXPECT_EQ(leaf->name(), "Materials/Leaf");
  // A second load returns the same object, not an equal copy.
  EXPECT_EQ(a.Load<Material>("Materials/Leaf"), leaf);
  // A missing file gives null, while a file that exists but is malformed throws.
  EXPECT_EQ(a.Load<Material>("Materials/Nope"), nullptr);
  EXPECT_THROW(a.Load<Material>("Materials/Broken"), AssetError);
  a.SetRoot(oldRoot);
  std::filesystem::remove_all(dir);
}

class RendererMaterials : public ::testing::Test {
 protected:
  // Every renderer gets the same sphere mesh and the same material, so any split into batches
  // comes from what a test changes afterwards.
  MeshRenderer& Add(const char* name, Vec3 pos) {
    GameObject& o = scene.CreateObject(name);
    o.transform().setPosition(pos);
    o.AddComponent<MeshFilter>().shape = PrimitiveShape::Sphere;
    auto& r = o.AddComponent<MeshRenderer>();
    r.setSharedMaterial(shared);
    return r;
  }
  void SetUp() override {
    shared = std::make_shared<Material>("lit");
    shared->setColor({0.2f, 0.4f, 0.6f, 1});
    GameObject& cam = scene.CreateObject("cam");
    cam.setTag("MainCamera");
    cam.transform().setPosition({0, 0, -10});
    cam.AddComponent<Camera>();
  }
  // May be called again after a change: the lists and counts are replaced, not added to.
  void Build() { detail::BuildFrame(scene, 400, 800, overlay, frame, stats); }
  Scene scene;
  std::shared_ptr<Material> shared;
  Overlay2D overlay;
  detail::FrameData frame;
  RenderStats stats;
};

TEST_F(RendererMaterials, AnOwnMaterialChangesOnlyThatRendererAndStillBatches) {
  MeshRenderer& a = Add("a", {-1, 0, 0});
  MeshRenderer& b = Add("b", {1, 0, 0});
  Add("c", {0, 1, 0});
  // Asking for the instance material gives this renderer its own copy, still with the lit shader,
  // and leaves the shared one alone.
  b.instanceMaterial().setColor({1, 0, 0, 1});
  EXPECT_TRUE(b.hasInstanceMaterial());
  EXPECT_FALSE(a.hasInstanceMaterial());
  EXPECT_EQ(shared->color(), Color(0.2f, 0.4f, 0.6f, 1));  // the asset is untouched
  EXPECT_NE(b.drawMaterial(), shared.get());
  EXPECT_EQ(b.drawMaterial()->shader(), "lit");

  Build();
  // Colour travels with the instance rather than the batch, so different materials with the same
  // mesh can share a draw.
  ASSERT_EQ(frame.opaque.size(), 1u);  // one mesh, one draw for all three
  ASSERT_EQ(frame.opaque[0].instances.size(), 3u);
  EXPECT_EQ(stats.visibleRenderers, 3);
  EXPECT_EQ(frame.opaque[0].instances[0].color, Vec4(0.2f, 0.4f, 0.6f, 1));
  // Instances keep creation order here, so index 1 is b.
  EXPECT_EQ(frame.opaque[0].instances[1].color, Vec4(1, 0, 0, 1));

  // Changing the shared material reaches every renderer still on it, not the one with its own copy.
  shared->setColor({0, 1, 0, 1});
  Build();
  EXPECT_EQ(frame.opaque[0].instances[0].color, Vec4(0, 1, 0, 1));
  EXPECT_EQ(frame.opaque[0].instances[2].color, Vec4(0, 1, 0, 1));
  EXPECT_EQ(frame.opaque[0].instances[1].color, Vec4(1, 0, 0, 1));
}

TEST_F(RendererMaterials, TintAndTransparencyAndTheEnabledSwitch) {
  MeshRenderer& a = Add("a", {-1, 0, 0});
  MeshRenderer& b = Add("b", {1, 0, 0});
  MeshRenderer& c = Add("c", {0, 1, 0});
  // The tint multiplies the material colour: 0.5 times (0.2, 0.4, 0.6) gives (0.1, 0.2, 0.3).
  a.color = {0.5f, 0.5f, 0.5f, 1};
  // Transparency can come from the material's alpha too, without touching the renderer's own
  // colour.
  b.instanceMaterial().setColor({1, 1, 1, 0.5f});
  c.setEnabled(false);
  Build();
  ASSERT_EQ(frame.opaque.size(), 1u);
  ASSERT_EQ(frame.opaque[0].instances.size(), 1u);
  EXPECT_EQ(frame.opaque[0].instances[0].color, Vec4(0.1f, 0.2f, 0.3f, 1));
  ASSERT_EQ(frame.transparent.size(), 1u);
  // The disabled renderer is in neither list and is not counted.
  EXPECT_EQ(stats.visibleRenderers, 2);
  // A faded renderer joins the see-through ones with its alpha scaled; back at 1 it is opaque again.
  a.fade = 0.4f;
  Build();
  EXPECT_TRUE(frame.opaque.empty());
  ASSERT_EQ(frame.transparent.size(), 2u);
  bool found = false;
  for (const auto& t : frame.transparent)
    if (t.instances[0].color.x < 0.2f) {
      found = true;
      EXPECT_NEAR(t.instances[0].color.w, 0.4f, 1e-6);
    }
  EXPECT_TRUE(found);
  // Counts renderers faded by their fade value; b is transparent through its material and is not
  // included.
  EXPECT_EQ(stats.seeThroughRenderers, 1);
  a.fade = 1;
  Build();
  EXPECT_EQ(frame.opaque.size(), 1u);
  EXPECT_EQ(stats.seeThroughRenderers, 0);
}

TEST_F(RendererMaterials, ManyEqualPiecesTakeFewDrawsAndOffscreenOnesAreCulled) {
  // A grid of 20 by 15 pieces, x from -3 to 2.7 and y from -2 to 2.2, which fits the view from z =
  // -10.
  for (int i = 0; i < 300; ++i) Add("piece", {float(i % 20) * 0.3f - 3, float(i / 20) * 0.3f - 2, 5});
  // These stand behind the camera, which looks along +z.
  for (int i = 0; i < 10; ++i) Add("behind", {0, 0, -30});
  Build();
  EXPECT_EQ(stats.visibleRenderers, 300);
  EXPECT_EQ(stats.culledRenderers, 10);
  EXPECT_EQ(stats.meshBatches, 1);
  EXPECT_LE(stats.drawCalls, 2);  // the sky and one instanced draw
}

}  // namespace
}  // namespace av
