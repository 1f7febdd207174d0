// Text layout and one frame of the screen interface (layout, pointer, overlay).
#include <benchmark/benchmark.h>

#include "platform/ui/ui.h"

namespace av {
namespace {

// Times the layout of one label whose colour and size tags split it into differently styled runs.
void BM_LayoutRichLabel(benchmark::State& state) {
  TextSettings st;
  st.fontSize = 40;
  st.pixelScale = 1.5f;
  const char* text = "New <color=#2CCF8D>capacity:</color> 24 items, <size=30>upgrade the backpack</size>";
  LayoutText(text, {500, 200}, st);  // atlas warm
  for (auto _ : state) benchmark::DoNotOptimize(LayoutText(text, {500, 200}, st));
}
BENCHMARK(BM_LayoutRichLabel);

// Times whole scene frames for a canvas of n buttons, each with an image and a child text label,
// where n is the benchmark's argument.
void BM_UiFrame(benchmark::State& state) {
  Screen::SetSize(1080, 1920);
  UiSystem ui;
  Overlay2D overlay;
  ui.SetOverlay(&overlay);
  Scene scene;
  scene.AddSystem(&ui);
  GameObject& root = scene.CreateObject("Canvas");
  root.AddComponent<RectTransform>();
  root.AddComponent<Canvas>();
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    GameObject& b = scene.CreateObject("Button", &root.transform());
    auto& rt = b.AddComponent<RectTransform>();
    rt.sizeDelta = {120, 60};
    // Five columns 130 apart and rows 70 apart, so the 120 by 60 buttons never overlap: i = 7 is
    // column 2, row 1, at (0, -530).
    rt.anchoredPosition = {float(i % 5) * 130 - 260, float(i / 5) * 70 - 600};
    b.AddComponent<Image>();
    b.AddComponent<Button>();
    GameObject& l = scene.CreateObject("Label", &b.transform());
    l.AddComponent<RectTransform>().Stretch();
    // Gives each label its own number, from 0 up to 3663 for i = 99.
    l.AddComponent<Text>().text = std::to_string(i * 37);
  }
  // One frame runs untimed, so first-frame work stays out of the measurement.
  scene.Frame(1.0 / 60);
  for (auto _ : state) {
    scene.Frame(1.0 / 60);
    benchmark::DoNotOptimize(overlay.quads().size());
  }
  state.counters["quads"] = static_cast<double>(overlay.quads().size());
}
BENCHMARK(BM_UiFrame)->Arg(20)->Arg(100);

}  // namespace
}  // namespace av

BENCHMARK_MAIN();
