#pragma once
// The game's run: content, preferences store, engine systems, the main scene, the frame loop
// (windowed or headless), scenario scripts, the state dump and screenshots.
#include <ostream>

#include "app/options.h"

namespace av {

// Exit codes: 0 done, 1 the game could not start (content, store, window) or could not write its
// output, 2 bad command line or script (a value out of range, a script that is not valid JSON or
// nests too deep, an output file (state dump, autoplay report, screenshot) whose target is not a
// regular file or a new path), 3 a scenario step failed while running.
int RunGame(const Options& opt, std::ostream& out, std::ostream& err);

// Registers every component type of the engine and the game (once per process).
void RegisterAllComponents();

}  // namespace av
