#pragma once
// The log of the asset loaders: each line goes to stderr and is kept, so that tests and the state
// dump can read what was logged.
#include <string>
#include <string_view>
#include <vector>

namespace av {

void LogInfo(std::string_view text);
// Every line logged since the start (or the last ClearLog), oldest first.
const std::vector<std::string>& LogLines();
void ClearLog();
// Whether lines are also printed to stderr (on by default).
void SetLogEcho(bool echo);

}  // namespace av
