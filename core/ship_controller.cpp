/*
 * Keeps a ship rocking and bobbing until StartEndSeq stops that motion and sends it to its end
 * point.
 */
#include "core/ship_controller.h"

#include "platform/tween/tween.h"

namespace av {

Vec3 ShipEndPoint(const Vec3& current, const Vec3& target) {
  return Vec3(target.x == 0 ? current.x : target.x, target.y == 0 ? current.y : target.y,
              target.z == 0 ? current.z : target.z);
}

void ShipController::Start() {
  Transform& t = transform();
  Tweens::ShakeRotation(t, 99999, 1, 1, 90, false);
  const float y = t.localPosition().y;
  // Dips by a fifteenth of the starting height: from y 3 to 2.8 and back.
  Tweens::LocalMoveY(t, y - y / 15, 1.25f).SetLoops(-1, LoopType::Yoyo);
}

void ShipController::StartEndSeq(float shipAnimDuration) {
  if (isEndSeqStarted) return;
  isEndSeqStarted = true;
  Transform& t = transform();
  // Must precede the move, or the endless bob would compete with it over y.
  Tweens::Kill(t.life());
  Tweens::LocalMove(t, ShipEndPoint(t.localPosition(), myT1), shipAnimDuration);
}

}  // namespace av
