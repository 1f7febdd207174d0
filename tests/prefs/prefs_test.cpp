/*
 * Tests a key-value store kept in a SQLite file, along with the byte escaper, the process-wide
 * store switch and the choice of default data directory. File-based tests get a new temporary
 * directory, open a store on it, write through the typed setters and read back through the same
 * store, a reopened one or a second connection. Plain SQLite helpers build databases and values
 * that the setters do not produce, and look at what really reached the disk. The broken-store
 * tests prepare a bad file first, then expect the constructor to throw and the bytes to stay the
 * same. Stores must be closed before their files are reopened as fresh, damaged or given new
 * permissions, which is why many are held in inner blocks.
 */
#include "platform/prefs/prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace av {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A fresh directory per test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable string,
    // and dir is taken from it only after the call.
    std::string tmpl = (fs::temp_directory_path() / "av_prefs_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  // Cleanup uses the error_code overloads so that a directory a test has moved, locked or replaced
  // does not raise an exception from these calls.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    // Some tests strip permissions, and a directory without owner write cannot have its entries
    // removed. The loop body runs before the iterator steps down, so a locked directory is opened
    // up before its contents are visited.
    for (auto& e : fs::recursive_directory_iterator(dir, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

std::string ReadAll(const fs::path& p) {
  // Binary mode and a stream-buffer copy keep the bytes exact, NULs included, which the
  // before-and-after comparisons depend on. A file that cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  // Opening this way truncates an existing file, so the result holds just these bytes.
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Runs SQL on a database file with a plain connection (to build fixtures another program made).
void RawSql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // The message is copied before sqlite3_free releases it, and the result is checked after the
  // close, so a failing statement does not leave the connection open.
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

std::string RawQueryOne(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  std::string out = "<none>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    out = std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                      static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

using PrefsStoreTest = TempDir;

TEST_F(PrefsStoreTest, TextsRoundTripByteForByte) {
  struct Case {
    const char* what;
    std::string key, value;
  };
  // Literals with an inner NUL carry the s suffix, which keeps their full length; built from a
  // plain char pointer, "a\0b" would end after the first letter. The SQL-like row would show up as
  // missing rows if keys or values were pasted into statements.
  const Case cases[] = {
      {"plain", "structures", "6-12-1-40-10,10-13-0-5-0"},
      {"empty value", "mounts", ""},
      {"empty key", "", "nameless"},
      {"quotes", "it's \"quoted\"", "O'Brien said \"hi\""},
      {"sql in key and value", "x'); DROP TABLE prefs; --", "'; DELETE FROM prefs; --"},
      {"NUL inside", "a\0b"s, "left\0right\0"s},
      {"long text", "long", std::string(200000, 'z') + "end"},
      {"utf-8", "ключ", "значение ✓"},
      {"raw bytes", "bytes", "\xff\xfe\x01\x7f"s},
  };
  {
    // The block closes this store, so the checks after it read what was saved to the file and not
    // the state of a live object.
    PrefsStore store(dir);
    for (auto& c : cases) store.SetString(c.key, c.value);
    // The default differs from each stored value, so an empty text that was lost cannot pass for
    // one that was kept.
    for (auto& c : cases) EXPECT_EQ(store.GetString(c.key, "<default>"), c.value) << c.what;
  }
  PrefsStore reopened(dir);
  for (auto& c : cases) {
    EXPECT_TRUE(reopened.HasKey(c.key)) << c.what;
    EXPECT_EQ(reopened.GetString(c.key, "<default>"), c.value) << c.what;
  }
  // Nine cases must give nine rows: the empty key counts as a key of its own, and no two keys may
  // be merged.
  EXPECT_EQ(reopened.Entries().size(), std::size(cases));
}

TEST_F(PrefsStoreTest, IntegersRoundTripAndOverwrite) {
  PrefsStore store(dir);
  // None of these equals 7, the default used below, so a failed read cannot look like a success.
  const int values[] = {0, 1, -1, 42, INT_MAX, INT_MIN};
  for (int v : values) {
    store.SetInt("coin", v);
    EXPECT_EQ(store.GetInt("coin", 7), v);
    EXPECT_EQ(store.GetInt64("coin", 7), v);
  }
  // 1 << 40 is 1099511627776, which fits 64 bits but not an int. GetInt64 returns it, while GetInt
  // must give its default and not a truncated low half, which would be 0.
  store.SetInt("big", std::int64_t{1} << 40);
  EXPECT_EQ(store.GetInt64("big"), std::int64_t{1} << 40);
  EXPECT_EQ(store.GetInt("big", -5), -5) << "an integer int cannot hold reads as the default";
  // Six writes to "coin" and one to "big" leave two rows.
  EXPECT_EQ(store.Entries().size(), 2u) << "overwriting keeps one row per key";
}

TEST_F(PrefsStoreTest, ReadersOfTheOtherTypeGetTheirDefault) {
  PrefsStore store(dir);
  store.SetInt("level", 3);
  store.SetString("game_status", "2,1,3,1");
  store.SetString("digits", "5");

  // The conversion goes one way: a stored integer is not turned into text for GetString, though
  // GetInt does accept a text that spells a number.
  EXPECT_EQ(store.GetString("level", "none"), "none");
  EXPECT_EQ(store.GetInt("game_status", -1), -1);
  EXPECT_EQ(store.GetString("digits", "none"), "5");

  // Absent keys.
  EXPECT_EQ(store.GetInt("launch_count", 0), 0);
  EXPECT_EQ(store.GetInt("haptic_muted", 1), 1);
  EXPECT_EQ(store.GetString("items", "dflt"), "dflt");
  EXPECT_FALSE(store.HasKey("items"));

  // A key changes type when written with the other setter.
  store.SetString("level", "four");
  // "four" replaced the integer 3 and spells no number, so neither the old value nor a parsed one
  // may come back.
  EXPECT_EQ(store.GetInt("level", -1), -1);
  EXPECT_EQ(store.GetString("level"), "four");
  store.SetInt("game_status", 9);
  EXPECT_EQ(store.GetInt("game_status"), 9);
  EXPECT_EQ(store.GetString("game_status", "gone"), "gone");
}

// A number kept as a text (by another program, or by hand) is still the number: read as the
// default it would be written over later and the progress lost.
TEST_F(PrefsStoreTest, TextsThatSpellAPlainIntegerReadAsThatNumber) {
  PrefsStore store(dir);
  // An empty optional stands for the default, which the loop fills in as -77, a number that no row
  // spells.
  struct Case {
    std::string text;
    std::optional<std::int64_t> asInt64;  // nothing: the default
    std::optional<int> asInt;
  };
  // Accepted texts are an optional minus and digits only, so leading zeros pass but a plus,
  // spaces, a point or an exponent do not. Past 64 bits the value sticks at the nearest limit:
  // 9223372036854775808 is one too many and reads as INT64_MAX, which GetInt then refuses as too
  // wide. "5\0" is two bytes long, so parsing must not stop at the NUL. The last literal is split
  // because a hex escape swallows any hex digits after it, so "\xff5" would be a single escape.
  const Case cases[] = {
      {"5", 5, 5},
      {"0", 0, 0},
      {"-3", -3, -3},
      {"007", 7, 7},
      {"2147483647", INT_MAX, INT_MAX},
      {"2147483648", std::int64_t{2147483648}, std::nullopt},  // beyond int, as an integer would be
      {"-2147483648", INT_MIN, INT_MIN},
      {"9223372036854775807", INT64_MAX, std::nullopt},
      {"9223372036854775808", INT64_MAX, std::nullopt},  // saturated
      {"99999999999999999999999", INT64_MAX, std::nullopt},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"-99999999999999999999999", INT64_MIN, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+5", std::nullopt, std::nullopt},
      {" 5", std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt},
      {"5.0", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"--5", std::nullopt, std::nullopt},
      {"5\0"s, std::nullopt, std::nullopt},
      {"\xff" "5"s, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    store.SetString("level", c.text);
    EXPECT_EQ(store.GetInt64("level", -77), c.asInt64.value_or(-77));
    EXPECT_EQ(store.GetInt("level", -77), c.asInt.value_or(-77));
    EXPECT_EQ(store.GetString("level"), c.text) << "the text itself is left as it is";
  }
  // Values another program stored in other kinds read as the default.
  store.SetInt("level", 1);
  // x'35' is the byte of the digit 5, so this BLOB would read as a number if its bytes were
  // treated as text. The rows are added through a second connection while the store is open.
  RawSql(dir / PrefsStore::kFileName,
         "INSERT OR REPLACE INTO prefs VALUES ('blob', x'35'), ('real', 5.0), ('null', NULL)");
  for (const char* key : {"blob", "real", "null"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(store.GetInt(key, -77), -77);
    EXPECT_EQ(store.GetInt64(key, -77), -77);
    EXPECT_EQ(store.GetString(key, "dflt"), "dflt");
  }
}

// Whatever another program left, every entry can be listed; the state dump escapes what is not
// text (EscapeNonUtf8) and shows BLOBs as such.
TEST_F(PrefsStoreTest, EntriesShowBlobsAndBytesAsTheyAreStored) {
  PrefsStore store(dir);
  store.SetString("bytes", "2,\xff\xfe,1"s);
  // The second row has a BLOB as its key, bytes 6b ff, which must be listed under the string key
  // "k\xff" with its integer intact.
  RawSql(dir / PrefsStore::kFileName, "INSERT INTO prefs VALUES ('items', x'00ff10'), (x'6bff', 4)");
  // PrefsBlob keeps a BLOB value apart from a text with the same bytes, so the comparison checks
  // the stored kind as well as the content.
  const std::vector<PrefsEntry> expected = {
      {"bytes", "2,\xff\xfe,1"s},
      {"items", PrefsBlob{"\x00\xff\x10"s}},
      {"k\xff"s, std::int64_t{4}},
  };
  EXPECT_EQ(store.Entries(), expected);
  EXPECT_EQ(store.GetString("items", "dflt"), "dflt") << "a BLOB is no text";
}

// Valid UTF-8 passes through unchanged, and a byte that is not part of a valid sequence becomes a
// backslash, an x and two lowercase hex digits.
TEST(PrefsEscape, BytesThatAreNotUtf8AreWrittenAsHex) {
  struct Case {
    std::string in, out;
  };
  // Bad bytes are escaped one at a time: in "\xc3(" only the lead byte is replaced and the bracket
  // stays. c0 af would decode to 2f, which has a one-byte form; ed a0 80 would be U+D800; f4 90 80
  // 80 would be 110000 hex, one past the top of the range.
  const Case cases[] = {
      {"plain 1-2-3", "plain 1-2-3"},
      {"", ""},
      {"ключ ✓ 𝄞", "ключ ✓ 𝄞"},                    // two, three and four bytes
      {"a\0b"s, "a\0b"s},                             // NUL is text
      {"\xff", "\\xff"},
      {"1,\xfe\xff,2", "1,\\xfe\\xff,2"},
      {"\xc3", "\\xc3"},                               // cut short
      {"\xc3(", "\\xc3("},
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},            // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\x80z", "\\x80z"},                             // a lone continuation byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(EscapeNonUtf8(c.in), c.out);
  }
}

TEST_F(PrefsStoreTest, EntriesListEveryKeyAsStoredInKeyOrder) {
  PrefsStore store(dir);
  // A default string_view has a null data pointer, and sqlite3_bind_text given a null pointer
  // binds NULL. The key must still be stored as an empty text, or it would read back as the
  // default.
  store.SetString("structures", std::string_view{});  // an empty view, as an empty list is saved
  store.SetInt("level", 2);
  store.SetInt("coin", 150);
  store.SetString("active_items", "0-7-1001,2-7-0");
  // The keys were written in exactly the reverse of this order, so insertion order cannot satisfy
  // the comparison.
  std::vector<PrefsEntry> expected = {
      {"active_items", "0-7-1001,2-7-0"s},
      {"coin", std::int64_t{150}},
      {"level", std::int64_t{2}},
      {"structures", ""s},
  };
  EXPECT_EQ(store.Entries(), expected);
  // The empty text is a stored text, not an absent key.
  EXPECT_TRUE(store.HasKey("structures"));
  EXPECT_EQ(store.GetString("structures", "absent"), "");
}

TEST_F(PrefsStoreTest, DeleteKeyAndDeleteAll) {
  PrefsStore store(dir);
  store.SetInt("a", 1);
  store.SetInt("b", 2);
  store.SetString("c", "3");
  store.DeleteKey("b");
  // Deleting a key that does not exist must pass quietly; an exception here would fail the test.
  store.DeleteKey("never-there");
  EXPECT_FALSE(store.HasKey("b"));
  EXPECT_EQ(store.GetInt("b", -1), -1);
  EXPECT_EQ(store.GetInt("a"), 1);
  EXPECT_EQ(store.GetString("c"), "3");
  store.DeleteAll();
  EXPECT_TRUE(store.Entries().empty());
  store.SetInt("a", 5);  // still usable after clearing
  EXPECT_EQ(PrefsStore(dir).GetInt("a"), 5);
}

TEST_F(PrefsStoreTest, InjectionLookingKeysTouchOnlyThemselves) {
  PrefsStore store(dir);
  store.SetInt("coin", 10);
  store.SetInt("level", 4);
  // Besides quotes and semicolons, the list holds the wildcards of LIKE (% and _) and GLOB (*),
  // which would match other rows if a lookup used patterns instead of equality.
  const std::string keys[] = {
      "x' OR '1'='1",
      "coin' OR 'a'='a",
      "level; DROP TABLE prefs; --",
      "%",
      "_",
      "*",
  };
  // At this point none of these keys exists, so a hit or a lost "coin" or "level" would mean the
  // key was read as SQL or as a pattern.
  for (auto& k : keys) {
    EXPECT_FALSE(store.HasKey(k)) << k;
    EXPECT_EQ(store.GetInt(k, -1), -1) << k;
    store.DeleteKey(k);
  }
  EXPECT_EQ(store.GetInt("coin"), 10);
  EXPECT_EQ(store.GetInt("level"), 4);
  for (auto& k : keys) store.SetInt(k, 99);
  EXPECT_EQ(store.GetInt("coin"), 10);
  EXPECT_EQ(store.GetInt("level"), 4);
  // Two ordinary keys plus six odd ones make eight rows; deleting the odd ones below must bring
  // the count back to two.
  EXPECT_EQ(store.Entries().size(), 2u + std::size(keys));
  for (auto& k : keys) store.DeleteKey(k);
  EXPECT_EQ(store.Entries().size(), 2u);
}

TEST_F(PrefsStoreTest, CreatesMissingDirectoriesAndUsesTheWalJournal) {
  fs::path nested = dir / "a" / "b" / "ambervoss";
  {
    PrefsStore store(nested);
    EXPECT_EQ(store.file(), nested / "prefs.db");
    store.SetInt("level", 1);
  }
  EXPECT_TRUE(fs::is_regular_file(nested / "prefs.db"));
  // WAL mode is recorded in the database file, so a plain connection that never asked for it still
  // reports "wal".
  EXPECT_EQ(RawQueryOne(nested / "prefs.db", "PRAGMA journal_mode"), "wal");
  // typeof shows the stored kind, which GetInt alone could not prove because it also accepts
  // digits kept as text.
  EXPECT_EQ(RawQueryOne(nested / "prefs.db", "SELECT typeof(value) FROM prefs WHERE key = 'level'"),
            "integer");
}

// Both stores stay open and take turns writing, so a value cached in either object, or a write
// left uncommitted, would show as a stale read.
TEST_F(PrefsStoreTest, ASecondConnectionSeesEachWriteAtOnce) {
  PrefsStore writer(dir);
  PrefsStore reader(dir);
  writer.SetInt("coin", 1);
  EXPECT_EQ(reader.GetInt("coin", -1), 1);
  writer.SetString("structures", "6-12-1-40-10");
  EXPECT_EQ(reader.GetString("structures"), "6-12-1-40-10");
  reader.SetInt("coin", 2);
  EXPECT_EQ(writer.GetInt("coin"), 2);
  writer.DeleteKey("coin");
  EXPECT_FALSE(reader.HasKey("coin"));
}

// The child writes and dies without closing anything, as a crash would; nothing it committed may
// be lost, and a connection the parent already had open sees it.
TEST_F(PrefsStoreTest, WritesSurviveAProcessThatDiesWithoutClosing) {
  PrefsStore parent(dir);
  // The parent writes 1 first, so reading 2 later proves that its open connection picked up the
  // child's commit.
  parent.SetInt("level", 1);
  ::fflush(nullptr);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // Test failures recorded in the child would stay in its own copy of memory, so it reports by
  // exit code: 0 for success, 3 for an exception. _exit skips exit handlers and static
  // destructors, and keeps the child from running on into the rest of the test.
  if (pid == 0) {
    int code = 0;
    try {
      // The child opens its own store because an SQLite connection must not be carried across a
      // fork.
      PrefsStore* child = new PrefsStore(dir);  // never closed
      child->SetInt("level", 2);
      child->SetString("structures", "6-12-1-40-10,10-13-0-5-0");
      // Fifty separate writes end at 49, the value expected below; a lower number would mean that
      // the last commits were lost.
      for (int i = 0; i < 50; ++i) child->SetInt("coin", i);
    } catch (...) {
      code = 3;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The exit code has meaning only after a normal exit, so death by a signal is ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(parent.GetInt("level"), 2);
  EXPECT_EQ(parent.GetInt("coin"), 49);
  PrefsStore fresh(dir);
  EXPECT_EQ(fresh.GetInt("level"), 2);
  EXPECT_EQ(fresh.GetString("structures"), "6-12-1-40-10,10-13-0-5-0");
  EXPECT_EQ(fresh.GetInt("coin"), 49);
}

TEST(PrefsInMemory, FollowsTheSameRules) {
  auto store = PrefsStore::InMemory();
  // With no file behind it, an in-memory store reports an empty path.
  EXPECT_TRUE(store->file().empty());
  store->SetInt("level", 2);
  store->SetString("items", "1-0-55");
  EXPECT_EQ(store->GetInt("level"), 2);
  EXPECT_EQ(store->GetString("level", "d"), "d");
  EXPECT_EQ(store->GetString("items"), "1-0-55");
  EXPECT_EQ(PrefsStore::InMemory()->Entries().size(), 0u) << "each in-memory store is its own";
}

TEST(PrefsGlobal, SetPrefsChoosesTheGamesStore) {
  auto mine = PrefsStore::InMemory();
  // With no store set, Prefs() still returns a usable one. Its address is kept to check that the
  // same object comes back after the reset.
  PrefsStore& fallback = Prefs();
  EXPECT_NE(&fallback, mine.get());
  SetPrefs(mine.get());
  EXPECT_EQ(&Prefs(), mine.get());
  Prefs().SetInt("coin", 5);
  EXPECT_EQ(mine->GetInt("coin"), 5);
  // SetPrefs is given a raw pointer while mine still owns the store, so the pointer is cleared
  // before mine goes out of scope; otherwise Prefs() would refer to a destroyed object.
  SetPrefs(nullptr);
  EXPECT_EQ(&Prefs(), &fallback);
  // The write through Prefs() went to the chosen store alone and did not reach the fallback.
  EXPECT_FALSE(Prefs().HasKey("coin"));
}

// Each broken store must give PrefsError naming the file and the cause, and leave the file as it
// was.
using BrokenStoreTest = TempDir;

TEST_F(BrokenStoreTest, EachGivesAClearErrorAndKeepsTheFile) {
  // Each row's make function spoils an existing, empty data directory, and every string in
  // messageHas must appear in the error text. needsNonRoot marks rows that rely on file
  // permissions.
  struct Case {
    const char* what;
    bool needsNonRoot;
    std::function<void(const fs::path& dataDir)> make;
    std::vector<std::string> messageHas;
  };
  const std::string garbage = "this is not a database at all, just some bytes\n" + std::string(3000, '\x5a');
  const std::vector<Case> cases = {
      {"garbage bytes", false,
       [&](const fs::path& d) { WriteAll(d / "prefs.db", garbage); },
       {"not a database"}},
      {"a directory where the file goes", false,
       [](const fs::path& d) { fs::create_directories(d / "prefs.db" / "inner"); },
       {"is a directory"}},
      {"data directory is a file", false,
       [](const fs::path& d) {
         // The directory made by the loop is replaced by a file of the same name, so the store's
         // parent path is not a directory.
         fs::remove_all(d);
         WriteAll(d, "x");
       },
       {"not a directory"}},
      {"another program's database", false,
       [](const fs::path& d) {
         RawSql(d / "prefs.db",
                "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT);"
                "INSERT INTO users(name) VALUES('ann');");
       },
       {"no prefs table", "users"}},
      {"prefs table of the wrong shape", false,
       [](const fs::path& d) {
         RawSql(d / "prefs.db",
                "CREATE TABLE prefs(id INTEGER PRIMARY KEY, name TEXT, value);"
                "INSERT INTO prefs(name, value) VALUES('level', 3);");
       },
       {"wrong shape", "id INTEGER PRIMARY KEY"}},
      {"prefs key without a primary key", false,
       [](const fs::path& d) { RawSql(d / "prefs.db", "CREATE TABLE prefs(key TEXT, value);"); },
       {"wrong shape"}},
      {"prefs is a view", false,
       [](const fs::path& d) {
         // The view offers columns named key and value, so a check of column names alone would
         // accept it; the kind of object has to be checked too.
         RawSql(d / "prefs.db", "CREATE VIEW prefs AS SELECT 'level' AS key, 1 AS value;");
       },
       {"not a table"}},
      {"unreadable file", true,
       [](const fs::path& d) {
         { PrefsStore s(d); s.SetInt("level", 3); }
         // The inner block has closed the store by now. permissions replaces the mode by default,
         // so no access bits remain.
         fs::permissions(d / "prefs.db", fs::perms::none);
       },
       {"no permission"}},
      {"read-only file", true,
       [](const fs::path& d) {
         { PrefsStore s(d); s.SetInt("level", 3); }
         fs::permissions(d / "prefs.db", fs::perms::owner_read);
       },
       {"no permission"}},
      {"read-only directory", true,
       [](const fs::path& d) { fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec); },
       {"no permission", "directory"}},
  };
  const bool root = ::geteuid() == 0;
  int caseNo = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsNonRoot && root) {
      std::cout << "[ SKIPPED  ] row '" << c.what << "': permissions do not bind root\n";
      continue;
    }
    // Each row that runs gets its own directory, so files and permissions left by one cannot
    // affect the next.
    fs::path d = dir / ("case" + std::to_string(caseNo++));
    fs::create_directories(d);
    c.make(d);
    fs::path file = d / "prefs.db";
    std::optional<std::string> before;
    // Contents are captured only when there is a regular file that can be read; for a directory, a
    // missing file or an unreadable one, before stays empty and the final comparison is skipped.
    if (fs::is_regular_file(file) && ::access(file.c_str(), R_OK) == 0) before = ReadAll(file);

    // The row passes only through the PrefsError branch: opening normally or throwing another
    // standard exception adds a failure.
    try {
      PrefsStore store(d);
      ADD_FAILURE() << "opened without an error";
    } catch (const PrefsError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find(file.string()), std::string::npos) << msg;
      for (auto& part : c.messageHas) EXPECT_NE(msg.find(part), std::string::npos) << msg;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "wrong exception type: " << e.what();
    }
    if (before) {
      EXPECT_EQ(ReadAll(file), *before) << "the file was changed";
    }
  }
}

// A store whose pages were overwritten on disk must be refused, not read half-way or reset.
TEST_F(BrokenStoreTest, DamagedPagesAreRefused) {
  fs::path file = dir / "prefs.db";
  {
    PrefsStore store(dir);
    // 400 values of 100 bytes are at least 40000 bytes, comfortably over the 16384 that the size
    // check below asks for, so there are pages beyond the first to damage.
    for (int i = 0; i < 400; ++i) store.SetString("key" + std::to_string(i), std::string(100, 'v'));
  }
  // This moves everything into the main file and leaves WAL mode, so no intact copy of a page in a
  // side log can hide the damage. Leaving WAL needs sole access, hence the block that closed the
  // store.
  RawSql(file, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;");
  std::string bytes = ReadAll(file);
  ASSERT_GT(bytes.size(), 4u * 4096);
  // Scribble over the middle of the b-tree pages, keeping the header (page 1) intact.
  for (std::size_t i = 4096 + 8; i < bytes.size(); i += 97) bytes[i] = static_cast<char>(0xA5);
  WriteAll(file, bytes);
  try {
    PrefsStore store(dir);
    ADD_FAILURE() << "opened a damaged store";
  } catch (const PrefsError& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find(file.string()), std::string::npos) << msg;
    EXPECT_TRUE(msg.find("damaged") != std::string::npos || msg.find("malformed") != std::string::npos)
        << msg;
  }
  // The comparison is with the scribbled bytes: a refused store must be neither repaired nor
  // recreated.
  EXPECT_EQ(ReadAll(file), bytes);
}

// An empty file (a store created but never written) is a fresh store, not an error.
TEST_F(PrefsStoreTest, AnEmptyFileIsAFreshStore) {
  WriteAll(dir / "prefs.db", "");
  PrefsStore store(dir);
  EXPECT_TRUE(store.Entries().empty());
  store.SetInt("level", 1);
  EXPECT_EQ(PrefsStore(dir).GetInt("level"), 1);
}

class DefaultDataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only variables that are set get an entry in saved, so a missing entry later means "was
    // unset", which differs from being set to an empty string.
    for (const char* n : {"XDG_DATA_HOME", "HOME"})
      if (const char* v = std::getenv(n)) saved[n] = v;
  }
  void TearDown() override {
    // The environment belongs to the whole process, so both variables are put back for the tests
    // that follow; a null pointer makes Set remove the variable.
    for (const char* n : {"XDG_DATA_HOME", "HOME"}) Set(n, saved.count(n) ? saved[n].c_str() : nullptr);
  }
  static void Set(const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  std::map<std::string, std::string> saved;
};

TEST_F(DefaultDataDirTest, FollowsXdgThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // XDG_DATA_HOME counts only when it holds an absolute path. Unset, empty and relative values all
  // fall back to .local/share under HOME.
  const Case cases[] = {
      {"/data/xdg", "/home/ann", "/data/xdg/ambervoss"},
      {nullptr, "/home/ann", "/home/ann/.local/share/ambervoss"},
      {"", "/home/ann", "/home/ann/.local/share/ambervoss"},
      {"relative/dir", "/home/ann", "/home/ann/.local/share/ambervoss"},
  };
  for (auto& c : cases) {
    Set("XDG_DATA_HOME", c.xdg);
    Set("HOME", c.home);
    // Streaming a null char pointer is not allowed, so the unset row prints a placeholder.
    EXPECT_EQ(DefaultDataDir(), fs::path(c.expected)) << (c.xdg ? c.xdg : "(unset)");
  }
}

}  // namespace
}  // namespace av
