#pragma once
// A mount the player can buy on a stable's pad: an animal with its own riding speed, some of which
// fly. Until it is bought it waits, inactive and small, under its pad; the purchase moves it onto
// the island at full size (InteractionZone). Following the player and riding come with the mount's
// movement code; what it carries here is its identity and its riding values.
#include <string>

#include "core/duo_behaviour.h"
#include "platform/scene/registry.h"

namespace av {

class Mount : public DuoBehaviour {
 public:
  float followDist = 4;       // horizontal distance beyond which the mount walks after the player
  int uid = 0;                // kept in the progress store; the pad that sells it has the same uid
  std::string name;           // shown to the player
  float speed = 6;            // riding speed and walking speed of its navigation agent
  bool canFly = false;        // a flying mount holds its height while ridden
  bool isActivePlayerMount = false;
  bool canDetectCollisions = true;
  // Authoring keys; the mount's own name is written "mountName", apart from its object's name.
  template <class L>
  static void Fields(L& f) {
    f("followDist", &Mount::followDist);
    f("uid", &Mount::uid);
    f("mountName", &Mount::name);
    f("speed", &Mount::speed);
    f("canFly", &Mount::canFly);
  }
};

}  // namespace av
