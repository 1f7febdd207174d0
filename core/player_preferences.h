#pragma once
// PlayerPreferences: the player's progress between runs, kept in the preferences store (Prefs()).
// It is the only game code that touches the store. Scalars are stored as integers; lists are stored
// as short texts of decimal numbers, "-" between the fields of an entry and "," between entries:
//
//   "game_status"                  carry,storage,pickaxe,axe                      2,1,3,1
//   "structures"                   type-uid-completed-wood-stone,...              6-12-1-40-10,10-13-0-5-0
//   "mounts", "misc_completed_interactions"   uid,uid,...                         101,104
//   "items", "active_items"        primaryType-secondaryType-uid,...              0-7-1001,2-7-0
//
// Every read goes to the store and every write goes to it at once; nothing is cached.
//
// Writers never store a negative number (the sign would read as a field separator): a negative
// value is stored as 0. Readers never fail on what they find: a list entry that is not well formed
// (a piece that is not plain decimal digits, too few fields, an empty piece, a type number outside
// its enumeration) is skipped and every well-formed entry is kept in the stored order; an entry
// with more fields than its format is read by its first fields. A number above the range of int
// reads as the largest int, as a stored scalar does. A "game_status" field that cannot be read keeps
// its level 1, and every level reads as at most SaveStatus::MAX_LEVEL. A scalar stored as a text
// that spells a plain decimal integer reads as that number (see PrefsStore).
//
// Every operation is static and goes through Instance(), so the first use of any of them counts the
// launch of this run; `PlayerPreferences::Instance().SaveCoins(5)` and
// `PlayerPreferences::SaveCoins(5)` do the same.
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/item_save_status.h"
#include "core/save_status.h"
#include "core/structure_status.h"

namespace av {

class PrefsStore;

namespace player_preferences_detail {
// The object an element of a caller's list stands for: a pointer, a Weak<T> or smart pointer, a
// reference_wrapper, or the object itself. Null (or destroyed) elements give nullptr.
template <class T>
auto Target(const T& e) {
  if constexpr (std::is_pointer_v<T>) {
    return e;
  } else if constexpr (requires { e.get(); }) {
    if constexpr (std::is_pointer_v<decltype(e.get())>)
      return e.get();
    else
      return &e.get();
  } else {
    return &e;
  }
}
}  // namespace player_preferences_detail

class PlayerPreferences {
 public:
  // The single instance of this run. Created on first use, which reads "launch_count" (absent = 0),
  // stores it + 1 and remembers it as launchCount(). The instance belongs to the store that
  // Prefs() gave when it was created: once the app sets another store, the next use starts a new
  // run on that store and counts a launch there.
  static PlayerPreferences& Instance();
  // Ends this run's instance; the next use of any operation counts a new launch. For the app when
  // it closes its store, and for tests.
  static void EndRun();

  // The launch number of this run: 1 on the first run on a fresh store.
  int launchCount() const { return launchCount_; }

  // "coin", 0 when absent (and never below 0).
  static void SaveCoins(int count);
  static int GetCoins();

  // "level", 1 when absent (and never below 1); IncreaseLevel stores GetLevel() + 1.
  static void IncreaseLevel();
  static int GetLevel();

  // "win_count" and "lose_count", 0 when absent (and never below 0); each Increase adds 1. Every
  // count stops at the largest int instead of wrapping.
  static void IncreaseWinCount();
  static int GetWinCount();
  static void IncreaseLoseCount();
  static int GetLoseCount();

  // "game_status": all four levels 1 when absent; a stored level reads within 1..SaveStatus::MAX_LEVEL.
  static void SaveGameStatus(const SaveStatus& status);
  static SaveStatus GetSavedGameStatus();

  // "structures", in list order. An empty list stores the empty text (the island's state is
  // forgotten). The second form takes the building sites themselves: any list whose elements lead
  // (by pointer, handle or reference) to an object with `type`, `uid`, `curWood`, `curStone` and
  // `IsCompleted()`; null or destroyed elements are left out.
  static void SaveStructures(const std::vector<StructureStatus>& structures);
  template <class Sites>
    requires(!std::is_convertible_v<const Sites&, const std::vector<StructureStatus>&>)
  static void SaveStructures(const Sites& sites);
  static std::vector<StructureStatus> GetSavedStructures();

  // "mounts": the uid of every bought mount, in list order. The second form takes the mounts
  // themselves (elements leading to an object with `uid`; null ones left out).
  static void SaveMounts(const std::vector<int>& uids);
  template <class Mounts>
    requires(!std::is_convertible_v<const Mounts&, const std::vector<int>&>)
  static void SaveMounts(const Mounts& mounts);
  static std::vector<int> GetSavedMountUIDs();

  // "items": one entry per bought item (its two types and the uid of the pad that sold it).
  static void SaveItems(const std::vector<ItemSaveStatus>& items);
  static std::vector<ItemSaveStatus> GetSavedItemUIDs();

  // "active_items": the worn items (head, back, pickaxe, axe; uid 0 for an empty slot).
  static void SaveActiveItems(const std::vector<ItemSaveStatus>& items);
  static std::vector<ItemSaveStatus> GetSavedActiveItemUIDs();

  // "misc_completed_interactions": the uid of every pad whose worker was bought.
  static void SaveMiscInteractions(const std::vector<int>& uids);
  static std::vector<int> GetSavedMiscInteractions();

  // "sound_muted" (absent: sound on) and "haptic_muted" (absent: vibration off), 1 = muted.
  static void SaveSoundState(bool isMuted);
  static bool IsSoundMuted();
  static void SaveHapticState(bool isMuted);
  static bool IsHapticMuted();

  // The progress as the game reads it back, for the state dump: level, coins, gameStatus,
  // structures, mounts, items, activeItems, miscInteractions, soundMuted, hapticMuted, winCount,
  // loseCount, and launchCount (null while this run has not used the store yet). Reading it counts
  // no launch and writes nothing.
  static nlohmann::json Describe();

  PlayerPreferences(const PlayerPreferences&) = delete;
  PlayerPreferences& operator=(const PlayerPreferences&) = delete;

 private:
  explicit PlayerPreferences(PrefsStore& store);

  static PrefsStore& Store();

  static constexpr std::string_view LEVEL = "level";
  static constexpr std::string_view COIN = "coin";
  static constexpr std::string_view GAME_STATUS = "game_status";
  static constexpr std::string_view STRUCTURES = "structures";
  static constexpr std::string_view MOUNTS = "mounts";
  static constexpr std::string_view ITEMS = "items";
  static constexpr std::string_view ACTIVE_ITEMS = "active_items";
  static constexpr std::string_view MISC_COMPLETED_INTERACTIONS = "misc_completed_interactions";
  static constexpr std::string_view SOUND_MUTED = "sound_muted";
  static constexpr std::string_view HAPTIC_MUTED = "haptic_muted";
  static constexpr std::string_view LAUNCH_COUNT = "launch_count";
  static constexpr std::string_view WIN_COUNT = "win_count";
  static constexpr std::string_view LOSE_COUNT = "lose_count";

  PrefsStore* store_;
  int launchCount_ = 0;
};

template <class Sites>
  requires(!std::is_convertible_v<const Sites&, const std::vector<StructureStatus>&>)
void PlayerPreferences::SaveStructures(const Sites& sites) {
  std::vector<StructureStatus> list;
  for (const auto& e : sites) {
    auto* s = player_preferences_detail::Target(e);
    if (!s) continue;
    list.emplace_back(s->type, s->uid, static_cast<bool>(s->IsCompleted()), s->curWood, s->curStone);
  }
  SaveStructures(list);
}

template <class Mounts>
  requires(!std::is_convertible_v<const Mounts&, const std::vector<int>&>)
void PlayerPreferences::SaveMounts(const Mounts& mounts) {
  std::vector<int> uids;
  for (const auto& e : mounts) {
    auto* m = player_preferences_detail::Target(e);
    if (!m) continue;
    uids.push_back(m->uid);
  }
  SaveMounts(uids);
}

}  // namespace av
