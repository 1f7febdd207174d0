/*
 * Reads a JSON script into steps and plays them on the running game through hooks. Parsing refuses
 * a malformed script as a whole and names the faulty step. The runner keeps its place in nested
 * repeats as a stack of frames: Settle brings a plain step to the top, and RunStep works on it,
 * often over many ticks, until it finishes or fails. Progress within a step lives in shared
 * members that Tick resets between steps. Expect steps and until conditions go through the same
 * matching of pointers against the state dump.
 */
#include "app/scenario.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace av {

namespace {
using json = nlohmann::json;

// The words are the keys ParseSteps accepts, so labels in failures read like the script.
const char* KindName(ScenarioStep::Kind k) {
  switch (k) {
    case ScenarioStep::Kind::Wait: return "wait";
    case ScenarioStep::Kind::Press: return "press";
    case ScenarioStep::Kind::Move: return "move";
    case ScenarioStep::Kind::Release: return "release";
    case ScenarioStep::Kind::Key: return "key";
    case ScenarioStep::Kind::Tap: return "tap";
    case ScenarioStep::Kind::WalkTo: return "walkTo";
    case ScenarioStep::Kind::Dump: return "dump";
    case ScenarioStep::Kind::Expect: return "expect";
    case ScenarioStep::Kind::Repeat: return "repeat";
  }
  return "?";
}

// The type test must come first, as get<double> throws on a value that is not a number.
bool Finite(const json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

bool ReadPair(const json& v, Vec2& out) {
  if (!v.is_array() || v.size() != 2 || !Finite(v[0]) || !Finite(v[1])) return false;
  out = {v[0].get<float>(), v[1].get<float>()};
  return true;
}

std::string Fmt(const Vec3& p) { return fmt::format("({:.2f}, {:.2f}, {:.2f})", p.x, p.y, p.z); }

// Leaves height out, so a goal given only as x and z can be compared with a player standing at any
// y.
float Horizontal(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// {"/pointer": matcher, ...} of an expect step or a repeat's until.
bool ReadExpectation(const json& v, const std::string& where, const char* key, std::shared_ptr<json>& out,
                     std::vector<std::string>& keys, std::string& error) {
  // An empty object is refused because it would match any state.
  if (!v.is_object() || v.empty()) {
    error = fmt::format("{} ({}): expected an object of JSON pointers and matchers, such as {{\"/prefs/level\": 2}}, got {}",
                        where, key, v.dump());
    return false;
  }
  // Builds each pointer only to have its syntax checked, so a typing error shows at load and not
  // in the middle of a run.
  for (auto f = v.begin(); f != v.end(); ++f) {
    try {
      (void)json::json_pointer(f.key());
    } catch (const json::exception&) {
      error = fmt::format("{} ({}): \"{}\" is not a JSON pointer (it starts with '/')", where, key, f.key());
      return false;
    }
  }
  out = std::make_shared<json>(v);
  // Worked out once here, so checks repeated on many ticks can ask for just these parts of the
  // dump.
  keys = ExpectedKeys(v);
  return true;
}
}  // namespace

namespace {
// Parses an array of steps; `prefix` names the enclosing repeat steps ("4." inside step 4).
bool ParseSteps(const json& steps, const std::string& prefix, int depth, std::vector<ScenarioStep>& out,
                std::string& error) {
  int n = 0;
  for (const json& st : steps) {
    ++n;
    ScenarioStep step;
    bool timeoutGiven = false;
    bool withinGiven = false;
    // The second step inside step 4 gets the prefix "4." and reads "step 4.2".
    const std::string where = fmt::format("step {}{}", prefix, n);
    if (!st.is_object()) {
      error = where + ": expected an object such as {\"wait\": 1}";
      return false;
    }
    // Counts the keys that are actions. Modifiers can come before or after the action in the loop,
    // so until and times are only remembered, and whether a modifier fits the step is judged once
    // the kind is known.
    int actions = 0;
    const json* until = nullptr;
    const json* times = nullptr;
    for (auto it = st.begin(); it != st.end(); ++it) {
      const std::string& k = it.key();
      const json& v = it.value();
      // Always returns false, so a branch can set the error and ok in one expression.
      auto bad = [&](const char* expected) {
        error = fmt::format("{} ({}): expected {}, got {}", where, k, expected, v.dump());
        return false;
      };
      bool ok = true;
      if (k == "timeout") {
        if (!Finite(v) || v.get<double>() <= 0) ok = bad("a positive number of seconds");
        else step.timeout = v.get<double>();
        if (!ok) return false;
        timeoutGiven = true;
        continue;
      }
      if (k == "within") {
        if (!Finite(v) || v.get<double>() <= 0) ok = bad("a positive distance");
        else step.within = static_cast<float>(v.get<double>());
        if (!ok) return false;
        withinGiven = true;
        step.withinGiven = true;
        continue;
      }
      if (k == "until") {
        until = &v;
        continue;
      }
      if (k == "times") {
        times = &v;
        continue;
      }
      ++actions;
      if (k == "wait") {
        step.kind = ScenarioStep::Kind::Wait;
        if (!Finite(v) || v.get<double>() < 0) ok = bad("a number of seconds (0 or more)");
        else step.seconds = v.get<double>();
      } else if (k == "press" || k == "move") {
        step.kind = k == "press" ? ScenarioStep::Kind::Press : ScenarioStep::Kind::Move;
        if (!ReadPair(v, step.point)) ok = bad("[x, y] in screen pixels");
      } else if (k == "release") {
        step.kind = ScenarioStep::Kind::Release;
        // Only true is accepted: a release of false is an error, not a step that does nothing.
        if (v != json(true)) ok = bad("true");
      } else if (k == "key") {
        step.kind = ScenarioStep::Kind::Key;
        if (!v.is_string() || v.get<std::string>().empty()) ok = bad("a key name such as \"G\"");
        else step.text = v.get<std::string>();
      } else if (k == "tap") {
        step.kind = ScenarioStep::Kind::Tap;
        if (!v.is_string() || v.get<std::string>().empty()) ok = bad("the name of a screen widget");
        else step.text = v.get<std::string>();
      } else if (k == "walkTo") {
        step.kind = ScenarioStep::Kind::WalkTo;
        if (v.is_array()) {
          if (!ReadPair(v, step.point)) ok = bad("[x, z] or {\"tag\": ..., \"name\": ...}");
        } else if (v.is_object() && v.contains("tag") && v["tag"].is_string() && !v["tag"].get<std::string>().empty()) {
          step.toObject = true;
          step.text = v["tag"].get<std::string>();
          // Unknown or wrongly typed keys are refused, so a misspelt ifAny is reported instead of
          // silently changing how the walk ends.
          for (auto f = v.begin(); f != v.end(); ++f) {
            if (f.key() == "tag") continue;
            if (f.key() == "name" && f.value().is_string()) {
              step.name = f.value().get<std::string>();
            } else if (f.key() == "ifAny" && f.value().is_boolean()) {
              step.ifAny = f.value().get<bool>();
            } else {
              ok = bad("[x, z] or {\"tag\": \"T\", \"name\": \"N\", \"ifAny\": true} (name and ifAny optional)");
              break;
            }
          }
        } else {
          ok = bad("[x, z] or {\"tag\": \"T\", \"name\": \"N\"} (name optional)");
        }
      } else if (k == "dump") {
        step.kind = ScenarioStep::Kind::Dump;
        if (!v.is_string() || v.get<std::string>().empty()) ok = bad("a file name");
        else step.text = v.get<std::string>();
      } else if (k == "expect") {
        step.kind = ScenarioStep::Kind::Expect;
        if (!ReadExpectation(v, where, "expect", step.expect, step.expectKeys, error)) return false;
      } else if (k == "repeat") {
        step.kind = ScenarioStep::Kind::Repeat;
        if (!v.is_array() || v.empty()) {
          ok = bad("a non-empty array of steps");
        } else if (depth >= ScenarioStep::kMaxRepeatNesting) {
          error = fmt::format("{} (repeat): repeats nest at most {} deep", where, ScenarioStep::kMaxRepeatNesting);
          return false;
        } else if (!ParseSteps(v, fmt::format("{}{}.", prefix, n), depth + 1, step.body, error)) {
          return false;
        }
      } else {
        error = fmt::format("{}: unknown step \"{}\" (wait, press, move, release, key, tap, walkTo, dump, expect, repeat)",
                            where, k);
        return false;
      }
      if (!ok) return false;
    }
    // {"timeout": 5} counts 0 actions and {"wait": 1, "tap": "X"} counts 2; without this check the
    // last key read would decide the kind.
    if (actions != 1) {
      error = fmt::format(
          "{}: expected exactly one action (wait, press, move, release, key, tap, walkTo, dump, expect, repeat), found {}",
          where, actions);
      return false;
    }
    // An expect without a timeout is checked on its first tick only; with one it is tried again
    // until the time is up.
    if (step.kind == ScenarioStep::Kind::Expect && !timeoutGiven) step.timeout = 0;
    if (withinGiven && step.kind != ScenarioStep::Kind::WalkTo) {
      error = fmt::format("{}: \"within\" belongs to a walkTo step", where);
      return false;
    }
    if ((until || times) && step.kind != ScenarioStep::Kind::Repeat) {
      error = fmt::format("{}: \"{}\" belongs to a repeat step", where, until ? "until" : "times");
      return false;
    }
    if (step.kind == ScenarioStep::Kind::Repeat) {
      if (timeoutGiven) {
        error = fmt::format("{}: a repeat step has no \"timeout\" (its steps have theirs)", where);
        return false;
      }
      // times is required even beside until, so a condition that is not met cannot keep the script
      // going forever. The integer test precedes get, which would throw on text.
      if (!times || !times->is_number_integer() || times->get<long long>() < 1 ||
          times->get<long long>() > ScenarioStep::kMaxRounds) {
        error = fmt::format("{} (times): expected the most rounds to run, a whole number 1 to {}, got {}", where,
                            ScenarioStep::kMaxRounds, times ? times->dump() : std::string("nothing"));
        return false;
      }
      step.times = times->get<int>();
      if (until && !ReadExpectation(*until, where, "until", step.expect, step.expectKeys, error)) return false;
    }
    step.label = fmt::format("{} ({})", where, KindName(step.kind));
    out.push_back(std::move(step));
  }
  return true;
}
}  // namespace

// An empty steps array is valid: the runner is then done on its first tick. Other top-level keys
// are refused.
std::optional<Scenario> Scenario::Parse(const json& doc, std::string& error) {
  if (!doc.is_object() || !doc.contains("steps") || !doc["steps"].is_array()) {
    error = "a scenario is an object with a \"steps\" array";
    return std::nullopt;
  }
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "steps") {
      error = fmt::format("unknown top-level key \"{}\" (only \"steps\")", it.key());
      return std::nullopt;
    }
  Scenario s;
  if (!ParseSteps(doc["steps"], "", 0, s.steps, error)) return std::nullopt;
  return s;
}

std::optional<Scenario> Scenario::Load(const std::string& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = fmt::format("cannot read scenario file '{}'", file);
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  // Containers nested deeper than any script needs are refused while parsing: copying, comparing
  // or printing such a document recurses once per level.
  struct TooDeep {};
  // The outermost container arrives with depth 0, so kMaxDepth levels pass and the next one
  // throws. Returning true keeps the parsed value.
  const auto depthCheck = [](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= Scenario::kMaxDepth)
      throw TooDeep{};
    return true;
  };
  json doc;
  try {
    doc = json::parse(ss.str(), depthCheck);
  } catch (const TooDeep&) {
    error = fmt::format("{}: objects and arrays nested more than {} deep", file, Scenario::kMaxDepth);
    return std::nullopt;
  } catch (const json::exception& e) {  // syntax, and numbers beyond the range of a double
    error = fmt::format("{}: not valid JSON: {}", file, e.what());
    return std::nullopt;
  }
  auto s = Parse(doc, error);
  // Parse knows only the step, so the file's name is put in front here.
  if (!s) error = file + ": " + error;
  return s;
}

namespace {
// Numbers match within a millionth of the larger one, or within 0.000001 when both are below 1:
// 1000000 equals 1000000.5, but 1 does not equal 1.001. Numbers inside arrays or objects get no
// tolerance, as those are compared whole.
bool SameValue(const json& a, const json& b) {
  if (a.is_number() && b.is_number()) {
    const double x = a.get<double>(), y = b.get<double>();
    return std::abs(x - y) <= 1e-6 * std::max(1.0, std::max(std::abs(x), std::abs(y)));
  }
  return a == b;
}

std::string Short(const json& v) {
  std::string s = v.dump();
  if (s.size() > 200) s = s.substr(0, 200) + "...";
  return s;
}

// got is null when the pointer leads nowhere. An object counts as a set of checks only if it has
// keys and all of them are known: {"min": 1, "max": 5} is a range, {"min": 1, "gold": 2} is a
// literal value to equal. When several checks are given, all must hold.
bool MatchOne(const json* got, const json& m, std::string& why) {
  const bool checks = m.is_object() && !m.empty() && [&] {
                        for (auto it = m.begin(); it != m.end(); ++it) {
                          const std::string& k = it.key();
                          if (k != "equals" && k != "min" && k != "max" && k != "approx" && k != "tol" &&
                              k != "contains" && k != "length" && k != "exists" && k != "not")
                            return false;
                        }
                        return true;
                      }();
  if (!checks) {
    // The comma expression fills in why and then returns false.
    if (!got) return why = "is missing, expected " + Short(m), false;
    if (!SameValue(*got, m)) return why = "is " + Short(*got) + ", expected " + Short(m), false;
    return true;
  }
  if (m.contains("exists")) {
    // A value that is not a boolean throws here, and MatchState turns that into a failed match.
    // When absence is wanted and found, the remaining checks are skipped.
    const bool want = m["exists"].get<bool>();
    if (want != (got != nullptr)) return why = want ? "is missing" : "exists (" + Short(*got) + ")", false;
    if (!got) return true;
  }
  if (!got) return why = "is missing", false;
  if (m.contains("equals") && !SameValue(*got, m["equals"]))
    return why = "is " + Short(*got) + ", expected " + Short(m["equals"]), false;
  if (m.contains("not") && SameValue(*got, m["not"])) return why = "is " + Short(*got) + ", expected anything else", false;
  if (m.contains("min") || m.contains("max") || m.contains("approx")) {
    if (!got->is_number()) return why = "is " + Short(*got) + ", expected a number", false;
    const double v = got->get<double>();
    if (m.contains("min") && v < m["min"].get<double>()) return why = "is " + Short(*got) + ", below " + Short(m["min"]), false;
    if (m.contains("max") && v > m["max"].get<double>()) return why = "is " + Short(*got) + ", above " + Short(m["max"]), false;
    if (m.contains("approx")) {
      // The tolerance is absolute: without tol, approx 2 accepts 2.0005 and refuses 2.01.
      const double tol = m.contains("tol") ? m["tol"].get<double>() : 1e-3;
      if (std::abs(v - m["approx"].get<double>()) > tol)
        return why = "is " + Short(*got) + ", expected " + Short(m["approx"]) + " within " + std::to_string(tol), false;
    }
  }
  if (m.contains("contains")) {
    const json& c = m["contains"];
    bool found = false;
    // What containing means depends on the value: an equal element of an array, a piece of a
    // string, or a key of an object. Other kinds contain nothing and fail.
    if (got->is_array()) {
      for (auto& e : *got) found = found || SameValue(e, c);
    } else if (got->is_string() && c.is_string()) {
      found = got->get<std::string>().find(c.get<std::string>()) != std::string::npos;
    } else if (got->is_object() && c.is_string()) {
      found = got->contains(c.get<std::string>());
    }
    if (!found) return why = "is " + Short(*got) + ", which does not contain " + Short(c), false;
  }
  if (m.contains("length")) {
    if (!got->is_array() && !got->is_object() && !got->is_string()) return why = "has no length", false;
    // A string's length is counted in bytes, so one accented letter in UTF-8 counts as 2.
    const std::size_t n = got->is_string() ? got->get<std::string>().size() : got->size();
    if (n != m["length"].get<std::size_t>())
      return why = "has length " + std::to_string(n) + ", expected " + Short(m["length"]), false;
  }
  return true;
}
}  // namespace

// Lists the top-level keys of the state that an expectation reads, each once, including those
// reached by sameAs. {"/prefs/level": {"sameAs": "/mine/level"}} gives prefs and mine. An empty
// list stands for the whole document.
std::vector<std::string> ExpectedKeys(const json& expect) {
  std::vector<std::string> keys;
  bool everything = false;
  auto add = [&](const std::string& pointer) {
    const json::json_pointer p(pointer);
    if (p.empty()) {
      everything = true;  // the whole document
      return;
    }
    // The first reference token, unescaped.
    json::json_pointer top = p;
    while (!top.parent_pointer().empty()) top = top.parent_pointer();
    // For "/prefs/level" the loop above climbs once, to "/prefs", and the key is prefs.
    const std::string key = top.back();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  };
  for (auto it = expect.begin(); it != expect.end(); ++it) {
    try {
      add(it.key());
      const json& m = it.value();
      if (m.is_object() && m.contains("sameAs") && m["sameAs"].is_string()) add(m["sameAs"].get<std::string>());
    } catch (const json::exception&) {
      everything = true;  // reported when matched
    }
  }
  // One pointer to the whole document, or one that cannot be read, makes any narrower list wrong,
  // so the keys found so far are dropped.
  if (everything) keys.clear();
  return keys;
}

// All pairs must match. The first that does not ends the check, and why starts with its pointer.
bool MatchState(const json& state, const json& expect, std::string& why) {
  for (auto it = expect.begin(); it != expect.end(); ++it) {
    // Outside the try because ReadExpectation has already refused keys that are not pointers.
    const json::json_pointer ptr(it.key());
    const json* got = state.contains(ptr) ? &state.at(ptr) : nullptr;
    std::string w;
    bool ok = false;
    try {
      const json& m = it.value();
      // Only an object with sameAs as its sole key is a cross-reference; next to other keys it
      // falls to MatchOne, which takes the object as a literal value.
      if (m.is_object() && m.size() == 1 && m.contains("sameAs") && m["sameAs"].is_string()) {
        // Another value of the same dump: {"sameAs": "/other/pointer"}.
        const json::json_pointer other(m["sameAs"].get<std::string>());
        const json* want = state.contains(other) ? &state.at(other) : nullptr;
        if (!want)
          w = "cannot be compared: " + m["sameAs"].get<std::string>() + " is missing";
        else if (!got)
          w = "is missing, expected " + Short(*want) + " as " + m["sameAs"].get<std::string>();
        else if (!SameValue(*got, *want))
          w = "is " + Short(*got) + ", expected " + Short(*want) + " as " + m["sameAs"].get<std::string>();
        else
          ok = true;
      } else {
        ok = MatchOne(got, m, w);
      }
    } catch (const json::exception& e) {
      // A matcher with a value of the wrong type, such as a text for min, counts as a mismatch, so
      // the step fails with a message and the exception does not end the game.
      w = std::string("has a malformed matcher: ") + e.what();
    }
    if (!ok) {
      why = it.key() + " " + w;
      return false;
    }
  }
  return true;
}

// The first frame is the script itself, with no loop around it. Frames point into script_, so its
// step lists must stay unchanged while the runner works.
ScenarioRunner::ScenarioRunner(Scenario s, ScenarioHooks hooks) : script_(std::move(s)), hooks_(std::move(hooks)) {
  frames_.push_back({&script_.steps, 0, nullptr, 0});
}

// Lifts the finger so the game is not left with a held drag, then names the enclosing rounds, as
// in "step 4.2 (tap) in round 3 of step 4 (repeat)". rounds counts finished rounds, hence the plus
// one.
void ScenarioRunner::Fail(const ScenarioStep& step, const std::string& why) {
  Lift();
  status_ = Status::Failed;
  std::string rounds;
  for (const Frame& f : frames_)
    if (f.loop && f.loop != &step) rounds += fmt::format(" in round {} of {}", f.rounds + 1, f.loop->label);
  failure_ = step.label + rounds + ": " + why;
}

void ScenarioRunner::Stop() {
  Lift();
  // A failure already recorded is kept.
  if (status_ == Status::Running) status_ = Status::Done;
}

// May be called with no finger down: then the hook is not called, so the game gets no second
// release from here.
void ScenarioRunner::Lift() {
  if (fingerDown_ && hooks_.pointerUp) hooks_.pointerUp(finger_.x, finger_.y);
  fingerDown_ = false;
}

// Leaves why empty for a plain count. Without a state hook the condition cannot hold, so such a
// repeat runs all its rounds and then fails.
bool ScenarioRunner::UntilHolds(const ScenarioStep& repeat, std::string& why) {
  if (!repeat.expect) return false;  // a plain count of rounds
  if (!hooks_.state) {
    why = "no state dump to check";
    return false;
  }
  return MatchState(hooks_.state(repeat.expectKeys), *repeat.expect, why);
}

// Enters, repeats and leaves loops until the top frame points at a plain step, and returns true
// there. False means the script is over or a repeat failed; status_ tells which. Calling it again
// with a plain step on top changes nothing, which lets Tick call it both after a step and before
// the next.
bool ScenarioRunner::Settle() {
  for (;;) {
    if (frames_.empty()) return false;
    Frame& f = frames_.back();
    if (f.index < f.steps->size()) {
      ScenarioStep& next = (*f.steps)[f.index];
      if (next.kind != ScenarioStep::Kind::Repeat) return true;
      std::string why;
      // Checked before the first round too, so a condition that already holds skips the body
      // entirely.
      if (UntilHolds(next, why)) {
        ++f.index;
        continue;
      }
      // The push can move the frames in memory, so f must not be used after it. The outer index
      // stays on the repeat until its last round is over.
      frames_.push_back({&next.body, 0, &next, 0});
      continue;
    }
    if (!f.loop) {  // the script is over
      frames_.clear();
      return false;
    }
    // A round is over.
    ScenarioStep& loop = *f.loop;
    ++f.rounds;
    std::string why;
    const bool holds = UntilHolds(loop, why);
    // With times 3, the counter is 1 and 2 after the first rounds and the body starts over; at 3
    // the loop ends. The condition is tested before the count, so meeting it in the last round
    // still succeeds.
    if (!holds && f.rounds < loop.times) {
      f.index = 0;
      continue;
    }
    if (!holds && loop.expect) {
      // Copied out because pop_back destroys the frame f refers to; loop stays valid since it
      // lives in the script.
      const int rounds = f.rounds;
      frames_.pop_back();
      Fail(loop, fmt::format("still after {} round{}: {}", rounds, rounds == 1 ? "" : "s", why));
      return false;
    }
    frames_.pop_back();
    // Moves the enclosing list past the finished repeat.
    ++frames_.back().index;
  }
}

// Works on one step per call and finishes at most one, so consecutive steps are at least a frame
// apart and the game can react between them.
ScenarioRunner::Status ScenarioRunner::Tick(Scene& scene) {
  if (status_ != Status::Running) return status_;
  if (!begun_ && !Settle()) {
    // Still Running after a failed Settle means there are no steps left; a failed repeat has
    // already set its own status.
    if (status_ == Status::Running) status_ = Status::Done;
    return status_;
  }
  Frame& f = frames_.back();
  ScenarioStep& step = (*f.steps)[f.index];
  if (!begun_) {
    begun_ = true;
    // Waits and timeouts count from here in game time, not real time.
    started_ = scene.clock().time();
    phase_ = 0;
  }
  if (RunStep(scene, step)) {
    // The index moves only when the step is done. The plan and target of a walk are cleared with
    // it, so the next walk does not follow an old path.
    ++f.index;
    begun_ = false;
    path_.clear();
    pathPlannedAt_ = -1;
    noPath_ = false;
    walkTarget_.reset();
    // The last step finished this tick: the run ends after this frame.
    if (status_ == Status::Running && !Settle() && status_ == Status::Running) status_ = Status::Done;
  }
  return status_;
}

// True means the step is finished. False means either call again next tick or that Fail was
// called, so the caller must look at status_.
bool ScenarioRunner::RunStep(Scene& scene, ScenarioStep& step) {
  const double elapsed = scene.clock().time() - started_;
  switch (step.kind) {
    case ScenarioStep::Kind::Wait:
      return elapsed + 1e-9 >= step.seconds;
    case ScenarioStep::Kind::Press:
      finger_ = step.point;
      fingerDown_ = true;
      if (hooks_.pointerDown) hooks_.pointerDown(finger_.x, finger_.y);
      return true;
    case ScenarioStep::Kind::Move:
      finger_ = step.point;
      if (hooks_.pointerMove) hooks_.pointerMove(finger_.x, finger_.y);
      return true;
    case ScenarioStep::Kind::Release:
      if (hooks_.pointerUp) hooks_.pointerUp(finger_.x, finger_.y);
      fingerDown_ = false;
      return true;
    case ScenarioStep::Kind::Key:
      // The first tick sends the key down and the second sends it up, so the game has one frame
      // with the key held. phase_++ == 1 is false for the first and true for the second.
      if (!hooks_.key || !hooks_.key(step.text, phase_ == 0)) {
        Fail(step, fmt::format("unknown key \"{}\"", step.text));
        return false;
      }
      return phase_++ == 1;
    case ScenarioStep::Kind::Tap: {
      // The release comes a tick after the press and at the remembered point, so it works even if
      // the press made the widget move or vanish.
      if (phase_ == 1) {
        if (hooks_.pointerUp) hooks_.pointerUp(tapAt_.x, tapAt_.y);
        fingerDown_ = false;
        return true;
      }
      // Asked again each tick, so a tap may name a widget that is yet to appear, until the
      // timeout.
      std::optional<Vec2> at = hooks_.findWidget ? hooks_.findWidget(step.text) : std::nullopt;
      if (!at) {
        if (elapsed >= step.timeout)
          Fail(step, fmt::format("no active screen widget named \"{}\" within {} s", step.text, step.timeout));
        return false;
      }
      tapAt_ = *at;
      finger_ = *at;
      fingerDown_ = true;
      if (hooks_.pointerDown) hooks_.pointerDown(at->x, at->y);
      phase_ = 1;
      return false;
    }
    case ScenarioStep::Kind::WalkTo:
      return Walk(scene, step);
    case ScenarioStep::Kind::Expect: {
      if (!hooks_.state) {
        Fail(step, "no state dump to check");
        return false;
      }
      std::string why;
      // Matching comes before the timeout test, which gives a timeout of 0 its single check.
      if (MatchState(hooks_.state(step.expectKeys), *step.expect, why)) return true;
      if (elapsed + 1e-9 >= step.timeout)
        Fail(step, step.timeout > 0 ? fmt::format("still after {} s: {}", step.timeout, why) : why);
      return false;
    }
    case ScenarioStep::Kind::Repeat:
      return true;  // entered by Settle, never run as a step
    case ScenarioStep::Kind::Dump: {
      std::string err;
      if (!hooks_.dump || !hooks_.dump(step.text, err)) {
        Fail(step, err.empty() ? "the state dump could not be written" : err);
        return false;
      }
      return true;
    }
  }
  return true;
}

// Picks the object to walk to and also stores the path found to it, so Walk need not plan again on
// the same tick. Without a path finder, or when no object can be reached, it returns the nearest
// in a straight line; with no candidates it returns null.
GameObject* ScenarioRunner::ChooseTarget(const std::vector<GameObject*>& open, const Vec3& from, GameObject* kept,
                                         double now) {
  GameObject* nearest = nullptr;
  float nearestDistance = std::numeric_limits<float>::max();
  for (GameObject* o : open) {
    const float d = glm::length(o->transform().position() - from);
    if (d < nearestDistance) {
      nearestDistance = d;
      nearest = o;
    }
  }
  if (!hooks_.findPath || open.empty()) return nearest;
  // The nearest along a walkable path; the one walked to so far stays unless another is clearly
  // nearer, so that two about as far do not take turns.
  struct Option {
    GameObject* object = nullptr;
    float length = std::numeric_limits<float>::max();
    std::vector<Vec3> path;
  };
  Option best, current;
  for (GameObject* o : open) {
    auto path = hooks_.findPath(from, o->transform().position());
    if (!path) continue;
    float length = 0;
    Vec3 at = from;
    for (const Vec3& corner : *path) {
      length += Horizontal(at, corner);
      at = corner;
    }
    // The path may stop short of the object's own position, so the last stretch is added.
    length += Horizontal(at, o->transform().position());
    if (length < best.length) best = {o, length, *path};
    if (o == kept) current = {o, length, *path};
  }
  // With the kept target 10 away, another at 9.5 does not replace it, while one at 8.5 does.
  if (current.object && best.length > current.length - 1.0f) best = std::move(current);
  if (!best.object) return nearest;  // nowhere to walk: reported as "no path"
  path_ = std::move(best.path);
  pathIndex_ = 0;
  pathPlannedAt_ = now;
  pathTarget_ = best.object->transform().position();
  noPath_ = false;
  return best.object;
}

// Steers the player by a held drag, one correction per tick: choose the goal, test the timeout and
// arrival, plan, then point the finger at the next corner. It returns true only on the tick after
// arrival, once the game has had a frame with the finger up.
bool ScenarioRunner::Walk(Scene& scene, ScenarioStep& step) {
  const double elapsed = scene.clock().time() - started_;
  if (phase_ == 1) {  // arrived on the previous tick: the finger is up, the step is over
    return true;
  }
  GameObject* player = scene.FindWithTag("Player");
  GameObject* target = nullptr;
  bool passedOver = false;
  // The second number of the step's point is the world's z.
  Vec3 goal{step.point.x, 0, step.point.y};
  if (step.targetObject.expired()) {
    Fail(step, "the object walked to is gone");
    return false;
  }
  if (player && step.targetObject) {
    target = step.targetObject.get();  // the goal is the step's point (where its volume is), arrival its volume
  } else if (player && step.toObject) {
    std::vector<GameObject*> open;
    for (GameObject* o : scene.FindGameObjectsWithTag(step.text)) {
      if (!step.name.empty() && o->name() != step.name) continue;
      if (hooks_.volumes) {
        const ScenarioHooks::Volumes v = hooks_.volumes(*o);
        if (v.any && !v.on) {  // nothing to walk into there now
          passedOver = true;
          continue;
        }
      }
      open.push_back(o);
    }
    GameObject* kept = walkTarget_.get();
    // A kept target that is gone from the list, for instance because its volumes were switched
    // off, is dropped, and a new one is chosen at once.
    if (kept && std::find(open.begin(), open.end(), kept) == open.end()) kept = nullptr;
    const double now = scene.clock().time();
    // Choosing costs a path search per candidate, so it is redone only every half second; in
    // between the kept target stands.
    const bool due = pathPlannedAt_ < 0 || now - pathPlannedAt_ >= 0.5;
    target = kept && !due ? kept : ChooseTarget(open, player->transform().position(), kept, now);
    walkTarget_ = target;
    if (target) goal = target->transform().position();
  }
  // A walk to whatever of that kind is left is over when nothing is left.
  if (player && step.toObject && step.ifAny && !target) return true;
  // Placed after the target search so that the message can tell a missing player, a missing
  // object, no path and a walk that was too slow apart.
  if (elapsed >= step.timeout) {
    std::string why;
    if (!player)
      why = "no active object tagged \"Player\"";
    else if (step.toObject && !target)
      why = fmt::format("{} tagged \"{}\"{}{}", passedOver ? "every active object" : "no active object", step.text,
                        step.name.empty() ? "" : fmt::format(" named \"{}\"", step.name),
                        passedOver ? " has its volumes switched off" : "");
    else if (noPath_)
      why = fmt::format("no path from {} to {}", Fmt(player->transform().position()), Fmt(goal));
    else
      why = fmt::format("player at {} did not reach {}", Fmt(player->transform().position()), Fmt(goal));
    Fail(step, fmt::format("timed out after {} s: {}", step.timeout, why));
    return false;
  }
  // Nothing to steer or to reach yet: keep waiting, as either may appear before the timeout.
  if (!player || (step.toObject && !target)) return false;

  const Vec3 pos = player->transform().position();
  // An object with volumes is reached inside one (the game reacts there), not merely near it; with
  // "within", only that close (further in than a volume's edge).
  const bool hasVolumes = target && hooks_.volumes && hooks_.volumes(*target).any;
  // Distance counts for a bare point, an object without volumes, a given within or a preset target
  // object. An object with volumes and no within is reached only through its trigger.
  const bool byDistance = !hasVolumes || step.withinGiven || step.targetObject;
  const bool arrived = (byDistance && Horizontal(pos, goal) <= step.within) ||
                       (target && !step.withinGiven && hooks_.insideTrigger && hooks_.insideTrigger(*player, *target));
  if (arrived) {
    Lift();
    phase_ = 1;
    return false;
  }

  // Plan (again every half second, or when the goal moved).
  const double now = scene.clock().time();
  // If ChooseTarget planned on this tick, the time and goal are fresh and the search is not
  // repeated. Without a path finder the player is steered straight at the goal.
  if (hooks_.findPath && (pathPlannedAt_ < 0 || now - pathPlannedAt_ >= 0.5 || Horizontal(goal, pathTarget_) > 0.5f)) {
    pathPlannedAt_ = now;
    pathTarget_ = goal;
    auto found = hooks_.findPath(pos, goal);
    noPath_ = !found.has_value();
    path_ = found ? *found : std::vector<Vec3>{};
    pathIndex_ = 0;
  }
  // Lets go so the player does not keep walking on an old heading; the search is tried again half
  // a second later, until the timeout.
  if (noPath_) {
    Lift();
    return false;
  }
  // Corners closer than 0.35 count as passed, so the heading turns to the next one without having
  // to hit each exactly. After the last corner the goal itself is aimed at.
  Vec3 next = goal;
  while (pathIndex_ < path_.size() && Horizontal(pos, path_[pathIndex_]) < 0.35f) ++pathIndex_;
  if (pathIndex_ < path_.size()) next = path_[pathIndex_];

  Vec2 dir{next.x - pos.x, next.z - pos.z};
  const float len = glm::length(dir);
  // Dividing by a length near zero would give no usable direction.
  if (len < 1e-4f) return false;
  dir /= len;
  const float width = hooks_.screenWidth ? hooks_.screenWidth() : 720.0f;
  const float radius = 0.3f * width;  // the movement's drag radius
  // The first tick only presses at the anchor; the move follows on the next, so the game sees
  // where the drag began.
  if (!fingerDown_) {
    anchor_ = hooks_.screenCentre ? hooks_.screenCentre() : Vec2{width / 2, width};
    finger_ = anchor_;
    fingerDown_ = true;
    dragStartedAt_ = now;
    dragStartPos_ = pos;
    if (hooks_.pointerDown) hooks_.pointerDown(anchor_.x, anchor_.y);
    return false;
  }
  // A drag that has not moved the player for a second went unheard (the game was not ready for
  // it, e.g. still showing its menu): lift the finger and touch again, as a player would.
  if (now - dragStartedAt_ >= 1.0) {
    if (Horizontal(pos, dragStartPos_) < 0.05f) {
      Lift();
      // Held at the edge of the target's volume (the target's own reaction, a dialog, stopped the
      // player): that is where the walk was going.
      if (target && hooks_.touchingTrigger && hooks_.touchingTrigger(*player, *target)) phase_ = 1;
      return false;
    }
    // Starts a new one-second window from here, so a player who gets stuck later in the walk is
    // noticed too.
    dragStartedAt_ = now;
    dragStartPos_ = pos;
  }
  // World x maps to screen x and world z to screen y. On a screen 720 wide the radius is 216, and
  // the finger sits 129.6 pixels from the anchor.
  finger_ = anchor_ + dir * (0.6f * radius);
  // A finger is never exactly in line with the anchor, and the movement keeps its old heading for a
  // drag that is exactly vertical or horizontal in pixels: half a pixel off the line.
  if (finger_.x == anchor_.x) finger_.x += 0.5f;
  if (finger_.y == anchor_.y) finger_.y += 0.5f;
  if (hooks_.pointerMove) hooks_.pointerMove(finger_.x, finger_.y);
  return false;
}

}  // namespace av
