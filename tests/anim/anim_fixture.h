/*
 * Lets tests drive an Animator without asset files: Use parses a controller from text and installs
 * it, and time then moves either through the Animator's own Step or, with Frames, through the
 * whole scene. The recorder copies events in the order they arrive, so a test can compare them
 * afterwards.
 */
#pragma once
// A scene with one animated rig: a root object carrying the Animator and a recorder of its events,
// and the parts "Body" and "Body/ArmL". Controllers are written inline as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/anim/anim.h"
#include "platform/scene/scene.h"

namespace av::testing {

struct Fired {
  std::string function;
  int value;
  std::string text;
  std::string state;
};

class EventRecorder : public Component, public AnimationEventListener {
 public:
  std::vector<Fired> fired;
  std::function<void(const AnimationEvent&)> onEvent;
  void OnAnimationEvent(const AnimationEvent& e) override {
    fired.push_back({e.functionName, e.intParameter, e.stringParameter, e.stateName});
    // Called last, after the event is stored, because a hook may destroy the rig and this recorder
    // with it.
    if (onEvent) onEvent(e);
  }
  int Count(const std::string& function) const {
    int n = 0;
    for (auto& f : fired) n += f.function == function;
    return n;
  }
};

inline std::shared_ptr<const AnimatorController> Controller(const std::string& text) {
  return AnimatorController::FromJson(nlohmann::json::parse(text), "test.anim.json");
}

class AnimTest : public ::testing::Test {
 protected:
  AnimTest()
      : root(scene.CreateObject("Rig")),
        body(scene.CreateObject("Body", &root.transform())),
        arm(scene.CreateObject("ArmL", &body.transform())) {
    // Rest positions away from the origin let a test tell a return to rest from a reset to zero.
    body.transform().setLocalPosition({0, 1, 0});
    arm.transform().setLocalPosition({-0.5f, 0.2f, 0});
    recorder = &root.AddComponent<EventRecorder>();
    animator = &root.AddComponent<Animator>();
  }
  void Use(const std::string& controllerJson) { animator->SetController(Controller(controllerJson)); }
  void Frames(int n, double dt = 1.0 / 60.0) {
    for (int i = 0; i < n; ++i) scene.Frame(dt);
  }

  // Must stay above the references: members are initialised in declaration order, and the objects
  // are created from the scene.
  Scene scene;
  GameObject& root;
  GameObject& body;
  GameObject& arm;
  EventRecorder* recorder = nullptr;
  Animator* animator = nullptr;
};

}  // namespace av::testing
