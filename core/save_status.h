#pragma once
// The four upgrade levels of the player, as kept in the progress store ("game_status").
namespace av {

struct SaveStatus {
  int carryLevel = 1;    // backpack capacity
  int storageLevel = 1;  // storage capacity
  int pickaxeLevel = 1;
  int axeLevel = 1;

  bool operator==(const SaveStatus&) const = default;
};

}  // namespace av
