/*
 * Stores preferences as key and value rows of one SQLite table, in a file or in memory. Opening
 * checks the path, then the file's integrity and table shape, and only then writes anything and
 * prepares the statements that the later calls reuse. Each access borrows one of these statements,
 * binds the key where there is one, steps it, and has it reset on the way out, by return or
 * exception. SQLite failures surface as PrefsError, while an absent key or a value of an
 * unsuitable type gives the caller's default. One process-wide pointer selects the store in use,
 * with an in-memory one as fallback.
 */
#include "platform/prefs/prefs.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <system_error>

namespace av {

namespace fs = std::filesystem;

namespace {

// A prepared statement kept for the life of the connection.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }
  // A reference to the handle, so that a prepare call can write into it. Prepare into a given
  // Statement only once: a second handle would overwrite the first, which would then never be
  // finalized.
  sqlite3_stmt*& raw() { return stmt_; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets and unbinds a statement however the call using it ends.
class Use {
 public:
  // Borrows the statement without owning it. Create it before the first bind, so that a failed
  // bind is cleaned up too.
  explicit Use(sqlite3_stmt* s) : s_(s) {}
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  ~Use() {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, and an
    // unfinished SELECT would hold its read lock. Clearing the bindings also frees the copied
    // texts.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }

 private:
  sqlite3_stmt* s_;
};

// Texts are bound with their length, so quotes, NULs and any size go through unchanged. An empty
// view may have a null data pointer, which SQLite would bind as NULL: use a real empty text.
int BindText(sqlite3_stmt* s, int index, std::string_view text) {
  const char* data = text.data() ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view need not outlive it.
  return sqlite3_bind_text64(s, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Copies the column, because SQLite's pointer dies at the next step or reset. The text is fetched
// before the length, since fetching may convert the value and the byte count must be that of the
// converted text. SQL NULL gives an empty string. Read the column's type before calling this, as a
// conversion can change what SQLite reports.
std::string ColumnText(sqlite3_stmt* s, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  int n = sqlite3_column_bytes(s, col);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 when there is none.
std::size_t Utf8Length(std::string_view s) {
  // The first byte is read unchecked, so the view must not be empty. The cast keeps bytes from
  // 0x80 up from turning negative where char is signed.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms; they return 0, as
  // does a stray continuation byte.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The size test comes first so that the later bytes exist. E2 82 AC passes with length 3, while
  // ED A0 80 fails because A0 is above the 9F limit set for ED.
  if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

// A text of an optional "-" and decimal digits, saturated at the ends of the 64-bit range.
std::optional<std::int64_t> PlainInteger(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  // Catches both an empty text and a lone "-". A leading "+" or a space fails in the loop below,
  // as it is no digit.
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  bool saturated = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    // Tests for overflow before multiplying. At magnitude 1844674407370955161 a next digit of 5
    // still fits and gives exactly UINT64_MAX, while a 6 saturates. The loop runs on after that,
    // so a later non-digit still rejects the text.
    if (magnitude > (UINT64_MAX - d) / 10) saturated = true;
    if (!saturated) magnitude = magnitude * 10 + d;
  }
  if (negative) {
    if (saturated || magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return INT64_MIN;
    // The magnitude of INT64_MIN, 9223372036854775808, has no positive int64 counterpart, so it is
    // returned directly instead of being negated.
    return magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (saturated || magnitude > static_cast<std::uint64_t>(INT64_MAX)) return INT64_MAX;
  return static_cast<std::int64_t>(magnitude);
}

// Makes a key fit for a one-line error message: control bytes become escapes, so a newline shows
// as \x0a, and a long key is cut. Bytes from 0x80 up pass unchanged.
std::string Printable(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (out.size() >= 60) {
      out += "...";
      break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[(c >> 4) & 0xf];
      out += hex[c & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// The first findings of an integrity check, on one line.
std::string Summary(const std::vector<std::string>& findings) {
  std::string out;
  for (auto& f : findings) {
    std::size_t start = 0;
    // One finding may hold several lines. After the last line, start is set past the end to stop
    // the loop; a trailing newline yields one more empty line, which is skipped along with the
    // "***" header lines.
    while (start <= f.size()) {
      std::size_t end = f.find('\n', start);
      std::string_view line = std::string_view(f).substr(start, end - start);
      start = end == std::string::npos ? f.size() + 1 : end + 1;
      if (line.empty() || line.find("***") != std::string_view::npos) continue;
      if (!out.empty()) out += "; ";
      out += line;
      if (out.size() > 160) return out.substr(0, 160) + "...";
    }
  }
  return out.empty() ? "no details" : out;
}

}  // namespace

struct PrefsStore::Impl {
  struct Connection {
    sqlite3* db = nullptr;
    // Runs after a failed open as well, since SQLite usually hands back a handle even then;
    // closing a null one does nothing.
    ~Connection() { sqlite3_close_v2(db); }
  };
  std::string name;  // for messages: the file path, or "(in memory)"
  Connection conn;   // declared before the statements, so it closes after them
  // An alias, so opening through &db fills conn and the connection gets closed by its destructor
  // whatever happens next.
  sqlite3*& db = conn.db;
  Statement get, set, has, del, delAll, entries;

  // Being noreturn lets callers such as Find end on a failure without returning a value.
  [[noreturn]] void Fail(const std::string& what) const {
    throw PrefsError("preferences store " + name + ": " + what);
  }
  [[noreturn]] void FailSql(const std::string& what) const {
    // SQLite leaves the handle null when it could not allocate one, and then there is no
    // connection to ask for a message.
    Fail(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
  }

  void Exec(const char* sql, const char* what) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db);
      // The message was allocated by SQLite, so it is copied first and freed here, before Fail
      // throws.
      sqlite3_free(err);
      Fail(std::string(what) + ": " + msg);
    }
  }

  // Runs a query and collects the first column of each row as text.
  std::vector<std::string> Column(const char* sql, const char* what) {
    Statement s;
    if (sqlite3_prepare_v2(db, sql, -1, &s.raw(), nullptr) != SQLITE_OK) FailSql(what);
    std::vector<std::string> rows;
    for (;;) {
      int rc = sqlite3_step(s.get());
      if (rc == SQLITE_ROW) {
        rows.push_back(ColumnText(s.get(), 0));
      } else if (rc == SQLITE_DONE) {
        break;
      } else {
        FailSql(what);
      }
    }
    return rows;
  }

  // The persistent flag tells SQLite that the statement will be kept and reused for long.
  void Prepare(Statement& s, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s.raw(), nullptr) != SQLITE_OK)
      FailSql("cannot prepare a statement");
  }

  // Checks what is in the file before anything is written to it, then makes it ready.
  void Setup(bool durable) {
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 5000 ms for another connection's lock before an access fails as busy.
    sqlite3_busy_timeout(db, 5000);

    // Reading the schema is the first access to the file: garbage fails here.
    auto tables = Column(
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
        "AND name NOT LIKE 'sqlite_%' ORDER BY name",
        "cannot read it as a database");
    // A sound database answers with the single row "ok"; otherwise the rows describe the damage,
    // and the check stops after four problems.
    auto check = Column("PRAGMA quick_check(4)", "the integrity check failed");
    if (check.size() != 1 || check[0] != "ok") Fail("the file is damaged: " + Summary(check));

    bool hasPrefs = false;
    for (auto& t : tables) hasPrefs = hasPrefs || t == "prefs";
    if (hasPrefs) {
      // The query above lists views too, so a view named prefs also gets here and is turned down
      // by its type.
      CheckShape();
    } else if (!tables.empty()) {
      std::string list;
      for (auto& t : tables) list += (list.empty() ? "" : ", ") + t;
      Fail("not a preferences store: it has no prefs table but holds other tables (" + list + ")");
    }

    if (durable) {
      auto mode = Column("PRAGMA journal_mode=WAL", "cannot switch to the WAL journal");
      (void)mode;  // a file system without WAL support keeps the rollback journal, still durable
      Exec("PRAGMA synchronous=FULL", "cannot set synchronous writes");
    }
    // The value column has no declared type, so SQLite converts nothing on storing: the integer 12
    // and the text "12" remain distinct, which the getters depend on.
    if (!hasPrefs)
      Exec("CREATE TABLE prefs(key TEXT PRIMARY KEY, value)", "cannot create the prefs table");

    // Preparing resolves table names, so these statements can only be built once the prefs table
    // exists.
    Prepare(get, "SELECT value FROM prefs WHERE key = ?1");
    // Storing to an existing key replaces its value in place; "excluded" is the row whose
    // insertion met the conflict.
    Prepare(set,
            "INSERT INTO prefs(key, value) VALUES(?1, ?2) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    Prepare(has, "SELECT 1 FROM prefs WHERE key = ?1");
    Prepare(del, "DELETE FROM prefs WHERE key = ?1");
    Prepare(delAll, "DELETE FROM prefs");
    Prepare(entries, "SELECT key, value FROM prefs ORDER BY key");
  }

  void CheckShape() {
    auto kind = Column("SELECT type FROM sqlite_master WHERE name = 'prefs'", "cannot read the schema");
    if (kind.size() != 1 || kind[0] != "table")
      Fail("not a preferences store: prefs is a " + (kind.empty() ? std::string("?") : kind[0]) +
           ", not a table");
    Statement s;
    if (sqlite3_prepare_v2(db, "PRAGMA table_info(prefs)", -1, &s.raw(), nullptr) != SQLITE_OK)
      FailSql("cannot read the prefs table's columns");
    struct Col {
      std::string name, type;
      int pk;
    };
    std::vector<Col> cols;
    // In a table_info row, columns 1, 2 and 5 are the name, the declared type and the primary key
    // position. That position counts from 1, and 0 means the column is not part of the key.
    for (int rc; (rc = sqlite3_step(s.get())) != SQLITE_DONE;) {
      if (rc != SQLITE_ROW) FailSql("cannot read the prefs table's columns");
      cols.push_back({ColumnText(s.get(), 1), ColumnText(s.get(), 2), sqlite3_column_int(s.get(), 5)});
    }
    // SQLite keeps a type as it was spelled in the CREATE statement, so "text" has to match
    // "TEXT".
    auto upper = [](std::string t) {
      for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return t;
    };
    bool ok = cols.size() == 2 && cols[0].name == "key" && upper(cols[0].type) == "TEXT" &&
              cols[0].pk == 1 && cols[1].name == "value" && cols[1].pk == 0;
    if (!ok) {
      std::string shape;
      for (auto& c : cols)
        shape += (shape.empty() ? "" : ", ") + c.name + (c.type.empty() ? "" : " " + c.type) +
                 (c.pk ? " PRIMARY KEY" : "");
      Fail("the prefs table has the wrong shape (" + shape +
           "); expected (key TEXT PRIMARY KEY, value)");
    }
  }

  // Expects the parameters to be bound already. No transaction is opened around it, so each write
  // commits on its own by the time the step reports SQLITE_DONE.
  void Write(sqlite3_stmt* s, std::string_view key, const char* what) {
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) FailSql(std::string("cannot ") + what + " '" + Printable(key) + "'");
  }

  // Steps a lookup; true with the row ready to read, false when the key is absent.
  bool Find(sqlite3_stmt* s, std::string_view key) {
    if (BindText(s, 1, key) != SQLITE_OK) FailSql("cannot look up '" + Printable(key) + "'");
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    FailSql("cannot read '" + Printable(key) + "'");
  }
};

PrefsStore::PrefsStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The Impl stays in a local pointer until everything has succeeded. A failure at any step throws,
// and unwinding closes whatever was opened.
PrefsStore::PrefsStore(const fs::path& dataDir) {
  file_ = dataDir / kFileName;
  auto impl = std::make_unique<Impl>();
  impl->name = file_.string();

  std::error_code ec;
  auto dirStatus = fs::status(dataDir, ec);
  if (fs::exists(dirStatus) && !fs::is_directory(dirStatus))
    impl->Fail("the data directory " + dataDir.string() + " is not a directory");
  if (!fs::exists(dirStatus)) {
    fs::create_directories(dataDir, ec);
    if (ec) impl->Fail("cannot create the data directory " + dataDir.string() + ": " + ec.message());
  }
  // These checks run before SQLite touches the path, so that common mistakes are reported in plain
  // words and not as a general open error.
  auto fileStatus = fs::status(file_, ec);
  if (fs::is_directory(fileStatus)) impl->Fail("it is a directory, not a file");
  bool exists = fs::exists(fileStatus);
  if (exists && !fs::is_regular_file(fileStatus)) impl->Fail("it is not a regular file");
  if (exists && ::access(file_.c_str(), R_OK | W_OK) != 0)
    impl->Fail("no permission to read and write it");
  // The file and its journal files are created next to it.
  if (::access(dataDir.c_str(), W_OK | X_OK) != 0)
    impl->Fail("no permission to write in its directory " + dataDir.string());

  int rc = sqlite3_open_v2(file_.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (rc != SQLITE_OK) impl->FailSql("cannot open it");
  // SQLite falls back to read-only access when the system refuses writing, and still reports
  // success for the open.
  if (sqlite3_db_readonly(impl->db, "main") == 1) impl->Fail("it can only be opened read-only");
  impl->Setup(true);
  impl_ = std::move(impl);
}

// Each call creates a separate, empty database that vanishes with its store. The journal settings
// are skipped, as there is no file to protect.
std::unique_ptr<PrefsStore> PrefsStore::InMemory() {
  auto impl = std::make_unique<Impl>();
  impl->name = "(in memory)";
  if (sqlite3_open_v2(":memory:", &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    impl->FailSql("cannot open");
  impl->Setup(false);
  return std::unique_ptr<PrefsStore>(new PrefsStore(std::move(impl)));
}

// Defined here because destroying the pointer needs the complete Impl.
PrefsStore::~PrefsStore() = default;

namespace {
// The integer a looked-up row holds: an INTEGER, or a TEXT that spells one.
std::optional<std::int64_t> RowInteger(sqlite3_stmt* s) {
  // The type is read before the text is fetched. A REAL, BLOB or NULL counts as no integer, so the
  // caller's default applies.
  switch (sqlite3_column_type(s, 0)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(s, 0);
    case SQLITE_TEXT: return PlainInteger(ColumnText(s, 0));
    default: return std::nullopt;
  }
}
}  // namespace

std::int64_t PrefsStore::GetInt64(std::string_view key, std::int64_t defaultValue) const {
  sqlite3_stmt* s = impl_->get.get();
  Use use(s);
  if (!impl_->Find(s, key)) return defaultValue;
  // An absent key and an unusable value look the same to the caller. Stored text "12" gives 12,
  // while "12.5" gives the default.
  return RowInteger(s).value_or(defaultValue);
}

int PrefsStore::GetInt(std::string_view key, int defaultValue) const {
  sqlite3_stmt* s = impl_->get.get();
  Use use(s);
  if (!impl_->Find(s, key)) return defaultValue;
  const std::optional<std::int64_t> v = RowInteger(s);
  // A number outside the range of int yields the default and is not clamped. With a 32-bit int, a
  // stored 3000000000 does this, although GetInt64 returns it in full.
  if (!v || *v < INT_MIN || *v > INT_MAX) return defaultValue;
  return static_cast<int>(*v);
}

std::string PrefsStore::GetString(std::string_view key, std::string_view defaultValue) const {
  sqlite3_stmt* s = impl_->get.get();
  Use use(s);
  // Unlike the integer getters, this one does not convert: a key written by SetInt gives the
  // default, not its digits. The type is only read once a row has been found.
  if (!impl_->Find(s, key) || sqlite3_column_type(s, 0) != SQLITE_TEXT)
    return std::string(defaultValue);
  return ColumnText(s, 0);
}

// Accepts the full 64-bit range, so a value stored here can be too large for GetInt to return.
void PrefsStore::SetInt(std::string_view key, std::int64_t value) {
  sqlite3_stmt* s = impl_->set.get();
  Use use(s);
  if (BindText(s, 1, key) != SQLITE_OK || sqlite3_bind_int64(s, 2, value) != SQLITE_OK)
    impl_->FailSql("cannot store '" + Printable(key) + "'");
  impl_->Write(s, key, "store");
}

// The value is stored as TEXT even when it spells a number; the integer getters can still parse
// it, so "7" reads back as 7.
void PrefsStore::SetString(std::string_view key, std::string_view value) {
  sqlite3_stmt* s = impl_->set.get();
  Use use(s);
  if (BindText(s, 1, key) != SQLITE_OK || BindText(s, 2, value) != SQLITE_OK)
    impl_->FailSql("cannot store '" + Printable(key) + "'");
  impl_->Write(s, key, "store");
}

bool PrefsStore::HasKey(std::string_view key) const {
  sqlite3_stmt* s = impl_->has.get();
  Use use(s);
  return impl_->Find(s, key);
}

void PrefsStore::DeleteKey(std::string_view key) {
  sqlite3_stmt* s = impl_->del.get();
  Use use(s);
  if (BindText(s, 1, key) != SQLITE_OK) impl_->FailSql("cannot delete '" + Printable(key) + "'");
  // Deleting an absent key is no error: the statement completes without touching a row.
  impl_->Write(s, key, "delete");
}

void PrefsStore::DeleteAll() {
  sqlite3_stmt* s = impl_->delAll.get();
  Use use(s);
  if (sqlite3_step(s) != SQLITE_DONE) impl_->FailSql("cannot delete every key");
}

std::vector<PrefsEntry> PrefsStore::Entries() const {
  sqlite3_stmt* s = impl_->entries.get();
  Use use(s);
  std::vector<PrefsEntry> out;
  // The list is returned only when complete; an error partway throws and drops the rows gathered
  // so far.
  for (;;) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) impl_->FailSql("cannot list the keys");
    PrefsEntry e;
    e.key = ColumnText(s, 0);  // a BLOB key shows as its bytes
    switch (sqlite3_column_type(s, 1)) {
      case SQLITE_INTEGER: e.value = static_cast<std::int64_t>(sqlite3_column_int64(s, 1)); break;
      case SQLITE_BLOB: {
        // SQLite returns a null pointer for a zero-length blob, which becomes an empty string
        // here.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s, 1));
        const int n = sqlite3_column_bytes(s, 1);
        e.value = PrefsBlob{p ? std::string(p, static_cast<std::size_t>(n)) : std::string()};
        break;
      }
      // NULL has no text, so it comes out as an empty string.
      default: e.value = ColumnText(s, 1);  // a text; a real or NULL shows as its text
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string EscapeNonUtf8(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // When no valid sequence starts here, just one byte is escaped and the scan resumes at the
    // next, so valid text after a bad byte survives. The bytes 41 FF 42 become A\xffB.
    const std::size_t n = Utf8Length(text.substr(i));
    if (n > 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i++]);
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 0xf];
  }
  return out;
}

fs::path DefaultDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and the search moves on to HOME.
  // The function only builds a path; the directory is created when a store is opened on it.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "ambervoss";
  const char* home = std::getenv("HOME");
  if (!(home && *home)) {
    // With HOME unset or empty, the user database is asked. The string belongs to storage that a
    // later passwd call may overwrite, so it is turned into a path before returning.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) home = pw->pw_dir;
  }
  if (!(home && *home))
    throw PrefsError("no data directory: neither XDG_DATA_HOME nor HOME is set");
  return fs::path(home) / ".local" / "share" / "ambervoss";
}

namespace {
// Not owned: whoever sets it keeps the store alive while it is in use.
PrefsStore* gPrefs = nullptr;
}  // namespace

PrefsStore& Prefs() {
  if (gPrefs) return *gPrefs;
  // Created on the first call made with no store set, then kept until the program exits. Values
  // written to it are not carried over to a store set later.
  static std::unique_ptr<PrefsStore> fallback = PrefsStore::InMemory();
  return *fallback;
}

// Passing null brings the in-memory fallback back; do so before destroying the store that was set.
// References taken from Prefs earlier still point at the former store.
void SetPrefs(PrefsStore* store) { gPrefs = store; }

}  // namespace av
