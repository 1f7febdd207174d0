/*
 * Turns the player's progress into integers and short texts in the preferences store and back
 * again. Save and get operations reach the store through Store(), which goes through Instance(),
 * so the launch is counted before the first value is read or written. Formatters and parsers work
 * in pairs and must agree on separators and field order. Reading a list goes in stages: Split,
 * then ParseEntry or ParseNumber, then a check of the type numbers. Describe shares those readers
 * but takes Prefs() itself. The only state kept here between calls is the instance held by
 * CurrentInstance.
 */
#include "core/player_preferences.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/prefs/prefs.h"
#include "platform/scene/registry.h"

namespace av {
namespace {

// Returns the owning pointer by reference, so Instance can replace it, EndRun can clear it and
// Describe can look at it without creating anything.
std::unique_ptr<PlayerPreferences>& CurrentInstance() {
  static std::unique_ptr<PlayerPreferences> instance;
  return instance;
}

// ---- numbers

// A whole piece of plain decimal digits; a value above the range of int reads as the largest int,
// as a stored scalar does. Anything else (sign, space, empty) is not a number of ours.
std::optional<int> ParseNumber(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  // from_chars alone would accept a leading minus and stop quietly at a trailing letter, so each
  // character is checked first.
  for (char c : piece)
    if (c < '0' || c > '9') return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // The piece is known to be digits only, so this means too large: "2147483648" gives 2147483647.
  if (ec == std::errc::result_out_of_range) return INT_MAX;
  if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// Stored numbers are never negative.
void AppendNumber(std::string& out, long long value) { out += std::to_string(std::max(0LL, value)); }

// Keeps empty pieces, so positions stay meaningful: "2,,3" gives "2", "" and "3", and an empty
// text gives one empty piece. The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// The first `count` fields of an entry, each a number; nullopt when it has fewer or one of them is
// not a number. Fields after those are not read.
std::optional<std::vector<int>> ParseEntry(std::string_view entry, std::size_t count) {
  // With count 3, "0-7-1001" gives {0, 7, 1001}, while "0-7" is too short and "0--5" has an empty
  // field, so both give nullopt.
  const auto fields = Split(entry, '-');
  if (fields.size() < count) return std::nullopt;
  std::vector<int> values;
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto v = ParseNumber(fields[i]);
    if (!v) return std::nullopt;
    values.push_back(*v);
  }
  return values;
}

// Guards the casts from stored numbers to enumerations: 14 is a named StructureType, 15 is not.
template <class E>
bool IsNamedValue(int v) {
  return EnumTraits<E>::Info().NameOf(v) != nullptr;
}

// A stored scalar read as an int within [lowest, INT_MAX]; `absent` when missing or not an integer.
int ReadScalar(const PrefsStore& store, std::string_view key, int absent, int lowest) {
  const std::int64_t v = store.GetInt64(key, absent);
  // Clamps while the value is still 64 bits wide; narrowing first could turn 3000000000 into a
  // negative number. Here it becomes INT_MAX, and -5 with `lowest` 0 becomes 0.
  return static_cast<int>(std::clamp<std::int64_t>(v, lowest, INT_MAX));
}

// Tests before adding, because INT_MAX + 1 overflows a signed int, which is undefined behaviour.
int Saturating(int v) { return v == INT_MAX ? v : v + 1; }

// ---- formats

std::string FormatUids(const std::vector<int>& uids) {
  std::string text;
  for (std::size_t i = 0; i < uids.size(); ++i) {
    // The comma goes before every entry but the first, so the text has no trailing separator:
    // {101, 104} gives "101,104".
    if (i) text += ',';
    AppendNumber(text, uids[i]);
  }
  return text;
}

// Drops unreadable pieces one at a time and keeps duplicates: "101,x,104,104" gives {101, 104,
// 104}.
std::vector<int> ParseUids(std::string_view text) {
  std::vector<int> uids;
  if (text.empty()) return uids;
  for (std::string_view piece : Split(text, ','))
    if (auto v = ParseNumber(piece)) uids.push_back(*v);
  return uids;
}

// Serves both the bought and the worn items. A Hand, PickAxe item with uid 1001 becomes
// "1-2-1001"; ParseItems expects this field order.
std::string FormatItems(const std::vector<ItemSaveStatus>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += ',';
    AppendNumber(text, static_cast<int>(items[i].primaryType));
    text += '-';
    AppendNumber(text, static_cast<int>(items[i].secondaryType));
    text += '-';
    AppendNumber(text, items[i].uid);
  }
  return text;
}

std::vector<ItemSaveStatus> ParseItems(std::string_view text) {
  std::vector<ItemSaveStatus> items;
  if (text.empty()) return items;
  for (std::string_view piece : Split(text, ',')) {
    auto f = ParseEntry(piece, 3);
    if (!f) continue;
    const auto& v = *f;
    // Both type numbers must be named before the casts. In "1-2-1001,9-2-5" the second entry is
    // dropped because 9 is no EquipmentTypePrimary, and the first is kept.
    if (!IsNamedValue<EquipmentTypePrimary>(v[0]) || !IsNamedValue<EquipmentTypeSecondary>(v[1])) continue;
    items.emplace_back(static_cast<EquipmentTypePrimary>(v[0]), static_cast<EquipmentTypeSecondary>(v[1]), v[2]);
  }
  return items;
}

SaveStatus ReadGameStatus(const std::string& text) {
  SaveStatus status;
  if (text.empty()) return status;
  // The order of these pointers is the order in which SaveGameStatus writes the fields; changing
  // one without the other would swap levels in existing saves.
  int* levels[] = {&status.carryLevel, &status.storageLevel, &status.pickaxeLevel, &status.axeLevel};
  const auto pieces = Split(text, ',');
  // Fields are matched by position, so a bad one does not shift the rest: "2,,99" gives carry 2,
  // storage 1, pickaxe 10 and axe 1. A stored 0 is raised to 1.
  for (std::size_t i = 0; i < 4 && i < pieces.size(); ++i)
    if (auto v = ParseNumber(pieces[i])) *levels[i] = std::clamp(*v, 1, SaveStatus::MAX_LEVEL);
  return status;
}

std::vector<StructureStatus> ReadStructures(const std::string& text) {
  std::vector<StructureStatus> list;
  if (text.empty()) return list;
  for (std::string_view piece : Split(text, ',')) {
    auto f = ParseEntry(piece, 5);
    if (!f) continue;
    const auto& v = *f;
    if (!IsNamedValue<StructureType>(v[0])) continue;
    // Only the number 1 means completed. "6-12-1-40-10" gives Docks with uid 12, completed, 40
    // wood and 10 stone.
    list.emplace_back(static_cast<StructureType>(v[0]), v[1], v[2] == 1, v[3], v[4]);
  }
  return list;
}

// Writes the types by name rather than number. Its callers pass lists from ParseItems, which has
// already dropped numbers without a name.
nlohmann::json DescribeItems(const std::vector<ItemSaveStatus>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& i : items)
    list.push_back({{"primaryType", EnumName(i.primaryType)}, {"secondaryType", EnumName(i.secondaryType)}, {"uid", i.uid}});
  return list;
}

}  // namespace

// ---- instance

PlayerPreferences::PlayerPreferences(PrefsStore& store) : store_(&store) {
  // The new count is stored at once, so a run that ends early still counts. At INT_MAX the count
  // stays where it is.
  launchCount_ = Saturating(ReadScalar(store, LAUNCH_COUNT, 0, 0));
  store.SetInt(LAUNCH_COUNT, launchCount_);
}

PlayerPreferences& PlayerPreferences::Instance() {
  auto& instance = CurrentInstance();
  PrefsStore& store = Prefs();
  // Prefs() is asked on each call and compared by address. A different store replaces the
  // instance, and the constructor then counts a launch on that store.
  if (!instance || instance->store_ != &store) instance.reset(new PlayerPreferences(store));
  return *instance;
}

// Drops only the object in memory; the count it stored remains, so the next instance on the same
// store continues from it.
void PlayerPreferences::EndRun() { CurrentInstance().reset(); }

// Goes through Instance() rather than Prefs(), which is what makes the first operation of a run
// count its launch.
PrefsStore& PlayerPreferences::Store() { return *Instance().store_; }

// ---- scalars

void PlayerPreferences::SaveCoins(int count) { Store().SetInt(COIN, std::max(0, count)); }
int PlayerPreferences::GetCoins() { return ReadScalar(Store(), COIN, 0, 0); }

// Builds on the value as read, so an absent level, or a stored 0, reads as 1 and becomes 2.
void PlayerPreferences::IncreaseLevel() { Store().SetInt(LEVEL, Saturating(GetLevel())); }
int PlayerPreferences::GetLevel() { return ReadScalar(Store(), LEVEL, 1, 1); }

void PlayerPreferences::IncreaseWinCount() { Store().SetInt(WIN_COUNT, Saturating(GetWinCount())); }
int PlayerPreferences::GetWinCount() { return ReadScalar(Store(), WIN_COUNT, 0, 0); }
void PlayerPreferences::IncreaseLoseCount() { Store().SetInt(LOSE_COUNT, Saturating(GetLoseCount())); }
int PlayerPreferences::GetLoseCount() { return ReadScalar(Store(), LOSE_COUNT, 0, 0); }

void PlayerPreferences::SaveSoundState(bool isMuted) { Store().SetInt(SOUND_MUTED, isMuted ? 1 : 0); }
// Compares with 1 exactly, so another stored integer such as 2 reads as not muted.
bool PlayerPreferences::IsSoundMuted() { return Store().GetInt64(SOUND_MUTED, 0) == 1; }
void PlayerPreferences::SaveHapticState(bool isMuted) { Store().SetInt(HAPTIC_MUTED, isMuted ? 1 : 0); }
// The default here is 1, unlike the sound flag, so a fresh store reads as muted.
bool PlayerPreferences::IsHapticMuted() { return Store().GetInt64(HAPTIC_MUTED, 1) == 1; }

// ---- game status

void PlayerPreferences::SaveGameStatus(const SaveStatus& s) {
  std::string text;
  // Levels are written without the upper limit, which applies on reading: a carry level of 12 is
  // stored as "12" and read back as 10.
  AppendNumber(text, s.carryLevel);
  text += ',';
  AppendNumber(text, s.storageLevel);
  text += ',';
  AppendNumber(text, s.pickaxeLevel);
  text += ',';
  AppendNumber(text, s.axeLevel);
  Store().SetString(GAME_STATUS, text);
}

SaveStatus PlayerPreferences::GetSavedGameStatus() { return ReadGameStatus(Store().GetString(GAME_STATUS)); }


// ---- structures

void PlayerPreferences::SaveStructures(const std::vector<StructureStatus>& structures) {
  std::string text;
  for (std::size_t i = 0; i < structures.size(); ++i) {
    const auto& s = structures[i];
    if (i) text += ',';
    AppendNumber(text, static_cast<int>(s.type));
    text += '-';
    AppendNumber(text, s.uid);
    text += '-';
    // Written as a single digit, matching the test for 1 in ReadStructures.
    text += s.isCompleted ? '1' : '0';
    text += '-';
    AppendNumber(text, s.curWood);
    text += '-';
    AppendNumber(text, s.curStone);
  }
  Store().SetString(STRUCTURES, text);
}

std::vector<StructureStatus> PlayerPreferences::GetSavedStructures() {
  return ReadStructures(Store().GetString(STRUCTURES));
}


// ---- purchase lists

void PlayerPreferences::SaveMounts(const std::vector<int>& uids) { Store().SetString(MOUNTS, FormatUids(uids)); }
std::vector<int> PlayerPreferences::GetSavedMountUIDs() { return ParseUids(Store().GetString(MOUNTS)); }

void PlayerPreferences::SaveMiscInteractions(const std::vector<int>& uids) {
  Store().SetString(MISC_COMPLETED_INTERACTIONS, FormatUids(uids));
}
std::vector<int> PlayerPreferences::GetSavedMiscInteractions() {
  return ParseUids(Store().GetString(MISC_COMPLETED_INTERACTIONS));
}

void PlayerPreferences::SaveItems(const std::vector<ItemSaveStatus>& items) { Store().SetString(ITEMS, FormatItems(items)); }
std::vector<ItemSaveStatus> PlayerPreferences::GetSavedItemUIDs() { return ParseItems(Store().GetString(ITEMS)); }

void PlayerPreferences::SaveActiveItems(const std::vector<ItemSaveStatus>& items) {
  Store().SetString(ACTIVE_ITEMS, FormatItems(items));
}
std::vector<ItemSaveStatus> PlayerPreferences::GetSavedActiveItemUIDs() {
  return ParseItems(Store().GetString(ACTIVE_ITEMS));
}

// ---- state dump

nlohmann::json PlayerPreferences::Describe() {
  // Reads the current store directly, so that describing counts no launch.
  const PrefsStore& store = Prefs();
  // Looks at the holder directly, since Instance() would create an instance and store a new launch
  // count.
  const auto& instance = CurrentInstance();
  const SaveStatus gs = ReadGameStatus(store.GetString(GAME_STATUS));
  nlohmann::json structures = nlohmann::json::array();
  for (const auto& s : ReadStructures(store.GetString(STRUCTURES)))
    structures.push_back({{"type", EnumName(s.type)}, {"uid", s.uid}, {"isCompleted", s.isCompleted},
                          {"curWood", s.curWood}, {"curStone", s.curStone}});
  nlohmann::json doc = {
      {"level", ReadScalar(store, LEVEL, 1, 1)},
      {"coins", ReadScalar(store, COIN, 0, 0)},
      {"gameStatus", {{"carryLevel", gs.carryLevel}, {"storageLevel", gs.storageLevel},
                      {"pickaxeLevel", gs.pickaxeLevel}, {"axeLevel", gs.axeLevel}}},
      {"structures", structures},
      {"mounts", ParseUids(store.GetString(MOUNTS))},
      {"items", DescribeItems(ParseItems(store.GetString(ITEMS)))},
      {"activeItems", DescribeItems(ParseItems(store.GetString(ACTIVE_ITEMS)))},
      {"miscInteractions", ParseUids(store.GetString(MISC_COMPLETED_INTERACTIONS))},
      {"soundMuted", store.GetInt64(SOUND_MUTED, 0) == 1},
      {"hapticMuted", store.GetInt64(HAPTIC_MUTED, 1) == 1},
      {"winCount", ReadScalar(store, WIN_COUNT, 0, 0)},
      {"loseCount", ReadScalar(store, LOSE_COUNT, 0, 0)},
      {"launchCount", nullptr}};
  // An instance left from another store does not describe this one, so its count is not reported
  // and the field stays null.
  if (instance && instance->store_ == &store) doc["launchCount"] = instance->launchCount_;
  return doc;
}

}  // namespace av
