/*
 * Keeps each logged line in one function-local static, made on first use, and echoes it to stderr
 * while echo is on.
 */
#include "platform/assets/log.h"

#include <cstdio>

namespace av {
namespace {
struct LogState {
  std::vector<std::string> lines;
  bool echo = true;
};
LogState& State() {
  static LogState s;
  return s;
}
}  // namespace

void LogInfo(std::string_view text) {
  auto& s = State();
  s.lines.emplace_back(text);
  // A string_view need not end in a zero byte, so its length is passed as the precision.
  if (s.echo) std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

const std::vector<std::string>& LogLines() { return State().lines; }
void ClearLog() { State().lines.clear(); }
void SetLogEcho(bool echo) { State().echo = echo; }

}  // namespace av
