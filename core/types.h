/*
 * Defines the enumerations shared across the game and gives each a name table through
 * AV_ENUM_NAMES. The numbers of StructureType and the two equipment enumerations are written into
 * the player's saves, so changing an existing one would alter what old saves mean. A new value
 * needs an entry in both its enumeration and its table.
 */
#pragma once
// The game's shared enumerations. Their names appear in content and in the state dump.
#include "platform/scene/registry.h"

namespace av {

enum class ResourceType { Gold = 0, Stone = 1, Wood = 2, Corn = 3, Apple = 4, Carrot = 5 };
enum class ResourcePlace { Backpack = 0, Structure = 1, Storage = 2, Ground = 3, MineStorage = 4, SmelterStorage = 5 };
// Stored as the first field of a saved structure: an entry starting with 6 is read as Docks.
enum class StructureType {
  WorkerHouse = 0, Storage = 1, Stable = 2, Statue = 3, Workshop = 4, GoldMine = 5, Docks = 6, Bridge = 7,
  Ship = 8, Misc = 9, Farm = 10, Market = 11, Grocery = 12, Outlet = 13, Smelter = 14
};
enum class InteractionType {
  Purchase_Mount = 0, Purchase_Item = 1, Upgrade_Carry = 2, Upgrade_Storage = 3, Upgrade_Pickaxe = 4,
  Upgrade_Axe = 5, Purchase_Worker = 6
};
// None is a named value, so a saved entry that uses it is read back rather than skipped. Its
// number is 3 here but 7 in EquipmentTypeSecondary.
enum class EquipmentTypePrimary { Head = 0, Hand = 1, Back = 2, None = 3 };
enum class EquipmentTypeSecondary { Hat = 0, Axe = 1, PickAxe = 2, Seeder = 3, Sickle = 4, Shovel = 5, Cloak = 6, None = 7 };
enum class SceneState { MainMenu = 0, InGame = 1, DeadStage = 2, WinStage = 3, LevelMenu = 4 };
// Not interchangeable with SceneState by number: InGame is 2 here and 1 there.
enum class UIState { Preload = 0, MainMenu = 1, InGame = 2, FailLevel = 3, SuccessLevel = 4, LevelMenu = 5 };
enum class Animation { Idle = 0, Run = 1, Ride = 2, Mine = 3, CutWood = 4, Building = 5, Dance = 6, Selling = 7, Seeding = 8, Victory = 9, Digging = 10 };

}  // namespace av

// The tables stand outside the namespace, so they spell out av::, and they repeat each number,
// which must match the enumeration above.
AV_ENUM_NAMES(av::ResourceType, {"Gold", 0}, {"Stone", 1}, {"Wood", 2}, {"Corn", 3}, {"Apple", 4}, {"Carrot", 5});
AV_ENUM_NAMES(av::ResourcePlace, {"Backpack", 0}, {"Structure", 1}, {"Storage", 2}, {"Ground", 3},
              {"MineStorage", 4}, {"SmelterStorage", 5});
// The preferences reader checks saved type numbers against this table; a value left out would make
// its saved structures be skipped.
AV_ENUM_NAMES(av::StructureType, {"WorkerHouse", 0}, {"Storage", 1}, {"Stable", 2}, {"Statue", 3},
              {"Workshop", 4}, {"GoldMine", 5}, {"Docks", 6}, {"Bridge", 7}, {"Ship", 8}, {"Misc", 9},
              {"Farm", 10}, {"Market", 11}, {"Grocery", 12}, {"Outlet", 13}, {"Smelter", 14});
AV_ENUM_NAMES(av::InteractionType, {"Purchase_Mount", 0}, {"Purchase_Item", 1}, {"Upgrade_Carry", 2},
              {"Upgrade_Storage", 3}, {"Upgrade_Pickaxe", 4}, {"Upgrade_Axe", 5}, {"Purchase_Worker", 6});
AV_ENUM_NAMES(av::EquipmentTypePrimary, {"Head", 0}, {"Hand", 1}, {"Back", 2}, {"None", 3});
AV_ENUM_NAMES(av::EquipmentTypeSecondary, {"Hat", 0}, {"Axe", 1}, {"PickAxe", 2}, {"Seeder", 3},
              {"Sickle", 4}, {"Shovel", 5}, {"Cloak", 6}, {"None", 7});
AV_ENUM_NAMES(av::SceneState, {"MainMenu", 0}, {"InGame", 1}, {"DeadStage", 2}, {"WinStage", 3}, {"LevelMenu", 4});
AV_ENUM_NAMES(av::UIState, {"Preload", 0}, {"MainMenu", 1}, {"InGame", 2}, {"FailLevel", 3},
              {"SuccessLevel", 4}, {"LevelMenu", 5});
AV_ENUM_NAMES(av::Animation, {"Idle", 0}, {"Run", 1}, {"Ride", 2}, {"Mine", 3}, {"CutWood", 4},
              {"Building", 5}, {"Dance", 6}, {"Selling", 7}, {"Seeding", 8}, {"Victory", 9}, {"Digging", 10});
