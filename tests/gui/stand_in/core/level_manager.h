#pragma once
// Stand-in for the level manager while core/ has none: the end-of-island reports, counted.
#include "core/duo_behaviour.h"

#define AV_GUI_LEVEL_STAND_IN 1

namespace av {

class LevelManager : public DuoBehaviour {
 public:
  int successCalls = 0, failCalls = 0;
  void Awake() override { RootManager::levelManager = this; }
  void OnLevelSuccess() { ++successCalls; }
  void OnLevelFail() { ++failCalls; }
};

}  // namespace av
