// Builds the showcase island in code, runs frames in a window and writes a screenshot.
//   render_showcase [--frames N] [--objects N] [--screenshot file.png] [--headless]
// Prints the wall-clock time of the first presented frame (ns since the epoch) as
// "first-frame-epoch-ns N" so a script can measure process start to first frame.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/render/showcase_scene.h"
#include "platform/assets/assets.h"
#include "platform/assets/template.h"
#include "platform/render/render.h"

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  using namespace av;
  int frames = 120, objects = 0;
  std::string shot;
  bool headless = false;
  std::string content;  // a content root: show its Scenes/Showcase3D template instead
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) frames = std::atoi(argv[++i]);
    else if (a == "--objects" && i + 1 < argc) objects = std::atoi(argv[++i]);
    else if (a == "--screenshot" && i + 1 < argc) shot = argv[++i];
    else if (a == "--headless") headless = true;
    else if (a == "--content" && i + 1 < argc) content = argv[++i];
  }
  auto render = CreateRenderSystem(RenderConfig{headless, 405, 720, false, false});
  Application::targetFrameRate = 60;
  Application::SetResolution(720, int(720.0 * 720 / 405), false);
  Scene scene;
  scene.AddSystem(render.get());
  GameObject* heroPtr = nullptr;
  if (!content.empty()) {
    RegisterMeshComponents(ComponentRegistry::Get());
    RegisterRenderComponents(ComponentRegistry::Get());
    Assets::Get().SetRoot(content);
    auto file = Assets::Get().root() / "Scenes" / "Showcase3D.json";
    try {
      auto t = ParseTemplate(Assets::ParseJsonFile(file), "Scenes/Showcase3D", file.string());
      Instantiate(*t, scene);
    } catch (const AssetError& e) {
      std::fprintf(stderr, "%s %s: %s\n", e.file().c_str(), e.position().c_str(), e.expected().c_str());
      return 1;
    }
    heroPtr = scene.Find("Player");
  }
  if (!heroPtr) heroPtr = &bench::BuildShowcase(scene, {objects, true, true, 60, {0, 15, -15}});
  GameObject& hero = *heroPtr;
  for (int f = 0; f < frames; ++f) {
    if (!render->PumpEvents()) break;
    hero.transform().setPosition({std::sin(f * 0.02f) * 2, 0, f * 0.01f});
    scene.Frame(1.0 / 60);
    render->Present();
    if (f == 0) {
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
      std::printf("first-frame-epoch-ns %lld\n", static_cast<long long>(ns));
      std::fflush(stdout);
    }
  }
  const RenderStats& s = render->stats();
  std::printf("frames %llu draws %d batches %d visible %d particles %d labels %d\n",
              static_cast<unsigned long long>(s.frames), s.drawCalls, s.meshBatches, s.visibleRenderers,
              s.particles, s.labels);
  if (!shot.empty() && !render->SaveScreenshot(shot)) return 1;
  return 0;
}
