#pragma once
// The saved state of one building site, as kept in the progress store ("structures").
#include "core/types.h"

namespace av {

struct StructureStatus {
  StructureStatus(StructureType type, int uid, bool isCompleted, int curWood, int curStone)
      : type(type), uid(uid), isCompleted(isCompleted), curWood(curWood), curStone(curStone) {}

  StructureType type;
  int uid;
  bool isCompleted;
  int curWood;   // wood delivered so far
  int curStone;  // stone delivered so far

  bool operator==(const StructureStatus&) const = default;
};

}  // namespace av
