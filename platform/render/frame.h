#pragma once
// Internal: what one frame draws, gathered from the scene the same way for every backend.
#include <memory>
#include <string>
#include <vector>

#include "platform/mesh/mesh.h"
#include "platform/render/draw2d.h"
#include "platform/render/render.h"

namespace av::detail {

struct MeshInstance {
  Mat4 model{1.0f};
  Vec4 color{1, 1, 1, 1};
};

struct MeshBatch {
  std::shared_ptr<const MeshData> mesh;
  bool lit = true;
  std::vector<MeshInstance> instances;
};

// A camera-facing (or, for blob shadows, ground-lying) soft disc.
struct SpriteInstance {
  Vec3 center{0, 0, 0};
  float size = 1;
  Vec4 color{1, 1, 1, 1};
};

struct ColorVertex {
  Vec3 position{0, 0, 0};
  Vec4 color{1, 1, 1, 1};
  Vec2 uv{0, 0};
};

struct TextureRun {
  std::shared_ptr<const Image2D> image;  // empty: white
  int first = 0, count = 0;              // vertices
};

struct FrameData {
  bool hasCamera = false;
  Mat4 view{1.0f}, proj{1.0f};
  Vec3 cameraPosition{0, 0, 0}, cameraRight{1, 0, 0}, cameraUp{0, 1, 0};
  Color clearColor{0.5f, 0.75f, 0.95f, 1};
  bool drawSky = true;
  Color skyBottom, skyTop;
  bool fog = false;
  Color fogColor;
  float fogStart = 0, fogEnd = 1;
  Vec3 sunDirection{0, -1, 0};
  Color sunColor;
  Color ambientSky, ambientGround;

  std::vector<MeshBatch> opaque;
  std::vector<MeshBatch> transparent;  // one instance each, back to front
  std::vector<SpriteInstance> blobs;
  std::vector<SpriteInstance> particles;  // back to front
  std::vector<ColorVertex> trailVertices;  // triangles
  std::vector<ColorVertex> labelVertices;  // triangles
  std::vector<TextureRun> labelRuns;
  std::vector<TextureRun> overlayRuns;     // in quads of the overlay
};

// Largest number of instances one mesh draw takes.
constexpr int kMaxInstancesPerDraw = 1024;

// Gathers the frame of `scene` at a render size, filling the statistics (drawCalls included).
void BuildFrame(Scene& scene, int width, int height, const Overlay2D& overlay, FrameData& out,
                RenderStats& stats);

}  // namespace av::detail

namespace av::detail {
// The windowed backend; nullptr with `error` set when no window or GL 3.3 context can be made.
std::unique_ptr<RenderSystem> CreateGlRenderSystem(const RenderConfig& config, std::string& error);
// Applies a pending Application::SetResolution: the new render size (0: `windowW` x `windowH`).
bool TakeResolution(std::uint64_t& seen, int windowW, int windowH, int& outW, int& outH);
}  // namespace av::detail
