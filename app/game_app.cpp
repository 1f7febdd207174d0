/*
 * Turns parsed options into one run of the game and an exit code. Output targets and the script
 * are checked first, then content, store, components, scene and systems come up in that order, as
 * each leans on the ones before. In the loop the script or the bot moves the finger ahead of the
 * frame, so that frame already sees the input. Report, dump and screenshot are written after the
 * loop while the scene still stands, and the first failure keeps its exit code.
 */
#include "app/game_app.h"

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>

#include "app/autoplay.h"
#include "app/scenario.h"
#include "app/state_dump.h"
#include "app/systems.h"
#include "core/player_preferences.h"
#include "core/resource_loader.h"
#include "platform/assets/assets.h"
#include "platform/assets/template.h"
#include "platform/input/input.h"
#include "platform/input/screen.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/random.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"

#ifndef AV_DEFAULT_CONTENT
#define AV_DEFAULT_CONTENT "content"
#endif

namespace av {

namespace {

namespace fs = std::filesystem;

// A folder named in the options is final: if it is no directory the answer is nothing, with no
// fallback. Otherwise the first candidate holding a Scenes folder wins, so the order of the list
// is the priority.
std::optional<fs::path> FindContent(const Options& opt) {
  if (!opt.contentDir.empty()) {
    if (fs::is_directory(opt.contentDir)) return fs::path(opt.contentDir);
    return std::nullopt;
  }
  // With the error code the link read does not throw; if it fails, only the two places relative to
  // the program are left out.
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::vector<fs::path> candidates;
  if (!ec) {
    candidates.push_back(exe.parent_path() / "content");
    // From /p/build/debug/ambervoss the three parents lead to /p, giving /p/content.
    candidates.push_back(exe.parent_path().parent_path().parent_path() / "content");  // build/<preset>/ambervoss
  }
  candidates.push_back(AV_DEFAULT_CONTENT);
  candidates.push_back("content");
  for (auto& c : candidates)
    if (fs::is_directory(c / "Scenes")) return c;
  return std::nullopt;
}

}  // namespace

int RunGame(const Options& opt, std::ostream& out, std::ostream& err) {
  if (opt.headless && !opt.seconds && opt.script.empty() && !opt.autoplay) {
    err << "ambervoss: a headless run needs --seconds, --script or --autoplay to know when to stop\n";
    return 2;
  }
  // The files the run will write, and the script: usage errors, found before anything starts.
  if (!opt.dumpState.empty()) {
    std::string error;
    if (!StateDumpTargetUsable(opt.dumpState, error)) {
      err << "ambervoss: --dump-state: " << error << "\n";
      return 2;
    }
  }
  const std::tuple<const char*, const std::string*, const char*> outputs[] = {
      {"--autoplay-report", &opt.autoplayReport, "the autoplay report"},
      {"--screenshot", &opt.screenshot, "the screenshot"}};
  for (const auto& [flag, file, what] : outputs) {
    std::string error;
    if (!file->empty() && !OutputTargetUsable(*file, what, error)) {
      err << "ambervoss: " << flag << ": " << error << "\n";
      return 2;
    }
  }
  std::optional<Scenario> script;
  if (!opt.script.empty()) {
    std::string error;
    script = Scenario::Load(opt.script, error);
    if (!script) {
      err << "ambervoss: " << error << "\n";
      return 2;
    }
    // A std::function because the lambda calls itself for the bodies of repeats. It returns the
    // first dump step with an unusable target and leaves the reason in error, so a bad name deep
    // in a script ends the run before its first frame.
    const std::function<const ScenarioStep*(const std::vector<ScenarioStep>&)> badDump =
        [&](const std::vector<ScenarioStep>& steps) -> const ScenarioStep* {
      for (const ScenarioStep& step : steps) {
        if (step.kind == ScenarioStep::Kind::Dump && !StateDumpTargetUsable(step.text, error)) return &step;
        if (const ScenarioStep* inner = badDump(step.body)) return inner;
      }
      return nullptr;
    };
    if (const ScenarioStep* step = badDump(script->steps)) {
      err << "ambervoss: " << opt.script << ": " << step->label << ": " << error << "\n";
      return 2;
    }
  }

  auto content = FindContent(opt);
  if (!content) {
    err << "ambervoss: no content folder found"
        << (opt.contentDir.empty() ? std::string(" (try --content DIR)") : " at '" + opt.contentDir + "'") << "\n";
    return 1;
  }

  // Seeded ahead of the scene, so draws made while it is instantiated follow --seed too.
  Random::InitState(opt.seed ? *opt.seed
                             : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));

  std::unique_ptr<PrefsStore> prefs;
  try {
    prefs = std::make_unique<PrefsStore>(opt.dataDir.empty() ? DefaultDataDir() : fs::path(opt.dataDir));
  } catch (const PrefsError& e) {
    err << "ambervoss: " << e.what() << "\n";
    return 1;
  }
  SetPrefs(prefs.get());
  // Declared after prefs and outside the try block: on the way out the scene and systems are
  // destroyed first, then this runs while the store still exists, then the store goes.
  struct PrefsReset {
    ~PrefsReset() {
      PlayerPreferences::EndRun();
      SetPrefs(nullptr);
    }
  } prefsReset;

  try {
    RegisterAllComponents();
    Assets::Get().SetRoot(*content);

    Scene scene;
    EngineSystems systems;
    std::string startError;
    if (!systems.Install(scene, opt, startError)) {
      err << "ambervoss: " << startError << "\n";
      return 1;
    }

    auto tmpl = Assets::Get().Load<Template>(opt.scene);
    if (!tmpl) {
      err << "ambervoss: no scene '" << opt.scene << "' in " << content->string() << "\n";
      return 1;
    }
    Instantiate(*tmpl, scene);

    StateDump dump;
    systems.AddDumps(dump);

    std::optional<ScenarioRunner> runner;
    // The steps move into the runner, so script must not be read after this.
    if (script) runner.emplace(std::move(*script), systems.ScenarioHooksFor(scene, dump));
    std::optional<Autoplay> bot;
    if (opt.autoplay) bot.emplace(systems.ScenarioHooksFor(scene, dump));

    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    int exitCode = 0;
    for (;;) {
      if (!systems.PumpEvents()) break;  // the window was closed
      // Summed steps of 1/60 can end a hair below a whole number; the tolerance keeps that from
      // costing an extra frame.
      if (opt.seconds && scene.clock().time() + 1e-9 >= *opt.seconds) break;
      bool lastFrame = false;
      if (runner) {
        auto st = runner->Tick(scene);
        // A failed step ends the loop without another frame, but the dump and screenshot below are
        // still written, which shows the state it failed in.
        if (st == ScenarioRunner::Status::Failed) {
          err << "ambervoss: " << runner->failure() << "\n";
          exitCode = 3;
          break;
        }
        lastFrame = st == ScenarioRunner::Status::Done;  // the last step still gets its frame
      }
      // Overwrites the runner's lastFrame without harm, since ParseOptions refuses --autoplay
      // together with --script.
      if (bot) lastFrame = bot->Tick(scene) == Autoplay::Status::Done;
      // Headless frames have a fixed step, so game time does not depend on the machine's speed; a
      // window uses the real time since the last frame.
      double dt = 1.0 / 60.0;
      if (!opt.headless) {
        const auto now = Clock::now();
        dt = std::chrono::duration<double>(now - last).count();
        last = now;
      }
      scene.Frame(dt);
      systems.Present();
      if (lastFrame) break;
    }

    if (bot) {
      // Closes the current island's record, so it must come before the table and the report.
      bot->Finish(scene);
      out << bot->Table();
      if (!opt.autoplayReport.empty()) {
        std::string error;
        if (!bot->WriteReport(opt.autoplayReport, error)) {
          err << "ambervoss: " << error << "\n";
          if (exitCode == 0) exitCode = 1;
        }
      }
    }
    if (!opt.dumpState.empty()) {
      std::string error;
      if (!dump.Write(scene, opt.dumpState, error)) {
        err << "ambervoss: " << error << "\n";
        std::string unused;
        // The target was usable at the start but may have changed since: it is probed again,
        // giving 2 if it is now unusable and 1 for another write failure.
        if (exitCode == 0) exitCode = StateDumpTargetUsable(opt.dumpState, unused) ? 1 : 2;
      }
    }
    if (!opt.screenshot.empty()) {
      std::string error;
      if (!systems.Screenshot(opt.screenshot, error)) {
        err << "ambervoss: " << error << "\n";
        if (exitCode == 0) exitCode = 1;
      }
    }
    systems.Uninstall(scene);
    return exitCode;
  } catch (const AssetError& e) {
    err << "ambervoss: " << e.what() << "\n";
    return 1;
  } catch (const PrefsError& e) {
    err << "ambervoss: " << e.what() << "\n";
    return 1;
  } catch (const FileNotFoundError& e) {
    err << "ambervoss: " << e.what() << " (asset \"" << e.path() << "\" under " << Assets::Get().root().string()
        << ")\n";
    return 1;
  } catch (const std::exception& e) {
    // Must stay the last handler, or it would take the exceptions above that derive from
    // std::exception.
    err << "ambervoss: error: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace av
