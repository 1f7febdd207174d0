/*
 * Runs the render system headless and checks what a frame would draw: counts, batches, draw order,
 * overlay painting, resolution and the JSON dump. Tests build a scene from primitive pieces, step
 * one frame and read the statistics; the draw order test also calls BuildFrame itself, because it
 * needs the batch lists. Application, RenderSettings and Screen hold state shared by the whole
 * process, so the fixture resets them around the tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/input/screen.h"
#include "platform/render/frame.h"
#include "platform/render/render.h"

namespace av {
namespace {

// A quad without an image; neighbours of this kind merge into one overlay draw.
Quad2D Solid() {
  Quad2D q;
  q.max = {10, 10};
  return q;
}

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    // A resolution request left by an earlier test would otherwise change the size of this one's
    // frame.
    Application::Reset();
    scene.AddSystem(render.get());
  }
  void TearDown() override {
    Application::Reset();
    RenderSettings::Reset();
    Screen::Reset();
  }
  GameObject& Piece(PrimitiveShape shape, Vec3 pos) {
    GameObject& o = scene.CreateObject("piece");
    o.transform().setPosition(pos);
    o.AddComponent<MeshFilter>().shape = shape;
    o.AddComponent<MeshRenderer>();
    return o;
  }
  // Kept out of SetUp because one test needs a scene without a main camera.
  void AddCamera() {
    GameObject& cam = scene.CreateObject("cam");
    cam.setTag("MainCamera");
    cam.transform().setPosition({0, 5, -15});
    cam.AddComponent<Camera>();
  }
  // Must outlive the scene that holds its raw pointer, so it is declared first.
  std::unique_ptr<RenderSystem> render = CreateRenderSystem(RenderConfig{true, 405, 720});
  Scene scene;
};

TEST_F(Headless, WithoutAMainCameraOnlyTheOverlayIsDrawn) {
  Piece(PrimitiveShape::Box, {0, 0, 0});
  render->overlay().Add(Solid());
  scene.Frame(1.0 / 60);
  EXPECT_TRUE(render->headless());
  EXPECT_FALSE(render->stats().hasCamera);
  // The box exists and is active, but with no camera it is not counted as visible, and the single
  // draw call is the overlay's.
  EXPECT_EQ(render->stats().visibleRenderers, 0);
  EXPECT_EQ(render->stats().overlayQuads, 1);
  EXPECT_EQ(render->stats().drawCalls, 1);
  EXPECT_FALSE(render->SaveScreenshot("/tmp/never.png"));
}

TEST_F(Headless, CountsWhatTheFrameDraws) {
  AddCamera();
  for (int i = 0; i < 50; ++i) Piece(PrimitiveShape::Cylinder, {float(i % 10) - 5, 0, float(i / 10)});
  for (int i = 0; i < 20; ++i) Piece(PrimitiveShape::Sphere, {float(i % 10) - 5, 1, float(i / 10)});
  Piece(PrimitiveShape::Box, {0, 0, 0}).AddComponent<BlobShadow>();
  // Still drawn and counted as visible, but with castShadows off its blob is left out, which is
  // why one blob shadow is expected, not two.
  GameObject& hidden = Piece(PrimitiveShape::Box, {1, 0, 0});
  hidden.AddComponent<BlobShadow>();
  hidden.GetComponent<MeshRenderer>()->castShadows = false;
  // An inactive piece adds nothing, so the visible total is 50 + 20 + 2 = 72.
  Piece(PrimitiveShape::Box, {2, 0, 0}).SetActive(false);
  auto& label = scene.CreateObject("label").AddComponent<TextMeshLabel>();
  // The colour tags are markup and do not appear in the text that is reported.
  label.text = "<color=#FF0000>12</color> coins";
  auto image = std::make_shared<Image2D>();
  for (int i = 0; i < 3; ++i) render->overlay().Add(Solid());
  Quad2D textured = Solid();
  textured.image = image;
  // Overlay order must be kept, so an image between solid quads splits them into two runs.
  render->overlay().Add(textured);
  render->overlay().Add(Solid());
  scene.Frame(1.0 / 60);

  const RenderStats& s = render->stats();
  EXPECT_TRUE(s.hasCamera);
  EXPECT_EQ(s.visibleRenderers, 72);
  EXPECT_EQ(s.meshBatches, 3);  // cylinders, spheres, boxes
  EXPECT_EQ(s.blobShadows, 1);
  EXPECT_EQ(s.labels, 1);
  ASSERT_EQ(s.labelTexts.size(), 1u);
  EXPECT_EQ(s.labelTexts[0], "12 coins");
  EXPECT_EQ(s.overlayQuads, 5);
  EXPECT_EQ(s.overlayDraws, 3);  // solid run, image, solid again
  EXPECT_EQ(s.width, 405);
  EXPECT_EQ(s.height, 720);
}

// A headless run draws the overlay only when something reads it: the painters handed over run
// then, once each, in the order they came, with quads added directly kept in their place.
TEST_F(Headless, TheOverlayIsPaintedWhenReadInTheOrderItWasHandedOver) {
  Overlay2D& o = render->overlay();
  ASSERT_TRUE(o.deferred());
  int runs = 0;
  // Each painter adds one quad whose min.x is its own number, so the final order can be read from
  // the quads, while runs counts how many painters have been called.
  auto painter = [&runs](float x) {
    return [&runs, x](Overlay2D& out) {
      ++runs;
      Quad2D q = Solid();
      q.min.x = x;
      out.Add(q);
    };
  };
  o.Paint(painter(1));
  o.Paint(painter(2));
  EXPECT_EQ(runs, 0);
  Quad2D direct = Solid();
  direct.min.x = 3;
  // A direct quad has to land behind the two waiting painters, so adding it runs them first; that
  // is where the 2 runs come from. Painter 4 comes later and keeps waiting through the frame.
  o.Add(direct);  // after what was handed over
  o.Paint(painter(4));
  scene.Frame(1.0 / 60);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(o.pendingPainters(), 1u);
  EXPECT_EQ(render->stats().overlayQuads, 4);
  ASSERT_EQ(o.quads().size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(o.quads()[i].min.x, float(i + 1));
  // Reading the statistics and then the quads ran the waiting painter once, not twice.
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(o.pendingPainters(), 0u);

  // Cleared before being read: the painters handed over never run.
  o.Clear();
  o.Paint(painter(5));
  o.Clear();
  o.Paint(painter(6));
  // This read runs painter 6. Painter 5 was dropped by the Clear before it, so runs goes from 3 to
  // 4.
  ASSERT_EQ(o.quads().size(), 1u);
  EXPECT_EQ(o.quads()[0].min.x, 6);
  EXPECT_EQ(runs, 4);

  // An overlay that is not deferred paints at once; switching deferral off paints what waits.
  Overlay2D eager;
  eager.Paint(painter(7));
  EXPECT_EQ(runs, 5);
  EXPECT_EQ(eager.quads().size(), 1u);
  eager.SetDeferred(true);
  eager.Paint(painter(8));
  EXPECT_EQ(runs, 5);
  // Painter 8 was held back and runs here, before painter 9 is handed over, so the order 7, 8, 9
  // is kept.
  eager.SetDeferred(false);
  EXPECT_EQ(runs, 6);
  eager.Paint(painter(9));
  EXPECT_EQ(runs, 7);
  EXPECT_EQ(eager.quads().size(), 3u);
}

TEST_F(Headless, ResolutionRequestsChangeTheRenderSizeAndTheScreen) {
  AddCamera();
  Application::SetResolution(720, 1280, true);
  // The request is taken up by the next frame, which sets both the render size and Screen.
  scene.Frame(1.0 / 60);
  EXPECT_EQ(render->width(), 720);
  EXPECT_EQ(render->height(), 1280);
  EXPECT_EQ(Screen::width(), 720);
  EXPECT_EQ(Screen::height(), 1280);
  Application::SetResolution(0, 0, false);  // back to the window's size
  scene.Frame(1.0 / 60);
  // In a headless run a request of 0 by 0 leaves the current 720 in place; it does not return to
  // the 405 given at creation.
  EXPECT_EQ(render->width(), 720);
  EXPECT_EQ(render->stats().width, 720);
}

// Opaque batches go near to far, each by its nearest instance (what a nearer surface hides then fails
// the depth test before it is shaded); transparent meshes stay far to near.
TEST_F(Headless, OpaqueBatchesAreDrawnNearToFar) {
  AddCamera();  // at z = -15, looking along +z
  Piece(PrimitiveShape::Box, {0, 0, 20});
  Piece(PrimitiveShape::Sphere, {0, 0, 10});
  Piece(PrimitiveShape::Cylinder, {0, 0, 30});
  // Puts the cylinder batch first even though its other instance, at z = 30, lies behind the box.
  // By nearest instance the order is cylinders 0, spheres 10, box 20.
  Piece(PrimitiveShape::Cylinder, {0, 0, 0});  // the cylinders' nearest
  Piece(PrimitiveShape::Sphere, {1, 0, 40});
  // An alpha below 1 moves a piece to the transparent list, where the cone at 25 must come before
  // this capsule at 5.
  Piece(PrimitiveShape::Capsule, {0, 0, 5}).GetComponent<MeshRenderer>()->color = {1, 1, 1, 0.5f};
  Piece(PrimitiveShape::Cone, {0, 0, 25}).GetComponent<MeshRenderer>()->color = {1, 1, 1, 0.5f};
  scene.Frame(1.0 / 60);
  detail::FrameData f;
  RenderStats stats;
  // Builds the frame again into local data, since the statistics hold counts and not the batches.
  detail::BuildFrame(scene, 405, 720, render->overlay(), f, stats);
  // Batches hold meshes, not objects, so a piece is looked up by its exact position. That works
  // because no two pieces share one; an unmatched position gives null.
  auto meshOf = [&](Vec3 at) {
    for (MeshRenderer* r : scene.FindComponents<MeshRenderer>())
      if (r->transform().position() == at) return r->GetComponent<MeshFilter>()->mesh().get();
    return static_cast<const MeshData*>(nullptr);
  };
  ASSERT_EQ(f.opaque.size(), 3u);
  EXPECT_EQ(f.opaque[0].mesh.get(), meshOf({0, 0, 0}));
  EXPECT_EQ(f.opaque[0].instances.size(), 2u);
  EXPECT_EQ(f.opaque[1].mesh.get(), meshOf({0, 0, 10}));
  EXPECT_EQ(f.opaque[1].instances.size(), 2u);
  EXPECT_EQ(f.opaque[2].mesh.get(), meshOf({0, 0, 20}));
  ASSERT_EQ(f.transparent.size(), 2u);
  EXPECT_EQ(f.transparent[0].mesh.get(), meshOf({0, 0, 25}));
  EXPECT_EQ(f.transparent[1].mesh.get(), meshOf({0, 0, 5}));
}

TEST_F(Headless, DumpNamesFogSkyCameraAndCounts) {
  AddCamera();
  Piece(PrimitiveShape::Box, {0, 0, 0});
  RenderSettings::fog = false;
  RenderSettings::fogStartDistance = 12;
  // Changes the process-wide sky material; TearDown puts it back.
  RenderSettings::skybox()->SetColor("_Color2", {1, 0, 0, 1});
  Application::targetFrameRate = 60;
  scene.Frame(1.0 / 60);
  nlohmann::json out = nlohmann::json::object();
  DumpRender(scene, out);
  const auto& r = out.at("render");
  EXPECT_EQ(r.at("visibleRenderers"), 1);
  EXPECT_EQ(r.at("fog").at("enabled"), false);
  // The fog distances are dumped even while fog is off.
  EXPECT_EQ(r.at("fog").at("start"), 12);
  EXPECT_EQ(r.at("sky").at("_Color2"), nlohmann::json::array({1, 0, 0, 1}));
  EXPECT_EQ(r.at("targetFrameRate"), 60);
  EXPECT_EQ(r.at("camera").at("position"), nlohmann::json::array({0, 5, -15}));
}

TEST_F(Headless, RegistersEveryComponentWithItsFields) {
  // A local registry, so the result does not depend on what other tests registered globally.
  ComponentRegistry reg;
  RegisterRenderComponents(reg);
  struct Case {
    const char* type;
    const char* field;
  };
  for (Case c : {Case{"MeshRenderer", "material"}, Case{"BlobShadow", "size"}, Case{"Camera", "fieldOfView"},
                 Case{"FollowCamera", "amplitudeGain"}, Case{"FollowCamera", "follow"},
                 Case{"ParticleSystem", "burstCounts"}, Case{"TrailRenderer", "emitting"},
                 Case{"TextMeshLabel", "faceCamera"}}) {
    const ComponentType* t = reg.Find(c.type);
    // Must stop here on a missing type, because the pointer is used on the next line.
    ASSERT_TRUE(t) << c.type;
    EXPECT_TRUE(t->Field(c.field)) << c.type << "." << c.field;
  }
  EXPECT_EQ(reg.Find("MeshRenderer")->Field("material")->type->assetKind, std::string("material"));
}

}  // namespace
}  // namespace av
