#pragma once
// A shared liveness token. Scene objects and components own one; weak handles, routines, tweens and
// delayed calls hold a copy and test `alive` before they touch what it stands for.
#include <memory>

namespace av {

struct LifeToken {
  bool alive = true;
};
using Life = std::shared_ptr<LifeToken>;

inline Life MakeLife() { return std::make_shared<LifeToken>(); }
inline bool IsAlive(const Life& l) { return l && l->alive; }

}  // namespace av
