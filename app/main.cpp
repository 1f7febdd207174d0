/*
 * Parses the command line and, unless that already settles the exit code, runs the game.
 */
#include <cstdlib>
#include <iostream>

#include "app/game_app.h"
#include "app/options.h"

int main(int argc, char** argv) {
  av::Options opt;
  if (auto code = av::ParseOptions(argc, argv, opt, std::cout, std::cerr, std::getenv("AV_MSAA"))) return *code;
  return av::RunGame(opt, std::cout, std::cerr);
}
