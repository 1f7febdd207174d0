#pragma once
// Components used by the asset tests: one with a field of every kind, and small ones for
// references and wake order.
#include <string>
#include <vector>

#include "platform/assets/assets.h"
#include "platform/scene/registry.h"

enum class Mood { Calm = 0, Angry = 3, Sleepy = 7 };
AV_ENUM_NAMES(Mood, {"Calm", 0}, {"Angry", 3}, {"Sleepy", 7});

namespace av::testing {

class AllKinds : public Component {
 public:
  float f = 0;
  int i = 0;
  bool b = false;
  std::string s;
  Vec2 v2{0, 0};
  Vec3 v3{0, 0, 0};
  Vec4 v4{0, 0, 0, 0};
  Color c;
  Quat q{1, 0, 0, 0};
  Mood mood = Mood::Calm;
  std::vector<int> ints;
  std::vector<Mood> moods;
  Weak<GameObject> obj;
  Weak<Transform> where;
  Weak<AllKinds> peer;
  std::vector<Weak<GameObject>> objs;
  AssetRef<TextAsset> text;
  AssetRef<Template> prefab;
  AV_FIELDS(AllKinds, f, i, b, s, v2, v3, v4, c, q, mood, ints, moods, obj, where, peer, objs, text, prefab)
};

// Records, when it wakes, how many objects exist and whether its reference is already bound.
class WakeProbe : public Component {
 public:
  Weak<GameObject> target;
  std::string label;
  AV_FIELDS(WakeProbe, target, label)
  static inline std::vector<std::string>* log = nullptr;
  void Awake() override {
    if (log)
      log->push_back(label + ":" + std::to_string(scene().objects().size()) + ":" +
                     (target ? target->name() : std::string("-")));
  }
};

class Marker : public Component {
 public:
  int n = 0;
  AV_FIELDS(Marker, n)
};

inline void RegisterProbes() {
  auto& r = ComponentRegistry::Get();
  r.Register<AllKinds>("AllKinds");
  r.Register<WakeProbe>("WakeProbe");
  r.Register<Marker>("Marker");
}

}  // namespace av::testing
