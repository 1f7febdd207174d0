#pragma once
// A fresh scene per test, stepped in exact 1/60 s frames.
#include <gtest/gtest.h>

#include "platform/scene/scene.h"
#include "platform/tween/tween.h"

namespace av::testing {

constexpr double kFrame = 1.0 / 60.0;

class TweenTest : public ::testing::Test {
 protected:
  void Frames(int n) {
    for (int i = 0; i < n; ++i) scene.Frame(kFrame);
  }
  Transform& NewTransform(const char* name = "t") { return scene.CreateObject(name).transform(); }

  Scene scene;
};

}  // namespace av::testing
