#pragma once
// The preferences store: the player's progress between runs, as keys holding integers or texts.
//
// One SQLite file, prefs.db, in the data directory; one table `prefs(key TEXT PRIMARY KEY, value)`
// with integers stored as INTEGER and texts as TEXT. Every write is its own committed, synced
// transaction (WAL journal, synchronous=FULL): a crash loses at most the write in flight.
//
// Readers take what another program (or an older build) may have left: GetInt of a text that spells
// a plain decimal integer ("5", "-3"; no spaces, no "+") reads that number, saturated at the ends of
// the 64-bit range; any other text, a BLOB, a real or NULL reads as the default. GetString gives a
// text's bytes as stored (they need not be UTF-8); an integer, a BLOB, a real or NULL reads as the
// default.
//
// Opening never resets what is there: a file that cannot be used (a directory, no permission, not a
// database, a database of another program, a damaged one) throws PrefsError naming the file and the
// cause, and is left untouched.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace av {

class PrefsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A BLOB that another program stored: its bytes.
struct PrefsBlob {
  std::string bytes;
  bool operator==(const PrefsBlob&) const = default;
};

// A stored value as it is in the file: an integer, a text (its bytes as stored, which need not be
// UTF-8; reals and NULL show as their text) or a BLOB.
using PrefsValue = std::variant<std::int64_t, std::string, PrefsBlob>;

struct PrefsEntry {
  std::string key;
  PrefsValue value;
  bool operator==(const PrefsEntry&) const = default;
};

class PrefsStore {
 public:
  static constexpr const char* kFileName = "prefs.db";

  // Opens (creating when missing) dataDir/prefs.db; creates dataDir and its parents when missing.
  explicit PrefsStore(const std::filesystem::path& dataDir);
  // A store that lives in memory only (tests, tools); same rules, nothing survives it.
  static std::unique_ptr<PrefsStore> InMemory();
  ~PrefsStore();
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  // The database file ("" for an in-memory store).
  const std::filesystem::path& file() const { return file_; }

  // The stored integer (or the number a plain decimal text spells); `defaultValue` when the key is
  // absent, holds anything else, or holds a number outside the range of int (GetInt).
  int GetInt(std::string_view key, int defaultValue = 0) const;
  std::int64_t GetInt64(std::string_view key, std::int64_t defaultValue = 0) const;
  // The stored text; `defaultValue` when the key is absent or holds an integer.
  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;

  void SetInt(std::string_view key, std::int64_t value);
  void SetString(std::string_view key, std::string_view value);

  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Every key with its value as stored, in key order (byte-wise), for the state dump. Keys and
  // texts are the stored bytes: show them with EscapeNonUtf8.
  std::vector<PrefsEntry> Entries() const;

 private:
  struct Impl;
  explicit PrefsStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::filesystem::path file_;
};

// `text` with every byte that is not part of a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF are not) written as \xNN: a backslash, "x" and two
// lower-case hex digits. Always valid UTF-8; the same text when it was.
std::string EscapeNonUtf8(std::string_view text);

// $XDG_DATA_HOME/ambervoss when XDG_DATA_HOME is set and absolute, else $HOME/.local/share/ambervoss.
// Throws PrefsError when neither variable gives a usable directory.
std::filesystem::path DefaultDataDir();

// The store of the running game, set by the app once it is open. Until then (and after
// SetPrefs(nullptr)) it is a process-wide in-memory store, so that code under test needs no file.
PrefsStore& Prefs();
void SetPrefs(PrefsStore* store);

}  // namespace av
