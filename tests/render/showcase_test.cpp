// The showcase scene template loads with its materials and draws what it describes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"
#include "platform/assets/template.h"
#include "platform/render/render.h"

namespace av {
namespace {

TEST(ShowcaseTemplate, LoadsAndDrawsGroundPiecesEffectsAndLabel) {
  RegisterMeshComponents(ComponentRegistry::Get());
  // The registry is shared by the process, so the render components are added only if they are not
  // there yet.
  if (!ComponentRegistry::Get().Find("MeshRenderer")) RegisterRenderComponents(ComponentRegistry::Get());
  Assets& assets = Assets::Get();
  auto oldRoot = assets.root();
  // Points the shared asset database at the source tree's content; the old root is restored at the
  // end.
  assets.SetRoot(std::filesystem::path(AV_SOURCE_DIR) / "content");
  RegisterMaterialKind(assets);
  auto file = assets.root() / "Scenes" / "Showcase3D.json";
  auto t = ParseTemplate(Assets::ParseJsonFile(file), "Scenes/Showcase3D", file.string());
  ASSERT_TRUE(t);

  auto render = CreateRenderSystem(RenderConfig{true, 405, 720});
  {
    // The inner block destroys the scene before the render system it points to.
    Scene scene;
    scene.AddSystem(render.get());
    Instantiate(*t, scene);
    // Half a second of frames gives the particle systems time to emit.
    for (int i = 0; i < 30; ++i) scene.Frame(1.0 / 60);
    const RenderStats& s = render->stats();
    EXPECT_TRUE(s.hasCamera);
    // Lower bounds let the template gain pieces without breaking the test.
    EXPECT_GE(s.visibleRenderers, 15);
    EXPECT_GE(s.blobShadows, 5);
    EXPECT_GT(s.particles, 20);
    ASSERT_EQ(s.labelTexts.size(), 1u);
    EXPECT_EQ(s.labelTexts[0], "Market 25");
    EXPECT_TRUE(RenderSettings::fog);
    EXPECT_EQ(RenderSettings::fogStartDistance, 30);
    EXPECT_EQ(RenderSettings::skybox()->GetColor("_Color2"), Color(0x61 / 255.0f, 0xA8 / 255.0f, 0xF2 / 255.0f, 1));
  }
  // Loading the template changed the static fog and sky, which would otherwise leak into later
  // tests.
  RenderSettings::Reset();
  assets.SetRoot(oldRoot);
}

}  // namespace
}  // namespace av
