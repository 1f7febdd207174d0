#pragma once
// Random display names drawn from the text asset "Util/EnemyNames" (one name per line).
#include <string>
#include <vector>

namespace av {

class NameGenerator {
 public:
  static NameGenerator& Instance();
  std::vector<std::string> names;

  // `count` distinct names in draw order, each with a random letter-case style and no spaces.
  // Asking for more names than the list holds distinct entries is refused (std::invalid_argument)
  // rather than drawing for ever.
  std::vector<std::string> GetRandomEnemyNames(int count);

  // Loads a list from text (split at line feeds); used on first use with the asset's text.
  void SetNames(const std::string& text);
  static std::string Format(const std::string& name, int style);

 private:
  NameGenerator();
};

}  // namespace av
