/*
 * Loads a list of names, one per line, and hands out random distinct ones in varied spelling. The
 * shared instance reads its file on the first call to Instance(); SetNames can replace the list at
 * any time. Drawing works on the raw names, and Format is applied only afterwards.
 */
#include "services/name_generator.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/assets/assets.h"
#include "platform/scene/random.h"

namespace av {

NameGenerator::NameGenerator() {
  if (auto file = Assets::Get().Resolve("Util/EnemyNames", "text")) {
    std::ifstream in(*file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    SetNames(ss.str());
  }
}

NameGenerator& NameGenerator::Instance() {
  static NameGenerator g;
  return g;
}

void NameGenerator::SetNames(const std::string& text) {
  names.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    // Empty lines count as names: a text ending in a line break adds an empty last one, and an
    // empty text gives a single empty name.
    names.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

std::string NameGenerator::Format(const std::string& name, int style) {
  std::string out = name;
  if (style == 0) {
    // Letters alternate by position with spaces still counted, as they are removed last: "ab cd"
    // becomes "AbcD".
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<char>(i % 2 == 0 ? std::toupper(static_cast<unsigned char>(out[i]))
                                            : std::tolower(static_cast<unsigned char>(out[i])));
  } else if (style == 1) {
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else if (style >= 6) {
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
  return out;
}

std::vector<std::string> NameGenerator::GetRandomEnemyNames(int count) {
  // Repeated names count once, because the loop below could never end if asked for more than the
  // distinct ones.
  const std::set<std::string> distinct(names.begin(), names.end());
  if (count < 0 || static_cast<std::size_t>(count) > distinct.size())
    throw std::invalid_argument("count");
  std::vector<std::string> drawn;
  while (static_cast<int>(drawn.size()) < count) {
    const std::string& n = names[static_cast<std::size_t>(Random::Range(0, static_cast<int>(names.size())))];
    if (std::find(drawn.begin(), drawn.end(), n) == drawn.end()) drawn.push_back(n);
  }
  // Of the ten styles, 0 alternates case, 1 is upper case, 2 to 5 keep the spelling and 6 to 9 are
  // lower case.
  for (auto& n : drawn) n = Format(n, Random::Range(0, 10));
  return drawn;
}

}  // namespace av
