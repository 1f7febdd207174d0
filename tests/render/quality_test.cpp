#include <gtest/gtest.h>

#include "platform/render/quality.h"

namespace av {
namespace {

TEST(MsaaSetting, ParsesTheNamedSettingsAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    bool automatic;
    int samples;
  };
  const Case cases[] = {{"auto", true, true, 0}, {"AUTO", true, true, 0}, {"off", true, false, 0},
                        {"0", true, false, 0},   {"2", true, false, 2},    {"4", true, false, 4},
                        {"8", true, false, 8},   {"", false, false, 0},    {"1", false, false, 0},
                        {"3", false, false, 0},  {"16", false, false, 0},  {"4x", false, false, 0},
                        {" 4", false, false, 0}, {"-4", false, false, 0},  {"on", false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto s = ParseMsaaSetting(c.text);
    ASSERT_EQ(s.has_value(), c.ok);
    if (!s) continue;
    EXPECT_EQ(s->automatic, c.automatic);
    EXPECT_EQ(s->samples, c.samples);
  }
}

TEST(MsaaSetting, SoftwareRasterizersAreRecognisedByTheirRendererName) {
  for (const char* r : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Mesa X11 swrast", "Software Rasterizer",
                        "LLVMPIPE"})
    EXPECT_TRUE(IsSoftwareRenderer(r)) << r;
  for (const char* r : {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)",
                        "Adreno (TM) 640", "Mali-G76", "PowerVR Rogue GE8320", "Apple M1", ""})
    EXPECT_FALSE(IsSoftwareRenderer(r)) << r;
}

TEST(MsaaSetting, AutomaticIsOffInSoftwareAndFourOnAGpuAndAForcedCountWins) {
  const MsaaSetting automatic{true, 0}, off{false, 0}, two{false, 2}, four{false, 4}, eight{false, 8};
  struct Case {
    MsaaSetting setting;
    const char* renderer;
    int maxSamples;
    int expected;
  };
  const Case cases[] = {
      {automatic, "llvmpipe (LLVM 15.0.6, 256 bits)", 8, 0},
      {automatic, "softpipe", 8, 0},
      {automatic, "Mali-G76", 8, 4},
      {automatic, "Mali-G76", 2, 2},  // capped at what the GL allows
      {automatic, "Mali-G76", 1, 0},  // one sample is none
      {automatic, "Mali-G76", 0, 0},
      {four, "llvmpipe (LLVM 15.0.6, 256 bits)", 8, 4},  // forced on in software
      {off, "Mali-G76", 8, 0},                           // forced off on a GPU
      {two, "Mali-G76", 8, 2},
      {eight, "Mali-G76", 4, 4},
      {eight, "llvmpipe", 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.renderer) + (c.setting.automatic ? " auto" : " forced " + std::to_string(c.setting.samples)) +
                 " max " + std::to_string(c.maxSamples));
    EXPECT_EQ(ChooseMsaaSamples(c.setting, c.renderer, c.maxSamples), c.expected);
  }
}

TEST(TargetPixels, NeverMoreThanTheDrawableShowsNorMoreThanTheResolution) {
  struct Case {
    int w, h, dw, dh;
    bool full;
    PixelSize expected;
  };
  const Case cases[] = {
      {720, 1280, 405, 720, false, {405, 720}},     // the portrait desktop window: its own pixels
      {720, 1280, 405, 720, true, {720, 1280}},     // a still image: the resolution itself
      {720, 1280, 720, 1280, false, {720, 1280}},   // a phone of the resolution's size
      {720, 1280, 1080, 1920, false, {720, 1280}},  // a larger screen: no more than asked for
      {720, 1280, 1440, 720, false, {405, 720}},    // a wide window: letterboxed by height
      {720, 1280, 300, 1280, false, {300, 533}},    // a narrow window: letterboxed by width
      {720, 1280, 800, 1000, false, {563, 1000}},   // wider than asked, shorter: fits the height
      {405, 720, 405, 720, false, {405, 720}},      // no resolution asked: the window's own
      {720, 1280, 0, 0, false, {1, 1}},             // a minimised window
      {0, 0, 405, 720, false, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.dw) + "x" +
                 std::to_string(c.dh) + (c.full ? " full" : ""));
    const PixelSize p = TargetPixels(c.w, c.h, c.dw, c.dh, c.full);
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
  }
}

}  // namespace
}  // namespace av
