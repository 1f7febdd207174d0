// Writes a PNG of the showcase canvas: ui_showcase OUT.png [WIDTH HEIGHT [SAFE_X SAFE_Y SAFE_W SAFE_H]]
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/input/screen.h"
#include "platform/ui/ui.h"
#include "tests/ui/overlay_raster.h"
#include "tests/ui/showcase.h"

// Lays out the showcase without a window, paints its overlay and saves it as a PNG. It returns 2
// for missing arguments and 1 when loading or writing fails.
int main(int argc, char** argv) {
  using namespace av;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png [WIDTH HEIGHT [SAFE_X SAFE_Y SAFE_W SAFE_H]]\n", argv[0]);
    return 2;
  }
  // A width without a height is ignored, and both defaults apply.
  int w = argc >= 4 ? std::atoi(argv[2]) : 720, h = argc >= 4 ? std::atoi(argv[3]) : 1280;
  Screen::SetSize(w, h);
  if (argc >= 8)
    Screen::SetSafeArea({float(std::atof(argv[4])), float(std::atof(argv[5])), float(std::atof(argv[6])),
                         float(std::atof(argv[7]))});
  try {
    // Locals are destroyed in reverse order, so the scene goes before the overlay and the system
    // it was given.
    UiSystem ui;
    Overlay2D overlay;
    Scene scene;
    ui.SetOverlay(&overlay);
    scene.AddSystem(&ui);
    LoadShowcase(scene);
    scene.Frame(1.0 / 60);
    scene.Frame(1.0 / 60);
    Image2D img = RasterizeOverlay(overlay, w, h, Color(0.35f, 0.62f, 0.85f, 1));
    if (!WritePng(argv[1], img)) {
      std::fprintf(stderr, "cannot write %s\n", argv[1]);
      return 1;
    }
    std::printf("%zu quads -> %s\n", overlay.quads().size(), argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
