// Prepares a progress store for a scenario: av_seed_store DIR key=value [key=value ...].
// A value that spells a plain decimal integer is stored as an integer, anything else as a text
// (write "key=text:5" to store the text "5"). Exit 2 on bad arguments, 1 when the store fails.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/prefs/prefs.h"

namespace {

bool IsInteger(std::string_view v, std::int64_t& out) {
  if (v.empty()) return false;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return ec == std::errc() && p == v.data() + v.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: av_seed_store DIR key=value [key=value ...]\n");
    return 2;
  }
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
      if (value.starts_with("text:")) {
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
  return 0;
}
