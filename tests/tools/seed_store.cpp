// Prepares a progress store for a scenario: av_seed_store DIR key=value [key=value ...].
// A value that spells a plain decimal integer is stored as an integer, anything else as a text
// (write "key=text:5" to store the text "5"). What another program might have left is written
// with "key=bytes:HEX" (a text of those bytes, UTF-8 or not) and "key=blob:HEX" (a BLOB).
// Exit 2 on bad arguments, 1 when the store fails.
#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/prefs/prefs.h"

namespace {

bool IsInteger(std::string_view v, std::int64_t& out) {
  if (v.empty()) return false;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return ec == std::errc() && p == v.data() + v.size();
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
    if (ec != std::errc() || p != hex.data() + i + 2) return std::nullopt;
    out += static_cast<char>(v);
  }
  return out;
}

// Values written past the store's own interface, as another program would.
struct RawValue {
  std::string key, bytes;
  bool blob;
};

bool WriteRaw(const std::filesystem::path& file, const std::vector<RawValue>& values) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK;
  sqlite3_stmt* s = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs(key, value) VALUES(?1, ?2)", -1, &s, nullptr) ==
                 SQLITE_OK;
  for (const RawValue& v : values) {
    if (!ok) break;
    sqlite3_bind_text(s, 1, v.key.data(), static_cast<int>(v.key.size()), SQLITE_TRANSIENT);
    if (v.blob)
      sqlite3_bind_blob(s, 2, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_text(s, 2, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
    ok = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
  }
  if (!ok) std::fprintf(stderr, "av_seed_store: %s\n", db ? sqlite3_errmsg(db) : "cannot open the store");
  sqlite3_finalize(s);
  sqlite3_close(db);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: av_seed_store DIR key=value [key=value ...]\n");
    return 2;
  }
  std::vector<RawValue> raw;
  try {
    av::PrefsStore store(argv[1]);
    for (int i = 2; i < argc; ++i) {
      const std::string_view arg(argv[i]);
      const auto eq = arg.find('=');
      if (eq == std::string_view::npos || eq == 0) {
        std::fprintf(stderr, "av_seed_store: '%s' is not key=value\n", argv[i]);
        return 2;
      }
      const std::string_view key = arg.substr(0, eq);
      std::string_view value = arg.substr(eq + 1);
      std::int64_t n = 0;
      if (value.starts_with("bytes:") || value.starts_with("blob:")) {
        const bool blob = value.starts_with("blob:");
        const auto bytes = FromHex(value.substr(blob ? 5 : 6));
        if (!bytes) {
          std::fprintf(stderr, "av_seed_store: '%s' wants an even number of hex digits\n", argv[i]);
          return 2;
        }
        raw.push_back({std::string(key), *bytes, blob});
      } else if (value.starts_with("text:")) {
        store.SetString(key, value.substr(5));
      } else if (IsInteger(value, n)) {
        store.SetInt(key, n);
      } else {
        store.SetString(key, value);
      }
    }
  } catch (const av::PrefsError& e) {
    std::fprintf(stderr, "av_seed_store: %s\n", e.what());
    return 1;
  }
  if (!raw.empty() && !WriteRaw(std::filesystem::path(argv[1]) / av::PrefsStore::kFileName, raw)) return 1;
  return 0;
}
