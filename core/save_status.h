#pragma once
// The four upgrade levels of the player, as kept in the progress store ("game_status").
namespace av {

struct SaveStatus {
  // The highest level an upgrade pad sells (the pads' maxUpgrade): a stored level reads as at most
  // this, so no carrying or storage limit computed from it can overflow.
  static constexpr int MAX_LEVEL = 10;

  int carryLevel = 1;    // backpack capacity
  int storageLevel = 1;  // storage capacity
  int pickaxeLevel = 1;
  int axeLevel = 1;

  bool operator==(const SaveStatus&) const = default;
};

}  // namespace av
